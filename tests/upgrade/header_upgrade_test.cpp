#include "upgrade/header_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/event.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

constexpr std::size_t kCapacity = 8192;
constexpr Offset kF = 16;       // "strf" id
constexpr Offset kP = kF + 48;  // the record
const char* const kCannot =
    "This file (clips/*.avi) can't be upgraded, please send a sample to Vantric support\n";

struct Layout {
    std::uint32_t version = 5;
    std::uint32_t size = 800;
    std::uint32_t chunkSize = 1000;
    const char* chunkId = "JUNK";
    std::uint32_t gap = 0;        // bytes between the record's end and the chunk id
    std::uint32_t strfSize = 0;   // 0: 40 + size
    std::uint32_t biSize = 0;     // 0: 40 + size
    std::uint32_t bytesRead = 0;  // 0: 16 bytes past the chunk's end
};

std::uint8_t RecordPattern(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }
// Never zero, so the bytes next to the zero window show its exact extent.
std::uint8_t ChunkPattern(std::size_t i) { return static_cast<std::uint8_t>(0x40 + i % 61); }

// "strf" + size + BITMAPINFOHEADER + record (identity matrix, gains
// 2,1,1,2 where the size reaches them, every other byte patterned) + a
// chunk whose g-byte window 48 bytes after its id is zero. Everything else
// up to the capacity, past bytesRead too, holds a pattern, so a stray write
// anywhere shows in a comparison of the whole block.
class HeaderUpgradeTest : public testing::Test {
public:
    void Lay(const Layout& l) {
        layout = l;
        buf = FileBuffer::Allocate(kCapacity);
        ASSERT_NE(buf, nullptr);
        std::uint8_t* d = Raw();
        for (std::size_t i = 0; i < kCapacity; ++i) d[i] = static_cast<std::uint8_t>(0xC3 ^ (i * 13));
        std::memcpy(d + kF, "strf", 4);
        StoreLe32(d + kF + 4, l.strfSize ? l.strfSize : 40 + l.size);
        StoreLe32(d + kF + 8, l.biSize ? l.biSize : 40 + l.size);
        const avi::Bytes record = avi::RecordBuilder()
                                      .Size(l.size)
                                      .Version(l.version)
                                      .Background(RecordPattern)
                                      .With([](CodecExtHeader& rec) {
                                          for (std::size_t i = 0; i < 12; ++i) {
                                              rec.set_color_matrix(i, i % 5 == 0 ? 1.0f : 0.0f);
                                          }
                                          const float gains[4] = {2.0f, 1.0f, 1.0f, 2.0f};
                                          for (std::size_t i = 0; i < 4; ++i) rec.set_white_balance(i, gains[i]);
                                      })
                                      .Build();
        std::copy(record.begin(), record.end(), d + kP);

        L = kP + l.size + l.gap;
        std::memcpy(d + L, l.chunkId, 4);
        StoreLe32(d + L + 4, l.chunkSize);
        const std::size_t g = l.size < 896 ? 896 - l.size : 0;
        for (std::size_t i = 8; i < 8 + std::size_t{l.chunkSize} && L + i < kCapacity; ++i) {
            d[L + i] = (i >= 48 && i < 48 + g) ? 0 : ChunkPattern(i);
        }
        buf->bytesRead = l.bytesRead ? l.bytesRead
                                     : static_cast<std::uint32_t>(std::min<std::size_t>(
                                           std::size_t{L} + 8 + l.chunkSize + 16, kCapacity));
        before = Snapshot();
    }

    // The memory as a new head: what is laid there counts as read.
    std::uint8_t* Raw() { return buf->LoadArea().data(); }
    std::vector<std::uint8_t> Snapshot() const { return {buf->data(), buf->data() + kCapacity}; }

    bool Run() {
        OutputCapture capture;
        step = HandleHeaderLandmark(*buf, L, kP, kF, {tags, nullptr, "clips/*.avi"}, events::DefaultPrinter());
        out = capture.text();
        ExpectChangesRecorded(step.changed);
        return step.changed;
    }

