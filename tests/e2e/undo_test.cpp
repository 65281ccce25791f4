// Runs that keep an undo log, and undo runs that put their clips back, as a
// user runs them: killed at any moment, over clips changed since, racing an
// edit, from logs torn, crafted or missing.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_order.h"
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
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // One clip at a time, and clips in hand side by side whose records go
    // into the log together.
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        const std::vector<std::string> edit = {"*.avi", "TAKE=3", "--undo-log=../undo.log", jobs};

        // A whole run's length, so that the kills fall anywhere inside one;
        // the whole run is undone too.
        fresh();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(RunTool(clips, edit).exitValue, 0);
        const auto span =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const ToolRun whole = Run({"--undo=undo.log"});
        EXPECT_EQ(whole.exitValue, 0);
        EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), CLIPS) << whole.out;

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
        // A clip named by mistake is no log: nothing restored, and no "holds no records".
        {{"--undo=a.avi", "--strict"}, "Could not open the undo log a.avi (it is not an undo log.)\n"},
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

    // A clip the real undo may not write: the dry run says so too.
    if (UnderWine()) return;  // the read-only attribute is tried in the tests of the Windows build
    fs::permissions(dir_ / "a.avi", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string refused = "Could not open " + ExpectedFullName(dir_, "a.avi") +
                                " for writing (check file permissions.)\n";
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args = {"--undo=undo.avi", "--strict"};
        if (dryRun) args.push_back("--dry-run");
        const ToolRun run = Run(args);
        EXPECT_EQ(run.out, refused);
        EXPECT_EQ(run.exitValue, 2);
    }
    EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), edited), "");
}

