#include "undo/undo_restore.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/interrupt.h"
#include "undo/restore_rule.h"
#include "write/lock_wait.h"
#include "write/verified_write.h"

namespace sw::undo {

namespace {

using platform::FileError;
using Bytes = std::vector<std::uint8_t>;

// Runs of restored bytes this close are written as one, page or not; the
// bytes between them are written as just read.
constexpr write::Merge RESTORE_MERGE{0, SECTOR};

std::vector<write::WriteSpan> Differences(const Bytes& now, const Bytes& wanted) {
    std::vector<write::WriteSpan> spans;
    for (std::size_t i = 0; i < now.size();) {
        if (now[i] == wanted[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < now.size() && now[end] != wanted[end]) ++end;
        write::AddSpan(spans, {i, end - i}, RESTORE_MERGE);
        i = end;
    }
    return spans;
}

write::WritePlan PlanStep(const Bytes& from, const Bytes& to) { return write::PlanSpans(Differences(from, to), from, to); }

// The undo's rule as the check the verified write makes: the length every
// record gives the clip, and what PlanRestore makes of the bytes on the
// disk. The plan it leaves is the first step; the rest are kept.
class RestoreCheck final : public write::DiskCheck {
public:
    // Planned for the length every record gives the clip: the write takes
    // the clip's status under the lock and goes on only when it is that.
    explicit RestoreCheck(const std::vector<UndoRecord>& oldestFirst)
        : oldestFirst_(oldestFirst),
          size_(oldestFirst.empty() ? 0 : oldestFirst.front().size),
          extent_(RestoreExtent(oldestFirst, size_)) {}

    // An edit never changes a clip's length; one that did is not the clip that was logged.
    bool SizeHolds(std::uint64_t size) const override {
        return std::all_of(oldestFirst_.begin(), oldestFirst_.end(),
                           [size](const UndoRecord& record) { return record.size == size; });
    }

    write::Found Compare(platform::File& clip, write::WritePlan& plan) override {
        disk_.assign(extent_, 0);
        const platform::IoResult got = clip.ReadAt(0, disk_.data(), disk_.size());
        if (got.error != FileError::None || got.bytes != disk_.size()) return write::Found::ReadFailed;
        restore_ = PlanRestore(oldestFirst_, disk_, size_);
        if (restore_.verdict == RestorePlan::Verdict::LeftAlone) return write::Found::Changed;
        plan = restore_.steps.empty() ? write::WritePlan{} : PlanStep(disk_, restore_.steps.front());
        return write::Found::Expected;
    }

    const RestorePlan& restore() const { return restore_; }
    std::uint64_t size() const { return size_; }

private:
    const std::vector<UndoRecord>& oldestFirst_;
    std::uint64_t size_;
    std::size_t extent_;
    Bytes disk_;
    RestorePlan restore_;
};

// Told lines as one message: "\n" between them becomes "; ".
std::string Joined(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::string joined;
    for (const char c : text) {
        if (c == '\n') {
            joined += "; ";
        } else {
            joined += c;
        }
    }
    return joined;
}

events::Sink& Or(events::Sink* sink) { return sink != nullptr ? *sink : events::DefaultPrinter(); }

// The verdict as the clip's last event, counted as --summary counts it.
events::Event VerdictEvent(Verdict verdict) {
    using O = events::Outcome;
    using L = events::ExitLevel;
    events::Event event = events::Make(events::Message::UndoVerdict, VerdictWord(verdict));
    switch (verdict) {
        case Verdict::Restored: event.effect = {O::Written, L::Clean}; break;
        case Verdict::WouldRestore:
        case Verdict::AlreadyAsItWas: event.effect = {O::Unchanged, L::Clean}; break;
        // Named and not put back: a failure to a strict run.
        case Verdict::LeftAlone: event.effect = {O::Skipped, L::Failed}; break;
        case Verdict::Failed: event.effect = {O::Failed, L::Failed}; break;
    }
    return event;
}

// One clip's part of the run: what it tells is kept, and passed on, so
// that its verdict carries the very lines a reader of the text saw.
class ClipPart {
public:
    ClipPart(const std::string& name, const UndoSettings& settings)
        : watcher_(settings.watcher), told_(&Or(settings.clipEvents)) {
        verdict_.file = name;
    }
    ClipPart(const ClipPart&) = delete;
    ClipPart& operator=(const ClipPart&) = delete;

    events::Sink& events() { return told_; }
    template <class... A>
    void Tell(events::Message code, A&&... args) {
        told_.Tell(events::Make(code, std::forward<A>(args)...));
    }

    void Decide(Verdict verdict) { verdict_.verdict = verdict; }
    // Left alone, told with its reason.
    void LeaveAlone(std::string reason) {
        if (reason == CHANGED_SINCE) {
            Tell(events::Message::ChangedSinceLogged, verdict_.file);
        } else {
            Tell(events::Message::LeftAlone, verdict_.file, reason);
        }
        verdict_.verdict = Verdict::LeftAlone;
        verdict_.reason = std::move(reason);
    }
    // Called before the failure's lines are told: they are its error.
    void Failing() {
        verdict_.verdict = Verdict::Failed;
        if (!errorFrom_) errorFrom_ = told_.events().size();
    }
    // A stop request before the clip was touched: it gets no verdict.
    void Stopped() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // The part's end: the verdict counted, kept and told.
    void End(UndoOutcome& outcome) {
        // The verdict starts as Failed, so only a failure's own lines make one.
        if (stopped_ && !errorFrom_) {
            if (watcher_ != nullptr) watcher_->AfterClip(nullptr, told_);
            return;
        }
        told_.Tell(VerdictEvent(verdict_.verdict));
        std::string text;
        std::string error;
        for (std::size_t i = 0; i < told_.events().size(); ++i) {
            const std::string line = events::Text(told_.events()[i]);
            text += line;
            if (errorFrom_ && i >= *errorFrom_) error += line;
        }
        verdict_.message = Joined(text);
        if (errorFrom_) verdict_.error = Joined(error);
        switch (verdict_.verdict) {
            case Verdict::Restored:
            case Verdict::WouldRestore: ++outcome.restored; break;
            case Verdict::AlreadyAsItWas: ++outcome.alreadyAsItWas; break;
            case Verdict::LeftAlone: ++outcome.leftAlone; break;
            case Verdict::Failed: ++outcome.failed; break;
        }
        outcome.clips.push_back(verdict_);
        if (watcher_ != nullptr) watcher_->AfterClip(&outcome.clips.back(), told_);
    }

private:
    UndoWatcher* watcher_;
    events::ClipLog told_;
    ClipVerdict verdict_;
    std::optional<std::size_t> errorFrom_;
    bool stopped_ = false;
};

class ClipRestore {
public:
    ClipRestore(platform::FileSystem& files, const UndoSettings& settings, ClipPart& part)
        : files_(files), settings_(settings), part_(part) {}

    void Run(const std::string& name, const std::vector<UndoRecord>& oldestFirst,
             const platform::FileIdentity& logIdentity) {
        for (const UndoRecord& record : oldestFirst) {
            if (const char* refusal = RecordRefusal(record)) {
                part_.LeaveAlone(std::string("its undo record is not to be trusted: ") + refusal);
                return;
            }
        }
        // The dry run opens as the real one does, so that it meets what the
        // real one would: a clip it may not write, a read-only disk. Nothing
        // but a regular file that is no link is opened for writing.
        platform::OpenedFile opened = files_.OpenRegular(name, platform::OpenMode::Update);
        if (!opened.file) {
            OpenFailed(name, opened.error);
            return;
        }
        platform::File& clip = *opened.file;
        Restore(clip, name, oldestFirst, logIdentity);
        // A close can be the first to report a write the system could not
        // keep: "restored" alone would then claim too much.
        if (clip.Close() != FileError::None) {
            part_.Failing();
            part_.Tell(events::Message::CloseFailed, name);
        }
    }

private:
    void OpenFailed(const std::string& name, FileError error) {
        switch (error) {
            case FileError::IsLink: part_.LeaveAlone("it is a symbolic link"); return;
            case FileError::IsDirectory:
            case FileError::NotRegular: part_.LeaveAlone("it is not a regular file"); return;
            default: break;
        }
        part_.Failing();
        switch (error) {
            case FileError::NotFound: part_.Tell(events::Message::NotReadable, name, "file missing."); break;
            case FileError::AccessDenied: part_.Tell(events::Message::NotWritable, name); break;
            default: part_.Tell(events::Message::NotOpened, name, Reason(error)); break;
        }
    }

    void Restore(platform::File& clip, const std::string& name, const std::vector<UndoRecord>& oldestFirst,
                 const platform::FileIdentity& logIdentity) {
        platform::FileStatus status;
        if (const FileError error = clip.Status(status); error != FileError::None) return OpenFailed(name, error);
        if (status.kind != platform::FileKind::Regular) return OpenFailed(name, FileError::NotRegular);
        if (status.identity == logIdentity) return part_.LeaveAlone("it is the undo log");
        // As an editing run does: a clip without any write permission bit is
        // protected, whoever runs the tool.
        if ((status.mode & 0222u) == 0) return OpenFailed(name, FileError::AccessDenied);
        const platform::LockKind kind = settings_.dryRun ? platform::LockKind::Shared : platform::LockKind::Exclusive;
        switch (write::WaitForLock(clip, {kind, settings_.lockWait, LOG_LOCK_POLL})) {
            case write::LockResult::Held:
            case write::LockResult::Unsupported: break;
            case write::LockResult::Busy:
                part_.Failing();
                part_.Tell(events::Message::Locked, name);
                return;
            case write::LockResult::Stopped:
                part_.Tell(events::Message::StoppedBefore, name);
                part_.Stopped();
                return;
        }

        // Another program may have changed the clip's length before the lock
        // was held: the length the status gave above is not the clip's now.
        RestoreCheck check(oldestFirst);
        write::WritePlan plan;
        write::WriteSteps steps;
        steps.dryRun = settings_.dryRun;
        // A restore cut short is finished by undoing again: each step leaves
        // every sector in a state the log accounts for.
        steps.putBack = false;
        write::WriteResult written = write::WriteVerified(clip, plan, check, steps);
        // Each further step is one more record undone, on the bytes the last
        // one left, which it has just read back.
        const std::vector<Bytes>& states = check.restore().steps;
        for (std::size_t i = 1; written.outcome == write::WriteOutcome::Written && i < states.size(); ++i) {
            write::WritePlan next = PlanStep(states[i - 1], states[i]);
            write::SameAsRead same(check.size());
            written = write::WriteVerified(clip, next, same, steps);
            // Refused now, it is a failure: the steps before were written.
            if (written.outcome == write::WriteOutcome::Changed || written.outcome == write::WriteOutcome::SizeChanged ||
                written.outcome == write::WriteOutcome::NothingToWrite) {
                written.outcome = write::WriteOutcome::WriteFailed;
            }
        }
        switch (written.outcome) {
            case write::WriteOutcome::Written:
                part_.Tell(events::Message::Restored, name);
                part_.Decide(Verdict::Restored);
                return;
            case write::WriteOutcome::WouldWrite:
                part_.Tell(events::Message::WouldRestore, name);
                part_.Decide(Verdict::WouldRestore);
                return;
            case write::WriteOutcome::NothingToWrite:
                part_.Tell(events::Message::AlreadyAsItWas, name);
                part_.Decide(Verdict::AlreadyAsItWas);
                return;
            case write::WriteOutcome::StatusFailed: return OpenFailed(name, written.error);
            case write::WriteOutcome::Changed:
                return part_.LeaveAlone(check.restore().reason.empty() ? CHANGED_SINCE : check.restore().reason);
            case write::WriteOutcome::SizeChanged: return part_.LeaveAlone(CHANGED_SINCE);
            case write::WriteOutcome::CheckReadFailed:
                part_.Failing();
                part_.Tell(events::Message::ReadFailed, name, "read failed.");
                return;
            case write::WriteOutcome::NoUndoRecord:
            case write::WriteOutcome::WriteFailed:
            case write::WriteOutcome::DiskFull:
            case write::WriteOutcome::ReadBackDiffered:
            case write::WriteOutcome::FlushFailed: break;
        }
        part_.Failing();
        part_.Tell(events::Message::WriteFailed, name, write::OutcomeWords(written.outcome));
        part_.Tell(events::Message::PartlyRestored, name);
    }

    platform::FileSystem& files_;
    const UndoSettings& settings_;
    ClipPart& part_;
};

// A stop request before any clip was touched, while the log was waited
// for or read: nothing of what it holds is told.
void StoppedBeforeAnyClip(UndoOutcome& outcome, events::Sink& told) {
    told.Tell(events::Make(events::Message::StoppedBeforeFirstClip));
    outcome.stopReported = true;
}

// What the log holds, read whole under its shared lock, which is let go
// again before any clip is waited for.
struct ReadLog {
    LogIndex index;
    platform::FileIdentity identity;
    bool usable = false;
};

ReadLog ReadWholeLog(platform::FileSystem& files, const std::string& logPath, const UndoSettings& settings,
                     UndoOutcome& outcome) {
    ReadLog read;
    events::Sink& told = Or(settings.runEvents);
    const auto unusable = [&](events::Message what, const char* reason) {
        told.Tell(events::Make(what, logPath, reason));
        outcome.logUnusable = true;
        return std::move(read);
    };
    using M = events::Message;
    platform::OpenedFile opened = files.Open(logPath, platform::OpenMode::ReadOnly);
    if (!opened.file) return unusable(M::UndoLogNotOpened, Reason(opened.error));
    platform::File& log = *opened.file;
    platform::FileStatus status;
    if (const FileError error = log.Status(status); error != FileError::None) {
        return unusable(M::UndoLogNotOpened, Reason(error));
    }
    if (status.kind != platform::FileKind::Regular) return unusable(M::UndoLogNotOpened, "not a regular file.");
    // What a log holds is written where it says; as root, only root (or
    // root's group) may have made it say so.
    const bool othersMayWrite = (status.mode & 0002u) != 0 || ((status.mode & 0020u) != 0 && status.group != 0);
    if (files.Privileged() && (status.owner != 0 || othersMayWrite)) {
        return unusable(M::UndoLogNotUsed,
                        "run as root, the tool takes only a log that root owns and no one else may write.");
    }
    switch (write::WaitForLock(log, {platform::LockKind::Shared, settings.lockWait, LOG_LOCK_POLL})) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: break;
        case write::LockResult::Busy: return unusable(M::UndoLogNotLocked, "in use by another program.");
        case write::LockResult::Stopped: StoppedBeforeAnyClip(outcome, told); return read;
    }
    if (const FileError error = log.Status(status); error != FileError::None) {
        return unusable(M::UndoLogNotRead, Reason(error));
    }
    std::uint8_t start[sizeof RECORD_MAGIC] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(status.size, sizeof start));
    const platform::IoResult got = log.ReadAt(0, start, n);
    if (got.error != FileError::None || got.bytes != n) return unusable(M::UndoLogNotRead, "read failed.");