    // The ranges the buffer recorded, laid over the bytes as read, give the
    // buffer as it is now; each holds only bytes that differ, and a step
    // that reports no change recorded none.
    void ExpectChangesRecorded(bool changed) const {
        const std::vector<ChangedRange> ranges = buf->ChangedRanges();
        std::vector<std::uint8_t> rebuilt = before;
        for (const ChangedRange& r : ranges) {
            ASSERT_LE(r.offset + r.after.size(), buf->bytesRead);
            EXPECT_TRUE(std::equal(r.before.begin(), r.before.end(), before.begin() + r.offset)) << r.offset;
            for (std::size_t i = 0; i < r.after.size(); ++i) EXPECT_NE(r.before[i], r.after[i]) << r.offset + i;
            std::copy(r.after.begin(), r.after.end(), rebuilt.begin() + r.offset);
        }
        EXPECT_TRUE(rebuilt == Snapshot());
        if (!changed) {
            EXPECT_TRUE(ranges.empty());
        }
    }

    CodecExtHeader Record() { return CodecExtHeader(*buf, kP); }
    std::uint32_t At32(Offset o) const { return LoadLe32(buf->data() + o); }
    bool SameAsBefore(std::size_t from, std::size_t to) const {
        return std::equal(buf->data() + from, buf->data() + to, before.begin() + from);
    }

    Layout layout;
    std::unique_ptr<FileBuffer> buf;
    Offset L = 0;
    std::vector<std::string> tags;
    HeaderStep step;
    std::vector<std::uint8_t> before;
    std::string out;
};

