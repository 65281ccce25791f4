// The read-only floor of the batch timing: what the tool does for each file
// short of the scan. Every regular file of the current directory whose name
// ends in ".avi" (what the tool's '*.avi' matches) is opened, up to its
// first MiB is read into one buffer kept for the whole run, and it is closed.
//
//   read_floor aligned    the buffer on a page boundary, as the tool's
//   read_floor malloc     the buffer from malloc
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_buffer.h"

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "aligned" && mode != "malloc") {
        std::printf("usage: read_floor aligned|malloc\n");
        return 2;
    }
    constexpr std::size_t PAGE = 4096;
    void* buffer = mode == "aligned" ? ::operator new(sw::FILE_BUFFER_SIZE, std::align_val_t{PAGE}, std::nothrow)
                                     : std::malloc(sw::FILE_BUFFER_SIZE);
    if (buffer == nullptr) return 1;

    std::size_t files = 0, bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0 || !entry.is_regular_file(error)) {
            continue;
        }
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (f == nullptr) continue;
        std::setvbuf(f, nullptr, _IONBF, 0);
        bytes += std::fread(buffer, 1, sw::FILE_BUFFER_SIZE, f);
        std::fclose(f);
        ++files;
    }
    std::printf("%zu files, %zu bytes\n", files, bytes);
    return 0;
}
