#pragma once
#include "sampletags/sample_tag_stream.h"
#include "scan/container_scan.h"

namespace sw {

// The size the frame's own words give; 0 where they give none.
struct EncodedSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
EncodedSize EncodedFrameSize(const SampleTagStream& frame);

// At the first video frame at `frame` (with `length` bytes from there):
// doubles (New) or restores (Restore) the announced frame size, and says
// so to `events`. Returns whether the buffer changed.
bool FixFrameSize(FileBuffer& buffer, const ScanState& scan, Offset frame, std::int32_t length,
                  SizeMode sizeMode, events::Sink& events);

}  // namespace sw
