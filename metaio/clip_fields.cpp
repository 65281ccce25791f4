/*
 * Reads a record's fields into ClipFields and gives each value as plain text, as a CSV cell or as
 * JSON. FormatValue is the common ground: CsvValue changes only its texts, and WriteFieldsJson
 * uses it for dates, times and hex fields. CellEqualsRecord compares cells with what CsvValue
 * returns, so a changed format here also changes which cells count as unchanged.
 */
#include "metaio/clip_fields.h"

#include <bit>
#include <cstdio>

#include "core/utf8.h"

namespace sw::metaio {

namespace {

// Compares bits and not numbers: 0 and -0 differ, and a NaN equals itself, which == would deny.
bool SameBit(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Red, green and blue; the second green only when it says something.
bool ShowsSecondGreen(const Gains& g) { return !SameBit(g.values[1], g.values[2]); }

bool IsHex(Tag tag) { return fields::Row(tag).layout.kind == fields::Kind::Hex32; }

}  // namespace

ClipFields ReadClipFields(const CodecExtHeader& header) {
    ClipFields fields;
    fields.version = header.version();
    fields.size = header.size();
    for (Tag tag : ALL_TAGS) {
        fields.values[Index(tag)] = ReadField(header, tag);
    }
    return fields;
}

std::string FormatValue(Tag tag, const FieldValue& value) {
    // Room for the longest form below, even with fields no calendar allows: a date takes at most
    // 13 characters, as in 65535-255-255.
    char text[32];
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* n = std::get_if<std::uint32_t>(&value)) {
        // Plain numbers and hex fields share one type in the variant, so only the tag tells them
        // apart: 255 gives 255 or 0x000000FF.
        std::snprintf(text, sizeof text, IsHex(tag) ? "0x%08X" : "%u", static_cast<unsigned>(*n));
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
        // With equal greens three numbers are written, and CheckGains fills both greens from the
        // middle one when they are read back.
        if (ShowsSecondGreen(*g)) add(g->values[2]);
        add(g->values[3]);
    } else {
        // Matrix is what remains after the tests above. std::get throws if the variant holds some
        // other type, so a new one needs its own branch before this.
        for (float v : std::get<Matrix>(value).values) add(v);
    }
    return out;
}

std::string CsvValue(Tag tag, const FieldValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return utf8::Shown(*s);
    return FormatValue(tag, value);
}

bool ShownLossily(const FieldValue& value) {
    const auto* s = std::get_if<std::string>(&value);
    return s != nullptr && !utf8::IsValid(*s);
}

// Writes keys and values only, so the caller must have an object open.
void WriteFieldsJson(JsonWriter& json, const ClipFields& fields) {
    for (Tag tag : ALL_TAGS) {
        json.Key(TagCode(tag));
        const std::optional<FieldValue>& value = fields[tag];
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
            if (IsHex(tag)) {
                json.String(FormatValue(tag, *value));
            } else {
                json.Integer(*n);
            }
        } else if (const auto* g = std::get_if<Gains>(&*value)) {
            // Index 2, the second green, is left out even where the greens differ.
            json.BeginArray().Float(g->values[0]).Float(g->values[1]).Float(g->values[3]).EndArray();
        } else if (const auto* m = std::get_if<Matrix>(&*value)) {
            json.BeginArray();
            for (float v : m->values) json.Float(v);
            json.EndArray();
        } else {
            // Dates and times end up here.
            json.String(FormatValue(tag, *value));
        }
    }
}

}  // namespace sw::metaio
