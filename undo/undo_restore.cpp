#include "undo/undo_restore.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/output.h"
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

// Printed lines as one message: "\n" between them becomes "; ".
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

// One clip's part of the run: what it prints is kept, and passed on, so
// that its verdict carries the very lines a reader of the text saw.
class ClipPart {
public:
    ClipPart(const std::string& name, UndoWatcher* watcher)
        : watcher_(watcher), text_(CurrentOutput()), scope_(text_) {
        verdict_.file = name;
        if (watcher_ != nullptr) watcher_->BeforeClip(name);
    }
    ClipPart(const ClipPart&) = delete;
    ClipPart& operator=(const ClipPart&) = delete;

    void Decide(Verdict verdict) { verdict_.verdict = verdict; }
    // Left alone, printed with its reason.
    void LeaveAlone(std::string reason) {
        if (reason == CHANGED_SINCE) {
            Print("%s was changed since it was logged and was left alone\n", verdict_.file.c_str());
        } else {
            Print("%s was left alone (%s.)\n", verdict_.file.c_str(), reason.c_str());
        }
        verdict_.verdict = Verdict::LeftAlone;
        verdict_.reason = std::move(reason);
    }
    // Called before the failure's lines are printed: they are its error.
    void Failing() {
        verdict_.verdict = Verdict::Failed;
        if (!errorFrom_) errorFrom_ = text_.text().size();
    }
    // A stop request before the clip was touched: it gets no verdict.
    void Stopped() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // The part's end: the verdict counted, kept and told.
    void End(UndoOutcome& outcome) {
        // The verdict starts as Failed, so only a failure's own lines make one.
        if (stopped_ && !errorFrom_) {
            if (watcher_ != nullptr) watcher_->AfterClip(nullptr);
            return;
        }
        verdict_.message = Joined(text_.text());
        if (errorFrom_) verdict_.error = Joined(std::string_view(text_.text()).substr(*errorFrom_));
        switch (verdict_.verdict) {
            case Verdict::Restored:
            case Verdict::WouldRestore: ++outcome.restored; break;
            case Verdict::AlreadyAsItWas: ++outcome.alreadyAsItWas; break;
            case Verdict::LeftAlone: ++outcome.leftAlone; break;
            case Verdict::Failed: ++outcome.failed; break;
        }
        outcome.clips.push_back(verdict_);
        if (watcher_ != nullptr) watcher_->AfterClip(&outcome.clips.back());
    }

private:
    UndoWatcher* watcher_;
    CapturedOutput text_;
    ScopedOutput scope_;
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
            Print("Could not close %s (close failed.)\n", name.c_str());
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
            case FileError::NotFound:
                Print("Could not open %s for reading (file missing.)\n", name.c_str());
                break;
            case FileError::AccessDenied:
                Print("Could not open %s for writing (check file permissions.)\n", name.c_str());
                break;
            default:
                Print("Could not open %s (%s)\n", name.c_str(), Reason(error));
                break;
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
                Print("Could not lock %s (in use by another program.)\n", name.c_str());
                return;
            case write::LockResult::Stopped:
                Print("Interrupted: stopped before %s\n", name.c_str());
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
                Print("restored %s\n", name.c_str());
                part_.Decide(Verdict::Restored);
                return;
            case write::WriteOutcome::WouldWrite:
                Print("would restore %s\n", name.c_str());
                part_.Decide(Verdict::WouldRestore);
                return;
            case write::WriteOutcome::NothingToWrite:
                Print("%s is already as it was\n", name.c_str());
                part_.Decide(Verdict::AlreadyAsItWas);
                return;
            case write::WriteOutcome::StatusFailed: return OpenFailed(name, written.error);
            case write::WriteOutcome::Changed:
                return part_.LeaveAlone(check.restore().reason.empty() ? CHANGED_SINCE : check.restore().reason);
            case write::WriteOutcome::SizeChanged: return part_.LeaveAlone(CHANGED_SINCE);
            case write::WriteOutcome::CheckReadFailed:
                part_.Failing();
                Print("Could not read %s (read failed.)\n", name.c_str());
                return;
            case write::WriteOutcome::NoUndoRecord:
            case write::WriteOutcome::WriteFailed:
            case write::WriteOutcome::DiskFull:
            case write::WriteOutcome::ReadBackDiffered:
            case write::WriteOutcome::FlushFailed: break;
        }
        part_.Failing();
        Print("Could not write %s (%s)\n%s may be partly restored; undo again to finish it\n", name.c_str(),
              write::OutcomeWords(written.outcome), name.c_str());
    }

    platform::FileSystem& files_;
    const UndoSettings& settings_;
    ClipPart& part_;
};

