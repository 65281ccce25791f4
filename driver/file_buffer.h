#pragma once
// The one buffer that holds the head of the file being processed, and the
// only place that knows about byte order. Every position handed between the
// stages is an offset into this buffer; nothing at or beyond bytesRead is
// the current file's.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace sw {

constexpr std::uint32_t FILE_BUFFER_SIZE = 1048576;

using Offset = std::uint32_t;
// "none" must stay distinct from offset 0.
using OptOffset = std::optional<Offset>;

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline float LoadLeF32(const std::uint8_t* p) { return std::bit_cast<float>(LoadLe32(p)); }
inline void StoreLeF32(std::uint8_t* p, float v) { StoreLe32(p, std::bit_cast<std::uint32_t>(v)); }
inline std::uint16_t LoadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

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
