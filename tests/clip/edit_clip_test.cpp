#include "clip/edit_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "changes/field_changes.h"
#include "clip/read_clip.h"
#include "core/byte_order.h"
#include "core/output.h"
#include "describe/clip_description.h"
#include "events/clip_log.h"
#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "platform/file.h"
#include "seal/built_in.h"
#include "seal/whole_file_hash.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tools/avi_builder.h"
#include "undo/undo_keeper.h"
#include "write/verified_write.h"

namespace sw::clip {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;
using testing_support::MemoryFileSystem;
using testing_support::ScriptedFileSystem;

constexpr const char* kPath = "/clip.avi";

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

// The clip is a file in memory behind a call log and a fault script; a
// fault is what another program or the disk does, named the way the script
// names it.
class EditClipTest : public testing::Test {
protected:
    void SetUp() override {
        clip_ = FarApartClip(500000);
        Reset(clip_.bytes);
        tags_ = {"TAKE=4"};
        settings_.lockWait = std::chrono::milliseconds(0);
    }

    // A fresh disk holding `bytes`, with no faults and an empty log.
    void Reset(const avi::Bytes& bytes) {
        disk_ = std::make_unique<MemoryFileSystem>();
        disk_->AddFile(kPath, bytes);
        files_ = std::make_unique<ScriptedFileSystem>(*disk_);
    }
    avi::Bytes& Disk() { return disk_->Contents(kPath); }
    testing_support::FaultScript& Script() { return files_->script; }
    std::vector<std::string> Log() const { return files_->log.Lines(); }
    std::size_t Writes() const { return files_->log.Count(Call::Write); }

    EditSettings Settings() {
        EditSettings settings = settings_;
        settings.tagArguments = tags_;
        settings.fileArgument = "clips/*.avi";
        return settings;
    }

    // The edit, with every event printed; what it printed.
    std::string Edit(const platform::FileStatus* atOpen = nullptr) {
        const std::size_t sizeBefore = Disk().size();
        platform::OpenedFile opened = files_->Open(kPath, platform::OpenMode::Update);
        EXPECT_TRUE(opened.file);
        files_->log.Clear();
        told_ = events::ClipLog(&events::DefaultPrinter());
        OutputCapture capture;
        result_ = EditClip(*opened.file, "clip.avi", Settings(), nullptr, *buffer_, told_, atOpen, seals_);
        // No write reaches past the end, nor past the first MiB.
        for (const testing_support::LoggedCall& c : files_->log.calls) {
            if (c.call != Call::Write) continue;
            EXPECT_LE(c.offset + c.size, std::min<std::size_t>(sizeBefore, FILE_BUFFER_SIZE)) << c.Line();
        }
        return capture.text();
    }

    // What a run that meets no fault leaves in the clip.
    avi::Bytes Edited() {
        MemoryFileSystem clean;
        clean.AddFile(kPath, clip_.bytes);
        platform::OpenedFile opened = clean.Open(kPath, platform::OpenMode::Update);
        events::Quiet quiet;
        EditClip(*opened.file, "clip.avi", Settings(), nullptr, *buffer_, quiet);
        return clean.Contents(kPath);
    }

    // The kinds of call in the order they came, each run of one kind once.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const std::string& entry : Log()) {
            const std::string step = entry.substr(0, entry.find(' '));
            if (steps.empty() || steps.back() != step) steps.push_back(step);
        }
        return steps;
    }

    avi::Clip clip_;
    std::unique_ptr<MemoryFileSystem> disk_;
    std::unique_ptr<ScriptedFileSystem> files_;
    std::vector<std::string> tags_;
    EditSettings settings_;
    events::ClipLog told_;
    EditResult result_;
    const seal::ClipSeals* seals_ = nullptr;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
};

constexpr const char* PASS = "Added metadata\nUpgraded\nBayer image size updated\n";

