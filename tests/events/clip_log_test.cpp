/*
 * Checks how the events told about one clip fold into a single outcome and exit level, and how a
 * run adds those up. A ClipLog takes events in order, and its outcome and level are then handed to
 * a RunTally through Count and Raise. Tests on ranking set an event's effect by hand, while the
 * test on reasons uses real messages, whose own effects and words are what matter there.
 */
#include "events/clip_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "events/tally.h"

namespace sw::events {
namespace {

struct TallyCase {
    const char* what;
    std::vector<Effect> told;
    Outcome counted;
    ExitLevel level;
};

// Picks the counter by CountRank, not by the outcome itself, so WouldWrite is looked up in the
// same counter as Written.
unsigned CountOf(const RunTally& tally, Outcome outcome) {
    switch (CountRank(outcome)) {
        case 0: return tally.unchanged;
        case 1: return tally.skipped;
        case 2: return tally.written;
        default: return tally.failed;
    }
}

// BlankLine is only a carrier: its own effect is overwritten, so a test can pair any outcome with
// any level.
Event With(Effect effect) {
    Event event = Make(Message::BlankLine);
    event.effect = effect;
    return event;
}

TEST(ClipLog, AClipCountsOnceUnderItsHighestOutcomeAndTheRunKeepsItsHighestLevel) {
    const TallyCase cases[] = {
        {"nothing told", {}, Outcome::Unchanged, ExitLevel::Clean},
        {"a refused value in a clip still written",
         {{Outcome::Unchanged, ExitLevel::Refused}, {Outcome::Written, ExitLevel::Clean}}, Outcome::Written,
         ExitLevel::Refused},
        {"a refusal after a write does not undo the write",
         {{Outcome::Written, ExitLevel::Clean}, {Outcome::Refused, ExitLevel::Refused}}, Outcome::Written,
         ExitLevel::Refused},
        {"in use: skipped, yet a failure for the exit value", {{Outcome::Skipped, ExitLevel::Failed}},
         Outcome::Skipped, ExitLevel::Failed},
        {"a failed write outranks the refusal before it",
         {{Outcome::Refused, ExitLevel::Refused}, {Outcome::Failed, ExitLevel::Failed},
          {Outcome::Unchanged, ExitLevel::Refused}},
         Outcome::Failed, ExitLevel::Failed},
        {"a dry run's would-write counts as written", {{Outcome::WouldWrite, ExitLevel::Clean}},
         Outcome::WouldWrite, ExitLevel::Clean},
    };
    for (const TallyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClipLog log;
        for (const Effect& effect : c.told) log.Tell(With(effect));
        RunTally tally;
        // Counted once, after the last event: a call per event would count the clip several times.
        tally.Count(log.outcome());
        tally.Raise(log.level());
        EXPECT_EQ(log.outcome(), c.counted);
        EXPECT_EQ(tally.clips, 1u);
        EXPECT_EQ(CountOf(tally, c.counted), 1u);
        // The sum shows that no second counter moved, which the check of the expected one alone
        // would miss.
        EXPECT_EQ(tally.unchanged + tally.skipped + tally.written + tally.failed, 1u);
        EXPECT_EQ(tally.level, c.level);
    }
}

TEST(ClipLog, TheFirstEventToReachTheOutcomeDecidesIt) {
    ClipLog log;
    log.Tell(With({Outcome::Unchanged, ExitLevel::Refused}));
    // A log starts at Unchanged, so an event that only matches it decides nothing, even though it
    // raises the level.
    EXPECT_FALSE(log.decidedBy());
    log.Tell(With({Outcome::Skipped, ExitLevel::Failed}));
    log.Tell(With({Outcome::Refused, ExitLevel::Refused}));
    EXPECT_EQ(log.outcome(), Outcome::Skipped);
    // An index into events(), from 0: Skipped came second, and the Refused at 2 does not outrank
    // it. Failed at 3 does.
    EXPECT_EQ(log.decidedBy(), 1u);
    log.Tell(With({Outcome::Failed, ExitLevel::Failed}));
    EXPECT_EQ(log.decidedBy(), 3u);
    EXPECT_EQ(log.events().size(), 4u);
}

// The reason is the deciding event's: a later refusal that does not
// outrank the first one does not give its word.
TEST(ClipLog, TheReasonIsTheDecidingEventsWord) {
    ClipLog log;
    EXPECT_EQ(log.Reason(), "");
    log.Tell(Make(Message::SealedRefused, "a.avi", "/A001"));
    log.Tell(Make(Message::LeftUnchanged, "a.avi"));
    log.Tell(Make(Message::SealMismatch, "a.avi"));
    EXPECT_EQ(log.outcome(), Outcome::Refused);
    EXPECT_EQ(log.Reason(), "sealed");
    ClipLog damaged;
    damaged.Tell(Make(Message::SealMismatch, "a.avi"));
    EXPECT_EQ(damaged.Reason(), "seal mismatch");
    damaged.Tell(Make(Message::WriteFailed, "a.avi", "disk full."));
    // The failed write takes over the decision and has no word of its own, so the earlier "seal
    // mismatch" must not linger.
    EXPECT_EQ(damaged.Reason(), "");
}

TEST(ClipLog, EachClipStartsAfreshWhileTheLevelStaysForTheRun) {
    RunTally tally;
    {
        ClipLog log;
        log.Tell(With({Outcome::Failed, ExitLevel::Failed}));
        tally.Count(log.outcome());
        tally.Raise(log.level());
    }
    {
        ClipLog log;
        tally.Count(log.outcome());
        // This log was told nothing, so it raises with Clean, which must leave the first clip's
        // Failed standing.
        tally.Raise(log.level());
    }
    // Outside any clip only the level moves, and never down.
    tally.Raise(ExitLevel::Refused);
    EXPECT_EQ(tally.clips, 2u);
    EXPECT_EQ(tally.failed, 1u);
    EXPECT_EQ(tally.unchanged, 1u);
    EXPECT_EQ(tally.written, 0u);
    EXPECT_EQ(tally.level, ExitLevel::Failed);
}

}  // namespace
}  // namespace sw::events
