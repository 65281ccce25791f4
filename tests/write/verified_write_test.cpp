// The verified write on a file in memory: what reaches the disk, in which
// order, and what the result says of it, for every fault on the way.
#include "write/verified_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_buffer.h"
#include "platform/file.h"

namespace sw::write {
namespace {

using platform::FileError;
using Bytes = std::vector<std::uint8_t>;

// A file held in memory whose every call is logged, with the faults a test
// switches on. It never grows: a write past its end is a test failure.
struct FakeFile final : platform::File {
    Bytes bytes;
    std::vector<std::string> log;

    FileError statusError = FileError::None;
    std::size_t sizeBeyondEnd = 0;  // the status says the file is so much longer
    // Runs once, at the status: another program at work since the read.
    std::function<void(Bytes&)> atStatus;
    int failReadFrom = 0;  // this read (1 the first) and every later one fail
    int failWriteFrom = 0;   // this write (1 the first) fails ...
    int failWriteCount = 0;  // ... and so many in all; 0 every one from it on
    FileError failWriteWith = FileError::Io;
    std::size_t failingWritePuts = 0;  // bytes a failing write still puts down
    bool lieOnReadBack = false;        // once written, reads return one byte wrong
    int failFlushFrom = 0;             // this flush (1 the first) and every later one fail

    int reads = 0;
    int writes = 0;
    int flushes = 0;

    FileError Status(platform::FileStatus& out) override {
        log.push_back("status");
        if (atStatus) std::exchange(atStatus, nullptr)(bytes);
        out.size = bytes.size() + sizeBeyondEnd;
        out.kind = platform::FileKind::Regular;
        return statusError;
    }
    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        log.push_back("read " + std::to_string(offset) + " " + std::to_string(size));
        ++reads;
        if (failReadFrom > 0 && reads >= failReadFrom) return {0, FileError::Io};
        if (offset >= bytes.size()) return {0, FileError::None};
        const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, n);
        if (lieOnReadBack && writes > 0) static_cast<std::uint8_t*>(data)[n / 2] ^= 0xFF;
        return {n, FileError::None};
    }
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        log.push_back("write " + std::to_string(offset) + " " + std::to_string(size));
        ++writes;
        EXPECT_LE(offset + size, bytes.size()) << "a write past the end";
        if (offset + size > bytes.size()) return {0, FileError::Other};
        std::size_t n = size;
        FileError error = FileError::None;
        if (failWriteFrom > 0 && writes >= failWriteFrom &&
            (failWriteCount == 0 || writes < failWriteFrom + failWriteCount)) {
            n = std::min(size, failingWritePuts);
            error = failWriteWith;
        }
        std::memcpy(bytes.data() + offset, data, n);
        return {n, error};
    }
    FileError TryLock(platform::LockKind) override { return FileError::None; }
    FileError FlushToDisk() override {
        log.push_back("flush");
        ++flushes;
        return failFlushFrom > 0 && flushes >= failFlushFrom ? FileError::Io : FileError::None;
    }
    FileError Close() override { return FileError::None; }
};

