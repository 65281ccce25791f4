// Half-size Bayer clips doubled and restored through the built program, and
// the metadata items of the first frame listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

// The report of a record that holds nothing but its header fields: one
// current clip without tag arguments ends every run with it.
const char* const kEmptyReport =
    "Current Metadata : \n\n"
    " (TIMC) Timecode string : \n"
    " (REEL) Reel name : \n"
    " (LOGC) Log comment : \n"
    "\n"
    " (TAKE) Take number : 0\n"
    " (SHOT) Shot number : 0\n"
    " (SCEN) Scene number : 0\n"
    " (CAMR) Camera number : 0\n"
    " (PROJ) Project number : 0\n"
    " (DATE) Shot date (yyyy-mm-dd) : 0000-00-00\n"
    " (TIME) Shot time (hh:mm:ss) : 00:00:00\n"
    "\n"
    " (COLM) Color Matrix (12 floats) : 0,0,0,0,0,0,0,0,0,0,0,0\n"
    " (WBAL) White balance (r,g,b) : 0.000,0.000,0.000\n"
    " (LCRC) Lock file code : 0x00000000\n"
    " (PRCS) process flags : 0 ( )\n";

// A frame that carries its encoded size (960 x 544, the codec's way of
// writing 540 lines) and two metadata items.
avi::Bytes ListedFrame() {
    return avi::Join({avi::SampleHeader(), avi::Words({avi::Word(20, 960), avi::Word(21, 544)}),
                      avi::MetadataChunk(0x6000, {avi::Item("ABCD", 'c', "hello world"), avi::Item("WXYZ", 'L', "1234")}),
                      avi::FrameEnd()});
}
const char* const kListing = "MetaData in GOP\nABCD c 11\nWXYZ L 4\n";

// Every size the headers announce (avih, rcFrame, the bitmap) is the frame's
// encoded size.
ClipLayout HalfSize(avi::Bytes frame = avi::DefaultFrame()) {
    ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.frames = {std::move(frame)};
    return layout;
}
// ... and twice it, as a doubled clip announces it.
ClipLayout Doubled(avi::Bytes frame = avi::DefaultFrame()) {
    ClipLayout layout;
    layout.frames = {std::move(frame)};
    return layout;
}
ClipLayout Restored() {
    ClipLayout layout = HalfSize();
    layout.recordVersion = 6;
    return layout;
}
ClipLayout AudioFirst() {
    ClipLayout layout = HalfSize(ListedFrame());
    layout.audio = avi::Audio::Before;
    return layout;
}

