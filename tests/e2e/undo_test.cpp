// Runs that keep an undo log, and undo runs that put their clips back, as a
// user runs them: killed at any moment, over clips changed since, from logs
// torn or missing.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

// An old record in a half-size clip, the stream list 500 KB behind the main
// header: an edit whose writes lie far apart, so a kill can fall between.
avi::Clip FarApartClip() {
    avi::ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.recordVersion = 5;
    layout.recordSize = 800;
    layout.junkAfterMainHeader = 500000;
    return avi::BuildClip(layout);
}

class UndoTest : public E2eTest {
protected:
    std::string Restored(const std::string& name) const { return "restored " + ExpectedFullName(dir_, name) + "\n"; }
};

TEST_F(UndoTest, RunsKilledAtAnyMomentAreUndoneByteForByte) {
    if (UnderWine()) GTEST_SKIP() << "a Windows process is not killed at a moment chosen from here";
    constexpr int CLIPS = 12;
    constexpr int ROUNDS = 12;
    const avi::Clip clip = FarApartClip();
    const fs::path clips = dir_ / "clips";
    const auto fresh = [&] {
        fs::remove_all(clips);
        fs::remove(dir_ / "undo.log");
        for (int i = 0; i < CLIPS; ++i) Put("clips/clip_" + std::to_string(i) + ".avi", clip.bytes);
    };
    const std::vector<std::string> edit = {"*.avi", "TAKE=3", "--undo-log=../undo.log"};

    // A whole run's length, so that the kills fall anywhere inside one; the
    // whole run is undone too.
    fresh();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTool(clips, edit).exitValue, 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const ToolRun whole = Run({"--undo=undo.log"});
    EXPECT_EQ(whole.exitValue, 0);
    EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), CLIPS) << whole.out;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, span.count());
    int editedWhenKilled = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fresh();
        const StartedTool started = StartTool(clips, edit, dir_ / "out.txt");
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(started.pid, SIGKILL);
        FinishTool(started);
        for (int i = 0; i < CLIPS; ++i) {
            editedWhenKilled += ReadFile(clips / ("clip_" + std::to_string(i) + ".avi")) != clip.bytes;
        }

        const ToolRun undo = Run({"--undo=undo.log"});
        SCOPED_TRACE(undo.out);
        // A log killed before its first record was made is missing; one
        // killed inside a record says so and has the whole ones used.
        EXPECT_TRUE(undo.exitValue == 0 || !fs::exists(dir_ / "undo.log"));
        EXPECT_EQ(undo.out.find("left alone"), std::string::npos);
        EXPECT_EQ(undo.out.find("Could not write"), std::string::npos);
        for (int i = 0; i < CLIPS; ++i) {
            const std::string name = "clip_" + std::to_string(i) + ".avi";
            EXPECT_EQ(Difference(ReadFile(clips / name), clip.bytes), "") << name;
        }
    }
    // The kills fell inside runs, not only before or after them.
    EXPECT_GT(editedWhenKilled, 0);
}

TEST_F(UndoTest, NewestFirstAndAClipChangedSinceIsLeftAlone) {
    const avi::Clip clip = FarApartClip();
    Put("a.avi", clip.bytes);
    Put("b.avi", clip.bytes);
    Put("c.avi", clip.bytes);
    ASSERT_EQ(Run({"*.avi", "TAKE=2", "--undo-log=undo.log"}).exitValue, 0);
    ASSERT_EQ(Run({"a.avi", "REEL=A002", "--undo-log=undo.log"}).exitValue, 0);
    // Another program's edit where the run wrote: neither state the log knows.
    avi::Bytes changed = ReadFile(dir_ / "c.avi");
    changed[clip.record + ext_offset::take_number] ^= 0x40;
    WriteFile(dir_ / "c.avi", changed);

    const ToolRun undo = Run({"--undo=undo.log"});
    EXPECT_EQ(undo.exitValue, 0);
    // a edited last; then the first run's clips, its last first.
    EXPECT_EQ(undo.out, Restored("a.avi") + ExpectedFullName(dir_, "c.avi") +
                            " was changed since it was logged and was left alone\n" + Restored("b.avi"));
    EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), clip.bytes), "");
    EXPECT_EQ(Difference(ReadFile(dir_ / "b.avi"), clip.bytes), "");
    EXPECT_EQ(Difference(ReadFile(dir_ / "c.avi"), changed), "");
    // A clip the undo names and leaves alone is a failure to a strict run.
    EXPECT_EQ(Run({"--undo=undo.log", "--strict"}).exitValue, 2);
    // And skipped to --summary, beside the two already as they were.
    const std::string summary = "3 clips: 0 written, 2 unchanged, 1 skipped, 0 failed\n";
    const ToolRun counted = Run({"--undo=undo.log", "--summary"});
    ASSERT_GE(counted.out.size(), summary.size()) << counted.out;
    EXPECT_EQ(counted.out.substr(counted.out.size() - summary.size()), summary) << counted.out;
}

