#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/output.h"
#include "driver/clip_report.h"
#include "driver/clip_write.h"
#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "platform/file.h"
#include "tools/avi_builder.h"
#include "undo/undo_keeper.h"
#include "write/verified_write.h"

namespace sw {
namespace {

using platform::FileError;

// A file held in memory whose every call is logged, with the faults a test
// switches on. It never grows: a write past its end is a test failure.
struct FakeDisk {
    avi::Bytes bytes;
    std::vector<std::string> log;

    int busyTries = 0;            // TryLock answers Locked so many times; -1 always
    FileError lockError = FileError::None;  // then this (Other: no locks here)
    // Runs once, at the first status after the head is read: another
    // program at work between the tool's read and its write.
    std::function<void(avi::Bytes&)> betweenReadAndWrite;
    // Runs once, right after the first read: another program at work while
    // the head is read in steps.
    std::function<void(avi::Bytes&)> afterFirstRead;
    int failReadFrom = 0;  // this read (1 the first) and every later one fail
    int failWriteFrom = 0;   // this write (1 the first) fails ...
    int failWriteCount = 0;  // ... and so many after it in all; 0 every one
    FileError failWriteWith = FileError::Io;
    std::size_t failingWritePuts = 0;  // bytes a failing write still puts down
    bool failStatusAfterRead = false;
    std::size_t sizeBeyondEnd = 0;  // the status says the file is so much longer
    bool failFlush = false;
    bool lieOnReadBack = false;  // once written, reads return one byte wrong

    int writes = 0;
    std::size_t bytesWritten = 0;
    int reads = 0;
    std::size_t bytesRead = 0;
};

class FakeFile final : public platform::File {
public:
    explicit FakeFile(FakeDisk& disk) : disk_(disk) {}

    FileError Status(platform::FileStatus& out) override {
        disk_.log.push_back("status");
        if (headRead_ && disk_.betweenReadAndWrite) {
            disk_.betweenReadAndWrite(disk_.bytes);
            disk_.betweenReadAndWrite = nullptr;
        }
        if (disk_.failStatusAfterRead && headRead_) return FileError::Io;
        out.size = disk_.bytes.size() + disk_.sizeBeyondEnd;
        out.kind = platform::FileKind::Regular;
        return FileError::None;
    }
    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        disk_.log.push_back("read " + std::to_string(offset) + " " + std::to_string(size));
        ++disk_.reads;
        if (disk_.failReadFrom > 0 && disk_.reads >= disk_.failReadFrom) return {0, FileError::Io};
        if (offset >= disk_.bytes.size()) return {0, FileError::None};
        const std::size_t n = std::min<std::size_t>(size, disk_.bytes.size() - offset);
        std::memcpy(data, disk_.bytes.data() + offset, n);
        disk_.bytesRead += n;
        if (disk_.lieOnReadBack && disk_.writes > 0) static_cast<std::uint8_t*>(data)[n / 2] ^= 0xFF;
        if (!headRead_) {
            headRead_ = true;
            if (disk_.afterFirstRead) disk_.afterFirstRead(disk_.bytes);
        }
        return {n, FileError::None};
    }
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        disk_.log.push_back("write " + std::to_string(offset) + " " + std::to_string(size));
        ++disk_.writes;
        EXPECT_LE(offset + size, disk_.bytes.size()) << "a write past the end";
        EXPECT_LE(offset + size, FILE_BUFFER_SIZE) << "a write past the first MiB";
        if (offset + size > disk_.bytes.size()) return {0, FileError::Other};
        std::size_t n = size;
        FileError error = FileError::None;
        if (disk_.failWriteFrom > 0 && disk_.writes >= disk_.failWriteFrom &&
            (disk_.failWriteCount == 0 || disk_.writes < disk_.failWriteFrom + disk_.failWriteCount)) {
            n = std::min(size, disk_.failingWritePuts);
            error = disk_.failWriteWith;
        }
        std::memcpy(disk_.bytes.data() + offset, data, n);
        disk_.bytesWritten += n;
        return {n, error};
    }
    FileError TryLock(platform::LockKind kind) override {
        disk_.log.push_back(kind == platform::LockKind::Shared ? "lock shared" : "lock");
        if (disk_.busyTries != 0) {
            if (disk_.busyTries > 0) --disk_.busyTries;
            return FileError::Locked;
        }
        return disk_.lockError;
    }
    FileError FlushToDisk() override {
        disk_.log.push_back("flush");
        return disk_.failFlush ? FileError::Io : FileError::None;
    }
    FileError Close() override {
        disk_.log.push_back("close");
        return FileError::None;
    }

private:
    FakeDisk& disk_;
    bool headRead_ = false;
};

