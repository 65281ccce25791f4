#pragma once
#include "core/run_types.h"
#include "exthdr/codec_ext_header.h"

namespace sw {

// Runs at the first JUNK or indx id at `landmark` behind a usable record:
// upgrades, renumbers or fills the record at `extHeader` (whose strf id is
// at `formatChunk`) and prints the step's messages. Returns whether the
// buffer changed.
bool HandleHeaderLandmark(FileBuffer& buffer, Offset landmark, Offset extHeader, Offset formatChunk,
                          const RunOptions& options, RunState& state);

// Grows the record at P (strf id at F) into the chunk at L of size K and
// converts it to the current layout: the chunk's first 896 - S bytes move
// on by as many, or only its header for a JUNK shorter than twice that.
// Only called once the caller has made sure every byte it touches is sound
// to touch.
void UpgradeExtHeader(FileBuffer& buffer, Offset F, Offset P, Offset L, std::uint32_t K);

// The conversion of an old record of size S and version V once it has room
// for the current layout, in place: zeros from S on, the current size and
// version, the fields rebuilt as the version needs, the flags derived. The
// upgrade's own step, also run over a copy of a record to learn what the
// upgrade will leave in it.
void ConvertToCurrentLayout(CodecExtHeader& header, std::uint32_t S, std::uint32_t V);

// Recomputes process_flags from the colour matrix and white balance.
void DeriveProcessFlags(CodecExtHeader& header);

}  // namespace sw
