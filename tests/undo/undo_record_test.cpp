// The undo record's bytes: what goes in comes out, any damage is caught by
// the checksum or the lengths, and a record that would write outside its
// clip is refused.
#include "undo/undo_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sw::undo {
namespace {

// A head of `size` bytes with two edits far apart, as the buffer records them.
std::unique_ptr<FileBuffer> EditedHead(std::size_t size) {
    auto buffer = FileBuffer::Allocate(size);
    std::span<std::uint8_t> area = buffer->LoadArea();
    // Neighbouring bytes differ, so a range taken from the wrong offset would show. Bytes 10 to 12
    // are 135, 148 and 161, none equal to 0xEE, so the first edit is recorded as one full range of
    // three bytes.
    for (std::size_t i = 0; i < size; ++i) area[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // Set by hand, because the bytes were written straight into the load area and not passed to
    // Load.
    buffer->bytesRead = static_cast<std::uint32_t>(size);
    buffer->Fill(10, 0xEE, 3);
    // Four bytes, leaving the last three of the head unchanged.
    buffer->Write(static_cast<std::int64_t>(size) - 7, "tail", 4);
    return buffer;
}

// Copies a view into a vector so that it can be compared with the vectors a decoded record holds.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(UndoRecord, ChecksumIsTheStandardCrc32) {
    const std::string check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
}

TEST(UndoRecord, DecodesWhatWasEncoded) {
    const auto buffer = EditedHead(4096);
    const std::vector<ChangedRange> ranges = buffer->ChangedRanges();
    ASSERT_EQ(ranges.size(), 2u);
    // The space and the non-ASCII letter must survive unchanged; the length below counts the name
    // in bytes, not characters.
    const std::string name = "/clips/day 1/A001_ü.avi";
    const std::vector<std::uint8_t> bytes = EncodeRecord(0x0123456789ABCDEFull, 7, name, 1u << 30, ranges);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(AnnouncedLength(bytes), bytes.size());
    // Each range costs 8 bytes for its offset and length, then its bytes twice, before and after.
    // With ranges of 3 and 4 bytes that makes 16 + 14 = 30 besides the header, name and trailer.
    EXPECT_EQ(bytes.size(), RECORD_HEADER + name.size() + 2 * 8 + 2 * (3 + 4) + RECORD_TRAILER);

    UndoRecord record;
    ASSERT_TRUE(DecodeRecord(bytes, record));
    EXPECT_EQ(record.runId, 0x0123456789ABCDEFull);
    EXPECT_EQ(record.sequence, 7u);
    EXPECT_EQ(record.fullName, name);
    EXPECT_EQ(record.size, 1u << 30);
    ASSERT_EQ(record.ranges.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(record.ranges[i].offset, ranges[i].offset);
        EXPECT_EQ(record.ranges[i].before, Bytes(ranges[i].before));
        EXPECT_EQ(record.ranges[i].after, Bytes(ranges[i].after));
    }
    // A null refusal means the record may be applied; the logged size is the clip's 1 GiB, not the
    // 4096 bytes of the head.
    EXPECT_EQ(RecordRefusal(record), nullptr);
}

TEST(UndoRecord, AnyFlippedBitOrMissingByteIsCaught) {
    const auto buffer = EditedHead(256);
    const std::vector<std::uint8_t> good = EncodeRecord(1, 0, "/c.avi", 256, buffer->ChangedRanges());
    UndoRecord record;
    for (std::size_t i = 0; i < good.size(); ++i) {
        // The lowest and the highest bit of every byte, header and checksum included.
        for (const std::uint8_t bit : {0x01, 0x80}) {
            std::vector<std::uint8_t> bad = good;
            bad[i] ^= bit;
            EXPECT_FALSE(DecodeRecord(bad, record)) << "byte " << i << " bit " << int{bit};
        }
    }
    // The cuts take the last byte, then the whole 4-byte checksum, then everything behind the
    // header.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{4}, good.size() - RECORD_HEADER}) {
        const std::span<const std::uint8_t> torn(good.data(), good.size() - cut);
        EXPECT_FALSE(DecodeRecord(torn, record)) << cut;
    }
    std::vector<std::uint8_t> longer = good;
    // A record must fill its span exactly, so one extra byte is refused as well.
    longer.push_back(0);
    EXPECT_FALSE(DecodeRecord(longer, record));
}