// An old record (upgraded) in a half-size clip (frame size doubled), with
// the stream list this far behind the main header: two edits far apart.
avi::Clip FarApartClip(std::uint32_t distance) {
    avi::ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.recordVersion = 5;
    layout.recordSize = 800;
    layout.junkAfterMainHeader = distance;
    layout.totalLength = 2 * FILE_BUFFER_SIZE;
    return avi::BuildClip(layout);
}

class ClipWriteTest : public testing::Test {
protected:
    void SetUp() override {
        clip_ = FarApartClip(500000);
        disk_.bytes = clip_.bytes;
        options_.tagArguments = {"TAKE=4"};
        options_.lockWait = std::chrono::milliseconds(0);
    }

    std::string Edit() {
        OutputCapture capture;
        FakeFile file(disk_);
        EditClip(file, "clip.avi", options_, state_, *buffer_);
        return capture.text();
    }

    // What a run that meets no fault leaves in the clip.
    avi::Bytes Edited() {
        FakeDisk clean;
        clean.bytes = clip_.bytes;
        FakeFile file(clean);
        DiscardedOutput quiet;
        ScopedOutput scope(quiet);
        RunState state;
        EditClip(file, "clip.avi", options_, state, *buffer_);
        return clean.bytes;
    }

    static std::vector<std::string> Writes(const FakeDisk& disk) {
        std::vector<std::string> writes;
        for (const std::string& entry : disk.log) {
            if (entry.rfind("write", 0) == 0) writes.push_back(entry);
        }
        return writes;
    }

    avi::Clip clip_;
    FakeDisk disk_;
    RunOptions options_;
    RunState state_;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
};

constexpr const char* PASS = "Added metadata\nUpgraded\nBayer image size updated\n";

TEST_F(ClipWriteTest, WritesEachChangedStretchOnceThenReadsBackAndFlushes) {
    EXPECT_EQ(Edit(), PASS);
    const avi::Bytes edited = disk_.bytes;
    CodecExtHeader record{std::span<std::uint8_t>(disk_.bytes).subspan(clip_.record)};
    EXPECT_EQ(record.version(), CURRENT_EXT_HEADER_VERSION);
    EXPECT_EQ(record.take_number(), 4);

    // Only the first MiB is the head; nothing past it moves.
    EXPECT_TRUE(std::equal(edited.begin() + FILE_BUFFER_SIZE, edited.end(), clip_.bytes.begin() + FILE_BUFFER_SIZE));
    // The main header near the start, the stream list far behind it.
    const std::vector<std::string> writes = Writes(disk_);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_LT(disk_.bytesWritten, 2 * write::WRITE_PAGE);

    // Locked before the read, compared before any write, read back and
    // flushed after the last, closed once done.
    std::vector<std::string> steps;
    for (const std::string& entry : disk_.log) {
        const std::string step = entry.substr(0, entry.find(' '));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"lock", "status", "read", "status", "read", "write", "read", "flush",
                                               "close"}));

    // The same bytes the whole head written back would give.
    FakeDisk again;
    again.bytes = clip_.bytes;
    EXPECT_EQ(edited, Edited());
}

TEST_F(ClipWriteTest, AnEditInsideOnePageIsOneWrite) {
    options_.tagArguments = {"TAKE=4", "LOGC=one page", "REEL=A001"};
    avi::ClipLayout layout;
    clip_ = avi::BuildClip(layout);
    disk_.bytes = clip_.bytes;
    EXPECT_EQ(Edit(), "Added metadata\n");
    ASSERT_EQ(Writes(disk_).size(), 1u);
    EXPECT_LE(disk_.bytesWritten, write::WRITE_PAGE);
}

