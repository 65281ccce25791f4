#pragma once
// The file services one file's processing uses, behind a seam so that the
// failures the tool must report can be tested (as root, chmod alone does
// not make a file unwritable).
#include <cstddef>
#include <cstdio>

namespace sw {

struct FileIo {
    std::FILE* (*open)(const char* name, const char* mode) = nullptr;
    std::size_t (*read)(void* data, std::size_t size, std::size_t count, std::FILE* f) = nullptr;
    int (*seek)(std::FILE* f, long offset, int origin) = nullptr;
    std::size_t (*write)(const void* data, std::size_t size, std::size_t count, std::FILE* f) = nullptr;
    int (*flush)(std::FILE* f) = nullptr;
    int (*close)(std::FILE* f) = nullptr;
};

// The standard library's own services.
const FileIo& StandardFileIo();

}  // namespace sw
