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
    // Where the header step ran, for the structure check before the write:
    // the record it handled (formatChunk then) and the JUNK or indx id.
    OptOffset headerFormat;
    OptOffset headerLandmark;
    bool headerUpgraded = false;  // it grew the record into that chunk
};

struct ScanResult {
    bool changed = false;
    // The record the pass ended with; none when the first stream list is
    // another codec's, as nothing acts on such a clip's records.
    OptOffset extHeader;
    ScanState landmarks;  // as the pass ended: where its edits were steered
};

// One forward pass over the file head in `buffer`.
ScanResult ScanContainer(FileBuffer& buffer, const RunOptions& options, RunState& state);

// Loads what is read of the head once its file is closed: the record the
// report after the run shows. A pass can end at a frame inside it.
void LoadForTheReport(FileBuffer& buffer, const ScanResult& result);

}  // namespace sw
