#pragma once
// What the whole run shares: the settings taken from the command line, and
// what is kept from one file to the next.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_buffer.h"

namespace sw {

enum class SizeMode { New, Restore };

struct RunState;

// Values stored into the clip in hand's record after the command line's
// tags (its row of a tags file). A clip that has them is handled as one
// given tag arguments.
class RecordValues {
public:
    virtual ~RecordValues() = default;
    // True when the record changed; a refusal is printed and recorded.
    virtual bool Store(FileBuffer& buffer, Offset record, RunState& state) const = 0;
};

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
    std::function<const RecordValues*(const std::string& fullName)> valuesFor;
};

// What became of one clip, for the closing count. Ranked: a clip told more
// than one keeps the highest, so a clip written in part still counts as
// written, and one that failed after a refusal as failed.
enum class ClipOutcome : int {
    Unchanged = 0,  // needed nothing, or its edit came back to the bytes read
    Skipped = 1,    // a check refused it: cannot be upgraded, in use, not a regular file
    Written = 2,
    Failed = 3,     // it could not be opened, read or written (the undo record included)
};

// The exit value a strict run ends with: the highest any step reached.
enum class ExitLevel : int {
    Clean = 0,
    Refused = 1,  // cannot be upgraded, an invalid value, a tag argument that sets nothing
    Failed = 2,   // not opened, locked, read or written; no undo record; nothing matched
};

struct RunTally {
    unsigned clips = 0;
    unsigned written = 0;
    unsigned unchanged = 0;
    unsigned skipped = 0;
    unsigned failed = 0;
    ExitLevel level = ExitLevel::Clean;
};

// What became of the undo record of a clip about to be written: kept, or
// why not (and then the clip is not written).
enum class Kept {
    Yes,
    Failed,     // could not be kept; the reason was printed
    Stopped,    // a stop request came while the log was waited for; nothing printed
    LogLocked,  // the log stayed locked past the wait; the reason was printed
};

// Keeps, before a clip's first write, what puts the clip back (the undo
// log). Declared here so that the write path needs no file system of its own.
class UndoKeeper {
public:
    virtual ~UndoKeeper() = default;
    // The record of the edit about to be written, on the disk on return
    // when Kept::Yes. `head` is the clip's head as edited, for the proof of
    // the state the edit found and leaves.
    virtual Kept Keep(const std::string& fullName, std::uint64_t size, const FileBuffer& head,
                      std::span<const ChangedRange> ranges) = 0;
    // Whether the file with this identity is the keeper's own: never a clip.
    virtual bool IsOwnFile(std::uint64_t device, std::uint64_t file) const = 0;
    // As the user named it, for the message that says how to undo.
    virtual const std::string& Name() const = 0;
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
    UndoKeeper* undo = nullptr;
    unsigned filesOpened = 0;
    bool reportDue = false;
    OptOffset reportHeader;
    // A stop request has been answered with its message.
    bool stopReported = false;
    // The walk ends after the clip in hand, as for a stop request, but for
    // a reason of the run's own: an undo log that stayed locked.
    bool walkEnded = false;

    // The clip in hand, as told so far; counted in `tally` by EndClip.
    ClipOutcome clipOutcome = ClipOutcome::Unchanged;
    bool clipOpen = false;
    // The search listed the entry in hand as a directory ("." and ".."
    // under "*", or a folder named like a clip): its open fails as any
    // clip's would, but no clip was missed, so that is a refusal.
    bool entryIsDirectory = false;
    RunTally tally;
    // A dry run's changed fields of each clip it would write, shown once the
    // walk is over so that the run's own messages come as a real run's do.
    std::string dryRunLines;

    // Tells what befell the clip in hand (Unchanged for a step that only
    // raises the level, such as a value refused in a clip still written)
    // and how far the run fell short.
    void Record(ClipOutcome outcome, ExitLevel level) {
        clipOutcome = std::max(clipOutcome, outcome);
        tally.level = std::max(tally.level, level);
    }
    void BeginClip() {
        clipOutcome = ClipOutcome::Unchanged;
        clipOpen = true;
        structureVerdict = {};
        structureReason = {};
    }
    void EndClip() {
        if (!clipOpen) return;
        clipOpen = false;
        ++tally.clips;
        switch (clipOutcome) {
            case ClipOutcome::Unchanged: ++tally.unchanged; break;
            case ClipOutcome::Skipped: ++tally.skipped; break;
            case ClipOutcome::Written: ++tally.written; break;
            case ClipOutcome::Failed: ++tally.failed; break;
        }
    }

    // The structure check's word on the clip in hand ("sound", "unchecked",
    // "broken"; empty while no edit of it was checked) and why, for reports.
    std::string_view structureVerdict;
    std::string_view structureReason;
    ClipWatcher* watcher = nullptr;
    // The clip in hand's values from a tags file, if it has a row.
    const RecordValues* clipValues = nullptr;
};

}  // namespace sw
