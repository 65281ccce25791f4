#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/output.h"
#include "driver/process_file.h"
#include "temp_tree.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// The standard services, watched: what was asked of them, and failures
// that a test switches on.
struct Watch {
    int opens = 0;
    int closes = 0;
    int reads = 0;
    std::size_t readSize = 0;
    std::size_t readCount = 0;
    int seeks = 0;
    int writes = 0;
    bool refuseUpdate = false;
    bool failSeek = false;
    bool shortWrite = false;
    bool failFlush = false;
    bool failClose = false;
};
Watch watch;

std::FILE* WatchedOpen(const char* name, const char* mode) {
    ++watch.opens;
    if (watch.refuseUpdate && std::string(mode) == "rb+") return nullptr;
    return StandardFileIo().open(name, mode);
}
std::size_t WatchedRead(void* data, std::size_t size, std::size_t count, std::FILE* f) {
    ++watch.reads;
    watch.readSize = size;
    watch.readCount = count;
    return StandardFileIo().read(data, size, count, f);
}
int WatchedSeek(std::FILE* f, long offset, int origin) {
    ++watch.seeks;
    if (watch.failSeek) return -1;
    return StandardFileIo().seek(f, offset, origin);
}
std::size_t WatchedWrite(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    ++watch.writes;
    return StandardFileIo().write(data, size, watch.shortWrite ? count / 2 : count, f);
}
int WatchedFlush(std::FILE* f) {
    int result = StandardFileIo().flush(f);
    return watch.failFlush ? EOF : result;
}
int WatchedClose(std::FILE* f) {
    ++watch.closes;
    int result = StandardFileIo().close(f);
    return watch.failClose ? EOF : result;
}
const FileIo watchedIo{WatchedOpen, WatchedRead, WatchedSeek, WatchedWrite, WatchedFlush, WatchedClose};

std::vector<char> Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProcessFileTest : public testing_support::TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        watch = Watch{};
    }
    std::string Process(const std::string& name, FileBuffer& buffer) {
        OutputCapture capture;
        ProcessFile(name, options_, state_, buffer, watchedIo);
        return Tidy(capture.text());
    }
    std::string Process(const std::string& name) { return Process(name, *buffer_); }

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
        EXPECT_EQ(watch.readSize, 1u);
        EXPECT_EQ(watch.readCount, c.expectedRead);
        EXPECT_EQ(buffer->bytesRead, c.expectedRead);
        EXPECT_EQ(std::memcmp(buffer->data(), content.data(), c.expectedRead), 0);
        EXPECT_EQ(watch.seeks + watch.writes, 0);
    }
    EXPECT_EQ(Contents(root_ / "long.avi"), before);
}

TEST_F(ProcessFileTest, UnchangedFileIsNotWritten) {
    Touch("plain.avi", "not a clip at all");
    const auto past = fs::last_write_time(root_ / "plain.avi") - std::chrono::hours(5);
    fs::last_write_time(root_ / "plain.avi", past);
    state_.reportHeader = 5;  // left by an earlier file

    OutputCapture capture;
    ProcessFile("plain.avi", options_, state_, *buffer_);
    EXPECT_EQ(Tidy(capture.text()), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(fs::last_write_time(root_ / "plain.avi"), past);
    EXPECT_EQ(buffer_->bytesRead, 17u);
    // The report must never reach back to a record of an earlier file.
    EXPECT_FALSE(state_.reportHeader.has_value());

    EXPECT_EQ(Process("plain.avi"), "\nopened: ~/plain.avi\n");
    EXPECT_EQ(watch.seeks + watch.writes, 0);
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
    EXPECT_EQ(watch.seeks, 1);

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
        void (*arm)();
        const char* message;
    };
    const Case cases[] = {
        {"seek", [] { watch.failSeek = true; }, "Could not write ~/half.avi (seek failed.)\n"},
        {"write", [] { watch.shortWrite = true; }, "Could not write ~/half.avi (write failed.)\n"},
        {"flush", [] { watch.failFlush = true; }, "Could not write ~/half.avi (write failed.)\n"},
        {"close", [] { watch.failClose = true; }, "Could not close ~/half.avi (close failed.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touch("half.avi", std::string(clip.begin(), clip.end()));
        watch = Watch{};
        c.arm();
        const std::string output = Process("half.avi");
        ASSERT_GT(watch.writes + watch.seeks, 0) << "the scan no longer changes this clip";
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
