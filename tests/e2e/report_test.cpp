// --report through the built program: every clip shown as the file holds
// it, none written, even one its owner protected.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_run.h"
#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::ClipLayout;

// A current record with values in every field and a first frame with two
// metadata items.
ClipLayout Filled() {
    ClipLayout layout;
    // Field values are set through the layout, so a test can change the record's size and version
    // afterwards and still ask for the same values.
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_timecode("01:02:03:04");
        r.set_reel_name("A001");
        r.set_log_comment("wide, then close");
        r.set_take_number(3);
        r.set_shot_number(12);
        r.set_scene_number(42);
        r.set_camera_number(2);
        // All 32 bits set. The text report prints this field as a signed number, hence the -1 in
        // the expected text, while the JSON report gives 4294967295.
        r.set_project_number(4294967295u);
        r.set_shot_year(2007);
        r.set_shot_month(1);
        r.set_shot_day(2);
        r.set_shot_hour(15);
        r.set_shot_minute(24);
        r.set_shot_second(5);
        // Puts 1 at indices 0, 5 and 10 and 0 elsewhere. With the next line the report reads
        // 1,0,0,0,0,1,0,0,0,0,1,-0.25.
        for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, i % 5 == 0 ? 1.0f : 0.0f);
        r.set_color_matrix(11, -0.25f);
        // Four values are stored but three are printed, the last of them from index 3:
        // 1.000,1.245,2.344.
        r.set_white_balance(0, 1.0f);
        r.set_white_balance(1, 1.245f);
        r.set_white_balance(2, 1.245f);
        r.set_white_balance(3, 2.344f);
        r.set_look_file_code(0xAB12CD34u);
        r.set_process_flags(9);
        r.set_bfmt(5);
    };
    // The encoded height of 544 is reported as 540, and the layout's own size stays at 1920 x
    // 1080, so the report's three size lines do not all agree.
    layout.frames = {avi::Join({avi::SampleHeader(), avi::Words({avi::Word(20, 960), avi::Word(21, 544)}),
                                avi::MetadataChunk(0x6000, {avi::Item("ABCD", 'c', "hi"), avi::Item("WXYZ", 'L', "1234")}),
                                avi::FrameEnd()})};
    return layout;
}

// What follows the "opened:" line, compared whole. Item values are printed as hex after their
// size, so "hi" reads 2 6869 and "1234" reads 4 31323334.
const char* const kFilledReport =
    " Codec clip : yes\n"
    " Record version : 7\n"
    " Record size : 896\n"
    "\n"
    " (TIMC) Timecode string : 01:02:03:04\n"
    " (REEL) Reel name : A001\n"
    " (LOGC) Log comment : wide, then close\n"
    "\n"
    " (TAKE) Take number : 3\n"
    " (SHOT) Shot number : 12\n"
    " (SCEN) Scene number : 42\n"
    " (CAMR) Camera number : 2\n"
    " (PROJ) Project number : -1\n"
    " (DATE) Shot date (yyyy-mm-dd) : 2007-01-02\n"
    " (TIME) Shot time (hh:mm:ss) : 15:24:05\n"
    "\n"
    " (COLM) Color Matrix (12 floats) : 1,0,0,0,0,1,0,0,0,0,1,-0.25\n"
    " (WBAL) White balance (r,g,b) : 1.000,1.245,2.344\n"
    " (LCRC) Lock file code : 0xAB12CD34\n"
    " (PRCS) process flags : 9 ( Active LUT )\n"
    " (BFMT) Format byte : 5\n"
    "\n"
    " Frame size (avih) : 1920x1080\n"
    " Frame size (bitmap header) : 1920x1080\n"
    " Frame size (encoded) : 960x540\n"
    "MetaData in GOP\n"
    "ABCD c 2 6869\n"
    "WXYZ L 4 31323334\n";

using Report = E2eTest;

