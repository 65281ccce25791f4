// The log on real files: appended records are found again in order, and a
// log damaged anywhere (a flipped byte, a torn append with later runs behind
// it, garbage) yields every whole record and names each damaged stretch.
#include "undo/undo_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_tree.h"

namespace sw::undo {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The wait handed to UndoLog::Open. It is short because one test sits it out in full while another
// handle holds the lock.
constexpr std::chrono::milliseconds kShortWait{50};

// TempTree makes a fresh directory the current one, so the tests can open logs by relative names
// as well as through Path.
class UndoLogTest : public testing_support::TempTree {
protected:
    // Expects the open to succeed without a message. A failure is recorded but does not stop the
    // test, and the returned pointer may then be null, so a caller that needs the log asserts it.
    std::unique_ptr<UndoLog> OpenLog(const std::string& path) {
        UndoLog::Opened opened = UndoLog::Open(files_, path, kShortWait);
        EXPECT_EQ(opened.message, "");
        return std::move(opened.log);
    }
    // Appends a record for `name` with one small edit at `at`.
    bool AppendEdit(UndoLog& log, const std::string& name, std::int64_t at) {
        auto buffer = FileBuffer::Allocate(4096);
        buffer->Load(std::vector<std::uint8_t>(4096, 0x11));
        // Five bytes change from 0x11 to 0x22, which gives a single range starting at `at`.
        // Records made here for names of equal length are therefore equally long.
        buffer->Fill(at, 0x22, 5);
        return log.Append(name, 4096, buffer->ChangedRanges());
    }
    // Reads the log through a handle of its own, so the tests see what is in the file and not what
    // an open UndoLog remembers. If the file cannot be opened, the failure is recorded and an
    // empty index comes back.
    LogIndex Index(const std::string& path) {
        platform::OpenedFile opened = files_.Open(path, platform::OpenMode::ReadOnly);
        EXPECT_TRUE(opened.file);
        if (!opened.file) return {};
        platform::FileStatus status;
        EXPECT_EQ(opened.file->Status(status), platform::FileError::None);
        return IndexLog(*opened.file, status.size);
    }
    // Keeps the order of the index, so comparing the result checks the order of the records as
    // well as their names.
    static std::vector<std::string> Names(const LogIndex& index) {
        std::vector<std::string> names;
        for (const LogEntry& e : index.records) names.push_back(e.fullName);
        return names;
    }

    platform::OsFileSystem files_;
};

TEST_F(UndoLogTest, RecordsOfSeveralRunsAreFoundInTheOrderTheyWereAppended) {
    const std::string path = Path("undo.log");
    {
        // The inner block ends the first run: its log is closed before the file is read back and
        // opened again.
        auto first = OpenLog(path);
        ASSERT_TRUE(first);
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_TRUE(AppendEdit(*first, "/a.avi", 10));
        EXPECT_TRUE(AppendEdit(*first, "/b.avi", 20));
    }
    const avi::Bytes afterFirst = ReadFile(path);
    auto second = OpenLog(path);
    ASSERT_TRUE(second);
    // Opening an existing log keeps it as it is.
    EXPECT_EQ(ReadFile(path), afterFirst);
    EXPECT_TRUE(AppendEdit(*second, "/a.avi", 30));

    const LogIndex index = Index(path);
    EXPECT_FALSE(index.readFailed);
    EXPECT_TRUE(index.damage.empty());
    EXPECT_EQ(Names(index), (std::vector<std::string>{"/a.avi", "/b.avi", "/a.avi"}));

    platform::OpenedFile log = files_.Open(path, platform::OpenMode::ReadOnly);
    std::vector<UndoRecord> records(3);
    // An index entry only locates a record; ReadRecord fetches its contents. The assertion stops
    // the test before an unread record is compared.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(ReadRecord(*log.file, index.records[i], records[i]));
    // Records of one run share its id and are numbered from 0 in the order of their appends; the
    // third carries the id of the second run.
    EXPECT_EQ(records[0].runId, records[1].runId);
    EXPECT_EQ(records[0].sequence, 0u);
    EXPECT_EQ(records[1].sequence, 1u);
    EXPECT_EQ(records[2].runId, second->runId());
    EXPECT_EQ(records[2].ranges.at(0).offset, 30u);
}

TEST_F(UndoLogTest, DamageIsSteppedOverAndEveryWholeRecordFound) {
    const std::string path = Path("undo.log");
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(AppendEdit(*log, "/a.avi", 10));
        ASSERT_TRUE(AppendEdit(*log, "/b.avi", 20));
        ASSERT_TRUE(AppendEdit(*log, "/c.avi", 30));
    }
    const avi::Bytes whole = ReadFile(path);
    // The names are all six characters and each record has one five-byte range, so a third of the
    // file is one record. The cases below cut and measure in this unit.
    const std::size_t one = whole.size() / 3;  // the three records are the same length
    ASSERT_EQ(whole.size(), 3 * one);

