/*
 * Moves field values between a record's bytes and the FieldValue variant, and compares them.
 * ReadValue and WriteValue mirror each other: both switch on the layout's kind, one to choose
 * which alternative it builds, the other to choose which it accepts. SameBits and IsUnset need no
 * layout, since the alternative held tells them how to compare. ReadField is the checked way in:
 * it asks FieldInRecord about the tag's field before it calls ReadValue.
 */
#include "fields/field_value.h"

#include <algorithm>
#include <bit>

namespace sw::fields {

namespace {

template <std::size_t N>
bool SameFloats(const std::array<float, N>& a, const std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

template <std::size_t N>
std::array<float, N> ReadFloats(const CodecExtHeader& h, std::size_t offset) {
    std::array<float, N> values{};
    // The floats lie back to back, 4 bytes each: value 3 of a field at offset 100 is read at 112.
    for (std::size_t i = 0; i < N; ++i) values[i] = h.F32(offset + 4 * i);
    return values;
}

template <std::size_t N>
void WriteFloats(CodecExtHeader& h, std::size_t offset, const std::array<float, N>& values) {
    for (std::size_t i = 0; i < N; ++i) h.SetF32(offset + 4 * i, values[i]);
}

}  // namespace

bool SameBits(const FieldValue& a, const FieldValue& b) {
    // Must come first: the std::get calls on b below throw if b holds another alternative than a.
    if (a.index() != b.index()) return false;
    if (const auto* g = std::get_if<Gains>(&a)) return SameFloats(g->values, std::get<Gains>(b).values);
    if (const auto* m = std::get_if<Matrix>(&a)) return SameFloats(m->values, std::get<Matrix>(b).values);
    if (const auto* s = std::get_if<std::string>(&a)) return *s == std::get<std::string>(b);
    if (const auto* n = std::get_if<std::uint32_t>(&a)) return *n == std::get<std::uint32_t>(b);
    if (const auto* d = std::get_if<ShotDate>(&a)) return *d == std::get<ShotDate>(b);
    return std::get<ShotTime>(a) == std::get<ShotTime>(b);
}

bool IsUnset(const FieldValue& value) {
    const auto zeros = [](const auto& values) {
        // Minus zero has the bits 0x80000000, so a single -0.0 makes the gains or matrix count as
        // set.
        return std::all_of(values.begin(), values.end(), [](float v) { return std::bit_cast<std::uint32_t>(v) == 0; });
    };
    if (const auto* g = std::get_if<Gains>(&value)) return zeros(g->values);
    if (const auto* m = std::get_if<Matrix>(&value)) return zeros(m->values);
    if (const auto* s = std::get_if<std::string>(&value)) return s->empty();
    if (const auto* n = std::get_if<std::uint32_t>(&value)) return *n == 0;
    if (const auto* d = std::get_if<ShotDate>(&value)) return *d == ShotDate{};
    return std::get<ShotTime>(value) == ShotTime{};
}

FieldValue ReadValue(const CodecExtHeader& h, const Layout& at) {
    const std::size_t o = at.offset;
    const auto& p = at.parts;
    switch (at.kind) {
        case Kind::Text: return std::string(h.Text(o, at.width));
        // Narrow numbers widen to 32 bits, so that all number kinds share one alternative of the
        // variant.
        case Kind::U8: return std::uint32_t{h.U8(o)};
        case Kind::U16: return std::uint32_t{h.U16(o)};
        case Kind::U32:
        case Kind::Hex32: return h.U32(o);
        // Date and time take each number from its own offset in parts, so the numbers need not be
        // adjacent; at.offset is not used for them.
        case Kind::Date: return ShotDate{h.U16(p[0]), h.U8(p[1]), h.U8(p[2])};
        case Kind::Time: return ShotTime{h.U8(p[0]), h.U8(p[1]), h.U8(p[2])};
        case Kind::Gains: return Gains{ReadFloats<ext_width::gain_values>(h, o)};
        case Kind::Matrix: return Matrix{ReadFloats<ext_width::matrix_values>(h, o)};
    }
    return std::uint32_t{0};
}

void WriteValue(CodecExtHeader& h, const Layout& at, const FieldValue& value) {
    const std::size_t o = at.offset;
    const auto& p = at.parts;
    const auto* number = std::get_if<std::uint32_t>(&value);
    switch (at.kind) {
        case Kind::Text:
            if (const auto* text = std::get_if<std::string>(&value)) h.SetText(o, at.width, *text);
            break;
        case Kind::U8:
            // The cast keeps only the low 8 bits, so 300 would be stored as 44; the range has to
            // be checked before the call.
            if (number) h.SetU8(o, static_cast<std::uint8_t>(*number));
            break;
        case Kind::U16:
            if (number) h.SetU16(o, static_cast<std::uint16_t>(*number));
            break;
        case Kind::U32:
        case Kind::Hex32:
            if (number) h.SetU32(o, *number);
            break;
        case Kind::Date:
            if (const auto* d = std::get_if<ShotDate>(&value)) {
                h.SetU16(p[0], d->year);
                h.SetU8(p[1], d->month);
                h.SetU8(p[2], d->day);
            }
            break;
        case Kind::Time:
            if (const auto* t = std::get_if<ShotTime>(&value)) {
                h.SetU8(p[0], t->hour);
                h.SetU8(p[1], t->minute);
                h.SetU8(p[2], t->second);
            }
            break;
        case Kind::Gains:
            if (const auto* g = std::get_if<Gains>(&value)) WriteFloats(h, o, g->values);
            break;
        case Kind::Matrix:
            if (const auto* m = std::get_if<Matrix>(&value)) WriteFloats(h, o, m->values);
            break;
    }
}

bool FieldInRecord(const CodecExtHeader& header, Tag tag) {
    const Layout& at = Row(tag).layout;
    std::size_t extent = header.size();
    if (header.version() <= 3) extent = std::min(extent, ext_offset::old_layout_end);
    // The width is tested first because the subtraction is unsigned: a width above extent would
    // wrap to a huge limit and let the offset through. With extent 492 and width 4, offset 488
    // passes and 489 fails.
    return at.width <= extent && at.offset <= extent - at.width && header.HasField(at.offset, at.width);
}

std::optional<FieldValue> ReadField(const CodecExtHeader& header, Tag tag) {
    // ReadValue alone would give 0 or an empty text for bytes outside the view, which looks the
    // same as a stored zero.
    if (!FieldInRecord(header, tag)) return std::nullopt;
    return ReadValue(header, Row(tag).layout);
}

}  // namespace sw::fields
