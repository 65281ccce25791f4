// The log on real files: appended records are found again in order, each
// linked to its clip's record before it, also across runs appending at the
// same time; a log damaged anywhere (a flipped byte, a torn append with
// later runs behind it, garbage) yields every whole record and names each
// damaged stretch once; and any log, however crafted, is read in time and
// reads proportional to its length.
#include "undo/undo_log.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/output.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "tests/support/child_run.h"
#include "tests/support/files.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/temp_tree.h"

namespace sw::undo {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The wait handed to UndoLog::Open. It is short because one test sits it out in full while another
// handle holds the lock.
constexpr std::chrono::milliseconds kShortWait{50};

class UndoLogTest : public testing_support::TempTree {
protected:
    std::unique_ptr<UndoLog> OpenLog(const std::string& path) {
        UndoLog::Opened opened = UndoLog::Open(files_, path, kShortWait);
        EXPECT_EQ(opened.message(), "");
        return std::move(opened.log);
    }
    // Appends a record for `name` with one small edit at `at`.
    Kept AppendEdit(UndoLog& log, const std::string& name, std::int64_t at) {
        auto buffer = FileBuffer::Allocate(4096);
        buffer->Load(std::vector<std::uint8_t>(4096, 0x11));
        buffer->Fill(at, 0x22, 5);
        return log.Append(name, 4096, *buffer, buffer->ChangedRanges());
    }
    LogIndex Index(const std::string& path, platform::FileSystem* through = nullptr) {
        platform::FileSystem& files = through != nullptr ? *through : files_;
        platform::OpenedFile opened = files.Open(path, platform::OpenMode::ReadOnly);
        EXPECT_TRUE(opened.file);
        if (!opened.file) return {};
        platform::FileStatus status;
        EXPECT_EQ(opened.file->Status(status), platform::FileError::None);
        return IndexLog(*opened.file, 0, status.size);
    }
    static std::vector<std::string> Names(const LogIndex& index) {
        std::vector<std::string> names;
        for (const LogRecord& e : index.records) names.push_back(e.record.fullName);
        return names;
    }