// An edit of every kind the tool makes lies where an undo may write, and
// comes back byte for byte.
TEST_F(UndoTest, EveryKindOfEditIsPutBack) {
    const auto half = [] {
        avi::ClipLayout l;
        l.width = 960;
        l.height = 540;
        return l;
    };
    avi::ClipLayout indx = avi::OldRecordLayout();
    indx.following = avi::Following::Indx;
    indx.followingSize = 4120;
    indx.superIndexEntries = 2;
    avi::ClipLayout two = avi::OldRecordLayout();
    two.secondCodecStream = true;
    avi::ClipLayout audio = avi::OldRecordLayout();
    audio.audio = avi::Audio::After;
    avi::ClipLayout doubled;
    doubled.width = 1920;
    doubled.height = 1080;
    avi::ClipLayout junkFirst = avi::OldRecordLayout();
    junkFirst.beforeHeaderList = {avi::JunkChunk(100)};
    // Whose chunk tree does not walk cleanly: cut short (the RIFF header
    // still claims the whole), or with garbage among the frames.
    const auto cut = [](avi::Bytes bytes) {
        bytes.resize(bytes.size() - 100);
        return bytes;
    };
    const auto garbled = [](avi::Bytes bytes, std::size_t movi) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(movi + 4), bytes.begin() + static_cast<std::ptrdiff_t>(movi + 12), 0x01);
        return bytes;
    };
    const avi::Clip plain = avi::BuildClip(avi::OldRecordLayout());
    struct Case {
        const char* what;
        avi::ClipLayout layout;
        std::vector<std::string> args;
        std::function<avi::Bytes(avi::Bytes)> damage = [](avi::Bytes b) { return b; };
    };
    const Case cases[] = {
        {"an upgrade into the JUNK behind the record", avi::OldRecordLayout(), {"TAKE=3", "REEL=A001"}},
        {"an upgrade into a super index", indx, {"TAKE=3"}},
        {"an upgrade of two streams", two, {"TAKE=3"}},
        {"an upgrade with sound listed behind", audio, {"SCEN=4"}},
        {"a frame size doubled", half(), {}},
        {"a frame size put back", doubled, {"-o"}},
        {"tags on a current clip", avi::ClipLayout{}, {"TAKE=3", "LOGC=Second take", "DATE=2026/12/22"}},
        {"an upgrade behind a JUNK before the header list", junkFirst, {"TAKE=3"}},
        {"an upgrade of a clip cut short", avi::OldRecordLayout(), {"TAKE=3"}, cut},
        {"an upgrade of a clip with garbage among its frames", avi::OldRecordLayout(), {"TAKE=3"},
         [&](avi::Bytes b) { return garbled(std::move(b), plain.movi); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "undo.log");
        const avi::Bytes original = c.damage(avi::BuildClip(c.layout).bytes);
        Put("clip.avi", original);
        std::vector<std::string> args = {"clip.avi"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--undo-log=undo.log");
        ASSERT_EQ(Run(args).exitValue, 0);
        ASSERT_NE(ReadFile(dir_ / "clip.avi"), original);
        const ToolRun undo = Run({"--undo=undo.log", "--strict"});
        EXPECT_EQ(undo.out, Restored("clip.avi"));
        EXPECT_EQ(undo.exitValue, 0);
        EXPECT_EQ(Difference(ReadFile(dir_ / "clip.avi"), original), "");
    }
}

// A run without a log changed the clip after the logged one: putting the
// logged bytes back would make a clip no run ever left (the second run's
// reel on the first run's old record).
TEST_F(UndoTest, AClipAnUnloggedRunChangedSinceIsNamedAndLeftAlone) {
    Put("clip.avi", avi::BuildClip(avi::OldRecordLayout()).bytes);
    ASSERT_EQ(Run({"clip.avi", "TAKE=3", "--undo-log=undo.log"}).exitValue, 0);
    ASSERT_EQ(Run({"clip.avi", "REEL=B001"}).exitValue, 0);
    const avi::Bytes both = ReadFile(dir_ / "clip.avi");
    const ToolRun undo = Run({"--undo=undo.log", "--strict", "--summary"});
    EXPECT_EQ(undo.out, ExpectedFullName(dir_, "clip.avi") + " was changed since it was logged and was left alone\n"
                        "1 clips: 0 written, 0 unchanged, 1 skipped, 0 failed\n");
    EXPECT_EQ(undo.exitValue, 2);
    EXPECT_EQ(Difference(ReadFile(dir_ / "clip.avi"), both), "");
}

// An undo and a run without a log over the same clips at once: each clip
// the undo calls restored was back where the log began before the other
// run edited it, and each it left alone holds both runs' edits.
TEST_F(UndoTest, AnUndoRacingAnEditWithoutALogTellsTheTruthOfEveryClip) {
    if (UnderWine()) GTEST_SKIP() << "two Windows processes started from here do not overlap enough to race";
    constexpr int CLIPS = 200;
    constexpr int ROUNDS = 2;
    const avi::Bytes original = avi::BuildClip(avi::OldRecordLayout()).bytes;
    // What the runs leave, one after the other.
    Put("probe.avi", original);
    ASSERT_EQ(Run({"probe.avi", "REEL=B001"}).exitValue, 0);
    const avi::Bytes editedFromOriginal = ReadFile(dir_ / "probe.avi");
    Put("probe.avi", original);
    ASSERT_EQ(Run({"probe.avi", "TAKE=3"}).exitValue, 0);
    ASSERT_EQ(Run({"probe.avi", "REEL=B001"}).exitValue, 0);
    const avi::Bytes editedFromLogged = ReadFile(dir_ / "probe.avi");
    fs::remove(dir_ / "probe.avi");

    const fs::path clips = dir_ / "clips";
    int restored = 0;
    int leftAlone = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fs::remove_all(clips);
        fs::remove(dir_ / "undo.log");
        for (int i = 0; i < CLIPS; ++i) Put("clips/clip_" + std::to_string(i) + ".avi", original);
        ASSERT_EQ(RunTool(clips, {"*.avi", "TAKE=3", "--undo-log=../undo.log"}).exitValue, 0);
        const StartedTool undo = StartTool(dir_, {"--undo=undo.log"}, dir_ / "undo.txt");
        const StartedTool edit = StartTool(clips, {"*.avi", "REEL=B001"}, dir_ / "edit.txt");
        const ToolRun undone = FinishTool(undo);
        ASSERT_EQ(FinishTool(edit).exitValue, 0);
        EXPECT_EQ(undone.exitValue, 0);
        for (int i = 0; i < CLIPS; ++i) {
            const std::string name = "clip_" + std::to_string(i) + ".avi";
            const std::string full = ExpectedFullName(clips, name);
            const avi::Bytes bytes = ReadFile(clips / name);
            if (undone.out.find("restored " + full + "\n") != std::string::npos) {
                ++restored;
                EXPECT_EQ(Difference(bytes, editedFromOriginal), "") << name;
            } else {
                ++leftAlone;
                EXPECT_NE(undone.out.find(full + " was changed since it was logged and was left alone\n"),
                          std::string::npos)
                    << name;
                EXPECT_EQ(Difference(bytes, editedFromLogged), "") << name;
            }
        }
    }
    EXPECT_EQ(restored + leftAlone, CLIPS * ROUNDS);
    RecordProperty("restored", std::to_string(restored));
    RecordProperty("left_alone", std::to_string(leftAlone));
}

