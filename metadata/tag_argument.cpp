#include "metadata/tag_argument.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/utf8.h"

#include "core/output.h"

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

bool StoreWhiteBalance(CodecExtHeader& header, const char* value) {
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    std::sscanf(value, "%f,%f,%f", &red, &green, &blue);
    // Written so that NaN fails the check.
    if (red >= 1.0f && green >= 1.0f && blue >= 1.0f) {
        header.set_white_balance(0, red);
        header.set_white_balance(1, green);
        header.set_white_balance(2, green);
        header.set_white_balance(3, blue);
        return true;
    }
    Print("invalid whitebalance\n");
    return false;
}

bool StoreColorMatrix(CodecExtHeader& header, const char* value) {
    float m[ext_width::matrix_values] = {};
    const int read = std::sscanf(value, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &m[0], &m[1], &m[2], &m[3],
                                 &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]);
    // A short list is refused as a whole: half a matrix steers the codec's
    // colour just as wrongly as an out-of-range one.
    bool valid = read == static_cast<int>(ext_width::matrix_values);
    for (float v : m) valid = valid && v >= -10.0f && v <= 10.0f;
    if (!valid) {
        Print("invalid color matrix\n");
        return false;
    }
    for (std::size_t i = 0; i < ext_width::matrix_values; ++i) header.set_color_matrix(i, m[i]);
    return true;
}

// Separators are cut off in the working copy, so every group reads alone.
bool StoreDate(CodecExtHeader& header, char* value) {
    if (std::strlen(value) != 10) return false;
    value[4] = '\0';
    value[7] = '\0';
    header.set_shot_year(static_cast<std::uint16_t>(ParseDecimal(value)));
    header.set_shot_month(static_cast<std::uint8_t>(ParseDecimal(value + 5)));
    header.set_shot_day(static_cast<std::uint8_t>(ParseDecimal(value + 8)));
    return true;
}

bool StoreTime(CodecExtHeader& header, char* value) {
    if (std::strlen(value) != 8) return false;
    value[2] = '\0';
    value[5] = '\0';
    header.set_shot_hour(static_cast<std::uint8_t>(ParseDecimal(value)));
    header.set_shot_minute(static_cast<std::uint8_t>(ParseDecimal(value + 3)));
    header.set_shot_second(static_cast<std::uint8_t>(ParseDecimal(value + 6)));
    return true;
}

// Bytes of the argument the working copy keeps: a valid UTF-8 argument
// loses whole characters only.
std::size_t WorkingCopyLength(const char* text) { return utf8::CutLength(text, WORK_SIZE - 1); }

bool TagIs(const char* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

}  // namespace

int ApplyTagArgument(CodecExtHeader& header, TagArgument text, TagOutcome* outcome) {
    TagOutcome ignored;
    TagOutcome& result = outcome != nullptr ? *outcome : ignored;
    result = TagOutcome::Nothing;
    if (text == nullptr || text[0] == '\0') return 1;

    // A longer argument is cut to what the working copy holds rather than
    // refused; from here on the copy is the whole argument.
    char work[WORK_SIZE];
    const std::size_t length = WorkingCopyLength(text);
    std::memcpy(work, text, length);
    work[length] = '\0';

    if (work[0] == '=') return 0;
    char* value = nullptr;
    bool tagged = false;
    for (std::size_t i = 1; i < length; ++i) {
        if (work[i] != '=') continue;
        work[i] = '\0';
        if (i == length - 1) return 0;
        value = work + i + 1;
        if (i == 4) tagged = true;
    }
    if (!tagged) return 0;
    const char* tag = work;

    bool stored = true;
    if (TagIs(tag, "TIMC")) {
        if (header.first_timecode().empty()) header.set_first_timecode(value);
        header.set_timecode(value);
    } else if (TagIs(tag, "REEL")) {
        if (header.first_reel_name().empty()) header.set_first_reel_name(value);
        header.set_reel_name(value);
    } else if (TagIs(tag, "LOGC")) {
        header.set_log_comment(value);
    } else if (TagIs(tag, "TAKE")) {
        header.set_take_number(static_cast<std::uint16_t>(ParseDecimal(value)));
    } else if (TagIs(tag, "SHOT")) {
        header.set_shot_number(static_cast<std::uint16_t>(ParseDecimal(value)));
        if (header.take_number() == 0) header.set_take_number(1);
    } else if (TagIs(tag, "SCEN")) {
        header.set_scene_number(static_cast<std::uint16_t>(ParseDecimal(value)));
        if (header.shot_number() == 0) header.set_shot_number(1);
        if (header.take_number() == 0) header.set_take_number(1);
    } else if (TagIs(tag, "CAMR")) {
        header.set_camera_number(static_cast<std::uint8_t>(ParseDecimal(value)));
    } else if (TagIs(tag, "PROJ")) {
        header.set_project_number(ParseDecimal(value));
    } else if (TagIs(tag, "DATE")) {
        stored = StoreDate(header, value);
    } else if (TagIs(tag, "TIME")) {
        stored = StoreTime(header, value);
    } else if (TagIs(tag, "WBAL")) {
        stored = StoreWhiteBalance(header, value);
    } else if (TagIs(tag, "COLM")) {
        stored = StoreColorMatrix(header, value);
    } else if (TagIs(tag, "LCRC")) {
        header.set_look_file_code(ParseLookFileCode(value));
    } else if (TagIs(tag, "PRCS")) {
        header.set_process_flags(ParseDecimal(value));
    } else if (TagIs(tag, "BFMT")) {
        header.set_bfmt(static_cast<std::uint8_t>(ParseDecimal(value)));
    } else {
        return 0;
    }
    result = stored ? TagOutcome::Stored : TagOutcome::Refused;
    return 1;
}

}  // namespace sw