// The calls of a log, each step once however often it came in a row.
std::vector<std::string> Steps(const std::vector<std::string>& log) {
    std::vector<std::string> steps;
    for (const std::string& entry : log) {
        const std::string step = entry.substr(0, entry.find(' '));
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    return steps;
}

// A 64 KiB file and an edit of two stretches far apart: two writes.
constexpr std::size_t kSize = 65536;
constexpr std::size_t kFirst = 100;
constexpr std::size_t kSecond = 40000;

Bytes Original() {
    Bytes bytes(kSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

Bytes Edited() {
    Bytes bytes = Original();
    std::fill_n(bytes.begin() + kFirst, 8, 0xA1);
    std::fill_n(bytes.begin() + kSecond, 20, 0xB2);
    return bytes;
}

WritePlan TwoSpans() {
    const Bytes before = Original();
    const Bytes after = Edited();
    return PlanSpans({{kFirst, 8}, {kSecond, 20}}, before, after);
}

TEST(VerifiedWrite, WritesThePlanAfterTheChecksThenReadsBackAndFlushes) {
    FakeFile file;
    file.bytes = Original();
    WritePlan plan = TwoSpans();
    SameAsRead check(kSize);
    WriteSteps steps;
    steps.keepUndo = [&] {
        file.log.push_back("keep");
        return true;
    };
    const WriteResult result = WriteVerified(file, plan, check, steps);
    EXPECT_EQ(result.outcome, WriteOutcome::Written);
    EXPECT_FALSE(result.unchanged);
    EXPECT_EQ(result.touched, 2u);
    EXPECT_EQ(file.bytes, Edited());
    EXPECT_EQ(file.log, (std::vector<std::string>{"status", "read 100 8", "read 40000 20", "keep", "write 100 8",
                                                  "write 40000 20", "read 100 8", "read 40000 20", "flush"}));
}

// Every fault the write can meet, with what the result says and what the
// file holds afterwards.
TEST(VerifiedWrite, EachFaultSaysWhetherTheFileIsLeftUnchanged) {
    const Bytes original = Original();
    const Bytes edited = Edited();
    Bytes firstOnly = original;
    std::copy_n(edited.begin() + kFirst, 8, firstOnly.begin() + kFirst);

    enum class After { Original, Edited, FirstOnly, OtherByteKept };
    struct Case {
        const char* what;
        std::function<void(FakeFile&, WriteSteps&)> fault;
        WriteOutcome outcome;
        bool unchanged;
        std::size_t touched;
        int writes;
        After after;
        FileError error = FileError::None;
    };
    const Case cases[] = {
        {"changed on disk where the edit goes",
         [](FakeFile& f, WriteSteps&) { f.atStatus = [](Bytes& b) { b[kSecond + 3] ^= 1; }; },
         WriteOutcome::Changed, true, 0, 0, After::OtherByteKept},
        {"changed on disk elsewhere", [](FakeFile& f, WriteSteps&) { f.atStatus = [](Bytes& b) { b[20000] ^= 1; }; },
         WriteOutcome::Written, false, 2, 2, After::OtherByteKept},
        {"the size changed", [](FakeFile& f, WriteSteps&) { f.sizeBeyondEnd = 1; }, WriteOutcome::SizeChanged, true,
         0, 0, After::Original},
        {"the status fails", [](FakeFile& f, WriteSteps&) { f.statusError = FileError::Io; },
         WriteOutcome::StatusFailed, true, 0, 0, After::Original, FileError::Io},
        {"the comparison cannot read", [](FakeFile& f, WriteSteps&) { f.failReadFrom = 2; },
         WriteOutcome::CheckReadFailed, true, 0, 0, After::Original},
        {"the undo record cannot be kept", [](FakeFile&, WriteSteps& s) { s.keepUndo = [] { return false; }; },
         WriteOutcome::NoUndoRecord, true, 0, 0, After::Original},
        {"the first write fails at once", [](FakeFile& f, WriteSteps&) { f.failWriteFrom = 1; },
         WriteOutcome::WriteFailed, true, 0, 1, After::Original, FileError::Io},
        // Cut short without an error: the part that landed is put back.
        {"a short write",
         [](FakeFile& f, WriteSteps&) {
             f.failWriteFrom = 1;
             f.failWriteCount = 1;
             f.failWriteWith = FileError::None;
             f.failingWritePuts = 3;
         },
         WriteOutcome::WriteFailed, true, 1, 2, After::Original},
        // In place a full disk still takes the old bytes back.
        {"disk full on the second span",
         [](FakeFile& f, WriteSteps&) {
             f.failWriteFrom = 2;
             f.failWriteCount = 1;
             f.failWriteWith = FileError::NoSpace;
             f.failingWritePuts = 7;
         },
         WriteOutcome::DiskFull, true, 2, 4, After::Original, FileError::NoSpace},
        {"disk full on the second span, and the put-back fails",
         [](FakeFile& f, WriteSteps&) {
             f.failWriteFrom = 2;
             f.failWriteWith = FileError::NoSpace;
         },
         WriteOutcome::DiskFull, false, 1, 3, After::FirstOnly, FileError::NoSpace},
        {"the put-back is not flushed",
         [](FakeFile& f, WriteSteps&) {
             f.failWriteFrom = 2;
             f.failWriteCount = 1;
             f.failFlushFrom = 1;
         },
         WriteOutcome::WriteFailed, false, 1, 3, After::Original, FileError::Io},
        {"the read-back differs", [](FakeFile& f, WriteSteps&) { f.lieOnReadBack = true; },
         WriteOutcome::ReadBackDiffered, false, 2, 4, After::Original},
        {"the flush fails", [](FakeFile& f, WriteSteps&) { f.failFlushFrom = 1; }, WriteOutcome::FlushFailed, false,
         2, 2, After::Edited, FileError::Io},
        // A restore is finished by undoing again, not put back.
        {"no put-back wanted",
         [](FakeFile& f, WriteSteps& s) {
             s.putBack = false;
             f.failWriteFrom = 2;
             f.failWriteCount = 1;
         },
         WriteOutcome::WriteFailed, false, 1, 2, After::FirstOnly, FileError::Io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFile file;
        file.bytes = original;
        WriteSteps steps;
        c.fault(file, steps);
        WritePlan plan = TwoSpans();
        SameAsRead check(kSize);
        const WriteResult result = WriteVerified(file, plan, check, steps);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.unchanged, c.unchanged);
        EXPECT_EQ(result.touched, c.touched);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(file.writes, c.writes);
        switch (c.after) {
            case After::Original: EXPECT_EQ(file.bytes, original); break;
            case After::Edited: EXPECT_EQ(file.bytes, edited); break;
            case After::FirstOnly: EXPECT_EQ(file.bytes, firstOnly); break;
            case After::OtherByteKept: {
                const Bytes& base = c.writes > 0 ? edited : original;
                ASSERT_EQ(file.bytes.size(), base.size());
                std::size_t differences = 0;
                for (std::size_t i = 0; i < base.size(); ++i) differences += file.bytes[i] != base[i];
                EXPECT_EQ(differences, 1u);
                break;
            }
        }
    }
}

// A dry run goes through every check a real run makes, and stops where the
// real one keeps its record: nothing kept, written or flushed.
TEST(VerifiedWrite, ADryRunChecksAsARealRunDoesAndStopsBeforeTheRecord) {
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed on disk" : "as read");
        FakeFile file;
        file.bytes = Original();
        if (changed) file.atStatus = [](Bytes& b) { b[kFirst] ^= 1; };
        WritePlan plan = TwoSpans();
        SameAsRead check(kSize);
        WriteSteps steps;
        steps.dryRun = true;
        bool kept = false;
        steps.keepUndo = [&] { return kept = true; };
        const WriteResult result = WriteVerified(file, plan, check, steps);
        EXPECT_EQ(result.outcome, changed ? WriteOutcome::Changed : WriteOutcome::WouldWrite);
        EXPECT_TRUE(result.unchanged);
        EXPECT_FALSE(kept);
        EXPECT_EQ(Steps(file.log), (std::vector<std::string>{"status", "read"}));
    }
}

// Stands in for a caller's own rule: it makes the plan while it compares, as
// the undo does, or accepts whatever it is given.
class GivenCheck final : public DiskCheck {
public:
    explicit GivenCheck(std::function<Found(platform::File&, WritePlan&)> compare) : compare_(std::move(compare)) {}
    bool SizeHolds(std::uint64_t) const override { return true; }
    Found Compare(platform::File& file, WritePlan& plan) override { return compare_(file, plan); }

private:
    std::function<Found(platform::File&, WritePlan&)> compare_;
};

TEST(VerifiedWrite, TheCallersCheckMayMakeThePlan) {
    struct Case {
        const char* what;
        std::function<Found(platform::File&, WritePlan&)> compare;
        bool dryRun;
        WriteOutcome outcome;
        int writes;
    };
    const Case cases[] = {
        {"a plan made by the check",
         [](platform::File&, WritePlan& plan) {
             plan = TwoSpans();
             return Found::Expected;
         },
         false, WriteOutcome::Written, 2},
        // Nothing left to write is said as such, in a dry run too.
        {"no span left", [](platform::File&, WritePlan&) { return Found::Expected; }, false,
         WriteOutcome::NothingToWrite, 0},
        {"no span left, dry run", [](platform::File&, WritePlan&) { return Found::Expected; }, true,
         WriteOutcome::NothingToWrite, 0},
        // Whatever a check accepts, no write may grow the file.
        {"a span past the end",
         [](platform::File&, WritePlan& plan) {
             plan = TwoSpans();
             plan.spans.back().offset = kSize - 10;
             return Found::Expected;
         },
         false, WriteOutcome::SizeChanged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFile file;
        file.bytes = Original();
        WritePlan plan;
        GivenCheck check(c.compare);
        WriteSteps steps;
        steps.dryRun = c.dryRun;
        const WriteResult result = WriteVerified(file, plan, check, steps);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(file.writes, c.writes);
        EXPECT_EQ(file.bytes, c.outcome == WriteOutcome::Written ? Edited() : Original());
        EXPECT_EQ(file.flushes, c.outcome == WriteOutcome::Written ? 1 : 0);
    }
}

TEST(WritePlan, RangesThatShareAPageOrLieCloseAreOneWrite) {
    const std::uint8_t bytes[8192] = {};
    auto range = [&](std::size_t offset, std::size_t n) {
        return ChangedRange{static_cast<Offset>(offset), {bytes, n}, {bytes, n}};
    };
    struct Case {
        std::vector<ChangedRange> ranges;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
    };
    const Case cases[] = {
        {{}, {}},
        {{range(10, 4), range(3000, 8)}, {{10, 2998}}},                        // one page
        {{range(4090, 4), range(4100, 4)}, {{4090, 14}}},                      // close across a page
        {{range(4000, 4), range(4096 + 600, 4)}, {{4000, 4}, {4696, 4}}},      // neither
        {{range(0, 1), range(100, 1), range(9000, 2)}, {{0, 101}, {9000, 2}}}, // chained
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        for (const WriteSpan& span : PlanWrites(c.ranges)) spans.emplace_back(span.offset, span.length);
        EXPECT_EQ(spans, c.spans);
    }

    // Without the page rule only the gap joins two stretches.
    std::vector<WriteSpan> spans;
    for (const WriteSpan next : {WriteSpan{10, 4}, WriteSpan{3000, 8}, WriteSpan{3100, 2}}) {
        AddSpan(spans, next, {0, WRITE_GAP});
    }
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].offset, 3000u);
    EXPECT_EQ(spans[1].length, 102u);
}

// The plan of an edit holds, between its ranges, the bytes as read, both
// before and after: only the ranges differ, and the bytes before are those
// the buffer recorded when it was read.
TEST(WritePlan, AnEditsPlanHoldsTheBytesAsReadBetweenItsRanges) {
    const Bytes original = Original();
    auto buffer = FileBuffer::Allocate(kSize);
    buffer->Load(original);
    const Bytes first(8, 0xA1);
    const Bytes middle(3, 0xC3);
    const Bytes second(20, 0xB2);
    ASSERT_TRUE(buffer->Write(kFirst, first.data(), first.size()));
    ASSERT_TRUE(buffer->Write(kFirst + 300, middle.data(), middle.size()));  // the same page: one span
    ASSERT_TRUE(buffer->Write(kSecond, second.data(), second.size()));
    const std::vector<ChangedRange> ranges = buffer->ChangedRanges();
    const WritePlan plan = PlanEdit(*buffer, ranges);

    Bytes edited = Edited();
    std::copy(middle.begin(), middle.end(), edited.begin() + kFirst + 300);
    ASSERT_EQ(plan.spans.size(), 2u);
    const WritePlan expected = PlanSpans({{kFirst, 303}, {kSecond, 20}}, original, edited);
    EXPECT_EQ(plan.spans[0].length, 303u);
    EXPECT_EQ(plan.before, expected.before);
    EXPECT_EQ(plan.after, expected.after);
    EXPECT_EQ(plan.End(), kSecond + 20);
}

}  // namespace
}  // namespace sw::write
