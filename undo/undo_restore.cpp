#include "undo/undo_restore.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/output.h"
#include "platform/interrupt.h"
#include "undo/undo_log.h"
#include "write/lock_wait.h"
#include "write/verified_write.h"

namespace sw::undo {

namespace {

using platform::FileError;

// Runs of restored bytes this close are written as one, page or not; the
// bytes between them are written as just read.
constexpr write::Merge RESTORE_MERGE{0, SECTOR};

// The clip as it was before the oldest record, in `wanted` (which comes in
// holding the bytes on disk), or false when the disk holds something the
// records do not explain. The records, oldest first, give the clip's
// states one after the other; a sector is explained when its logged bytes
// are those of any one state. A write cut short by a kill or a crash leaves
// each sector in the state before or after it, and an undo cut short leaves
// some sectors as they were before the oldest record, so every such clip
// is still put back, and a clip edited by several runs comes back to what
// it was before the first.
bool HistoryExplains(const std::vector<UndoRecord>& oldestFirst, const std::vector<std::uint8_t>& disk,
                     std::vector<std::uint8_t>& wanted) {
    const std::size_t extent = disk.size();
    std::vector<std::uint8_t> logged(extent, 0);  // 1 where some record has a range
    std::vector<std::uint8_t> state = disk;
    for (const UndoRecord& record : oldestFirst) {
        for (const UndoRange& range : record.ranges) {
            for (std::size_t i = 0; i < range.before.size(); ++i) {
                const std::size_t at = range.offset + i;
                if (logged[at] != 0) continue;  // an older record already said what it was
                logged[at] = 1;
                state[at] = range.before[i];
            }
        }
    }
    wanted = state;

    enum : std::uint8_t { Unlogged, Unexplained, Explained };
    std::vector<std::uint8_t> sectors((extent + SECTOR - 1) / SECTOR, Unlogged);
    const auto check = [&](std::size_t sector) {
        if (sectors[sector] != Unexplained) return;
        const std::size_t end = std::min(extent, (sector + 1) * SECTOR);
        for (std::size_t at = sector * SECTOR; at < end; ++at) {
            if (logged[at] != 0 && state[at] != disk[at]) return;
        }
        sectors[sector] = Explained;
    };
    for (std::size_t at = 0; at < extent; ++at) {
        if (logged[at] != 0) sectors[at / SECTOR] = Unexplained;
    }
    for (std::size_t sector = 0; sector < sectors.size(); ++sector) check(sector);
    for (const UndoRecord& record : oldestFirst) {
        for (const UndoRange& range : record.ranges) {
            const auto at = state.begin() + static_cast<std::ptrdiff_t>(range.offset);
            std::copy(range.after.begin(), range.after.end(), at);
        }
        // Only the sectors this record changed can have come into a new state.
        for (const UndoRange& range : record.ranges) {
            const std::size_t last = (range.offset + range.after.size() - 1) / SECTOR;
            for (std::size_t sector = range.offset / SECTOR; sector <= last; ++sector) check(sector);
        }
    }
    return std::find(sectors.begin(), sectors.end(), Unexplained) == sectors.end();
}

std::vector<write::WriteSpan> Differences(const std::vector<std::uint8_t>& now,
                                         const std::vector<std::uint8_t>& wanted) {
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

// The undo's rule for what a clip may hold when it is put back: the length
// every record gives it, and in each sector of the logged ranges a state the
// records account for. The plan it leaves puts back whatever differs.
class HistoryCheck final : public write::DiskCheck {
public:
    explicit HistoryCheck(const std::vector<UndoRecord>& oldestFirst) : oldestFirst_(oldestFirst) {}

    // An edit never changes a clip's length; one that did is not the clip that was logged.
    bool SizeHolds(std::uint64_t size) const override {
        return std::all_of(oldestFirst_.begin(), oldestFirst_.end(),
                           [size](const UndoRecord& record) { return record.size == size; });
    }

    write::Found Compare(platform::File& clip, write::WritePlan& plan) override {
        std::size_t extent = 0;
        for (const UndoRecord& record : oldestFirst_) {
            for (const UndoRange& range : record.ranges) {
                extent = std::max<std::size_t>(extent, range.offset + range.before.size());
            }
        }
        std::vector<std::uint8_t> now(extent);
        const platform::IoResult got = clip.ReadAt(0, now.data(), now.size());
        if (got.error != FileError::None || got.bytes != now.size()) return write::Found::ReadFailed;
        std::vector<std::uint8_t> wanted;
        if (!HistoryExplains(oldestFirst_, now, wanted)) return write::Found::Changed;
        plan = write::PlanSpans(Differences(now, wanted), now, wanted);
        return write::Found::Expected;
    }

private:
    const std::vector<UndoRecord>& oldestFirst_;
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
                Print("%s was left alone (its undo record is not to be trusted: %s.)\n", name.c_str(), refusal);
                part_.Decide(Verdict::LeftAlone);
                return;
            }
        }
        const platform::OpenMode mode = settings_.dryRun ? platform::OpenMode::ReadOnly : platform::OpenMode::Update;
        platform::OpenedFile opened = files_.Open(name, mode);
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
        part_.Failing();
        switch (error) {
            case FileError::NotFound:
                Print("Could not open %s for reading (file missing.)\n", name.c_str());
                break;
            case FileError::AccessDenied:
                Print("Could not open %s for %s (check file permissions.)\n", name.c_str(),
                      settings_.dryRun ? "reading" : "writing");
                break;
            default:
                Print("Could not open %s (%s)\n", name.c_str(), Reason(error));
                break;
        }
    }