    platform::OsFileSystem files_;
};

TEST_F(UndoLogTest, RecordsOfSeveralRunsAreFoundInOrderEachLinkedToItsClipsLastOne) {
    const std::string path = Path("undo.log");
    {
        auto first = OpenLog(path);
        ASSERT_TRUE(first);
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(AppendEdit(*first, "/a.avi", 10), Kept::Yes);
        EXPECT_EQ(AppendEdit(*first, "/b.avi", 20), Kept::Yes);
    }
    const avi::Bytes afterFirst = ReadFile(path);
    auto second = OpenLog(path);
    ASSERT_TRUE(second);
    // Opening an existing log keeps it as it is.
    EXPECT_EQ(ReadFile(path), afterFirst);
    // A third run, opened before the second appends, still links to it:
    // each append reads what others appended since.
    auto third = OpenLog(path);
    EXPECT_EQ(AppendEdit(*second, "/a.avi", 30), Kept::Yes);
    EXPECT_EQ(AppendEdit(*third, "/a.avi", 40), Kept::Yes);

    const LogIndex index = Index(path);
    EXPECT_FALSE(index.readFailed);
    EXPECT_TRUE(index.damage.empty());
    EXPECT_EQ(index.end, fs::file_size(path));
    ASSERT_EQ(Names(index), (std::vector<std::string>{"/a.avi", "/b.avi", "/a.avi", "/a.avi"}));
    const auto record = [&](std::size_t i) -> const UndoRecord& { return index.records[i].record; };
    EXPECT_EQ(record(0).runId, record(1).runId);
    EXPECT_EQ(record(0).sequence, 0u);
    EXPECT_EQ(record(1).sequence, 1u);
    EXPECT_EQ(record(2).runId, second->runId());
    EXPECT_EQ(record(2).ranges.at(0).offset, 30u);
    EXPECT_FALSE(record(0).previous.present());
    EXPECT_FALSE(record(1).previous.present());
    EXPECT_EQ(record(2).previous, record(0).Link());
    EXPECT_EQ(record(3).previous, record(2).Link());
    UndoRecord copy = record(0);
    EXPECT_EQ(index.records[1].position, index.records[0].position + EncodeRecord(copy).size());
}

TEST_F(UndoLogTest, DamageIsSteppedOverAndEveryWholeRecordFound) {
    const std::string path = Path("undo.log");
    {
        auto log = OpenLog(path);
        ASSERT_EQ(AppendEdit(*log, "/a.avi", 10), Kept::Yes);
        ASSERT_EQ(AppendEdit(*log, "/b.avi", 20), Kept::Yes);
        ASSERT_EQ(AppendEdit(*log, "/c.avi", 30), Kept::Yes);
    }
    const avi::Bytes whole = ReadFile(path);
    const std::size_t one = whole.size() / 3;  // the three records are the same length
    ASSERT_EQ(whole.size(), 3 * one);

    struct Case {
        const char* what;
        avi::Bytes log;
        std::vector<std::string> found;
        std::vector<LogDamage> damage;
    };
    avi::Bytes flipped = whole;
    flipped[one + one / 2] ^= 0x04;
    // A run killed in its second append, then a later run's record.
    avi::Bytes torn(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(one + one / 2));
    torn.insert(torn.end(), whole.begin() + static_cast<std::ptrdiff_t>(2 * one), whole.end());
    avi::Bytes tornMagic(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(one + 5));
    tornMagic.insert(tornMagic.end(), whole.begin() + static_cast<std::ptrdiff_t>(2 * one), whole.end());
    avi::Bytes garbageFirst = whole;
    garbageFirst.insert(garbageFirst.begin(), 1000, 0x5A);
    avi::Bytes tornTail = whole;
    tornTail.resize(whole.size() - 3);
    // Two damaged records side by side are one stretch, told once.
    avi::Bytes twoFlipped = flipped;
    twoFlipped[2 * one + 30] ^= 0x10;
    const Case cases[] = {
        {"a flipped byte", flipped, {"/a.avi", "/c.avi"}, {{one, one}}},
        {"two damaged records in a row", twoFlipped, {"/a.avi"}, {{one, 2 * one}}},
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
    buffer->StoreLe32(108, 80);
    buffer->StoreLe32(112, RECORD_VERSION);
    ASSERT_EQ(log->Append("/m.avi", 4096, *buffer, buffer->ChangedRanges()), Kept::Yes);
    ASSERT_EQ(AppendEdit(*log, "/n.avi", 20), Kept::Yes);
    avi::Bytes bytes = ReadFile(path);
    bytes[20] ^= 1;  // the first record's run id: it must now be searched through
    WriteFile(path, bytes);
    const LogIndex index = Index(path);
    EXPECT_EQ(Names(index), std::vector<std::string>{"/n.avi"});
    ASSERT_EQ(index.damage.size(), 1u);
    EXPECT_EQ(index.damage[0].position, 0u);
}

// A log made to cost the most: a record header every 16 bytes, each
// announcing half the log; or records sealed with a checksum that holds
// over fields that do not add up, 4 KiB apart, each reaching over the next.
// Each byte is read a bounded number of times, and nothing is taken for a
// record.
TEST_F(UndoLogTest, AnyLogIsReadInReadsProportionalToItsLength) {
    constexpr std::size_t kSize = 2u << 20;
    constexpr auto kHalf = static_cast<std::uint32_t>(kSize / 2);
    const auto header = [](avi::Bytes& log, std::size_t at) {
        std::memcpy(log.data() + at, RECORD_MAGIC, sizeof RECORD_MAGIC);
        StoreLe32(log.data() + at + 8, kHalf);
        StoreLe32(log.data() + at + 12, RECORD_VERSION);
    };
    const avi::Bytes halves = testing_support::HeaderEvery16Bytes(kSize, kHalf);
    avi::Bytes sealed(kSize, 0x33);
    for (std::size_t at = 0; at <= kSize - kHalf; at += 4096) {
        header(sealed, at);
        StoreLe32(sealed.data() + at + 28, 0xFFFFFFF0u);  // a name longer than the record
    }
    // Each checksum covers those of the records before it, none of those after.
    for (std::size_t at = 0; at <= kSize - kHalf; at += 4096) {
        StoreLe32(sealed.data() + at + kHalf - 4, Crc32(std::span(sealed).subspan(at, kHalf - 4)));
    }
    struct Case {
        const char* what;
        const avi::Bytes& log;
    };
    for (const Case& c : {Case{"headers every 16 bytes", halves}, Case{"sealed records over each other", sealed}}) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "crafted.log", c.log);
        testing_support::ScriptedFileSystem counted(files_);
        const LogIndex index = Index(Path("crafted.log"), &counted);
        EXPECT_FALSE(index.readFailed);
        EXPECT_TRUE(index.records.empty());
        ASSERT_EQ(index.damage.size(), 1u);
        EXPECT_EQ(index.damage[0].length, kSize);
        EXPECT_LE(counted.log.Moved(testing_support::Call::Read), 3 * kSize + 4096);
    }
}

