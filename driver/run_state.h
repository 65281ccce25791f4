#pragma once
// What the whole run shares: the settings taken from the command line, and
// what is kept from one file to the next.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "events/tally.h"
#include "metaio/tag_table.h"
#include "scan/container_scan.h"
#include "undo/undo_keeper.h"

namespace sw {

struct RunOptions {
    std::string fileArgument;
    std::string startDirectory;
    std::string namePattern;
    bool recurse = false;
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    std::vector<std::string> tagArguments;
    // How long a clip that another program holds locked is waited for
    // before it is skipped.
    std::chrono::milliseconds lockWait{30000};
    // --report: every clip is read and shown, none written.
    bool report = false;
    // Everything a run does but the writes: opened for reading only, locked
    // shared, passed over and checked against the disk as for a real run.
    bool dryRun = false;
    // --csv: the report as one CSV row per clip instead of its text.
    bool csv = false;
    // A long option was given: a clip that the pass leaves alone although
    // it holds this codec's stream is counted as skipped. A command line
    // without one does what it always did.
    bool anyLongOption = false;
    // --tags-from: the values for a clip, by its full name; null for none.
    std::function<const metaio::RowPlan*(const std::string& fullName)> valuesFor;
};

// Told where each clip's part of the run begins and ends, with the head
// as the run left it (null when none was read): what --json writes a
// clip's object from.
class ClipWatcher {
public:
    virtual ~ClipWatcher() = default;
    virtual void BeginClip(const std::string& fullName) = 0;
    virtual void EndClip(FileBuffer* head) = 0;
};

struct RunState {
    // Set for a run that keeps an undo log; it outlives the run.
    undo::UndoKeeper* undo = nullptr;
    unsigned filesOpened = 0;
    bool reportDue = false;
    OptOffset reportHeader;
    // A stop request has been answered with its message.
    bool stopReported = false;
    // The walk ends after the clip in hand, as for a stop request, but for
    // a reason of the run's own: an undo log that stayed locked.
    bool walkEnded = false;

    // The clip in hand, as told so far; counted in `tally` by EndClip.
    events::Outcome clipOutcome = events::Outcome::Unchanged;
    bool clipOpen = false;
    // The search listed the entry in hand as a directory ("." and ".."
    // under "*", or a folder named like a clip): its open fails as any
    // clip's would, but no clip was missed, so that is a refusal.
    bool entryIsDirectory = false;
    events::RunTally tally;
    // A dry run's changed fields of each clip it would write, shown once the
    // walk is over so that the run's own messages come as a real run's do.
    std::string dryRunLines;

    // Tells what befell the clip in hand (Unchanged for a step that only
    // raises the level, such as a value refused in a clip still written)
    // and how far the run fell short.
    void Record(events::Effect effect) {
        if (events::CountRank(effect.outcome) > events::CountRank(clipOutcome)) clipOutcome = effect.outcome;
        tally.Raise(effect.level);
    }
    void BeginClip() {
        clipOutcome = events::Outcome::Unchanged;
        clipOpen = true;
        structureVerdict = {};
        structureReason = {};
    }
    void EndClip() {
        if (!clipOpen) return;
        clipOpen = false;
        tally.Count(clipOutcome);
    }

    // The structure check's word on the clip in hand ("sound", "unchecked",
    // "broken"; empty while no edit of it was checked) and why, for reports.
    std::string_view structureVerdict;
    std::string_view structureReason;
    ClipWatcher* watcher = nullptr;
    // The clip in hand's values from a tags file, if it has a row.
    const metaio::RowPlan* clipValues = nullptr;
};

// Prints each event and records what it implies for the clip in hand.
class StateSink final : public events::Sink {
public:
    explicit StateSink(RunState& state) : state_(state) {}
    void Tell(const events::Event& event) override {
        events::DefaultPrinter().Tell(event);
        state_.Record(event.effect);
    }

private:
    RunState& state_;
};

}  // namespace sw
