// Putting clips back from a log, on real files: byte for byte, also when a
// write was cut short inside a range or several runs edited the same clip;
// never a clip that was changed since, nor by a record that would write
// outside its clip.
#include "undo/undo_restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/output.h"
#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_tree.h"
#include "undo/undo_log.h"

namespace sw::undo {
namespace {

namespace fs = std::filesystem;
using testing_support::Backdate;
using testing_support::Difference;
using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr std::chrono::milliseconds kShortWait{50};
// Past the first MiB, so that a write beyond it would show.
constexpr std::size_t kClipSize = FILE_BUFFER_SIZE + 300000;

struct Edit {
    std::int64_t at;
    std::vector<std::uint8_t> bytes;
};

// Three edits far apart, as an upgrade's are: near the start, in the
// middle, at the end of the first MiB; the middle one spans sectors.
std::vector<Edit> FarApart(std::uint8_t seed) {
    return {{40, std::vector<std::uint8_t>(8, seed)},
            {600000 - 700, std::vector<std::uint8_t>(1500, static_cast<std::uint8_t>(seed + 1))},
            {FILE_BUFFER_SIZE - 6, std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(seed + 2))}};
}

class UndoRestoreTest : public testing_support::TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        UndoLog::Opened opened = UndoLog::Open(files_, Path("undo.log"), kShortWait);
        ASSERT_TRUE(opened.log) << opened.message;
        log_ = std::move(opened.log);
    }

    // A clip of random bytes; none of them is 0xFF, so every edit below is
    // a change at every byte.
    avi::Bytes PutClip(const std::string& name, unsigned seed, std::size_t size = kClipSize) {
        std::mt19937 random(seed);
        avi::Bytes bytes(size);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() % 0xF0);
        WriteFile(root_ / name, bytes);
        return bytes;
    }

    // What an editing run does before the write: the record, made durable.
    // Returns the clip as the write would leave it.
    avi::Bytes LogEdit(UndoLog& log, const std::string& name, const std::vector<Edit>& edits) {
        const avi::Bytes onDisk = ReadFile(root_ / name);
        auto buffer = FileBuffer::Allocate(FILE_BUFFER_SIZE);
        buffer->Load(std::span(onDisk).first(std::min<std::size_t>(onDisk.size(), FILE_BUFFER_SIZE)));
        for (const Edit& e : edits) EXPECT_TRUE(buffer->Write(e.at, e.bytes.data(), e.bytes.size()));
        EXPECT_TRUE(log.Append(Path(name), onDisk.size(), buffer->ChangedRanges()));
        avi::Bytes edited = onDisk;
        for (const ChangedRange& r : buffer->ChangedRanges()) {
            std::copy(r.after.begin(), r.after.end(), edited.begin() + r.offset);
        }
        return edited;
    }
    avi::Bytes LogEdit(const std::string& name, const std::vector<Edit>& edits) { return LogEdit(*log_, name, edits); }

    std::string Undo(UndoOutcome& outcome, bool dryRun = false) {
        OutputCapture out;
        outcome = UndoFromLog(files_, Path("undo.log"), {dryRun, kShortWait});
        return Tidy(out.text());
    }

    platform::OsFileSystem files_;
    std::unique_ptr<UndoLog> log_;
};

TEST_F(UndoRestoreTest, EveryClipComesBackByteForByteAfterSeveralRuns) {
    const avi::Bytes a = PutClip("a.avi", 1);
    const avi::Bytes b = PutClip("b.avi", 2);
    const avi::Bytes c = PutClip("c.avi", 3, 5000);
    WriteFile(root_ / "a.avi", LogEdit("a.avi", FarApart(0xF1)));
    WriteFile(root_ / "b.avi", LogEdit("b.avi", FarApart(0xF4)));
    WriteFile(root_ / "c.avi", LogEdit("c.avi", {{4990, {0xFA, 0xFB}}}));
    {
        // A second run over a: overlapping the first run's edits, and beside them.
        auto later = UndoLog::Open(files_, Path("undo.log"), kShortWait).log;
        std::vector<Edit> edits = FarApart(0xF8);
        edits[1].at += 300;
        edits.push_back({300000, {0xFE}});
        WriteFile(root_ / "a.avi", LogEdit(*later, "a.avi", edits));
    }

    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "restored ~/a.avi\nrestored ~/c.avi\nrestored ~/b.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "b.avi"), b), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "c.avi"), c), "");
    EXPECT_EQ(outcome.restored, 3u);
    EXPECT_EQ(outcome.ExitValue(), 0);

    // Once back, a second undo finds nothing to do and writes nothing.
    const fs::file_time_type written = Backdate(root_ / "a.avi");
    EXPECT_EQ(Undo(outcome), "~/a.avi is already as it was\n~/c.avi is already as it was\n"
                             "~/b.avi is already as it was\n");
    EXPECT_EQ(fs::last_write_time(root_ / "a.avi"), written);
}

