/*
 * Turns the text of a tags file's cell or of a tag argument into a typed field value, or into a
 * refusal that says why, and stores accepted values in a clip's record. Both entry points,
 * CheckCell and CheckArgumentValue, lead into CheckValue, which picks one checker by the field's
 * kind; the ValueForm handed down decides which spellings that checker takes. The checkers read
 * the whole text, compare it with the limits in the field table where the kind has them, and keep
 * nothing between calls. StoreValue checks no limits itself, so a value must have passed a check
 * before it gets there.
 */
#include "metaio/cell_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/output.h"

namespace sw::metaio {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// A tags file's cell, or a tag argument's value: one check, which lets a
// cell also hold what a spreadsheet saves.
enum class ValueForm { Cell, Argument };

// Compares with the ASCII digits directly, so the answer does not depend on the locale and a char
// with a negative value is simply no digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The cell as a message quotes it: short, on one line.
std::string Shown(std::string_view cell) {
    // Counted in bytes, not characters.
    constexpr std::size_t MOST = 40;
    std::size_t n = cell.size();
    const bool cut = n > MOST;
    if (cut) {
        // The byte at the cut is the first one left out. While it continues a UTF-8 character, the
        // cut moves back: with a two-byte character at 39 and 40, n goes from 40 to 39 and the
        // character is dropped whole.
        n = MOST;
        while (n > 0 && (static_cast<unsigned char>(cell[n]) & 0xC0) == 0x80) --n;  // whole characters
    }
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(cell[i]);
        // A tab, a line break or another control character becomes "?", so that the quoted cell
        // cannot break the message's line. Bytes from 0x80 up stay, as they belong to UTF-8
        // characters.
        out += c < 0x20 || c == 0x7F ? '?' : cell[i];
    }
    return out + (cut ? "...\"" : "\"");
}

// Builds both texts of a refusal from one reason. For the DATE cell 2025-02-30 the error is DATE
// "2025-02-30": no such day, and the reason is no such day alone. The value stays empty, which is
// how callers tell a refusal.
CellCheck Refused(Tag tag, std::string_view cell, std::string_view why) {
    std::string error(TagCode(tag));
    error += ' ';
    error += Shown(cell);
    error += ": ";
    error += why;
    return {std::nullopt, error, std::string(why)};
}

// Digits only, no sign or blank, and the whole cell.
std::optional<std::uint32_t> Decimal(std::string_view text) {
    // from_chars would fail on an empty text as well; this states the rule outright.
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond 32 bits makes from_chars report an error, so it is refused and not wrapped
    // round.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A whole number as a spreadsheet may save one: digits, then perhaps a
// point and digits and an exponent, whose value has no fraction (3, 3.0,
// 3.00, 3e0, 30e-1). Worked out on the digits, so that no rounding can
// make 2.9999999999999999 whole.
struct WholeNumber {
    // NoNumber is the default, so each "return {}" in ReadWholeNumber means that the text has the
    // wrong form. The value counts only with Number; in the other cases it is 0.
    enum class Is { NoNumber, NotWhole, TooBig, Number } is = Is::NoNumber;
    std::uint32_t value = 0;
};

// Collects the digits on both sides of the point in one string and keeps the point as a position
// in it. For 1.5e3 the digits are "15" and the point moves from 1 to 4, so two zeros are appended
// and the result is 1500. For 30e-1 the point moves from 2 to 1, the digit after it is 0, and the
// result is 3.
WholeNumber ReadWholeNumber(std::string_view text) {
    using Is = WholeNumber::Is;
    std::string digits;
    std::size_t i = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) digits += text[i];
    const auto whole = static_cast<long long>(digits.size());
    // At least one digit must stand before the point, so ".5" is no number here.
    if (whole == 0) return {};
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) digits += text[i];
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        const std::size_t from = i;
        // The exponent is held at 100000 while its digits are read, so a long row of them cannot
        // overflow. That is far above the ten digits a result may have.
        for (; i < text.size() && IsDigit(text[i]); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 100000LL);
        // An "e" with no digit after it, as in "3e" or "3e+", is no number.
        if (i == from) return {};
        if (negative) exponent = -exponent;
    }
    if (i != text.size()) return {};
    // The digits before the point once the exponent has moved it.
    const long long point = whole + exponent;
    const auto size = static_cast<long long>(digits.size());
    // Each digit behind the moved point must be 0, or the value has a fraction. When the exponent
    // puts the point before the first digit, the check starts at 0 and covers them all: 5e-1 is
    // not whole, 0e-1 is.
    for (long long k = std::max(point, 0LL); k < size; ++k) {
        if (digits[static_cast<std::size_t>(k)] != '0') return {Is::NotWhole, 0};
    }
    if (point <= 0) return {Is::Number, 0};
    std::string integer = digits.substr(0, static_cast<std::size_t>(std::min(point, size)));
    // Leading zeros must go before the length is judged, or 00000000003 would count as eleven
    // digits. With nothing but zeros find_first_not_of gives npos, which the minimum turns into
    // the whole length.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.empty()) return {Is::Number, 0};
    const long long length = static_cast<long long>(integer.size()) + std::max(point - size, 0LL);
    // The length is tested before the zeros are appended, so 1e100000 builds no long string. Ten
    // digits are the most a 32-bit value can have.
    if (length > 10) return {Is::TooBig, 0};
    integer.append(static_cast<std::size_t>(length) - integer.size(), '0');
    std::uint64_t value = 0;
    std::from_chars(integer.data(), integer.data() + integer.size(), value);
    // Ten digits may still be too many: 4294967295 passes and 4294967296 does not. Reading into 64
    // bits lets both be compared exactly.
    if (value > 0xFFFFFFFFu) return {Is::TooBig, 0};
    return {Is::Number, static_cast<std::uint32_t>(value)};
}