TEST_F(UndoTest, ATornTailWithALaterRunBehindItIsSkippedAndTheRestUsed) {
    const avi::Clip clip = FarApartClip();
    Put("a.avi", clip.bytes);
    Put("b.avi", clip.bytes);
    ASSERT_EQ(Run({"a.avi", "TAKE=2", "--undo-log=undo.log"}).exitValue, 0);
    const avi::Bytes edited = ReadFile(dir_ / "a.avi");
    // As a kill inside the append leaves it: a's record cut short.
    avi::Bytes log = ReadFile(dir_ / "undo.log");
    const std::size_t torn = log.size() - 30;
    log.resize(torn);
    WriteFile(dir_ / "undo.log", log);
    ASSERT_EQ(Run({"b.avi", "TAKE=2", "--undo-log=undo.log"}).exitValue, 0);

    const ToolRun undo = Run({"--undo=undo.log"});
    EXPECT_EQ(undo.exitValue, 0);
    EXPECT_EQ(undo.out, "Skipped " + std::to_string(torn) + " bytes at offset 0 of the undo log undo.log (not a "
                        "whole record.)\n" + Restored("b.avi"));
    EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), edited), "");
    EXPECT_EQ(Difference(ReadFile(dir_ / "b.avi"), clip.bytes), "");
}

TEST_F(UndoTest, ALogThatCannotBeUsedStopsTheRunBeforeAnyClip) {
    const avi::Clip clip = FarApartClip();
    Put("a.avi", clip.bytes);
    fs::create_directories(dir_ / "adir");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--undo=gone.log"}, "Could not open the undo log gone.log (file missing.)\n"},
        {{"--undo=adir"}, "Could not open the undo log adir (not a regular file.)\n"},
        {{"a.avi", "TAKE=2", "--undo-log=nodir/undo.log"},
         "Could not open the undo log nodir/undo.log (its directory is missing.)\n"},
        // A clip named for the log by mistake is never appended to.
        {{"*.avi", "TAKE=2", "--undo-log=a.avi"}, "Could not open the undo log a.avi (it is not an undo log.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitValue, 2);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), clip.bytes), "");
    }
}

// A dry run writes nothing, the log included, and says what a real run
// would do: leave the log out, restore what an undo would restore.
TEST_F(UndoTest, ADryRunMakesNoLogAndRestoresNothing) {
    const avi::Clip clip = FarApartClip();
    Put("a.avi", clip.bytes);
    ASSERT_EQ(Run({"a.avi", "TAKE=2", "--undo-log=undo.avi", "--dry-run"}).exitValue, 0);
    EXPECT_FALSE(fs::exists(dir_ / "undo.avi"));
    EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), clip.bytes), "");

    ASSERT_EQ(Run({"a.avi", "TAKE=2", "--undo-log=undo.avi"}).exitValue, 0);
    const avi::Bytes edited = ReadFile(dir_ / "a.avi");
    const avi::Bytes log = ReadFile(dir_ / "undo.avi");
    const ToolRun preview = Run({"*.avi", "TAKE=3", "--undo-log=undo.avi", "--dry-run"});
    EXPECT_EQ(preview.out.find("opened: " + ExpectedFullName(dir_, "undo.avi")), std::string::npos) << preview.out;
    EXPECT_NE(preview.out.find("Dry run: 1 clips would be written\n"), std::string::npos) << preview.out;

    const ToolRun undo = Run({"--undo=undo.avi", "--dry-run"});
    EXPECT_EQ(undo.exitValue, 0);
    EXPECT_EQ(undo.out, "would restore " + ExpectedFullName(dir_, "a.avi") + "\n");
    EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), edited), "");
    EXPECT_EQ(Difference(ReadFile(dir_ / "undo.avi"), log), "");
}

// The log holds clips' bytes, in which a scan could find what it edits.
TEST_F(UndoTest, TheRunNeverProcessesItsOwnLog) {
    Put("a.avi", FarApartClip().bytes);
    ASSERT_EQ(Run({"a.avi", "TAKE=2", "--undo-log=undo.avi"}).exitValue, 0);
    const avi::Bytes log = ReadFile(dir_ / "undo.avi");
    const ToolRun run = Run({"*.avi", "TAKE=3", "--undo-log=undo.avi"});
    EXPECT_EQ(run.out, Opened(dir_, "a.avi") + "Added metadata\n");
    const avi::Bytes after = ReadFile(dir_ / "undo.avi");
    ASSERT_GT(after.size(), log.size());
    EXPECT_EQ(Difference(avi::Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(log.size())), log), "");
}

}  // namespace
}  // namespace sw::e2e