// Outcomes that grow nothing: the buffer may differ from before only in the
// version and the take number.
TEST_F(HeaderUpgradeTest, DecisionWithoutGrowth) {
    const char* const upToDate = "This file is up to date\n";
    struct Row {
        const char* name;
        std::uint32_t version, size, chunkSize;
        std::vector<std::string> tags;
        const char* out;
        bool result, reportDue;
        std::uint32_t versionAfter;
        std::uint16_t take;  // 0: untouched
    };
    const Row rows[] = {
        {"7 with room", 7, 896, 4096, {}, "", false, true, 7, 0},
        {"7 without room", 7, 896, 48, {}, upToDate, false, true, 7, 0},
        {"8 is never renumbered", 8, 896, 4096, {}, "", false, true, 8, 0},
        {"8 without room", 8, 896, 40, {}, upToDate, false, true, 8, 0},
        {"version compared unsigned", 0xFFFFFFFF, 896, 4096, {}, "", false, true, 0xFFFFFFFF, 0},
        {"current above 944 never has room", 7, 1000, 4096, {}, upToDate, false, true, 7, 0},
        {"6 with room", 6, 896, 4096, {}, "", true, true, 7, 0},
        {"6 without room", 6, 896, 48, {}, upToDate, true, true, 7, 0},
        {"7 tag not handled", 7, 896, 4096, {"Director=Jane Sample"}, "", false, false, 7, 0},
        {"7 tag", 7, 896, 4096, {"TAKE=3"}, "Added metadata\n", true, false, 7, 3},
        {"7 tag without room", 7, 896, 48, {"TAKE=3"}, "Added metadata\n", true, false, 7, 3},
        {"6 tag", 6, 896, 4096, {"TAKE=3"}, "Added metadata\n", true, false, 7, 3},
        {"6 tag not handled", 6, 896, 4096, {"Director=Jane Sample"}, "", true, false, 7, 0},
        {"5 without room", 5, 800, 144, {"TAKE=3"}, kCannot, false, false, 5, 0},
        {"5 above 944", 5, 1000, 4096, {}, kCannot, false, false, 5, 0},
        // Below 896 a current record's fields run into the following chunk:
        // no tag lands there, the renumbering still does.
        {"small 6 with tags", 6, 800, 4096, {"TAKE=3"}, kCannot, true, false, 7, 0},
        {"small 7 with tags", 7, 800, 4096, {"TAKE=3"}, kCannot, false, false, 7, 0},
        {"small 6 without tags", 6, 800, 4096, {}, "", true, true, 7, 0},
        {"small 7 without room", 7, 800, 100, {}, upToDate, false, true, 7, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Layout l;
        l.version = r.version;
        l.size = r.size;
        l.chunkSize = r.chunkSize;
        Lay(l);
        tags = r.tags;
        EXPECT_EQ(Run(), r.result);
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(step.reportDue, r.reportDue);
        std::vector<std::uint8_t> expected = before;
        CodecExtHeader want(std::span<std::uint8_t>(expected.data() + kP, r.size));
        want.set_version(r.versionAfter);
        if (r.take != 0) want.set_take_number(r.take);
        EXPECT_TRUE(Snapshot() == expected);
    }
}

// The step gives its own word on the report; it has no run state to lower.
TEST_F(HeaderUpgradeTest, ReportDueIsNeverLowered) {
    Lay({.version = 5, .size = 800, .chunkSize = 144});
    Run();
    EXPECT_FALSE(step.reportDue);
}

TEST_F(HeaderUpgradeTest, VersionFiveGrowsIntoZeroJunk) {
    Lay({.version = 5, .size = 800, .chunkSize = 1000});
    ASSERT_TRUE(Run());
    EXPECT_EQ(out, "Upgraded\n");
    EXPECT_FALSE(step.reportDue);
    CodecExtHeader rec = Record();
    EXPECT_EQ(rec.size(), 896u);
    EXPECT_EQ(rec.version(), 7u);
    EXPECT_EQ(rec.process_flags(), 5u);  // identity matrix, gains 2,1,1,2
    // Old fields stay; only size, version and the flags differ.
    EXPECT_TRUE(SameAsBefore(0, kF + 4));
    EXPECT_TRUE(SameAsBefore(kF + 10, kP + 4));
    EXPECT_TRUE(SameAsBefore(kP + 12, kP + 580));
    EXPECT_TRUE(SameAsBefore(kP + 584, kP + 800));
    EXPECT_TRUE(std::all_of(buf->data() + kP + 800, buf->data() + kP + 896, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(At32(kF + 4), 936u);
    EXPECT_EQ(At32(kF + 8), 936u);
    // The chunk header and its first 88 data bytes moved 96 bytes on; its
    // end stays.
    EXPECT_EQ(std::memcmp(buf->data() + kP + 896, "JUNK", 4), 0);
    EXPECT_EQ(At32(kP + 900), 904u);
    EXPECT_TRUE(std::equal(buf->data() + L + 104, buf->data() + L + 192, before.begin() + L + 8));
    EXPECT_TRUE(SameAsBefore(L + 192, kCapacity));
}

// An OpenDML super index head at L: wLongsPerEntry, nEntriesInUse, and
// `inUse` patterned entries behind the 24-byte index header; the `clear`
// bytes from L + `clearFrom` on are zero.
std::function<void(std::uint8_t*, Offset)> SuperIndex(std::uint16_t longs, std::uint32_t inUse, std::size_t clearFrom,
                                                      std::size_t clear) {
    return [=](std::uint8_t* d, Offset L) {
        StoreLe16(d + L + 8, longs);
        StoreLe32(d + L + 12, inUse);
        for (std::size_t i = 0; i < 16 * std::size_t{inUse}; ++i) d[L + 32 + i] = ChunkPattern(i) | 1;
        std::fill_n(d + L + clearFrom, clear, 0);
    };
}

// Every row below 6 that passes the decision: the upgrade either goes ahead
// in full or leaves the whole buffer as it was.
TEST_F(HeaderUpgradeTest, UpgradeOnlyWhenSound) {
    struct Row {
        const char* name;
        Layout layout;
        bool upgrades;
        std::function<void(std::uint8_t*, Offset L)> tweak = nullptr;
        bool headerOnly = false;  // only the chunk's 8-byte header moves
    };
    const Row rows[] = {
        {"room boundary: no room", {.size = 880, .chunkSize = 64}, false},
        {"room boundary: room", {.size = 880, .chunkSize = 65}, true},
        {"first window byte set", {}, false, [](std::uint8_t* d, Offset L) { d[L + 48] = 1; }},
        {"last window byte set", {}, false, [](std::uint8_t* d, Offset L) { d[L + 48 + 95] = 0x80; }},
        {"chunk not at the record's end", {.gap = 4}, false},
        {"growth of 3", {.size = 893, .chunkSize = 200}, false},
        {"growth of 4", {.size = 892, .chunkSize = 200}, true},
        {"no growth", {.size = 896, .chunkSize = 200}, true},
        {"negative growth", {.size = 897, .chunkSize = 200}, false},
        {"negative growth at 944", {.size = 944, .chunkSize = 200}, false},
        // A JUNK shorter than twice the growth gives up its filler; only
        // its header moves.
        {"moved block past the chunk", {.size = 100, .chunkSize = 1583}, true, nullptr, true},
        {"moved block past the chunk, window byte set", {.size = 100, .chunkSize = 1583}, false,
         [](std::uint8_t* d, Offset L) { d[L + 48 + 795] = 1; }},
        {"moved block ends the chunk", {.size = 100, .chunkSize = 1584}, true},
        {"indx moved block past the chunk", {.size = 100, .chunkSize = 1583, .chunkId = "indx"}, false},
        {"indx growth 36", {.size = 860, .chunkId = "indx"}, false},
        {"JUNK growth 36", {.size = 860}, true},
        {"indx growth 47", {.size = 849, .chunkId = "indx"}, false},
        {"indx growth 48", {.size = 848, .chunkId = "indx"}, true},
        {"indx no growth", {.size = 896, .chunkId = "indx"}, true},
        // Entries in use past the first fail the zero window; they move
        // whole when they lie in the moved block and what it overwrites is empty.
        {"indx, two entries in use", {.chunkId = "indx"}, true, SuperIndex(4, 2, 96, 96)},
        {"indx, four entries fill the moved block", {.chunkId = "indx"}, true, SuperIndex(4, 4, 96, 96)},
        // Its fifth entry lies in what the move overwrites, empty here: the count alone refuses it.
        {"indx, five entries: the fifth would be lost", {.chunkId = "indx"}, false, SuperIndex(4, 5, 96, 96)},
        {"indx, growth 48 with two entries", {.size = 848, .chunkId = "indx"}, false, SuperIndex(4, 2, 0, 0)},
        {"indx, growth 404 with twenty-three entries", {.size = 492, .chunkSize = 2000, .chunkId = "indx"}, true,
         SuperIndex(4, 23, 404, 404)},
        {"indx, not four longs per entry", {.chunkId = "indx"}, false, SuperIndex(2, 2, 96, 96)},
        {"indx, a byte the move overwrites set", {.chunkId = "indx"}, false,
         [](std::uint8_t* d, Offset L) {
             SuperIndex(4, 2, 96, 96)(d, L);
             d[L + 2 * 96 - 1] = 1;
         }},
        {"JUNK is not read as an index", {}, false, SuperIndex(4, 2, 96, 96)},
        {"moved block past bytes read", {.bytesRead = kP + 800 + 191}, false},
        {"moved block at bytes read", {.bytesRead = kP + 800 + 192}, true},
        {"window past bytes read", {.size = 860, .bytesRead = kP + 860 + 47 + 36}, false},
        {"window at bytes read", {.size = 860, .bytesRead = kP + 860 + 48 + 36}, true},
        // Moving the header alone needs the window held, not twice the growth.
        {"header-only move, window past bytes read", {.size = 100, .chunkSize = 1583, .bytesRead = kP + 100 + 843},
         false},
        {"header-only move, window at bytes read", {.size = 100, .chunkSize = 1583, .bytesRead = kP + 100 + 844}, true,
         nullptr, true},
        {"strf low half would carry", {.strfSize = 0x0001FFA0}, false},
        {"strf low half fills up", {.strfSize = 0x0001FF9F, .biSize = 0x00020028}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Lay(r.layout);
        if (r.tweak) {
            r.tweak(Raw(), L);
            before = Snapshot();
        }
        tags = {"TAKE=3"};
        const std::uint32_t S = r.layout.size;
        const std::uint32_t g = S <= 896 ? 896 - S : 0;
        const bool result = Run();
        if (!r.upgrades) {
            EXPECT_FALSE(result);
            EXPECT_EQ(out, kCannot);
            EXPECT_TRUE(Snapshot() == before);
            continue;
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(out, "Added metadata\nUpgraded\n");
        CodecExtHeader rec = Record();
        EXPECT_EQ(rec.size(), 896u);
        EXPECT_EQ(rec.version(), 7u);
        EXPECT_EQ(rec.take_number(), 3u);
        EXPECT_EQ(std::memcmp(buf->data() + L + g, r.layout.chunkId, 4), 0);
        EXPECT_EQ(At32(L + g + 4), r.layout.chunkSize - g);
        const std::uint32_t strf = LoadLe32(before.data() + kF + 4);
        const std::uint32_t bi = LoadLe32(before.data() + kF + 8);
        EXPECT_EQ(At32(kF + 4), strf + g);
        EXPECT_EQ(At32(kF + 8), (bi & 0xFFFF0000u) | ((strf + g) & 0xFFFFu));
        // The chunk's data up to the end of the moved block went along with
        // its header; past it and the moved size field nothing changes.
        const std::size_t moved = r.headerOnly ? 8 : g;
        if (moved > 8) {
            EXPECT_TRUE(std::equal(before.begin() + L + 8, before.begin() + L + moved, buf->data() + L + g + 8));
        }
        EXPECT_TRUE(SameAsBefore(L + g + std::max<std::size_t>(moved, 8), kCapacity));
    }
}

TEST_F(HeaderUpgradeTest, FullSizeRecordTakesStrfSizeIntoBiSize) {
    Lay({.version = 4, .size = 896, .chunkSize = 200, .strfSize = 936, .biSize = 0x00AB0040});
    ASSERT_TRUE(Run());
    EXPECT_EQ(out, "Upgraded\n");
    EXPECT_EQ(At32(kF + 4), 936u);
    EXPECT_EQ(At32(kF + 8), 0x00AB03A8u);
    EXPECT_EQ(Record().version(), 7u);
    EXPECT_EQ(Record().process_flags(), 5u);
    EXPECT_TRUE(SameAsBefore(L, kCapacity));
}

TEST_F(HeaderUpgradeTest, ConvertsByOldVersion) {
    struct Row {
        std::uint32_t version, size;
        float m0;  // first matrix coefficient
        std::uint32_t flags;
    };
    const Row rows[] = {
        {0, 800, 1.0f, 1}, {1, 800, 1.0f, 1}, {2, 800, 1.0f, 1}, {2, 800, -2.0f, 3},
        {3, 800, 1.0f, 1}, {4, 800, 1.0f, 5}, {5, 800, 1.0f, 5}, {5, 800, 0.5f, 7},
        // The gains lie past a record this short and come out zero.
        {4, 508, 1.0f, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "version " << r.version << " size " << r.size << " m0 " << r.m0);
        Lay({.version = r.version, .size = r.size, .chunkSize = 1000});
        CodecExtHeader(std::span<std::uint8_t>(Raw() + kP, r.size)).set_color_matrix(0, r.m0);
        before = Snapshot();
        ASSERT_TRUE(Run());
        CodecExtHeader rec = Record();
        const std::uint8_t* now = buf->data() + kP;
        const std::uint8_t* old = before.data() + kP;
        EXPECT_EQ(rec.process_flags(), r.flags);
        // Below byte 492 only the second matrix of version 2 changes.
        EXPECT_EQ(std::memcmp(now + 12, old + 12, 60), 0);
        if (r.version == 2) {
            for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rec.second_color_matrix(i), rec.color_matrix(i));
        } else {
            EXPECT_EQ(std::memcmp(now + 72, old + 72, 48), 0);
        }
        EXPECT_EQ(std::memcmp(now + 120, old + 120, std::min<std::uint32_t>(r.size, 492) - 120), 0);
        std::vector<std::uint8_t> tail(now + 492, now + 896);
        StoreLe32(tail.data() + 580 - 492, 0);  // the flags, checked above
        if (r.version <= 3) {
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(rec.unity_factors(i), 1.0f);
                EXPECT_EQ(rec.white_balance(i), 1.0f);
            }
            EXPECT_EQ(rec.unit_pair(0), 1u);
            EXPECT_EQ(rec.unit_pair(1), 1u);
            StoreLe32(tail.data() + 636 - 492, 0);
            EXPECT_TRUE(std::all_of(tail.begin() + 32, tail.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            std::vector<std::uint8_t> want(896 - 492, 0);
            if (r.size > 492) std::copy(old + 492, old + r.size, want.begin());
            StoreLe32(want.data() + 580 - 492, 0);
            EXPECT_TRUE(tail == want);
        }
        // The conversion over a copy of the old record leaves what the
        // upgrade in the file leaves: what a tags file's row is planned
        // against before any clip is touched.
        std::vector<std::uint8_t> copy(896, 0);
        std::copy(old, old + r.size, copy.begin());
        CodecExtHeader loose{std::span<std::uint8_t>(copy)};
        ConvertToCurrentLayout(loose, r.size, r.version);
        EXPECT_EQ(std::memcmp(copy.data(), now, 896), 0);
    }
}

TEST_F(HeaderUpgradeTest, TagsActOnTheConvertedRecord) {
    struct Row {
        std::vector<std::string> tags;
        const char* out;
        std::uint32_t flags;
        float red;
    };
    const Row rows[] = {
        {{}, "Upgraded\n", 1, 1.0f},
        {{"Director=Jane Sample"}, "Upgraded\n", 1, 1.0f},
        {{"WBAL=1.5,1.5,1.5"}, "Added metadata\nUpgraded\n", 1, 1.5f},
        {{"WBAL=1.5,1.5,1.5", "PRCS=9"}, "Added metadata\nUpgraded\n", 9, 1.5f},
        {{"WBAL=0.5,1,1"}, "invalid whitebalance\nAdded metadata\nUpgraded\n", 1, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.out);
        Lay({.version = 0, .size = 800, .chunkSize = 1000});
        tags = r.tags;
        ASSERT_TRUE(Run());
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(Record().process_flags(), r.flags);
        EXPECT_EQ(Record().white_balance(0), r.red);
    }
}

// Fields the step would need that lie past the bytes read.
TEST_F(HeaderUpgradeTest, LandmarkPastBytesRead) {
    struct Row {
        const char* name;
        std::vector<std::string> tags;
        std::function<void(HeaderUpgradeTest&)> setup;
        const char* out;
        bool reportDue;
    };
    const Row rows[] = {
        {"chunk size cut off", {}, [](HeaderUpgradeTest& t) { t.buf->bytesRead = t.L + 7; }, "", false},
        {"record version cut off", {},
         [](HeaderUpgradeTest& t) {
             std::memcpy(t.Raw(), "JUNK", 4);
             t.L = 0;
             t.buf->bytesRead = kP + 10;
         },
         "", false},
        // A landmark inside the record's own text of a cut-off file.
        {"record cut off, tags", {"TAKE=3"},
         [](HeaderUpgradeTest& t) {
             t.L = kP + 300;
             std::memcpy(t.Raw() + t.L, "JUNK", 4);
             StoreLe32(t.Raw() + t.L + 4, 4096);
             t.buf->bytesRead = kP + 600;
         },
         kCannot, false},
        {"record cut off, no tags", {},
         [](HeaderUpgradeTest& t) {
             t.L = kP + 300;
             std::memcpy(t.Raw() + t.L, "JUNK", 4);
             StoreLe32(t.Raw() + t.L + 4, 4096);
             t.buf->bytesRead = kP + 600;
         },
         "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Lay({.version = 7, .size = 896, .chunkSize = 1000});
        r.setup(*this);
        before = Snapshot();
        tags = r.tags;
        EXPECT_FALSE(Run());
        EXPECT_EQ(out, r.out);
        EXPECT_EQ(step.reportDue, r.reportDue);
        EXPECT_TRUE(Snapshot() == before);
    }
}

TEST_F(HeaderUpgradeTest, UpgradeRefusesUnsoundCall) {
    Lay({.version = 5, .size = 800, .chunkSize = 1000, .gap = 4});
    UpgradeExtHeader(*buf, kF, kP, L, 1000);
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_TRUE(buf->ChangedRanges().empty());
}

TEST(DeriveProcessFlags, SumsAbsoluteValuesInDoublePrecision) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        std::vector<float> matrix;  // the rest zero
        std::vector<float> gains;
        std::uint32_t flags;
    };
    const Row rows[] = {
        {"identity, unit gains", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1}, 1},
        {"negative coefficients count by size", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}, {-1, 1, -1, 1}, 1},
        {"any matrix summing to 3", {0.5f, 0.5f, 0.25f, 0.75f, 1.0f}, {2, 1, 0.5f, 0.5f}, 1},
        {"matrix above 3", {1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1}, 3},
        {"tiny coefficient lost in single precision", {1, 1, 1, 1e-8f}, {1, 1, 1, 1}, 3},
        {"tiny gain lost in single precision", {1, 1, 1}, {1, 1, 2, 1e-8f}, 5},
        {"gains off", {1, 1, 1}, {1.5f, 1, 1, 1}, 5},
        {"nan coefficient", {1, 1, nan}, {1, 1, 1, 1}, 3},
        {"infinite gain", {1, 1, 1}, {1, 1, 1, inf}, 5},
        {"nan gain", {1, 1, 1}, {1, 1, 1, nan}, 5},
        {"all zero", {}, {}, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::uint8_t> bytes(896, 0);
        CodecExtHeader rec{std::span<std::uint8_t>(bytes)};
        rec.set_process_flags(0xFFFFFFFF);  // never consulted
        for (std::size_t i = 0; i < r.matrix.size(); ++i) rec.set_color_matrix(i, r.matrix[i]);
        for (std::size_t i = 0; i < r.gains.size(); ++i) rec.set_white_balance(i, r.gains[i]);
        DeriveProcessFlags(rec);
        EXPECT_EQ(rec.process_flags(), r.flags);
    }
}

}  // namespace
}  // namespace sw
