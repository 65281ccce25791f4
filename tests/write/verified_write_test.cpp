// The verified write on a file in memory: what reaches the disk, in which
// order, and what the result says of it, for every fault on the way.
#include "write/verified_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/file_buffer.h"
#include "platform/file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"

namespace sw::write {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;
using Bytes = std::vector<std::uint8_t>;

// A file held in memory behind a call log and a fault script. It never
// grows: a write past its end is a test failure.
class InMemory {
public:
    explicit InMemory(const Bytes& bytes) : size_(bytes.size()) {
        disk_.AddFile("/file", bytes);
        file_ = files_.Open("/file", platform::OpenMode::Update).file;
        EXPECT_TRUE(file_);
        files_.log.Clear();
    }
    ~InMemory() {
        for (const testing_support::LoggedCall& c : files_.log.calls) {
            if (c.call == Call::Write) {
                EXPECT_LE(c.offset + c.size, size_) << "a write past the end";
            }
        }
    }
    InMemory(const InMemory&) = delete;
    InMemory& operator=(const InMemory&) = delete;

    platform::File& file() { return *file_; }
    Bytes& bytes() { return disk_.Contents("/file"); }
    testing_support::FaultScript& script() { return files_.script; }
    testing_support::CallLog& log() { return files_.log; }
    std::vector<std::string> Lines() const { return files_.log.Lines(); }
    std::size_t Count(Call call) const { return files_.log.Count(call); }
    // Another program at work since the read: run once, at the status.
    void AtStatus(std::function<void(Bytes&)> change) {
        files_.script.Before(Call::Status, 1, [this, change] { change(bytes()); });
    }

private:
    testing_support::MemoryFileSystem disk_;
    testing_support::ScriptedFileSystem files_{disk_};
    std::unique_ptr<platform::File> file_;
    std::size_t size_;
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
    InMemory file(Original());
    WritePlan plan = TwoSpans();
    SameAsRead check(kSize);
    WriteSteps steps;
    steps.keepUndo = [&] {
        file.log().Note("keep");
        return true;
    };
    const WriteResult result = WriteVerified(file.file(), plan, check, steps);
    EXPECT_EQ(result.outcome, WriteOutcome::Written);
    EXPECT_FALSE(result.unchanged);
    EXPECT_EQ(result.touched, 2u);
    EXPECT_EQ(file.bytes(), Edited());
    EXPECT_EQ(file.Lines(), (std::vector<std::string>{"status", "read 100 8", "read 40000 20", "keep", "write 100 8",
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
        std::function<void(InMemory&, WriteSteps&)> fault;
        WriteOutcome outcome;
        bool unchanged;
        std::size_t touched;
        std::size_t writes;
        After after;
        FileError error = FileError::None;
    };
    const Case cases[] = {
        {"changed on disk where the edit goes",
         [](InMemory& f, WriteSteps&) { f.AtStatus([](Bytes& b) { b[kSecond + 3] ^= 1; }); },
         WriteOutcome::Changed, true, 0, 0, After::OtherByteKept},
        {"changed on disk elsewhere", [](InMemory& f, WriteSteps&) { f.AtStatus([](Bytes& b) { b[20000] ^= 1; }); },
         WriteOutcome::Written, false, 2, 2, After::OtherByteKept},
        {"the size changed", [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Status).Claiming(kSize + 1)); },
         WriteOutcome::SizeChanged, true, 0, 0, After::Original},
        {"the status fails", [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Status)); },
         WriteOutcome::StatusFailed, true, 0, 0, After::Original, FileError::Io},
        {"the comparison cannot read", [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Read).Nth(2).Always()); },
         WriteOutcome::CheckReadFailed, true, 0, 0, After::Original},
        {"the undo record cannot be kept", [](InMemory&, WriteSteps& s) { s.keepUndo = [] { return false; }; },
         WriteOutcome::NoUndoRecord, true, 0, 0, After::Original},
        {"the first write fails at once", [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Write).Always()); },
         WriteOutcome::WriteFailed, true, 0, 1, After::Original, FileError::Io},
        // Cut short without an error: the part that landed is put back.
        {"a short write",
         [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Write).With(FileError::None).Moving(3)); },
         WriteOutcome::WriteFailed, true, 1, 2, After::Original},
        // In place a full disk still takes the old bytes back.
        {"disk full on the second span",
         [](InMemory& f, WriteSteps&) {
             f.script().Fail(Fault(Call::Write).Nth(2).With(FileError::NoSpace).Moving(7));
         },
         WriteOutcome::DiskFull, true, 2, 4, After::Original, FileError::NoSpace},
        {"disk full on the second span, and the put-back fails",
         [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Write).Nth(2).Always().With(FileError::NoSpace)); },
         WriteOutcome::DiskFull, false, 1, 3, After::FirstOnly, FileError::NoSpace},
        {"the put-back is not flushed",
         [](InMemory& f, WriteSteps&) {
             f.script().Fail(Fault(Call::Write).Nth(2));
             f.script().Fail(Fault(Call::Flush).Always());
         },
         WriteOutcome::WriteFailed, false, 1, 3, After::Original, FileError::Io},
        // Once written, every read gives one byte wrong.
        {"the read-back differs",
         [](InMemory& f, WriteSteps&) {
             f.script().Before(Call::Write, 1, [&f] { f.script().Fail(Fault(Call::Read).Always().Garbled()); });
         },
         WriteOutcome::ReadBackDiffered, false, 2, 4, After::Original},
        {"the flush fails", [](InMemory& f, WriteSteps&) { f.script().Fail(Fault(Call::Flush).Always()); },
         WriteOutcome::FlushFailed, false, 2, 2, After::Edited, FileError::Io},
        // A restore is finished by undoing again, not put back.
        {"no put-back wanted",
         [](InMemory& f, WriteSteps& s) {
             s.putBack = false;
             f.script().Fail(Fault(Call::Write).Nth(2));
         },
         WriteOutcome::WriteFailed, false, 1, 2, After::FirstOnly, FileError::Io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InMemory file(original);
        WriteSteps steps;
        c.fault(file, steps);
        WritePlan plan = TwoSpans();
        SameAsRead check(kSize);
        const WriteResult result = WriteVerified(file.file(), plan, check, steps);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.unchanged, c.unchanged);
        EXPECT_EQ(result.touched, c.touched);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(file.Count(Call::Write), c.writes);
        const Bytes& bytes = file.bytes();
        switch (c.after) {
            case After::Original: EXPECT_EQ(bytes, original); break;
            case After::Edited: EXPECT_EQ(bytes, edited); break;
            case After::FirstOnly: EXPECT_EQ(bytes, firstOnly); break;
            case After::OtherByteKept: {
                const Bytes& base = c.writes > 0 ? edited : original;
                ASSERT_EQ(bytes.size(), base.size());
                std::size_t differences = 0;
                for (std::size_t i = 0; i < base.size(); ++i) differences += bytes[i] != base[i];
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
        InMemory file(Original());
        if (changed) file.AtStatus([](Bytes& b) { b[kFirst] ^= 1; });
        WritePlan plan = TwoSpans();
        SameAsRead check(kSize);
        WriteSteps steps;
        steps.dryRun = true;
        bool kept = false;
        steps.keepUndo = [&] { return kept = true; };
        const WriteResult result = WriteVerified(file.file(), plan, check, steps);
        EXPECT_EQ(result.outcome, changed ? WriteOutcome::Changed : WriteOutcome::WouldWrite);
        EXPECT_TRUE(result.unchanged);
        EXPECT_FALSE(kept);
        EXPECT_EQ(Steps(file.Lines()), (std::vector<std::string>{"status", "read"}));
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
        std::size_t writes;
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
        InMemory file(Original());
        WritePlan plan;
        GivenCheck check(c.compare);
        WriteSteps steps;
        steps.dryRun = c.dryRun;
        const WriteResult result = WriteVerified(file.file(), plan, check, steps);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(file.Count(Call::Write), c.writes);
        EXPECT_EQ(file.bytes(), c.outcome == WriteOutcome::Written ? Edited() : Original());
        EXPECT_EQ(file.Count(Call::Flush), c.outcome == WriteOutcome::Written ? 1u : 0u);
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
