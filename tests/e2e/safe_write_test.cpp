// Runs that meet each other, or another program, over the same clips.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_tool.h"
#include "exthdr/codec_ext_header.h"

namespace sw::e2e {
namespace {

// Another program's hold on a whole file, as a lock of its own open: an
// open-file lock, or one taken with flock().
class HeldLock {
public:
    enum class Kind { OpenFile, Flock };
    explicit HeldLock(const fs::path& path, Kind kind = Kind::OpenFile)
        : descriptor_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (descriptor_ < 0) return;
        held_ = kind == Kind::Flock ? ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0
                                    : ::fcntl(descriptor_, F_OFD_SETLK, &whole) == 0;
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    // What the holder writes while it holds the clip.
    bool Write(std::size_t offset, std::string_view bytes) {
        // A short write counts as a failure.
        return ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Closing the descriptor is what drops the lock. The -1 lets the destructor call this again
    // after an early release without closing a number that may by then belong to another file.
    void Release() {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
    bool held_ = false;
};

avi::Clip OldClip() { return avi::BuildClip(avi::OldRecordLayout()); }

// The record is looked for where the clip was built with it, as an edit or upgrade leaves its
// start in place. The bytes must reach at least that far.
CodecExtHeader RecordOf(avi::Bytes& bytes, const avi::Clip& clip) {
    return CodecExtHeader(std::span<std::uint8_t>(bytes).subspan(clip.record));
}

// The search resumes one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa", at 0 and 1.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SafeWriteTest : public E2eTest {};

TEST_F(SafeWriteTest, TwoRunsAtOnceBothLandInEveryClip) {
    constexpr int CLIPS = 300;
    const avi::Clip old = OldClip();
    const avi::Clip current = avi::BuildClip(avi::ClipLayout{});
    const fs::path clips = dir_ / "clips";
    // One clip at a time each, and several clips at once each.
    for (const auto& [firstJobs, secondJobs] : {std::pair{"", ""}, std::pair{"--jobs=8", "--jobs=3"}}) {
        SCOPED_TRACE(firstJobs);
        for (int i = 0; i < CLIPS; ++i) Put("clips/clip_" + std::to_string(i) + ".avi", i % 2 ? old.bytes : current.bytes);
        const auto with = [](std::vector<std::string> args, const std::string& jobs) {
            if (!jobs.empty()) args.push_back(jobs);
            return args;
        };
        const StartedTool first =
            StartTool(clips, with({"*.avi", "TAKE=1", "LOGC=first run"}, firstJobs), dir_ / "first.txt");
        const StartedTool second = StartTool(clips, with({"*.avi", "REEL=BBBB", "SCEN=7"}, secondJobs), dir_ / "second.txt");
        const ToolRun firstRun = FinishTool(first);
        const ToolRun secondRun = FinishTool(second);
        for (const ToolRun* run : {&firstRun, &secondRun}) {
            EXPECT_EQ(run->exitValue, 0);
            EXPECT_EQ(Count(run->out, "\nopened: "), static_cast<std::size_t>(CLIPS));
            EXPECT_EQ(Count(run->out, "Added metadata\n"), static_cast<std::size_t>(CLIPS));
            EXPECT_EQ(run->out.find("Could not"), std::string::npos) << run->out.substr(0, 2000);
        }

        int bothEdits = 0;
        for (int i = 0; i < CLIPS; ++i) {
            const avi::Clip& clip = i % 2 ? old : current;
            avi::Bytes bytes = ReadFile(clips / ("clip_" + std::to_string(i) + ".avi"));
            ASSERT_EQ(bytes.size(), clip.bytes.size());
            const CodecExtHeader record = RecordOf(bytes, clip);
            bothEdits += record.version() == CURRENT_EXT_HEADER_VERSION && record.take_number() == 1 &&
                         record.log_comment() == "first run" && record.reel_name() == "BBBB" &&
                         record.scene_number() == 7;
        }
        EXPECT_EQ(bothEdits, CLIPS);
    }
}

TEST_F(SafeWriteTest, AClipLockedElsewhereIsWaitedForThenSkipped) {
    const avi::Clip clip = OldClip();
    const fs::path path = Put("held.avi", clip.bytes);
    for (const HeldLock::Kind kind : {HeldLock::Kind::OpenFile, HeldLock::Kind::Flock}) {
        // Wine takes byte-range locks only.
        if (kind == HeldLock::Kind::Flock && UnderWine()) continue;
        SCOPED_TRACE(kind == HeldLock::Kind::Flock ? "flock" : "open-file lock");
        HeldLock lock(path, kind);
        ASSERT_TRUE(lock.held());
        const ToolRun run = Run({"held.avi", "TAKE=2", "--lock-wait=1"});
        EXPECT_EQ(run.exitValue, 0);
        EXPECT_EQ(run.out, Opened(dir_, "held.avi") + "Could not lock " + ExpectedFullName(dir_, "held.avi") +
                               " (in use by another program.)\n");
        EXPECT_EQ(Difference(ReadFile(path), clip.bytes), "");
    }
}

// Every clip would wait as long for a log that another program keeps
// locked, and fail the same way: the run fails once and stops, with
// clips in hand as one at a time.
TEST_F(SafeWriteTest, ALogThatStaysLockedFailsTheRunOnce) {
    const avi::Clip clip = OldClip();
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("clip_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".avi");
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        for (const std::string& name : names) Put(name, clip.bytes);
        fs::remove(dir_ / "undo.log");
        ASSERT_EQ(Run({names[0], "TAKE=1", "--undo-log=undo.log"}).exitValue, 0);
        Put(names[0], clip.bytes);
        HeldLock lock(dir_ / "undo.log");
        ASSERT_TRUE(lock.held());
        const ToolRun run = Run({"*.avi", "TAKE=2", "--undo-log=undo.log", "--lock-wait=0.3", "--strict", jobs});
        EXPECT_EQ(run.exitValue, 2);
        ASSERT_EQ(Count(run.out, "\nopened: "), 1u) << run.out;
        const std::string tail = "Could not write the undo log undo.log (in use by another program.)\n";
        const std::size_t at = run.out.find(tail);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string rest = run.out.substr(at + tail.size());
        const std::size_t name = rest.find(' ', 16);
        const std::string clipName = rest.substr(16, name - 16);
        EXPECT_EQ(rest, "Could not write " + clipName + " (its undo record could not be kept.)\n" + clipName +
                            " was left unchanged\nStopped: the undo log undo.log stayed locked, so no later clip was "
                            "touched\n");
        for (const std::string& other : names) EXPECT_EQ(Difference(ReadFile(dir_ / other), clip.bytes), "") << other;
    }
}

// The run reads the clip only once the other program lets go of it, so its
// change is edited on, not written over.
TEST_F(SafeWriteTest, AChangeMadeWhileTheRunWaitsIsKept) {
    const avi::Clip clip = OldClip();
    const fs::path path = Put("shared.avi", clip.bytes);
    HeldLock lock(path);
    ASSERT_TRUE(lock.held());
    const StartedTool started = StartTool(dir_, {"shared.avi", "LOGC=from the tool", "--lock-wait=60"}, dir_ / "out.txt");
    // Gives the run time to reach the lock. On a slow machine that starts it later the expected
    // result is the same, only the wait is not exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The explicit length of 6 takes in the terminating zero, so the name ends after OTHER
    // whatever the field held before.
    ASSERT_TRUE(lock.Write(clip.record + ext_offset::reel_name, std::string_view("OTHER\0", 6)));
    lock.Release();
    const ToolRun run = FinishTool(started);
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(run.out, Opened(dir_, "shared.avi") + "Added metadata\nUpgraded\n");
    avi::Bytes bytes = ReadFile(path);
    const CodecExtHeader record = RecordOf(bytes, clip);
    EXPECT_EQ(record.reel_name(), "OTHER");
    EXPECT_EQ(record.log_comment(), "from the tool");
    EXPECT_EQ(record.version(), CURRENT_EXT_HEADER_VERSION);
}

// Until /proc shows the program holding every one of the files open, after
// which its handlers are in place. Before the exec the child still holds the
// test's own open of them.
bool WaitUntilOpen(int pid, const std::vector<fs::path>& files) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path proc = "/proc/" + std::to_string(pid);
    const fs::path fds = proc / "fd";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::read_symlink(proc / "exe", error).filename() != fs::path(SLATEWRIGHT_BIN).filename()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::size_t open = 0;
        for (const fs::path& file : files) {
            for (const fs::directory_entry& fd : fs::directory_iterator(fds, error)) {
                std::error_code ignored;
                if (fs::read_symlink(fd.path(), ignored) == file) {
                    ++open;
                    break;
                }
            }
        }
        if (open == files.size()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Whether the run waits for the clip or, holding the clip, for its undo
// log: nothing of the clip is written, and the run ends at once, far within
// the wait.
TEST_F(SafeWriteTest, AStopRequestEndsTheRunBeforeTheClipItWaitsFor) {
    if (UnderWine()) GTEST_SKIP() << "console control events cannot be sent from here";
    struct Case {
        int signal;
        int exitValue;
        const char* held;
        const char* jobs = "--jobs=1";
    };
    for (const Case& c : {Case{SIGINT, 130, "waiting.avi"}, Case{SIGTERM, 143, "waiting.avi"},
                          Case{SIGINT, 130, "undo.log"}, Case{SIGTERM, 143, "undo.log"},
                          Case{SIGINT, 130, "waiting.avi", "--jobs=4"}, Case{SIGTERM, 143, "undo.log", "--jobs=4"}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + c.held + " " + c.jobs);
        const avi::Clip clip = OldClip();
        const fs::path path = Put("waiting.avi", clip.bytes);
        fs::remove(dir_ / "undo.log");
        Put("undo.log", {});
        HeldLock lock(dir_ / c.held);
        ASSERT_TRUE(lock.held());
        const auto start = std::chrono::steady_clock::now();
        const StartedTool started =
            StartTool(dir_, {"waiting.avi", "TAKE=2", "--lock-wait=60", "--undo-log=undo.log", c.jobs}, dir_ / "out.txt");
        // The run looks at its log once before any clip, so a wait for the
        // log is known only once the clip is open too.
        ASSERT_TRUE(WaitUntilOpen(started.pid, {dir_ / "waiting.avi", dir_ / c.held}));
        ::kill(started.pid, c.signal);
        const ToolRun run = FinishTool(started);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(run.exitValue, c.exitValue);
        const std::string name = ExpectedFullName(dir_, "waiting.avi");
        // Held, the log lets the pass run first.
        const std::string expected = std::string(c.held) == "undo.log"
                                         ? "Added metadata\nUpgraded\n" + name + " was left unchanged\n"
                                               "Interrupted: stopped after " + name + "\n"
                                         : "Interrupted: stopped before " + name + "\n";
        EXPECT_EQ(run.out, Opened(dir_, "waiting.avi") + expected);
        EXPECT_EQ(Difference(ReadFile(path), clip.bytes), "");
        EXPECT_EQ(fs::file_size(dir_ / "undo.log"), 0u);
    }
}

// With several clips in hand, the stop lets those begun finish and begins
// no other: every clip the output names is done with as it says, every
// other is untouched and counted nowhere, and the last clip printed is the
// one the run says it stopped after (or, the clip it waited for, before).
TEST_F(SafeWriteTest, AStopRequestAmongClipsInHandFinishesThoseBegunAndNamesTheLastPrinted) {
    if (UnderWine()) GTEST_SKIP() << "console control events cannot be sent from here";
    const avi::Clip clip = OldClip();
    constexpr int CLIPS = 40;
    const auto name = [](int i) { return "clip_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".avi"; };
    for (const char* held : {"clip_05.avi", "undo.log"}) {
        SCOPED_TRACE(held);
        fs::remove(dir_ / "undo.log");
        Put("undo.log", {});
        for (int i = 0; i < CLIPS; ++i) Put(name(i), clip.bytes);
        HeldLock lock(dir_ / held);
        ASSERT_TRUE(lock.held());
        const StartedTool started = StartTool(
            dir_, {"clip_*.avi", "TAKE=2", "--lock-wait=60", "--undo-log=undo.log", "--jobs=3", "--summary"},
            dir_ / "out.txt");
        // The log is open from before the first clip: it is waited for once
        // a clip is open beside it.
        const bool log = std::string(held) == "undo.log";
        ASSERT_TRUE(WaitUntilOpen(started.pid, log ? std::vector<fs::path>{dir_ / name(0), dir_ / held}
                                                   : std::vector<fs::path>{dir_ / held}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(started.pid, SIGINT);
        const ToolRun run = FinishTool(started);
        EXPECT_EQ(run.exitValue, 130);
        std::size_t printed = 0;
        std::string last;
        for (int i = 0; i < CLIPS; ++i) {
            const std::string full = ExpectedFullName(dir_, name(i));
            const bool written = Difference(ReadFile(dir_ / name(i)), clip.bytes) != "";
            const std::size_t at = run.out.find(Opened(dir_, name(i)));
            if (at == std::string::npos) {
                EXPECT_FALSE(written) << name(i);
                continue;
            }
            // Printed in the walk's order, none left out, and written
            // exactly when its lines say so.
            EXPECT_EQ(printed, static_cast<std::size_t>(i));
            ++printed;
            last = full;
            const std::string block = run.out.substr(at, run.out.find("\nopened: ", at + 1) - at);
            EXPECT_EQ(written, block.find("left unchanged") == std::string::npos &&
                                   block.find("stopped before") == std::string::npos)
                << block;
        }
        ASSERT_GT(printed, 0u);
        EXPECT_LT(printed, static_cast<std::size_t>(CLIPS));
        const std::size_t tail = run.out.rfind("Interrupted: stopped ");
        ASSERT_NE(tail, std::string::npos) << run.out;
        const std::string stop = run.out.substr(tail, run.out.find('\n', tail) - tail);
        EXPECT_TRUE(stop == "Interrupted: stopped after " + last || stop == "Interrupted: stopped before " + last)
            << stop << "\n" << run.out;
        EXPECT_EQ(Count(run.out, "Interrupted:"), 1u) << run.out;
        EXPECT_NE(run.out.find(std::to_string(printed) + " clips: "), std::string::npos) << run.out;
    }
}

// The undo run as the editing run: the clip in hand finishes, the one it
// waits for is not started, whether the wait is for a clip or the log.
TEST_F(SafeWriteTest, AStopRequestEndsAnUndoRunBeforeTheFileItWaitsFor) {
    if (UnderWine()) GTEST_SKIP() << "console control events cannot be sent from here";
    const avi::Clip clip = OldClip();
    const std::string a = ExpectedFullName(dir_, "a.avi");
    const std::string b = ExpectedFullName(dir_, "b.avi");
    struct Case {
        int signal;
        int exitValue;
        const char* held;
        std::string out;
        bool bRestored;
    };
    const Case cases[] = {
        // b was edited last, so it comes back first; a is waited for.
        // A clip the stop kept the run from is no failure of it.
        {SIGINT, 130, "a.avi",
         "restored " + b + "\nInterrupted: stopped before " + a + "\n1 clips: 1 written, 0 unchanged, 0 skipped, 0 failed\n",
         true},
        {SIGTERM, 143, "undo.log",
         "Interrupted: stopped before the first clip\n0 clips: 0 written, 0 unchanged, 0 skipped, 0 failed\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        fs::remove(dir_ / "undo.log");
        Put("a.avi", clip.bytes);
        Put("b.avi", clip.bytes);
        for (const char* name : {"a.avi", "b.avi"}) {
            ASSERT_EQ(Run({name, "TAKE=2", "--undo-log=undo.log"}).exitValue, 0);
        }
        const avi::Bytes edited = ReadFile(dir_ / "a.avi");
        ASSERT_NE(edited, clip.bytes);
        HeldLock lock(dir_ / c.held);
        ASSERT_TRUE(lock.held());
        const StartedTool started = StartTool(dir_, {"--undo=undo.log", "--lock-wait=60", "--summary"}, dir_ / "out.txt");
        ASSERT_TRUE(WaitUntilOpen(started.pid, {dir_ / c.held}));
        ::kill(started.pid, c.signal);
        const ToolRun run = FinishTool(started);
        EXPECT_EQ(run.exitValue, c.exitValue);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(Difference(ReadFile(dir_ / "a.avi"), edited), "");
        EXPECT_EQ(Difference(ReadFile(dir_ / "b.avi"), c.bRestored ? clip.bytes : edited), "");
    }
}

// A log crafted to take seconds to read: a stop request soon after the
// start, or later while its candidates are weighed, ends the undo at once,
// and nothing of the log is told.
TEST_F(SafeWriteTest, AStopRequestWhileACraftedLogIsReadEndsTheUndoAtOnce) {
    if (UnderWine()) GTEST_SKIP() << "console control events cannot be sent from here";
    WriteFile(dir_ / "crafted.log", HeaderEvery16Bytes(128u << 20, 8u << 20));
    for (const int afterMs : {50, 600}) {
        SCOPED_TRACE(afterMs);
        const auto start = std::chrono::steady_clock::now();
        const StartedTool started = StartTool(dir_, {"--undo=crafted.log", "--summary"}, dir_ / "out.txt");
        ASSERT_TRUE(WaitUntilOpen(started.pid, {dir_ / "crafted.log"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ::kill(started.pid, SIGTERM);
        const ToolRun run = FinishTool(started);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(run.exitValue, 143);
        EXPECT_EQ(run.out, "Interrupted: stopped before the first clip\n0 clips: 0 written, 0 unchanged, 0 skipped, 0 failed\n");
    }
}

}  // namespace
}  // namespace sw::e2e
