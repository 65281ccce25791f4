#pragma once
// The one buffer that holds the head of the file being processed. Nothing
// at or beyond bytesRead is the current file's.
//
// Every change to the bytes read goes through the write calls below, which
// keep what the bytes held when read, so that the changes can be listed
// afterwards. On its first write a 64-byte block's original bytes are
// copied aside and a bit marks the block: a file that changes nothing costs
// nothing, a write costs a bit test per block it touches, and no edit,
// however scattered, can outgrow a fixed list of ranges. The copy has the
// buffer's capacity and is allocated with it, once per run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/byte_order.h"
#include "core/offset.h"

namespace sw {

constexpr std::uint32_t FILE_BUFFER_SIZE = 1048576;

// A run of bytes that differ from what was read; no byte of `before` equals
// its counterpart in `after`. Both views hold until the next write or load.
struct ChangedRange {
    Offset offset = 0;
    std::span<const std::uint8_t> before;
    std::span<const std::uint8_t> after;
};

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

    std::size_t capacity() const { return capacity_; }

    // ---- a new file's head ----
    // The whole memory, for whatever reads the next head in; the changes
    // recorded so far are forgotten, and what is put there counts as read.
    // The caller sets bytesRead, which then stays until the next load.
    std::span<std::uint8_t> LoadArea() {
        ClearChanges();
        return {data_, capacity_};
    }
    // Copies a head in (cut to the capacity) and sets bytesRead.
    void Load(std::span<const std::uint8_t> head);
    void ClearChanges();

    // ---- reads ----
    // True when pos..pos+n-1 all lie inside the bytes read (pos may be negative).
    bool Holds(std::int64_t pos, std::size_t n) const {
        return pos >= 0 && n <= bytesRead && static_cast<std::uint64_t>(pos) <= bytesRead - n;
    }
    // A comparison that would reach outside the bytes read is a mismatch.
    bool Matches(std::int64_t pos, const void* pattern, std::size_t n) const {
        return Holds(pos, n) && std::memcmp(data_ + pos, pattern, n) == 0;
    }
    // The n bytes at pos, or an empty view when they are not all inside the
    // bytes read.
    std::span<const std::uint8_t> View(std::int64_t pos, std::size_t n) const {
        if (!Holds(pos, n)) return {};
        return {data_ + pos, n};
    }
    // A value that would reach outside the bytes read reads as 0.
    std::uint8_t LoadByte(std::int64_t pos) const { return Holds(pos, 1) ? data_[pos] : 0; }
    std::uint16_t LoadLe16(std::int64_t pos) const { return Holds(pos, 2) ? sw::LoadLe16(data_ + pos) : 0; }
    std::uint32_t LoadLe32(std::int64_t pos) const { return Holds(pos, 4) ? sw::LoadLe32(data_ + pos) : 0; }
    float LoadLeF32(std::int64_t pos) const { return Holds(pos, 4) ? sw::LoadLeF32(data_ + pos) : 0.0f; }
    std::uint16_t LoadBe16(std::int64_t pos) const { return Holds(pos, 2) ? sw::LoadBe16(data_ + pos) : 0; }
    std::uint32_t LoadBe32(std::int64_t pos) const { return Holds(pos, 4) ? sw::LoadBe32(data_ + pos) : 0; }
    // All the bytes read, for the scan's searches and the write-back.
    std::span<const std::uint8_t> bytes() const { return {data_, bytesRead}; }
    // The start of the memory; what lies at or past bytesRead is not the
    // file's.
    const std::uint8_t* data() const { return data_; }

    // ---- writes ----
    // Each writes nothing and returns false unless its whole range lies
    // inside the bytes read.
    bool Write(std::int64_t pos, const void* src, std::size_t n);
    bool Fill(std::int64_t pos, std::uint8_t value, std::size_t n);
    // Overlapping ranges are moved as memmove would.
    bool Copy(std::int64_t to, std::int64_t from, std::size_t n);
    bool StoreByte(std::int64_t pos, std::uint8_t v) { return Write(pos, &v, 1); }
    bool StoreLe16(std::int64_t pos, std::uint16_t v) {
        std::uint8_t b[2];
        sw::StoreLe16(b, v);
        return Write(pos, b, sizeof b);
    }
    bool StoreLe32(std::int64_t pos, std::uint32_t v) {
        std::uint8_t b[4];
        sw::StoreLe32(b, v);
        return Write(pos, b, sizeof b);
    }
    bool StoreLeF32(std::int64_t pos, float v) {
        std::uint8_t b[4];
        sw::StoreLeF32(b, v);
        return Write(pos, b, sizeof b);
    }

    // Every run of bytes that differs from what was read, sorted and
    // coalesced: a byte written back to its old value is no change, and
    // two runs never touch.
    std::vector<ChangedRange> ChangedRanges() const;

    std::uint32_t bytesRead = 0;

private:
    static constexpr std::size_t BLOCK = 64;
    static constexpr std::size_t WORD_BITS = 64;

    FileBuffer(std::uint8_t* data, std::size_t capacity, bool aligned, std::unique_ptr<std::uint8_t[]> original,
               std::unique_ptr<std::uint64_t[]> dirty, std::size_t dirtyWords)
        : data_(data),
          capacity_(capacity),
          aligned_(aligned),
          original_(std::move(original)),
          dirty_(std::move(dirty)),
          dirtyWords_(dirtyWords) {}
    // Keeps the original bytes of every block that pos..pos+n-1 reaches
    // and that no earlier write reached; the range lies inside the bytes read.
    void KeepOriginal(std::size_t pos, std::size_t n);
    bool Dirty(std::size_t block) const { return (dirty_[block / WORD_BITS] >> (block % WORD_BITS)) & 1u; }

    std::uint8_t* data_;
    std::size_t capacity_;
    bool aligned_;
    std::unique_ptr<std::uint8_t[]> original_;  // valid only in dirty blocks
    std::unique_ptr<std::uint64_t[]> dirty_;    // one bit per block
    std::size_t dirtyWords_;
    bool anyDirty_ = false;
};

}  // namespace sw
