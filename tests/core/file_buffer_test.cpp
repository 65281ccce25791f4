#include "core/file_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace sw {
namespace {

// 200 bytes read into room for 256, every byte distinct from its
// neighbours; the bytes past bytesRead hold the same pattern, so a stray
// write there shows too.
constexpr std::size_t kCapacity = 256;
constexpr std::uint32_t kRead = 200;

std::uint8_t Original(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }

std::unique_ptr<FileBuffer> PatternHead() {
    auto buffer = FileBuffer::Allocate(kCapacity);
    std::span<std::uint8_t> area = buffer->LoadArea();
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = Original(i);
    buffer->bytesRead = kRead;
    return buffer;
}

std::vector<std::uint8_t> OriginalBytes() {
    std::vector<std::uint8_t> bytes(kCapacity);
    for (std::size_t i = 0; i < kCapacity; ++i) bytes[i] = Original(i);
    return bytes;
}

using Span = std::pair<Offset, std::size_t>;  // offset, length

// The pattern head as a file of `size` bytes that the buffer reads as it is
// reached; each read is logged, and from read `failFrom` on (1 the first)
// the device fails.
class PatternFile final : public HeadSource {
public:
    explicit PatternFile(std::size_t size = kRead) : size_(size) {}
    Got ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        reads.emplace_back(offset, n);
        if (failFrom > 0 && reads.size() >= failFrom) return {0, true};
        const std::size_t k = offset >= size_ ? 0 : std::min<std::size_t>(n, size_ - offset);
        for (std::size_t i = 0; i < k; ++i) into[i] = Original(offset + i);
        return {k, false};
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    std::size_t failFrom = 0;

private:
    std::size_t size_;
};

// Checks the ranges against what they claim: the bytes as read, the bytes
// now, nothing equal to its original inside, and together every change,
// over the first `count` bytes of the memory.
void ExpectRanges(const FileBuffer& buffer, const std::vector<Span>& expected, std::size_t count = kCapacity) {
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    std::vector<Span> got;
    std::vector<std::uint8_t> rebuilt = OriginalBytes();
    for (const ChangedRange& r : ranges) {
        got.emplace_back(r.offset, r.after.size());
        ASSERT_EQ(r.before.size(), r.after.size());
        for (std::size_t i = 0; i < r.after.size(); ++i) {
            EXPECT_EQ(r.before[i], Original(r.offset + i));
            EXPECT_EQ(r.after[i], buffer.data()[r.offset + i]);
            EXPECT_NE(r.before[i], r.after[i]);
            rebuilt[r.offset + i] = r.after[i];
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.begin() + static_cast<std::ptrdiff_t>(count), buffer.data()));
}

std::uint8_t Flip(std::size_t i) { return static_cast<std::uint8_t>(Original(i) ^ 0xFF); }

TEST(FileBuffer, RecordsWhatDiffersFromTheBytesRead) {
    const std::uint8_t xs[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    struct Case {
        const char* name;
        std::function<void(FileBuffer&)> edit;
        std::vector<Span> ranges;
    };
    const Case cases[] = {
        {"nothing written", [](FileBuffer&) {}, {}},
        {"one write", [&](FileBuffer& b) { b.Write(10, xs, 4); }, {{10, 4}}},
        // The second write must not make the first one's bytes the originals.
        {"written twice keeps the first old value",
         [&](FileBuffer& b) {
             b.Write(10, xs, 4);
             b.Write(11, xs + 4, 4);
         },
         {{10, 5}}},
        {"written back to what was read",
         [&](FileBuffer& b) {
             b.Write(10, xs, 4);
             const std::uint8_t back[4] = {Original(10), Original(11), Original(12), Original(13)};
             b.Write(10, back, 4);
         },
         {}},
        {"the same bytes written", [](FileBuffer& b) { b.StoreByte(20, Original(20)); }, {}},
        {"middle written back splits the range",
         [&](FileBuffer& b) {
             b.Write(10, xs, 6);
             b.StoreByte(12, Original(12));
             b.StoreByte(13, Original(13));
         },
         {{10, 2}, {14, 2}}},
        {"neighbouring writes coalesce",
         [&](FileBuffer& b) {
             b.Write(14, xs, 2);
             b.Write(10, xs + 2, 4);
         },
         {{10, 6}}},
        {"across a block boundary",
         [&](FileBuffer& b) {
             b.Write(62, xs, 2);
             b.Write(64, xs + 2, 3);
         },
         {{62, 5}}},
        // Ending one block and starting another with a clean one between.
        {"far apart, sorted",
         [&](FileBuffer& b) {
             b.Write(192, xs, 2);
             b.Write(126, xs, 2);
             b.Write(3, xs, 1);
         },
         {{3, 1}, {126, 2}, {192, 2}}},
        {"the last byte read", [](FileBuffer& b) { b.StoreByte(kRead - 1, Flip(kRead - 1)); }, {{kRead - 1, 1}}},
        {"fill", [](FileBuffer& b) { b.Fill(100, 0, 30); }, {{100, 30}}},
        // Copy reads the source as it stands, after earlier writes.
        {"copy, overlapping",
         [](FileBuffer& b) {
             b.Fill(40, 0xEE, 2);
             b.Copy(41, 40, 4);
         },
         {{40, 5}}},
        {"typed stores",
         [](FileBuffer& b) {
             b.StoreLe16(0, 0xFFFF);
             b.StoreLe32(2, 0xFFFFFFFF);
             b.StoreLeF32(120, -1.0f);
         },
         {{0, 6}, {120, 4}}},
        // Nothing of a write that does not lie wholly inside the bytes read.
        {"out of bounds writes nothing",
         [&](FileBuffer& b) {
             EXPECT_FALSE(b.Write(-1, xs, 2));
             EXPECT_FALSE(b.Write(kRead - 3, xs, 4));
             EXPECT_FALSE(b.Write(kRead, xs, 1));
             EXPECT_FALSE(b.Fill(220, 0, 4));
             EXPECT_FALSE(b.StoreLe32(kRead - 2, 0));
             EXPECT_FALSE(b.Copy(0, kRead - 2, 4));
             EXPECT_FALSE(b.Copy(kRead - 2, 0, 4));
             EXPECT_FALSE(b.Write(0, xs, std::size_t{kRead} + 1));
             EXPECT_FALSE(b.Fill(INT64_MAX, 0, 1));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = PatternHead();
        c.edit(*buffer);
        ExpectRanges(*buffer, c.ranges);
        // The same edits on a head read a byte at first as they reach it:
        // a block's first write loads all of it, so what it held is known.
        auto lazy = FileBuffer::Allocate(kCapacity);
        lazy->MarkUnloaded(true);
        PatternFile file;
        lazy->Attach(file, kRead, {1, 0});
        c.edit(*lazy);
        ExpectRanges(*lazy, c.ranges, lazy->available());
    }
}

TEST(FileBuffer, AnAttachedHeadIsLoadedInGrowingStepsAsItIsReached) {
    auto buffer = FileBuffer::Allocate(kCapacity);
    PatternFile file;
    buffer->Attach(file, kRead, {16, 0});
    EXPECT_EQ(buffer->bytesRead, kRead);
    EXPECT_TRUE(file.reads.empty());
    using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;
    struct Step {
        const char* what;
        std::function<bool(FileBuffer&)> access;  // true when it read the file's bytes
        Reads reads;                               // since the step before
    };
    const std::uint8_t pattern[2] = {Original(60), Original(61)};
    const Step steps[] = {
        {"the first step", [](FileBuffer& b) { return b.LoadByte(3) == Original(3); }, {{0, 16}}},
        {"inside it", [](FileBuffer& b) { return b.LoadLe16(14) == (Original(14) | Original(15) << 8); }, {}},
        {"the next, four times as large", [](FileBuffer& b) { return b.View(15, 2)[1] == Original(16); }, {{16, 48}}},
        {"as far as asked", [&](FileBuffer& b) { return b.Matches(60, pattern, 2) && b.View(64, 100).size() == 100; },
         {{64, 136}}},
        {"nothing past the bytes read", [](FileBuffer& b) { return b.LoadByte(kRead) == 0 && !b.Holds(kRead, 1); }, {}},
    };
    std::size_t seen = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(step.access(*buffer));
        EXPECT_EQ(Reads(file.reads.begin() + static_cast<std::ptrdiff_t>(seen), file.reads.end()), step.reads);
        seen = file.reads.size();
    }
    EXPECT_EQ(buffer->loadFailure(), LoadFailure::None);

    // At most the first MiB, however long the file and large the memory.
    auto large = FileBuffer::Allocate(2 * FILE_BUFFER_SIZE);
    PatternFile longFile(3 * FILE_BUFFER_SIZE);
    large->Attach(longFile, 3 * FILE_BUFFER_SIZE);
    EXPECT_EQ(large->bytesRead, FILE_BUFFER_SIZE);
    large->EnsureLoaded(2 * FILE_BUFFER_SIZE);
    ASSERT_FALSE(longFile.reads.empty());
    EXPECT_EQ(longFile.reads.back().first + longFile.reads.back().second, FILE_BUFFER_SIZE);
}

// A file shorter than its size said, or unreadable past some point, ends
// where its bytes end; let go of, a head is what was loaded.
TEST(FileBuffer, AHeadEndsWhereItsLoadsEnd) {
    struct Case {
        const char* what;
        std::size_t fileSize;  // what the file really holds; the size said is kRead
        std::size_t failFrom;
        LoadFailure failure;
        std::uint32_t end;  // bytesRead once byte 150 was asked for
    };
    const Case cases[] = {
        {"shorter than its size", 100, 0, LoadFailure::ShortFile, 100},
        {"fails at the second read", kRead, 2, LoadFailure::ReadError, 16},
        {"let go of after the first read", kRead, 0, LoadFailure::None, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto buffer = FileBuffer::Allocate(kCapacity);
        PatternFile file(c.fileSize);
        file.failFrom = c.failFrom;
        buffer->Attach(file, kRead, {16, 0});
        EXPECT_EQ(buffer->LoadByte(10), Original(10));
        if (c.failure == LoadFailure::None) buffer->Detach();
        EXPECT_EQ(buffer->LoadByte(150) == Original(150), c.end > 150);
        EXPECT_EQ(buffer->loadFailure(), c.failure);
        EXPECT_EQ(buffer->bytesRead, c.end);
        EXPECT_EQ(buffer->available(), c.end);
        EXPECT_FALSE(buffer->StoreByte(c.end, 0));
        // Nothing more is asked of the file.
        const std::size_t reads = file.reads.size();
        EXPECT_EQ(buffer->LoadByte(199), 0u);
        EXPECT_EQ(file.reads.size(), reads);
        EXPECT_EQ(buffer->LoadByte(c.end - 1), Original(c.end - 1));
    }
}

TEST(FileBuffer, ANewHeadForgetsTheChanges) {
    auto buffer = PatternHead();
    buffer->Fill(5, 0, 100);
    ASSERT_FALSE(buffer->ChangedRanges().empty());
    buffer->LoadArea();
    EXPECT_TRUE(buffer->ChangedRanges().empty());
    // The bytes now in the buffer are the new originals.
    buffer->StoreByte(5, Original(5));
    const std::vector<ChangedRange> ranges = buffer->ChangedRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].offset, 5u);
    EXPECT_EQ(ranges[0].before[0], 0u);
    EXPECT_EQ(ranges[0].after[0], Original(5));

    const std::vector<std::uint8_t> head = OriginalBytes();
    buffer->Load(std::span<const std::uint8_t>(head).first(50));
    EXPECT_EQ(buffer->bytesRead, 50u);
    EXPECT_TRUE(buffer->ChangedRanges().empty());
    EXPECT_FALSE(buffer->StoreByte(50, 0));
}

// The last block of a buffer whose size is no multiple of the block, exactly
// allocated: a sanitizer build sees any reach past it.
TEST(FileBuffer, ShortLastBlock) {
    auto buffer = FileBuffer::Allocate(70);
    const std::vector<std::uint8_t> head(70, 0x5A);
    buffer->Load(head);
    EXPECT_TRUE(buffer->Fill(66, 0, 4));
    const std::vector<ChangedRange> ranges = buffer->ChangedRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].offset, 66u);
    EXPECT_EQ(ranges[0].after.size(), 4u);
}

TEST(FileBuffer, ReadsOutsideTheBytesReadGiveNothing) {
    auto buffer = PatternHead();
    EXPECT_EQ(buffer->LoadLe32(kRead - 4), LoadLe32(buffer->data() + kRead - 4));
    EXPECT_EQ(buffer->LoadBe16(7), LoadBe16(buffer->data() + 7));
    EXPECT_EQ(buffer->LoadLe32(kRead - 3), 0u);
    EXPECT_EQ(buffer->LoadByte(-1), 0u);
    EXPECT_EQ(buffer->LoadLeF32(kRead), 0.0f);
    EXPECT_EQ(buffer->View(kRead - 4, 4).size(), 4u);
    EXPECT_TRUE(buffer->View(kRead - 4, 5).empty());
    EXPECT_TRUE(buffer->View(-2, 4).empty());
}

}  // namespace
}  // namespace sw
