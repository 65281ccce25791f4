#pragma once
// A batch: the walk over the clips a command line names, each one edited
// or reported. What it shares is fixed for the run; what it keeps from one
// clip to the next is merged in, clip by clip in the walk's order, only
// once each clip is done with.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "changes/field_changes.h"
#include "clip/edit_clip.h"
#include "core/file_buffer.h"
#include "driver/file_list.h"
#include "driver/options.h"
#include "events/tally.h"
#include "metaio/tag_table.h"
#include "platform/file.h"
#include "report/reporter.h"
#include "seal/seal_finder.h"
#include "structure/edit_check.h"

namespace sw {

// What the run keeps from one clip to the next.
struct RunState {
    unsigned filesOpened = 0;
    events::RunTally tally;
    // A stop request has been answered with its message.
    bool stopTold = false;
    // The walk ends after the clip in hand, as for a stop request, but for
    // a reason of the run's own: an undo log that stayed locked.
    bool walkEnded = false;
    // The record of the last clip whose pass asked for the metadata report
    // a run of one clip ends with.
    std::optional<std::vector<std::uint8_t>> reportRecord;
    // How many files a file list named, each counted once.
    std::size_t filesListed = 0;

    // A dry run's clips it would write, shown once the walk is over so that
    // the run's own messages come as a real run's do.
    struct WouldWrite {
        std::string fullName;
        structure::EditCheck check;
        std::vector<changes::FieldChange> changes;
        // The folder of the nearest ASC MHL history that seals it; empty for none.
        std::string sealedBy;
    };
    std::vector<WouldWrite> wouldWrite;
};

struct Batch {
    const Options& options;
    // What every clip's edit is asked, taken from the options once.
    clip::EditSettings edit;
    report::Reporter& reporter;
    platform::FileSystem& files;
    FileBuffer& buffer;
    // --files-from: the clips to process in place of the walk's.
    const FileList* fileList = nullptr;
    // --tags-from: the values for a clip, by its full name; null for none.
    std::function<const metaio::RowPlan*(const std::string& fullName)> valuesFor;
    // Finds the histories that seal each clip; null where the run does not
    // look (a command line without a long option does what it always did,
    // at the speed it always had).
    seal::SealFinder* seals = nullptr;
    RunState state;

    Batch(const Options& o, report::Reporter& r, platform::FileSystem& f, FileBuffer& b)
        : options(o), edit(EditSettingsOf(o)), reporter(r), files(f), buffer(b) {}

    static clip::EditSettings EditSettingsOf(const Options& o) {
        clip::EditSettings edit;
        edit.dryRun = o.dryRun;
        edit.lockWait = o.LockWait();
        // Clips worked on side by side answer a stop request between clips
        // where the run decides which to begin (see ClipPipeline).
        edit.stopBetweenClips = o.jobs <= 1;
        edit.refuseCodecStreamNotFirst = o.AnyLongOption();
        edit.sizeMode = o.keepSize ? SizeMode::Keep : o.sizeMode;
        edit.listMetadata = o.listMetadata;
        edit.tagArguments = o.tagArguments;
        edit.fileArgument = o.fileArgument;
        edit.refuseSealed = o.RefuseSealed();
        edit.verifySeal = o.verifySeal;
        return edit;
    }
};

}  // namespace sw