// A stop request before any clip was touched, while the log was waited
// for or read: nothing of what it holds is told.
void StoppedBeforeAnyClip(UndoOutcome& outcome) {
    Print("Interrupted: stopped before the first clip\n");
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
    const auto unusable = [&](const char* what, const char* reason) {
        Print("Could not %s the undo log %s (%s)\n", what, logPath.c_str(), reason);
        outcome.logUnusable = true;
        return std::move(read);
    };
    platform::OpenedFile opened = files.Open(logPath, platform::OpenMode::ReadOnly);
    if (!opened.file) return unusable("open", Reason(opened.error));
    platform::File& log = *opened.file;
    platform::FileStatus status;
    if (const FileError error = log.Status(status); error != FileError::None) return unusable("open", Reason(error));
    if (status.kind != platform::FileKind::Regular) return unusable("open", "not a regular file.");
    // What a log holds is written where it says; as root, only root (or
    // root's group) may have made it say so.
    const bool othersMayWrite = (status.mode & 0002u) != 0 || ((status.mode & 0020u) != 0 && status.group != 0);
    if (files.Privileged() && (status.owner != 0 || othersMayWrite)) {
        return unusable("use", "run as root, the tool takes only a log that root owns and no one else may write.");
    }
    switch (write::WaitForLock(log, {platform::LockKind::Shared, settings.lockWait, LOG_LOCK_POLL})) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: break;
        case write::LockResult::Busy: return unusable("lock", "in use by another program.");
        case write::LockResult::Stopped: StoppedBeforeAnyClip(outcome); return read;
    }
    if (const FileError error = log.Status(status); error != FileError::None) return unusable("read", Reason(error));
    std::uint8_t start[sizeof RECORD_MAGIC] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(status.size, sizeof start));
    const platform::IoResult got = log.ReadAt(0, start, n);
    if (got.error != FileError::None || got.bytes != n) return unusable("read", "read failed.");

    read.index = IndexLog(log, 0, status.size, true);
    log.Close();
    if (read.index.stopped) {
        StoppedBeforeAnyClip(outcome);
        return read;
    }
    if (read.index.readFailed) return unusable("read", "read failed.");
    if (!IsALog(start, status.size, read.index)) {
        return unusable("open", "it is not an undo log.");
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

RunTally UndoOutcome::Tally() const {
    RunTally tally;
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
    const auto stoppedBeforeAnyClip = [&outcome] {
        StoppedBeforeAnyClip(outcome);
        return outcome;
    };
    if (platform::InterruptCaught() != 0) return stoppedBeforeAnyClip();

    for (const LogDamage& damage : index.damage) {
        Print("Skipped %llu bytes at offset %llu of the undo log %s (not a whole record.)\n",
              static_cast<unsigned long long>(damage.length), static_cast<unsigned long long>(damage.position),
              logPath.c_str());
    }
    outcome.damage = std::move(index.damage);
    outcome.records = index.records.size();
    const bool olderFormat = std::any_of(index.records.begin(), index.records.end(), [](const LogRecord& entry) {
        return entry.record.version == RECORD_VERSION_1;
    });
    if (olderFormat) {
        outcome.warnings.push_back("Warning: the undo log " + logPath +
                                   " holds records of format 1; the clips they name are checked only at the bytes "
                                   "those records changed, not sector by sector against the state each edit found");
        Print("%s\n", outcome.warnings.back().c_str());
    }
    if (index.records.empty()) {
        Print("The undo log %s holds no records\n", logPath.c_str());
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
            Print("Interrupted: stopped before %s\n", name.c_str());
            outcome.stopReported = true;
            break;
        }
        std::vector<UndoRecord>& records = byClip[name];
        std::reverse(records.begin(), records.end());
        {
            ClipPart part(name, settings.watcher);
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
            Print("Interrupted: stopped after %s\n", name.c_str());
            outcome.stopReported = true;
            break;
        }
    }
    return outcome;
}

}  // namespace sw::undo
