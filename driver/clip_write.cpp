#include "driver/clip_write.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

#include "core/output.h"
#include "driver/changed_fields.h"
#include "platform/interrupt.h"
#include "scan/container_scan.h"
#include "scan/edit_targets.h"
#include "scan/stream_order.h"
#include "structure/edit_check.h"

namespace sw {

namespace {

using platform::FileError;

// Short enough that a run waiting behind another takes the clip up soon
// after it is free, long enough to cost nothing while it waits.
constexpr std::chrono::milliseconds LOCK_POLL{50};

}  // namespace

LockOutcome WaitForLock(platform::File& file, platform::LockKind kind, std::chrono::milliseconds wait,
                        bool* waited) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (bool first = true;; first = false) {
        if (waited != nullptr) *waited = !first;
        const FileError error = file.TryLock(kind);
        if (error == FileError::None) return LockOutcome::Held;
        if (error != FileError::Locked) return LockOutcome::Unsupported;
        if (platform::InterruptCaught() != 0) return LockOutcome::Interrupted;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return LockOutcome::Busy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(LOCK_POLL, deadline - now));
    }
}

void CloseClip(platform::File& file, const std::string& fullName, RunState& state) {
    if (file.Close() != FileError::None) {
        Print("Could not close %s (close failed.)\n", fullName.c_str());
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
    }
}

namespace {

// Why a write-back did not happen or did not hold, in the words printed.
enum class Failure { None, Changed, WriteFailed, DiskFull, FlushFailed, NoUndoRecord };

const char* Reason(Failure failure) {
    switch (failure) {
        case Failure::Changed: return "changed by another program.";
        case Failure::DiskFull: return "disk full.";
        case Failure::FlushFailed: return "flush failed.";
        case Failure::NoUndoRecord: return "its undo record could not be kept.";
        default: return "write failed.";
    }
}

// The spans to write with their bytes before and after the edit, laid end
// to end in the order of the spans.
struct WritePlan {
    std::vector<WriteSpan> spans;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
};

WritePlan MakePlan(const FileBuffer& buffer, std::span<const ChangedRange> ranges) {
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
        for (; r < ranges.size() && ranges[r].offset < span.offset + span.length; ++r) {
            std::memcpy(plan.before.data() + base + (ranges[r].offset - span.offset), ranges[r].before.data(),
                        ranges[r].before.size());
        }
        base += span.length;
    }
    return plan;
}

// Reads each span into `scratch` and compares it with `expected`; false at
// the first span that reads short, fails or differs.
enum class Comparison { Same, Differs, ReadFailed };

Comparison CompareWithDisk(platform::File& file, const std::vector<WriteSpan>& spans, std::size_t count,
                           const std::vector<std::uint8_t>& expected, std::vector<std::uint8_t>& scratch) {
    std::size_t base = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const WriteSpan& span = spans[i];
        scratch.resize(span.length);
        const platform::IoResult got = file.ReadAt(span.offset, scratch.data(), span.length);
        if (got.error != FileError::None) return Comparison::ReadFailed;
        if (got.bytes != span.length || std::memcmp(scratch.data(), expected.data() + base, span.length) != 0) {
            return Comparison::Differs;
        }
        base += span.length;
    }
    return Comparison::Same;
}

// Writes the first `count` spans with `bytes`; the number of spans touched
// (a span written in part counts) and the failure, if any.
struct WriteResult {
    std::size_t touched = 0;
    Failure failure = Failure::None;
};

WriteResult WriteSpans(platform::File& file, const std::vector<WriteSpan>& spans, std::size_t count,
                       const std::vector<std::uint8_t>& bytes) {
    WriteResult result;
    std::size_t base = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const WriteSpan& span = spans[i];
        const platform::IoResult put = file.WriteAt(span.offset, bytes.data() + base, span.length);
        if (put.bytes > 0) result.touched = i + 1;
        if (put.error != FileError::None || put.bytes != span.length) {
            result.failure = put.error == FileError::NoSpace ? Failure::DiskFull : Failure::WriteFailed;
            return result;
        }
        base += span.length;
    }
    return result;
}

