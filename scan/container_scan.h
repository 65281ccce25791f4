#pragma once
#include "core/run_types.h"

namespace sw {

struct ScanState {
    std::int32_t position = 0;
    std::int32_t bytesRead = 0;
    OptOffset mainHeader;   // the AVIMAINHEADER's dwWidth; dwHeight at +4
    OptOffset streamList;   // the first "strlstrh"
    bool codecStream = false;
    OptOffset formatChunk;  // the "strf" id 48 bytes before extHeader
    OptOffset extHeader;    // the record's magic
    bool headerHandled = false;
    bool changed = false;
};

struct ScanResult {
    bool changed = false;
    OptOffset extHeader;
};

// One forward pass over the file head in `buffer`.
ScanResult ScanContainer(FileBuffer& buffer, const RunOptions& options, RunState& state);

}  // namespace sw
