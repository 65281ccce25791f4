#pragma once
// The one buffer that holds the head of the file being processed. Nothing
// at or beyond bytesRead is the current file's.
//
// A head attached to a source is loaded as it is reached: bytesRead is the
// number of bytes the pass may see, fixed when the file is opened, and every
// accessor below first loads what it touches, from the start on, in steps
// that grow, so that a pass that ends early reads only the start of the
// file. Loading changes nothing any reader can see, which is why the const
// accessors may do it.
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

// Where an attached head's bytes come from.
class HeadSource {
public:
    struct Got {
        std::size_t bytes = 0;
        bool failed = false;  // an error, not the end of the file, stopped it
    };
    // Up to n bytes of the file from `offset` on, into `into`.
    virtual Got ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) = 0;

protected:
    HeadSource() = default;
    HeadSource(const HeadSource&) = default;
    HeadSource& operator=(const HeadSource&) = default;
    ~HeadSource() = default;
};

// Why an attached head could not be loaded in full: from then on bytesRead
// is what did arrive, and the head must not be written back.
enum class LoadFailure : std::uint8_t { None, ShortFile, ReadError };

// How an attached head is loaded: `first` bytes at the first load, then
// each load makes what is held LOAD_GROWTH times as large, reaching at
// least to `second` (or as far as asked). On a cold drive the bytes
// fetched are most of the cost; one more read costs about as much as a few
// more pages. Another codec's clip is settled a few hundred bytes in, an
// old clip within 5 to 8 KiB and a clip of the codec copied by ffmpeg
// within 9 KiB, each in the one request the first load makes (a first load
// of 12 KiB fetched a third more than they need); a current clip has its first frame just below 64 KiB, where the
// second ends; a head that needs all of its MiB takes four reads.
constexpr std::size_t LOAD_GROWTH = 4;
struct LoadSteps {
    std::size_t first = 9216;
    std::size_t second = 65536;
};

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
        NewHead(nullptr);
        return {data_, capacity_};
    }
    // Copies a head in (cut to the capacity) and sets bytesRead.
    void Load(std::span<const std::uint8_t> head);
    // A head of `fileSize` bytes, of which the pass may see the first
    // min(fileSize, capacity, FILE_BUFFER_SIZE), loaded from `source` only as
    // they are reached, in `steps`. The source
    // must stay valid until the next head or Detach(). What lay in the
    // memory before is never taken for the file's.
    void Attach(HeadSource& source, std::uint64_t fileSize, LoadSteps steps = {});
    // Loads nothing more: bytesRead becomes what was loaded. Made before the
    // source goes away; what a pass handed on lies in what it loaded.
    void Detach();
    void ClearChanges();
    // For tests: from now on every Attach first fills the memory with a
    // pattern of landmark bytes, so that a read of bytes not yet loaded
    // changes what the pass does instead of finding the last file's bytes.
    void MarkUnloaded(bool on) { markUnloaded_ = on; }

    // Makes bytes 0 to end-1 (no further than bytesRead) the file's,
    // loading them when they are not yet. For the searches, which read the
    // memory directly.
    void EnsureLoaded(std::size_t end) const {
        if (end > loaded_) [[unlikely]] LoadTo(end);
    }
    // The bytes from 0 on that are loaded and the file's; the searches read
    // no further without asking for more.
    std::size_t available() const { return loaded_ < bytesRead ? loaded_ : bytesRead; }
    // Set once a load came back short or failed: bytesRead was cut to what
    // did arrive, and the head must not be written back.
    LoadFailure loadFailure() const { return failure_; }

    // ---- reads ----
    // True when pos..pos+n-1 all lie inside the bytes read (pos may be negative).
    bool Holds(std::int64_t pos, std::size_t n) const {
        return pos >= 0 && n <= bytesRead && static_cast<std::uint64_t>(pos) <= bytesRead - n;
    }
    // A comparison that would reach outside the bytes read is a mismatch.
    // A load that fails makes bytesRead shorter, so each asks Holds again
    // once its bytes are loaded.
    bool Matches(std::int64_t pos, const void* pattern, std::size_t n) const {
        return Reach(pos, n) && std::memcmp(data_ + pos, pattern, n) == 0;
    }
    // The n bytes at pos, or an empty view when they are not all inside the
    // bytes read.
    std::span<const std::uint8_t> View(std::int64_t pos, std::size_t n) const {
        if (!Reach(pos, n)) return {};
        return {data_ + pos, n};
    }
    // A value that would reach outside the bytes read reads as 0.
    std::uint8_t LoadByte(std::int64_t pos) const { return Reach(pos, 1) ? data_[pos] : 0; }
    std::uint16_t LoadLe16(std::int64_t pos) const { return Reach(pos, 2) ? sw::LoadLe16(data_ + pos) : 0; }
    std::uint32_t LoadLe32(std::int64_t pos) const { return Reach(pos, 4) ? sw::LoadLe32(data_ + pos) : 0; }
    float LoadLeF32(std::int64_t pos) const { return Reach(pos, 4) ? sw::LoadLeF32(data_ + pos) : 0.0f; }
    std::uint16_t LoadBe16(std::int64_t pos) const { return Reach(pos, 2) ? sw::LoadBe16(data_ + pos) : 0; }
    std::uint32_t LoadBe32(std::int64_t pos) const { return Reach(pos, 4) ? sw::LoadBe32(data_ + pos) : 0; }
    // All the bytes read, loaded in full first.
    std::span<const std::uint8_t> bytes() const {
        EnsureLoaded(bytesRead);
        return {data_, bytesRead};
    }
    // The start of the memory, for the searches; only what lies below
    // available() is the file's.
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
    bool Reach(std::int64_t pos, std::size_t n) const {
        if (!Holds(pos, n)) return false;
        if (static_cast<std::size_t>(pos) + n <= loaded_) [[likely]] return true;
        return LoadFor(static_cast<std::size_t>(pos) + n);
    }
    // Loads up to `end` and says whether it is still inside the bytes read:
    // a load that fails cuts bytesRead.
    bool LoadFor(std::size_t end) const;
    void NewHead(HeadSource* source);
    void LoadTo(std::size_t end) const;
    // Loads the whole blocks that pos..pos+n-1 reaches, as far as the bytes
    // read go, so that a block's original bytes are all the file's.
    bool ReachBlocks(std::int64_t pos, std::size_t n) const;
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
    // Loading only moves these forward, and only the file's bytes in.
    mutable std::size_t loaded_ = 0;
    mutable HeadSource* source_ = nullptr;
    mutable LoadFailure failure_ = LoadFailure::None;
    LoadSteps steps_;
    bool markUnloaded_ = false;
};

}  // namespace sw
