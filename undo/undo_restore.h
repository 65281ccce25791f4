#pragma once
// Puts back what the runs of an undo log wrote: every clip the log names,
// the clip edited last first, each only when every sector of its logged
// ranges holds the bytes of a state its records give it (before the first
// edit, after any one of them: so also a clip whose write was cut short,
// which leaves each sector before or after), and nothing else.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/run_types.h"
#include "platform/file.h"
#include "undo/undo_log.h"

namespace sw::undo {

// The granularity at which a write cut short by a crash leaves old and new
// bytes side by side.
inline constexpr std::size_t SECTOR = 512;

// What became of one clip the log names.
enum class Verdict {
    Restored,
    WouldRestore,    // a dry run's restored
    AlreadyAsItWas,  // nothing to put back
    LeftAlone,       // changed since it was logged, or a record not to be trusted
    Failed,          // could not be opened, locked, read, written or closed
};

// The verdict as scripts read it ("already as it was").
const char* VerdictWord(Verdict verdict);

struct ClipVerdict {
    std::string file;  // the full name the log gives
    Verdict verdict = Verdict::Failed;
    std::string message;  // the lines printed for it, joined by "; ", without the last "\n"
    std::string error;    // the failure's lines, as in `message`; empty unless Failed
};

// Told where each clip's part of the run begins and ends, so that what is
// printed in between can be kept as the clip's own.
class UndoWatcher {
public:
    virtual ~UndoWatcher() = default;
    virtual void BeforeClip(const std::string& fullName) = 0;
    // Null when a stop request came before the clip was touched: it has no
    // verdict, and what was printed belongs to the run.
    virtual void AfterClip(const ClipVerdict* verdict) = 0;
};

struct UndoSettings {
    // Reads and checks everything and says what would be restored; opens
    // every clip read-only and writes nothing.
    bool dryRun = false;
    std::chrono::milliseconds lockWait{30000};
    UndoWatcher* watcher = nullptr;
};

struct UndoOutcome {
    unsigned restored = 0;  // or, in a dry run, would be
    unsigned alreadyAsItWas = 0;
    unsigned leftAlone = 0;
    unsigned failed = 0;
    // One per clip the run reached, in the order they were met.
    std::vector<ClipVerdict> clips;
    std::size_t records = 0;  // whole records found in the log
    // The stretches of the log skipped as no whole record.
    std::vector<LogDamage> damage;
    // A log that could not be opened or read: nothing was restored.
    bool logUnusable = false;
    // A stop request ended the run, and its message was printed.
    bool stopReported = false;

    // A log that cannot be used is a command that could not be run; the
    // clips' outcomes count only when asked for, as in an editing run.
    int ExitValue(bool strict = false) const {
        if (logUnusable || (strict && failed > 0)) return 2;
        return strict && leftAlone > 0 ? 1 : 0;
    }
    // As --summary counts: a clip put back is written, one that would be or
    // already is as it was is unchanged, one left alone is skipped.
    RunTally Tally() const;
};

// Prints one line per clip the log names, in the order they are restored:
// the clip whose newest record lies last in the log first.
UndoOutcome UndoFromLog(platform::FileSystem& files, const std::string& logPath, const UndoSettings& settings);

}  // namespace sw::undo
