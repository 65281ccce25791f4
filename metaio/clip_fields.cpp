/*
 * Reads a record's metadata fields into typed values by tag and renders them as cell text or JSON.
 * ReadField is the gate to the record: it asks FieldInRecord whether the bytes given by FieldSpan
 * belong to it, and only then lets ValueOf read them. ReadClipFields does this for the tags in
 * ALL_TAGS, and FormatValue and WriteFieldsJson work from the values alone. A new tag needs a case
 * in both FieldSpan and ValueOf, which otherwise fall through to a zero result.
 */
#include "metaio/clip_fields.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace sw::metaio {

namespace {

// The bytes a field occupies, counted from the start of the record.
struct Span {
    std::size_t offset;
    std::size_t width;
};

Span FieldSpan(Tag tag) {
    switch (tag) {
        case Tag::TIMC: return {ext_offset::timecode, ext_width::timecode};
        case Tag::REEL: return {ext_offset::reel_name, ext_width::reel_name};
        case Tag::LOGC: return {ext_offset::log_comment, ext_width::log_comment};
        case Tag::TAKE: return {ext_offset::take_number, 2};
        case Tag::SHOT: return {ext_offset::shot_number, 2};
        case Tag::SCEN: return {ext_offset::scene_number, 2};
        case Tag::CAMR: return {ext_offset::camera_number, 1};
        case Tag::PROJ: return {ext_offset::project_number, 4};
        // Date and time are one span each, from the year up to the hour and from the hour up to
        // BFMT. A record that ends partway through one therefore lacks that whole field. Both
        // widths depend on the members standing in this order.
        case Tag::DATE: return {ext_offset::shot_year, ext_offset::shot_hour - ext_offset::shot_year};
        case Tag::TIME: return {ext_offset::shot_hour, ext_offset::bfmt - ext_offset::shot_hour};
        case Tag::WBAL: return {ext_offset::white_balance, 4 * ext_width::gain_values};
        case Tag::COLM: return {ext_offset::color_matrix, 4 * ext_width::matrix_values};
        case Tag::LCRC: return {ext_offset::look_file_code, 4};
        case Tag::PRCS: return {ext_offset::process_flags, 4};
        case Tag::BFMT: return {ext_offset::bfmt, 1};
    }
    return {0, 0};
}

// Compares bit patterns. With ==, a NaN in the record would not match its own copy, and StoreValue
// would report a change where none was made.
template <std::size_t N>
bool SameFloats(const std::array<float, N>& a, const std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    }
    return true;
}

bool SameBit(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Does no bounds check itself, so the field must have passed FieldInRecord. The 8-bit and 16-bit
// numbers are widened so that they share one variant type with the 32-bit ones, which SameBits and
// StoreValue rely on.
FieldValue ValueOf(const CodecExtHeader& h, Tag tag) {
    switch (tag) {
        case Tag::TIMC: return std::string(h.timecode());
        case Tag::REEL: return std::string(h.reel_name());
        case Tag::LOGC: return std::string(h.log_comment());
        case Tag::TAKE: return std::uint32_t{h.take_number()};
        case Tag::SHOT: return std::uint32_t{h.shot_number()};
        case Tag::SCEN: return std::uint32_t{h.scene_number()};
        case Tag::CAMR: return std::uint32_t{h.camera_number()};
        case Tag::PROJ: return h.project_number();
        case Tag::DATE: return ShotDate{h.shot_year(), h.shot_month(), h.shot_day()};
        case Tag::TIME: return ShotTime{h.shot_hour(), h.shot_minute(), h.shot_second()};
        case Tag::WBAL: {
            Gains g;
            for (std::size_t i = 0; i < g.values.size(); ++i) g.values[i] = h.white_balance(i);
            return g;
        }
        case Tag::COLM: {
            Matrix m;
            for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = h.color_matrix(i);
            return m;
        }
        case Tag::LCRC: return h.look_file_code();
        case Tag::PRCS: return h.process_flags();
        case Tag::BFMT: return std::uint32_t{h.bfmt()};
    }
    return std::uint32_t{0};
}

// Red, green and blue; the second green only when it says something.
std::size_t GainsShown(const Gains& g) { return SameBit(g.values[1], g.values[2]) ? 3 : 4; }

}  // namespace

