#pragma once
// The closing count of a run (--summary) and the level its exit value
// takes under --strict.
#include <algorithm>

#include "events/event.h"

namespace sw::events {

struct RunTally {
    unsigned clips = 0;
    unsigned written = 0;
    unsigned unchanged = 0;
    unsigned skipped = 0;
    unsigned failed = 0;
    // Of the written (or, in a dry run, would-be written) clips, those an
    // ASC MHL history seals.
    unsigned sealedWritten = 0;
    ExitLevel level = ExitLevel::Clean;

    // One clip, under what it came to.
    void Count(Outcome outcome) {
        ++clips;
        switch (CountRank(outcome)) {
            case 0: ++unchanged; break;
            case 1: ++skipped; break;
            case 2: ++written; break;
            default: ++failed; break;
        }
    }
    void Raise(ExitLevel to) { level = std::max(level, to); }
};

}  // namespace sw::events
