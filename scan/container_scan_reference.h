#pragma once
#include "scan/container_scan.h"

namespace sw {

// The plain pass, one offset at a time with every armed test at each: what
// the fast ScanContainer must agree with, byte for byte and call for call.
ScanResult ScanContainerReference(FileBuffer& buffer, const RunOptions& options, RunState& state);

// ScanContainer held to its portable candidate search even where the vector
// search is available, so that tests cover both on any machine.
ScanResult ScanContainerPortable(FileBuffer& buffer, const RunOptions& options, RunState& state);

}  // namespace sw