TEST(UndoRecord, FieldsThatDoNotAddUpAreRefusedEvenWithAGoodChecksum) {
    const auto buffer = EditedHead(256);
    const std::vector<std::uint8_t> good = EncodeRecord(1, 0, "/c.avi", 256, buffer->ChangedRanges());
    // Rewrites one little-endian field and seals the record again, as a
    // damaged writer could.
    const auto resealed = [&good](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        StoreLe32(bytes.data() + at, value);
        // The checksum is the last four bytes and covers all bytes before it. Computed again after
        // the change, it matches, so only the checks on the fields can refuse the record.
        StoreLe32(bytes.data() + bytes.size() - 4, Crc32(std::span(bytes).first(bytes.size() - 4)));
        return bytes;
    };
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // Offsets count from the start of the record. The range length lies behind the header, the 6
    // bytes of "/c.avi" and the 4-byte range offset. The count 0x40000000 times 8 bytes is 0 in 32
    // bits, so a check multiplying in that width would let it through.
    const Case cases[] = {
        {"a later format", 12, 2},
        {"a name longer than the record", 28, 1000},
        {"more ranges than there is room for", 40, 0x40000000},
        {"one range too few", 40, 1},
        {"a range longer than the record", RECORD_HEADER + 6 + 4, 100},
        {"a reserved field set", 44, 1},
        {"a length past the largest record", 8, MAX_RECORD + 1},
    };
    UndoRecord record;
    for (const Case& c : cases) {
        EXPECT_FALSE(DecodeRecord(resealed(c.at, c.value), record)) << c.what;
    }
}

TEST(UndoRecord, ARecordThatWouldWriteOutsideItsClipIsRefused) {
    const auto range = [](std::uint32_t offset, std::size_t n) {
        return UndoRange{offset, std::vector<std::uint8_t>(n, 1), std::vector<std::uint8_t>(n, 2)};
    };
    struct Case {
        const char* what;
        std::uint64_t size;
        std::vector<UndoRange> ranges;
        bool refused;
    };
    // Ends may touch a limit but not cross it: 4990 + 10 fits in 5000 and 4995 + 10 does not.
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like a place inside the clip.
    // Ranges at 10 and 19 overlap because the first ends at 20. A record without ranges is
    // accepted, but an empty range is not.
    const Case cases[] = {
        {"inside", 5000, {range(0, 10), range(4990, 10)}, false},
        {"no ranges", 5000, {}, false},
        {"up to the first MiB's end", 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE - 4, 4)}, false},
        {"past the logged size", 5000, {range(4995, 10)}, true},
        {"in a clip that is empty", 0, {range(0, 1)}, true},
        {"past the first MiB", 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE - 4, 5)}, true},
        {"wholly past the first MiB", 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE + 100, 4)}, true},
        {"an offset that wraps", 5000, {range(0xFFFFFFF0u, 0x20)}, true},
        {"empty", 5000, {range(10, 0)}, true},
        {"overlapping", 5000, {range(10, 10), range(19, 2)}, true},
        {"out of order", 5000, {range(100, 10), range(10, 2)}, true},
    };
    for (const Case& c : cases) {
        UndoRecord record;
        record.size = c.size;
        record.ranges = c.ranges;
        // Only whether the record is refused is compared, not the reason given.
        EXPECT_EQ(RecordRefusal(record) != nullptr, c.refused) << c.what;
    }
}

TEST(UndoRecord, ANameTooLongForAReaderIsNotEncoded) {
    const auto buffer = EditedHead(256);
    // An empty result is how EncodeRecord refuses. MAX_NAME itself is still allowed, one byte more
    // is not.
    EXPECT_TRUE(EncodeRecord(1, 0, std::string(MAX_NAME + 1, 'n'), 256, buffer->ChangedRanges()).empty());
    EXPECT_FALSE(EncodeRecord(1, 0, std::string(MAX_NAME, 'n'), 256, buffer->ChangedRanges()).empty());
}

}  // namespace
}  // namespace sw::undo