TEST_F(UndoRestoreTest, AWriteCutShortAnywhereIsPutBack) {
    const avi::Bytes original = PutClip("clip.avi", 4);
    const avi::Bytes edited = LogEdit("clip.avi", FarApart(0xF1));
    // Where a kill or a crash may stop the write: before it, after the first
    // range, and inside the long one at a sector's end (a sector is written
    // whole or not at all).
    const std::size_t long0 = 600000 - 700;
    const std::size_t insideLong = (long0 / SECTOR + 2) * SECTOR;
    struct Case {
        const char* what;
        std::size_t writtenUpTo;  // the clip holds the new bytes before this offset
        const char* out;
    };
    const Case cases[] = {
        {"nothing written", 0, "~/clip.avi is already as it was\n"},
        {"the first range", 1000, "restored ~/clip.avi\n"},
        {"half the long range", insideLong, "restored ~/clip.avi\n"},
        {"all but the last range", FILE_BUFFER_SIZE - 6, "restored ~/clip.avi\n"},
        {"everything", kClipSize, "restored ~/clip.avi\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        avi::Bytes torn = original;
        std::copy(edited.begin(), edited.begin() + static_cast<std::ptrdiff_t>(c.writtenUpTo), torn.begin());
        WriteFile(root_ / "clip.avi", torn);
        UndoOutcome outcome;
        EXPECT_EQ(Undo(outcome), c.out);
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), original), "");
    }
}

TEST_F(UndoRestoreTest, AClipChangedSinceIsLeftAloneWholly) {
    const avi::Bytes original = PutClip("clip.avi", 5);
    const avi::Bytes edited = LogEdit("clip.avi", FarApart(0xF1));
    PutClip("other.avi", 6);
    const avi::Bytes otherEdited = LogEdit("other.avi", FarApart(0xF1));

    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Neither the old nor the new byte in a range; or within one sector the
    // new bytes up to a point and the old ones after it, which no cut-short
    // write leaves behind.
    const Case cases[] = {
        {"a third value in a range", 600000, 0xFD},
        {"a range's last byte", FILE_BUFFER_SIZE - 1, 0xFD},
        {"old and new bytes mixed inside a sector", 44, original[44]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "other.avi", otherEdited);
        avi::Bytes changed = edited;
        changed[c.at] = c.value;
        WriteFile(root_ / "clip.avi", changed);
        const fs::file_time_type written = Backdate(root_ / "clip.avi");
        UndoOutcome outcome;
        EXPECT_EQ(Undo(outcome),
                  "restored ~/other.avi\n~/clip.avi was changed since it was logged and was left alone\n");
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), changed), "");
        EXPECT_EQ(fs::last_write_time(root_ / "clip.avi"), written);
        EXPECT_EQ(outcome.leftAlone, 1u);
    }
}

TEST_F(UndoRestoreTest, AClipOfAnotherLengthIsLeftAlone) {
    PutClip("clip.avi", 7);
    avi::Bytes edited = LogEdit("clip.avi", FarApart(0xF1));
    edited.push_back(0);
    WriteFile(root_ / "clip.avi", edited);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "~/clip.avi was changed since it was logged and was left alone\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), edited), "");
}

