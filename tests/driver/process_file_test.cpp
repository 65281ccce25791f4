#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/output.h"
#include "driver/process_file.h"
#include "platform/file.h"
#include "tests/support/temp_tree.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// What was asked of the file system, and failures that a test switches on.
struct Watch {
    int opens = 0;
    int closes = 0;
    int reads = 0;
    std::uint64_t readOffset = 0;
    std::size_t readSize = 0;
    int writes = 0;
    std::uint64_t writeOffset = 0;
    std::size_t writeSize = 0;
    bool refuseUpdate = false;
    bool failRead = false;    // the device fails before anything is read
    bool shortWrite = false;  // half is written, then the disk is full
    bool failWrite = false;   // the device fails before anything is written
    bool failClose = false;
};

// A file of the real file system, watched.
class WatchedFile final : public platform::File {
public:
    WatchedFile(std::unique_ptr<platform::File> real, Watch& watch) : real_(std::move(real)), watch_(watch) {}

    platform::FileError Status(platform::FileStatus& out) override { return real_->Status(out); }
    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        ++watch_.reads;
        watch_.readOffset = offset;
        watch_.readSize = size;
        if (watch_.failRead) return {0, platform::FileError::Io};
        return real_->ReadAt(offset, data, size);
    }
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        ++watch_.writes;
        watch_.writeOffset = offset;
        watch_.writeSize = size;
        if (watch_.failWrite) return {0, platform::FileError::Io};
        if (!watch_.shortWrite) return real_->WriteAt(offset, data, size);
        platform::IoResult half = real_->WriteAt(offset, data, size / 2);
        if (half.error == platform::FileError::None) half.error = platform::FileError::NoSpace;
        return half;
    }
    platform::FileError TryLock(platform::LockKind kind) override { return real_->TryLock(kind); }
    platform::FileError FlushToDisk() override { return real_->FlushToDisk(); }
    platform::FileError Close() override {
        ++watch_.closes;
        const platform::FileError error = real_->Close();
        return watch_.failClose ? platform::FileError::Io : error;
    }

private:
    std::unique_ptr<platform::File> real_;
    Watch& watch_;
};

class WatchedFileSystem final : public platform::FileSystem {
public:
    platform::OpenedFile Open(const std::string& path, platform::OpenMode mode) override {
        return Watched(mode, [&] { return real_.Open(path, mode); });
    }
    platform::OpenedFile Open(const platform::Directory& directory, const std::string& name,
                              platform::OpenMode mode) override {
        return Watched(mode, [&] { return real_.Open(directory, name, mode); });
    }
    platform::OpenedDirectory OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
    platform::OpenedDirectory OpenDirectory(const platform::Directory& parent, const std::string& name) override {
        return real_.OpenDirectory(parent, name);
    }

    Watch watch;

private:
    template <typename OpenReal>
    platform::OpenedFile Watched(platform::OpenMode mode, OpenReal openReal) {
        ++watch.opens;
        if (watch.refuseUpdate && mode == platform::OpenMode::Update) {
            return {nullptr, platform::FileError::AccessDenied};
        }
        platform::OpenedFile opened = openReal();
        if (opened.file) opened.file = std::make_unique<WatchedFile>(std::move(opened.file), watch);
        return opened;
    }

    platform::OsFileSystem real_;
};

std::vector<char> Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProcessFileTest : public testing_support::TempTree {
protected:
    std::string Process(const std::string& name, FileBuffer& buffer) {
        OutputCapture capture;
        ProcessFile(name, options_, state_, buffer, files_);
        return Tidy(capture.text());
    }
    std::string Process(const std::string& name) { return Process(name, *buffer_); }

    WatchedFileSystem files_;
    Watch& watch = files_.watch;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    RunOptions options_;
    RunState state_;
};

TEST_F(ProcessFileTest, EmptyFileIsCountedAndAnnouncedOnly) {
    Touch("empty.avi");
    EXPECT_EQ(Process("empty.avi"), "\nopened: ~/empty.avi\n");
    EXPECT_EQ(state_.filesOpened, 1u);
    EXPECT_EQ(buffer_->bytesRead, 0u);
    EXPECT_EQ(watch.writes, 0);
    EXPECT_EQ(watch.closes, 1);
}