TEST_F(UndoLogTest, AStopRequestEndsTheReading) {
    const std::string path = Path("undo.log");
    {
        auto log = OpenLog(path);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(AppendEdit(*log, "/a.avi", 10 + i), Kept::Yes);
    }
    // In a child: the flag a stop request raises stays up for the process.
    const testing_support::ChildRun child = testing_support::RunInChild([&] {
        platform::CatchInterrupts();
        ::raise(SIGTERM);
        platform::OpenedFile opened = files_.Open(path, platform::OpenMode::ReadOnly);
        const LogIndex stopped = IndexLog(*opened.file, 0, fs::file_size(path), true);
        const LogIndex read = IndexLog(*opened.file, 0, fs::file_size(path), false);
        return stopped.stopped && stopped.records.empty() && !read.stopped && read.records.size() == 3 ? 0 : 1;
    });
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitValue, 0);

    // A crafted log holds no record whose reading would look: the stop is
    // seen in every pass, also when it comes with the last read of the last.
    constexpr std::size_t kSize = 1u << 20;  // 16 steps a pass
    WriteFile(root_ / "crafted.log", testing_support::HeaderEvery16Bytes(kSize, kSize / 2));
    for (const int read : {1, 16, 17, 32}) {
        SCOPED_TRACE(read);
        const testing_support::ChildRun stoppedAt = testing_support::RunInChild([&] {
            platform::CatchInterrupts();
            testing_support::ScriptedFileSystem scripted(files_);
            scripted.script.After(testing_support::Call::Read, read, [] { ::raise(SIGTERM); });
            platform::OpenedFile opened = scripted.Open(Path("crafted.log"), platform::OpenMode::ReadOnly);
            return IndexLog(*opened.file, 0, kSize, true).stopped ? 0 : 1;
        });
        ASSERT_TRUE(stoppedAt.ended);
        EXPECT_EQ(stoppedAt.exitValue, 0);
    }
}

TEST_F(UndoLogTest, TheLogIsFoundWhereverTheRunGoesAndLeftForNoOtherFile) {
    fs::create_directories(root_ / "logs");
    fs::create_directories(root_ / "elsewhere");
    auto log = OpenLog("logs/undo.log");
    ASSERT_TRUE(log);
    fs::current_path(root_ / "elsewhere");
    EXPECT_EQ(AppendEdit(*log, "/a.avi", 10), Kept::Yes);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "logs"));
    EXPECT_EQ(Names(Index(Path("logs/undo.log"))), std::vector<std::string>{"/a.avi"});

    // Replaced by another file under the same name: nothing goes into that one.
    fs::rename(root_ / "logs" / "undo.log", root_ / "logs" / "old.log");
    Touch("logs/undo.log", "someone else's");
    {
        OutputCapture out;
        EXPECT_EQ(AppendEdit(*log, "/b.avi", 10), Kept::Failed);
        EXPECT_EQ(out.text(), "Could not write the undo log logs/undo.log (it was moved or replaced.)\n");
    }
    EXPECT_EQ(ReadFile(root_ / "logs" / "undo.log"), avi::Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l',
                                                                 's', 'e', '\'', 's'}));
    fs::remove(root_ / "logs" / "undo.log");
    OutputCapture out;
    EXPECT_EQ(AppendEdit(*log, "/b.avi", 10), Kept::Failed);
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
        const UndoLog::Opened opened = UndoLog::Open(files_, c.path, kShortWait);
        EXPECT_FALSE(opened.log) << c.path;
        EXPECT_EQ(opened.message(), c.message);
    }
    EXPECT_FALSE(fs::exists(root_ / "nosuch"));
    EXPECT_EQ(ReadFile(root_ / "clip.avi").size(), 16u);
    auto torn = OpenLog("torn.log");
    ASSERT_TRUE(torn);
    EXPECT_EQ(AppendEdit(*torn, "/a.avi", 10), Kept::Yes);
    EXPECT_EQ(Names(Index(Path("torn.log"))), std::vector<std::string>{"/a.avi"});
}

