// The undo record's bytes: what goes in comes out in both formats, any
// damage is caught by the checksum or the lengths, a record that would write
// outside its clip is refused, and an edit's proof holds each sector it
// touches whole, as found and as left, and its clip's header list as found.
#include "undo/undo_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/avi_builder.h"

namespace sw::undo {
namespace {

// A head of `size` bytes with two edits far apart, as the buffer records them.
std::unique_ptr<FileBuffer> EditedHead(std::size_t size) {
    // For the sizes used in these tests (256, 1000, 2048 and 4096) the pattern i * 13 + 5 differs
    // from 0xEE at bytes 10 to 12 and from "tail" at size - 7, so the buffer reports two ranges,
    // of 3 and 4 bytes. Later checks count on those lengths, so a new size or pattern must keep
    // each edited byte different from the one it replaces.
    auto buffer = FileBuffer::Allocate(size);
    std::span<std::uint8_t> area = buffer->LoadArea();
    for (std::size_t i = 0; i < size; ++i) area[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // The bytes went straight into the load area, so their count is set by hand before the edits.
    buffer->bytesRead = static_cast<std::uint32_t>(size);
    buffer->Fill(10, 0xEE, 3);
    buffer->Write(static_cast<std::int64_t>(size) - 7, "tail", 4);
    return buffer;
}

UndoRecord ProvedRecord(const FileBuffer& head, std::uint64_t size, const std::string& name = "/clips/c.avi") {
    UndoRecord record;
    record.runId = 0x0123456789ABCDEFull;
    record.sequence = 7;
    record.fullName = name;
    record.size = size;
    record.previous = {0x1122334455667788ull, 3, 0xCAFEF00Du};
    // Fills in the ranges, the sector proofs and the state, none of which is set above.
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a failure the caller
    // still gets the record, unfinished.
    EXPECT_TRUE(ProveEdit(head, size, head.ChangedRanges(), record));
    return record;
}

// std::span has no operator==, so a range is copied into a vector before it is compared.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(UndoRecord, ChecksumIsTheStandardCrc32AndAnyStretchOfItIsToldFromTwoOthers) {
    const std::string check = "123456789";
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits, which pins the
    // polynomial, the bit order and the final inversion at once.
    EXPECT_EQ(Crc32(bytes(check)), 0xCBF43926u);
    // Zero for no bytes also makes zero the seed of a fresh run, which the cut at 0 below relies
    // on.
    EXPECT_EQ(Crc32({}), 0u);
    // Taken in pieces, or as the tail of a longer run, it is the same.
    std::mt19937 random(5);
    std::vector<std::uint8_t> run(100000);
    for (std::uint8_t& b : run) b = static_cast<std::uint8_t>(random());
    // The first and last cuts leave one side empty: at 0 the tail is the whole run, and at
    // run.size() the tail has length 0 and must come out as 0.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{4097},
                                  run.size()}) {
        const std::span<const std::uint8_t> all(run);
        const std::uint32_t head = Crc32(all.first(cut));
        EXPECT_EQ(Crc32(all.subspan(cut), head), Crc32(all)) << cut;
        // The checksum of A followed by B is A's checksum, shifted by B's length, XORed with B's
        // own. XORing the shifted head out of the whole therefore leaves the tail's checksum
        // without reading the tail.
        EXPECT_EQ(Crc32OfTail(Crc32(all), head, run.size() - cut), Crc32(all.subspan(cut))) << cut;
    }
    // Past what can be hashed here: a shift by a + b is a shift by a, then by b.
    const auto shifted = [](std::uint32_t crc, std::uint64_t length) { return Crc32OfTail(0, crc, length); };
    // With 0 for the whole, what comes back is the shifted checksum alone. The first pair adds up
    // to 2^32, which a length cut to 32 bits would turn into no shift at all; the last adds up to
    // 0xFFFFFFFF, with every one of the 32 bits set.
    const std::pair<std::uint64_t, std::uint64_t> splits[] = {
        {(1ull << 32) - 1, 1}, {3ull << 32, 5}, {0xFFFFFFFFFFull, 0x1234567}, {0x00FF00FF, 0xFF00FF00}};
    for (const auto& [a, b] : splits) {
        EXPECT_EQ(shifted(shifted(0x9E3779B9u, a), b), shifted(0x9E3779B9u, a + b)) << a << " + " << b;
    }
}