TEST_F(EditClipTest, WritesEachChangedStretchOnceThenReadsBackAndFlushes) {
    EXPECT_EQ(Edit(), PASS);
    const avi::Bytes edited = Disk();
    CodecExtHeader record{std::span<std::uint8_t>(Disk()).subspan(clip_.record)};
    EXPECT_EQ(record.version(), CURRENT_EXT_HEADER_VERSION);
    EXPECT_EQ(record.take_number(), 4);

    // Only the first MiB is the head; nothing past it moves.
    EXPECT_TRUE(std::equal(edited.begin() + FILE_BUFFER_SIZE, edited.end(), clip_.bytes.begin() + FILE_BUFFER_SIZE));
    // The main header near the start, the stream list far behind it.
    EXPECT_EQ(Writes(), 2u);
    EXPECT_LT(files_->log.Moved(Call::Write), 2 * write::WRITE_PAGE);

    // Locked before the read, compared before any write, read back and
    // flushed after the last, closed once done.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"lock", "status", "read", "status", "read", "write", "read", "flush",
                                                 "close"}));
    EXPECT_EQ(told_.outcome(), events::Outcome::Written);

    // The same bytes the whole head written back would give.
    EXPECT_EQ(edited, Edited());
}

TEST_F(EditClipTest, AnEditInsideOnePageIsOneWrite) {
    tags_ = {"TAKE=4", "LOGC=one page", "REEL=A001"};
    avi::ClipLayout layout;
    clip_ = avi::BuildClip(layout);
    Reset(clip_.bytes);
    EXPECT_EQ(Edit(), "Added metadata\n");
    ASSERT_EQ(Writes(), 1u);
    EXPECT_LE(files_->log.Moved(Call::Write), write::WRITE_PAGE);
}

TEST_F(EditClipTest, ABufferBackAsReadIsNotWritten) {
    avi::ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& record) { record.set_take_number(4); };
    clip_ = avi::BuildClip(layout);
    Reset(clip_.bytes);
    EXPECT_EQ(Edit(), "Added metadata\n");
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(files_->log.Count(Call::Flush), 0u);
    EXPECT_EQ(Disk(), clip_.bytes);
    EXPECT_EQ(told_.outcome(), events::Outcome::Unchanged);
}

