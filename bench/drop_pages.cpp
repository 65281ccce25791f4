// Makes the next read of a tree's files come from the drive, without root:
// the cold half of bench/tree_bench.sh runs it before every timed run.
//
//   drop_pages DIR...              every regular file below DIR: flush it,
//                                  then drop its cached pages
//   drop_pages --resident DIR...   print how much of those files is cached
//
// The flush comes first because the kernel keeps dirty pages whatever it is
// advised, and a freshly written tree would then be timed warm. Directory
// blocks and inodes stay cached; they are a few pages for the whole tree.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Drop(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool ok = ::fdatasync(fd) == 0;
    // posix_fadvise returns its error rather than setting errno.
    if (const int advised = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); advised != 0) {
        errno = advised;
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Pages of the file that are in the cache, and all its pages, as mincore
// sees them through a mapping that is never touched.
bool Resident(const std::string& path, std::size_t& cached, std::size_t& total) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    bool ok = size >= 0;
    if (ok && size > 0) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t pages = (static_cast<std::size_t>(size) + page - 1) / page;
        void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            std::vector<unsigned char> in(pages);
            ok = ::mincore(map, static_cast<std::size_t>(size), in.data()) == 0;
            for (unsigned char c : in) cached += c & 1;
            total += pages;
            ::munmap(map, static_cast<std::size_t>(size));
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool report = argc >= 2 && std::string_view(argv[1]) == "--resident";
    const int first = report ? 2 : 1;
    if (argc <= first) {
        std::printf("usage: drop_pages [--resident] DIR...\n");
        return 2;
    }
    std::size_t files = 0, failed = 0, cached = 0, total = 0;
    for (int i = first; i < argc; ++i) {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(argv[i], error)) {
            if (!entry.is_regular_file(error)) continue;
            const std::string path = entry.path().string();
            const bool ok = report ? Resident(path, cached, total) : Drop(path);
            ++files;
            if (!ok) {
                ++failed;
                std::printf("drop_pages: %s: %s\n", path.c_str(), std::strerror(errno));
            }
        }
        if (error) {
            std::printf("drop_pages: %s: %s\n", argv[i], error.message().c_str());
            ++failed;
        }
    }
    if (report) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::printf("%zu files, %zu of %zu KiB cached\n", files, cached * page / 1024, total * page / 1024);
    }
    return failed == 0 ? 0 : 1;
}