TEST(UndoRecord, DecodesWhatWasEncodedInEitherFormat) {
    const auto buffer = EditedHead(4096);
    for (const std::uint32_t version : {RECORD_VERSION, RECORD_VERSION_1}) {
        SCOPED_TRACE(version);
        UndoRecord record;
        record.version = version;
        record.runId = 42;
        record.sequence = 7;
        // The name holds a space and a letter outside ASCII; size() counts its bytes, not its
        // letters, and so must the encoded length below.
        record.fullName = "/clips/day 1/A001_ü.avi";
        record.size = 1u << 30;
        record.previous = {9, 2, 0xABCDu};
        // The proof is made against the head's 4096 bytes, not the 1 GiB in record.size. The edits
        // touch sectors 0 and 7, both whole within either size, so the record still passes
        // RecordRefusal at the end.
        ASSERT_TRUE(ProveEdit(*buffer, 4096, buffer->ChangedRanges(), record));
        const std::vector<std::uint8_t> bytes = EncodeRecord(record);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(AnnouncedLength(bytes), bytes.size());
        // Each sector's proof takes 12 bytes: its number and its two checksums, 4 bytes each. Two
        // sectors make 24, and the older format stores none.
        const std::size_t proof = version == RECORD_VERSION ? 12 * record.sectors.size() : 0;
        // Each range costs 8 bytes for its offset and length, then its old and its new bytes. Here
        // that is 16 + 14 = 30 bytes, plus 24 of proof in the newer format, besides header, name
        // and trailer.
        EXPECT_EQ(bytes.size(), (version == RECORD_VERSION ? RECORD_HEADER : RECORD_HEADER_V1) +
                                    record.fullName.size() + 2 * 8 + 2 * (3 + 4) + proof + RECORD_TRAILER);

        UndoRecord decoded;
        ASSERT_TRUE(DecodeRecord(bytes, decoded));
        EXPECT_EQ(decoded.version, version);
        EXPECT_EQ(decoded.runId, 42u);
        EXPECT_EQ(decoded.sequence, 7u);
        EXPECT_EQ(decoded.fullName, record.fullName);
        EXPECT_EQ(decoded.size, 1u << 30);
        EXPECT_EQ(decoded.checksum, record.checksum);
        // This has to stop the test on a mismatch, since the loop below indexes decoded.ranges by
        // the buffer's count.
        ASSERT_EQ(decoded.ranges.size(), 2u);
        const std::vector<ChangedRange> ranges = buffer->ChangedRanges();
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(decoded.ranges[i].offset, ranges[i].offset);
            EXPECT_EQ(decoded.ranges[i].before, Bytes(ranges[i].before));
            EXPECT_EQ(decoded.ranges[i].after, Bytes(ranges[i].after));
        }
        if (version == RECORD_VERSION) {
            EXPECT_EQ(decoded.previous, record.previous);
            EXPECT_EQ(decoded.stateEnd, record.stateEnd);
            EXPECT_EQ(decoded.stateHash, record.stateHash);
            // Equal sizes are asserted first because back() on an empty vector is undefined.
            ASSERT_EQ(decoded.sectors.size(), record.sectors.size());
            EXPECT_EQ(decoded.sectors.back().left, record.sectors.back().left);
        } else {
            // The older format has no proof to give.
            EXPECT_TRUE(decoded.sectors.empty());
            EXPECT_FALSE(decoded.previous.present());
        }
        EXPECT_EQ(RecordRefusal(decoded), nullptr);
    }
}

