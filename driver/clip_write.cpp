#include "driver/clip_write.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/output.h"
#include "driver/changed_fields.h"
#include "platform/interrupt.h"
#include "scan/container_scan.h"
#include "scan/edit_targets.h"
#include "scan/stream_order.h"
#include "structure/edit_check.h"
#include "write/verified_write.h"

namespace sw {

using platform::FileError;

void CloseClip(platform::File& file, const std::string& fullName, RunState& state) {
    if (file.Close() != FileError::None) {
        Print("Could not close %s (close failed.)\n", fullName.c_str());
        state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
    }
}

namespace {

using write::WriteOutcome;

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
// the pass; the structure check; then the verified write: the comparison
// with the disk, the undo record, the writes, the read-back, the flush.
// Nothing is written unless every step before the writes held. A dry run
// stops before the undo record, the first step that writes, and keeps the
// changed fields.
void PassAndWrite(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
                  FileBuffer& buffer, const platform::FileStatus* statusAtRead) {
    ScanRequest request;
    request.sizeMode = options.sizeMode;
    request.listMetadata = options.listMetadata;
    request.header = {options.tagArguments, state.clipValues, options.fileArgument};
    StateSink told(state);
    const ScanResult result = ScanContainer(buffer, request, told);
    if (result.reportDue) state.reportDue = true;
    state.reportHeader = result.extHeader;
    LoadForTheReport(buffer, result);
    // Whatever the pass made of a head that ended early is not the file's.
    if (buffer.loadFailure() != LoadFailure::None) {
        Print("Could not read %s (%s)\n%s was left unchanged\n", fullName.c_str(),
              LoadFailureReason(buffer.loadFailure()), fullName.c_str());
        state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
        return;
    }
    // Left alone as ever and without a word, so that the text stays what it
    // always was; a run given a long option counts it as refused (--report
    // and --json say why).
    const ScanState& found = result.landmarks;
    if (options.anyLongOption && CodecStreamNotFirst(buffer, found.streamList, found.codecStream)) {
        state.Record({events::Outcome::Skipped, events::ExitLevel::Refused});
        return;
    }
    if (!result.changed) return;
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    if (ranges.empty()) return;  // every byte is back as read
    write::WritePlan plan = write::PlanEdit(buffer, ranges);

    if (const char* refusal = StructureRefusal(buffer, ranges, result, statusAtRead, state)) {
        Print("Could not write %s (%s)\n%s was left unchanged\n", fullName.c_str(), refusal, fullName.c_str());
        state.Record({events::Outcome::Skipped, events::ExitLevel::Refused});
        return;
    }

    write::WriteResult written;
    undo::Kept kept = undo::Kept::Yes;
    if (statusAtRead == nullptr) {
        // Without the size at the read there is nothing to hold the disk to.
        written.outcome = WriteOutcome::StatusFailed;
    } else {
        write::SameAsRead check(statusAtRead->size);
        write::WriteSteps steps;
        steps.dryRun = options.dryRun;
        if (state.undo != nullptr) {
            steps.keepUndo = [&] {
                kept = state.undo->Keep(fullName, statusAtRead->size, buffer, ranges, told);
                return kept == undo::Kept::Yes;
            };
        }
        written = write::WriteVerified(file, plan, check, steps);
    }
    // Stopped while the log was waited for: nothing of the clip was
    // written, and the run stops after it.
    if (kept == undo::Kept::Stopped) {
        Print("%s was left unchanged\n", fullName.c_str());
        return;
    }
    switch (written.outcome) {
        case WriteOutcome::Written: state.Record({events::Outcome::Written, events::ExitLevel::Clean}); return;
        case WriteOutcome::WouldWrite: {
            std::string verdict(state.structureVerdict);
            // Why a head went unchecked is news; why one is sound is not.
            if (verdict != "sound" && !state.structureReason.empty()) {
                verdict += ": " + std::string(state.structureReason);
            }
            state.dryRunLines += "would write " + fullName + " (structure " + verdict + ")\n" +
                                 ChangedFieldLines(buffer, ranges, result.landmarks);
            state.Record({events::Outcome::Written, events::ExitLevel::Clean});
            return;
        }
        default: break;
    }
    Print("Could not write %s (%s)\n", fullName.c_str(), write::OutcomeWords(written.outcome));
    if (written.unchanged) {
        Print("%s was left unchanged\n", fullName.c_str());
    } else {
        PrintPartlyWritten(state, fullName);
    }
    state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
    // Every later clip would wait as long for the log and fail the same way.
    if (kept == undo::Kept::LogLocked) {
        Print("Stopped: the undo log %s stayed locked, so no later clip was touched\n", state.undo->Name().c_str());
        state.walkEnded = true;
    }
}

bool ReportStop(RunState& state, const char* where, const std::string& fullName) {
    if (platform::InterruptCaught() == 0) return false;
    Print("Interrupted: stopped %s %s\n", where, fullName.c_str());
    state.stopReported = true;
    return true;
}

}  // namespace

void ReportLockNotHeld(write::LockResult outcome, const std::string& fullName, RunState& state) {
    if (outcome == write::LockResult::Busy) {
        Print("Could not lock %s (in use by another program.)\n", fullName.c_str());
        // Skipped by the check, yet not done: a failure to a script.
        state.Record({events::Outcome::Skipped, events::ExitLevel::Failed});
    } else if (outcome == write::LockResult::Stopped) {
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
            state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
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
        state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
        return;
    }
    use(status);
    buffer.Detach();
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
    const write::LockResult outcome = write::WaitForLock(file, {kind, options.lockWait}, &waited);
    switch (outcome) {
        case write::LockResult::Held:
        // A file system that cannot lock at all still gets the checks
        // against the disk before every write.
        case write::LockResult::Unsupported: {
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
        case write::LockResult::Busy:
        case write::LockResult::Stopped: ReportLockNotHeld(outcome, fullName, state); break;
    }
    CloseClip(file, fullName, state);
    if (!state.stopReported) ReportStop(state, "after", fullName);
}

}  // namespace sw