    void LeftAlone(const std::string& name) {
        Print("%s was changed since it was logged and was left alone\n", name.c_str());
        part_.Decide(Verdict::LeftAlone);
    }

    void Restore(platform::File& clip, const std::string& name, const std::vector<UndoRecord>& oldestFirst,
                 const platform::FileIdentity& logIdentity) {
        platform::FileStatus status;
        if (const FileError error = clip.Status(status); error != FileError::None) return OpenFailed(name, error);
        if (status.kind != platform::FileKind::Regular) return OpenFailed(name, FileError::NotRegular);
        if (status.identity == logIdentity) {
            Print("%s was left alone (it is the undo log.)\n", name.c_str());
            part_.Decide(Verdict::LeftAlone);
            return;
        }
        // As an editing run does: a clip without any write permission bit is
        // protected, whoever runs the tool.
        if (!settings_.dryRun && (status.mode & 0222u) == 0) return OpenFailed(name, FileError::AccessDenied);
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

        // The status is taken again under the lock: another run may have had the clip.
        HistoryCheck check(oldestFirst);
        write::WritePlan plan;
        write::WriteSteps steps;
        steps.dryRun = settings_.dryRun;
        // A restore cut short is finished by undoing again: each sector it
        // leaves holds a state the log accounts for.
        steps.putBack = false;
        const write::WriteResult written = write::WriteVerified(clip, plan, check, steps);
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
            case write::WriteOutcome::SizeChanged: return LeftAlone(name);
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
    const auto unusable = [&](const char* what, const char* reason) {
        Print("Could not %s the undo log %s (%s)\n", what, logPath.c_str(), reason);
        outcome.logUnusable = true;
        return outcome;
    };
    platform::OpenedFile opened = files.Open(logPath, platform::OpenMode::ReadOnly);
    if (!opened.file) return unusable("open", Reason(opened.error));
    platform::File& log = *opened.file;
    platform::FileStatus status;
    if (const FileError error = log.Status(status); error != FileError::None) return unusable("open", Reason(error));
    if (status.kind != platform::FileKind::Regular) return unusable("open", "not a regular file.");
    // Held to the end: a run appending to the log waits, so that the log
    // read is the log restored from.
    switch (write::WaitForLock(log, {platform::LockKind::Shared, settings.lockWait, LOG_LOCK_POLL})) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: break;
        case write::LockResult::Busy: return unusable("lock", "in use by another program.");
        case write::LockResult::Stopped:
            Print("Interrupted: stopped before the first clip\n");
            outcome.stopReported = true;
            return outcome;
    }
    if (const FileError error = log.Status(status); error != FileError::None) return unusable("read", Reason(error));

    LogIndex index = IndexLog(log, status.size);
    if (index.readFailed) return unusable("read", "read failed.");
    for (const LogDamage& damage : index.damage) {
        Print("Skipped %llu bytes at offset %llu of the undo log %s (not a whole record.)\n",
              static_cast<unsigned long long>(damage.length), static_cast<unsigned long long>(damage.position),
              logPath.c_str());
    }
    outcome.damage = std::move(index.damage);
    outcome.records = index.records.size();
    if (index.records.empty()) {
        Print("The undo log %s holds no records\n", logPath.c_str());
        return outcome;
    }

    // A record lies behind every record that was written before it, also
    // across runs sharing the log: each was appended while its clip was
    // locked, before the clip was written. So the log read backwards is the
    // edits newest first, per clip and overall.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const LogEntry*>> byClip;
    for (auto it = index.records.rbegin(); it != index.records.rend(); ++it) {
        std::vector<const LogEntry*>& entries = byClip[it->fullName];
        if (entries.empty()) order.push_back(it->fullName);
        entries.push_back(&*it);
    }

    for (const std::string& name : order) {
        // As an editing run does: a clip being put back is finished, the
        // next one is not started.
        if (platform::InterruptCaught() != 0) {
            Print("Interrupted: stopped before %s\n", name.c_str());
            outcome.stopReported = true;
            break;
        }
        {
            ClipPart part(name, settings.watcher);
            std::vector<UndoRecord> records;
            bool whole = true;
            const std::vector<const LogEntry*>& entries = byClip[name];
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                records.emplace_back();
                if (!ReadRecord(log, **entry, records.back())) whole = false;
            }
            if (whole) {
                ClipRestore(files, settings, part).Run(name, records, status.identity);
            } else {
                // The log was whole a moment ago; what changed it is not to be trusted.
                Print("%s was left alone (its undo record no longer reads whole.)\n", name.c_str());
                part.Decide(Verdict::LeftAlone);
            }
            part.End(outcome);
            if (part.stopped()) {
                outcome.stopReported = true;
                break;
            }
        }
        if (platform::InterruptCaught() != 0) {
            Print("Interrupted: stopped after %s\n", name.c_str());
            outcome.stopReported = true;
            break;
        }
    }
    log.Close();
    return outcome;
}

}  // namespace sw::undo