    struct Case {
        const char* what;
        avi::Bytes log;
        std::vector<std::string> found;
        std::vector<LogDamage> damage;
    };
    avi::Bytes flipped = whole;
    // One bit in the middle of the second record. That whole record, from `one` to 2 * `one`, must
    // be reported as damaged, and the third must still be found.
    flipped[one + one / 2] ^= 0x04;
    // A run killed in its second append, then a later run's record.
    avi::Bytes torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(one + one / 2));
    torn.insert(torn.end(), whole.begin() + static_cast<std::ptrdiff_t>(2 * one), whole.end());
    // Five bytes of the second record remain, fewer than the eight of its magic, so the stretch
    // has no full magic to begin with.
    avi::Bytes tornMagic(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(one + 5));
    tornMagic.insert(tornMagic.end(), whole.begin() + static_cast<std::ptrdiff_t>(2 * one), whole.end());
    avi::Bytes garbageFirst = whole;
    garbageFirst.insert(garbageFirst.begin(), 1000, 0x5A);
    avi::Bytes tornTail = whole;
    // The last record loses its final three bytes, so the remaining `one` - 3 bytes count as
    // damage and not as a record.
    tornTail.resize(whole.size() - 3);
    // Each damage entry is a position in the damaged log and a length. In the case with garbage in
    // front, the 1000 added bytes are one stretch at 0 and all three records follow it. An empty
    // log has neither records nor damage.
    const Case cases[] = {
        {"a flipped byte", flipped, {"/a.avi", "/c.avi"}, {{one, one}}},
        {"a torn record with a later run behind it", torn, {"/a.avi", "/c.avi"}, {{one, one / 2}}},
        {"a record torn inside its magic", tornMagic, {"/a.avi", "/c.avi"}, {{one, 5}}},
        {"garbage before the records", garbageFirst, {"/a.avi", "/b.avi", "/c.avi"}, {{0, 1000}}},
        {"a torn tail", tornTail, {"/a.avi", "/b.avi"}, {{2 * one, one - 3}}},
        {"nothing but garbage", avi::Bytes(5000, 0x00), {}, {{0, 5000}}},
        {"an empty log", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.log);
        const LogIndex index = Index(path);
        EXPECT_FALSE(index.readFailed);
        EXPECT_EQ(Names(index), c.found);
        // Asserted, because the loop below would otherwise index past the end of a shorter damage
        // list.
        ASSERT_EQ(index.damage.size(), c.damage.size());
        for (std::size_t i = 0; i < c.damage.size(); ++i) {
            EXPECT_EQ(index.damage[i].position, c.damage[i].position);
            EXPECT_EQ(index.damage[i].length, c.damage[i].length);
        }
    }
}

TEST_F(UndoLogTest, AMagicInsideAClipsBytesIsNoRecord) {
    const std::string path = Path("undo.log");
    auto log = OpenLog(path);
    // The clip's bytes hold a magic and a plausible header, so a reader
    // resynchronising inside them must not take them for a record.
    auto buffer = FileBuffer::Allocate(4096);
    buffer->Load(std::vector<std::uint8_t>(4096, 0));
    buffer->Write(100, RECORD_MAGIC, sizeof RECORD_MAGIC);
    // Offsets 108 and 112 lie 8 and 12 bytes behind the magic at 100, where a record keeps its
    // length and its format version.
    buffer->StoreLe32(108, 60);
    buffer->StoreLe32(112, RECORD_VERSION);
    ASSERT_TRUE(log->Append("/m.avi", 4096, buffer->ChangedRanges()));
    ASSERT_TRUE(AppendEdit(*log, "/n.avi", 20));
    avi::Bytes bytes = ReadFile(path);
    bytes[20] ^= 1;  // the first record's run id: it must now be searched through
    WriteFile(path, bytes);
    const LogIndex index = Index(path);
    EXPECT_EQ(Names(index), std::vector<std::string>{"/n.avi"});
    // A single stretch from 0 shows that the search went through the whole first record without
    // stopping at the magic inside it.
    ASSERT_EQ(index.damage.size(), 1u);
    EXPECT_EQ(index.damage[0].position, 0u);
}

