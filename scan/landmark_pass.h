#pragma once
// A pass that changes nothing: where the editing pass would find its
// landmarks, with the header step and the frame size fix left out, so that
// a report shows the record and the sizes as the file holds them.
#include <cstdint>

#include "core/file_buffer.h"

namespace sw {

struct PassLandmarks {
    OptOffset mainHeader;  // the AVIMAINHEADER's dwWidth; dwHeight at +4
    OptOffset streamList;  // the first "strlstrh"
    bool codecStream = false;
    OptOffset extHeader;   // the record the pass ends with
    OptOffset frame;       // the first video frame's words
    std::int32_t frameLength = 0;
};

// With the fastest search this build and processor have, as the editing
// pass takes it.
PassLandmarks FindLandmarks(FileBuffer& buffer);
// The same with the memchr search, and with every offset tested: for the
// tests that hold the searches to each other.
PassLandmarks FindLandmarksPortable(FileBuffer& buffer);
PassLandmarks FindLandmarksEveryOffset(FileBuffer& buffer);

}  // namespace sw
