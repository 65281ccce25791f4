/*
 * Checks what ProcessFile does with one clip: how it opens, reads, edits, writes back and closes
 * it, and what it tells and counts when one of these steps fails. Each call goes through a
 * scripted file system that logs the calls and can make chosen ones fail, laid over real files in
 * a temporary tree or over a disk in memory. A fixture's Process captures the output and hands the
 * run state from one call to the next, so counts add up within a test. Rescript must come between
 * cases, or the faults and log of one would reach into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/output.h"
#include "driver/process_file.h"
#include "report/reporter.h"
#include "platform/file.h"
#include "tests/support/child_run.h"
#include "tests/support/files.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/temp_tree.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

using platform::FileError;
using platform::OpenMode;
using testing_support::Call;
using testing_support::Fault;
using testing_support::CallLog;
using testing_support::LoggedCall;
using testing_support::MemoryFileSystem;
using testing_support::ScriptedFileSystem;

// Without a mode, opens in every mode count. A dry run's question whether an open would succeed is
// logged as CheckOpen and is not counted here.
std::size_t Opens(const CallLog& log, std::optional<OpenMode> mode = std::nullopt) {
    return static_cast<std::size_t>(std::count_if(log.calls.begin(), log.calls.end(), [&](const LoggedCall& c) {
        return c.call == Call::Open && (!mode || c.mode == *mode);
    }));
}

// Each read began where the one before ended; where the last one ended.
bool ReadsFollowOn(const CallLog& log, std::uint64_t& end) {
    // The expected position starts at 0, so the first read has to begin at the start of the file.
    // With no reads at all the answer is true and the end is 0, which is why callers check the end
    // as well.
    bool followOn = true;
    end = 0;
    for (const LoggedCall& c : log.calls) {
        if (c.call != Call::Read) continue;
        followOn = followOn && c.offset == end;
        end = c.offset + c.size;
    }
    return followOn;
}

// Opens in `mode` fail so, and a dry run's question whether one would.
void FailOpens(ScriptedFileSystem& files, OpenMode mode, FileError error) {
    // The faults stay until Rescript clears the script. Both calls get the same error, so a real
    // run and a dry run meet the same obstacle.
    files.script.Fail(Fault(Call::Open).Always().With(error).In(mode));
    files.script.Fail(Fault(Call::CheckOpen).Always().With(error).In(mode));
}

// The tests of what the system itself does with a file: its kinds, its
// permissions, its names.
class ProcessFileTest : public testing_support::TempTree {
protected:
    // Runs one file the way a batch would and returns what was told, with "~" for the temporary
    // tree. A file system given as the second argument replaces the scripted one, and then nothing
    // reaches the log.
    std::string Process(const std::string& name, platform::FileSystem* through = nullptr) {
        OutputCapture capture;
        Batch batch(options_, reporter_, through != nullptr ? *through : files_, *buffer_);
        // Each call builds a new Batch, so the state is moved in before the run and out again
        // after it. Without the way back, filesOpened would start afresh with every file.
        batch.state = std::move(state_);
        ProcessFile(name, batch);
        state_ = std::move(batch.state);
        return Tidy(capture.text());
    }
    // Clears faults and log but not the run state: filesOpened keeps counting across the cases of
    // a test.
    void Rescript() {
        files_.script.Clear();
        files_.log.Clear();
    }

    // The scripted file system is built over this one, so this has to be declared first.
    platform::OsFileSystem os_;
    ScriptedFileSystem files_{os_};
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    Options options_;
    report::TextReporter reporter_;
    RunState state_;
};

// The tests of what the tool does with what it is given, in memory, in
// the directory /clips.
class ProcessFileInMemoryTest : public testing::Test {
protected:
    // Entering the directory lets the tests use bare names such as "half.avi" and still see
    // /clips/half.avi in the messages. If it fails, the test body is not run.
    void SetUp() override {
        disk_.AddDirectory("/clips");
        ASSERT_TRUE(disk_.EnterTypedDirectory("/clips"));
    }
    // Takes the buffer as a parameter so that a test can try other capacities; the form with a
    // name alone uses the fixture's own buffer.
    std::string Process(const std::string& name, FileBuffer& buffer) {
        OutputCapture capture;
        Batch batch(options_, reporter_, files_, buffer);
        batch.state = std::move(state_);
        ProcessFile(name, batch);
        state_ = std::move(batch.state);
        return capture.text();
    }
    std::string Process(const std::string& name) { return Process(name, *buffer_); }
    void Rescript() {
        files_.script.Clear();
        files_.log.Clear();
    }

    MemoryFileSystem disk_;
    ScriptedFileSystem files_{disk_};
    // Refers to the log inside files_, so it must be declared after it. Rescript empties that log
    // in place, which keeps the reference good.
    CallLog& log_ = files_.log;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    Options options_;
    report::TextReporter reporter_;
    RunState state_;
};

TEST_F(ProcessFileInMemoryTest, EmptyFileIsCountedAndAnnouncedOnly) {
    disk_.AddFile("empty.avi");
    EXPECT_EQ(Process("empty.avi"), "\nopened: /clips/empty.avi\n");
    EXPECT_EQ(state_.filesOpened, 1u);
    EXPECT_EQ(buffer_->bytesRead, 0u);
    EXPECT_EQ(log_.Count(Call::Write), 0u);
    EXPECT_EQ(log_.Count(Call::Close), 1u);
}

TEST_F(ProcessFileInMemoryTest, ReadsOnlyTheHeadOfALongFileAndLeavesItAlone) {
    MemoryFileSystem::Bytes content(3 * FILE_BUFFER_SIZE);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::uint8_t& c : content) c = static_cast<std::uint8_t>(random());
    disk_.AddFile("long.avi", content);

    struct Case {
        std::size_t capacity;
        std::uint32_t expectedRead;
    };
    // The smaller of the buffer's capacity and FILE_BUFFER_SIZE limits what is read: a buffer of
    // twice the size still gets one FILE_BUFFER_SIZE, and one of 100 bytes gets 100.
    const Case cases[] = {{FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {2 * FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        Rescript();
        std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate(c.capacity);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(Process("long.avi", *buffer), "\nopened: /clips/long.avi\n");
        // No stream list: the whole head is needed, read in a few steps
        // one after the other.
        std::uint64_t readEnd = 0;
        EXPECT_LE(log_.Count(Call::Read), 4u);
        EXPECT_TRUE(ReadsFollowOn(log_, readEnd));
        EXPECT_EQ(readEnd, c.expectedRead);
        EXPECT_EQ(buffer->bytesRead, c.expectedRead);
        EXPECT_EQ(std::memcmp(buffer->data(), content.data(), c.expectedRead), 0);
        EXPECT_EQ(log_.Count(Call::Write), 0u);
    }
    EXPECT_EQ(disk_.Contents("long.avi"), content);
}

TEST_F(ProcessFileTest, UnchangedFileIsNotWritten) {
    Touch("plain.avi", "not a clip at all");
    // The time is set five hours back so that a write would show even where file times are coarse.
    const auto past = fs::last_write_time(root_ / "plain.avi") - std::chrono::hours(5);
    fs::last_write_time(root_ / "plain.avi", past);
    state_.reportRecord = std::vector<std::uint8_t>(896);  // left by an earlier file

    // The first run goes straight to the system, where the file time is the evidence; the second
    // goes through the scripted one, where the log is. Both calls share the run state, which is
    // why two files are counted at the end.
    platform::OsFileSystem realFiles;
    EXPECT_EQ(Process("plain.avi", &realFiles), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(fs::last_write_time(root_ / "plain.avi"), past);
    // The length of the text "not a clip at all".
    EXPECT_EQ(buffer_->bytesRead, 17u);
    // The report must never reach back to a record of an earlier file.
    EXPECT_FALSE(state_.reportRecord.has_value());

    EXPECT_EQ(Process("plain.avi"), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(files_.log.Count(Call::Write), 0u);
    EXPECT_EQ(state_.filesOpened, 2u);
}

// A half-size clip, which the scan always changes, three times the buffer long.
avi::Bytes ChangingClip() {
    avi::ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    avi::Bytes bytes = avi::BuildClip(layout).bytes;
    // The bytes beyond the buffer repeat only every 256, because 7 is odd, so a write that strayed
    // there or moved them would be noticed. The part within the buffer stays as the builder made
    // it.
    for (std::size_t i = FILE_BUFFER_SIZE; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

TEST_F(ProcessFileInMemoryTest, ChangedHeadIsWrittenBackInPlace) {
    const avi::Bytes before = ChangingClip();
    disk_.AddFile("half.avi", before);
    Process("half.avi");
    // The size fix changes a few fields of the first page: one write there.
    const std::vector<LoggedCall*> writes = [&] {
        // The pointers lead into the log, so they hold only until another call is logged or the
        // log is cleared.
        std::vector<LoggedCall*> found;
        for (LoggedCall& c : log_.calls) {
            if (c.call == Call::Write) found.push_back(&c);
        }
        return found;
    }();
    ASSERT_EQ(writes.size(), 1u) << "the scan no longer changes this clip";
    EXPECT_LE(writes[0]->offset + writes[0]->size, 4096u);

    const avi::Bytes& after = disk_.Contents("half.avi");
    // The comparisons below read a full buffer's length and more from both, so differing sizes
    // have to stop the test here.
    ASSERT_EQ(after.size(), before.size());
    // The buffer is edited in place and then written, so after the run it must match the head on
    // the disk. The next two checks say that this head did change and that everything behind it
    // did not.
    EXPECT_EQ(std::memcmp(after.data(), buffer_->data(), FILE_BUFFER_SIZE), 0);
    EXPECT_NE(std::memcmp(after.data(), before.data(), FILE_BUFFER_SIZE), 0);
    EXPECT_TRUE(std::equal(after.begin() + FILE_BUFFER_SIZE, after.end(), before.begin() + FILE_BUFFER_SIZE));
}

TEST_F(ProcessFileInMemoryTest, FailedWriteBackIsReported) {
    const avi::Bytes clip = ChangingClip();
    struct Case {
        const char* what;
        Fault fault;
        const char* message;
    };
    // The message depends on how far the write got. With two bytes moved, the clip may hold a mix
    // of old and new; with none moved, it is still as it was. When just the close fails, the write
    // itself had gone through and is not complained about.
    const Case cases[] = {
        // A couple of bytes of every write, the putting back's included, then a full disk.
        {"short write", Fault(Call::Write).Always().With(FileError::NoSpace).Moving(2),
         "Could not write /clips/half.avi (disk full.)\n/clips/half.avi may be partly written\n"},
        {"failed write", Fault(Call::Write).Always(),
         "Could not write /clips/half.avi (write failed.)\n/clips/half.avi was left unchanged\n"},
        {"close", Fault(Call::Close).Always(), "Could not close /clips/half.avi (close failed.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a whole clip in place again, since the case before may have left it partly or fully
        // changed.
        disk_.AddFile("half.avi", clip);
        Rescript();
        files_.script.Fail(c.fault);
        const std::string output = Process("half.avi");
        // If the clip needed no change there would be no write to fail, and the case would prove
        // nothing.
        ASSERT_GT(log_.Count(Call::Write), 0u) << "the scan no longer changes this clip";
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The search starts one character into the expected message, so it finds only a second
        // complaint: one failure must be told once.
        EXPECT_EQ(output.find("Could not", output.find(c.message) + 1), std::string::npos) << output;
        EXPECT_EQ(disk_.Contents("half.avi").size(), clip.size());
    }
}

TEST_F(ProcessFileInMemoryTest, FailedOpensAreReportedAndNotCounted) {
    disk_.AddFile("locked.avi", "content");
    FailOpens(files_, OpenMode::Update, FileError::AccessDenied);
    EXPECT_EQ(Process("locked.avi"), "Could not open /clips/locked.avi for writing (check file permissions.)\n");
    // A refused open for update is followed by one for reading, which shows whether the clip can
    // be read at all. Here it can, so the message speaks of writing, and that second handle is the
    // one that gets closed.
    EXPECT_EQ(Opens(log_), 2u);
    EXPECT_EQ(log_.Count(Call::Close), 1u);  // the probe
    EXPECT_EQ(log_.Count(Call::Read), 0u);

    Rescript();
    EXPECT_EQ(Process("gone.avi"), "Could not open /clips/gone.avi for reading (file missing.)\n");
    // Both opens fail here, so there is nothing to close, and the message speaks of reading.
    EXPECT_EQ(Opens(log_), 2u);
    EXPECT_EQ(log_.Count(Call::Close), 0u);
    EXPECT_EQ(state_.filesOpened, 0u);
    // Asking to open for update must not create a file that is missing.
    EXPECT_FALSE(disk_.Exists("gone.avi"));
}

// The open only ever asks, never waits, and what it gave is looked at
// before anything is read: reading a pipe nobody writes to would block for
// ever. Each case runs in a child that is killed should it hang.
TEST_F(ProcessFileTest, WhatIsNoRegularFileIsRefusedWithoutReading) {
    const auto pipe = [] { ASSERT_EQ(::mkfifo("x.avi", 0600), 0); };
    // A failed ASSERT inside this lambda leaves the lambda only; the child run below still takes
    // place.
    const auto socket = [] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "x.avi");
        // Binding is what makes the file; it stays on the disk when the socket is closed and goes
        // only when the next case removes it.
        ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    };
    const auto device = [] { fs::create_symlink("/dev/null", "x.avi"); };
    // A file that the search saw, turned into a pipe by the time it is opened.
    const auto pipeAtOpen = [this] {
        Touch("x.avi", "content");
        // Runs just before the first open, so whatever was learned about the name earlier is out
        // of date by then. Only a look at the opened handle can still find the pipe.
        files_.script.Before(Call::Open, 1, [] {
            fs::remove("x.avi");
            ASSERT_EQ(::mkfifo("x.avi", 0600), 0);
        });
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {{"pipe", pipe}, {"socket", socket}, {"device", device}, {"pipe at the open", pipeAtOpen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself in the device case, not what it points to, and does nothing when
        // the file is not there.
        fs::remove("x.avi");
        // Has to come before make(), which in the last case puts its own step into the script.
        Rescript();
        c.make();
        const testing_support::ChildRun run = testing_support::RunInChild([this] {
            const std::string out = Process("x.avi");
            // What the child changes in its memory does not reach the test, so it prints its
            // counts and they are compared as text.
            std::printf("%s| read %zu, counted %u, left open %zu", out.c_str(), files_.log.Count(Call::Read),
                        state_.filesOpened, files_.OpenFiles());
            return 0;
        });
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << "the run hung: " << run.out;
        EXPECT_EQ(run.out, "Could not open ~/x.avi (not a regular file.)\n| read 0, counted 0, left open 0");
    }
}

// Told apart by what the two opens say, as no test can make a file that
// root cannot read.
TEST_F(ProcessFileInMemoryTest, OpenFailuresAreToldApartAndNotCounted) {
    // The first two columns are the outcomes of the open for update and of the one for reading,
    // with None for an open that is not made to fail. NotRegular from the first settles the
    // matter, even though the second would succeed; after AccessDenied the second decides the
    // message.
    struct Case {
        const char* what;
        FileError update;
        FileError readOnly;
        bool failStatus;
        const char* message;
    };
    const Case cases[] = {
        {"not readable", FileError::AccessDenied, FileError::AccessDenied, false,
         "Could not open /clips/clip.avi for reading (check file permissions.)\n"},
        {"gone after the first open", FileError::AccessDenied, FileError::NotFound, false,
         "Could not open /clips/clip.avi for reading (file missing.)\n"},
        {"no such device", FileError::NotRegular, FileError::None, false,
         "Could not open /clips/clip.avi (not a regular file.)\n"},
        {"handle cannot be examined", FileError::None, FileError::None, true,
         "Could not read /clips/clip.avi (read failed.)\n"},
    };
    disk_.AddFile("clip.avi", "content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rescript();
        FailOpens(files_, OpenMode::Update, c.update);
        FailOpens(files_, OpenMode::ReadOnly, c.readOnly);
        // Both opens work in this row, and the failure comes when the opened handle is examined.
        // That is told as a read failure although nothing was read, and the handle must still be
        // closed.
        if (c.failStatus) files_.script.Fail(Fault(Call::Status).Always());
        EXPECT_EQ(Process("clip.avi"), c.message);
        EXPECT_EQ(log_.Count(Call::Read), 0u);
        EXPECT_EQ(files_.OpenFiles(), 0u);
    }
    EXPECT_EQ(state_.filesOpened, 0u);
}

// Root may open any file for update; a clip its owner has made read-only
// must still be left alone.
TEST_F(ProcessFileTest, ClipWithoutWriteBitsIsRefusedEvenForRoot) {
    const avi::Bytes clip = ChangingClip();
    // Root can read a file whatever its permission bits say, so for a clip without read bits it is
    // told about writing, while any other user is told about reading. With the read bits set both
    // get the same message.
    const bool root = ::geteuid() == 0;
    struct Case {
        fs::perms mode;
        const char* message;
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         "Could not open ~/half.avi for writing (check file permissions.)\n"},
        {fs::perms::owner_exec, root ? "Could not open ~/half.avi for writing (check file permissions.)\n"
                                     : "Could not open ~/half.avi for reading (check file permissions.)\n"},
        {fs::perms::none, root ? "Could not open ~/half.avi for writing (check file permissions.)\n"
                               : "Could not open ~/half.avi for reading (check file permissions.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        testing_support::WriteFile(root_ / "half.avi", clip);
        fs::permissions(root_ / "half.avi", c.mode);
        Rescript();
        EXPECT_EQ(Process("half.avi"), c.message);
        EXPECT_EQ(files_.log.Count(Call::Read), 0u);
        EXPECT_EQ(files_.log.Count(Call::Write), 0u);
        EXPECT_EQ(files_.OpenFiles(), 0u);
        // Without this, a user other than root could neither read the clip back for the comparison
        // below nor write it anew for the next case.
        fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(testing_support::ReadFile(root_ / "half.avi"), clip);
    }
    EXPECT_EQ(state_.filesOpened, 0u);

    // One write bit is enough.
    fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
    // Only the start is compared, since this clip is edited and more may be told after the opening
    // line.
    EXPECT_EQ(Process("half.avi").rfind("\nopened: ~/half.avi\n", 0), 0u);
    // The log still holds the last refused case, but that one wrote nothing, so the single write
    // belongs to this run.
    EXPECT_EQ(files_.log.Count(Call::Write), 1u);
}

// A dry run never opens for update, yet turns a clip away with the words a
// real run would use, and reads and edits the others as that run would.
TEST_F(ProcessFileTest, ADryRunRefusesWhatARealRunRefusesWithoutOpeningForUpdate) {
    const avi::Bytes clip = ChangingClip();
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each row spoils a freshly written clip or the script in one way; the last leaves both alone,
    // so that a clip that is really edited is compared too.
    const Case cases[] = {
        {"no write bits", [&] { fs::permissions(root_ / "half.avi", readOnly); }},
        {"update refused", [&] { FailOpens(files_, OpenMode::Update, FileError::AccessDenied); }},
        {"not readable",
         [&] {
             FailOpens(files_, OpenMode::Update, FileError::AccessDenied);
             FailOpens(files_, OpenMode::ReadOnly, FileError::AccessDenied);
         }},
        {"missing", [&] { fs::remove(root_ / "half.avi"); }},
        {"no such device", [&] { FailOpens(files_, OpenMode::Update, FileError::NotRegular); }},
        {"a directory", [&] {
             fs::remove(root_ / "half.avi");
             fs::create_directory(root_ / "half.avi");
         }},
        {"a clip to edit", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out[2];
        // The real run comes first and the dry run second. Each clears the log before it starts,
        // so the checks after this loop speak of the dry run alone.
        for (const bool dry : {false, true}) {
            // The turn before may have left a directory or a file without write bits under this
            // name; removing whatever is there lets the clip be written again.
            fs::remove_all(root_ / "half.avi");
            testing_support::WriteFile(root_ / "half.avi", clip);
            Rescript();
            // Has to follow both the writing of the clip and Rescript, since it changes the one or
            // adds faults to the other.
            c.make();
            options_.dryRun = dry;
            // Both runs start from an empty state, so a difference in what they tell can come only
            // from dryRun.
            state_ = RunState{};
            // The flag serves as the index: the real run's output goes to 0 and the dry run's to
            // 1.
            out[dry] = Process("half.avi");
            EXPECT_EQ(files_.OpenFiles(), 0u);
            // In the missing and directory cases there is no clip left whose bytes could be
            // compared.
            if (!fs::is_regular_file(root_ / "half.avi")) continue;
            fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
            if (dry) {
                // Holds for the dry run only; the real run is meant to change the clip in the last
                // case.
                EXPECT_EQ(testing_support::ReadFile(root_ / "half.avi"), clip);
            }
        }
        EXPECT_EQ(out[true], out[false]);
        EXPECT_EQ(Opens(files_.log, OpenMode::Update), 0u);
        EXPECT_EQ(files_.log.Count(Call::Write), 0u);
    }
}

TEST_F(ProcessFileInMemoryTest, FailedCloseIsReported) {
    disk_.AddFile("clip.avi", "content");
    // Nothing is written to this file, yet a close that fails is still told, after the line that
    // says it was opened.
    files_.script.Fail(Fault(Call::Close).Always());
    EXPECT_EQ(Process("clip.avi"), "\nopened: /clips/clip.avi\nCould not close /clips/clip.avi (close failed.)\n");
}

// A head cut short by an error is no head to scan or write back, however
// much of it came.
TEST_F(ProcessFileInMemoryTest, FailedReadIsReportedAndNothingIsWritten) {
    const avi::Bytes clip = ChangingClip();
    disk_.AddFile("half.avi", clip);
    // The device fails before anything is read, or once some of it came.
    for (const Fault& failure : {Fault(Call::Read).Always(), Fault(Call::Read).Always().Moving(1000)}) {
        Rescript();
        files_.script.Fail(failure);
        EXPECT_EQ(Process("half.avi"), "\nopened: /clips/half.avi\nCould not read /clips/half.avi (read failed.)\n");
        // Even when 1000 bytes had arrived before the failure, the buffer must say that it holds
        // none, so that no later step takes them for a head.
        EXPECT_EQ(buffer_->bytesRead, 0u);
        EXPECT_EQ(log_.Count(Call::Write), 0u);
        EXPECT_EQ(log_.Count(Call::Close), 1u);
        EXPECT_EQ(disk_.Contents("half.avi"), clip);
    }
    // A file counts once it is open, so both failed reads are counted, unlike the files above that
    // were turned away before that.
    EXPECT_EQ(state_.filesOpened, 2u);
}

TEST_F(ProcessFileTest, LongFullNameIsNotCut) {
    std::string relative;
    // Six directories of 60 characters and a slash make 366, and the name adds 200, so the path
    // below the root is 566 characters long. Each single part stays within the 255 that file
    // systems commonly allow.
    for (int i = 0; i < 6; ++i) relative += std::string(60, static_cast<char>('a' + i)) + "/";
    const std::string name(200, 'n');
    Touch(relative + name);
    // Only the bare name is passed in, so the long full name has to be put together from the
    // working directory.
    fs::current_path(root_ / relative);
    EXPECT_EQ(Process(name), "\nopened: ~/" + relative + name + "\n");
    EXPECT_EQ(state_.filesOpened, 1u);
}

}  // namespace
}  // namespace sw