// After a failed write: the old bytes back into every span touched, read
// back and flushed. True only when all of that held, so that the clip can
// be called unchanged.
bool PutBack(platform::File& file, const WritePlan& plan, std::size_t touched, std::vector<std::uint8_t>& scratch) {
    if (touched == 0) return true;
    if (WriteSpans(file, plan.spans, touched, plan.before).failure != Failure::None) return false;
    if (CompareWithDisk(file, plan.spans, touched, plan.before, scratch) != Comparison::Same) return false;
    return file.FlushToDisk() == FileError::None;
}

// The pass steers by byte patterns; the chunk tree is the second opinion.
// Only what the pass loaded is walked: the check must never make the tool
// read more of a clip than the pass did, and every byte the edit changes
// lies in it. A head that did not walk before the edit is written as it
// always was. A dry run makes the check too, so it shows the refusal a
// real run would meet.
const char* StructureRefusal(const FileBuffer& buffer, std::span<const ChangedRange> ranges, const ScanResult& result,
                             const platform::FileStatus* statusAtRead, RunState& state) {
    const std::span<const std::uint8_t> head(buffer.data(), buffer.available());
    const std::uint64_t fileSize = statusAtRead != nullptr ? statusAtRead->size : head.size();
    const structure::EditCheck check =
        structure::CheckEdit(head, ranges, fileSize, EditTargetsOf(result.landmarks));
    state.structureVerdict = structure::VerdictName(check.verdict);
    state.structureReason = check.reason;
    if (check.verdict != structure::EditVerdict::Broken) return nullptr;
    return "the edit would break the file's structure.";
}

// Durable before the clip's first write, so that a kill at any moment of
// the writes leaves a clip the log can put back. Without a log, nothing to keep.
bool KeepUndoRecord(RunState& state, const std::string& fullName, const platform::FileStatus& status,
                    std::span<const ChangedRange> ranges) {
    return state.undo == nullptr || state.undo->Keep(fullName, status.size, ranges);
}

// Once bytes may have reached the clip, the way back is the log's.
void PrintPartlyWritten(const RunState& state, const std::string& fullName) {
    if (state.undo == nullptr) {
        Print("%s may be partly written\n", fullName.c_str());
    } else {
        Print("%s may be partly written; --undo=%s puts it back, with every other clip that log holds\n",
              fullName.c_str(), state.undo->Name().c_str());
    }
}

