#include "core/file_buffer.h"

#include <algorithm>
#include <bit>
#include <new>

namespace sw {

namespace {
constexpr std::size_t PAGE = 4096;
}

std::unique_ptr<FileBuffer> FileBuffer::Allocate(std::size_t capacity) {
    const std::size_t blocks = (capacity + BLOCK - 1) / BLOCK;
    const std::size_t words = blocks / WORD_BITS + 1;
    // Exactly the capacity, like the buffer, so that the sanitizers watch
    // the copy as closely.
    std::unique_ptr<std::uint8_t[]> original(new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1]);
    std::unique_ptr<std::uint64_t[]> dirty(new (std::nothrow) std::uint64_t[words]());
    if (!original || !dirty) return nullptr;

    std::uint8_t* data = nullptr;
    bool aligned = capacity > 0 && capacity % PAGE == 0;
    if (aligned) {
        data = static_cast<std::uint8_t*>(::operator new(capacity, std::align_val_t{PAGE}, std::nothrow));
    } else {
        data = new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1];
    }
    if (data == nullptr) return nullptr;
    std::unique_ptr<FileBuffer> buffer(
        new (std::nothrow) FileBuffer(data, capacity, aligned, std::move(original), std::move(dirty), words));
    if (!buffer) {
        if (aligned) ::operator delete(data, std::align_val_t{PAGE});
        else delete[] data;
    }
    return buffer;
}

FileBuffer::~FileBuffer() {
    if (aligned_) ::operator delete(data_, std::align_val_t{PAGE});
    else delete[] data_;
}

void FileBuffer::Load(std::span<const std::uint8_t> head) {
    const std::size_t n = std::min(head.size(), capacity_);
    std::span<std::uint8_t> area = LoadArea();
    if (n > 0) std::memcpy(area.data(), head.data(), n);
    bytesRead = static_cast<std::uint32_t>(n);
}

void FileBuffer::NewHead(HeadSource* source) {
    ClearChanges();
    source_ = source;
    failure_ = LoadFailure::None;
    loaded_ = source != nullptr ? 0 : capacity_;
}

namespace {
// Landmark bytes: a pass that reads memory not yet loaded meets what looks
// like a record, a frame or a header landmark, and its outcome changes.
constexpr std::uint8_t UNLOADED_MARK[] = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0x00, 0x00, '0', '0', 'd', 'c',
                                          0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12,
                                          's', 't', 'r', 'f', 'i', 'n', 'd', 'x', 'h', 'd', 'r', 'l',
                                          'a', 'v', 'i', 'h', 's', 't', 'r', 'l', 's', 't', 'r', 'h',
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'V', 'Q', 'R', 'X', 0xA5};
}  // namespace

void FileBuffer::Attach(HeadSource& source, std::uint64_t fileSize, LoadSteps steps) {
    NewHead(&source);
    if (markUnloaded_) {
        for (std::size_t i = 0; i < capacity_; ++i) data_[i] = UNLOADED_MARK[i % sizeof UNLOADED_MARK];
    }
    const std::uint64_t most = std::min<std::uint64_t>(capacity_, FILE_BUFFER_SIZE);
    bytesRead = static_cast<std::uint32_t>(std::min(fileSize, most));
    steps_ = steps;
    steps_.first = std::max<std::size_t>(steps.first, 1);
}

void FileBuffer::Detach() {
    if (source_ != nullptr && loaded_ < bytesRead) bytesRead = static_cast<std::uint32_t>(loaded_);
    source_ = nullptr;
    loaded_ = capacity_;
}

void FileBuffer::LoadTo(std::size_t end) const {
    if (source_ == nullptr || loaded_ >= bytesRead) return;
    // Growing steps keep the number of reads small for a pass that goes
    // far, and the first one small for a pass that ends early.
    std::size_t target = loaded_ == 0 ? steps_.first : std::max(LOAD_GROWTH * loaded_, steps_.second);
    target = std::min<std::size_t>(std::max(target, end), bytesRead);
    const std::size_t want = target - loaded_;
    const HeadSource::Got got = source_->ReadAt(loaded_, data_ + loaded_, want);
    if (got.bytes >= want && !got.failed) {
        loaded_ = target;
        return;
    }
    // The file is shorter than its size said, or unreadable from here on:
    // only what did arrive is the file's, and nothing more is asked for.
    failure_ = got.failed ? LoadFailure::ReadError : LoadFailure::ShortFile;
    // Every buffer is made by Allocate and is never const itself.
    const_cast<FileBuffer*>(this)->bytesRead = static_cast<std::uint32_t>(loaded_ + std::min(got.bytes, want));
    source_ = nullptr;
    loaded_ = capacity_;
}