TEST_F(ClipWriteTest, ABufferBackAsReadIsNotWritten) {
    avi::ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& record) { record.set_take_number(4); };
    clip_ = avi::BuildClip(layout);
    disk_.bytes = clip_.bytes;
    EXPECT_EQ(Edit(), "Added metadata\n");
    EXPECT_EQ(disk_.writes, 0);
    EXPECT_EQ(std::count(disk_.log.begin(), disk_.log.end(), "flush"), 0);
    EXPECT_EQ(disk_.bytes, clip_.bytes);
}

// Every fault, with what is printed after the pass's own messages and what
// the clip holds afterwards.
TEST_F(ClipWriteTest, RefusedAndFailedWritesSayWhatBecameOfTheClip) {
    const avi::Bytes original = clip_.bytes;
    const avi::Bytes edited = Edited();
    const std::size_t mainHeader = clip_.mainHeader;
    const std::size_t record = clip_.record;
    avi::Bytes firstRangeOnly = original;
    std::copy_n(edited.begin(), record - 1000, firstRangeOnly.begin());

    enum class After { Original, Edited, FirstRangeOnly, Truncated, OtherByteKept };
    struct Case {
        const char* what;
        std::function<void(FakeDisk&)> fault;
        const char* message;  // empty: the edit goes through
        After after;
        int writes;
    };
    const Case cases[] = {
        {"truncated between read and write",
         [](FakeDisk& d) { d.betweenReadAndWrite = [](avi::Bytes& b) { b.resize(4096); }; },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", After::Truncated, 0},
        {"changed where the edit goes",
         [=](FakeDisk& d) { d.betweenReadAndWrite = [=](avi::Bytes& b) { b[record + 200] ^= 1; }; },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", After::OtherByteKept,
         0},
        // Outside the edited ranges another program's change is no conflict,
        // and a whole-head write would have reverted it.
        {"changed elsewhere",
         [=](FakeDisk& d) { d.betweenReadAndWrite = [=](avi::Bytes& b) { b[mainHeader + 100000] ^= 1; }; }, "",
         After::OtherByteKept, 2},
        {"status fails", [](FakeDisk& d) { d.failStatusAfterRead = true; },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", After::Original, 0},
        {"first write fails at once", [](FakeDisk& d) { d.failWriteFrom = 1; },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", After::Original, 1},
        // In place a full disk still takes the old bytes back.
        {"disk full on the second range",
         [](FakeDisk& d) {
             d.failWriteFrom = 2;
             d.failWriteCount = 1;
             d.failWriteWith = FileError::NoSpace;
             d.failingWritePuts = 7;
         },
         "Could not write clip.avi (disk full.)\nclip.avi was left unchanged\n", After::Original, 4},
        {"disk full on the second range and after",
         [](FakeDisk& d) {
             d.failWriteFrom = 2;
             d.failWriteWith = FileError::NoSpace;
         },
         "Could not write clip.avi (disk full.)\nclip.avi may be partly written\n", After::FirstRangeOnly, 3},
        {"flush fails", [](FakeDisk& d) { d.failFlush = true; },
         "Could not write clip.avi (flush failed.)\nclip.avi may be partly written\n", After::Edited, 2},
        {"read-back lies", [](FakeDisk& d) { d.lieOnReadBack = true; },
         "Could not write clip.avi (write failed.)\nclip.avi may be partly written\n", After::Original, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk_ = FakeDisk{};
        disk_.bytes = original;
        c.fault(disk_);
        state_ = RunState{};
        EXPECT_EQ(Edit(), std::string(PASS) + c.message);
        EXPECT_EQ(disk_.writes, c.writes);
        // Every fault fails the clip, even one put back as it was.
        const bool through = c.message[0] == '\0';
        EXPECT_EQ(state_.clipOutcome, through ? events::Outcome::Written : events::Outcome::Failed);
        EXPECT_EQ(state_.tally.level, through ? events::ExitLevel::Clean : events::ExitLevel::Failed);
        switch (c.after) {
            case After::Original: EXPECT_EQ(disk_.bytes, original); break;
            case After::Edited: EXPECT_EQ(disk_.bytes, edited); break;
            case After::FirstRangeOnly: EXPECT_EQ(disk_.bytes, firstRangeOnly); break;
            case After::Truncated:
                EXPECT_EQ(disk_.bytes, avi::Bytes(original.begin(), original.begin() + 4096));
                break;
            case After::OtherByteKept: {
                avi::Bytes changed = disk_.bytes;
                const avi::Bytes& base = c.writes > 0 ? edited : original;
                ASSERT_EQ(changed.size(), base.size());
                std::size_t differences = 0;
                for (std::size_t i = 0; i < changed.size(); ++i) differences += changed[i] != base[i];
                EXPECT_EQ(differences, 1u);
                break;
            }
        }
    }
}

// The structure check comes before anything else touches the disk: a
// refused clip is not even compared with it. A head that did not walk
// before the edit is written as ever; the verdict stays for the reports.
TEST_F(ClipWriteTest, AnEditThatWouldBreakTheChunkTreeIsNotWritten) {
    options_.tagArguments = {};
    avi::ClipLayout layout;
    layout.recordVersion = 5;
    layout.recordSize = 800;
    layout.following = avi::Following::None;  // the upgrade would grow the strf out of its list
    layout.beforeMovi = {avi::JunkChunk(4096)};
    // The pass settles the clip in its first step; the check reads no more.
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    disk_.bytes = avi::BuildClip(layout).bytes;
    const avi::Bytes original = disk_.bytes;
    EXPECT_EQ(Edit(), "Upgraded\nCould not write clip.avi (the edit would break the file's structure.)\n"
                      "clip.avi was left unchanged\n");
    EXPECT_EQ(disk_.log,
              (std::vector<std::string>{"lock", "status", "read 0 " + std::to_string(LoadSteps{}.first), "close"}));
    EXPECT_EQ(disk_.bytes, original);
    EXPECT_EQ(state_.structureVerdict, "broken");
    EXPECT_EQ(state_.structureReason, "the grown strf would run past the end of its list");
    EXPECT_EQ(state_.clipOutcome, events::Outcome::Skipped);
    EXPECT_EQ(state_.tally.level, events::ExitLevel::Refused);

    // RIFF claims more than the file holds: as ever, the edit lands.
    disk_ = FakeDisk{};
    disk_.bytes = original;
    StoreLe32(disk_.bytes.data() + 4, 0xFFFFFFF0);
    EXPECT_EQ(Edit(), "Upgraded\n");
    EXPECT_GT(disk_.writes, 0);
    EXPECT_EQ(state_.structureVerdict, "unchecked");

    options_.tagArguments = {"TAKE=4"};
    disk_ = FakeDisk{};
    disk_.bytes = clip_.bytes;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(state_.structureVerdict, "sound");
}

// Stands in for the undo log: its Keep goes into the disk's call log, so
// that a test sees where among the clip's steps the record is kept.
class FakeKeeper final : public undo::UndoKeeper {
public:
    explicit FakeKeeper(FakeDisk& disk) : disk_(disk) {}
    undo::Kept Keep(const std::string& fullName, std::uint64_t size, const FileBuffer&,
                  std::span<const ChangedRange> ranges, events::Sink& events) override {
        disk_.log.push_back("keep");
        keptName = fullName;
        keptSize = size;
        kept.clear();
        for (const ChangedRange& r : ranges) {
            kept.push_back({r.offset, avi::Bytes(r.before.begin(), r.before.end()),
                            avi::Bytes(r.after.begin(), r.after.end())});
        }
        if (answer == undo::Kept::Failed) {
            events.Tell(events::Make(events::Message::UndoLogNotWritten, name_, "disk full."));
        }
        if (answer == undo::Kept::LogLocked) {
            events.Tell(events::Make(events::Message::UndoLogNotWritten, name_, "in use by another program."));
        }
        return answer;
    }
    bool IsOwnFile(std::uint64_t, std::uint64_t) const override { return false; }
    const std::string& Name() const override { return name_; }

    struct Kept {
        std::size_t offset;
        avi::Bytes before;
        avi::Bytes after;
    };
    undo::Kept answer = undo::Kept::Yes;
    std::string keptName;
    std::uint64_t keptSize = 0;
    std::vector<Kept> kept;

private:
    FakeDisk& disk_;
    std::string name_ = "day.undo";
};

TEST_F(ClipWriteTest, TheUndoRecordIsKeptAfterTheChecksAndBeforeTheFirstWrite) {
    FakeKeeper keeper(disk_);
    state_.undo = &keeper;
    EXPECT_EQ(Edit(), PASS);
    std::vector<std::string> steps;
    for (const std::string& entry : disk_.log) {
        const std::string step = entry.substr(0, entry.find(' '));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"lock", "status", "read", "status", "read", "keep", "write", "read",
                                               "flush", "close"}));
    // The record alone takes the edited clip back to the original and the
    // original to the edited one.
    EXPECT_EQ(keeper.keptName, "clip.avi");
    EXPECT_EQ(keeper.keptSize, clip_.bytes.size());
    avi::Bytes back = disk_.bytes;
    avi::Bytes forth = clip_.bytes;
    for (const FakeKeeper::Kept& k : keeper.kept) {
        ASSERT_EQ(k.before.size(), k.after.size());
        EXPECT_TRUE(std::equal(k.after.begin(), k.after.end(), back.begin() + k.offset));
        std::copy(k.before.begin(), k.before.end(), back.begin() + k.offset);
        std::copy(k.after.begin(), k.after.end(), forth.begin() + k.offset);
    }
    EXPECT_EQ(back, clip_.bytes);
    EXPECT_EQ(forth, disk_.bytes);
}

TEST_F(ClipWriteTest, WithAnUndoLogFailuresSayHowToPutTheClipBack) {
    const avi::Bytes original = clip_.bytes;
    struct Case {
        const char* what;
        undo::Kept keep;
        std::function<void(FakeDisk&)> fault;
        const char* message;
        int keeps;
        int writes;
        // A clip not done is a failure to a strict run; one a stop request
        // kept from being begun is none.
        events::Outcome outcome = events::Outcome::Failed;
        bool walkEnds = false;
    };
    const Case cases[] = {
        // No record, no write: the clip stays as the log would have it.
        {"the record cannot be kept", undo::Kept::Failed, [](FakeDisk&) {},
         "Could not write the undo log day.undo (disk full.)\n"
         "Could not write clip.avi (its undo record could not be kept.)\nclip.avi was left unchanged\n",
         1, 0},
        // Every later clip would wait as long: the run ends there, once.
        {"the log stays locked", undo::Kept::LogLocked, [](FakeDisk&) {},
         "Could not write the undo log day.undo (in use by another program.)\n"
         "Could not write clip.avi (its undo record could not be kept.)\nclip.avi was left unchanged\n"
         "Stopped: the undo log day.undo stayed locked, so no later clip was touched\n",
         1, 0, events::Outcome::Failed, true},
        // The run's stop then comes after the clip, as for any other.
        {"a stop request while the log is waited for", undo::Kept::Stopped, [](FakeDisk&) {},
         "clip.avi was left unchanged\n", 1, 0, events::Outcome::Unchanged},
        // A write that never happens needs no record.
        {"changed before the record",
         undo::Kept::Yes, [](FakeDisk& d) { d.betweenReadAndWrite = [](avi::Bytes& b) { b.resize(4096); }; },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", 0, 0},
        {"flush fails after the record", undo::Kept::Yes, [](FakeDisk& d) { d.failFlush = true; },
         "Could not write clip.avi (flush failed.)\n"
         "clip.avi may be partly written; --undo=day.undo puts it back, with every other clip that log holds\n",
         1, 2},
        // Nothing to undo: the message says no more than it did.
        {"a failed write", undo::Kept::Yes, [](FakeDisk& d) { d.failWriteFrom = 1; },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk_ = FakeDisk{};
        disk_.bytes = original;
        c.fault(disk_);
        FakeKeeper keeper(disk_);
        keeper.answer = c.keep;
        state_ = RunState{};
        state_.undo = &keeper;
        EXPECT_EQ(Edit(), std::string(PASS) + c.message);
        EXPECT_EQ(std::count(disk_.log.begin(), disk_.log.end(), "keep"), c.keeps);
        EXPECT_EQ(disk_.writes, c.writes);
        EXPECT_EQ(state_.clipOutcome, c.outcome);
        EXPECT_EQ(state_.tally.level, c.outcome == events::Outcome::Failed ? events::ExitLevel::Failed : events::ExitLevel::Clean);
        EXPECT_EQ(state_.walkEnded, c.walkEnds);
        if (c.keep != undo::Kept::Yes) {
            EXPECT_EQ(disk_.bytes, original);
        }
    }
}

// The open checks' status is taken again after the lock only when the lock
// had to be waited for: the run that held it may have changed the clip.
TEST_F(ClipWriteTest, TheOpensStatusServesUnlessTheLockWasWaitedFor) {
    options_.lockWait = std::chrono::milliseconds(5000);
    platform::FileStatus atOpen;
    atOpen.kind = platform::FileKind::Regular;
    atOpen.size = disk_.bytes.size();
    {
        OutputCapture capture;
        FakeFile file(disk_);
        EditClip(file, "clip.avi", options_, state_, *buffer_, &atOpen);
        EXPECT_EQ(capture.text(), PASS);
    }
    ASSERT_GE(disk_.log.size(), 2u);
    EXPECT_EQ(disk_.log[0], "lock");
    EXPECT_EQ(disk_.log[1].rfind("read", 0), 0u) << disk_.log[1];
    EXPECT_EQ(disk_.bytes, Edited());

    // Shortened by the lock's holder: the open's size would run past the end.
    disk_ = FakeDisk{};
    disk_.bytes = clip_.bytes;
    disk_.busyTries = 1;
    atOpen.size = disk_.bytes.size() + 4096;
    state_ = RunState{};
    {
        OutputCapture capture;
        FakeFile file(disk_);
        EditClip(file, "clip.avi", options_, state_, *buffer_, &atOpen);
        EXPECT_EQ(capture.text(), PASS);
    }
    EXPECT_EQ(disk_.bytes, Edited());
}

TEST_F(ClipWriteTest, ALockedClipIsWaitedForThenSkipped) {
    // Free after a few tries: waited for, then edited.
    options_.lockWait = std::chrono::milliseconds(5000);
    disk_.busyTries = 3;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(std::count(disk_.log.begin(), disk_.log.end(), "lock"), 4);
    EXPECT_EQ(disk_.bytes, Edited());

    // Never free: skipped once the wait is over, neither read nor written.
    options_.lockWait = std::chrono::milliseconds(120);
    disk_ = FakeDisk{};
    disk_.bytes = clip_.bytes;
    disk_.busyTries = -1;
    state_ = RunState{};
    EXPECT_EQ(Edit(), "Could not lock clip.avi (in use by another program.)\n");
    EXPECT_EQ(state_.clipOutcome, events::Outcome::Skipped);
    EXPECT_EQ(state_.tally.level, events::ExitLevel::Failed);
    EXPECT_GE(std::count(disk_.log.begin(), disk_.log.end(), "lock"), 2);
    EXPECT_EQ(disk_.log.back(), "close");
    EXPECT_EQ(std::count_if(disk_.log.begin(), disk_.log.end(),
                            [](const std::string& e) { return e.rfind("read", 0) == 0; }),
              0);
    EXPECT_EQ(disk_.bytes, clip_.bytes);

    // A file system without locks is still edited, behind the same checks.
    disk_ = FakeDisk{};
    disk_.bytes = clip_.bytes;
    disk_.lockError = FileError::Other;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(disk_.bytes, Edited());
}

// A dry run goes through every step that only reads, says what a real run
// would say, and writes nothing, nor flushes.
TEST_F(ClipWriteTest, ADryRunChecksAsARealRunDoesButNeverWrites) {
    options_.dryRun = true;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(disk_.bytes, clip_.bytes);
    // Shared: other dry runs and readers go on; a writing run is waited for.
    EXPECT_EQ(disk_.log.front(), "lock shared");
    std::vector<std::string> steps;
    for (const std::string& entry : disk_.log) {
        const std::string step = entry.substr(0, entry.find(' '));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"lock", "status", "read", "status", "read", "close"}));
    EXPECT_EQ(state_.clipOutcome, events::Outcome::Written);
    EXPECT_EQ(state_.dryRunLines.rfind("would write clip.avi (structure sound)\n", 0), 0u) << state_.dryRunLines;
    for (const char* field : {"  frame width 960 -> 1920\n", "  record version 5 -> 7\n", "  TAKE 0 -> 4\n"}) {
        EXPECT_NE(state_.dryRunLines.find(field), std::string::npos) << field << state_.dryRunLines;
    }

    // What would stop a real write stops the dry one, with the same words.
    disk_ = FakeDisk{};
    disk_.bytes = clip_.bytes;
    disk_.betweenReadAndWrite = [this](avi::Bytes& b) { b[clip_.record + 200] ^= 1; };
    state_ = RunState{};
    EXPECT_EQ(Edit(), std::string(PASS) +
                          "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n");
    EXPECT_EQ(disk_.writes, 0);
    EXPECT_EQ(state_.clipOutcome, events::Outcome::Failed);
    EXPECT_EQ(state_.dryRunLines, "");
}

// The head is read as the pass reaches it, and a clip that turns out
// shorter than its size, or unreadable part of the way in, is reported and
// never written, whatever the pass had made of it.
TEST_F(ClipWriteTest, AClipThatEndsOrFailsWhileItIsReadIsNotWritten) {
    const avi::Bytes original = clip_.bytes;
    struct Case {
        const char* what;
        std::function<void(FakeDisk&)> fault;
        const char* message;
        std::size_t sizeAfter;
    };
    const Case cases[] = {
        {"truncated after the first step",
         [](FakeDisk& d) { d.afterFirstRead = [](avi::Bytes& b) { b.resize(100000); }; },
         "Could not read clip.avi (the file is shorter than its size.)\nclip.avi was left unchanged\n", 100000},
        {"the second step fails", [](FakeDisk& d) { d.failReadFrom = 2; },
         "Could not read clip.avi (read failed.)\nclip.avi was left unchanged\n", original.size()},
        // Nothing of the clip could be had: no pass at all, as always.
        {"the first step fails", [](FakeDisk& d) { d.failReadFrom = 1; }, "Could not read clip.avi (read failed.)\n",
         original.size()},
        {"shorter than its size from the start",
         [](FakeDisk& d) {
             d.bytes.resize(3000);
             d.sizeBeyondEnd = 10;
         },
         "Could not read clip.avi (the file is shorter than its size.)\n", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk_ = FakeDisk{};
        disk_.bytes = original;
        c.fault(disk_);
        EXPECT_EQ(Edit(), c.message);
        EXPECT_EQ(disk_.writes, 0);
        EXPECT_EQ(disk_.bytes, avi::Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(c.sizeAfter)));
        EXPECT_EQ(disk_.log.back(), "close");
    }
}

// A clip of another codec is settled by its first stream list and a
// current clip by its first frame: the head is read only as far as that,
// in the steps the tool takes, although every file runs far past it.
TEST_F(ClipWriteTest, ReadsOnlyAsFarAsThePassNeeds) {
    options_.tagArguments = {};
    const std::string first = "read 0 " + std::to_string(LoadSteps{}.first);
    const std::string toSecond =
        "read " + std::to_string(LoadSteps{}.first) + " " + std::to_string(LoadSteps{}.second - LoadSteps{}.first);
    struct Case {
        const char* what;
        std::function<void(avi::ClipLayout&)> layout;  // null: no stream list at all
        std::vector<std::string> reads;
        bool longOption = false;
        bool skipped = false;
    };
    const Case cases[] = {
        {"another codec", [](avi::ClipLayout& l) { l.handler = "MJPG"; }, {first}},
        {"another codec, a long option given", [](avi::ClipLayout& l) { l.handler = "MJPG"; }, {first}, true},
        {"sound listed first", [](avi::ClipLayout& l) { l.audio = avi::Audio::Before; }, {first}},
        // Told from the bytes the pass read anyway, and counted.
        {"sound listed first, a long option given", [](avi::ClipLayout& l) { l.audio = avi::Audio::Before; },
         {first}, true, true},
        {"a current clip, first frame near the start", [](avi::ClipLayout&) {}, {first}},
        {"a current clip, first frame just below 64 KiB",
         [](avi::ClipLayout& l) { l.beforeMovi = {avi::JunkChunk(60000)}; }, {first, toSecond}},
        // The whole MiB is needed: four reads, each four times what is held.
        {"no stream list", nullptr, {first, toSecond, "read 65536 196608", "read 262144 786432"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        avi::ClipLayout layout;
        layout.totalLength = 3 * FILE_BUFFER_SIZE;
        disk_ = FakeDisk{};
        options_.anyLongOption = c.longOption;
        state_ = RunState{};
        if (c.layout) {
            c.layout(layout);
            disk_.bytes = avi::BuildClip(layout).bytes;
        } else {
            disk_.bytes.assign(3 * FILE_BUFFER_SIZE, 0);
        }
        EXPECT_EQ(Edit(), "");
        EXPECT_EQ(state_.clipOutcome, c.skipped ? events::Outcome::Skipped : events::Outcome::Unchanged);
        EXPECT_EQ(state_.tally.level, c.skipped ? events::ExitLevel::Refused : events::ExitLevel::Clean);
        std::vector<std::string> reads;
        for (const std::string& entry : disk_.log) {
            if (entry.rfind("read", 0) == 0) reads.push_back(entry);
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(disk_.writes, 0);
    }
}

// A report reads its clip in the same steps, and says so of a clip that
// ends or fails while it is read instead of reporting what did arrive.
TEST_F(ClipWriteTest, AReportReadsAsFarAsItNeedsAndNamesAClipThatEndsEarly) {
    avi::ClipLayout layout;
    layout.beforeMovi = {avi::JunkChunk(60000)};  // the first frame in the second step
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    const avi::Bytes original = avi::BuildClip(layout).bytes;
    std::string whole;
    {
        auto head = FileBuffer::Allocate();
        head->Load(std::span<const std::uint8_t>(original).first(FILE_BUFFER_SIZE));
        OutputCapture capture;
        PrintClipReport(DescribeClip(*head, "clip.avi"));
        whole = capture.text();
    }
    ASSERT_NE(whole.find("Codec clip : yes"), std::string::npos) << whole;
    struct Case {
        const char* what;
        std::function<void(FakeDisk&)> fault;
        std::string message;  // empty: the report of the head read whole
        int reads;
    };
    const Case cases[] = {
        {"read whole", [](FakeDisk&) {}, "", 2},
        {"truncated after the first step",
         [](FakeDisk& d) { d.afterFirstRead = [](avi::Bytes& b) { b.resize(20000); }; },
         "Could not read clip.avi (the file is shorter than its size.)\n", 2},
        {"the second step fails", [](FakeDisk& d) { d.failReadFrom = 2; },
         "Could not read clip.avi (read failed.)\n", 2},
        {"shorter than its size from the start",
         [](FakeDisk& d) {
             d.bytes.resize(3000);
             d.sizeBeyondEnd = 10;
         },
         "Could not read clip.avi (the file is shorter than its size.)\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disk_ = FakeDisk{};
        disk_.bytes = original;
        c.fault(disk_);
        state_ = RunState{};
        std::string text;
        {
            OutputCapture capture;
            FakeFile file(disk_);
            ReportClip(file, "clip.avi", options_, state_, *buffer_);
            text = capture.text();
        }
        EXPECT_EQ(text, c.message.empty() ? whole : c.message);
        EXPECT_EQ(disk_.reads, c.reads);
        EXPECT_EQ(state_.tally.level, c.message.empty() ? events::ExitLevel::Clean : events::ExitLevel::Failed);
        // An unread head is no one's to describe.
        EXPECT_EQ(buffer_->bytesRead == 0, !c.message.empty());
        EXPECT_EQ(disk_.log.front(), "lock shared");
        EXPECT_EQ(disk_.log.back(), "close");
        EXPECT_EQ(disk_.writes, 0);
    }

    // For --csv the description goes to the export, not to the text.
    options_.csv = true;
    disk_ = FakeDisk{};
    disk_.bytes = original;
    OutputCapture capture;
    FakeFile file(disk_);
    ReportClip(file, "clip.avi", options_, state_, *buffer_);
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace sw