    read.index = IndexLog(log, 0, status.size, true);
    log.Close();
    if (read.index.stopped) {
        StoppedBeforeAnyClip(outcome, told);
        return read;
    }
    if (read.index.readFailed) return unusable(M::UndoLogNotRead, "read failed.");
    if (!IsALog(start, status.size, read.index)) {
        return unusable(M::UndoLogNotOpened, "it is not an undo log.");
    }
    read.identity = status.identity;
    read.usable = true;
    return read;
}

}  // namespace

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Restored: return "restored";
        case Verdict::WouldRestore: return "would restore";
        case Verdict::AlreadyAsItWas: return "already as it was";
        case Verdict::LeftAlone: return "left alone";
        case Verdict::Failed: break;
    }
    return "failed";
}

events::RunTally UndoOutcome::Tally() const {
    events::RunTally tally;
    for (const ClipVerdict& clip : clips) {
        switch (clip.verdict) {
            case Verdict::Restored: ++tally.written; break;
            case Verdict::WouldRestore:
            case Verdict::AlreadyAsItWas: ++tally.unchanged; break;
            case Verdict::LeftAlone: ++tally.skipped; break;
            case Verdict::Failed: ++tally.failed; break;
        }
        ++tally.clips;
    }
    return tally;
}

UndoOutcome UndoFromLog(platform::FileSystem& files, const std::string& logPath, const UndoSettings& settings) {
    UndoOutcome outcome;
    ReadLog read = ReadWholeLog(files, logPath, settings, outcome);
    if (!read.usable) return outcome;
    LogIndex& index = read.index;
    events::Sink& told = Or(settings.runEvents);
    const auto stoppedBeforeAnyClip = [&outcome, &told] {
        StoppedBeforeAnyClip(outcome, told);
        return outcome;
    };
    if (platform::InterruptCaught() != 0) return stoppedBeforeAnyClip();

    for (const LogDamage& damage : index.damage) {
        told.Tell(events::Make(events::Message::UndoLogDamage, damage.length, damage.position, logPath));
    }
    outcome.damage = std::move(index.damage);
    outcome.records = index.records.size();
    const bool olderFormat = std::any_of(index.records.begin(), index.records.end(), [](const LogRecord& entry) {
        return entry.record.version == RECORD_VERSION_1;
    });
    if (olderFormat) {
        const events::Event warning = events::Make(events::Message::UndoLogOlderFormat, logPath);
        std::string line = events::Text(warning);
        line.pop_back();
        outcome.warnings.push_back(std::move(line));
        told.Tell(warning);
    }
    if (index.records.empty()) {
        told.Tell(events::Make(events::Message::UndoLogEmpty, logPath));
        return outcome;
    }

    // A record lies behind every record that was written before it, also
    // across runs sharing the log: each was appended while its clip was
    // locked, before the clip was written. So the log read backwards is the
    // edits newest first, per clip and overall.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<UndoRecord>> byClip;
    for (auto it = index.records.rbegin(); it != index.records.rend(); ++it) {
        // A crafted log can hold millions of small records.
        if ((it - index.records.rbegin()) % 4096 == 0 && platform::InterruptCaught() != 0) {
            return stoppedBeforeAnyClip();
        }
        std::vector<UndoRecord>& records = byClip[it->record.fullName];
        if (records.empty()) order.push_back(it->record.fullName);
        records.push_back(std::move(it->record));
    }

    for (const std::string& name : order) {
        // As an editing run does: a clip being put back is finished, the
        // next one is not started.
        if (platform::InterruptCaught() != 0) {
            told.Tell(events::Make(events::Message::StoppedBefore, name));
            outcome.stopReported = true;
            break;
        }
        std::vector<UndoRecord>& records = byClip[name];
        std::reverse(records.begin(), records.end());
        {
            ClipPart part(name, settings);
            ClipRestore(files, settings, part).Run(name, records, read.identity);
            part.End(outcome);
            if (part.stopped()) {
                outcome.stopReported = true;
                break;
            }
        }
        records.clear();
        records.shrink_to_fit();
        if (platform::InterruptCaught() != 0) {
            told.Tell(events::Make(events::Message::StoppedAfter, name));
            outcome.stopReported = true;
            break;
        }
    }
    return outcome;
}

}  // namespace sw::undo
