#include "metadata/tag_argument.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "fields/field_table.h"
#include "fields/field_value.h"

namespace sw {

namespace {

constexpr std::size_t WORK_SIZE = 256;

// atoi's reading, but accumulated unsigned so that any run of digits wraps
// instead of overflowing; callers keep the low bits their field holds.
std::uint32_t ParseDecimal(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    std::uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<std::uint32_t>(*s - '0');
    return negative ? 0u - value : value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strictly "0x" and up to eight hex digits; the blanks, signs and second
// prefix that formatted input would also let through are not part of a
// look file code.
std::uint32_t ParseLookFileCode(const char* s) {
    if (s[0] != '0' || s[1] != 'x') return 0;
    std::uint32_t value = 0;
    s += 2;
    for (int n = 0; n < 8; ++n, ++s) {
        const int d = HexDigit(*s);
        if (d < 0) break;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

using fields::FieldValue;
using fields::Kind;


// The tag arguments' own readings, lenient where a tags file's cells are
// strict. Nothing: refused. Separators are cut off in the working copy, so
// that every group of a date or a time reads alone.
std::optional<FieldValue> Parse(const fields::FieldRow& row, char* value) {
    switch (row.layout.kind) {
        case Kind::Text: return FieldValue{std::string(value)};
        // The field keeps the low bits.
        case Kind::U8: return FieldValue{ParseDecimal(value) & 0xFFu};
        case Kind::U16: return FieldValue{ParseDecimal(value) & 0xFFFFu};
        case Kind::U32: return FieldValue{ParseDecimal(value)};
        case Kind::Hex32: return FieldValue{ParseLookFileCode(value)};
        case Kind::Date: {
            if (std::strlen(value) != 10) return std::nullopt;
            value[4] = '\0';
            value[7] = '\0';
            return FieldValue{fields::ShotDate{static_cast<std::uint16_t>(ParseDecimal(value)),
                                               static_cast<std::uint8_t>(ParseDecimal(value + 5)),
                                               static_cast<std::uint8_t>(ParseDecimal(value + 8))}};
        }
        case Kind::Time: {
            if (std::strlen(value) != 8) return std::nullopt;
            value[2] = '\0';
            value[5] = '\0';
            return FieldValue{fields::ShotTime{static_cast<std::uint8_t>(ParseDecimal(value)),
                                               static_cast<std::uint8_t>(ParseDecimal(value + 3)),
                                               static_cast<std::uint8_t>(ParseDecimal(value + 6))}};
        }
        case Kind::Gains: {
            // Red, green and blue; the green goes into both green slots.
            float red = 0.0f, green = 0.0f, blue = 0.0f;
            std::sscanf(value, "%f,%f,%f", &red, &green, &blue);
            // A missing number stays 0 and so fails; NaN fails too.
            if (!row.range.Contains(red) || !row.range.Contains(green) || !row.range.Contains(blue)) {
                return std::nullopt;
            }
            return FieldValue{fields::Gains{{red, green, green, blue}}};
        }
        case Kind::Matrix: {
            fields::Matrix m;
            float* v = m.values.data();
            const int read = std::sscanf(value, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2],
                                         &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
            // A short list is refused as a whole: half a matrix steers the
            // codec's colour just as wrongly as an out-of-range one.
            bool valid = read == static_cast<int>(m.values.size());
            for (float x : m.values) valid = valid && row.range.Contains(x);
            if (!valid) return std::nullopt;
            return FieldValue{m};
        }
    }
    return std::nullopt;
}

// The value into its field, with the row's side effects.
void Store(CodecExtHeader& header, fields::Tag tag, const FieldValue& value) {
    const fields::FieldRow& row = fields::Row(tag);
    if (const std::optional<fields::Layout> first = fields::FirstCopy(tag)) {
        if (header.Text(first->offset, first->width).empty()) fields::WriteValue(header, *first, value);
    }
    fields::WriteValue(header, row.layout, value);
    for (const std::optional<fields::Tag>& raised : row.raise) {
        if (!raised) continue;
        const fields::Layout& at = fields::Row(*raised).layout;
        if (std::get<std::uint32_t>(fields::ReadValue(header, at)) == 0) {
            fields::WriteValue(header, at, FieldValue{std::uint32_t{1}});
        }
    }
}

// Bytes of the argument the working copy keeps: a valid UTF-8 argument
// loses whole characters only.
std::size_t WorkingCopyLength(const char* text) { return utf8::CutLength(text, WORK_SIZE - 1); }

}  // namespace

TagReading ReadTagArgument(TagArgument text) {
    TagReading reading;
    if (text == nullptr || text[0] == '\0') return reading;
    reading.is = TagReading::Is::NotATag;

    // A longer argument is cut to what the working copy holds rather than
    // refused; from here on the copy is the whole argument.
    char work[WORK_SIZE];
    const std::size_t length = WorkingCopyLength(text);
    std::memcpy(work, text, length);
    work[length] = '\0';

    if (work[0] == '=') return reading;
    char* value = nullptr;
    bool tagged = false;
    for (std::size_t i = 1; i < length; ++i) {
        if (work[i] != '=') continue;
        work[i] = '\0';
        if (i == length - 1) return reading;
        value = work + i + 1;
        if (i == 4) tagged = true;
    }
    if (!tagged) return reading;
    reading.tag = fields::TagFromCode(std::string_view(work, 4));
    if (!reading.tag) return reading;
    reading.is = TagReading::Is::Tag;
    reading.value = Parse(fields::Row(*reading.tag), value);
    return reading;
}

std::size_t ArgumentTextCapacity(fields::Tag tag) {
    const std::size_t argument = WORK_SIZE - 1 - fields::TagCode(tag).size() - 1;  // less "TAG4="
    return std::min(argument, fields::TextCapacity(tag));
}

namespace {

// The argument into the record; `tag` is the one it names, where it names one.
int Apply(CodecExtHeader& header, TagArgument text, TagOutcome& result, std::optional<fields::Tag>& tag) {
    const TagReading reading = ReadTagArgument(text);
    result = TagOutcome::Nothing;
    if (reading.is == TagReading::Is::Empty) return 1;
    if (reading.is == TagReading::Is::NotATag) return 0;
    tag = reading.tag;
    if (reading.value) Store(header, *tag, *reading.value);
    result = reading.value ? TagOutcome::Stored : TagOutcome::Refused;
    return 1;
}

}  // namespace

int ApplyTagArgument(CodecExtHeader& header, TagArgument text, events::Sink& events, TagOutcome* outcome) {
    TagOutcome ignored;
    TagOutcome& result = outcome != nullptr ? *outcome : ignored;
    std::optional<fields::Tag> tag;
    const int counted = Apply(header, text, result, tag);
    if (result == TagOutcome::Nothing) {
        events.Tell(events::Make(events::Message::TagArgumentSetsNothing));
    } else if (result == TagOutcome::Refused) {
        events.Tell(events::Make(fields::Row(*tag).refusal.value_or(events::Message::TagValueRefused)));
    }
    return counted;
}

}  // namespace sw
