/*
 * Feeds a RunState outcomes and levels between BeginClip and EndClip and checks the tally that
 * comes out. Two scales run side by side: the outcome belongs to one clip and starts again with
 * the next, while the level belongs to the run and holds its highest value. A table drives one
 * clip per row; a second test carries one state across two clips and beyond.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/run_types.h"

namespace sw {
namespace {

struct Told {
    ClipOutcome outcome;
    ExitLevel level;
};

// `counted` names the one counter that must end at 1; `told` is replayed in order.
struct TallyCase {
    const char* what;
    std::vector<Told> told;
    ClipOutcome counted;
    ExitLevel level;
};

unsigned CountOf(const RunTally& tally, ClipOutcome outcome) {
    switch (outcome) {
        case ClipOutcome::Unchanged: return tally.unchanged;
        case ClipOutcome::Skipped: return tally.skipped;
        case ClipOutcome::Written: return tally.written;
        case ClipOutcome::Failed: return tally.failed;
    }
    // An outcome without a case gives 0, which fails the check for exactly 1.
    return 0;
}

TEST(RunTally, AClipCountsOnceUnderItsHighestOutcomeAndTheRunKeepsItsHighestLevel) {
    // In the last row the highest pair stands in the middle, so keeping merely the first or the
    // last one told would fail.
    const TallyCase cases[] = {
        {"nothing told", {}, ClipOutcome::Unchanged, ExitLevel::Clean},
        {"a refused value in a clip still written",
         {{ClipOutcome::Unchanged, ExitLevel::Refused}, {ClipOutcome::Written, ExitLevel::Clean}},
         ClipOutcome::Written, ExitLevel::Refused},
        {"a refusal after a write does not undo the write",
         {{ClipOutcome::Written, ExitLevel::Clean}, {ClipOutcome::Skipped, ExitLevel::Refused}},
         ClipOutcome::Written, ExitLevel::Refused},
        {"in use: skipped, yet a failure for the exit value",
         {{ClipOutcome::Skipped, ExitLevel::Failed}}, ClipOutcome::Skipped, ExitLevel::Failed},
        {"a failed write outranks the refusal before it",
         {{ClipOutcome::Skipped, ExitLevel::Refused}, {ClipOutcome::Failed, ExitLevel::Failed},
          {ClipOutcome::Unchanged, ExitLevel::Refused}},
         ClipOutcome::Failed, ExitLevel::Failed},
    };
    for (const TallyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each row, or clips and level would carry over from the row before.
        RunState state;
        state.BeginClip();
        for (const Told& t : c.told) state.Record(t.outcome, t.level);
        state.EndClip();
        state.EndClip();  // a second end counts nothing
        EXPECT_EQ(state.tally.clips, 1u);
        EXPECT_EQ(CountOf(state.tally, c.counted), 1u);
        // With the expected counter at 1, a sum of 1 proves the other three are zero.
        EXPECT_EQ(state.tally.unchanged + state.tally.skipped + state.tally.written + state.tally.failed, 1u);
        EXPECT_EQ(state.tally.level, c.level);
    }
}

TEST(RunTally, EachClipStartsAfreshWhileTheLevelStaysForTheRun) {
    RunState state;
    state.BeginClip();
    state.Record(ClipOutcome::Failed, ExitLevel::Failed);
    state.EndClip();
    state.BeginClip();
    // Told nothing, this clip counts as unchanged; a leftover outcome would make failed 2.
    state.EndClip();
    // Outside any clip only the level moves, and never down.
    state.Record(ClipOutcome::Written, ExitLevel::Refused);
    EXPECT_EQ(state.tally.clips, 2u);
    EXPECT_EQ(state.tally.failed, 1u);
    EXPECT_EQ(state.tally.unchanged, 1u);
    EXPECT_EQ(state.tally.written, 0u);
    EXPECT_EQ(state.tally.level, ExitLevel::Failed);
}

}  // namespace
}  // namespace sw
