/*
 * Turns changed ranges into file spans with their old and new bytes, and carries such a plan to
 * disk. The planners lay the bytes of the spans end to end, and the loops that read or write them
 * follow that layout with a running base, so spans and bytes must keep the same order.
 * WriteVerified lets the caller's check run first, since it may still alter the plan, and only
 * then looks at where the plan ends. CompareSpans serves the check of an edit, the read-back of
 * the new bytes and the read-back after a put-back.
 */
#include "write/verified_write.h"

#include <cstring>
#include <utility>

namespace sw::write {

namespace {

using platform::FileError;

// Reads the first `count` spans and compares them with `expected`; stops at
// the first span that reads short, fails or differs.
Found CompareSpans(platform::File& file, const std::vector<WriteSpan>& spans, std::size_t count,
                   const std::vector<std::uint8_t>& expected, std::vector<std::uint8_t>& scratch) {
    // Where the current span's bytes start in `expected`: spans of 10 and 20 bytes start at 0 and
    // 10.
    std::size_t base = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const WriteSpan& span = spans[i];
        scratch.resize(span.length);
        const platform::IoResult got = file.ReadAt(span.offset, scratch.data(), span.length);
        if (got.error != FileError::None) return Found::ReadFailed;
        // The length is tested first, so memcmp never looks at bytes the read did not fill. A file
        // that ends early therefore counts as changed, not as a failed read.
        if (got.bytes != span.length || std::memcmp(scratch.data(), expected.data() + base, span.length) != 0) {
            return Found::Changed;
        }
        base += span.length;
    }
    return Found::Expected;
}

struct Written {
    // A count of leading spans, not of bytes; PutBack takes it as the number of spans to restore.
    std::size_t touched = 0;
    WriteOutcome failure = WriteOutcome::Written;
    FileError error = FileError::None;
};

// Writes the first `count` spans with `bytes`.
Written WriteSpans(platform::File& file, const std::vector<WriteSpan>& spans, std::size_t count,
                   const std::vector<std::uint8_t>& bytes) {
    Written result;
    std::size_t base = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const WriteSpan& span = spans[i];
        const platform::IoResult put = file.WriteAt(span.offset, bytes.data() + base, span.length);
        // Set before the failure test, so a span written in part is restored too: if the third
        // write fails after some bytes this is 3, if it wrote none it stays 2.
        if (put.bytes > 0) result.touched = i + 1;
        if (put.error != FileError::None || put.bytes != span.length) {
            // A short write without an error also ends here, as WriteFailed with the error left at
            // None.
            result.failure = put.error == FileError::NoSpace ? WriteOutcome::DiskFull : WriteOutcome::WriteFailed;
            result.error = put.error;
            return result;
        }
        base += span.length;
    }
    return result;
}

// The old bytes back into every span touched, read back and flushed; true
// only when all of that held, so that the file can be called unchanged.
bool PutBack(platform::File& file, const WritePlan& plan, std::size_t touched, std::vector<std::uint8_t>& scratch) {
    if (touched == 0) return true;
    if (WriteSpans(file, plan.spans, touched, plan.before).failure != WriteOutcome::Written) return false;
    if (CompareSpans(file, plan.spans, touched, plan.before, scratch) != Found::Expected) return false;
    return file.FlushToDisk() == FileError::None;
}

}  // namespace

void AddSpan(std::vector<WriteSpan>& spans, WriteSpan next, Merge merge) {
    if (!spans.empty()) {
        WriteSpan& last = spans.back();
        const std::size_t lastEnd = last.offset + last.length;
        // The page of the last byte, hence the minus one: a span ending at 4100 has its last byte
        // in page 1, so a stretch at 8000 joins it despite the gap of 3900.
        const bool samePage = merge.page != 0 && next.offset / merge.page == (lastEnd - 1) / merge.page;
        // The subtraction is unsigned and relies on `next` not starting before lastEnd; otherwise
        // it would wrap to a huge gap.
        if (samePage || next.offset - lastEnd < merge.gap) {
            // The joined span takes in the gap: 100 to 150 and 300 to 320 become one span at 100
            // of length 220.
            last.length = next.offset + next.length - last.offset;
            return;
        }
    }
    spans.push_back(next);
}

std::vector<WriteSpan> PlanWrites(std::span<const ChangedRange> ranges) {
    std::vector<WriteSpan> spans;
    // AddSpan looks only at the last span, so the ranges must come in ascending order.
    for (const ChangedRange& range : ranges) AddSpan(spans, {static_cast<std::size_t>(range.offset), range.after.size()});
    return spans;
}