TEST_F(Report, ShowsEveryClipAsStoredAndWritesNoneEvenOneWithoutWriteBits) {
    // Old records a normal run would upgrade, and sizes it would double:
    // the report shows them as they are.
    ClipLayout old = Filled();
    // Same contents as filled.avi in a shorter, older record, so what the report lacks is due to
    // the record alone.
    old.recordSize = 600;
    old.recordVersion = 3;
    ClipLayout half;
    half.width = 960;
    half.height = 540;
    half.recordSize = 800;
    half.recordVersion = 5;
    ClipLayout other;
    // Another handler makes this a clip that is not the codec's, for which the report shows no
    // record and no encoded size.
    other.handler = "XVID";
    const fs::path filled = Put("filled.avi", avi::BuildClip(Filled()).bytes);
    const fs::path paths[] = {filled, Put("old.avi", avi::BuildClip(old).bytes),
                              Put("half.avi", avi::BuildClip(half).bytes),
                              Put("other.avi", avi::BuildClip(other).bytes)};
    // A protected clip is refused for editing even by root, so reporting
    // it shows the open is for reading only.
    fs::permissions(filled, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<avi::Bytes> before;
    std::vector<fs::file_time_type> times;
    for (const fs::path& p : paths) {
        before.push_back(ReadFile(p));
        // The time kept is the one Backdate has set, so that a later write would show up as a
        // different time.
        times.push_back(Backdate(p));
    }

    const ToolRun run = Run({"*.avi", "--report"});
    EXPECT_EQ(run.exitValue, 0);
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ(Difference(ReadFile(paths[i]), before[i]), "") << paths[i];
        EXPECT_EQ(fs::last_write_time(paths[i]), times[i]) << paths[i];
    }
    // The blocks come out in the order of the file names, whatever order the walk took: 0 is
    // filled, 1 is half, 2 is old and 3 is other.
    const std::vector<std::string> blocks = SortedBlocks(run.out);
    ASSERT_EQ(blocks.size(), 4u) << run.out;
    EXPECT_EQ(blocks[0], Opened(dir_, "filled.avi") + kFilledReport);
    // Only the fields below byte 492 exist in a version-3 record.
    const std::string& oldBlock = blocks[2];
    EXPECT_NE(oldBlock.find(" Record version : 3\n Record size : 600\n"), std::string::npos) << oldBlock;
    EXPECT_NE(oldBlock.find(" (LOGC) Log comment : wide, then close\n"), std::string::npos) << oldBlock;
    // A field outside the record is named as missing; a 0 here could be mistaken for a stored take
    // number.
    EXPECT_NE(oldBlock.find(" (TAKE) Take number : (not in this record)\n"), std::string::npos) << oldBlock;
    EXPECT_NE(oldBlock.find(" (BFMT) Format byte : (not in this record)\n"), std::string::npos) << oldBlock;
    // A version-5 record has the fields inside its size; the sizes are as
    // announced, not doubled.
    const std::string& halfBlock = blocks[1];
    EXPECT_NE(halfBlock.find(" Record version : 5\n Record size : 800\n"), std::string::npos) << halfBlock;
    // The 800 bytes of this record do hold the process flags, so an unset value is printed as 0
    // and not as missing.
    EXPECT_NE(halfBlock.find(" (PRCS) process flags : 0 ( )\n"), std::string::npos) << halfBlock;
    EXPECT_NE(halfBlock.find(" Frame size (avih) : 960x540\n"), std::string::npos) << halfBlock;
    EXPECT_EQ(blocks[3], Opened(dir_, "other.avi") +
                             " Codec clip : no\n Record : none\n\n Frame size (avih) : 1920x1080\n"
                             " Frame size (bitmap header) : 1920x1080\n Frame size (encoded) : none\n");
}

