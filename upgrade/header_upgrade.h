#pragma once
// The header step: at the first JUNK or indx id behind a usable record, the
// record is upgraded to the current layout, renumbered, or given the values
// the run stores.
#include <span>
#include <string>
#include <string_view>

#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "metaio/tag_table.h"

namespace sw {

// What the step is to store, besides what it always does.
struct HeaderRequest {
    std::span<const std::string> tagArguments;
    // The clip's row of a tags file, stored after the tag arguments; null
    // for none. A clip that has one is handled as one given tag arguments.
    const metaio::RowPlan* rowValues = nullptr;
    // As the user typed it: the file argument names the clip that cannot
    // be upgraded.
    std::string_view fileArgument;

    bool Tagging() const { return !tagArguments.empty() || rowValues != nullptr; }
};

struct HeaderStep {
    bool changed = false;
    // A current record that was given nothing to store: a run of one file
    // ends with its metadata report.
    bool reportDue = false;
};

// Runs at the first JUNK or indx id at `landmark` behind a usable record:
// upgrades, renumbers or fills the record at `extHeader` (whose strf id is
// at `formatChunk`) and tells the step's events.
HeaderStep HandleHeaderLandmark(FileBuffer& buffer, Offset landmark, Offset extHeader, Offset formatChunk,
                                const HeaderRequest& request, events::Sink& events);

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
