// A clip's record through the built program: upgraded and tagged, reported,
// and left alone when two clips are named at once.
#include <gtest/gtest.h>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

// What an older recorder left in its 800-byte record: the fields a version-5
// record shares with the current layout, and a reserved byte that must
// survive the upgrade as it stands.
void FillOldRecord(CodecExtHeader& r) {
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, identity[i]);
    r.set_first_timecode("10:00:00:00");
    r.set_timecode("10:00:00:00");
    r.set_reel_name("A001");
    r.set_white_balance(0, 1.5f);
    r.set_white_balance(1, 1.0f);
    r.set_white_balance(2, 1.0f);
    r.set_white_balance(3, 2.0f);
    r.set_project_number(12);
    r.Fill(600, 0xAB, 1);
}

ClipLayout OldClip() {
    ClipLayout layout;
    layout.recordSize = 800;
    layout.recordVersion = 5;
    layout.fillRecord = FillOldRecord;
    layout.followingSize = 1000;
    return layout;
}

using Road = E2eTest;

TEST_F(Road, OldRecordIsUpgradedAndTaggedInPlace) {
    const avi::Clip old = BuildClip(OldClip());
    const fs::path clip = Put("clip.avi", old.bytes);

    // The same clip as a current recorder would lay it out: the record 96
    // bytes longer, the JUNK behind it 96 bytes shorter, so strf and biSize
    // come to 936 and every list keeps its size.
    ClipLayout current = OldClip();
    current.recordSize = 896;
    current.recordVersion = 7;
    current.followingSize = 904;
    current.fillRecord = [](CodecExtHeader& r) {
        FillOldRecord(r);
        r.set_take_number(3);
        r.set_process_flags(1 | 4);  // identity matrix; gains that do not add up to 4
    };
    const avi::Clip expected = BuildClip(current);
    ASSERT_EQ(expected.bytes.size(), old.bytes.size());

    const ToolRun run = Run({"clip.avi", "TAKE=3"});
    EXPECT_EQ(run.out, Opened(dir_, "clip.avi") + "Added metadata\nUpgraded\n");
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(Difference(ReadFile(clip), expected.bytes), "");
}

TEST_F(Road, CurrentClipAloneIsReportedAndNotWritten) {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_first_timecode("00:59:00:00");  // never shown
        r.set_timecode("01:02:03:04");
        r.set_reel_name("B002");
        r.set_log_comment("Wind from the west");
        r.set_take_number(2);
        r.set_shot_number(5);
        r.set_scene_number(42);
        r.set_camera_number(1);
        r.set_project_number(7);
        r.set_shot_year(2024);
        r.set_shot_month(5);
        r.set_shot_day(17);
        r.set_shot_hour(6);
        r.set_shot_minute(30);
        r.set_shot_second(9);
        const float matrix[12] = {1.25f, -0.25f, 0, 0, 0, 1, 0, 0, -0.5f, 0, 1.5f, 0};
        for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, matrix[i]);
        r.set_white_balance(0, 1.2f);
        r.set_white_balance(1, 1.0f);
        r.set_white_balance(2, 3.0f);  // the second green is not shown
        r.set_white_balance(3, 1.8f);
        r.set_look_file_code(0xAB12CD34u);
        r.set_process_flags(2 | 4);
    };
    const avi::Bytes bytes = BuildClip(layout).bytes;
    const fs::path clip = Put("clip.avi", bytes);
    const fs::file_time_type written = Backdate(clip);

    const ToolRun run = Run({"clip.avi"});
    EXPECT_EQ(run.out, Opened(dir_, "clip.avi") +
                           "Current Metadata : \n\n"
                           " (TIMC) Timecode string : 01:02:03:04\n"
                           " (REEL) Reel name : B002\n"
                           " (LOGC) Log comment : Wind from the west\n"
                           "\n"
                           " (TAKE) Take number : 2\n"
                           " (SHOT) Shot number : 5\n"
                           " (SCEN) Scene number : 42\n"
                           " (CAMR) Camera number : 1\n"
                           " (PROJ) Project number : 7\n"
                           " (DATE) Shot date (yyyy-mm-dd) : 2024-05-17\n"
                           " (TIME) Shot time (hh:mm:ss) : 06:30:09\n"
                           "\n"
                           " (COLM) Color Matrix (12 floats) : 1.25,-0.25,0,0,0,1,0,0,-0.50,0,1.50,0\n"
                           " (WBAL) White balance (r,g,b) : 1.200,1.000,1.800\n"
                           " (LCRC) Lock file code : 0xAB12CD34\n"
                           " (PRCS) process flags : 6 ( Matrix WB )\n");
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(Difference(ReadFile(clip), bytes), "");
    EXPECT_EQ(fs::last_write_time(clip), written);
}

TEST_F(Road, TwoCurrentClipsAreOpenedAndNotReported) {
    const avi::Bytes bytes = BuildClip({}).bytes;
    const fs::path a = Put("a.avi", bytes);
    const fs::path b = Put("b.avi", bytes);
    const fs::path notes = Put("notes.txt", bytes);
    const fs::file_time_type aWritten = Backdate(a);
    const fs::file_time_type bWritten = Backdate(b);

    const ToolRun run = Run({"*.avi"});
    const std::string expected = Opened(dir_, "a.avi") + Opened(dir_, "b.avi");
    if (UnderWine()) {
        // The Windows search lists names in the file system's order.
        EXPECT_EQ(SortedBlocks(run.out), SortedBlocks(expected));
    } else {
        EXPECT_EQ(run.out, expected);
    }
    EXPECT_EQ(run.exitValue, 0);
    for (const fs::path& p : {a, b, notes}) EXPECT_EQ(Difference(ReadFile(p), bytes), "") << p;
    EXPECT_EQ(fs::last_write_time(a), aWritten);
    EXPECT_EQ(fs::last_write_time(b), bWritten);
}

}  // namespace
}  // namespace sw::e2e