TEST_F(UndoRestoreTest, ARecordThatWouldWriteOutsideItsClipIsNotUsed) {
    const avi::Bytes original = PutClip("clip.avi", 8, 2 * FILE_BUFFER_SIZE);
    const std::uint8_t before[8] = {original[0], original[1], original[2], original[3],
                                    original[4], original[5], original[6], original[7]};
    const std::uint8_t after[8] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7};
    struct Case {
        const char* what;
        std::uint64_t loggedSize;
        Offset at;
        const char* reason;
    };
    // The clip holds the "new" bytes wherever a record says, so only the
    // record's own limits keep it from being written.
    const Case cases[] = {
        {"past the logged size", 1000, 996, "a range reaches past the clip's end"},
        {"past the first MiB", 2 * FILE_BUFFER_SIZE, FILE_BUFFER_SIZE - 4, "a range reaches past the first MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "undo.log");
        log_ = UndoLog::Open(files_, Path("undo.log"), kShortWait).log;
        avi::Bytes onDisk = original;
        std::copy(std::begin(after), std::end(after), onDisk.begin() + c.at);
        WriteFile(root_ / "clip.avi", onDisk);
        const ChangedRange range{c.at, before, after};
        ASSERT_TRUE(log_->Append(Path("clip.avi"), c.loggedSize, std::span(&range, 1)));
        UndoOutcome outcome;
        EXPECT_EQ(Undo(outcome), std::string("~/clip.avi was left alone (its undo record is not to be trusted: ") +
                                     c.reason + ".)\n");
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), onDisk), "");
        EXPECT_EQ(outcome.leftAlone, 1u);
    }
}

TEST_F(UndoRestoreTest, ADamagedLogIsReportedAndItsWholeRecordsStillUsed) {
    const avi::Bytes a = PutClip("a.avi", 9);
    const avi::Bytes b = PutClip("b.avi", 10);
    WriteFile(root_ / "a.avi", LogEdit("a.avi", FarApart(0xF1)));
    const std::uint64_t firstEnd = fs::file_size(root_ / "undo.log");
    const avi::Bytes bEdited = LogEdit("b.avi", FarApart(0xF1));
    // b's record torn by a kill (its clip never written), then a later run.
    avi::Bytes log = ReadFile(root_ / "undo.log");
    log.resize(firstEnd + 100);
    WriteFile(root_ / "undo.log", log);
    {
        auto later = UndoLog::Open(files_, Path("undo.log"), kShortWait).log;
        WriteFile(root_ / "a.avi", LogEdit(*later, "a.avi", {{500, {0xFC, 0xFD}}}));
    }
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Skipped 100 bytes at offset " + std::to_string(firstEnd) + " of the undo log " +
                                 Tidy(Path("undo.log")) + " (not a whole record.)\nrestored ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "b.avi"), b), "");
    ASSERT_EQ(outcome.damage.size(), 1u);
    EXPECT_EQ(outcome.damage[0].position, firstEnd);
    EXPECT_EQ(outcome.damage[0].length, 100u);
    EXPECT_EQ(outcome.records, 2u);
    EXPECT_EQ(outcome.ExitValue(), 0);
}

TEST_F(UndoRestoreTest, ALogThatCannotBeReadRestoresNothing) {
    log_.reset();
    struct Case {
        const char* what;
        std::string path;
        std::string out;
    };
    fs::create_directories(root_ / "adir");
    const Case cases[] = {
        {"missing", Path("gone.log"), "Could not open the undo log ~/gone.log (file missing.)\n"},
        {"a directory", Path("adir"), "Could not open the undo log ~/adir (not a regular file.)\n"},
    };
    for (const Case& c : cases) {
        OutputCapture out;
        const UndoOutcome outcome = UndoFromLog(files_, c.path, {false, kShortWait});
        EXPECT_EQ(Tidy(out.text()), c.out) << c.what;
        EXPECT_TRUE(outcome.logUnusable);
        EXPECT_EQ(outcome.ExitValue(), 2);
    }
    Touch("garbage.log", std::string(3000, 'x'));
    OutputCapture out;
    EXPECT_EQ(UndoFromLog(files_, Path("garbage.log"), {false, kShortWait}).ExitValue(), 0);
    EXPECT_EQ(Tidy(out.text()), "Skipped 3000 bytes at offset 0 of the undo log ~/garbage.log (not a whole record.)\n"
                                "The undo log ~/garbage.log holds no records\n");
}

TEST_F(UndoRestoreTest, ADryRunSaysWhatItWouldRestoreAndWritesNothing) {
    PutClip("a.avi", 11);
    const avi::Bytes edited = LogEdit("a.avi", FarApart(0xF1));
    WriteFile(root_ / "a.avi", edited);
    PutClip("b.avi", 12);
    LogEdit("b.avi", FarApart(0xF1));
    const fs::file_time_type written = Backdate(root_ / "a.avi");
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome, true), "~/b.avi is already as it was\nwould restore ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), edited), "");
    EXPECT_EQ(fs::last_write_time(root_ / "a.avi"), written);
}