WritePlan PlanEdit(const FileBuffer& buffer, std::span<const ChangedRange> ranges) {
    WritePlan plan;
    plan.spans = PlanWrites(ranges);
    std::size_t total = 0;
    for (const WriteSpan& span : plan.spans) total += span.length;
    plan.after.reserve(total);
    for (const WriteSpan& span : plan.spans) {
        const std::span<const std::uint8_t> now = buffer.View(static_cast<std::int64_t>(span.offset), span.length);
        plan.after.insert(plan.after.end(), now.begin(), now.end());
    }
    // The bytes between ranges are as read; only the ranges differ.
    plan.before = plan.after;
    std::size_t base = 0;
    std::size_t r = 0;
    for (const WriteSpan& span : plan.spans) {
        // `r` is not reset between spans: the ranges are in file order and each lies whole within
        // one span, so one pass serves them all.
        for (; r < ranges.size() && ranges[r].offset < span.offset + span.length; ++r) {
            // A range at 300, in a span from 100 whose bytes start at base 40, lands at 40 + 200 =
            // 240.
            std::memcpy(plan.before.data() + base + (ranges[r].offset - span.offset), ranges[r].before.data(),
                        ranges[r].before.size());
        }
        base += span.length;
    }
    return plan;
}

WritePlan PlanSpans(std::vector<WriteSpan> spans, std::span<const std::uint8_t> before,
                    std::span<const std::uint8_t> after) {
    WritePlan plan;
    plan.spans = std::move(spans);
    for (const WriteSpan& span : plan.spans) {
        // File offsets index the images directly, because both begin at the file's first byte.
        const auto from = static_cast<std::ptrdiff_t>(span.offset);
        const auto to = static_cast<std::ptrdiff_t>(span.offset + span.length);
        plan.before.insert(plan.before.end(), before.begin() + from, before.begin() + to);
        plan.after.insert(plan.after.end(), after.begin() + from, after.begin() + to);
    }
    return plan;
}

Found SameAsRead::Compare(platform::File& file, WritePlan& plan) {
    return CompareSpans(file, plan.spans, plan.spans.size(), plan.before, scratch_);
}

WriteResult WriteVerified(platform::File& file, WritePlan& plan, DiskCheck& check, const WriteSteps& steps) {
    WriteResult result;
    // Leaves `unchanged` true and `touched` 0, their defaults, which holds for every stop before
    // the first write.
    const auto stop = [&result](WriteOutcome outcome, FileError error = FileError::None) {
        result.outcome = outcome;
        result.error = error;
        return result;
    };

    platform::FileStatus now;
    if (const FileError error = file.Status(now); error != FileError::None) {
        return stop(WriteOutcome::StatusFailed, error);
    }
    if (!check.SizeHolds(now.size)) return stop(WriteOutcome::SizeChanged);
    switch (check.Compare(file, plan)) {
        case Found::Expected: break;
        case Found::Changed: return stop(WriteOutcome::Changed);
        case Found::ReadFailed: return stop(WriteOutcome::CheckReadFailed);
    }
    // A write past the end would grow the file.
    if (plan.End() > now.size) return stop(WriteOutcome::SizeChanged);
    // Tested after the check, which may have emptied the plan, and before the dry run, so that a
    // dry run also reports NothingToWrite.
    if (plan.spans.empty()) return stop(WriteOutcome::NothingToWrite);
    if (steps.dryRun) return stop(WriteOutcome::WouldWrite);
    // Durable before the first write, so that a kill at any moment of the
    // writes leaves a file the record can put back.
    if (steps.keepUndo && !steps.keepUndo()) return stop(WriteOutcome::NoUndoRecord);

    std::vector<std::uint8_t> scratch;
    const Written written = WriteSpans(file, plan.spans, plan.spans.size(), plan.after);
    result.outcome = written.failure;
    result.error = written.error;
    result.touched = written.touched;
    if (result.outcome == WriteOutcome::Written &&
        CompareSpans(file, plan.spans, plan.spans.size(), plan.after, scratch) != Found::Expected) {
        result.outcome = WriteOutcome::ReadBackDiffered;
        // All spans were written by now, so all go back, wherever the first difference was found.
        result.touched = plan.spans.size();
    }
    if (result.outcome != WriteOutcome::Written) {
        // The outcome stays that of the failed write even when the old bytes are restored;
        // `unchanged` alone tells whether that worked.
        result.unchanged = result.touched == 0 || (steps.putBack && PutBack(file, plan, result.touched, scratch));
        return result;
    }
    // Once flushed the file is done; a flush that fails leaves unknown how
    // much of it reached the disk.
    result.unchanged = false;
    // No put-back is tried after a failed flush, even with steps.putBack set.
    if (const FileError error = file.FlushToDisk(); error != FileError::None) {
        result.outcome = WriteOutcome::FlushFailed;
        result.error = error;
    }
    return result;
}

const char* OutcomeWords(WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::Written:
        case WriteOutcome::WouldWrite:
        case WriteOutcome::NothingToWrite: return "";
        case WriteOutcome::Changed:
        case WriteOutcome::SizeChanged: return "changed by another program.";
        case WriteOutcome::DiskFull: return "disk full.";
        case WriteOutcome::FlushFailed: return "flush failed.";
        case WriteOutcome::NoUndoRecord: return "its undo record could not be kept.";
        // These share the general words below the switch; the platform error in the result is not
        // looked at here.
        case WriteOutcome::StatusFailed:
        case WriteOutcome::CheckReadFailed:
        case WriteOutcome::WriteFailed:
        case WriteOutcome::ReadBackDiffered: break;
    }
    return "write failed.";
}

}  // namespace sw::write
