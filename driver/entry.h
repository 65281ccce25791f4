#pragma once

namespace sw {

// The whole program; returns the exit value, which is always 0.
int RunSlatewright(int argc, const char* const* argv);

}  // namespace sw
