#pragma once
#include "core/run_types.h"
#include "scan/container_scan.h"

namespace sw {

// At the first video frame at `frame` (with `length` bytes from there):
// doubles (New) or restores (Restore) the announced frame size. Returns
// whether the buffer changed.
bool FixFrameSize(FileBuffer& buffer, const ScanState& scan, Offset frame, std::int32_t length,
                  SizeMode sizeMode);

}  // namespace sw
