#pragma once
// Puts back what the runs of an undo log wrote: every clip the log names,
// the clip edited last first, each only when every sector of its logged
// ranges holds the bytes of a state its records give it (before the first
// edit, after any one of them: so also a clip whose write was cut short,
// which leaves each sector before or after), and nothing else.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/file.h"

namespace sw::undo {

// The granularity at which a write cut short by a crash leaves old and new
// bytes side by side.
inline constexpr std::size_t SECTOR = 512;

struct UndoSettings {
    // Reads and checks everything and says what would be restored; opens
    // every clip read-only and writes nothing.
    bool dryRun = false;
    std::chrono::milliseconds lockWait{30000};
};

struct UndoOutcome {
    unsigned restored = 0;
    unsigned alreadyAsItWas = 0;
    unsigned leftAlone = 0;  // changed since it was logged, or a record not to be trusted
    unsigned failed = 0;     // could not be opened, locked, read or written
    unsigned damagedStretches = 0;
    // A log that could not be opened or read: nothing was restored.
    bool logUnusable = false;

    // A log that cannot be used is a command that could not be run; the
    // clips' outcomes count only when asked for, as in an editing run.
    int ExitValue(bool strict = false) const {
        if (logUnusable || (strict && failed > 0)) return 2;
        return strict && leftAlone > 0 ? 1 : 0;
    }
};

// Prints one line per clip the log names, in the order they are restored:
// the clip whose newest record lies last in the log first.
UndoOutcome UndoFromLog(platform::FileSystem& files, const std::string& logPath, const UndoSettings& settings);

}  // namespace sw::undo