CellCheck CheckNumber(Tag tag, std::string_view cell, ValueForm form) {
    // Only a cell may hold a number as a spreadsheet saves it.
    const bool digitsOnly = !cell.empty() && cell.find_first_not_of("0123456789") == std::string_view::npos;
    // An argument with anything but digits in it keeps the default NoNumber, so 3.0 is refused
    // there while a cell may hold it.
    const WholeNumber n = form == ValueForm::Cell || digitsOnly ? ReadWholeNumber(cell) : WholeNumber{};
    if (n.is == WholeNumber::Is::NoNumber || n.is == WholeNumber::Is::NotWhole) {
        return Refused(tag, cell, "not a whole number");
    }
    const fields::Range& range = fields::Row(tag).range;
    const FieldValue value{n.value};
    // TooBig has to be tested first. Its value is 0, which would otherwise pass as the unset
    // value.
    if (n.is == WholeNumber::Is::TooBig || (!range.Contains(n.value) && !fields::IsUnset(value))) {
        return Refused(tag, cell,
                       "not within " + std::to_string(static_cast<std::uint32_t>(range.low)) + " to " +
                           std::to_string(static_cast<std::uint32_t>(range.high)));
    }
    return {value, {}, {}};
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

// The numbers of a cell, separated by blanks, or of a tag argument,
// separated by commas (each comma between two numbers); empty when one is
// no number.
std::optional<std::vector<float>> Numbers(std::string_view cell, ValueForm form) {
    std::vector<float> values;
    if (form == ValueForm::Argument) {
        // Ends only by a return. An empty text, a doubled comma or a comma at either end yields an
        // empty token, which Number refuses.
        for (std::size_t i = 0;;) {
            std::size_t end = cell.find(',', i);
            if (end == std::string_view::npos) end = cell.size();
            const std::optional<float> v = Number(cell.substr(i, end - i));
            if (!v) return std::nullopt;
            values.push_back(*v);
            if (end == cell.size()) return values;
            i = end + 1;
        }
    }
    std::size_t i = 0;
    // Runs of blanks, also at the ends, are skipped. A cell of nothing but blanks therefore gives
    // an empty list and not a failure, and the callers refuse it by its count.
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

// 2024 and 2000 are leap years, 1900 is not.
bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; CheckDate tests it earlier in the same
// condition.
unsigned DaysIn(unsigned month, unsigned year) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : DAYS[month - 1];
}

// Changes ASCII letters only, which is enough to compare with AM and PM.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The digits at text[at], at least `least` and at most `most` of them.
std::optional<std::uint32_t> DigitsAt(std::string_view text, std::size_t& at, std::size_t least, std::size_t most) {
    std::size_t end = at;
    while (end < text.size() && end - at < most && IsDigit(text[end])) ++end;
    // On failure `at` stays where it was; on success it moves behind the digits. A longer run is
    // not refused here: of "123" with at most two, 12 is read and the caller then finds "3" where
    // it wants a separator.
    if (end - at < least) return std::nullopt;
    const std::optional<std::uint32_t> value = Decimal(text.substr(at, end - at));
    at = end;
    return value;
}

// hh:mm:ss, and as spreadsheets save a time: the hour in one digit, no
// seconds, AM or PM after it (with or without a blank).
struct TimeRead {
    // NoTime means the wrong form, NoSuchTime the right form with numbers no clock shows, such as
    // 25:00:00. The two get different messages in CheckTime.
    enum class Is { NoTime, NoSuchTime, Time } is = Is::NoTime;
    ShotTime time;
};

TimeRead ReadTime(std::string_view text) {
    using Is = TimeRead::Is;
    std::size_t at = 0;
    const auto hour = DigitsAt(text, at, 1, 2);
    // The length is tested before text[at++], which also steps over the colon.
    if (!hour || at >= text.size() || text[at++] != ':') return {};
    const auto minute = DigitsAt(text, at, 2, 2);
    if (!minute) return {};
    std::uint32_t second = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        const auto s = DigitsAt(text, at, 2, 2);
        if (!s) return {};
        second = *s;
    }
    std::string_view rest = text.substr(at);
    // One blank at most is dropped; a second one stays in `rest` and makes the comparison with AM
    // and PM fail.
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    std::uint32_t h = *hour;
    if (!rest.empty()) {
        const std::string half = Upper(rest);
        if (half != "AM" && half != "PM") return {};
        if (h < 1 || h > 12) return {Is::NoSuchTime, {}};
        // Twelve counts as 0 in its half of the day: 12:30 AM gives hour 0, 12:30 PM gives 12 and
        // 1:30 PM gives 13.
        h = h % 12 + (half == "PM" ? 12 : 0);
    } else if (text.size() != at) {
        return {};  // a blank and nothing after it
    }
    // Must come before the casts to eight bits, which would cut larger numbers.
    if (h > 23 || *minute > 59 || second > 59) return {Is::NoSuchTime, {}};
    return {Is::Time, ShotTime{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(*minute),
                               static_cast<std::uint8_t>(second)}};
}

