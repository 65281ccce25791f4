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
    buffer->Load(std::span<const std::uint8_t>(bytes.data(), count));
    return buffer;
}
inline std::unique_ptr<FileBuffer> Head(const avi::Bytes& bytes) { return Head(bytes, bytes.size()); }

inline avi::Bytes Contents(const FileBuffer& buffer) {
    return avi::Bytes(buffer.data(), buffer.data() + buffer.bytesRead);
}

inline std::uint32_t Le32(const FileBuffer& buffer, Offset at) { return LoadLe32(buffer.data() + at); }

// The head as read with the ranges the buffer recorded laid over it; each
// range must hold the bytes as read and only bytes that differ.
inline avi::Bytes WithRecordedChanges(const FileBuffer& buffer, avi::Bytes read) {
    for (const ChangedRange& r : buffer.ChangedRanges()) {
        if (r.offset + r.after.size() > read.size()) {
            ADD_FAILURE() << "range at " << r.offset << " past the head";
            continue;
        }
        EXPECT_TRUE(std::equal(r.before.begin(), r.before.end(), read.begin() + r.offset)) << r.offset;
        for (std::size_t i = 0; i < r.after.size(); ++i) EXPECT_NE(r.before[i], r.after[i]) << r.offset + i;
        std::copy(r.after.begin(), r.after.end(), read.begin() + r.offset);
    }
    return read;
}

}  // namespace sw::scantest