// Each sector the edit touches whole, both ways; the state from the start
// to the end of the header list, as found.
TEST(UndoRecord, AnEditsProofHoldsItsSectorsWholeAndTheHeaderListAsFound) {
    const avi::Clip clip = avi::BuildClip(avi::ClipLayout{});
    auto head = FileBuffer::Allocate();
    head->Load(clip.bytes);
    const std::uint64_t size = clip.bytes.size();
    // One byte in the main header, and a run across the record's sectors.
    head->StoreByte(clip.mainHeader, 0x99);
    // Three bytes before the first sector boundary past the record's start, so the six-byte run
    // puts three bytes on each side. With a record at 600 that is 2 * 512 - 3 = 1021, and bytes
    // 1021 to 1026 touch sectors 1 and 2.
    const std::size_t across = (clip.record / SECTOR + 1) * SECTOR - 3;
    head->Fill(static_cast<std::int64_t>(across), 0x5A, 6);
    const UndoRecord record = ProvedRecord(*head, size);

    // The edited clip is built again without the buffer, so the checksums of the sectors as left
    // are checked against an independent copy.
    avi::Bytes left = clip.bytes;
    left[clip.mainHeader] = 0x99;
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(across), left.begin() + static_cast<std::ptrdiff_t>(across + 6),
              0x5A);
    std::vector<std::uint32_t> expected = {static_cast<std::uint32_t>(clip.mainHeader / SECTOR),
                                           static_cast<std::uint32_t>(across / SECTOR),
                                           static_cast<std::uint32_t>(across / SECTOR + 1)};
    // The main header may share a sector with the run's start, giving for example 0, 0, 1.
    // std::unique drops only neighbouring duplicates, which is enough because the list is in
    // ascending order.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_EQ(record.sectors.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SectorProof& proof = record.sectors[i];
        EXPECT_EQ(proof.number, expected[i]);
        const std::size_t at = std::size_t{proof.number} * SECTOR;
        EXPECT_EQ(proof.found, Crc32(std::span(clip.bytes).subspan(at, SECTOR)));
        EXPECT_EQ(proof.left, Crc32(std::span(left).subspan(at, SECTOR)));
    }
    // The header list's end, from its LIST header right behind "RIFF....AVI ".
    const std::size_t listEnd = 20 + LoadLe32(clip.bytes.data() + 16);
    // The list's size field, at byte 16, counts from byte 20 on, so a size of 200 ends the list at
    // 220. The hash covers the bytes from before the edit, hence clip.bytes and not left.
    EXPECT_EQ(record.stateEnd, listEnd);
    EXPECT_EQ(record.stateHash, Crc32(std::span(clip.bytes).first(listEnd)));
    EXPECT_EQ(RecordRefusal(record), nullptr);
}

TEST(UndoRecord, TheLastSectorOfAClipIsProvedAsFarAsTheClipGoes) {
    // A head that is not even a clip: the proof is its sectors alone.
    const auto head = EditedHead(1000);
    const UndoRecord record = ProvedRecord(*head, 1000);
    // The edits at 10 and 993 touch sectors 0 and 1. Sector 1 starts at 512 and the clip ends at
    // 1000, so its proof covers 488 bytes.
    ASSERT_EQ(record.sectors.size(), 2u);
    EXPECT_EQ(record.sectors[1].number, 1u);
    const avi::Bytes edited(head->data(), head->data() + 1000);
    EXPECT_EQ(record.sectors[1].left, Crc32(std::span(edited).subspan(512, 488)));
    EXPECT_EQ(record.stateEnd, 1000u);

    // A buffer that holds less than the sector: no proof, so no record.
    auto small = FileBuffer::Allocate(600);
    std::vector<std::uint8_t> bytes(600, 1);
    small->Load(bytes);
    // Byte 513 lies in sector 1, which in a clip of 5000 bytes runs to 1024, while the buffer ends
    // at 600.
    small->StoreByte(513, 2);
    UndoRecord cut;
    cut.fullName = "/c.avi";
    EXPECT_FALSE(ProveEdit(*small, 5000, small->ChangedRanges(), cut));
}