// One or two digits, a separator, one or two digits, the same separator,
// two or four digits: day and month in an order only the locale knows.
bool AmbiguousDate(std::string_view text) {
    std::size_t at = 0;
    if (!DigitsAt(text, at, 1, 2) || at >= text.size()) return false;
    const char separator = text[at++];
    if (separator != '/' && separator != '-' && separator != '.') return false;
    if (!DigitsAt(text, at, 1, 2) || at >= text.size() || text[at++] != separator) return false;
    const std::size_t from = at;
    // DigitsAt takes two to four digits, so a year of three has to be ruled out separately.
    if (!DigitsAt(text, at, 2, 4) || (at - from != 2 && at - from != 4)) return false;
    return at == text.size() || text[at] == ' ';
}

CellCheck CheckDate(Tag tag, std::string_view cell, const CellContext& context, ValueForm form) {
    constexpr std::string_view FORM = "not a date yyyy-mm-dd or yyyy/mm/dd";
    // Asked first so that 03/01/2025 gets the message that explains the trouble, not the general
    // one about the form. A date with the year first never matches: after the two digits "20"
    // comes another digit and no separator.
    if (AmbiguousDate(cell)) return Refused(tag, cell, "day and month could be either way round: write it as yyyy-mm-dd");
    // The length is tested first because cell[4] and cell[7] are read next. Both separators must
    // be the same, so 2025-03/01 is refused.
    if (cell.size() < 10 || (cell[4] != '-' && cell[4] != '/') || cell[7] != cell[4]) {
        return Refused(tag, cell, FORM);
    }
    if (form == ValueForm::Argument && cell.size() != 10) return Refused(tag, cell, FORM);
    const auto year = Decimal(cell.substr(0, 4));
    const auto month = Decimal(cell.substr(5, 2));
    const auto day = Decimal(cell.substr(8, 2));
    if (!year || !month || !day) return Refused(tag, cell, FORM);
    // A spreadsheet that took the cell for a date may save it with a time.
    if (cell.size() > 10) {
        if (cell[10] != 'T' && cell[10] != ' ') return Refused(tag, cell, FORM);
        const TimeRead time = ReadTime(cell.substr(11));
        if (time.is != TimeRead::Is::Time) return Refused(tag, cell, FORM);
        // The row's time is optional, and an empty one is unequal to every time, so without it
        // only midnight is accepted.
        if (time.time != ShotTime{} && time.time != context.time) {
            return Refused(tag, cell, "a time other than midnight or the row's TIME: write the date alone, yyyy-mm-dd");
        }
    }
    // The casts cannot cut anything: the year has four digits at most, month and day two each.
    const ShotDate date{static_cast<std::uint16_t>(*year), static_cast<std::uint8_t>(*month),
                        static_cast<std::uint8_t>(*day)};
    // 0000-00-00 has to be accepted before the calendar check, which would refuse its year, month
    // and day.
    if (fields::IsUnset(FieldValue{date})) return {FieldValue{date}, {}, {}};
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year)) {
        return Refused(tag, cell, "no such day");
    }
    return {FieldValue{date}, {}, {}};
}

