#pragma once
// A field's value as the record holds it, read and stored through the
// record view by the field's layout, whatever its tag.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "exthdr/codec_ext_header.h"
#include "fields/field_table.h"

namespace sw::fields {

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
    std::array<float, ext_width::gain_values> values{};
};
struct Matrix {
    std::array<float, ext_width::matrix_values> values{};
};

// By kind: Text a string (the field's bytes up to its NUL, at most its whole
// width); U8 to U32 and Hex32 a number; Date, Time, Gains, Matrix.
using FieldValue = std::variant<std::string, std::uint32_t, ShotDate, ShotTime, Gains, Matrix>;

// Equal when they would store the same bytes: floats compare bit for bit,
// so -0 differs from 0 and a NaN equals the same NaN.
bool SameBits(const FieldValue& a, const FieldValue& b);

// What a field nobody set holds, as the reports show it: zero in every
// number (a date and a time of zeros, gains and a matrix of zeros), an empty
// text. Such a value may be copied onto another clip whatever the field's
// range, since that is what the export writes for it.
bool IsUnset(const FieldValue& value);

// The field as the view reads it, each number on its own: a number whose
// bytes lie outside the view reads 0, a text empty.
FieldValue ReadValue(const CodecExtHeader& header, const Layout& at);
// Stores a value of the layout's kind (any other writes nothing), each
// number on its own; the view writes nothing outside its bytes.
void WriteValue(CodecExtHeader& header, const Layout& at, const FieldValue& value);

// Whether the field lies inside the record: for versions 0 to 3 only
// below byte 492 (and inside its size), for any later version inside its
// size; and always inside the bytes the view holds.
bool FieldInRecord(const CodecExtHeader& header, Tag tag);
// The field; empty when it lies outside the record.
std::optional<FieldValue> ReadField(const CodecExtHeader& header, Tag tag);

}  // namespace sw::fields
