#pragma once
#include <cstdint>

#include "core/file_buffer.h"
#include "events/event.h"
#include "upgrade/header_upgrade.h"

namespace sw {

// -n doubles a half-size Bayer clip's announced frame size, -o restores it,
// --keep-size leaves it as it is.
enum class SizeMode { New, Restore, Keep };

// What the pass is to do beyond finding its way: the frame size fix's
// direction, whether to list the first frame's metadata (-l), and what the
// header step stores.
struct ScanRequest {
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    HeaderRequest header;
};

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
    bool reportDue = false;       // it met a current record it was given nothing to store into
};

struct ScanResult {
    bool changed = false;
    // The record the pass ended with; none when the first stream list is
    // another codec's, as nothing acts on such a clip's records.
    OptOffset extHeader;
    ScanState landmarks;  // as the pass ended: where its edits were steered
    // The header step met a current record it was given nothing to store
    // into: a run of one file ends with its metadata report.
    bool reportDue = false;
};

// One forward pass over the file head in `buffer`; its steps tell what they
// did to `events`.
ScanResult ScanContainer(FileBuffer& buffer, const ScanRequest& request, events::Sink& events);

// Loads what is read of the head once its file is closed: the record the
// report after the run shows. A pass can end at a frame inside it.
void LoadForTheReport(FileBuffer& buffer, const ScanResult& result);

}  // namespace sw
