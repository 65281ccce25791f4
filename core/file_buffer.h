#pragma once
// The one buffer that holds the head of the file being processed. Nothing
// at or beyond bytesRead is the current file's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "core/byte_order.h"
#include "core/offset.h"

namespace sw {

constexpr std::uint32_t FILE_BUFFER_SIZE = 1048576;

class FileBuffer {
public:
    // Null when the memory cannot be had. A capacity of whole pages is
    // page-aligned, which makes the one big read per file markedly faster;
    // any other capacity (the fuzzer's exact-size buffers) is allocated
    // exactly, so that the sanitizers see every stray access.
    static std::unique_ptr<FileBuffer> Allocate(std::size_t capacity = FILE_BUFFER_SIZE);
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // The current file's bytes.
    std::span<std::uint8_t> bytes() { return {data_, bytesRead}; }
    std::span<const std::uint8_t> bytes() const { return {data_, bytesRead}; }

    // True when pos..pos+n-1 all lie inside the bytes read (pos may be negative).
    bool Holds(std::int64_t pos, std::size_t n) const {
        return pos >= 0 && n <= bytesRead && static_cast<std::uint64_t>(pos) <= bytesRead - n;
    }
    // A comparison that would reach outside the bytes read is a mismatch.
    bool Matches(std::int64_t pos, const void* pattern, std::size_t n) const {
        return Holds(pos, n) && std::memcmp(data_ + pos, pattern, n) == 0;
    }

    std::uint32_t bytesRead = 0;

private:
    FileBuffer(std::uint8_t* data, std::size_t capacity, bool aligned)
        : data_(data), capacity_(capacity), aligned_(aligned) {}
    std::uint8_t* data_;
    std::size_t capacity_;
    bool aligned_;
};

}  // namespace sw
