/*
 * Turns the edits recorded for a clip's head into a list of changes with old and new values as
 * text. FieldsAt works out from the landmarks where each known field lies, two Head views supply
 * that field's bytes before and after the edit, and ValueIn picks the Shown overload that words
 * them. FieldChanges compares the two texts and notes which byte spans it has reported. It then
 * walks the changed ranges and reports what lies outside those spans as hex, so the named fields
 * must be handled before the raw bytes.
 */
#include "changes/field_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/byte_order.h"
#include "core/output.h"
#include "exthdr/codec_ext_header.h"
#include "fields/field_table.h"
#include "fields/field_value.h"

namespace sw::changes {

namespace {

// The forms of the head's fields outside the field table.
enum class Kind { U16, U16Pair, U32, I32, Floats };

// `tag` is set only for a table field's main layout; a first copy and the fields the table lacks
// leave it empty.
struct Field {
    std::string name;
    std::optional<fields::Tag> tag;
    std::int64_t offset;  // in the buffer
    std::size_t width;
    // A field of the field table is read by its layout and shown by its kind.
    std::variant<Kind, fields::Layout> form;
    // For a record field: its offset in the record, which must lie inside
    // the record's size for the field to be there at all.
    std::optional<std::size_t> inRecord = {};
};

// The head as read (`old`) or as the pass left it; both have the same length.
class Head {
public:
    // Only references and a span are kept, so the buffer and the ranges must outlive the Head.
    Head(const FileBuffer& buffer, std::span<const ChangedRange> ranges, bool old)
        : buffer_(buffer), ranges_(ranges), old_(old) {}

