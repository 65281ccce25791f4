/*
 * Turns the changes an edit made to a clip's head into lines of text that show each value before
 * and after. FieldsAt turns the landmarks into a table of positions, and two Head views over one
 * buffer, one with the old bytes laid back, supply the bytes that ValueIn checks and Format
 * prints. ChangedFieldLines compares both sides field by field and notes which bytes its lines
 * account for. Changed bytes left over are then listed as hex runs, so the field lines have to
 * come first.
 */
#include "driver/changed_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "exthdr/codec_ext_header.h"

namespace sw {

namespace {

// How Format reads a field's bytes. Except for Floats and Text, which follow the length given,
// each kind reads a fixed number of bytes, so a field's width must be at least that many.
enum class Kind { U8, U16, U16Pair, U32, I32, Hex32, Floats, Text, Date, Time };

struct Field {
    const char* name;
    std::int64_t offset;  // in the buffer
    std::size_t width;
    Kind kind;
    // For a record field: its offset in the record, which must lie inside
    // the record's size for the field to be there at all.
    std::optional<std::size_t> inRecord;
};

// The head as read (`old`) or as the pass left it; both have the same length.
class Head {
public:
    Head(const FileBuffer& buffer, std::span<const ChangedRange> ranges, bool old)
        : buffer_(buffer), ranges_(ranges), old_(old) {}

    // The n bytes at pos, or nothing when they lie past the bytes read.
    std::optional<std::vector<std::uint8_t>> Take(std::int64_t pos, std::size_t n) const {
        // Tested before View is asked for the bytes; a field only partly loaded counts as absent
        // rather than being shown cut short.
        if (!buffer_.Holds(pos, n)) return std::nullopt;
        const std::span<const std::uint8_t> now = buffer_.View(pos, n);
        std::vector<std::uint8_t> bytes(now.begin(), now.end());
        if (!old_) return bytes;
        const auto start = static_cast<std::uint64_t>(pos);
        for (const ChangedRange& range : ranges_) {
            // The overlap of the request with the range. For pos 100, n 4 and a range at 102 with
            // 4 old bytes, from is 102 and to is 104, so before[0] and before[1] land in bytes[2]
            // and bytes[3]. A range that misses the request gives from >= to and copies nothing.
            const std::uint64_t from = std::max<std::uint64_t>(start, range.offset);
            const std::uint64_t to = std::min<std::uint64_t>(start + n, range.offset + range.before.size());
            for (std::uint64_t i = from; i < to; ++i) {
                bytes[static_cast<std::size_t>(i - start)] = range.before[static_cast<std::size_t>(i - range.offset)];
            }
        }
        return bytes;
    }

    std::optional<std::uint32_t> Le32(std::int64_t pos) const {
        const auto bytes = Take(pos, 4);
        if (!bytes) return std::nullopt;
        return LoadLe32(bytes->data());
    }

private:
    const FileBuffer& buffer_;
    std::span<const ChangedRange> ranges_;
    bool old_;
};

// Does no length check of its own: the caller passes as many bytes as the field's width. The short
// forms share the 64-byte buffer, while Floats and Text build a string because their length
// depends on the field.
std::string Format(Kind kind, const std::vector<std::uint8_t>& b) {
    char text[64];
    switch (kind) {
        case Kind::U8: std::snprintf(text, sizeof text, "%u", unsigned{b[0]}); break;
        case Kind::U16: std::snprintf(text, sizeof text, "%u", unsigned{LoadLe16(b.data())}); break;
        case Kind::U16Pair:
            std::snprintf(text, sizeof text, "%u,%u", unsigned{LoadLe16(b.data())}, unsigned{LoadLe16(b.data() + 2)});
            break;
        case Kind::U32: std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(LoadLe32(b.data()))); break;
        case Kind::I32:
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<std::int32_t>(LoadLe32(b.data()))));
            break;
        case Kind::Hex32:
            std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(LoadLe32(b.data())));
            break;
        case Kind::Date:
            std::snprintf(text, sizeof text, "%04u/%02u/%02u", unsigned{LoadLe16(b.data())}, unsigned{b[2]},
                          unsigned{b[3]});
            break;
        case Kind::Time:
            std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]});
            break;
        case Kind::Floats: {
            std::string values;
            for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
                std::snprintf(text, sizeof text, "%s%g", i == 0 ? "" : ",",
                              static_cast<double>(LoadLeF32(b.data() + i)));
                values += text;
            }
            return values;
        }
        case Kind::Text: {
            // As the field is read: up to its first zero, never its last byte.
            std::string value = "\"";
            for (std::size_t i = 0; i + 1 < b.size() && b[i] != 0; ++i) {
                // Control characters become '?', so a line break inside a clip's text cannot split
                // the output line. Bytes from 0x80 up pass through unchanged.
                value += b[i] < 0x20 || b[i] == 0x7F ? '?' : static_cast<char>(b[i]);
            }
            return value + "\"";
        }
    }
    return text;
}