TEST(UndoRecord, AnyFlippedBitOrMissingByteIsCaught) {
    const auto buffer = EditedHead(2048);
    UndoRecord record = ProvedRecord(*buffer, 2048);
    const std::vector<std::uint8_t> good = EncodeRecord(record);
    UndoRecord decoded;
    for (std::size_t i = 0; i < good.size(); ++i) {
        // The lowest and the highest bit of each byte are flipped, length and checksum fields
        // included. The message prints int{bit} because a uint8_t would be streamed as a
        // character.
        for (const std::uint8_t bit : {0x01, 0x80}) {
            std::vector<std::uint8_t> bad = good;
            bad[i] ^= bit;
            EXPECT_FALSE(DecodeRecord(bad, decoded)) << "byte " << i << " bit " << int{bit};
        }
    }
    // The last cut leaves exactly the header, whose announced length then reaches past the bytes
    // at hand.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{4}, good.size() - RECORD_HEADER}) {
        const std::span<const std::uint8_t> torn(good.data(), good.size() - cut);
        EXPECT_FALSE(DecodeRecord(torn, decoded)) << cut;
    }
    // The record inside is intact, so only comparing its length with the bytes given can catch the
    // extra one.
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(DecodeRecord(longer, decoded));
}

TEST(UndoRecord, FieldsThatDoNotAddUpAreRefusedEvenWithAGoodChecksum) {
    const auto buffer = EditedHead(256);
    UndoRecord record = ProvedRecord(*buffer, 256);
    const std::vector<std::uint8_t> good = EncodeRecord(record);
    // Rewrites one little-endian field and seals the record again, as a
    // damaged writer could.
    const auto resealed = [&good](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        StoreLe32(bytes.data() + at, value);
        // The checksum sits in the last four bytes and covers all before it. Without this step
        // each case would fail on the checksum and never reach the field check it is meant for.
        StoreLe32(bytes.data() + bytes.size() - 4, Crc32(std::span(bytes).first(bytes.size() - 4)));
        return bytes;
    };
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    // The offsets are the encoded layout's and must move with it. A count of 0x40000000 ranges at
    // 8 bytes each is 2^33, which wraps to 0 in 32-bit arithmetic. One range too few leaves bytes
    // nothing accounts for. The first range starts right behind the name, with its length 4 bytes
    // in.
    const Case cases[] = {
        {"a later format", 12, 3},
        {"a name longer than the record", 28, 1000},
        {"more ranges than there is room for", 40, 0x40000000},
        {"one range too few", 40, 1},
        {"one sector too many", 44, static_cast<std::uint32_t>(record.sectors.size() + 1)},
        {"a range longer than the record", RECORD_HEADER + record.fullName.size() + 4, 100},
        {"a reserved field set", 72, 1},
        {"a length past the largest record", 8, MAX_RECORD + 1},
    };
    UndoRecord decoded;
    for (const Case& c : cases) {
        EXPECT_FALSE(DecodeRecord(resealed(c.at, c.value), decoded)) << c.what;
    }
}