// The pass and, when it changed the head, the write-back, in this order:
// the pass; the structure check; the comparison with the disk; the undo
// record; the writes; the read-back; the flush. Nothing is written unless
// every step before the writes held. A dry run stops before the undo
// record, the first step that writes, and keeps the changed fields.
void PassAndWrite(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
                  FileBuffer& buffer, const platform::FileStatus* statusAtRead) {
    const ScanResult result = ScanContainer(buffer, options, state);
    state.reportHeader = result.extHeader;
    LoadForTheReport(buffer, result);
    // Whatever the pass made of a head that ended early is not the file's.
    if (buffer.loadFailure() != LoadFailure::None) {
        Print("Could not read %s (%s)\n%s was left unchanged\n", fullName.c_str(),
              LoadFailureReason(buffer.loadFailure()), fullName.c_str());
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
        return;
    }
    // Left alone as ever and without a word, so that the text stays what it
    // always was; a run given a long option counts it as refused (--report
    // and --json say why).
    const ScanState& found = result.landmarks;
    if (options.anyLongOption && CodecStreamNotFirst(buffer, found.streamList, found.codecStream)) {
        state.Record(ClipOutcome::Skipped, ExitLevel::Refused);
        return;
    }
    if (!result.changed) return;
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    if (ranges.empty()) return;  // every byte is back as read
    const WritePlan plan = MakePlan(buffer, ranges);

    if (const char* refusal = StructureRefusal(buffer, ranges, result, statusAtRead, state)) {
        Print("Could not write %s (%s)\n%s was left unchanged\n", fullName.c_str(), refusal, fullName.c_str());
        state.Record(ClipOutcome::Skipped, ExitLevel::Refused);
        return;
    }

    std::vector<std::uint8_t> scratch;
    Failure failure = Failure::None;
    platform::FileStatus now;
    if (statusAtRead == nullptr || file.Status(now) != FileError::None) {
        failure = Failure::WriteFailed;
    } else if (now.size != statusAtRead->size || plan.spans.back().offset + plan.spans.back().length > now.size) {
        // A write past the end would grow the file.
        failure = Failure::Changed;
    } else {
        switch (CompareWithDisk(file, plan.spans, plan.spans.size(), plan.before, scratch)) {
            case Comparison::Same: break;
            case Comparison::Differs: failure = Failure::Changed; break;
            case Comparison::ReadFailed: failure = Failure::WriteFailed; break;
        }
    }
    if (failure == Failure::None && options.dryRun) {
        std::string verdict(state.structureVerdict);
        // Why a head went unchecked is news; why one is sound is not.
        if (verdict != "sound" && !state.structureReason.empty()) verdict += ": " + std::string(state.structureReason);
        state.dryRunLines += "would write " + fullName + " (structure " + verdict + ")\n" +
                             ChangedFieldLines(buffer, ranges, result.landmarks);
        state.Record(ClipOutcome::Written, ExitLevel::Clean);
        return;
    }
    if (failure == Failure::None && !KeepUndoRecord(state, fullName, now, ranges)) failure = Failure::NoUndoRecord;
    if (failure != Failure::None) {
        Print("Could not write %s (%s)\n%s was left unchanged\n", fullName.c_str(), Reason(failure),
              fullName.c_str());
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
        return;
    }

    const WriteResult written = WriteSpans(file, plan.spans, plan.spans.size(), plan.after);
    failure = written.failure;
    std::size_t touched = written.touched;
    if (failure == Failure::None &&
        CompareWithDisk(file, plan.spans, plan.spans.size(), plan.after, scratch) != Comparison::Same) {
        failure = Failure::WriteFailed;
        touched = plan.spans.size();
    }
    if (failure != Failure::None) {
        const bool restored = PutBack(file, plan, touched, scratch);
        Print("Could not write %s (%s)\n", fullName.c_str(), Reason(failure));
        if (restored) {
            Print("%s was left unchanged\n", fullName.c_str());
        } else {
            PrintPartlyWritten(state, fullName);
        }
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
        return;
    }
    // Once flushed the clip is done; a flush that fails leaves unknown how
    // much of it reached the disk.
    if (file.FlushToDisk() != FileError::None) {
        Print("Could not write %s (%s)\n", fullName.c_str(), Reason(Failure::FlushFailed));
        PrintPartlyWritten(state, fullName);
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
        return;
    }
    state.Record(ClipOutcome::Written, ExitLevel::Clean);
}

bool ReportStop(RunState& state, const char* where, const std::string& fullName) {
    if (platform::InterruptCaught() == 0) return false;
    Print("Interrupted: stopped %s %s\n", where, fullName.c_str());
    state.stopReported = true;
    return true;
}

}  // namespace

void ReportLockNotHeld(LockOutcome outcome, const std::string& fullName, RunState& state) {
    if (outcome == LockOutcome::Busy) {
        Print("Could not lock %s (in use by another program.)\n", fullName.c_str());
        // Skipped by the check, yet not done: a failure to a script.
        state.Record(ClipOutcome::Skipped, ExitLevel::Failed);
    } else if (outcome == LockOutcome::Interrupted) {
        Print("Interrupted: stopped before %s\n", fullName.c_str());
        state.stopReported = true;
    }
}

const char* LoadFailureReason(LoadFailure failure) {
    return failure == LoadFailure::ShortFile ? "the file is shorter than its size." : "read failed.";
}

