#pragma once
#include <string>

#include "driver/file_list.h"
#include "driver/run_state.h"
#include "platform/file.h"

namespace sw {

// Handles one entry of the current directory, `directory` being the current
// directory's handle: open (for update, or for reading in a report), check
// that it is a clip the run may touch, then edit or report it, and tell the
// reporters what became of it. Every open goes through the batch's file
// system, relative to `directory`. `listedAsDirectory`: the search listed
// the entry as a directory ("." and ".." under "*", or a folder named like
// a clip): its open fails as any clip's would, but no clip was missed, so
// that is a refusal. `below`: the walk's path from the start directory to
// the entry's directory, for the name the pattern reached it by.
void ProcessFile(const platform::Directory& directory, const std::string& name, bool listedAsDirectory,
                 Batch& batch, const std::string& below = {});

// The same with the current directory opened for the one entry.
void ProcessFile(const std::string& name, Batch& batch);

// A file list's clip, as a run of that one clip would handle it; a name
// that leads to no regular file is skipped with "not a regular file".
void ProcessListedFile(const ListedClip& clip, Batch& batch);

}  // namespace sw
