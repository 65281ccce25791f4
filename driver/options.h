#pragma once
#include "driver/run_state.h"

namespace sw {

// Only called when argument 1 exists; never fails, prints nothing.
RunOptions ParseCommandLine(int argc, const char* const* argv);
void PrintUsage();

}  // namespace sw
