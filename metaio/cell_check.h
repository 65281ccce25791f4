#pragma once
// A tags file's cells are values, not tag arguments: each is checked
// strictly and, once accepted, stored into its own field and nowhere else.
#include <optional>
#include <string>
#include <string_view>

#include "exthdr/codec_ext_header.h"
#include "metaio/clip_fields.h"
#include "metaio/tags.h"

namespace sw::metaio {

// The value to store, or why the cell is refused.
struct CellCheck {
    std::optional<FieldValue> value;
    std::string error;  // empty when accepted
};

// TIMC, REEL, LOGC: any bytes but NUL, up to the field's capacity (15, 39,
// 255), never cut. TAKE, SHOT, SCEN 1..65535; CAMR, PROJ 1..255; PRCS
// 0..15; BFMT 0..255: decimal digits only. DATE a real date, yyyy-mm-dd or
// yyyy/mm/dd; TIME hh:mm:ss on a 24-hour clock. WBAL three gains (red,
// green, blue) or four (red, green, green, blue), COLM twelve values, both
// decimal numbers separated by spaces; gains at least 1.0, matrix values
// within -10 to 10. LCRC "0x" and one to eight hex digits.
// An empty cell sets nothing and is not given here.
CellCheck CheckCell(Tag tag, std::string_view cell);

// True when the cell gives what the field already holds: the text an export
// writes for it, or a value that would store the same bytes. Such a cell is
// skipped before it is checked, so an unchanged export changes nothing,
// even where the record holds a value no cell could set (a date of zeros).
bool CellEqualsRecord(Tag tag, std::string_view cell, const std::optional<FieldValue>& current);

enum class StoreResult {
    Changed,
    Unchanged,      // the field held the value already
    OutsideRecord,  // nothing written: the field is not part of this record
};

// Stores a checked value through the record view: the field itself only,
// none of the side effects of a tag argument.
StoreResult StoreValue(CodecExtHeader& header, Tag tag, const FieldValue& value);

}  // namespace sw::metaio