void UseClipHead(platform::File& file, const std::string& fullName, RunState& state, FileBuffer& buffer,
                 const platform::FileStatus* known, const std::function<void(const platform::FileStatus*)>& use) {
    platform::FileStatus fresh;
    const platform::FileStatus* status = known;
    if (status == nullptr && file.Status(fresh) == FileError::None) status = &fresh;
    if (status == nullptr) {
        // Never more than the first 1 MiB, even into a larger buffer: the
        // bytes past it must stay untouched.
        const std::size_t wanted = std::min<std::size_t>(buffer.capacity(), FILE_BUFFER_SIZE);
        const platform::IoResult got = file.ReadAt(0, buffer.LoadArea().data(), wanted);
        // A head cut short by an error is no head: scanned, it could be
        // written back wrong.
        if (got.error != FileError::None) {
            buffer.bytesRead = 0;
            Print("Could not read %s (read failed.)\n", fullName.c_str());
            state.Record(ClipOutcome::Failed, ExitLevel::Failed);
            return;
        }
        buffer.bytesRead = static_cast<std::uint32_t>(std::min(got.bytes, wanted));
        use(nullptr);
        return;
    }
    ClipSource source(file);
    buffer.Attach(source, status->size);
    // The first step before anything looks at the head: a clip unreadable
    // from its start gets no pass at all.
    buffer.EnsureLoaded(1);
    if (buffer.loadFailure() != LoadFailure::None) {
        buffer.Detach();
        buffer.bytesRead = 0;
        Print("Could not read %s (%s)\n", fullName.c_str(), LoadFailureReason(buffer.loadFailure()));
        state.Record(ClipOutcome::Failed, ExitLevel::Failed);
        return;
    }
    use(status);
    buffer.Detach();
}

std::vector<WriteSpan> PlanWrites(std::span<const ChangedRange> ranges) {
    std::vector<WriteSpan> spans;
    for (const ChangedRange& range : ranges) {
        const std::size_t start = range.offset;
        const std::size_t end = start + range.after.size();
        if (!spans.empty()) {
            WriteSpan& last = spans.back();
            const std::size_t lastEnd = last.offset + last.length;
            if (start / WRITE_PAGE == (lastEnd - 1) / WRITE_PAGE || start - lastEnd < WRITE_GAP) {
                last.length = end - last.offset;
                continue;
            }
        }
        spans.push_back({start, end - start});
    }
    return spans;
}

void EditClip(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
              FileBuffer& buffer, const platform::FileStatus* atOpen) {
    if (ReportStop(state, "before", fullName)) {
        CloseClip(file, fullName, state);
        return;
    }
    // Held from before the read until the close: a second run waits for
    // the first one's edit instead of overwriting it with what it read. A
    // dry run only reads, and waits only for a run that writes.
    const platform::LockKind kind = options.dryRun ? platform::LockKind::Shared : platform::LockKind::Exclusive;
    bool waited = false;
    const LockOutcome outcome = WaitForLock(file, kind, options.lockWait, &waited);
    switch (outcome) {
        case LockOutcome::Held:
        // A file system that cannot lock at all still gets the checks
        // against the disk before every write.
        case LockOutcome::Unsupported: {
            // A run that held the lock meanwhile may have left the clip
            // otherwise than the open saw it.
            UseClipHead(file, fullName, state, buffer, waited ? nullptr : atOpen,
                        [&](const platform::FileStatus* status) {
                            // Without the size the write-back fails its
                            // checks, as the size cannot be compared.
                            if (buffer.bytesRead > 0) PassAndWrite(file, fullName, options, state, buffer, status);
                        });
            break;
        }
        case LockOutcome::Busy:
        case LockOutcome::Interrupted: ReportLockNotHeld(outcome, fullName, state); break;
    }
    CloseClip(file, fullName, state);
    if (!state.stopReported) ReportStop(state, "after", fullName);
}

}  // namespace sw
