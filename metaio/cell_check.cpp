#include "metaio/cell_check.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "core/output.h"

namespace sw::metaio {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The cell as a message quotes it: short, on one line.
std::string Shown(std::string_view cell) {
    constexpr std::size_t MOST = 40;
    std::size_t n = cell.size();
    const bool cut = n > MOST;
    if (cut) {
        n = MOST;
        while (n > 0 && (static_cast<unsigned char>(cell[n]) & 0xC0) == 0x80) --n;  // whole characters
    }
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(cell[i]);
        out += c < 0x20 || c == 0x7F ? '?' : cell[i];
    }
    return out + (cut ? "...\"" : "\"");
}

CellCheck Refused(Tag tag, std::string_view cell, std::string_view why) {
    std::string error(TagCode(tag));
    error += ' ';
    error += Shown(cell);
    error += ": ";
    error += why;
    return {std::nullopt, error};
}

// Digits only, no sign or blank, and the whole cell.
std::optional<std::uint32_t> Decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

CellCheck CheckNumber(Tag tag, std::string_view cell) {
    if (cell.empty() || cell.find_first_not_of("0123456789") != std::string_view::npos) {
        return Refused(tag, cell, "not a whole number");
    }
    const fields::Range& range = fields::Row(tag).range;
    const std::optional<std::uint32_t> n = Decimal(cell);  // empty only when too big for 32 bits
    if (!n || !range.Contains(*n)) {
        return Refused(tag, cell,
                       "not within " + std::to_string(static_cast<std::uint32_t>(range.low)) + " to " +
                           std::to_string(static_cast<std::uint32_t>(range.high)));
    }
    return {FieldValue{*n}, {}};
}

