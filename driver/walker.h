#pragma once
#include "driver/file_io.h"
#include "core/run_types.h"

namespace sw {

constexpr int MAX_WALK_DEPTH = 16;

// Visits every entry matching namePattern in the start directory (and with
// recurse, below it) and processes each one.
void WalkFiles(const RunOptions& options, RunState& state, FileBuffer& buffer,
               const FileIo& io = StandardFileIo());

}  // namespace sw