// Every fault, with what is printed after the pass's own messages and what
// the clip holds afterwards.
TEST_F(EditClipTest, RefusedAndFailedWritesSayWhatBecameOfTheClip) {
    const avi::Bytes original = clip_.bytes;
    const avi::Bytes edited = Edited();
    const std::size_t mainHeader = clip_.mainHeader;
    const std::size_t record = clip_.record;
    avi::Bytes firstRangeOnly = original;
    std::copy_n(edited.begin(), record - 1000, firstRangeOnly.begin());

    enum class After { Original, Edited, FirstRangeOnly, Truncated, Grown, OtherByteKept };
    // Another program's change between the tool's read and its write: just
    // before the status the write takes.
    const auto betweenReadAndWrite = [this](std::function<void(avi::Bytes&)> change) {
        Script().Before(Call::Status, 2, [this, change] { change(Disk()); });
    };
    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* message;  // empty: the edit goes through
        After after;
        std::size_t writes;
    };
    const Case cases[] = {
        {"truncated between read and write",
         [&] { betweenReadAndWrite([](avi::Bytes& b) { b.resize(4096); }); },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", After::Truncated, 0},
        // Every byte the edit compares is as read; only the length tells.
        {"grown between read and write",
         [&] { betweenReadAndWrite([](avi::Bytes& b) { b.resize(b.size() + 4096, 0x5A); }); },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", After::Grown, 0},
        {"changed where the edit goes",
         [&] { betweenReadAndWrite([=](avi::Bytes& b) { b[record + 200] ^= 1; }); },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", After::OtherByteKept,
         0},
        // Outside the edited ranges another program's change is no conflict,
        // and a whole-head write would have reverted it.
        {"changed elsewhere",
         [&] { betweenReadAndWrite([=](avi::Bytes& b) { b[mainHeader + 100000] ^= 1; }); }, "",
         After::OtherByteKept, 2},
        {"status fails", [&] { Script().Fail(Fault(Call::Status).Nth(2).Always()); },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", After::Original, 0},
        {"first write fails at once", [&] { Script().Fail(Fault(Call::Write).Always()); },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", After::Original, 1},
        // In place a full disk still takes the old bytes back.
        {"disk full on the second range",
         [&] { Script().Fail(Fault(Call::Write).Nth(2).With(FileError::NoSpace).Moving(7)); },
         "Could not write clip.avi (disk full.)\nclip.avi was left unchanged\n", After::Original, 4},
        {"disk full on the second range and after",
         [&] { Script().Fail(Fault(Call::Write).Nth(2).Always().With(FileError::NoSpace)); },
         "Could not write clip.avi (disk full.)\nclip.avi may be partly written\n", After::FirstRangeOnly, 3},
        {"flush fails", [&] { Script().Fail(Fault(Call::Flush).Always()); },
         "Could not write clip.avi (flush failed.)\nclip.avi may be partly written\n", After::Edited, 2},
        // Once written, every read gives one byte wrong.
        {"read-back lies",
         [&] { Script().Before(Call::Write, 1, [&] { Script().Fail(Fault(Call::Read).Always().Garbled()); }); },
         "Could not write clip.avi (write failed.)\nclip.avi may be partly written\n", After::Original, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(original);
        c.fault();
        EXPECT_EQ(Edit(), std::string(PASS) + c.message);
        EXPECT_EQ(Writes(), c.writes);
        // Every fault fails the clip, even one put back as it was.
        const bool through = c.message[0] == '\0';
        EXPECT_EQ(told_.outcome(), through ? events::Outcome::Written : events::Outcome::Failed);
        EXPECT_EQ(told_.level(), through ? events::ExitLevel::Clean : events::ExitLevel::Failed);
        switch (c.after) {
            case After::Original: EXPECT_EQ(Disk(), original); break;
            case After::Edited: EXPECT_EQ(Disk(), edited); break;
            case After::FirstRangeOnly: EXPECT_EQ(Disk(), firstRangeOnly); break;
            case After::Truncated: EXPECT_EQ(Disk(), avi::Bytes(original.begin(), original.begin() + 4096)); break;
            case After::Grown: {
                avi::Bytes grown = original;
                grown.resize(original.size() + 4096, 0x5A);
                EXPECT_EQ(Disk(), grown);
                break;
            }
            case After::OtherByteKept: {
                const avi::Bytes changed = Disk();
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
TEST_F(EditClipTest, AnEditThatWouldBreakTheChunkTreeIsNotWritten) {
    tags_ = {};
    avi::ClipLayout layout;
    layout.recordVersion = 5;
    layout.recordSize = 800;
    layout.following = avi::Following::None;  // the upgrade would grow the strf out of its list
    layout.beforeMovi = {avi::JunkChunk(4096)};
    // The pass settles the clip in its first step; the check reads no more.
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    const avi::Bytes original = avi::BuildClip(layout).bytes;
    Reset(original);
    EXPECT_EQ(Edit(), "Upgraded\nCould not write clip.avi (the edit would break the file's structure.)\n"
                      "clip.avi was left unchanged\n");
    EXPECT_EQ(Log(), (std::vector<std::string>{"lock", "status", "read 0 " + std::to_string(LoadSteps{}.first), "close"}));
    EXPECT_EQ(Disk(), original);
    ASSERT_TRUE(result_.structure);
    EXPECT_EQ(structure::VerdictName(result_.structure->verdict), "broken");
    EXPECT_EQ(result_.structure->reason, "the grown strf would run past the end of its list");
    EXPECT_EQ(told_.outcome(), events::Outcome::Refused);
    EXPECT_EQ(told_.level(), events::ExitLevel::Refused);

    // RIFF claims more than the file holds: as ever, the edit lands.
    avi::Bytes claiming = original;
    StoreLe32(claiming.data() + 4, 0xFFFFFFF0);
    Reset(claiming);
    EXPECT_EQ(Edit(), "Upgraded\n");
    EXPECT_GT(Writes(), 0u);
    ASSERT_TRUE(result_.structure);
    EXPECT_EQ(structure::VerdictName(result_.structure->verdict), "unchecked");

    tags_ = {"TAKE=4"};
    Reset(clip_.bytes);
    EXPECT_EQ(Edit(), PASS);
    ASSERT_TRUE(result_.structure);
    EXPECT_EQ(structure::VerdictName(result_.structure->verdict), "sound");
}

// Stands in for the undo log: its Keep goes into the call log, so that a
// test sees where among the clip's steps the record is kept.
class FakeKeeper final : public undo::UndoKeeper {
public:
    explicit FakeKeeper(testing_support::CallLog& log) : log_(log) {}
    undo::Kept Keep(const std::string& fullName, std::uint64_t size, const FileBuffer&,
                    std::span<const ChangedRange> ranges, events::Sink& events) override {
        log_.Note("keep");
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
    testing_support::CallLog& log_;
    std::string name_ = "day.undo";
};

// A sealed clip is refused, or hashed whole under its lock after the pass
// and before the first write, and written only when it still matches.
TEST_F(EditClipTest, ASealedClipIsRefusedOrHeldToItsHashBeforeAnyWrite) {
    if (!seal::SealsBuiltIn()) GTEST_SKIP() << "built without the seal check";
    const avi::Bytes original = clip_.bytes;
    std::string hash;
    {
        MemoryFileSystem copy;
        copy.AddFile(kPath, original);
        const seal::HashFormat formats[] = {seal::HashFormat::Xxh64};
        hash = seal::HashWholeFile(*copy.Open(kPath, platform::OpenMode::ReadOnly).file, formats, nullptr)
                   .values.at(0).second;
    }
    const auto sealedWith = [&](std::string value, std::uint64_t size) {
        seal::ClipSeals seals;
        seal::Seal sealed;
        sealed.folder = "/A001";
        sealed.newestGeneration = 1;
        sealed.formats = {seal::HashFormat::Xxh64};
        sealed.hashes = {{seal::HashFormat::Xxh64, seal::HashAction::Original, std::move(value), 1, size, "a.avi"}};
        seals.seals.push_back(sealed);
        return seals;
    };
    struct Case {
        const char* what;
        bool refuse;
        seal::ClipSeals seals;
        std::function<void()> fault;
        std::string message;
        events::Outcome outcome;
        std::size_t hashReads;  // reads of the hash's size
    };
    const std::uint64_t size = original.size();
    const Case cases[] = {
        {"refused", true, sealedWith(hash, size), [] {},
         "Could not write clip.avi (it is sealed by the ASC MHL history in /A001; --sealed=edit edits it and breaks the "
         "seal.)\nclip.avi was left unchanged\n",
         events::Outcome::Refused, 0},
        {"matches", false, sealedWith(hash, size), [] {},
         "clip.avi was written, so the ASC MHL history in /A001 no longer verifies it: the seal is broken\n",
         events::Outcome::Written, 1},
        {"another hash", false, sealedWith("0123456789abcdef", size), [] {},
         "clip.avi does not match its ASC MHL hash: not edited\n  xxh64 recorded by the ASC MHL history in /A001: "
         "0123456789abcdef, the clip now: " + hash + "\n",
         events::Outcome::Refused, 1},
        // Told by the size alone, without reading the clip.
        {"another size", false, sealedWith(hash, size + 1), [] {},
         "clip.avi does not match its ASC MHL hash: not edited\n  size recorded by the ASC MHL history in /A001: " +
             std::to_string(size + 1) + " bytes, the clip now: " + std::to_string(size) + " bytes\n",
         events::Outcome::Refused, 0},
        // The hash takes the clip's second status; every read after it fails.
        {"the hash's read fails", false, sealedWith(hash, size),
         [&] { Script().Before(Call::Status, 2, [&] { Script().Fail(Fault(Call::Read).Always()); }); },
         "Could not read clip.avi (read failed.)\nclip.avi was left unchanged\n", events::Outcome::Failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(original);
        settings_.refuseSealed = c.refuse;
        settings_.verifySeal = !c.refuse;
        seals_ = &c.seals;
        c.fault();
        EXPECT_EQ(Edit(), std::string(PASS) + c.message);
        EXPECT_EQ(told_.outcome(), c.outcome);
        EXPECT_EQ(Writes(), c.outcome == events::Outcome::Written ? 2u : 0u);
        if (c.outcome != events::Outcome::Written) {
            EXPECT_EQ(Disk(), original);
        }
        const std::vector<std::string> log = Log();
        const auto hashRead = std::find(log.begin(), log.end(), "read 0 " + std::to_string(seal::kHashReadSize));
        EXPECT_EQ(hashRead != log.end() ? 1u : 0u, c.hashReads);
        // Under the lock, before the first write.
        if (hashRead != log.end()) {
            EXPECT_LT(std::find(log.begin(), log.end(), "lock"), hashRead);
            EXPECT_LT(hashRead, std::find_if(log.begin(), log.end(), [](const std::string& line) {
                          return line.rfind("write", 0) == 0;
                      }));
        }
    }
    seals_ = nullptr;
}

TEST_F(EditClipTest, TheUndoRecordIsKeptAfterTheChecksAndBeforeTheFirstWrite) {
    FakeKeeper keeper(files_->log);
    settings_.undo = &keeper;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"lock", "status", "read", "status", "read", "keep", "write", "read",
                                                 "flush", "close"}));
    // The record alone takes the edited clip back to the original and the
    // original to the edited one.
    EXPECT_EQ(keeper.keptName, "clip.avi");
    EXPECT_EQ(keeper.keptSize, clip_.bytes.size());
    avi::Bytes back = Disk();
    avi::Bytes forth = clip_.bytes;
    for (const FakeKeeper::Kept& k : keeper.kept) {
        ASSERT_EQ(k.before.size(), k.after.size());
        EXPECT_TRUE(std::equal(k.after.begin(), k.after.end(), back.begin() + static_cast<std::ptrdiff_t>(k.offset)));
        std::copy(k.before.begin(), k.before.end(), back.begin() + static_cast<std::ptrdiff_t>(k.offset));
        std::copy(k.after.begin(), k.after.end(), forth.begin() + static_cast<std::ptrdiff_t>(k.offset));
    }
    EXPECT_EQ(back, clip_.bytes);
    EXPECT_EQ(forth, Disk());
}

TEST_F(EditClipTest, WithAnUndoLogFailuresSayHowToPutTheClipBack) {
    const avi::Bytes original = clip_.bytes;
    struct Case {
        const char* what;
        undo::Kept keep;
        std::function<void()> fault;
        const char* message;
        std::size_t keeps;
        std::size_t writes;
        // A clip not done is a failure to a strict run; one a stop request
        // kept from being begun is none.
        events::Outcome outcome = events::Outcome::Failed;
        bool walkEnds = false;
    };
    const Case cases[] = {
        // No record, no write: the clip stays as the log would have it.
        {"the record cannot be kept", undo::Kept::Failed, [] {},
         "Could not write the undo log day.undo (disk full.)\n"
         "Could not write clip.avi (its undo record could not be kept.)\nclip.avi was left unchanged\n",
         1, 0},
        // Every later clip would wait as long: the run ends there, once.
        {"the log stays locked", undo::Kept::LogLocked, [] {},
         "Could not write the undo log day.undo (in use by another program.)\n"
         "Could not write clip.avi (its undo record could not be kept.)\nclip.avi was left unchanged\n"
         "Stopped: the undo log day.undo stayed locked, so no later clip was touched\n",
         1, 0, events::Outcome::Failed, true},
        // The run's stop then comes after the clip, as for any other.
        {"a stop request while the log is waited for", undo::Kept::Stopped, [] {},
         "clip.avi was left unchanged\n", 1, 0, events::Outcome::Unchanged},
        // A write that never happens needs no record.
        {"changed before the record", undo::Kept::Yes,
         [&] { Script().Before(Call::Status, 2, [&] { Disk().resize(4096); }); },
         "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n", 0, 0},
        {"flush fails after the record", undo::Kept::Yes, [&] { Script().Fail(Fault(Call::Flush).Always()); },
         "Could not write clip.avi (flush failed.)\n"
         "clip.avi may be partly written; --undo=day.undo puts it back, with every other clip that log holds\n",
         1, 2},
        // Nothing to undo: the message says no more than it did.
        {"a failed write", undo::Kept::Yes, [&] { Script().Fail(Fault(Call::Write).Always()); },
         "Could not write clip.avi (write failed.)\nclip.avi was left unchanged\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(original);
        c.fault();
        FakeKeeper keeper(files_->log);
        keeper.answer = c.keep;
        settings_.undo = &keeper;
        EXPECT_EQ(Edit(), std::string(PASS) + c.message);
        const std::vector<std::string> log = Log();
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), "keep")), c.keeps);
        EXPECT_EQ(Writes(), c.writes);
        EXPECT_EQ(told_.outcome(), c.outcome);
        EXPECT_EQ(told_.level(),
                  c.outcome == events::Outcome::Failed ? events::ExitLevel::Failed : events::ExitLevel::Clean);
        EXPECT_EQ(result_.logStayedLocked, c.walkEnds);
        if (c.keep != undo::Kept::Yes) {
            EXPECT_EQ(Disk(), original);
        }
        settings_.undo = nullptr;
    }
}

// The open checks' status is taken again after the lock only when the lock
// had to be waited for: the run that held it may have changed the clip.
TEST_F(EditClipTest, TheOpensStatusServesUnlessTheLockWasWaitedFor) {
    settings_.lockWait = std::chrono::milliseconds(5000);
    platform::FileStatus atOpen;
    atOpen.kind = platform::FileKind::Regular;
    atOpen.size = Disk().size();
    EXPECT_EQ(Edit(&atOpen), PASS);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "lock");
    EXPECT_EQ(log[1].rfind("read", 0), 0u) << log[1];
    EXPECT_EQ(Disk(), Edited());

    // Shortened by the lock's holder: the open's size would run past the end.
    Reset(clip_.bytes);
    Script().Fail(Fault(Call::Lock).With(FileError::Locked));
    atOpen.size = Disk().size() + 4096;
    EXPECT_EQ(Edit(&atOpen), PASS);
    EXPECT_EQ(Disk(), Edited());
}

TEST_F(EditClipTest, ALockedClipIsWaitedForThenSkipped) {
    // Free after a few tries: waited for, then edited.
    settings_.lockWait = std::chrono::milliseconds(5000);
    Script().Fail(Fault(Call::Lock).Times(3).With(FileError::Locked));
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(files_->log.Count(Call::Lock), 4u);
    EXPECT_EQ(Disk(), Edited());

    // Never free: skipped once the wait is over, neither read nor written.
    settings_.lockWait = std::chrono::milliseconds(120);
    Reset(clip_.bytes);
    Script().Fail(Fault(Call::Lock).Always().With(FileError::Locked));
    EXPECT_EQ(Edit(), "Could not lock clip.avi (in use by another program.)\n");
    EXPECT_EQ(told_.outcome(), events::Outcome::Skipped);
    EXPECT_EQ(told_.level(), events::ExitLevel::Failed);
    EXPECT_GE(files_->log.Count(Call::Lock), 2u);
    EXPECT_EQ(Log().back(), "close");
    EXPECT_EQ(files_->log.Count(Call::Read), 0u);
    EXPECT_EQ(Disk(), clip_.bytes);

    // A file system without locks is still edited, behind the same checks.
    Reset(clip_.bytes);
    Script().Fail(Fault(Call::Lock).Always().With(FileError::Other));
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(Disk(), Edited());
}

// A dry run goes through every step that only reads, says what a real run
// would say, and writes nothing, nor flushes.
TEST_F(EditClipTest, ADryRunChecksAsARealRunDoesButNeverWrites) {
    settings_.dryRun = true;
    EXPECT_EQ(Edit(), PASS);
    EXPECT_EQ(Disk(), clip_.bytes);
    // Shared: other dry runs and readers go on; a writing run is waited for.
    EXPECT_EQ(Log().front(), "lock shared");
    EXPECT_EQ(Steps(), (std::vector<std::string>{"lock", "status", "read", "status", "read", "close"}));
    EXPECT_EQ(told_.outcome(), events::Outcome::WouldWrite);
    ASSERT_TRUE(result_.structure);
    EXPECT_EQ(structure::VerdictName(result_.structure->verdict), "sound");
    ASSERT_TRUE(result_.wouldWrite);
    const std::string lines = changes::ChangeText(*result_.wouldWrite);
    for (const char* field : {"  frame width 960 -> 1920\n", "  record version 5 -> 7\n", "  TAKE 0 -> 4\n"}) {
        EXPECT_NE(lines.find(field), std::string::npos) << field << lines;
    }

    // What would stop a real write stops the dry one, with the same words.
    Reset(clip_.bytes);
    Script().Before(Call::Status, 2, [this] { Disk()[clip_.record + 200] ^= 1; });
    EXPECT_EQ(Edit(), std::string(PASS) +
                          "Could not write clip.avi (changed by another program.)\nclip.avi was left unchanged\n");
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(told_.outcome(), events::Outcome::Failed);
    EXPECT_FALSE(result_.wouldWrite);
}

// The head is read as the pass reaches it, and a clip that turns out
// shorter than its size, or unreadable part of the way in, is reported and
// never written, whatever the pass had made of it.
TEST_F(EditClipTest, AClipThatEndsOrFailsWhileItIsReadIsNotWritten) {
    const avi::Bytes original = clip_.bytes;
    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* message;
        std::size_t sizeAfter;
    };
    const Case cases[] = {
        {"truncated after the first step",
         [&] { Script().After(Call::Read, 1, [&] { Disk().resize(100000); }); },
         "Could not read clip.avi (the file is shorter than its size.)\nclip.avi was left unchanged\n", 100000},
        {"the second step fails", [&] { Script().Fail(Fault(Call::Read).Nth(2).Always()); },
         "Could not read clip.avi (read failed.)\nclip.avi was left unchanged\n", original.size()},
        // Nothing of the clip could be had: no pass at all, as always.
        {"the first step fails", [&] { Script().Fail(Fault(Call::Read).Always()); },
         "Could not read clip.avi (read failed.)\n", original.size()},
        {"shorter than its size from the start",
         [&] {
             Disk().resize(3000);
             Script().Fail(Fault(Call::Status).Always().Claiming(3010));
         },
         "Could not read clip.avi (the file is shorter than its size.)\n", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(original);
        c.fault();
        EXPECT_EQ(Edit(), c.message);
        EXPECT_EQ(Writes(), 0u);
        EXPECT_EQ(Disk(), avi::Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(c.sizeAfter)));
        EXPECT_EQ(Log().back(), "close");
        EXPECT_EQ(told_.outcome(), events::Outcome::Failed);
    }
}

// A clip of another codec is settled by its first stream list and a
// current clip by its first frame: the head is read only as far as that,
// in the steps the tool takes, although every file runs far past it.
TEST_F(EditClipTest, ReadsOnlyAsFarAsThePassNeeds) {
    tags_ = {};
    const std::string first = "read 0 " + std::to_string(LoadSteps{}.first);
    const std::string toSecond =
        "read " + std::to_string(LoadSteps{}.first) + " " + std::to_string(LoadSteps{}.second - LoadSteps{}.first);
    struct Case {
        const char* what;
        std::function<void(avi::ClipLayout&)> layout;  // null: no stream list at all
        std::vector<std::string> reads;
        bool longOption = false;
        bool refused = false;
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
        settings_.refuseCodecStreamNotFirst = c.longOption;
        if (c.layout) {
            c.layout(layout);
            Reset(avi::BuildClip(layout).bytes);
        } else {
            Reset(avi::Bytes(3 * FILE_BUFFER_SIZE, 0));
        }
        EXPECT_EQ(Edit(), "");
        EXPECT_EQ(told_.outcome(), c.refused ? events::Outcome::Refused : events::Outcome::Unchanged);
        EXPECT_EQ(told_.level(), c.refused ? events::ExitLevel::Refused : events::ExitLevel::Clean);
        EXPECT_EQ(files_->log.Lines(Call::Read), c.reads);
        EXPECT_EQ(Writes(), 0u);
    }
}

// A report reads its clip in the same steps, and says so of a clip that
// ends or fails while it is read instead of reporting what did arrive.
TEST_F(EditClipTest, AReportReadsAsFarAsItNeedsAndNamesAClipThatEndsEarly) {
    avi::ClipLayout layout;
    layout.beforeMovi = {avi::JunkChunk(60000)};  // the first frame in the second step
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    const avi::Bytes original = avi::BuildClip(layout).bytes;
    std::string whole;
    {
        auto head = FileBuffer::Allocate();
        head->Load(std::span<const std::uint8_t>(original).first(FILE_BUFFER_SIZE));
        OutputCapture capture;
        describe::TellClipReport(describe::DescribeClip(*head, "clip.avi"), events::DefaultPrinter());
        whole = capture.text();
    }
    ASSERT_NE(whole.find("Codec clip : yes"), std::string::npos) << whole;
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::string message;  // empty: the report of the head read whole
        std::size_t reads;
    };
    const Case cases[] = {
        {"read whole", [] {}, "", 2},
        {"truncated after the first step", [&] { Script().After(Call::Read, 1, [&] { Disk().resize(20000); }); },
         "Could not read clip.avi (the file is shorter than its size.)\n", 2},
        {"the second step fails", [&] { Script().Fail(Fault(Call::Read).Nth(2).Always()); },
         "Could not read clip.avi (read failed.)\n", 2},
        {"shorter than its size from the start",
         [&] {
             Disk().resize(3000);
             Script().Fail(Fault(Call::Status).Always().Claiming(3010));
         },
         "Could not read clip.avi (the file is shorter than its size.)\n", 1},
    };
    const auto report = [&](bool tellReport, std::string& text) {
        platform::OpenedFile opened = files_->Open(kPath, platform::OpenMode::ReadOnly);
        EXPECT_TRUE(opened.file);
        files_->log.Clear();
        told_ = events::ClipLog(&events::DefaultPrinter());
        OutputCapture capture;
        const ReadResult read = ReportClip(*opened.file, "clip.avi", std::chrono::milliseconds(0), tellReport, true,
                                           *buffer_, told_);
        text = capture.text();
        return read;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(original);
        c.fault();
        std::string text;
        const ReadResult read = report(true, text);
        EXPECT_EQ(text, c.message.empty() ? whole : c.message);
        EXPECT_EQ(files_->log.Count(Call::Read), c.reads);
        EXPECT_EQ(told_.level(), c.message.empty() ? events::ExitLevel::Clean : events::ExitLevel::Failed);
        // An unread head is no one's to describe.
        EXPECT_EQ(buffer_->bytesRead == 0, !c.message.empty());
        EXPECT_EQ(read.description.has_value(), c.message.empty());
        EXPECT_EQ(Log().front(), "lock shared");
        EXPECT_EQ(Log().back(), "close");
        EXPECT_EQ(Writes(), 0u);
    }

    // For --csv the description goes to the export, not to the text.
    Reset(original);
    std::string text;
    const ReadResult read = report(false, text);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(read.description);
}

}  // namespace
}  // namespace sw::clip