// The wait answers a stop request; one that runs out says the log stayed
// locked, so that the run stops there instead of waiting as long per clip.
TEST_F(UndoLogTest, AnAppendWaitsForTheLogsLockAndAnswersAStopRequest) {
    const std::string path = Path("undo.log");
    auto log = OpenLog(path);
    platform::OpenedFile holder = files_.Open(path, platform::OpenMode::ReadOnly);
    ASSERT_EQ(holder.file->TryLock(platform::LockKind::Shared), platform::FileError::None);
    {
        OutputCapture out;
        EXPECT_EQ(AppendEdit(*log, "/a.avi", 10), Kept::LogLocked);
        EXPECT_EQ(out.text(), "Could not write the undo log " + path + " (in use by another program.)\n");
    }
    EXPECT_EQ(fs::file_size(path), 0u);

    const testing_support::ChildRun child = testing_support::RunInChild([&] {
        auto waiting = UndoLog::Open(files_, path, std::chrono::milliseconds(60000)).log;
        platform::CatchInterrupts();
        ::raise(SIGINT);
        OutputCapture out;
        return AppendEdit(*waiting, "/a.avi", 10) == Kept::Stopped && out.text().empty() ? 0 : 1;
    }, 30);
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitValue, 0);
    EXPECT_EQ(fs::file_size(path), 0u);

    holder.file->Close();
    EXPECT_EQ(AppendEdit(*log, "/a.avi", 10), Kept::Yes);
}

// Clips worked on side by side: the records that come while the log is
// busy go in together, one lock, one write and one flush for the group,
// each linked to its clip's last record, one of the same group included.
TEST_F(UndoLogTest, RecordsThatComeTogetherAreAppendedAndFlushedAsOneGroup) {
    constexpr int THREADS = 8;
    constexpr int EACH = 20;
    const std::string path = Path("undo.log");
    testing_support::ScriptedFileSystem counted(files_);
    UndoLog::Opened opened = UndoLog::Open(counted, path, std::chrono::milliseconds(30000));
    ASSERT_TRUE(opened.log);
    UndoLog& log = *opened.log;
    // Held by another program at first, so that every thread's first record
    // waits for the same group.
    platform::OpenedFile holder = files_.Open(path, platform::OpenMode::ReadOnly);
    ASSERT_EQ(holder.file->TryLock(platform::LockKind::Shared), platform::FileError::None);
    std::vector<Kept> kept(THREADS * EACH, Kept::Failed);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                // Every thread edits the shared clip too.
                const std::string name = i % 4 == 0 ? "/shared.avi" : "/clip_" + std::to_string(t) + ".avi";
                kept[static_cast<std::size_t>(t * EACH + i)] = AppendEdit(log, name, 10 + i);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.file->Close();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), Kept::Yes), THREADS * EACH);

    const LogIndex index = Index(path);
    ASSERT_EQ(index.records.size(), static_cast<std::size_t>(THREADS * EACH));
    EXPECT_TRUE(index.damage.empty());
    // Each clip's records form one chain back from its last, in log order.
    std::map<std::string, RecordLink> last;
    for (const LogRecord& entry : index.records) {
        const auto found = last.find(entry.record.fullName);
        EXPECT_EQ(entry.record.previous, found == last.end() ? RecordLink{} : found->second) << entry.record.fullName;
        last[entry.record.fullName] = entry.record.Link();
    }
    EXPECT_EQ(counted.log.Count(testing_support::Call::Flush), counted.log.Count(testing_support::Call::Write));
    EXPECT_LT(counted.log.Count(testing_support::Call::Flush), static_cast<std::size_t>(THREADS * EACH));
}

}  // namespace
}  // namespace sw::undo
