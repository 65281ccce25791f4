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

// Checks the ranges against what they claim: the bytes as read, the bytes
// now, nothing equal to its original inside, and together every change.
void ExpectRanges(const FileBuffer& buffer, const std::vector<Span>& expected) {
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
    EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), buffer.data()));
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