bool FileBuffer::LoadFor(std::size_t end) const {
    LoadTo(end);
    return end <= bytesRead;
}

bool FileBuffer::ReachBlocks(std::int64_t pos, std::size_t n) const {
    if (!Holds(pos, n)) return false;
    // A block's original bytes are kept whole, so all of them must be the
    // file's before the first write into it.
    const std::size_t end = static_cast<std::size_t>(pos) + n;
    EnsureLoaded(std::min<std::size_t>((end + BLOCK - 1) / BLOCK * BLOCK, bytesRead));
    return Holds(pos, n);
}

void FileBuffer::ClearChanges() {
    if (!anyDirty_) return;
    std::fill_n(dirty_.get(), dirtyWords_, std::uint64_t{0});
    anyDirty_ = false;
}

void FileBuffer::KeepOriginal(std::size_t pos, std::size_t n) {
    if (n == 0) return;
    for (std::size_t block = pos / BLOCK, last = (pos + n - 1) / BLOCK; block <= last; ++block) {
        if (Dirty(block)) continue;
        dirty_[block / WORD_BITS] |= std::uint64_t{1} << (block % WORD_BITS);
        // Only the bytes read: the rest of the block is not the file's.
        const std::size_t from = block * BLOCK;
        const std::size_t count = std::min<std::size_t>(BLOCK, bytesRead - from);
        std::memcpy(original_.get() + from, data_ + from, count);
    }
    anyDirty_ = true;
}

bool FileBuffer::Write(std::int64_t pos, const void* src, std::size_t n) {
    if (!ReachBlocks(pos, n)) return false;
    const auto at = static_cast<std::size_t>(pos);
    KeepOriginal(at, n);
    // The source may be bytes of this buffer.
    if (n > 0) std::memmove(data_ + at, src, n);
    return true;
}

bool FileBuffer::Fill(std::int64_t pos, std::uint8_t value, std::size_t n) {
    if (!ReachBlocks(pos, n)) return false;
    const auto at = static_cast<std::size_t>(pos);
    KeepOriginal(at, n);
    if (n > 0) std::memset(data_ + at, value, n);
    return true;
}

bool FileBuffer::Copy(std::int64_t to, std::int64_t from, std::size_t n) {
    if (!ReachBlocks(to, n) || !Reach(from, n) || !Holds(to, n)) return false;
    const auto at = static_cast<std::size_t>(to);
    KeepOriginal(at, n);
    if (n > 0) std::memmove(data_ + at, data_ + from, n);
    return true;
}

std::vector<ChangedRange> FileBuffer::ChangedRanges() const {
    std::vector<ChangedRange> ranges;
    if (!anyDirty_) return ranges;
    // A run stays open across neighbouring dirty blocks; a clean block
    // holds no change, so it always ends one.
    std::size_t start = 0, end = 0;
    bool open = false;
    auto close = [&] {
        if (!open) return;
        const std::size_t n = end - start;
        ranges.push_back({static_cast<Offset>(start), {original_.get() + start, n}, {data_ + start, n}});
        open = false;
    };
    for (std::size_t w = 0; w < dirtyWords_; ++w) {
        for (std::uint64_t bits = dirty_[w]; bits != 0; bits &= bits - 1) {
            const std::size_t block = w * WORD_BITS + static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t from = block * BLOCK;
            const std::size_t to = std::min<std::size_t>(from + BLOCK, bytesRead);
            if (open && end < from) close();
            for (std::size_t i = from; i < to; ++i) {
                if (data_[i] == original_[i]) {
                    close();
                } else if (open) {
                    end = i + 1;
                } else {
                    start = i;
                    end = i + 1;
                    open = true;
                }
            }
        }
    }
    close();
    return ranges;
}

}  // namespace sw