struct SizeCase {
    const char* name;
    ClipLayout before;
    std::vector<std::string> options;
    std::string messages;  // after the "opened" line
    ClipLayout after;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class FrameSize : public E2eTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FrameSize, AnnouncedSizesAndMessages) {
    const SizeCase& c = GetParam();
    const fs::path clip = Put("clip.avi", BuildClip(c.before).bytes);
    std::vector<std::string> args = {"clip.avi"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ToolRun run = Run(args);
    EXPECT_EQ(run.out, Opened(dir_, "clip.avi") + c.messages);
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(Difference(ReadFile(clip), BuildClip(c.after).bytes), "");
}

INSTANTIATE_TEST_SUITE_P(
    Changed, FrameSize,
    testing::Values(
        SizeCase{"DoubledByDefault", HalfSize(), {}, std::string("Bayer image size updated\n") + kEmptyReport,
                 Doubled()},
        SizeCase{"DoubledWithN", HalfSize(), {"-n"}, std::string("Bayer image size updated\n") + kEmptyReport,
                 Doubled()},
        // Restoring also marks the record as version 6.
        SizeCase{"RestoredWithO", Doubled(), {"-o"}, std::string("Bayer image size restored\n") + kEmptyReport,
                 Restored()},
        SizeCase{"DoubledThenListed", HalfSize(ListedFrame()), {"-l"},
                 std::string("Bayer image size updated\n") + kListing + kEmptyReport, Doubled(ListedFrame())},
        // Only tagged: the size is left as it is announced.
        SizeCase{"TaggedWithTheSizeKept", HalfSize(), {"--keep-size", "TAKE=3"}, "Added metadata\n",
                 [] {
                     ClipLayout tagged = HalfSize();
                     tagged.fillRecord = [](CodecExtHeader& h) { h.set_take_number(3); };
                     return tagged;
                 }()}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Runs that change nothing must not write: the modification time shows it.
class FrameSizeUnchanged : public E2eTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FrameSizeUnchanged, FileIsNotWritten) {
    const SizeCase& c = GetParam();
    const avi::Bytes bytes = BuildClip(c.before).bytes;
    const fs::path clip = Put("clip.avi", bytes);
    const fs::file_time_type written = Backdate(clip);
    std::vector<std::string> args = {"clip.avi"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ToolRun run = Run(args);
    EXPECT_EQ(run.out, Opened(dir_, "clip.avi") + c.messages);
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(Difference(ReadFile(clip), bytes), "");
    EXPECT_EQ(fs::last_write_time(clip), written);
}

INSTANTIATE_TEST_SUITE_P(
    Unchanged, FrameSizeUnchanged,
    testing::Values(SizeCase{"AlreadyDoubled", Doubled(), {"-n"}, kEmptyReport, {}},
                    SizeCase{"HalfSizeNotRestored", HalfSize(), {"-o"}, kEmptyReport, {}},
                    SizeCase{"ListedOnly", Doubled(ListedFrame()), {"-l"}, std::string(kListing) + kEmptyReport, {}},
                    SizeCase{"HalfSizeKept", HalfSize(ListedFrame()), {"--keep-size", "-l"},
                             std::string(kListing) + kEmptyReport, {}},
                    SizeCase{"DoubledKept", Doubled(), {"--keep-size"}, kEmptyReport, {}},
                    // The first stream is not the codec's: no header step, no
                    // size fix, not even the listing's head line.
                    SizeCase{"AudioStreamFirst", AudioFirst(), {"-l"}, "", {}}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

using KeepSize = E2eTest;

// An old half-size record is upgraded as ever; only the sizes stay, and a
// size letter beside it is refused before the clip is opened.
TEST_F(KeepSize, UpgradesWithoutTheSizeFix) {
    ClipLayout old = avi::OldRecordLayout();
    old.width = 960;
    old.height = 540;
    const avi::Bytes bytes = BuildClip(old).bytes;
    const fs::path clip = Put("clip.avi", bytes);
    for (const char* letter : {"-o", "-N"}) {
        const ToolRun refused = Run({"clip.avi", letter, "--keep-size"});
        EXPECT_EQ(refused.out, std::string("option --keep-size leaves the frame size alone and ") + letter +
                                   " would fix it: give one of them\n");
        EXPECT_EQ(refused.exitValue, 2);
    }
    EXPECT_EQ(Difference(ReadFile(clip), bytes), "");

    const ToolRun kept = Run({"clip.avi", "--keep-size"});
    EXPECT_EQ(kept.out, Opened(dir_, "clip.avi") + "Upgraded\n");
    const avi::Bytes upgraded = ReadFile(clip);
    Put("clip.avi", bytes);
    const ToolRun fixed = Run({"clip.avi"});
    EXPECT_EQ(fixed.out, Opened(dir_, "clip.avi") + "Upgraded\nBayer image size updated\n");
    // The two runs differ in the four announced sizes alone.
    std::size_t differing = 0;
    const avi::Bytes both = ReadFile(clip);
    for (std::size_t i = 0; i < both.size(); ++i) differing += both[i] != upgraded[i] ? 1 : 0;
    EXPECT_GT(differing, 0u);
    EXPECT_LE(differing, 4u * 4u);
}

}  // namespace
}  // namespace sw::e2e