TEST_F(UndoRestoreTest, AClipThatCannotBeHadIsNamedAndTheOthersStillRestored) {
    const avi::Bytes a = PutClip("a.avi", 13);
    PutClip("gone.avi", 14);
    PutClip("held.avi", 15);
    PutClip("locked.avi", 16);
    WriteFile(root_ / "a.avi", LogEdit("a.avi", FarApart(0xF1)));
    WriteFile(root_ / "gone.avi", LogEdit("gone.avi", FarApart(0xF1)));
    WriteFile(root_ / "held.avi", LogEdit("held.avi", FarApart(0xF1)));
    WriteFile(root_ / "locked.avi", LogEdit("locked.avi", FarApart(0xF1)));
    fs::remove(root_ / "gone.avi");
    // No write permission bit: protected even from a run as root.
    fs::permissions(root_ / "held.avi", fs::perms::owner_read | fs::perms::group_read);
    platform::OpenedFile holder = files_.Open(Path("locked.avi"), platform::OpenMode::ReadOnly);
    ASSERT_EQ(holder.file->TryLock(platform::LockKind::Shared), platform::FileError::None);
    const avi::Bytes held = ReadFile(root_ / "held.avi");

    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Could not lock ~/locked.avi (in use by another program.)\n"
                             "Could not open ~/held.avi for writing (check file permissions.)\n"
                             "Could not open ~/gone.avi for reading (file missing.)\n"
                             "restored ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "held.avi"), held), "");
    EXPECT_EQ(outcome.failed, 3u);
    EXPECT_EQ(outcome.restored, 1u);
}

TEST_F(UndoRestoreTest, TheLogItselfIsNeverWritten) {
    // A record naming the log with the log's own length, as a run over "*"
    // could have made had it not left the log out.
    const std::uint8_t before[2] = {0x33, 0x33};
    const std::uint8_t after[2] = {0x44, 0x44};
    const ChangedRange range{10, before, after};
    const std::uint64_t length = EncodeRecord(0, 0, Path("undo.log"), 0, std::span(&range, 1)).size();
    ASSERT_TRUE(log_->Append(Path("undo.log"), length, std::span(&range, 1)));
    const avi::Bytes log = ReadFile(root_ / "undo.log");
    ASSERT_EQ(log.size(), length);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "~/undo.log was left alone (it is the undo log.)\n");
    EXPECT_EQ(ReadFile(root_ / "undo.log"), log);
}

// The real files, but one call on a clip fails, as one can on a disk that
// is full or failing, or for a write the system could not keep.
enum class Fault { Close, StatusUnderTheLock, Read, SecondWrite, DiskFull, Flush };

class FaultyFile final : public platform::File {
public:
    FaultyFile(std::unique_ptr<platform::File> file, Fault fault) : file_(std::move(file)), fault_(fault) {}
    platform::FileError Status(platform::FileStatus& out) override {
        // The first status is the open checks'.
        if (fault_ == Fault::StatusUnderTheLock && ++statuses_ == 2) return platform::FileError::Io;
        return file_->Status(out);
    }
    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        if (fault_ == Fault::Read) return {0, platform::FileError::Io};
        return file_->ReadAt(offset, data, size);
    }
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        if (fault_ == Fault::DiskFull) return {0, platform::FileError::NoSpace};
        if (fault_ == Fault::SecondWrite && ++writes_ == 2) return {0, platform::FileError::Io};
        return file_->WriteAt(offset, data, size);
    }
    platform::FileError TryLock(platform::LockKind kind) override { return file_->TryLock(kind); }
    platform::FileError FlushToDisk() override {
        file_->FlushToDisk();
        return fault_ == Fault::Flush ? platform::FileError::Io : platform::FileError::None;
    }
    platform::FileError Close() override {
        const platform::FileError error = file_->Close();
        return fault_ == Fault::Close ? platform::FileError::Other : error;
    }

private:
    std::unique_ptr<platform::File> file_;
    Fault fault_;
    int statuses_ = 0;
    int writes_ = 0;
};