TEST_F(Report, WorksForAUserWhoMayReadButNotWriteTheClip) {
    // Root opens any file for writing, so the runs are made by a child that
    // has become an unprivileged user, for whom the clip (root's, mode 644)
    // can be read only.
    if (UnderWine()) GTEST_SKIP() << "the Wine prefix belongs to the user who made it";
    if (::getuid() != 0) GTEST_SKIP() << "not root: the clip without write bits above shows it";
    const avi::Bytes old = [] {
        ClipLayout layout = Filled();
        layout.recordSize = 800;
        layout.recordVersion = 5;
        return avi::BuildClip(layout).bytes;
    }();
    const fs::path clip = Put("clip.avi", old);
    fs::permissions(clip, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::string asRoot = Run({"clip.avi", "--report"}).out;

    constexpr uid_t kNobody = 65534;
    constexpr int kCannotDrop = 77;
    const auto asNobody = [&](const std::vector<std::string>& args) {
        return testing_support::RunInChild([&] {
            ::setgroups(0, nullptr);
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return kCannotDrop;
            const ToolRun run = RunTool(dir_, args);
            std::fwrite(run.out.data(), 1, run.out.size(), stdout);
            return run.exitValue;
        });
    };
    const testing_support::ChildRun edit = asNobody({"clip.avi", "TAKE=3"});
    if (!edit.started) GTEST_SKIP() << "fork failed";
    if (edit.ended && edit.exitValue == kCannotDrop) GTEST_SKIP() << "setgid/setuid to 65534 failed";
    // The user really may not write it...
    EXPECT_NE(edit.out.find("Could not open " + ExpectedFullName(dir_, "clip.avi") + " for writing"), std::string::npos)
        << edit.out;
    // ...and sees it all the same.
    const testing_support::ChildRun report = asNobody({"clip.avi", "--report"});
    EXPECT_EQ(report.exitValue, 0);
    EXPECT_EQ(report.out, asRoot);
    EXPECT_NE(report.out.find(" (LOGC) Log comment : wide, then close\n"), std::string::npos) << report.out;
    const testing_support::ChildRun json = asNobody({"clip.avi", "--report", "--json"});
    EXPECT_EQ(json.exitValue, 0);
    EXPECT_NE(json.out.find("\"error\":null"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("Could not"), std::string::npos) << json.out;
    const testing_support::ChildRun csv = asNobody({"clip.avi", "--report", "--csv"});
    EXPECT_EQ(csv.exitValue, 0);
    EXPECT_NE(csv.out.find("\nclip.avi,5,01:02:03:04,"), std::string::npos) << csv.out;
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
}

TEST_F(Report, TakesNoTagArgumentsAndTouchesNothingWhenGivenOne) {
    // An old record, which an edit with TAKE=3 would upgrade and tag, so unchanged bytes show that
    // the line was refused as a whole.
    const avi::Bytes old = avi::BuildClip(avi::OldRecordLayout()).bytes;
    const fs::path clip = Put("clip.avi", old);
    const ToolRun run = Run({"clip.avi", "--report", "TAKE=3"});
    EXPECT_EQ(run.exitValue, 2);
    EXPECT_EQ(run.out, "option --report takes no tag arguments\n");
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
}

}  // namespace
}  // namespace sw::e2e

namespace sw::e2e {
namespace {

// A sound stream listed first has a wave format where a video stream has
// its bitmap header: no picture size is read from it.
TEST_F(Report, ShowsNoBitmapSizeForAStreamThatIsNoVideo) {
    ClipLayout soundFirst;
    soundFirst.width = 8000;  // as large as a sound format's rate would read
    soundFirst.audio = avi::Audio::Before;
    Put("sound.avi", avi::BuildClip(soundFirst).bytes);
    Put("video.avi", avi::BuildClip({}).bytes);
    const ToolRun text = Run({"sound.avi", "--report"});
    EXPECT_NE(text.out.find(" Frame size (avih) : 8000x1080\n Frame size (bitmap header) : none\n"),
              std::string::npos)
        << text.out;
    const ToolRun json = Run({"*.avi", "--report", "--json"});
    EXPECT_NE(json.out.find("\"bitmap\":null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"bitmap\":{\"width\":1920,\"height\":1080}"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace sw::e2e
