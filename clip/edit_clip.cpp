#include "clip/edit_clip.h"

#include <algorithm>
#include <cstdint>

#include "clip/clip_head.h"
#include "exthdr/codec_ext_header.h"
#include "platform/interrupt.h"
#include "scan/edit_targets.h"
#include "scan/stream_order.h"
#include "seal/seal_check.h"
#include "write/lock_wait.h"
#include "write/verified_write.h"

namespace sw::clip {

namespace {

using events::Message;
using write::WriteOutcome;

// The pass steers by byte patterns; the chunk tree is the second opinion.
// Only what the pass loaded is walked: the check must never make the tool
// read more of a clip than the pass did, and every byte the edit changes
// lies in it. A head that did not walk before the edit is written as it
// always was. A dry run makes the check too, so it shows the refusal a
// real run would meet.
structure::EditCheck CheckStructure(const FileBuffer& buffer, std::span<const ChangedRange> ranges,
                                    const ScanResult& result, const platform::FileStatus* statusAtRead) {
    const std::span<const std::uint8_t> head(buffer.data(), buffer.available());
    const std::uint64_t fileSize = statusAtRead != nullptr ? statusAtRead->size : head.size();
    return structure::CheckEdit(head, ranges, fileSize, EditTargetsOf(result.landmarks));
}

// The record's bytes as the pass left them, as far as they were read.
std::vector<std::uint8_t> RecordBytes(const FileBuffer& buffer, Offset record) {
    if (record >= buffer.bytesRead) return {};
    const std::size_t n = std::min<std::size_t>(CURRENT_EXT_HEADER_SIZE, buffer.bytesRead - record);
    const std::span<const std::uint8_t> bytes = buffer.View(record, n);
    return {bytes.begin(), bytes.end()};
}

// A sealed clip's edit: refused, when the run leaves sealed clips alone;
// else, when asked, held against its history's hashes under the clip's
// lock, so that a copy damaged since it was sealed is not edited.
bool SealAllowsEdit(platform::File& file, const std::string& fullName, const EditSettings& settings,
                    const seal::ClipSeals& seals, events::Sink& events) {
    const seal::Seal& nearest = seals.seals.front();
    if (settings.refuseSealed) {
        events.Tell(events::Make(Message::SealedRefused, fullName, nearest.folder));
        events.Tell(events::Make(Message::LeftUnchanged, fullName));
        return false;
    }
    if (!settings.verifySeal) return true;
    const seal::SealCheckResult check = seal::CheckSeals(file, seals);
    switch (check.outcome) {
        case seal::SealCheck::Matches: return true;
        case seal::SealCheck::NotChecked:
        case seal::SealCheck::NotBuiltIn:
            events.Tell(events::Make(Message::SealNotChecked, fullName, nearest.folder,
                                     nearest.unreadable ? "the history cannot be read."
                                                        : "it records no xxh64 or xxh3 hash of the clip."));
            return true;
        case seal::SealCheck::Differs:
            events.Tell(events::Make(Message::SealMismatch, fullName));
            if (check.found.empty()) {
                events.Tell(events::Make(Message::SealMismatchSize, check.folder, check.recordedSize, check.size));
            } else {
                events.Tell(events::Make(Message::SealMismatchHash, seal::HashFormatName(check.format), check.folder,
                                         check.recorded, check.found));
            }
            return false;
        case seal::SealCheck::ReadFailed:
            events.Tell(events::Make(Message::ReadFailed, fullName, "read failed."));
            events.Tell(events::Make(Message::LeftUnchanged, fullName));
            return false;
        case seal::SealCheck::Stopped:
            // The run says it stopped after this clip.
            events.Tell(events::Make(Message::LeftUnchanged, fullName));
            return false;
    }
    return false;
}

// The pass and, when it changed the head, the write-back, in this order:
// the pass; the structure check; then the verified write: the comparison
// with the disk, the undo record, the writes, the read-back, the flush.
// Nothing is written unless every step before the writes held. A dry run
// stops before the undo record, the first step that writes, and keeps the
// changed fields.
void PassAndWrite(platform::File& file, const std::string& fullName, const EditSettings& settings,
                  const metaio::RowPlan* values, FileBuffer& buffer, const platform::FileStatus* statusAtRead,
                  const seal::ClipSeals* seals, events::Sink& events, EditResult& out) {
    const ScanRequest request{settings.sizeMode, settings.listMetadata,
                              {settings.tagArguments, values, settings.fileArgument}};
    const ScanResult result = ScanContainer(buffer, request, events);
    out.passed = true;
    LoadForTheReport(buffer, result);
    if (result.reportDue && result.extHeader) out.reportRecord = RecordBytes(buffer, *result.extHeader);
    // Whatever the pass made of a head that ended early is not the file's.
    if (buffer.loadFailure() != LoadFailure::None) {
        events.Tell(events::Make(Message::ReadFailed, fullName, LoadFailureReason(buffer.loadFailure())));
        events.Tell(events::Make(Message::LeftUnchanged, fullName));
        return;
    }
    // Left alone as ever; only a run given a long option counts it.
    const ScanState& found = result.landmarks;
    if (settings.refuseCodecStreamNotFirst && CodecStreamNotFirst(buffer, found.streamList, found.codecStream)) {
        events.Tell(events::Make(Message::CodecStreamNotFirst));
        return;
    }
    if (!result.changed) return;
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    if (ranges.empty()) return;  // every byte is back as read
    write::WritePlan plan = write::PlanEdit(buffer, ranges);

    out.structure = CheckStructure(buffer, ranges, result, statusAtRead);
    if (out.structure->verdict == structure::EditVerdict::Broken) {
        events.Tell(events::Make(Message::StructureRefused, fullName));
        events.Tell(events::Make(Message::LeftUnchanged, fullName));
        return;
    }
    // Only a clip the run would write: one that needs nothing keeps its seal.
    const bool sealed = seals != nullptr && seals->Sealed();
    if (sealed && !SealAllowsEdit(file, fullName, settings, *seals, events)) return;

    write::WriteResult written;
    undo::Kept kept = undo::Kept::Yes;
    if (statusAtRead == nullptr) {
        // Without the size at the read there is nothing to hold the disk to.
        written.outcome = WriteOutcome::StatusFailed;
    } else {
        write::SameAsRead check(statusAtRead->size);
        write::WriteSteps steps;
        steps.dryRun = settings.dryRun;
        if (settings.undo != nullptr) {
            steps.keepUndo = [&] {
                kept = settings.undo->Keep(fullName, statusAtRead->size, buffer, ranges, events);
                return kept == undo::Kept::Yes;
            };
        }
        written = write::WriteVerified(file, plan, check, steps);
    }
    out.changedClip = written.outcome == WriteOutcome::Written || !written.unchanged;
    // Stopped while the log was waited for: nothing of the clip was
    // written, and the run stops after it.
    if (kept == undo::Kept::Stopped) {
        events.Tell(events::Make(Message::LeftUnchanged, fullName));
        return;
    }
    switch (written.outcome) {
        case WriteOutcome::Written:
            events.Tell(events::Make(Message::Written));
            if (sealed) events.Tell(events::Make(Message::SealBroken, fullName, seals->seals.front().folder));
            return;
        case WriteOutcome::WouldWrite:
            out.wouldWrite = changes::FieldChanges(
                buffer, ranges, {result.landmarks.mainHeader, result.landmarks.streamList, result.landmarks.headerFormat});
            events.Tell(events::Make(Message::WouldWrite));
            return;
        default: break;
    }
    events.Tell(events::Make(Message::WriteFailed, fullName, write::OutcomeWords(written.outcome)));
    // Once bytes may have reached the clip, the way back is the log's.
    if (written.unchanged) {
        events.Tell(events::Make(Message::LeftUnchanged, fullName));
    } else if (settings.undo == nullptr) {
        events.Tell(events::Make(Message::PartlyWritten, fullName));
    } else {
        events.Tell(events::Make(Message::PartlyWrittenUndo, fullName, settings.undo->Name()));
    }
    // Every later clip would wait as long for the log and fail the same way.
    if (kept == undo::Kept::LogLocked) {
        events.Tell(events::Make(Message::UndoLogStayedLocked, settings.undo->Name()));
        out.logStayedLocked = true;
    }
}

bool TellStop(events::Sink& events, Message where, const std::string& fullName) {
    if (platform::InterruptCaught() == 0) return false;
    events.Tell(events::Make(where, fullName));
    return true;
}

}  // namespace

EditResult EditClip(platform::File& file, const std::string& fullName, const EditSettings& settings,
                    const metaio::RowPlan* values, FileBuffer& buffer, events::Sink& events,
                    const platform::FileStatus* atOpen, const seal::ClipSeals* seals) {
    EditResult out;
    if (settings.stopBetweenClips && TellStop(events, Message::StoppedBefore, fullName)) {
        out.stopTold = true;
        CloseClip(file, fullName, events);
        return out;
    }
    // Held from before the read until the close: a second run waits for
    // the first one's edit instead of overwriting it with what it read. A
    // dry run only reads, and waits only for a run that writes.
    const platform::LockKind kind = settings.dryRun ? platform::LockKind::Shared : platform::LockKind::Exclusive;
    bool waited = false;
    const write::LockResult outcome = write::WaitForLock(file, {kind, settings.lockWait}, &waited);
    switch (outcome) {
        case write::LockResult::Held:
        // A file system that cannot lock at all still gets the checks
        // against the disk before every write.
        case write::LockResult::Unsupported: {
            // A run that held the lock meanwhile may have left the clip
            // otherwise than the open saw it.
            UseClipHead(file, fullName, buffer, waited ? nullptr : atOpen, events,
                        [&](const platform::FileStatus* status) {
                            // Without the size the write-back fails its
                            // checks, as the size cannot be compared.
                            if (buffer.bytesRead > 0) {
                                PassAndWrite(file, fullName, settings, values, buffer, status, seals, events, out);
                            }
                        });
            break;
        }
        case write::LockResult::Busy:
        case write::LockResult::Stopped: {
            const bool stopped = TellLockNotHeld(outcome, fullName, settings.stopBetweenClips, events);
            (settings.stopBetweenClips ? out.stopTold : out.stoppedWaiting) = stopped;
            break;
        }
    }
    CloseClip(file, fullName, events);
    if (!out.stopTold && settings.stopBetweenClips) out.stopTold = TellStop(events, Message::StoppedAfter, fullName);
    return out;
}

}  // namespace sw::clip