// The record the header step handled lies 48 bytes behind its strf id.
std::optional<std::int64_t> HandledRecord(const ScanState& landmarks) {
    // Without a strf position there is no record, so the record's fields and the next chunk's size
    // get no lines; changes there would still show up as byte runs.
    if (!landmarks.headerFormat) return std::nullopt;
    return std::int64_t{*landmarks.headerFormat} + 48;
}

// Only computes positions and checks none of them against the buffer; ValueIn does that later. The
// order of the entries is the order of the printed lines.
std::vector<Field> FieldsAt(const ScanState& landmarks) {
    std::vector<Field> fields;
    if (landmarks.mainHeader) {
        const std::int64_t m = *landmarks.mainHeader;
        fields.push_back({"frame width", m, 4, Kind::U32, {}});
        fields.push_back({"frame height", m + 4, 4, Kind::U32, {}});
    }
    if (landmarks.streamList) {
        const std::int64_t s = *landmarks.streamList;
        fields.push_back({"frame right", s + 64, 2, Kind::U16, {}});
        fields.push_back({"frame bottom", s + 66, 2, Kind::U16, {}});
        // Signed, unlike the avih sizes, because a bitmap header may carry a negative height for
        // rows stored top down.
        fields.push_back({"bitmap width", s + 80, 4, Kind::I32, {}});
        fields.push_back({"bitmap height", s + 84, 4, Kind::I32, {}});
    }
    if (const std::optional<std::int64_t> record = HandledRecord(landmarks)) {
        const std::int64_t p = *record;
        // Counted back from the record: with strf at 1000 the record is at 1048, the chunk size at
        // 1004 and the bitmap header at 1008. Both lie outside the record, so they carry no
        // inRecord offset and its size does not limit them.
        fields.push_back({"strf size", p - 44, 4, Kind::U32, {}});
        fields.push_back({"bitmap header size", p - 40, 4, Kind::U32, {}});
        struct RecordField {
            const char* name;
            std::size_t offset;
            std::size_t width;
            Kind kind;
        };
        namespace o = ext_offset;
        // Offsets here count from the start of the record. DATE and TIME name only their first
        // member, and the width takes in the members behind it: a 16-bit year, month and day, or
        // hour, minute and second.
        const RecordField inRecord[] = {
            {"record size", o::size, 4, Kind::U32},
            {"record version", o::version, 4, Kind::U32},
            {"COLM", o::color_matrix, 4 * ext_width::matrix_values, Kind::Floats},
            {"second COLM", o::second_color_matrix, 4 * ext_width::matrix_values, Kind::Floats},
            {"first TIMC", o::first_timecode, ext_width::timecode, Kind::Text},
            {"TIMC", o::timecode, ext_width::timecode, Kind::Text},
            {"first REEL", o::first_reel_name, ext_width::reel_name, Kind::Text},
            {"REEL", o::reel_name, ext_width::reel_name, Kind::Text},
            {"LOGC", o::log_comment, ext_width::log_comment, Kind::Text},
            {"unity factors", o::unity_factors, 4 * ext_width::gain_values, Kind::Floats},
            {"WBAL", o::white_balance, 4 * ext_width::gain_values, Kind::Floats},
            {"LCRC", o::look_file_code, 4, Kind::Hex32},
            {"PRCS", o::process_flags, 4, Kind::U32},
            {"TAKE", o::take_number, 2, Kind::U16},
            {"SHOT", o::shot_number, 2, Kind::U16},
            {"SCEN", o::scene_number, 2, Kind::U16},
            {"CAMR", o::camera_number, 1, Kind::U8},
            {"DATE", o::shot_year, 4, Kind::Date},
            {"TIME", o::shot_hour, 3, Kind::Time},
            {"BFMT", o::bfmt, 1, Kind::U8},
            {"unit pair", o::unit_pair, 4, Kind::U16Pair},
            {"PROJ", o::project_number, 4, Kind::U32},
        };
        for (const RecordField& f : inRecord) {
            // The offset is stored twice: added to p for reading from the buffer, and bare for the
            // test against the record's size.
            fields.push_back({f.name, p + static_cast<std::int64_t>(f.offset), f.width, f.kind, f.offset});
        }
    }
    return fields;
}

// The field as `head` holds it; nothing when it lies past the bytes read or
// outside the record's size.
std::optional<std::string> ValueIn(const Head& head, const Field& field, std::optional<std::uint32_t> recordSize) {
    // The width is compared first so that the unsigned subtraction cannot wrap. With a record size
    // of 100 and a width of 4, offset 96 is accepted and 97 is not; with a size of 3 the
    // subtraction would otherwise give a huge limit and let every offset in.
    if (field.inRecord && (!recordSize || field.width > *recordSize || *field.inRecord > *recordSize - field.width)) {
        return std::nullopt;
    }
    const auto bytes = head.Take(field.offset, field.width);
    if (!bytes) return std::nullopt;
    return Format(field.kind, *bytes);
}

}  // namespace