TEST_F(UndoLogTest, TheLogIsFoundWhereverTheRunGoesAndLeftForNoOtherFile) {
    fs::create_directories(root_ / "logs");
    fs::create_directories(root_ / "elsewhere");
    auto log = OpenLog("logs/undo.log");
    ASSERT_TRUE(log);
    // The log was opened by a relative name. After the change of directory that name would lead
    // elsewhere, yet the append must still reach the file first opened.
    fs::current_path(root_ / "elsewhere");
    EXPECT_TRUE(AppendEdit(*log, "/a.avi", 10));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "logs"));
    EXPECT_EQ(Names(Index(Path("logs/undo.log"))), std::vector<std::string>{"/a.avi"});

    // Replaced by another file under the same name: nothing goes into that one.
    fs::rename(root_ / "logs" / "undo.log", root_ / "logs" / "old.log");
    Touch("logs/undo.log", "someone else's");
    {
        // The capture has its own block so that it ends before the next one begins. The message
        // gives the log's name as it was passed to Open.
        OutputCapture out;
        EXPECT_FALSE(AppendEdit(*log, "/b.avi", 10));
        EXPECT_EQ(out.text(), "Could not write the undo log logs/undo.log (it was moved or replaced.)\n");
    }
    // The refused append must leave the other file's bytes exactly as they were.
    EXPECT_EQ(ReadFile(root_ / "logs" / "undo.log"), avi::Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l',
                                                                 's', 'e', '\'', 's'}));
    // A missing file is told apart from a replaced one and has its own reason in the message.
    fs::remove(root_ / "logs" / "undo.log");
    OutputCapture out;
    EXPECT_FALSE(AppendEdit(*log, "/b.avi", 10));
    EXPECT_EQ(out.text(), "Could not write the undo log logs/undo.log (it was removed.)\n");
}

TEST_F(UndoLogTest, ALogThatCannotBeOpenedOrIsNoLogIsRefusedBeforeAnythingElse) {
    fs::create_directories(root_ / "adir");
    struct Case {
        std::string path;
        std::string message;
    };
    Touch("clip.avi", "RIFF....AVI LIST");
    Touch("torn.log", "SWU");  // a first append cut short: still a log
    const Case cases[] = {
        {"clip.avi", "Could not open the undo log clip.avi (it is not an undo log.)\n"},
        {"nosuch/undo.log", "Could not open the undo log nosuch/undo.log (its directory is missing.)\n"},
        {"adir", "Could not open the undo log adir (not a regular file.)\n"},
        {"adir/", "Could not open the undo log adir/ (not a regular file.)\n"},
    };
    for (const Case& c : cases) {
        // Calls Open directly, since OpenLog would count the expected message as a failure.
        const UndoLog::Opened opened = UndoLog::Open(files_, c.path, kShortWait);
        EXPECT_FALSE(opened.log) << c.path;
        EXPECT_EQ(opened.message, c.message);
    }
    // A refusal leaves no trace: the missing directory is not created, and the clip keeps its 16
    // bytes.
    EXPECT_FALSE(fs::exists(root_ / "nosuch"));
    EXPECT_EQ(ReadFile(root_ / "clip.avi").size(), 16u);
    EXPECT_TRUE(OpenLog("torn.log"));
}

TEST_F(UndoLogTest, AnAppendWaitsForTheLogsLockAndGivesUpAfterTheWait) {
    const std::string path = Path("undo.log");
    auto log = OpenLog(path);
    platform::OpenedFile holder = files_.Open(path, platform::OpenMode::ReadOnly);
    // A shared lock held through a second handle is enough to keep the append out.
    ASSERT_EQ(holder.file->TryLock(platform::LockKind::Shared), platform::FileError::None);
    {
        OutputCapture out;
        EXPECT_FALSE(AppendEdit(*log, "/a.avi", 10));
        EXPECT_EQ(out.text(), "Could not write the undo log " + path + " (in use by another program.)\n");
    }
    // The append that gave up wrote nothing, and opening a new log puts no bytes in it either.
    EXPECT_EQ(fs::file_size(path), 0u);
    // Closing the holder releases its lock. The same UndoLog can then append, so one failed
    // attempt does not end its use.
    holder.file->Close();
    EXPECT_TRUE(AppendEdit(*log, "/a.avi", 10));
}

}  // namespace
}  // namespace sw::undo