bool SameBits(const FieldValue& a, const FieldValue& b) {
    // Once the types match, each std::get on b below names the type that b holds and cannot throw.
    if (a.index() != b.index()) return false;
    if (const auto* g = std::get_if<Gains>(&a)) return SameFloats(g->values, std::get<Gains>(b).values);
    if (const auto* m = std::get_if<Matrix>(&a)) return SameFloats(m->values, std::get<Matrix>(b).values);
    if (const auto* s = std::get_if<std::string>(&a)) return *s == std::get<std::string>(b);
    if (const auto* n = std::get_if<std::uint32_t>(&a)) return *n == std::get<std::uint32_t>(b);
    if (const auto* d = std::get_if<ShotDate>(&a)) return *d == std::get<ShotDate>(b);
    return std::get<ShotTime>(a) == std::get<ShotTime>(b);
}

bool FieldInRecord(const CodecExtHeader& header, Tag tag) {
    const Span span = FieldSpan(tag);
    std::size_t extent = header.size();
    // Up to version 3 the old layout's end is the limit, even when the record gives a larger size.
    if (header.version() <= 3) extent = std::min(extent, ext_offset::old_layout_end);
    // Testing the width first keeps extent - span.width from wrapping below zero, and offset +
    // width is never formed, so it cannot overflow. With an extent of 492 and a width of 4,
    // offsets up to 488 pass.
    return span.width <= extent && span.offset <= extent - span.width && header.HasField(span.offset, span.width);
}

ClipFields ReadClipFields(const CodecExtHeader& header) {
    ClipFields fields;
    fields.version = header.version();
    fields.size = header.size();
    for (Tag tag : ALL_TAGS) {
        fields.values[Index(tag)] = ReadField(header, tag);
    }
    return fields;
}

std::optional<FieldValue> ReadField(const CodecExtHeader& header, Tag tag) {
    if (!FieldInRecord(header, tag)) return std::nullopt;
    return ValueOf(header, tag);
}

std::string FormatValue(Tag tag, const FieldValue& value) {
    // Long enough for the longest text printed here: ten digits for a number, or 13 characters for
    // a date whose parts are at their type's limits, 65535-255-255.
    char text[32];
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* n = std::get_if<std::uint32_t>(&value)) {
        // The tag matters only here: 31 becomes 0x0000001F for LCRC and 31 for other numbers.
        if (tag == Tag::LCRC) {
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(*n));
        } else {
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(*n));
        }
        return text;
    }
    if (const auto* d = std::get_if<ShotDate>(&value)) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{d->year}, unsigned{d->month}, unsigned{d->day});
        return text;
    }
    if (const auto* t = std::get_if<ShotTime>(&value)) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t->hour}, unsigned{t->minute},
                      unsigned{t->second});
        return text;
    }
    std::string out;
    const auto add = [&out](float v) {
        if (!out.empty()) out += ' ';
        out += FormatFloat(v);
    };
    if (const auto* g = std::get_if<Gains>(&value)) {
        add(g->values[0]);
        add(g->values[1]);
        // Equal greens need one number, since CheckGains copies it to both slots on the way back.
        // Differing greens need all four, or reading the cell back would make them equal.
        if (GainsShown(*g) == 4) add(g->values[2]);
        add(g->values[3]);
    } else {
        // Matrix is the one type left, as the others were handled above.
        for (float v : std::get<Matrix>(value).values) add(v);
    }
    return out;
}

void WriteFieldsJson(JsonWriter& json, const ClipFields& fields) {
    for (Tag tag : ALL_TAGS) {
        json.Key(TagCode(tag));
        const std::optional<FieldValue>& value = fields[tag];
        // The key is written even without a value, so the objects differ in their keys only by the
        // "_hex" ones.
        if (!value) {
            json.Null();
            continue;
        }
        if (const auto* s = std::get_if<std::string>(&*value)) {
            json.String(*s);
            if (!IsValidUtf8(*s)) {
                json.Key(std::string(TagCode(tag)) + "_hex");
                json.String(HexBytes(*s));
            }
        } else if (const auto* n = std::get_if<std::uint32_t>(&*value)) {
            if (tag == Tag::LCRC) {
                json.String(FormatValue(tag, *value));
            } else {
                json.Integer(*n);
            }
        } else if (const auto* g = std::get_if<Gains>(&*value)) {
            // Index 2, the second green, is left out even when it differs from the first;
            // FormatValue does show it then.
            json.BeginArray().Float(g->values[0]).Float(g->values[1]).Float(g->values[3]).EndArray();
        } else if (const auto* m = std::get_if<Matrix>(&*value)) {
            json.BeginArray();
            for (float v : m->values) json.Float(v);
            json.EndArray();
        } else {
            json.String(FormatValue(tag, *value));
        }
    }
}

}  // namespace sw::metaio
