#pragma once
#include <string>

#include "driver/run_state.h"
#include "platform/file.h"

namespace sw {

// Handles one entry of the current directory, `directory` being the current
// directory's handle: open for update, then lock, read the head, scan, write
// back what changed, close (EditClip). Every open goes through `files`,
// relative to `directory`.
void ProcessFile(const platform::Directory& directory, const std::string& name, const RunOptions& options,
                 RunState& state, FileBuffer& buffer, platform::FileSystem& files);

// The same with the current directory opened for the one entry.
void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 platform::FileSystem& files);

}  // namespace sw
