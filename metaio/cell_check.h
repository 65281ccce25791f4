#pragma once
// A tags file's cells are values, not tag arguments: each is checked
// strictly and, once accepted, stored into its own field and nowhere else.
#include <optional>
#include <string>
#include <string_view>

#include "exthdr/codec_ext_header.h"
#include "metaio/clip_fields.h"

namespace sw::metaio {

// The value to store, or why the cell is refused.
struct CellCheck {
    std::optional<FieldValue> value;
    std::string error;  // empty when accepted
};

// By the field's kind, within the row's range: text any bytes but NUL, up
// to the field's capacity, never cut; numbers decimal digits only; a date a
// real one, yyyy-mm-dd or yyyy/mm/dd; a time hh:mm:ss on a 24-hour clock;
// gains three (red, green, blue) or four (red, green, green, blue) and a
// matrix twelve, decimal numbers separated by spaces; a Hex32 field "0x"
// and one to eight hex digits.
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