TEST(UndoRecord, ARecordThatWouldWriteOutsideItsClipOrNamesNoPlainPathIsRefused) {
    const auto range = [](std::uint32_t offset, std::size_t n) {
        return UndoRange{offset, std::vector<std::uint8_t>(n, 1), std::vector<std::uint8_t>(n, 2)};
    };
    struct Case {
        const char* what;
        std::string name;
        std::uint64_t size;
        std::vector<UndoRange> ranges;
        bool refused;
    };
    const std::string name = "/clips/a.avi";
    // The bounds are tried on both sides: 4990 + 10 ends exactly at 5000 and passes, 4995 + 10
    // does not. 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and look harmless. The overlapping
    // pair shares only byte 19.
    const Case cases[] = {
        {"inside", name, 5000, {range(0, 10), range(4990, 10)}, false},
        {"no ranges", name, 5000, {}, false},
        {"up to the first MiB's end", name, 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE - 4, 4)}, false},
        {"past the logged size", name, 5000, {range(4995, 10)}, true},
        {"in a clip that is empty", name, 0, {range(0, 1)}, true},
        {"past the first MiB", name, 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE - 4, 5)}, true},
        {"wholly past the first MiB", name, 2 * FILE_BUFFER_SIZE, {range(FILE_BUFFER_SIZE + 100, 4)}, true},
        {"an offset that wraps", name, 5000, {range(0xFFFFFFF0u, 0x20)}, true},
        {"empty", name, 5000, {range(10, 0)}, true},
        {"overlapping", name, 5000, {range(10, 10), range(19, 2)}, true},
        {"out of order", name, 5000, {range(100, 10), range(10, 2)}, true},
        // Resolved against the undo's own directory, or leading anywhere.
        {"a relative name", "clips/a.avi", 5000, {range(0, 10)}, true},
        {"a name with ..", "/clips/../home/u/.bashrc", 5000, {range(0, 10)}, true},
        {"a name with .", "/clips/./a.avi", 5000, {range(0, 10)}, true},
        {"a name with an empty part", "/clips//a.avi", 5000, {range(0, 10)}, true},
        {"an empty name", "", 5000, {range(0, 10)}, true},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t version : {RECORD_VERSION_1, RECORD_VERSION}) {
            UndoRecord record;
            record.version = version;
            record.fullName = c.name;
            record.size = c.size;
            record.ranges = c.ranges;
            // The newer format also needs a proof that covers its ranges, or the cases meant to
            // pass would be refused for lacking one. Zero checksums will do, as the refusal does
            // not compare them with any file.
            if (version == RECORD_VERSION) {
                for (const std::uint32_t s : TouchedSectors(record.ranges)) record.sectors.push_back({s, 0, 0});
                // Without ranges there is no last sector to ask for. For a range ending at 5000
                // the last sector is 9, which starts at 4608 and is cut off at the clip's end, so
                // the state ends at 5000.
                const SectorSpan last = record.sectors.empty() ? SectorSpan{} : SectorOf(record.sectors.back().number, c.size);
                record.stateEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(last.offset + last.length,
                                                                                      FILE_BUFFER_SIZE));
            }
            EXPECT_EQ(RecordRefusal(record) != nullptr, c.refused) << c.what << ", format " << version;
        }
    }
}

TEST(UndoRecord, AProofThatDoesNotCoverItsRangesIsRefused) {
    const auto buffer = EditedHead(2048);
    const UndoRecord good = ProvedRecord(*buffer, 2048);
    // The unchanged record has to pass first, so that each refusal below comes from the one change
    // made.
    ASSERT_EQ(RecordRefusal(good), nullptr);
    struct Case {
        const char* what;
        std::function<void(UndoRecord&)> change;
    };
    // The edits at 10 and 2041 touch sectors 0 and 3, and the clip ends at 2048. So the second
    // case lists sector 3 twice, the third names 2 in its place, 1024 stops short of sector 3, and
    // 2049 is one byte past the clip.
    const Case cases[] = {
        {"a sector left out", [](UndoRecord& r) { r.sectors.pop_back(); }},
        {"a sector too many", [](UndoRecord& r) { r.sectors.push_back({3, 0, 0}); }},
        {"a sector other than the one touched", [](UndoRecord& r) { r.sectors.back().number = 2; }},
        {"a state that ends before the last sector", [](UndoRecord& r) { r.stateEnd = 1024; }},
        {"a state past the clip", [](UndoRecord& r) { r.stateEnd = 2049; }},
    };
    for (const Case& c : cases) {
        UndoRecord record = good;
        c.change(record);
        EXPECT_NE(RecordRefusal(record), nullptr) << c.what;
    }
}

TEST(UndoRecord, ANameTooLongForAReaderIsNotEncoded) {
    const auto buffer = EditedHead(256);
    UndoRecord record = ProvedRecord(*buffer, 256, std::string(MAX_NAME + 1, 'n'));
    // An empty result is how EncodeRecord reports that it will not encode a record.
    EXPECT_TRUE(EncodeRecord(record).empty());
    // A name of exactly MAX_NAME bytes is still encoded. This one does not start with a slash
    // either: the form of a name is left to RecordRefusal.
    record.fullName.resize(MAX_NAME);
    EXPECT_FALSE(EncodeRecord(record).empty());
}

}  // namespace
}  // namespace sw::undo
