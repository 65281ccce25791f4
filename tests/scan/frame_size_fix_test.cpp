/*
 * Builds small synthetic AVI clips whose headers announce chosen sizes, runs FixFrameSize on the
 * head in memory and compares the result byte for byte with the same clip built with the expected
 * sizes. A row of the case table passes through Layout into the clip builder, and LandmarksOf
 * turns the builder's own offsets into the scan state, so no scan takes part. Fix then makes the
 * call and captures its printed message. The last test skips the builder and lays the head by
 * hand, so that each group of fields in turn ends on the last byte read.
 */
#include "scan/frame_size_fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "tests/support/scan_support.h"

namespace sw {
namespace {

using namespace avi;
using scantest::Contents;
using scantest::Head;

// What the headers announce: avih, BITMAPINFOHEADER, rcFrame right/bottom.
struct Sizes {
    std::uint32_t width, height;
    // Signed, because a top-down bitmap has a negative height; the rows with -540 and -1080 expect
    // no change at all.
    std::int32_t bitmapWidth, bitmapHeight;
    // 16 bits wide, so a doubled width can wrap: 2 * 40000 = 80000 is stored as 80000 - 65536 =
    // 14464. On restore 14464 is not 80000, and the rectangle stays as it is.
    std::uint16_t right, bottom;
};
// FULL is exactly twice HALF in each field, so the pair serves as before and after in both
// directions.
constexpr Sizes HALF{960, 540, 960, 540, 960, 540};
constexpr Sizes FULL{1920, 1080, 1920, 1080, 1920, 1080};

// The before and after clips of a case both come from here with the same tags, so they can differ
// only in the size fields and the record version. The single frame holds the tags between its
// sample header and its end mark.
ClipLayout Layout(const Bytes& tags, const Sizes& s, std::uint32_t version) {
    ClipLayout l;
    l.width = s.width;
    l.height = s.height;
    l.bitmapWidth = s.bitmapWidth;
    l.bitmapHeight = s.bitmapHeight;
    l.frameRight = s.right;
    l.frameBottom = s.bottom;
    l.recordVersion = version;
    l.frames = {Join({SampleHeader(), tags, FrameEnd()})};
    return l;
}

// The offsets come from the builder rather than from a scan, so a failure here points at the size
// change and not at the search for landmarks. codecStream has to be set by hand for the same
// reason.
ScanState LandmarksOf(const Clip& clip) {
    ScanState s;
    s.mainHeader = clip.mainHeader;
    s.streamList = clip.streamList;
    s.codecStream = true;
    s.formatChunk = clip.formatChunk;
    s.extHeader = clip.record;
    return s;
}

// The frame is taken to run from its first byte to the end of the bytes read. `out` is overwritten
// by each call, so a second run is judged by its own message alone.
bool Fix(FileBuffer& buffer, const Clip& clip, SizeMode mode, std::string& out) {
    OutputCapture capture;
    bool changed = FixFrameSize(buffer, LandmarksOf(clip), clip.firstFrame,
                                static_cast<std::int32_t>(buffer.bytesRead - clip.firstFrame), mode, events::DefaultPrinter());
    out = capture.text();
    return changed;
}

constexpr const char* UPDATED = "Bayer image size updated\n";
constexpr const char* RESTORED = "Bayer image size restored\n";

struct FixCase {
    const char* name;
    Bytes tags;
    Sizes before;
    SizeMode mode;
    Sizes after;  // equal to `before` when nothing may change
    // Both default to 7, so only rows that expect another number name them. A restore turns 7 into
    // 6 and leaves 5, 6 and 8 as they were.
    std::uint32_t versionBefore = 7;
    std::uint32_t versionAfter = 7;
};

// Takes its Sizes by value and alters the bitmap fields alone, which gives rows where the
// BITMAPINFOHEADER disagrees with avih and rcFrame.
Sizes With(Sizes s, std::int32_t bitmapWidth, std::int32_t bitmapHeight) {
    s.bitmapWidth = bitmapWidth;
    s.bitmapHeight = bitmapHeight;
    return s;
}

const std::vector<FixCase>& FixCases() {
    // A height of 544 from tag 21 or 28 stands for 540, while from tag 85 it stays 544. Tags 27
    // and 28 count in eights: 120 * 8 = 960 and 68 * 8 = 544, and 8192 + 120 gives 66496, whose
    // low 16 bits are again 960. New doubles headers that equal the tag size, and Restore halves
    // headers that are twice that size. When the tags give no complete size, New goes by the
    // header width instead, as the rows for 640, 960 and 1024 show; at 1920 nothing happens.
    static const std::vector<FixCase> cases = {
        {"tags_20_21_double", Words({Word(20, 960), Word(21, 544)}), HALF, SizeMode::New, FULL},
        {"tags_20_21_restore", Words({Word(20, 960), Word(21, 544)}), FULL, SizeMode::Restore, HALF, 7, 6},
        {"tag_85_preferred_and_kept_at_544", Words({Word(20, 960), Word(85, 544), Word(21, 540)}),
         {960, 544, 960, 544, 960, 544}, SizeMode::New, {1920, 1088, 1920, 1088, 1920, 1088}},
        {"tag_85_544_is_no_540", Words({Word(20, 960), Word(85, 544)}), HALF, SizeMode::New, HALF},
        {"tags_27_28_in_units_of_8", Words({Word(27, 120), Word(28, 68)}), HALF, SizeMode::New, FULL},
        {"tags_27_28_kept_to_16_bits", Words({Word(27, 8192 + 120), Word(28, 8192 + 68)}), HALF, SizeMode::New,
         FULL},
        // Without tag 20 the height tags 21 and 85 are not consulted.
        {"tag_21_needs_tag_20", Words({Word(21, 100), Word(27, 120), Word(28, 68)}), HALF, SizeMode::New, FULL},
        {"tag_28_alone_falls_back", Words({Word(28, 68)}), HALF, SizeMode::New, FULL},
        {"tag_28_alone_no_fallback_at_1920", Words({Word(28, 68)}), FULL, SizeMode::Restore, FULL},
        // The fallback replaces a non-zero width as well.
        {"tag_20_without_height_falls_back", Words({Word(20, 1000)}), HALF, SizeMode::New, FULL},
        {"fallback_960", {}, HALF, SizeMode::New, FULL},
        {"fallback_640", {}, {640, 480, 640, 480, 640, 480}, SizeMode::New, {1280, 960, 1280, 960, 1280, 960}},
        {"fallback_1024", {}, {1024, 768, 1024, 768, 1024, 768}, SizeMode::New,
         {2048, 1536, 2048, 1536, 2048, 1536}},
        {"fallback_never_restores", {}, HALF, SizeMode::Restore, HALF},
        {"no_fallback_at_1920", {}, FULL, SizeMode::New, FULL},
        {"bitmap_width_differs", Words({Word(20, 960), Word(21, 544)}), With(HALF, 1920, 540), SizeMode::New,
         With(HALF, 1920, 540)},
        {"main_header_differs", Words({Word(20, 960), Word(21, 544)}), {960, 1080, 960, 540, 960, 540},
         SizeMode::New, {960, 1080, 960, 540, 960, 540}},
        {"frame_rect_left_alone_when_other", Words({Word(20, 960), Word(21, 544)}),
         {960, 540, 960, 540, 0, 0}, SizeMode::New, {1920, 1080, 1920, 1080, 0, 0}},
        {"frame_rect_left_alone_on_restore", Words({Word(20, 960), Word(21, 544)}),
         {1920, 1080, 1920, 1080, 1920, 540}, SizeMode::Restore, {960, 540, 960, 540, 1920, 540}, 7, 6},
        {"top_down_bitmap_never_doubled", Words({Word(20, 960), Word(21, 544)}), With(HALF, 960, -540),
         SizeMode::New, With(HALF, 960, -540)},
        {"top_down_bitmap_never_restored", Words({Word(20, 960), Word(21, 544)}), With(FULL, 1920, -1080),
         SizeMode::Restore, With(FULL, 1920, -1080)},
        // Twice a 16-bit size is computed in 32 bits; rcFrame keeps its low 16 bits.
        {"large_sizes_double_in_32_bits", Words({Word(20, 40000), Word(21, 30000)}),
         {40000, 30000, 40000, 30000, 40000, 30000}, SizeMode::New,
         {80000, 60000, 80000, 60000, 80000 & 0xFFFF, 60000}},
        {"large_sizes_restore_in_32_bits", Words({Word(20, 40000), Word(21, 30000)}),
         {80000, 60000, 80000, 60000, 14464, 60000}, SizeMode::Restore,
         {40000, 30000, 40000, 30000, 14464, 60000}, 7, 6},
        {"restore_without_match_keeps_7", Words({Word(20, 960), Word(21, 544)}), HALF, SizeMode::Restore, HALF},
        {"restore_keeps_6", Words({Word(20, 960), Word(21, 544)}), FULL, SizeMode::Restore, HALF, 6, 6},
        {"restore_keeps_an_old_layout_version", Words({Word(20, 960), Word(21, 544)}), FULL, SizeMode::Restore,
         HALF, 5, 5},
        {"restore_never_renumbers_8", Words({Word(20, 960), Word(21, 544)}), FULL, SizeMode::Restore, HALF, 8, 8},
        // No size at all: nothing to double or restore, and nothing to claim.
        {"zero_size_never_doubled", {}, {0, 0, 0, 0, 0, 0}, SizeMode::New, {0, 0, 0, 0, 0, 0}},
        {"zero_size_never_restored", {}, {0, 0, 0, 0, 0, 0}, SizeMode::Restore, {0, 0, 0, 0, 0, 0}},
        {"zero_height_never_doubled", Words({Word(20, 960)}), {960, 0, 960, 0, 960, 0}, SizeMode::New,
         {960, 0, 960, 0, 960, 0}},
        {"new_leaves_version_alone", Words({Word(20, 960), Word(21, 544)}), HALF, SizeMode::New, FULL, 6, 6},
    };
    return cases;
}

class FixFrameSizeCases : public testing::TestWithParam<FixCase> {};

// The buffer must come out as the same clip built with the expected sizes:
// no other byte may move.
TEST_P(FixFrameSizeCases, ChangesExactlyTheSizeFields) {
    const FixCase& c = GetParam();
    // Only field values differ between the two clips, not their lengths, so the landmarks of
    // `before` fit both and the images can be compared whole.
    const Clip before = BuildClip(Layout(c.tags, c.before, c.versionBefore));
    const Clip after = BuildClip(Layout(c.tags, c.after, c.versionAfter));
    auto buffer = Head(before.bytes);

    std::string out;
    const bool changed = Fix(*buffer, before, c.mode, out);

    // Derived from the two images instead of a flag in the table, so a row whose `after` repeats
    // its `before` expects no change, no message and no recorded range.
    const bool expectChange = before.bytes != after.bytes;
    EXPECT_EQ(changed, expectChange);
    EXPECT_EQ(out, !expectChange ? "" : c.mode == SizeMode::New ? UPDATED : RESTORED);
    EXPECT_TRUE(Contents(*buffer) == after.bytes);
    // Starts from the original bytes and applies what the buffer recorded. An edit made in memory
    // but not recorded passes the line above and fails here.
    EXPECT_TRUE(scantest::WithRecordedChanges(*buffer, before.bytes) == after.bytes);
    EXPECT_EQ(buffer->ChangedRanges().empty(), !changed);
}

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FixFrameSizeCases, testing::ValuesIn(FixCases()),
                         [](const testing::TestParamInfo<FixCase>& info) { return std::string(info.param.name); });

TEST(FixFrameSize, DoublesOnlyOnceWhenRunTwice) {
    const Clip clip = BuildClip(Layout(Words({Word(20, 960), Word(21, 544)}), HALF, 7));
    auto buffer = Head(clip.bytes);
    std::string out;
    EXPECT_TRUE(Fix(*buffer, clip, SizeMode::New, out));
    const Bytes once = Contents(*buffer);
    // The tags still say 960x540 but the headers now say 1920x1080, so nothing matches for a
    // second doubling. The clip's landmarks remain valid because no byte moved.
    EXPECT_FALSE(Fix(*buffer, clip, SizeMode::New, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(Contents(*buffer) == once);
    EXPECT_TRUE(scantest::WithRecordedChanges(*buffer, clip.bytes) == once);
    EXPECT_EQ(scantest::Le32(*buffer, clip.mainHeader), 1920u);
}

// A hand-laid head whose size fields sit at its very end, so that cutting
// the last byte puts one of them just past the bytes read.
class FieldsAtTheEnd : public testing::TestWithParam<std::tuple<int, SizeMode>> {};

TEST_P(FieldsAtTheEnd, OneByteShortChangesNothing) {
    // The values must agree with the 0, 1, 2 given to testing::Values below.
    enum { MAIN, LIST, RECORD };
    const auto [last, mode] = GetParam();
    // Each mode starts from the sizes it would change, so the uncut head has to be edited.
    const Sizes s = mode == SizeMode::New ? HALF : FULL;

    // Each part ends with its last field: the height fills bytes 4 to 7 of `main`, the bitmap
    // height bytes 84 to 87 of `list`.
    Bytes main(8), list(88), record(12);
    StoreLe32(main.data(), s.width);
    StoreLe32(main.data() + 4, s.height);
    StoreLe16(list.data() + 64, s.right);
    StoreLe16(list.data() + 66, s.bottom);
    StoreLe32(list.data() + 80, static_cast<std::uint32_t>(s.bitmapWidth));
    StoreLe32(list.data() + 84, static_cast<std::uint32_t>(s.bitmapHeight));
    CodecExtHeader{std::span<std::uint8_t>(record)}.set_version(7);

    Bytes head = DefaultFrame(960, 544);
    ScanState scan;
    std::vector<int> order = {MAIN, LIST, RECORD};
    // Moves the part named by `last` to the end. For LIST the rotation starts at RECORD and gives
    // RECORD, MAIN, LIST; for RECORD it starts at end() and changes nothing.
    std::rotate(order.begin(), std::find(order.begin(), order.end(), last) + 1, order.end());
    for (int part : order) {
        const auto at = static_cast<Offset>(head.size());
        const Bytes& bytes = part == MAIN ? main : part == LIST ? list : record;
        (part == MAIN ? scan.mainHeader : part == LIST ? scan.streamList : scan.extHeader) = at;
        head.insert(head.end(), bytes.begin(), bytes.end());
    }

    // The uncut run is the control: it shows that the hand-laid head is edited at all, so the run
    // one byte short fails for the cut alone.
    for (std::size_t cut : {0, 1}) {
        SCOPED_TRACE(cut);
        auto buffer = Head(head, head.size() - cut);
        OutputCapture capture;
        const bool changed = FixFrameSize(*buffer, scan, 0, static_cast<std::int32_t>(buffer->bytesRead), mode,
                                          events::DefaultPrinter());
        const std::string out = capture.text();
        // The version is only needed when restoring.
        const bool expected = cut == 0 || (last == RECORD && mode == SizeMode::New);
        EXPECT_EQ(changed, expected);
        EXPECT_EQ(out.empty(), !expected);
        if (!expected) {
            EXPECT_TRUE(Contents(*buffer) == Bytes(head.begin(), head.end() - 1));
            EXPECT_TRUE(buffer->ChangedRanges().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachField, FieldsAtTheEnd,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values(SizeMode::New, SizeMode::Restore)));

}  // namespace
}  // namespace sw
