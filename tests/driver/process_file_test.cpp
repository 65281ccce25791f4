/*
 * Runs ProcessFile on real files in a temporary tree, while a wrapper around the file system
 * counts opens, reads, writes and closes and makes chosen ones fail. WatchedFileSystem::Open hands
 * a really opened file back as a WatchedFile, and both record into one Watch, which a test sets
 * beforehand and reads afterwards. The fixture's Process captures the printed text. Assigning
 * Watch{} clears counters and switches between cases, but options_, state_ and buffer_ carry over
 * from call to call, so filesOpened adds up unless a test resets state_.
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
#include "platform/file.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_tree.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// What was asked of the file system, and failures that a test switches on.
struct Watch {
    int opens = 0;
    int updateOpens = 0;
    // Compared with closes to show that no handle was left open; opens cannot serve for that, as
    // it counts refused ones too.
    int granted = 0;  // opens that gave a file
    int closes = 0;
    int reads = 0;
    // Moves by the size asked for, even if fewer bytes came back or the read failed.
    std::uint64_t readEnd = 0;    // where the last read ended
    // As readEnd starts at 0, this also requires the first read to begin at the start of the file.
    bool readsFollowOn = true;    // each read began where the one before ended
    int writes = 0;
    std::uint64_t writeOffset = 0;
    std::size_t writeSize = 0;
    // Takes precedence over updateError and leaves opens for reading alone.
    bool refuseUpdate = false;
    // Opens for update or for reading fail so, when set.
    platform::FileError updateError = platform::FileError::None;
    platform::FileError readOnlyError = platform::FileError::None;
    // Called just before the real open, and not at all when a switch above has already refused it.
    std::function<void()> beforeOpen;  // another program's move
    bool failStatus = false;
    bool failRead = false;      // the device fails before anything is read
    bool failReadPart = false;  // half is read, then the device fails
    bool shortWrite = false;  // half is written, then the disk is full
    bool failWrite = false;   // the device fails before anything is written
    bool failClose = false;
};

// A file of the real file system, watched.
class WatchedFile final : public platform::File {
public:
    // Owns the real file but only refers to the Watch, which must outlive it. Resetting the Watch
    // by assignment keeps the reference valid.
    WatchedFile(std::unique_ptr<platform::File> real, Watch& watch) : real_(std::move(real)), watch_(watch) {}

    platform::FileError Status(platform::FileStatus& out) override {
        if (watch_.failStatus) return platform::FileError::Io;
        return real_->Status(out);
    }
    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        ++watch_.reads;
        // Must compare before readEnd moves on, or each read would be measured against its own
        // end.
        if (offset != watch_.readEnd) watch_.readsFollowOn = false;
        watch_.readEnd = offset + size;
        if (watch_.failRead) return {0, platform::FileError::Io};
        if (!watch_.failReadPart) return real_->ReadAt(offset, data, size);
        // The first half of the bytes really arrives in data, so a caller that ignored the error
        // would find plausible content there.
        platform::IoResult half = real_->ReadAt(offset, data, size / 2);
        // An error of the real read is kept; only a success is turned into a device failure.
        if (half.error == platform::FileError::None) half.error = platform::FileError::Io;
        return half;
    }
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        ++watch_.writes;
        watch_.writeOffset = offset;
        watch_.writeSize = size;
        if (watch_.failWrite) return {0, platform::FileError::Io};
        if (!watch_.shortWrite) return real_->WriteAt(offset, data, size);
        // The half really reaches the file: of 100 bytes asked for, the first 50 are changed on
        // disk and the count returned says so.
        platform::IoResult half = real_->WriteAt(offset, data, size / 2);
        if (half.error == platform::FileError::None) half.error = platform::FileError::NoSpace;
        return half;
    }
    platform::FileError TryLock(platform::LockKind kind) override { return real_->TryLock(kind); }
    platform::FileError FlushToDisk() override { return real_->FlushToDisk(); }
    platform::FileError Close() override {
        ++watch_.closes;
        // The real file is closed first, so a pretended failure does not leak a descriptor.
        const platform::FileError error = real_->Close();
        return watch_.failClose ? platform::FileError::Io : error;
    }

private:
    std::unique_ptr<platform::File> real_;
    Watch& watch_;
};

// Passes calls on to the real file system after applying the switches in its Watch. Both forms of
// Open share Watched, so counting and forced failures do not depend on whether a file is named by
// path or by directory and name.
class WatchedFileSystem final : public platform::FileSystem {
public:
    platform::OpenedFile Open(const std::string& path, platform::OpenMode mode) override {
        return Watched(mode, [&] { return real_.Open(path, mode); });
    }
    platform::OpenedFile Open(const platform::Directory& directory, const std::string& name,
                              platform::OpenMode mode) override {
        return Watched(mode, [&] { return real_.Open(directory, name, mode); });
    }
    platform::FileError CheckOpen(const platform::Directory& directory, const std::string& name,
                                  platform::OpenMode mode) override {
        // The switches are applied in the same order as in Watched, so asking and opening give the
        // same forced error. Nothing is counted here, as no file is opened, and beforeOpen is not
        // called.
        if (watch.refuseUpdate && mode == platform::OpenMode::Update) return platform::FileError::AccessDenied;
        const platform::FileError forced =
            mode == platform::OpenMode::Update ? watch.updateError : watch.readOnlyError;
        if (forced != platform::FileError::None) return forced;
        return real_.CheckOpen(directory, name, mode);
    }
    platform::OpenedDirectory OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
    platform::OpenedDirectory OpenDirectory(const platform::Directory& parent, const std::string& name) override {
        return real_.OpenDirectory(parent, name);
    }

    Watch watch;

private:
    template <typename OpenReal>
    platform::OpenedFile Watched(platform::OpenMode mode, OpenReal openReal) {
        // Counted before any refusal, so a failed attempt shows up in opens while granted stays as
        // it was.
        ++watch.opens;
        if (mode == platform::OpenMode::Update) ++watch.updateOpens;
        if (watch.refuseUpdate && mode == platform::OpenMode::Update) {
            return {nullptr, platform::FileError::AccessDenied};
        }
        const platform::FileError forced =
            mode == platform::OpenMode::Update ? watch.updateError : watch.readOnlyError;
        if (forced != platform::FileError::None) return {nullptr, forced};
        // The last moment before the real open: what the hook changes on disk is what the open
        // meets, though the caller looked at the name earlier.
        if (watch.beforeOpen) watch.beforeOpen();
        platform::OpenedFile opened = openReal();
        if (opened.file) ++watch.granted;
        // Later reads, writes and the close go through the wrapper. A failed open keeps its null
        // file and its error.
        if (opened.file) opened.file = std::make_unique<WatchedFile>(std::move(opened.file), watch);
        return opened;
    }

    platform::OsFileSystem real_;
};

// Reads in binary mode, so the bytes compare exactly with what a test wrote.
std::vector<char> Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProcessFileTest : public testing_support::TempTree {
protected:
    // Returns what one call printed. The buffer is a parameter so that a test can pass one of
    // another capacity; the shorter form below uses buffer_, whose content can be examined after
    // the call.
    std::string Process(const std::string& name, FileBuffer& buffer) {
        OutputCapture capture;
        ProcessFile(name, options_, state_, buffer, files_);
        return Tidy(capture.text());
    }
    std::string Process(const std::string& name) { return Process(name, *buffer_); }

    WatchedFileSystem files_;
    // Refers to the Watch inside files_, so files_ has to be declared, and thus constructed,
    // first.
    Watch& watch = files_.watch;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    RunOptions options_;
    RunState state_;
};

TEST_F(ProcessFileTest, EmptyFileIsCountedAndAnnouncedOnly) {
    Touch("empty.avi");
    EXPECT_EQ(Process("empty.avi"), "\nopened: ~/empty.avi\n");
    // A file counts as opened even if it has no content to scan.
    EXPECT_EQ(state_.filesOpened, 1u);
    EXPECT_EQ(buffer_->bytesRead, 0u);
    EXPECT_EQ(watch.writes, 0);
    EXPECT_EQ(watch.closes, 1);
}

TEST_F(ProcessFileTest, ReadsOnlyTheHeadOfALongFileAndLeavesItAlone) {
    std::string content(3 * FILE_BUFFER_SIZE, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    Touch("long.avi", content);
    const std::vector<char> before = Contents(root_ / "long.avi");

    struct Case {
        std::size_t capacity;
        std::uint32_t expectedRead;
    };
    // The smaller of the buffer's capacity and FILE_BUFFER_SIZE limits the read: double capacity
    // still reads one FILE_BUFFER_SIZE, and a capacity of 100 reads 100 bytes of the long file.
    const Case cases[] = {{FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {2 * FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        watch = Watch{};
        std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate(c.capacity);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(Process("long.avi", *buffer), "\nopened: ~/long.avi\n");
        // No stream list: the whole head is needed, read in a few steps
        // one after the other.
        EXPECT_LE(watch.reads, 4);
        EXPECT_TRUE(watch.readsFollowOn);
        // Since readEnd follows the sizes asked for, this shows that nothing beyond the head was
        // even requested.
        EXPECT_EQ(watch.readEnd, c.expectedRead);
        EXPECT_EQ(buffer->bytesRead, c.expectedRead);
        EXPECT_EQ(std::memcmp(buffer->data(), content.data(), c.expectedRead), 0);
        EXPECT_EQ(watch.writes, 0);
    }
    EXPECT_EQ(Contents(root_ / "long.avi"), before);
}

TEST_F(ProcessFileTest, UnchangedFileIsNotWritten) {
    Touch("plain.avi", "not a clip at all");
    // Five hours back, so that any write would move the time visibly, however coarse the file
    // system's clock is.
    const auto past = fs::last_write_time(root_ / "plain.avi") - std::chrono::hours(5);
    fs::last_write_time(root_ / "plain.avi", past);
    state_.reportHeader = 5;  // left by an earlier file

    // This run uses the real file system without the wrapper and judges by the modification time;
    // the second run below judges by the count of writes.
    platform::OsFileSystem realFiles;
    OutputCapture capture;
    ProcessFile("plain.avi", options_, state_, *buffer_, realFiles);
    EXPECT_EQ(Tidy(capture.text()), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(fs::last_write_time(root_ / "plain.avi"), past);
    // The length of "not a clip at all": a file shorter than the buffer is read whole.
    EXPECT_EQ(buffer_->bytesRead, 17u);
    // The report must never reach back to a record of an earlier file.
    EXPECT_FALSE(state_.reportHeader.has_value());

    EXPECT_EQ(Process("plain.avi"), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(watch.writes, 0);
    // Both runs above share state_, so each adds one.
    EXPECT_EQ(state_.filesOpened, 2u);
}

// A half-size clip, which the scan always changes, three times the buffer long.
std::vector<char> ChangingClip() {
    avi::ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    avi::Bytes bytes = avi::BuildClip(layout).bytes;
    // Fills the part beyond the head with a changing pattern, the low eight bits of i * 7, so that
    // a stray write there would show when the tail is compared.
    for (std::size_t i = FILE_BUFFER_SIZE; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return {bytes.begin(), bytes.end()};
}

TEST_F(ProcessFileTest, ChangedHeadIsWrittenBackInPlace) {
    const std::vector<char> before = ChangingClip();
    Touch("half.avi", std::string(before.begin(), before.end()));
    Process("half.avi");
    // The size fix changes a few fields of the first page: one write there.
    ASSERT_EQ(watch.writes, 1) << "the scan no longer changes this clip";
    // The end of the write is its offset plus its size, so this keeps both inside the first 4096
    // bytes.
    EXPECT_LE(watch.writeOffset + watch.writeSize, 4096u);

    const std::vector<char> after = Contents(root_ / "half.avi");
    ASSERT_EQ(after.size(), before.size());
    // The head on disk must equal the edited buffer although only part of it was written, so no
    // changed byte may be left out of that write.
    EXPECT_EQ(std::memcmp(after.data(), buffer_->data(), FILE_BUFFER_SIZE), 0);
    // Guards the comparison above, which would also hold if nothing had been edited.
    EXPECT_NE(std::memcmp(after.data(), before.data(), FILE_BUFFER_SIZE), 0);
    // Everything after the head must be byte for byte what it was.
    EXPECT_TRUE(std::equal(after.begin() + FILE_BUFFER_SIZE, after.end(), before.begin() + FILE_BUFFER_SIZE));
}

TEST_F(ProcessFileTest, FailedWriteBackIsReported) {
    const std::vector<char> clip = ChangingClip();
    struct Case {
        const char* what;
        // A pointer to one of the switches in Watch, so that each case can name the failure it
        // turns on.
        bool Watch::*failure;
        const char* message;
    };
    // The second line of a message depends on what reached the disk: half a write may leave a
    // mixed head, while a write that failed at once changed nothing. A failed close comes after a
    // complete write and has no second line.
    const Case cases[] = {
        // Half of every write, the putting back's included, then a full disk.
        {"short write", &Watch::shortWrite,
         "Could not write ~/half.avi (disk full.)\n~/half.avi may be partly written\n"},
        {"failed write", &Watch::failWrite, "Could not write ~/half.avi (write failed.)\n~/half.avi was left unchanged\n"},
        {"close", &Watch::failClose, "Could not close ~/half.avi (close failed.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touch("half.avi", std::string(clip.begin(), clip.end()));
        watch = Watch{};
        watch.*c.failure = true;
        const std::string output = Process("half.avi");
        ASSERT_GT(watch.writes, 0) << "the scan no longer changes this clip";
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // Searches from one character past the start of the expected message, so that only a
        // further failure report would be found.
        EXPECT_EQ(output.find("Could not", output.find(c.message) + 1), std::string::npos) << output;
        // The write goes into the existing bytes, so even a failed one must leave the length
        // alone.
        EXPECT_EQ(fs::file_size(root_ / "half.avi"), clip.size());
    }
}

TEST_F(ProcessFileTest, FailedOpensAreReportedAndNotCounted) {
    Touch("locked.avi", "content");
    watch.refuseUpdate = true;
    EXPECT_EQ(Process("locked.avi"), "Could not open ~/locked.avi for writing (check file permissions.)\n");
    // The refused open for update is followed by one for reading. That one succeeds, which shows
    // that only writing is denied and picks "for writing" in the message.
    EXPECT_EQ(watch.opens, 2);
    EXPECT_EQ(watch.closes, 1);  // the probe
    EXPECT_EQ(watch.reads, 0);

    watch = Watch{};
    EXPECT_EQ(Process("gone.avi"), "Could not open ~/gone.avi for reading (file missing.)\n");
    // Here the second open fails as well, so the message says "for reading" and there is no handle
    // to close.
    EXPECT_EQ(watch.opens, 2);
    EXPECT_EQ(watch.closes, 0);
    EXPECT_EQ(state_.filesOpened, 0u);
    EXPECT_FALSE(fs::exists(root_ / "gone.avi"));
}

// The open only ever asks, never waits, and what it gave is looked at
// before anything is read: reading a pipe nobody writes to would block for
// ever. Each case runs in a child that is killed should it hang.
TEST_F(ProcessFileTest, WhatIsNoRegularFileIsRefusedWithoutReading) {
    // The relative name works because the tests run with the tree as current directory.
    const auto pipe = [] { ASSERT_EQ(::mkfifo("x.avi", 0600), 0); };
    const auto socket = [] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A relative name also fits the small fixed array sun_path, however long the path of the
        // tree is.
        std::strcpy(address.sun_path, "x.avi");
        // Binding creates the name in the file system, and it stays there after the socket is
        // closed.
        ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    };
    // Opening follows the link, so the check has to look at what was opened and not at the name.
    const auto device = [] { fs::create_symlink("/dev/null", "x.avi"); };
    // A file that the search saw, turned into a pipe by the time it is opened.
    const auto pipeAtOpen = [this] {
        // Starts as a regular file; the hook swaps it inside the first open, so a check made only
        // before opening would miss the pipe.
        Touch("x.avi", "content");
        watch.beforeOpen = [this] {
            watch.beforeOpen = nullptr;
            fs::remove("x.avi");
            ASSERT_EQ(::mkfifo("x.avi", 0600), 0);
        };
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {{"pipe", pipe}, {"socket", socket}, {"device", device}, {"pipe at the open", pipeAtOpen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("x.avi");
        watch = Watch{};
        c.make();
        // Counters changed in the child do not reach this process, so the child prints them behind
        // the message and the parent compares one text.
        const testing_support::ChildRun run = testing_support::RunInChild([this] {
            const std::string out = Process("x.avi");
            std::printf("%s| read %d, counted %u, left open %d", out.c_str(), watch.reads, state_.filesOpened,
                        watch.granted - watch.closes);
            return 0;
        });
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << "the run hung: " << run.out;
        EXPECT_EQ(run.out, "Could not open ~/x.avi (not a regular file.)\n| read 0, counted 0, left open 0");
    }
}

// Told apart by what the two opens say, as no test can make a file that
// root cannot read.
TEST_F(ProcessFileTest, OpenFailuresAreToldApartAndNotCounted) {
    using platform::FileError;
    struct Case {
        const char* what;
        FileError update;
        FileError readOnly;
        bool failStatus;
        const char* message;
    };
    // When the update open is denied, the answer to the read-only open chooses the message: denied
    // again means no permission to read, and not found means the file went away between the two.
    // The last case is granted a file whose Status then fails, so it has to be closed again.
    const Case cases[] = {
        {"not readable", FileError::AccessDenied, FileError::AccessDenied, false,
         "Could not open ~/clip.avi for reading (check file permissions.)\n"},
        {"gone after the first open", FileError::AccessDenied, FileError::NotFound, false,
         "Could not open ~/clip.avi for reading (file missing.)\n"},
        {"no such device", FileError::NotRegular, FileError::None, false,
         "Could not open ~/clip.avi (not a regular file.)\n"},
        {"handle cannot be examined", FileError::None, FileError::None, true,
         "Could not read ~/clip.avi (read failed.)\n"},
    };
    Touch("clip.avi", "content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watch = Watch{};
        watch.updateError = c.update;
        watch.readOnlyError = c.readOnly;
        watch.failStatus = c.failStatus;
        EXPECT_EQ(Process("clip.avi"), c.message);
        EXPECT_EQ(watch.reads, 0);
        // Whatever was opened on the way to a refusal must be closed again.
        EXPECT_EQ(watch.granted, watch.closes);
    }
    EXPECT_EQ(state_.filesOpened, 0u);
}

// Root may open any file for update; a clip its owner has made read-only
// must still be left alone.
TEST_F(ProcessFileTest, ClipWithoutWriteBitsIsRefusedEvenForRoot) {
    const std::vector<char> clip = ChangingClip();
    // Root passes permission checks that stop other users, so the expected messages below depend
    // on who runs the test.
    const bool root = ::geteuid() == 0;
    struct Case {
        fs::perms mode;
        const char* message;
    };
    // With no read bit an ordinary user already fails the read-only open, hence "for reading".
    // Root gets through both opens, so it is the missing write bits that turn the clip away, hence
    // "for writing".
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
        Touch("half.avi", std::string(clip.begin(), clip.end()));
        fs::permissions(root_ / "half.avi", c.mode);
        watch = Watch{};
        EXPECT_EQ(Process("half.avi"), c.message);
        EXPECT_EQ(watch.reads, 0);
        EXPECT_EQ(watch.writes, 0);
        EXPECT_EQ(watch.granted, watch.closes);
        // An ordinary user could not read the clip back for the comparison, nor could the next
        // case write it anew, without these bits.
        fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Contents(root_ / "half.avi"), clip);
    }
    EXPECT_EQ(state_.filesOpened, 0u);

    // One write bit is enough.
    fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the output and allows more text after it.
    EXPECT_EQ(Process("half.avi").rfind("\nopened: ~/half.avi\n", 0), 0u);
    EXPECT_EQ(watch.writes, 1);
}

// A dry run never opens for update, yet turns a clip away with the words a
// real run would use, and reads and edits the others as that run would.
TEST_F(ProcessFileTest, ADryRunRefusesWhatARealRunRefusesWithoutOpeningForUpdate) {
    using platform::FileError;
    const std::vector<char> clip = ChangingClip();
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each entry prepares the refusal on disk or through the switches; the last one does nothing,
    // so that an accepted clip is compared too.
    const Case cases[] = {
        {"no write bits", [&] { fs::permissions(root_ / "half.avi", readOnly); }},
        {"update refused", [&] { watch.refuseUpdate = true; }},
        {"not readable", [&] { watch.updateError = watch.readOnlyError = FileError::AccessDenied; }},
        {"missing", [&] { fs::remove(root_ / "half.avi"); }},
        {"no such device", [&] { watch.updateError = FileError::NotRegular; }},
        {"a directory", [&] {
             fs::remove(root_ / "half.avi");
             fs::create_directory(root_ / "half.avi");
         }},
        {"a clip to edit", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexed by dry: out[false] holds the words of the real run and out[true] those of the
        // dry run.
        std::string out[2];
        for (const bool dry : {false, true}) {
            // The round before may have left an edited clip, a directory or nothing under this
            // name, and remove_all copes with all three.
            fs::remove_all(root_ / "half.avi");
            Touch("half.avi", std::string(clip.begin(), clip.end()));
            watch = Watch{};
            // Has to come after the Watch is cleared, because some cases set switches in it.
            c.make();
            options_.dryRun = dry;
            // Both runs start from the same state, so a difference in output can only come from
            // the dryRun option.
            state_ = RunState{};
            out[dry] = Process("half.avi");
            EXPECT_EQ(watch.granted, watch.closes);
            // The missing file and the directory have no content to compare.
            if (!fs::is_regular_file(root_ / "half.avi")) continue;
            fs::permissions(root_ / "half.avi", fs::perms::owner_read | fs::perms::owner_write);
            if (dry) {
                EXPECT_EQ(Contents(root_ / "half.avi"), clip);
            }
        }
        EXPECT_EQ(out[true], out[false]);
        // The dry run is the second round and the Watch was cleared before it, so these counts are
        // its alone.
        EXPECT_EQ(watch.updateOpens, 0);
        EXPECT_EQ(watch.writes, 0);
    }
}

TEST_F(ProcessFileTest, FailedCloseIsReported) {
    Touch("clip.avi", "content");
    watch.failClose = true;
    // The content gives nothing to write, yet the result of the close is still checked and
    // reported after the opening line.
    EXPECT_EQ(Process("clip.avi"), "\nopened: ~/clip.avi\nCould not close ~/clip.avi (close failed.)\n");
}

// A head cut short by an error is no head to scan or write back, however
// much of it came.
TEST_F(ProcessFileTest, FailedReadIsReportedAndNothingIsWritten) {
    const std::vector<char> clip = ChangingClip();
    Touch("half.avi", std::string(clip.begin(), clip.end()));
    for (bool Watch::*failure : {&Watch::failRead, &Watch::failReadPart}) {
        watch = Watch{};
        watch.*failure = true;
        EXPECT_EQ(Process("half.avi"), "\nopened: ~/half.avi\nCould not read ~/half.avi (read failed.)\n");
        // Zero even after half the head arrived, so later code cannot take the partial content for
        // a head.
        EXPECT_EQ(buffer_->bytesRead, 0u);
        EXPECT_EQ(watch.writes, 0);
        EXPECT_EQ(watch.closes, 1);
        EXPECT_EQ(Contents(root_ / "half.avi"), clip);
    }
    // The open itself succeeded in both rounds, so both files count although their reads failed.
    EXPECT_EQ(state_.filesOpened, 2u);
}

TEST_F(ProcessFileTest, LongFullNameIsNotCut) {
    std::string relative;
    // Six directories of 60 letters and a slash make 366 characters; with the name of 200 that is
    // 566 below the root, more than a buffer of 260 or 512 would hold.
    for (int i = 0; i < 6; ++i) relative += std::string(60, static_cast<char>('a' + i)) + "/";
    const std::string name(200, 'n');
    Touch(relative + name);
    // Only the 200 character name is passed in, so the long text in the output has to come from
    // the current directory.
    fs::current_path(root_ / relative);
    EXPECT_EQ(Process(name), "\nopened: ~/" + relative + name + "\n");
    EXPECT_EQ(state_.filesOpened, 1u);
}

}  // namespace
}  // namespace sw
