// The read-only floors of the batch timings: what the tool does for each
// file short of the scan. Every regular file of the current directory whose
// name ends in ".avi" (what the tool's '*.avi' matches) is opened, up to its
// first MiB is read into one buffer kept for the whole run, and it is closed.
// Files come in the tool's order, by name, a directory's files before its
// subdirectories: on a cold drive the order decides how far the heads move.
//
//   read_floor aligned [-r]    the buffer on a page boundary, as the tool's
//   read_floor malloc [-r]     the buffer from malloc
//                              (-r: every directory below as well, like the
//                              tool's -r)
//   read_floor needed MANIFEST the files a manifest of make_bench_tree
//                              lists, each read only as far as its line says
//                              a pass needs, in one read into the aligned
//                              buffer: what a pass that loads no more than
//                              it reaches cannot go below. The system is
//                              told not to read ahead, which it would
//                              otherwise do past a short read
//   read_floor needed-ahead MANIFEST
//                              the same, letting the system read ahead as
//                              it will (through stdio, as the other floors)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/file_buffer.h"

namespace {

namespace fs = std::filesystem;

std::size_t ReadHead(const char* name, void* buffer, std::size_t length) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::size_t got = std::fread(buffer, 1, length, f);
    std::fclose(f);
    return got;
}

// Only the `length` bytes asked for come from the drive.
std::size_t ReadExactly(const char* name, void* buffer, std::size_t length) {
#if defined(__unix__)
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) return 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const ssize_t got = ::pread(fd, buffer, length, 0);
    ::close(fd);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
#else
    return ReadHead(name, buffer, length);
#endif
}

bool IsClip(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".avi") == 0 && entry.is_regular_file(error);
}

// Reads the head of every clip in `dir`, then, with `recurse`, goes down
// into its subdirectories (not through links, as the tool does not).
void ReadTree(const fs::path& dir, bool recurse, void* buffer, std::size_t& files, std::size_t& bytes) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& entry : entries) {
        if (!IsClip(entry)) continue;
        bytes += ReadHead(entry.path().string().c_str(), buffer, sw::FILE_BUFFER_SIZE);
        ++files;
    }
    if (!recurse) return;
    for (const auto& entry : entries) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) ReadTree(entry.path(), true, buffer, files, bytes);
    }
}

int Usage() {
    std::printf("usage: read_floor aligned|malloc [-r]\n       read_floor needed|needed-ahead MANIFEST\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    const bool ahead = mode == "needed-ahead";
    const bool needed = (mode == "needed" || ahead) && argc == 3;
    const bool recurse = argc == 3 && std::string_view(argv[2]) == "-r";
    if (!needed && !((mode == "aligned" || mode == "malloc") && (argc == 2 || recurse))) return Usage();

    constexpr std::size_t PAGE = 4096;
    void* buffer = mode != "malloc" ? ::operator new(sw::FILE_BUFFER_SIZE, std::align_val_t{PAGE}, std::nothrow)
                                    : std::malloc(sw::FILE_BUFFER_SIZE);
    if (buffer == nullptr) return 1;

    std::size_t files = 0, bytes = 0;
    if (needed) {
        std::ifstream manifest(argv[2]);
        if (!manifest) {
            std::printf("read_floor: cannot read %s\n", argv[2]);
            return 1;
        }
        // NEEDED SIZE KIND PATH; the path is the rest of the line.
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::size_t length = 0, size = 0;
            std::string kind, path;
            if (!(fields >> length >> size >> kind) || !std::getline(fields >> std::ws, path)) continue;
            const std::size_t n = std::min<std::size_t>(length, sw::FILE_BUFFER_SIZE);
            bytes += ahead ? ReadHead(path.c_str(), buffer, n) : ReadExactly(path.c_str(), buffer, n);
            ++files;
        }
    } else {
        ReadTree(".", recurse, buffer, files, bytes);
    }
    std::printf("%zu files, %zu bytes\n", files, bytes);
    return 0;
}