TEST_F(ProcessFileTest, ReadsOnlyTheHeadOfALongFileAndLeavesItAlone) {
    std::string content(3 * FILE_BUFFER_SIZE, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random());
    Touch("long.avi", content);
    const std::vector<char> before = Contents(root_ / "long.avi");

    struct Case {
        std::size_t capacity;
        std::uint32_t expectedRead;
    };
    const Case cases[] = {{FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {2 * FILE_BUFFER_SIZE, FILE_BUFFER_SIZE}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        watch = Watch{};
        std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate(c.capacity);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(Process("long.avi", *buffer), "\nopened: ~/long.avi\n");
        EXPECT_EQ(watch.reads, 1);
        EXPECT_EQ(watch.readOffset, 0u);
        EXPECT_EQ(watch.readSize, c.expectedRead);
        EXPECT_EQ(buffer->bytesRead, c.expectedRead);
        EXPECT_EQ(std::memcmp(buffer->data(), content.data(), c.expectedRead), 0);
        EXPECT_EQ(watch.writes, 0);
    }
    EXPECT_EQ(Contents(root_ / "long.avi"), before);
}

TEST_F(ProcessFileTest, UnchangedFileIsNotWritten) {
    Touch("plain.avi", "not a clip at all");
    const auto past = fs::last_write_time(root_ / "plain.avi") - std::chrono::hours(5);
    fs::last_write_time(root_ / "plain.avi", past);
    state_.reportHeader = 5;  // left by an earlier file

    platform::OsFileSystem realFiles;
    OutputCapture capture;
    ProcessFile("plain.avi", options_, state_, *buffer_, realFiles);
    EXPECT_EQ(Tidy(capture.text()), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(fs::last_write_time(root_ / "plain.avi"), past);
    EXPECT_EQ(buffer_->bytesRead, 17u);
    // The report must never reach back to a record of an earlier file.
    EXPECT_FALSE(state_.reportHeader.has_value());

    EXPECT_EQ(Process("plain.avi"), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(watch.writes, 0);
    EXPECT_EQ(state_.filesOpened, 2u);
}

// A half-size clip, which the scan always changes, three times the buffer long.
std::vector<char> ChangingClip() {
    avi::ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    layout.totalLength = 3 * FILE_BUFFER_SIZE;
    avi::Bytes bytes = avi::BuildClip(layout).bytes;
    for (std::size_t i = FILE_BUFFER_SIZE; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return {bytes.begin(), bytes.end()};
}

TEST_F(ProcessFileTest, ChangedHeadIsWrittenBackInPlace) {
    const std::vector<char> before = ChangingClip();
    Touch("half.avi", std::string(before.begin(), before.end()));
    Process("half.avi");
    ASSERT_EQ(watch.writes, 1) << "the scan no longer changes this clip";
    EXPECT_EQ(watch.writeOffset, 0u);
    EXPECT_EQ(watch.writeSize, FILE_BUFFER_SIZE);

    const std::vector<char> after = Contents(root_ / "half.avi");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), buffer_->data(), FILE_BUFFER_SIZE), 0);
    EXPECT_NE(std::memcmp(after.data(), before.data(), FILE_BUFFER_SIZE), 0);
    EXPECT_TRUE(std::equal(after.begin() + FILE_BUFFER_SIZE, after.end(), before.begin() + FILE_BUFFER_SIZE));
}

TEST_F(ProcessFileTest, FailedWriteBackIsReported) {
    const std::vector<char> clip = ChangingClip();
    struct Case {
        const char* what;
        bool Watch::*failure;
        const char* message;
    };
    const Case cases[] = {
        {"short write", &Watch::shortWrite, "Could not write ~/half.avi (write failed.)\n"},
        {"failed write", &Watch::failWrite, "Could not write ~/half.avi (write failed.)\n"},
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
        EXPECT_EQ(output.find("Could not", output.find(c.message) + 1), std::string::npos) << output;
        EXPECT_EQ(fs::file_size(root_ / "half.avi"), clip.size());
    }
}

TEST_F(ProcessFileTest, FailedOpensAreReportedAndNotCounted) {
    Touch("locked.avi", "content");
    watch.refuseUpdate = true;
    EXPECT_EQ(Process("locked.avi"), "Could not open ~/locked.avi for writing (check file permissions.)\n");
    EXPECT_EQ(watch.opens, 2);
    EXPECT_EQ(watch.closes, 1);  // the probe
    EXPECT_EQ(watch.reads, 0);

    watch = Watch{};
    EXPECT_EQ(Process("gone.avi"), "Could not open ~/gone.avi for reading (file missing.)\n");
    EXPECT_EQ(watch.opens, 2);
    EXPECT_EQ(watch.closes, 0);
    EXPECT_EQ(state_.filesOpened, 0u);
    EXPECT_FALSE(fs::exists(root_ / "gone.avi"));
}

TEST_F(ProcessFileTest, PipeIsRefusedWithoutReading) {
    const fs::path pipe = root_ / "pipe.avi";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Reading a pipe nobody writes to would block for ever.
    EXPECT_EQ(Process("pipe.avi"), "Could not open ~/pipe.avi (not a regular file.)\n");
    EXPECT_EQ(watch.opens, 0);
    EXPECT_EQ(state_.filesOpened, 0u);
}

TEST_F(ProcessFileTest, FailedCloseIsReported) {
    Touch("clip.avi", "content");
    watch.failClose = true;
    EXPECT_EQ(Process("clip.avi"), "\nopened: ~/clip.avi\nCould not close ~/clip.avi (close failed.)\n");
}

// A read that fails at once leaves nothing to scan, like an empty file.
TEST_F(ProcessFileTest, FailedReadIsTakenAsAnEmptyFile) {
    const std::vector<char> clip = ChangingClip();
    Touch("half.avi", std::string(clip.begin(), clip.end()));
    watch.failRead = true;
    EXPECT_EQ(Process("half.avi"), "\nopened: ~/half.avi\n");
    EXPECT_EQ(buffer_->bytesRead, 0u);
    EXPECT_EQ(watch.writes, 0);
    EXPECT_EQ(watch.closes, 1);
    EXPECT_EQ(Contents(root_ / "half.avi"), clip);
}

TEST_F(ProcessFileTest, LongFullNameIsNotCut) {
    std::string relative;
    for (int i = 0; i < 6; ++i) relative += std::string(60, static_cast<char>('a' + i)) + "/";
    const std::string name(200, 'n');
    Touch(relative + name);
    fs::current_path(root_ / relative);
    EXPECT_EQ(Process(name), "\nopened: ~/" + relative + name + "\n");
    EXPECT_EQ(state_.filesOpened, 1u);
}

}  // namespace
}  // namespace sw