CellCheck CheckTime(Tag tag, std::string_view cell, ValueForm form) {
    // A tag argument takes hh:mm:ss alone: the shorter forms and AM or PM
    // are how spreadsheets save a time.
    const bool plain = cell.size() == 8 && cell[2] == ':' && cell[5] == ':';
    // `plain` looks only at the length and the colons; ReadTime still checks the digits and their
    // limits. "01:02 PM" has eight characters too, but no colon at index 5.
    const TimeRead time = form == ValueForm::Cell || plain ? ReadTime(cell) : TimeRead{};
    switch (time.is) {
        case TimeRead::Is::NoTime: return Refused(tag, cell, "not a time hh:mm:ss");
        case TimeRead::Is::NoSuchTime: return Refused(tag, cell, "no such time of day");
        case TimeRead::Is::Time: break;
    }
    return {FieldValue{time.time}, {}, {}};
}

CellCheck CheckGains(Tag tag, std::string_view cell, ValueForm form) {
    const auto numbers = Numbers(cell, form);
    // A tag argument gives red, green and blue; its green fills both greens.
    if (form == ValueForm::Argument && (!numbers || numbers->size() != 3)) {
        return Refused(tag, cell, "not three numbers separated by commas");
    }
    if (!numbers || (numbers->size() != 3 && numbers->size() != 4)) {
        return Refused(tag, cell, "not three or four numbers separated by spaces");
    }
    const std::vector<float>& n = *numbers;
    Gains g;
    // The record's order is red, green, green, blue. Three numbers 2, 1, 1.5 become 2, 1, 1, 1.5;
    // four are taken as they stand.
    g.values = n.size() == 3 ? std::array<float, 4>{n[0], n[1], n[1], n[2]} : std::array<float, 4>{n[0], n[1], n[2], n[3]};
    // A tag argument has always refused gains of 0, and still does.
    if (form == ValueForm::Cell && fields::IsUnset(FieldValue{g})) return {FieldValue{g}, {}, {}};
    const fields::Range& range = fields::Row(tag).range;
    for (float v : *numbers) {
        if (!range.Contains(v)) return Refused(tag, cell, Formatted("a gain below %.1f", range.low));
    }
    return {FieldValue{g}, {}, {}};
}

