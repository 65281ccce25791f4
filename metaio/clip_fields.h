#pragma once
// A clip's metadata fields, read out of its record by tag code: what the
// JSON objects and the CSV rows show, and what a tags file's cells are
// compared with and turned into.
#include <array>
#include <optional>
#include <string>

#include "exthdr/codec_ext_header.h"
#include "fields/field_table.h"
#include "fields/field_value.h"
#include "metaio/json_writer.h"

namespace sw::metaio {

// Metadata in and out speaks of the fields in the field table's words.
using fields::ALL_TAGS;
using fields::FieldInRecord;
using fields::FieldValue;
using fields::Gains;
using fields::Index;
using fields::Matrix;
using fields::ReadField;
using fields::SameBits;
using fields::ShotDate;
using fields::ShotTime;
using fields::Tag;
using fields::TAG_COUNT;
using fields::TagCode;
using fields::TagFromCode;
using fields::TextCapacity;

struct ClipFields {
    std::uint32_t version = 0;
    std::uint32_t size = 0;
    // Empty for a field outside the record.
    std::array<std::optional<FieldValue>, TAG_COUNT> values;

    const std::optional<FieldValue>& operator[](Tag tag) const { return values[Index(tag)]; }
};

ClipFields ReadClipFields(const CodecExtHeader& header);

// The value as a CSV cell shows it, and as a tags file may give it back:
// text as stored; decimal numbers; DATE yyyy-mm-dd; TIME hh:mm:ss; WBAL
// red, green and blue, or all four gains when the two greens differ, and
// COLM's twelve values, joined by single spaces; a Hex32 field (LCRC) 0x
// and eight upper-case hex digits.
std::string FormatValue(Tag tag, const FieldValue& value);

// The value as the CSV export writes it: FormatValue's text, a text that is
// not valid UTF-8 shown with U+FFFD for each byte that is not, so that the
// export stays UTF-8 for every program that reads it.
std::string CsvValue(Tag tag, const FieldValue& value);
// True when CsvValue cannot show the value as it is: a text that is not
// valid UTF-8.
bool ShownLossily(const FieldValue& value);

// Writes the tag codes as keys in their order, each with its value or null
// (outside the record); DATE and TIME and LCRC as strings, WBAL as the
// three numbers red, green, blue, COLM as twelve. A text that is not valid
// UTF-8 is followed by a key "<code>_hex" with its exact bytes.
void WriteFieldsJson(JsonWriter& json, const ClipFields& fields);

}  // namespace sw::metaio
