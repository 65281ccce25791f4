#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/file_buffer.h"
#include "tools/avi_builder.h"

namespace sw::scantest {

// The first `count` bytes as a file head, in a buffer of exactly that
// capacity so that a sanitizer sees any access past the bytes read.
inline std::unique_ptr<FileBuffer> Head(const avi::Bytes& bytes, std::size_t count) {
    auto buffer = FileBuffer::Allocate(count);
    std::copy_n(bytes.begin(), count, buffer->data());
    buffer->bytesRead = static_cast<std::uint32_t>(count);
    return buffer;
}
inline std::unique_ptr<FileBuffer> Head(const avi::Bytes& bytes) { return Head(bytes, bytes.size()); }

inline avi::Bytes Contents(const FileBuffer& buffer) {
    return avi::Bytes(buffer.data(), buffer.data() + buffer.bytesRead);
}

inline std::uint32_t Le32(const FileBuffer& buffer, Offset at) { return LoadLe32(buffer.data() + at); }

}  // namespace sw::scantest
