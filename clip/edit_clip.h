#pragma once
// Everything that happens to a clip once it is open for an edit: it is
// locked, its head read and passed over, and what the pass changed is
// written back range by range, only while the file on disk still is what
// was read, then read back and flushed to the disk before the clip counts
// as done.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "changes/field_changes.h"
#include "core/file_buffer.h"
#include "events/event.h"
#include "metaio/tag_table.h"
#include "platform/file.h"
#include "scan/container_scan.h"
#include "seal/seal.h"
#include "structure/edit_check.h"
#include "undo/undo_keeper.h"

namespace sw::clip {

// What the run asks of every clip it edits.
struct EditSettings {
    // Everything but the writes: the clip is locked shared, passed over and
    // checked against the disk as for a real run.
    bool dryRun = false;
    // How long a clip that another program holds locked is waited for.
    std::chrono::milliseconds lockWait{30000};
    // A stop request is answered before the lock and after the close (a
    // clip not begun, or the last one). Off where the run itself decides
    // which clips to begin and which of them is the last; the lock wait
    // answers one either way.
    bool stopBetweenClips = true;
    // A clip the pass leaves alone although it holds this codec's stream
    // (behind another stream) is refused; a command line without a long
    // option leaves it alone without a word, as it always did.
    bool refuseCodecStreamNotFirst = false;
    // Keeps what puts each clip back before its first write; null for none.
    undo::UndoKeeper* undo = nullptr;
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    std::span<const std::string> tagArguments;
    std::string_view fileArgument;
    // A clip an ASC MHL history seals (its seals handed in with it): left
    // as it is rather than edited; or else first hashed whole, and left
    // as it is when it no longer matches what the history recorded.
    bool refuseSealed = false;
    bool verifySeal = false;
};

// What became of the clip besides what its events tell: what the run's end
// and the reports take from it.
struct EditResult {
    // The pass ran over the clip's head.
    bool passed = false;
    // The record as the pass left it, when its header step asked for the
    // metadata report a run of one clip ends with: its bytes read, up to
    // the current layout's size.
    std::optional<std::vector<std::uint8_t>> reportRecord;
    // What the structure check made of the edit; none when nothing was checked.
    std::optional<structure::EditCheck> structure;
    // A dry run's changed fields of a clip it would write.
    std::optional<std::vector<changes::FieldChange>> wouldWrite;
    // A stop request was answered; the run ends after this clip.
    bool stopTold = false;
    // A stop request ended the wait for the clip's lock where the run, not
    // the clip, tells the stop (see stopBetweenClips).
    bool stoppedWaiting = false;
    // The undo log stayed locked: no later clip may be touched.
    bool logStayedLocked = false;
    // Bytes of the clip were written, or may have been.
    bool changedClip = false;
};

// The clip behind `file`, opened for update (for reading only in a dry
// run) and announced as `fullName`: lock, read, pass, check, write back,
// flush, close, each step telling `events` what it did; `values` is the
// clip's row of a tags file, or null. Once the run is asked to stop, the
// clip is finished or not begun, and an event says which. `atOpen`, the
// status the open checks took, stands for the one after the lock when the
// lock came at the first try. `seals`: the histories that seal the clip;
// null where the run does not look for them.
EditResult EditClip(platform::File& file, const std::string& fullName, const EditSettings& settings,
                    const metaio::RowPlan* values, FileBuffer& buffer, events::Sink& events,
                    const platform::FileStatus* atOpen = nullptr, const seal::ClipSeals* seals = nullptr);

}  // namespace sw::clip
