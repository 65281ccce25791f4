#pragma once

namespace sw {

// The whole program; returns the exit value: 0, 2 for a command line that
// cannot be run, 128 and the signal number for a run stopped by one.
int RunSlatewright(int argc, const char* const* argv);

}  // namespace sw
