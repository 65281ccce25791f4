#pragma once
// A clip's metadata fields, read out of its record by tag code: what the
// JSON objects and the CSV rows show, and what a tags file's cells are
// compared with and turned into.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "exthdr/codec_ext_header.h"
#include "metaio/json_writer.h"
#include "metaio/tags.h"

namespace sw::metaio {

struct ShotDate {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool operator==(const ShotDate&) const = default;
};
struct ShotTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const ShotTime&) const = default;
};
// As stored: red, green, second green, blue.
struct Gains {
    std::array<float, 4> values{};
};
struct Matrix {
    std::array<float, 12> values{};
};

// Text (TIMC, REEL, LOGC: the field's bytes up to its NUL, at most its whole
// width), a number (TAKE to PROJ, LCRC, PRCS, BFMT), DATE, TIME, WBAL, COLM.
using FieldValue = std::variant<std::string, std::uint32_t, ShotDate, ShotTime, Gains, Matrix>;

// Equal when they would store the same bytes: floats compare bit for bit,
// so -0 differs from 0 and a NaN equals the same NaN.
bool SameBits(const FieldValue& a, const FieldValue& b);

// Whether the field lies inside the record: for versions 0 to 3 only
// below byte 492 (and inside its size), for any later version inside its
// size; and always inside the bytes the view holds.
bool FieldInRecord(const CodecExtHeader& header, Tag tag);

struct ClipFields {
    std::uint32_t version = 0;
    std::uint32_t size = 0;
    // Empty for a field outside the record.
    std::array<std::optional<FieldValue>, TAG_COUNT> values;

    const std::optional<FieldValue>& operator[](Tag tag) const { return values[Index(tag)]; }
};

ClipFields ReadClipFields(const CodecExtHeader& header);
// One field; empty when it lies outside the record.
std::optional<FieldValue> ReadField(const CodecExtHeader& header, Tag tag);

// The value as a CSV cell shows it, and as a tags file may give it back:
// text as stored; decimal numbers; DATE yyyy-mm-dd; TIME hh:mm:ss; WBAL
// red, green and blue, or all four gains when the two greens differ, and
// COLM's twelve values, joined by single spaces; LCRC 0x and eight
// upper-case hex digits.
std::string FormatValue(Tag tag, const FieldValue& value);

// Writes the tag codes as keys in their order, each with its value or null
// (outside the record); DATE and TIME and LCRC as strings, WBAL as the
// three numbers red, green, blue, COLM as twelve. A text that is not valid
// UTF-8 is followed by a key "<code>_hex" with its exact bytes.
void WriteFieldsJson(JsonWriter& json, const ClipFields& fields);

}  // namespace sw::metaio