CellCheck CheckMatrix(Tag tag, std::string_view cell, ValueForm form) {
    const auto numbers = Numbers(cell, form);
    // The count has to be right before the loop below takes the numbers by index.
    if (!numbers || numbers->size() != ext_width::matrix_values) {
        return Refused(tag, cell, form == ValueForm::Cell ? "not twelve numbers separated by spaces"
                                                          : "not twelve numbers separated by commas");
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
    return {FieldValue{m}, {}, {}};
}

CellCheck CheckHex32(Tag tag, std::string_view cell) {
    // Only a lower-case x is taken. The lengths 3 to 10 leave one to eight digits, so the value
    // always fits 32 bits and the result of from_chars needs no check.
    bool valid = cell.size() >= 3 && cell.size() <= 10 && cell[0] == '0' && cell[1] == 'x';
    for (std::size_t i = 2; valid && i < cell.size(); ++i) valid = IsHexDigit(cell[i]);
    if (!valid) return Refused(tag, cell, "not 0x and one to eight hex digits");
    std::uint32_t value = 0;
    std::from_chars(cell.data() + 2, cell.data() + cell.size(), value, 16);
    return {FieldValue{value}, {}, {}};
}

CellCheck CheckText(Tag tag, std::string_view cell, ValueForm form, std::size_t capacity) {
    if (cell.find('\0') != std::string_view::npos) return Refused(tag, cell, "holds a NUL byte");
    // Storing such a cell would put the bytes of the mark itself into the field in place of those
    // it stands for. An argument was typed and not exported, so it may hold the character.
    if (form == ValueForm::Cell && cell.find(REPLACEMENT) != std::string_view::npos) {
        return Refused(tag, cell,
                       "holds U+FFFD, which the export writes for a byte that is not UTF-8: type the text afresh, "
                       "or leave the cell as exported");
    }
    // Bytes are compared, not characters: an accented letter in UTF-8 takes two or more.
    if (cell.size() > capacity) {
        return Refused(tag, cell,
                       std::to_string(cell.size()) + " bytes long, at most " + std::to_string(capacity));
    }
    return {FieldValue{std::string(cell)}, {}, {}};
}

CellCheck CheckValue(Tag tag, std::string_view text, ValueForm form, const CellContext& context,
                     std::size_t textCapacity) {
    switch (fields::Row(tag).layout.kind) {
        // The smaller limit holds, so a caller can narrow a field's capacity but not widen it.
        case fields::Kind::Text: return CheckText(tag, text, form, std::min(textCapacity, TextCapacity(tag)));
        case fields::Kind::U8:
        case fields::Kind::U16:
        case fields::Kind::U32: return CheckNumber(tag, text, form);
        case fields::Kind::Hex32: return CheckHex32(tag, text);
        case fields::Kind::Date: return CheckDate(tag, text, context, form);
        case fields::Kind::Time: return CheckTime(tag, text, form);
        case fields::Kind::Gains: return CheckGains(tag, text, form);
        case fields::Kind::Matrix: return CheckMatrix(tag, text, form);
    }
    // Reached when the row's kind is none of those above; the value is refused instead of being
    // read by the wrong rules.
    return {std::nullopt, "no such tag", "no such tag"};
}

}  // namespace

CellCheck CheckCell(Tag tag, std::string_view cell, const CellContext& context) {
    return CheckValue(tag, cell, ValueForm::Cell, context, TextCapacity(tag));
}

CellCheck CheckArgumentValue(Tag tag, std::string_view value, std::size_t textCapacity) {
    // The empty context has no effect on the result, since a date argument ends after ten
    // characters and carries no time.
    return CheckValue(tag, value, ValueForm::Argument, {}, textCapacity);
}

bool CellEqualsRecord(Tag tag, std::string_view cell, const std::optional<FieldValue>& current,
                      const CellContext& context) {
    if (!current) return false;
    // The text is compared before the cell is checked, because the export may show something
    // CheckCell refuses, such as a text with U+FFFD or a month 13.
    if (SameThroughCharset(cell, CsvValue(tag, *current), context.charset)) return true;
    // Catches another spelling of the same value: 3.0 over a stored 3 is no change.
    const CellCheck checked = CheckCell(tag, cell, context);
    return checked.value && SameBits(*checked.value, *current);
}

// The result tells whether the record's content differs afterwards, not whether a write took
// place.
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