// Plain decimal notation only: from_chars would also take "inf", "nan" and
// hex digits, which no gain or matrix value is.
std::optional<float> Number(std::string_view token) {
    for (char c : token) {
        if (!IsDigit(c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
    }
    if (token.empty() || token[0] == '+') return std::nullopt;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// The numbers of a cell, separated by blanks; empty when one is no number.
std::optional<std::vector<float>> Numbers(std::string_view cell) {
    std::vector<float> values;
    std::size_t i = 0;
    while (i < cell.size()) {
        if (cell[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = cell.find(' ', i);
        if (end == std::string_view::npos) end = cell.size();
        const std::optional<float> v = Number(cell.substr(i, end - i));
        if (!v) return std::nullopt;
        values.push_back(*v);
        i = end;
    }
    return values;
}

bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysIn(unsigned month, unsigned year) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : DAYS[month - 1];
}

CellCheck CheckDate(Tag tag, std::string_view cell) {
    constexpr std::string_view FORM = "not a date yyyy-mm-dd or yyyy/mm/dd";
    if (cell.size() != 10 || (cell[4] != '-' && cell[4] != '/') || cell[7] != cell[4]) {
        return Refused(tag, cell, FORM);
    }
    const auto year = Decimal(cell.substr(0, 4));
    const auto month = Decimal(cell.substr(5, 2));
    const auto day = Decimal(cell.substr(8, 2));
    if (!year || !month || !day) return Refused(tag, cell, FORM);
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year)) {
        return Refused(tag, cell, "no such day");
    }
    return {FieldValue{ShotDate{static_cast<std::uint16_t>(*year), static_cast<std::uint8_t>(*month),
                                static_cast<std::uint8_t>(*day)}},
            {}};
}

CellCheck CheckTime(Tag tag, std::string_view cell) {
    constexpr std::string_view FORM = "not a time hh:mm:ss";
    if (cell.size() != 8 || cell[2] != ':' || cell[5] != ':') return Refused(tag, cell, FORM);
    const auto hour = Decimal(cell.substr(0, 2));
    const auto minute = Decimal(cell.substr(3, 2));
    const auto second = Decimal(cell.substr(6, 2));
    if (!hour || !minute || !second) return Refused(tag, cell, FORM);
    if (*hour > 23 || *minute > 59 || *second > 59) return Refused(tag, cell, "no such time of day");
    return {FieldValue{ShotTime{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
                                static_cast<std::uint8_t>(*second)}},
            {}};
}

CellCheck CheckGains(Tag tag, std::string_view cell) {
    const auto numbers = Numbers(cell);
    if (!numbers || (numbers->size() != 3 && numbers->size() != 4)) {
        return Refused(tag, cell, "not three or four numbers separated by spaces");
    }
    const fields::Range& range = fields::Row(tag).range;
    for (float v : *numbers) {
        if (!range.Contains(v)) return Refused(tag, cell, Formatted("a gain below %.1f", range.low));
    }
    const std::vector<float>& n = *numbers;
    Gains g;
    g.values = n.size() == 3 ? std::array<float, 4>{n[0], n[1], n[1], n[2]} : std::array<float, 4>{n[0], n[1], n[2], n[3]};
    return {FieldValue{g}, {}};
}

CellCheck CheckMatrix(Tag tag, std::string_view cell) {
    const auto numbers = Numbers(cell);
    if (!numbers || numbers->size() != ext_width::matrix_values) {
        return Refused(tag, cell, "not twelve numbers separated by spaces");
    }
    const fields::Range& range = fields::Row(tag).range;
    Matrix m;
    for (std::size_t i = 0; i < m.values.size(); ++i) {
        const float v = (*numbers)[i];
        if (!range.Contains(v)) {
            return Refused(tag, cell, Formatted("a value outside %g to %g", range.low, range.high));
        }
        m.values[i] = v;
    }
    return {FieldValue{m}, {}};
}

CellCheck CheckHex32(Tag tag, std::string_view cell) {
    bool valid = cell.size() >= 3 && cell.size() <= 10 && cell[0] == '0' && cell[1] == 'x';
    for (std::size_t i = 2; valid && i < cell.size(); ++i) valid = IsHexDigit(cell[i]);
    if (!valid) return Refused(tag, cell, "not 0x and one to eight hex digits");
    std::uint32_t value = 0;
    std::from_chars(cell.data() + 2, cell.data() + cell.size(), value, 16);
    return {FieldValue{value}, {}};
}

CellCheck CheckText(Tag tag, std::string_view cell) {
    if (cell.find('\0') != std::string_view::npos) return Refused(tag, cell, "holds a NUL byte");
    const std::size_t capacity = TextCapacity(tag);
    if (cell.size() > capacity) {
        return Refused(tag, cell,
                       std::to_string(cell.size()) + " bytes long, at most " + std::to_string(capacity));
    }
    return {FieldValue{std::string(cell)}, {}};
}

}  // namespace

CellCheck CheckCell(Tag tag, std::string_view cell) {
    switch (fields::Row(tag).layout.kind) {
        case fields::Kind::Text: return CheckText(tag, cell);
        case fields::Kind::U8:
        case fields::Kind::U16:
        case fields::Kind::U32: return CheckNumber(tag, cell);
        case fields::Kind::Hex32: return CheckHex32(tag, cell);
        case fields::Kind::Date: return CheckDate(tag, cell);
        case fields::Kind::Time: return CheckTime(tag, cell);
        case fields::Kind::Gains: return CheckGains(tag, cell);
        case fields::Kind::Matrix: return CheckMatrix(tag, cell);
    }
    return {std::nullopt, "no such tag"};
}

bool CellEqualsRecord(Tag tag, std::string_view cell, const std::optional<FieldValue>& current) {
    if (!current) return false;
    if (cell == FormatValue(tag, *current)) return true;
    const CellCheck checked = CheckCell(tag, cell);
    return checked.value && SameBits(*checked.value, *current);
}

StoreResult StoreValue(CodecExtHeader& h, Tag tag, const FieldValue& value) {
    if (!FieldInRecord(h, tag)) return StoreResult::OutsideRecord;
    const std::optional<FieldValue> before = ReadField(h, tag);
    if (before && SameBits(*before, value)) return StoreResult::Unchanged;

    fields::WriteValue(h, fields::Row(tag).layout, value);
    // Compared again rather than assumed: a text of full capacity leaves the
    // field's last byte as it was, which may make no difference at all.
    const std::optional<FieldValue> after = ReadField(h, tag);
    return before && after && SameBits(*before, *after) ? StoreResult::Unchanged : StoreResult::Changed;
}

}  // namespace sw::metaio