// The editing run holds a clip and waits for the log; the undo reads the
// log, lets go of it, and only then waits for clips: neither waits for the
// other for long, whichever starts first.
TEST_F(UndoTest, AnEditAndAnUndoOfOneLogStartedTogetherBothFinish) {
    constexpr int CLIPS = 40;
    const avi::Bytes original = avi::BuildClip(avi::OldRecordLayout()).bytes;
    const fs::path clips = dir_ / "clips";
    for (int i = 0; i < CLIPS; ++i) Put("clips/clip_" + std::to_string(i) + ".avi", original);
    ASSERT_EQ(RunTool(clips, {"*.avi", "TAKE=3", "--undo-log=../undo.log"}).exitValue, 0);
    const auto start = std::chrono::steady_clock::now();
    const StartedTool edit =
        StartTool(clips, {"*.avi", "REEL=B001", "--undo-log=../undo.log", "--lock-wait=60"}, dir_ / "edit.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const StartedTool undo = StartTool(dir_, {"--undo=undo.log", "--lock-wait=60"}, dir_ / "undo.txt");
    const ToolRun edited = FinishTool(edit);
    const ToolRun undone = FinishTool(undo);
    // Far below the lock wait either of them would have sat out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(edited.exitValue, 0);
    EXPECT_EQ(undone.exitValue, 0);
    EXPECT_EQ(edited.out.find("Could not"), std::string::npos) << edited.out.substr(0, 2000);
    EXPECT_EQ(undone.out.find("Could not"), std::string::npos) << undone.out.substr(0, 2000);
}

// Logs as a careless or hostile hand leaves them: each is read, and what
// it holds is said once.
TEST_F(UndoTest, ACraftedLogIsReadAndReportedOnce) {
    Put("a.avi", FarApartClip().bytes);
    constexpr std::size_t kSize = 2u << 20;
    WriteFile(dir_ / "halves.log", HeaderEvery16Bytes(kSize, kSize / 2));
    Put("empty.log", {});
    struct Case {
        const char* log;
        std::string out;
        int exitValue;
        int strictExitValue;
    };
    const Case cases[] = {
        {"halves.log",
         "Skipped " + std::to_string(kSize) + " bytes at offset 0 of the undo log halves.log (not a whole record.)\n"
         "The undo log halves.log holds no records\n",
         0, 1},
        {"empty.log", "The undo log empty.log holds no records\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        const ToolRun run = Run({std::string("--undo=") + c.log});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitValue, c.exitValue);
        EXPECT_EQ(Run({std::string("--undo=") + c.log, "--strict"}).exitValue, c.strictExitValue);
    }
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
