#include "driver/file_io.h"

namespace sw {

namespace {

// Wrappers rather than the library's own addresses, which C++ does not
// promise to be takeable.
std::FILE* Open(const char* name, const char* mode) { return std::fopen(name, mode); }
std::size_t Read(void* data, std::size_t size, std::size_t count, std::FILE* f) {
    return std::fread(data, size, count, f);
}
int Seek(std::FILE* f, long offset, int origin) { return std::fseek(f, offset, origin); }
std::size_t Write(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    return std::fwrite(data, size, count, f);
}
int Flush(std::FILE* f) { return std::fflush(f); }
int Close(std::FILE* f) { return std::fclose(f); }

}  // namespace

const FileIo& StandardFileIo() {
    static const FileIo io{Open, Read, Seek, Write, Flush, Close};
    return io;
}

}  // namespace sw
