#pragma once
// Puts back what the runs of an undo log wrote: every clip the log names,
// the clip edited last first, each only into a state a run produced
// (restore_rule.h), and nothing else. The log is read whole, under its
// shared lock, and let go before the first clip is waited for, so that an
// editing run holding a clip and waiting for the log is never waited for
// in turn.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "events/clip_log.h"
#include "events/event.h"
#include "events/tally.h"
#include "platform/file.h"
#include "undo/undo_log.h"

namespace sw::undo {

// What became of one clip the log names.
enum class Verdict {
    Restored,
    WouldRestore,    // a dry run's restored
    AlreadyAsItWas,  // nothing to put back
    LeftAlone,       // in a state the records do not account for, or a record not to be trusted
    Failed,          // could not be opened, locked, read, written or closed
};

// The verdict as scripts read it ("already as it was").
const char* VerdictWord(Verdict verdict);

struct ClipVerdict {
    std::string file;  // the full name the log gives
    Verdict verdict = Verdict::Failed;
    std::string message;  // the lines told of it, joined by "; ", without the last "\n"
    std::string error;    // the failure's lines, as in `message`; empty unless Failed
    std::string reason;   // why it was left alone ("it was changed since it was logged"); empty otherwise
};

// Told of each clip's part of the run once it ends: its verdict and the
// events told of it.
class UndoWatcher {
public:
    virtual ~UndoWatcher() = default;
    // Null when a stop request came before the clip was touched: it has no
    // verdict, and what was told belongs to the run.
    virtual void AfterClip(const ClipVerdict* verdict, const events::ClipLog& told) = 0;
};

struct UndoSettings {
    // Reads and checks everything, opening every clip as the real undo
    // would (for writing), and says what would be restored; writes nothing.
    bool dryRun = false;
    std::chrono::milliseconds lockWait{30000};
    // Where the run's events go as they happen: those of the log and the
    // run, and those of the clip in hand. Printed where not given.
    events::Sink* runEvents = nullptr;
    events::Sink* clipEvents = nullptr;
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
    // The lines that warn of the log as a whole (records of the older
    // format, checked by its weaker rule), as told, without their "\n".
    std::vector<std::string> warnings;
    // A log that could not be opened, locked, read or used: nothing was restored.
    bool logUnusable = false;
    // A stop request ended the run, and its message was printed.
    bool stopReported = false;

    // A log that cannot be used is a command that could not be run. With
    // --strict, a clip left alone or failed (it named a clip and did not
    // put it back) gives 2, and a log with a stretch that had to be
    // skipped 1: whatever it held was not put back.
    int ExitValue(bool strict = false) const {
        if (logUnusable) return 2;
        if (!strict) return 0;
        if (failed > 0 || leftAlone > 0) return 2;
        return damage.empty() ? 0 : 1;
    }
    // As --summary counts: a clip put back is written, one that would be or
    // already is as it was is unchanged, one left alone is skipped.
    events::RunTally Tally() const;
};

// Tells one line per clip the log names, in the order they are restored:
// the clip whose newest record lies last in the log first.
UndoOutcome UndoFromLog(platform::FileSystem& files, const std::string& logPath, const UndoSettings& settings);

}  // namespace sw::undo
