#pragma once
#include <optional>
#include <string>

#include "clip/edit_clip.h"
#include "clip/read_clip.h"
#include "driver/file_list.h"
#include "driver/run_state.h"
#include "events/clip_log.h"
#include "metaio/clip_fields.h"
#include "metaio/clip_json.h"
#include "platform/file.h"
#include "seal/seal.h"

namespace sw {

// An entry of the walk or of a file list to be handled: what the walk or
// the list knows of it when it comes by. `directory` is the handle of the
// directory the entry was found in; `listedAsDirectory`: the search listed
// the entry as a directory ("." and ".." under "*", or a folder named like
// a clip): its open fails as any clip's would, but no clip was missed, so
// that is a refusal.
struct ClipJob {
    platform::SharedDirectory directory;
    std::string name;
    bool listedAsDirectory = false;
    // Where the entry lies as it was found, and its row of a tags file.
    std::string fullName;
    const metaio::RowPlan* values = nullptr;
    // A file list's name as it gives it; none for the walk's.
    std::optional<std::string> listed;
    // Why a listed name's directory could not be entered; None when it could.
    platform::FileError unreachable = platform::FileError::None;
    // The name the export writes: as the pattern or the list reached it.
    std::string reachedName;
    // The seals found for it, where the run looks for them.
    std::optional<seal::ClipSeals> seals;

    const seal::ClipSeals* SealedBy() const { return seals ? &*seals : nullptr; }
};

// What the entry came to beside its events.
struct ClipEntry {
    bool isClip = true;
    bool opened = false;
    // The edit ran (and answered a stop request where its settings ask).
    bool edited = false;
    clip::EditResult edit;
    clip::ReadResult read;
};

// One entry's work, done with its file closed: its events and the facts
// the reporters take, none of them in the run's state yet.
struct ClipWork {
    explicit ClipWork(events::Sink* live = nullptr) : log(live) {}
    events::ClipLog log;
    ClipEntry entry;
    std::optional<metaio::ClipReport> description;
    std::optional<metaio::ClipFields> stored;
};

// The parts of one entry's handling, in their order: what only the walk
// knows (the full name asks for the current directory; the seals are
// looked for beside it, and a history that cannot be read is told to
// `runEvents`), made where the walk is; then the work on the clip, which reads nothing of the run's state and
// may run beside other clips' work, each with a buffer of its own; then the
// work taken into the run's state and told to the reporter, in the walk's
// order (`replay`: its events were kept, not yet told).
ClipJob PrepareClip(const platform::SharedDirectory& directory, const std::string& below, const std::string& name,
                    bool listedAsDirectory, const Batch& batch, events::Sink& runEvents);
// A file list's clip, as a run of that one clip would handle it.
ClipJob PrepareListedClip(const ListedClip& clip, const Batch& batch, events::Sink& runEvents);
void WorkOnClip(const ClipJob& job, const Batch& batch, FileBuffer& buffer, ClipWork& work);
void TakeInClip(const ClipJob& job, ClipWork& work, Batch& batch, bool replay);

// The work and its taking in for one prepared entry, its events told as
// they come: open (for update, or for reading in a report), check that it
// is a clip the run may touch, then edit or report it, and tell the
// reporters what became of it. Every open goes through the batch's file
// system, relative to the job's directory.
void ProcessClip(const ClipJob& job, Batch& batch);

// All three for an entry of the walk, `below` being the walk's path from
// the start directory to the entry's directory, for the name the pattern
// reached it by.
void ProcessFile(const platform::SharedDirectory& directory, const std::string& name, bool listedAsDirectory,
                 Batch& batch, const std::string& below = {});

// The same with the current directory opened for the one entry.
void ProcessFile(const std::string& name, Batch& batch);

// A file list's clip, as a run of that one clip would handle it; a name
// that leads to no regular file is skipped with "not a regular file".
void ProcessListedFile(const ListedClip& clip, Batch& batch);

}  // namespace sw
