#pragma once
#include "driver/run_state.h"
#include "platform/file.h"

namespace sw {

constexpr int MAX_WALK_DEPTH = 16;

// Visits every entry matching namePattern in the start directory (and with
// recurse, below it) and processes each one; every search, directory change
// and open goes through `files`.
void WalkFiles(const RunOptions& options, RunState& state, FileBuffer& buffer, platform::FileSystem& files);

}  // namespace sw