class FaultyFileSystem final : public platform::FileSystem {
public:
    FaultyFileSystem(std::string log, Fault fault) : log_(std::move(log)), fault_(fault) {}
    platform::OpenedFile Open(const std::string& path, platform::OpenMode mode) override {
        platform::OpenedFile opened = files_.Open(path, mode);
        if (opened.file && path != log_) opened.file = std::make_unique<FaultyFile>(std::move(opened.file), fault_);
        return opened;
    }
    platform::OpenedFile Open(const platform::Directory& directory, const std::string& name,
                              platform::OpenMode mode) override {
        return files_.Open(directory, name, mode);
    }
    platform::OpenedDirectory OpenDirectory(const std::string& path) override { return files_.OpenDirectory(path); }
    platform::OpenedDirectory OpenDirectory(const platform::Directory& parent, const std::string& name) override {
        return files_.OpenDirectory(parent, name);
    }

private:
    platform::OsFileSystem files_;
    std::string log_;
    Fault fault_;
};

TEST_F(UndoRestoreTest, AFailedCloseAfterARestoreIsAFailure) {
    const avi::Bytes a = PutClip("a.avi", 17);
    WriteFile(root_ / "a.avi", LogEdit("a.avi", FarApart(0xF1)));
    FaultyFileSystem files(Path("undo.log"), Fault::Close);
    UndoOutcome outcome;
    {
        OutputCapture out;
        outcome = UndoFromLog(files, Path("undo.log"), {false, kShortWait});
        EXPECT_EQ(Tidy(out.text()), "restored ~/a.avi\nCould not close ~/a.avi (close failed.)\n");
    }
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    ASSERT_EQ(outcome.clips.size(), 1u);
    EXPECT_EQ(outcome.clips[0].verdict, Verdict::Failed);
    EXPECT_EQ(Tidy(outcome.clips[0].message), "restored ~/a.avi; Could not close ~/a.avi (close failed.)");
    EXPECT_EQ(Tidy(outcome.clips[0].error), "Could not close ~/a.avi (close failed.)");
    EXPECT_EQ(outcome.restored, 0u);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(outcome.Tally().failed, 1u);
    EXPECT_EQ(outcome.ExitValue(true), 2);
}

// A restore that fails is a failure with its own words. One cut short is not
// put back: each sector it leaves holds a state the log accounts for, so
// undoing again finishes it.
TEST_F(UndoRestoreTest, ARestoreThatFailsSaysSoAndUndoingAgainFinishesIt) {
    struct Case {
        const char* what;
        Fault fault;
        const char* out;
        const char* again;  // what an undo without the fault says next
    };
    const char* restored = "restored ~/a.avi\n";
    const Case cases[] = {
        {"the status under the lock", Fault::StatusUnderTheLock, "Could not open ~/a.avi (read or write failed.)\n",
         restored},
        {"the read", Fault::Read, "Could not read ~/a.avi (read failed.)\n", restored},
        {"the second write", Fault::SecondWrite,
         "Could not write ~/a.avi (write failed.)\n~/a.avi may be partly restored; undo again to finish it\n", restored},
        {"a full disk", Fault::DiskFull,
         "Could not write ~/a.avi (disk full.)\n~/a.avi may be partly restored; undo again to finish it\n", restored},
        {"the flush", Fault::Flush,
         "Could not write ~/a.avi (flush failed.)\n~/a.avi may be partly restored; undo again to finish it\n",
         "~/a.avi is already as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ / "undo.log");
        log_ = UndoLog::Open(files_, Path("undo.log"), kShortWait).log;
        const avi::Bytes a = PutClip("a.avi", 18);
        WriteFile(root_ / "a.avi", LogEdit("a.avi", FarApart(0xF1)));
        FaultyFileSystem files(Path("undo.log"), c.fault);
        UndoOutcome outcome;
        {
            OutputCapture out;
            outcome = UndoFromLog(files, Path("undo.log"), {false, kShortWait});
            EXPECT_EQ(Tidy(out.text()), c.out);
        }
        ASSERT_EQ(outcome.clips.size(), 1u);
        EXPECT_EQ(outcome.clips[0].verdict, Verdict::Failed);
        // Nothing was printed for the clip before its failure.
        EXPECT_EQ(outcome.clips[0].error, outcome.clips[0].message);
        EXPECT_EQ(outcome.ExitValue(true), 2);
        EXPECT_EQ(Undo(outcome), c.again);
        EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    }
}

}  // namespace
}  // namespace sw::undo