    // The n bytes at pos, or nothing when they lie past the bytes read.
    std::optional<std::vector<std::uint8_t>> Take(std::int64_t pos, std::size_t n) const {
        if (!buffer_.Holds(pos, n)) return std::nullopt;
        const std::span<const std::uint8_t> now = buffer_.View(pos, n);
        std::vector<std::uint8_t> bytes(now.begin(), now.end());
        if (!old_) return bytes;
        const auto start = static_cast<std::uint64_t>(pos);
        for (const ChangedRange& range : ranges_) {
            // Only the overlap of range and request is laid back. Taking 4 bytes at 98 with a
            // range at 100 holding 4 old bytes gives from 100 and to 102: the range's first two
            // old bytes replace bytes[2] and bytes[3].
            const std::uint64_t from = std::max<std::uint64_t>(start, range.offset);
            const std::uint64_t to = std::min<std::uint64_t>(start + n, range.offset + range.before.size());
            if (from >= to) continue;
            std::copy_n(range.before.begin() + static_cast<std::ptrdiff_t>(from - range.offset),
                        static_cast<std::size_t>(to - from), bytes.begin() + static_cast<std::ptrdiff_t>(from - start));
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

// %g keeps six significant digits, so two floats that differ slightly can give the same text.
std::string Floats(std::span<const float> values) {
    std::string text;
    for (float v : values) text += Formatted("%s%g", text.empty() ? "" : ",", static_cast<double>(v));
    return text;
}

// The loads do not check the length: `b` must hold the full width that FieldsAt paired with this
// kind.
std::string Shown(Kind kind, const std::vector<std::uint8_t>& b) {
    switch (kind) {
        case Kind::U16: return Formatted("%u", unsigned{LoadLe16(b.data())});
        case Kind::U16Pair: return Formatted("%u,%u", unsigned{LoadLe16(b.data())}, unsigned{LoadLe16(b.data() + 2)});
        case Kind::U32: return Formatted("%lu", static_cast<unsigned long>(LoadLe32(b.data())));
        // Read as signed, because a BITMAPINFOHEADER may carry a negative height for a top-down
        // image; 0xFFFFFFFF shows as -1.
        case Kind::I32: return Formatted("%ld", static_cast<long>(static_cast<std::int32_t>(LoadLe32(b.data()))));
        case Kind::Floats: {
            std::vector<float> values;
            for (std::size_t i = 0; i + 4 <= b.size(); i += 4) values.push_back(LoadLeF32(b.data() + i));
            return Floats(values);
        }
    }
    return {};
}

// A field of the table, from its bytes alone.
std::string Shown(const fields::Layout& at, const std::vector<std::uint8_t>& b) {
    // ReadValue looks for the field at its offset in a record, so one just long enough is built
    // with zeros in front. A layout at offset 100 with width 4 gives 104 bytes, of which the last
    // 4 are the field's.
    std::vector<std::uint8_t> record(at.offset + at.width);
    std::copy(b.begin(), b.end(), record.begin() + static_cast<std::ptrdiff_t>(at.offset));
    const fields::FieldValue value = fields::ReadValue(CodecExtHeader(std::span<std::uint8_t>(record)), at);
    if (const auto* text = std::get_if<std::string>(&value)) {
        // As the field is read: up to its first zero, never its last byte.
        std::string quoted = "\"";
        for (std::size_t i = 0; i < text->size() && i + 1 < at.width; ++i) {
            const auto c = static_cast<unsigned char>((*text)[i]);
            // Control characters become '?' so that a stray line break cannot split the change's
            // line.
            quoted += c < 0x20 || c == 0x7F ? '?' : (*text)[i];
        }
        return quoted + "\"";
    }
    if (const auto* n = std::get_if<std::uint32_t>(&value)) {
        return Formatted(at.kind == fields::Kind::Hex32 ? "0x%08X" : "%u", static_cast<unsigned>(*n));
    }
    if (const auto* d = std::get_if<fields::ShotDate>(&value)) {
        return Formatted("%04u/%02u/%02u", unsigned{d->year}, unsigned{d->month}, unsigned{d->day});
    }
    if (const auto* t = std::get_if<fields::ShotTime>(&value)) {
        return Formatted("%02u:%02u:%02u", unsigned{t->hour}, unsigned{t->minute}, unsigned{t->second});
    }
    if (const auto* g = std::get_if<fields::Gains>(&value)) return Floats(g->values);
    // Matrix is the alternative left once the others are ruled out; std::get would throw on a
    // further type added to FieldValue without a branch above.
    return Floats(std::get<fields::Matrix>(value).values);
}

// The record the header step handled lies 48 bytes behind its strf id.
std::optional<std::int64_t> HandledRecord(const Sites& landmarks) {
    if (!landmarks.headerFormat) return std::nullopt;
    // The 48 bytes are the chunk's id and size, 8 together, and the 40 of a BITMAPINFOHEADER. With
    // the strf id at 200 the record starts at 248, and FieldsAt finds the strf size at 204 and the
    // bitmap header's own size at 208.
    return std::int64_t{*landmarks.headerFormat} + 48;
}

// A landmark that was not found adds no fields, and changes there come out as raw bytes. The order
// built here is the order in which the named changes are listed.
std::vector<Field> FieldsAt(const Sites& landmarks) {
    std::vector<Field> out;
    if (landmarks.mainHeader) {
        const std::int64_t m = *landmarks.mainHeader;
        out.push_back({"frame width", {}, m, 4, Kind::U32});
        out.push_back({"frame height", {}, m + 4, 4, Kind::U32});
    }
    if (landmarks.streamList) {
        const std::int64_t s = *landmarks.streamList;
        out.push_back({"frame right", {}, s + 64, 2, Kind::U16});
        out.push_back({"frame bottom", {}, s + 66, 2, Kind::U16});
        out.push_back({"bitmap width", {}, s + 80, 4, Kind::I32});
        out.push_back({"bitmap height", {}, s + 84, 4, Kind::I32});
    }
    if (const std::optional<std::int64_t> record = HandledRecord(landmarks)) {
        const std::int64_t p = *record;
        out.push_back({"strf size", {}, p - 44, 4, Kind::U32});
        out.push_back({"bitmap header size", {}, p - 40, 4, Kind::U32});
        // The record's fields in the order they lie in it: those the field
        // table has not, and every one it has.
        namespace o = ext_offset;
        // The zero offsets are placeholders, replaced after the sort, once the record's position
        // is added.
        std::vector<Field> inRecord = {
            {"record size", {}, 0, 4, Kind::U32, o::size},
            {"record version", {}, 0, 4, Kind::U32, o::version},
            {"second COLM", {}, 0, 4 * ext_width::matrix_values, Kind::Floats, o::second_color_matrix},
            {"unity factors", {}, 0, 4 * ext_width::gain_values, Kind::Floats, o::unity_factors},
            {"unit pair", {}, 0, 4, Kind::U16Pair, o::unit_pair},
        };
        for (fields::Tag tag : fields::ALL_TAGS) {
            const std::string code(fields::TagCode(tag));
            if (const std::optional<fields::Layout> first = fields::FirstCopy(tag)) {
                inRecord.push_back({"first " + code, {}, 0, first->width, *first, first->offset});
            }
            const fields::Layout& at = fields::Row(tag).layout;
            inRecord.push_back({code, tag, 0, at.width, at, at.offset});
        }
        // Each entry here has `inRecord` set, which the comparison relies on when it dereferences
        // it. Entries at the same offset keep the order they were added in.
        std::stable_sort(inRecord.begin(), inRecord.end(),
                         [](const Field& a, const Field& b) { return *a.inRecord < *b.inRecord; });
        for (Field& f : inRecord) {
            f.offset = p + static_cast<std::int64_t>(*f.inRecord);
            out.push_back(std::move(f));
        }
    }
    return out;
}

// The field as `head` holds it; nothing when it lies past the bytes read or
// outside the record's size.
std::optional<std::string> ValueIn(const Head& head, const Field& field, std::optional<std::uint32_t> recordSize) {
    // The width is compared before it is subtracted, as the unsigned difference would wrap for a
    // record smaller than the field. With a size of 200 and a width of 4, offset 196 is the last
    // that counts as inside.
    if (field.inRecord && (!recordSize || field.width > *recordSize || *field.inRecord > *recordSize - field.width)) {
        return std::nullopt;
    }
    const auto bytes = head.Take(field.offset, field.width);
    if (!bytes) return std::nullopt;
    return std::visit([&bytes](const auto& form) { return Shown(form, *bytes); }, field.form);
}

}  // namespace

std::vector<FieldChange> FieldChanges(const FileBuffer& buffer, std::span<const ChangedRange> ranges,
                                      const Sites& landmarks) {
    const Head before(buffer, ranges, true);
    const Head after(buffer, ranges, false);
    // Spans already reported by name; the byte walk at the end skips them.
    std::vector<std::pair<std::int64_t, std::int64_t>> covered;  // [from, to)
    std::vector<FieldChange> changes;

    const std::optional<std::int64_t> record = HandledRecord(landmarks);
    // Each side is held to its own record size. When the record grows, a field that only the new
    // size reaches has no old value, and its change runs from nothing to the new text.
    std::optional<std::uint32_t> oldSize, newSize;
    if (record) {
        oldSize = before.Le32(*record + static_cast<std::int64_t>(ext_offset::size));
        newSize = after.Le32(*record + static_cast<std::int64_t>(ext_offset::size));
    }
    for (const Field& field : FieldsAt(landmarks)) {
        std::optional<std::string> old = ValueIn(before, field, oldSize);
        std::optional<std::string> now = ValueIn(after, field, newSize);
        if (!old && !now) continue;  // left to the byte changes below
        // Bytes can differ under the same text (a NaN's payload, say).
        const bool bytesDiffer = before.Take(field.offset, field.width) != after.Take(field.offset, field.width);
        // Unchanged bytes can still be a change: when the record's size moves past the field, one
        // side is missing and the texts differ.
        if (old == now && !bytesDiffer) continue;
        changes.push_back({field.name, field.tag, std::move(old), std::move(now)});
        covered.emplace_back(field.offset, field.offset + static_cast<std::int64_t>(field.width));
    }

    // The chunk the record grows into gives up what the record gains.
    if (oldSize && newSize) {
        const std::int64_t p = *record;
        // The next chunk starts where the record ends. For a record at 248 growing from 200 to 256
        // bytes, its header moves from 448 to 504, and the sizes are read at 452 and 508.
        const std::int64_t oldChunk = p + *oldSize;
        const std::int64_t newChunk = p + *newSize;
        const auto old = before.Le32(oldChunk + 4);
        const auto now = after.Le32(newChunk + 4);
        // A chunk that moved is listed even when its size stayed equal, so that both 8-byte
        // headers are covered and do not show up again as raw bytes.
        if (old && now && (oldChunk != newChunk || *old != *now)) {
            changes.push_back({"next chunk size", std::nullopt, std::to_string(*old), std::to_string(*now)});
            covered.emplace_back(oldChunk, oldChunk + 8);
            covered.emplace_back(newChunk, newChunk + 8);
        }
    }

    // Whatever else differs, as runs of bytes.
    auto isCovered = [&](std::int64_t pos) {
        return std::any_of(covered.begin(), covered.end(),
                           [pos](const auto& c) { return pos >= c.first && pos < c.second; });
    };
    for (const ChangedRange& range : ranges) {
        std::size_t i = 0;
        while (i < range.after.size()) {
            const std::int64_t pos = static_cast<std::int64_t>(range.offset + i);
            // A range may also hold bytes that ended up equal; these are passed over one at a
            // time. `before` is indexed by positions in `after`, so both must have the same
            // length.
            if (range.before[i] == range.after[i] || isCovered(pos)) {
                ++i;
                continue;
            }
            std::size_t end = i;
            // A run ends at an equal byte, a covered byte or the end of its range, so ranges that
            // touch still give separate entries.
            while (end < range.after.size() && range.before[end] != range.after[end] &&
                   !isCovered(static_cast<std::int64_t>(range.offset + end))) {
                ++end;
            }
            // The longest text takes 52 characters: 9 for "bytes at ", 20 for the position, 20 for
            // the length and 3 for the brackets and space.
            char name[64];
            std::snprintf(name, sizeof name, "bytes at %lld (%zu)", static_cast<long long>(pos), end - i);
            std::string old, now;
            constexpr std::size_t SHOWN = 16;
            // Since each byte of a run differs, the two hex texts differ even when cut to 16
            // bytes. The full length stays in the name and in `Bytes`.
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
            changes.push_back({name, std::nullopt, std::move(old), std::move(now), FieldChange::Bytes{pos, end - i}});
            // `end` is past `i` here, because the byte at `i` has passed the same tests, so the
            // loop moves on.
            i = end;
        }
    }
    return changes;
}

// A missing value becomes "(none)", while an empty text field shows as a pair of quotes, so the
// two stay distinct.
events::Event ChangeEvent(const FieldChange& change) {
    return events::Make(events::Message::FieldChange, change.field, change.from.value_or("(none)"),
                        change.to.value_or("(none)"));
}

// Lines are appended in list order: named fields, then the next chunk's size, then the byte runs.
// No changes give an empty string.
std::string ChangeText(const std::vector<FieldChange>& changes) {
    std::string text;
    for (const FieldChange& change : changes) events::AppendText(text, ChangeEvent(change));
    return text;
}

}  // namespace sw::changes
