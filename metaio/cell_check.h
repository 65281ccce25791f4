#pragma once
// A tags file's cells are values, not tag arguments: each is checked
// strictly and, once accepted, stored into its own field and nowhere else.
// A cell may also hold what a spreadsheet writes when it saves a value it
// took for a number, a time or a date; tag arguments know none of these.
#include <optional>
#include <string>
#include <string_view>

#include "exthdr/codec_ext_header.h"
#include "metaio/clip_fields.h"
#include "metaio/csv.h"

namespace sw::metaio {

// The value to store, or why the cell is refused.
struct CellCheck {
    std::optional<FieldValue> value;
    std::string error;  // empty when accepted
    std::string reason;  // the error without the tag and the value it quotes
};

// What a cell is read with beside its own text.
struct CellContext {
    // The row's time of day: its TIME cell's, or the clip's where the row
    // gives none. A date cell that also carries a time (as a spreadsheet
    // writes a date and time) gives its date only when that time is
    // midnight or this one.
    std::optional<ShotTime> time;
    // The file's character set: where it lacks a character, the program
    // that saved the file wrote "?".
    Charset charset = Charset::Utf8;
};

// By the field's kind, within the row's range; a kind's unset value (what
// the export shows for a field nobody set: 0, 0000-00-00, 00:00:00, gains
// of 0) is accepted whatever the range.
// - text: any bytes but NUL, up to the field's capacity, never cut; not
//   U+FFFD, which stands in the export for a byte that is not UTF-8;
// - numbers: decimal digits, also as a spreadsheet writes a whole number
//   (3.0, 3.00, 3e0);
// - a date: a real one, yyyy-mm-dd or yyyy/mm/dd, also followed by "T" or a
//   blank and a time (see CellContext); day-first and month-first forms
//   (03/01/25, 1/3/2025) are refused as ambiguous;
// - a time: hh:mm:ss on a 24-hour clock, also h:mm:ss, hh:mm and either
//   with AM or PM;
// - gains three (red, green, blue) or four (red, green, green, blue) and a
//   matrix twelve, decimal numbers separated by spaces;
// - a Hex32 field: "0x" and one to eight hex digits.
// An empty cell sets nothing and is not given here.
CellCheck CheckCell(Tag tag, std::string_view cell, const CellContext& context = {});

// A tag argument's value by the same checks, without what only a cell may
// hold (the spreadsheet forms, a date with a time, gains of 0, four gains:
// the argument's green fills both greens) and in its own syntax: numbers
// joined by commas, a date of ten characters, a time hh:mm:ss. A text
// longer than `textCapacity` bytes (or its field's capacity) is refused, as
// the argument would be cut; U+FFFD is taken as typed.
CellCheck CheckArgumentValue(Tag tag, std::string_view value, std::size_t textCapacity);

// True when the cell gives what the field already holds: the text an export
// writes for it (also where that text is lossy: U+FFFD for bytes that are
// not UTF-8, "?" for characters the file's code page lacks, CRLF for LF),
// or a value that would store the same bytes. Such a cell is skipped before
// it is checked, so an unchanged export changes nothing, even where the
// record holds a value no cell could set (a month 13).
bool CellEqualsRecord(Tag tag, std::string_view cell, const std::optional<FieldValue>& current,
                      const CellContext& context = {});

enum class StoreResult {
    Changed,
    Unchanged,      // the field held the value already
    OutsideRecord,  // nothing written: the field is not part of this record
};

// Stores a checked value through the record view: the field itself only,
// none of the side effects of a tag argument.
StoreResult StoreValue(CodecExtHeader& header, Tag tag, const FieldValue& value);

}  // namespace sw::metaio
