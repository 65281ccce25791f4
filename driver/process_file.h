#pragma once
#include <string>

#include "driver/file_io.h"
#include "core/run_types.h"

namespace sw {

// Handles one entry of the current directory: open for update, read the
// head, scan, write back when changed, close.
void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 const FileIo& io = StandardFileIo());

}  // namespace sw