std::string ChangedFieldLines(const FileBuffer& buffer, std::span<const ChangedRange> ranges,
                              const ScanState& landmarks) {
    const Head before(buffer, ranges, true);
    const Head after(buffer, ranges, false);
    // May overlap and is not sorted, which is why isCovered looks through all of it.
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;  // [from, to)
    std::string lines;
    auto line = [&](const std::string& name, const std::optional<std::string>& old,
                    const std::optional<std::string>& now) {
        lines += "  " + name + " " + old.value_or("(none)") + " -> " + now.value_or("(none)") + "\n";
    };

    const std::optional<std::int64_t> record = HandledRecord(landmarks);
    // Two sizes, since the edit may change the size field itself. If a record grows from 100 to
    // 200 bytes, a field at offset 150 is tested against 100 for its old value and 200 for its new
    // one, and prints as "(none)" -> value.
    std::optional<std::uint32_t> oldSize, newSize;
    if (record) {
        oldSize = before.Le32(*record + static_cast<std::int64_t>(ext_offset::size));
        newSize = after.Le32(*record + static_cast<std::int64_t>(ext_offset::size));
    }
    for (const Field& field : FieldsAt(landmarks)) {
        const std::optional<std::string> old = ValueIn(before, field, oldSize);
        const std::optional<std::string> now = ValueIn(after, field, newSize);
        if (!old && !now) continue;  // left to the byte lines below
        // Bytes can differ under the same text (a NaN's payload, say).
        const bool bytesDiffer = before.Take(field.offset, field.width) != after.Take(field.offset, field.width);
        // A field that enters or leaves the record is printed even when its bytes stayed the same,
        // because one side is then empty and the other is not.
        if (old == now && !bytesDiffer) continue;
        line(field.name, old, now);
        // The whole width is covered, including text bytes behind the first zero. A change there
        // prints the field with the same text on both sides instead of a byte run.
        covered.emplace_back(field.offset, field.offset + static_cast<std::int64_t>(field.width));
    }

    // The chunk the record grows into gives up what the record gains.
    if (oldSize && newSize) {
        const std::int64_t p = *record;
        // With the record at 1048 growing from 100 to 200 bytes, the chunk behind it moves from
        // 1148 to 1248, and its size is read at 1152 in the old head and at 1252 in the new one.
        const std::int64_t oldChunk = p + *oldSize;
        const std::int64_t newChunk = p + *newSize;
        const auto old = before.Le32(oldChunk + 4);
        const auto now = after.Le32(newChunk + 4);
        // A chunk that moved is reported even if its size is the same. If either size lies past
        // the bytes read, there is no line and nothing is covered.
        if (old && now && (oldChunk != newChunk || *old != *now)) {
            auto number = [](std::uint32_t v) { return std::to_string(v); };
            line("next chunk size", number(*old), number(*now));
            // Eight bytes, the chunk's id and its size, at the old place and at the new one.
            covered.emplace_back(oldChunk, oldChunk + 8);
            covered.emplace_back(newChunk, newChunk + 8);
        }
    }

    // Whatever else differs, as runs of bytes.
    auto isCovered = [&](std::int64_t pos) {
        return std::any_of(covered.begin(), covered.end(),
                           [pos](const auto& c) { return pos >= c.first && pos < c.second; });
    };
    // Indexes before and after with the same i, so both must have the same length in each range.
    for (const ChangedRange& range : ranges) {
        std::size_t i = 0;
        while (i < range.after.size()) {
            const std::int64_t pos = static_cast<std::int64_t>(range.offset + i);
            if (range.before[i] == range.after[i] || isCovered(pos)) {
                ++i;
                continue;
            }
            // A run stops at the first byte that is equal or covered. A range at 10 going from 00
            // 00 00 00 to 01 02 00 03 gives "bytes at 10 (2)" and "bytes at 13 (1)".
            std::size_t end = i;
            while (end < range.after.size() && range.before[end] != range.after[end] &&
                   !isCovered(static_cast<std::int64_t>(range.offset + end))) {
                ++end;
            }
            char name[64];
            std::snprintf(name, sizeof name, "bytes at %lld (%zu)", static_cast<long long>(pos), end - i);
            std::string old, now;
            // Limits the hex only; the count in the name is the full length. A run of 20 bytes
            // shows 32 digits and "..." on each side.
            constexpr std::size_t SHOWN = 16;
            for (std::size_t k = i; k < end && k < i + SHOWN; ++k) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", unsigned{range.before[k]});
                old += hex;
                std::snprintf(hex, sizeof hex, "%02x", unsigned{range.after[k]});
                now += hex;
            }
            if (end - i > SHOWN) {
                old += "...";
                now += "...";
            }
            line(name, old, now);
            // Moves on by at least one byte, as the byte at i has already met the conditions of
            // the inner loop.
            i = end;
        }
    }
    return lines;
}

}  // namespace sw
