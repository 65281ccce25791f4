#pragma once
#include <string>

#include "core/run_types.h"
#include "platform/file.h"

namespace sw {

// Handles one entry of the current directory: open for update, read the
// head, scan, write back when changed, close. Every open goes through
// `files`.
void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 platform::FileSystem& files);

}  // namespace sw
