#pragma once
// UTF-8 as names and text values arrive from the command line and the disk:
// one character at a time, with whatever is not a well-formed character
// kept as bytes of its own, never guessed at.
#include <cstddef>
#include <string>
#include <string_view>

namespace sw::utf8 {

struct Unit {
    char32_t code = 0;       // the character; only when valid
    std::size_t length = 1;  // bytes it takes, 1 to 4
    bool valid = false;
};

// The unit that starts at text[at] (at < text.size()): a well-formed
// character, or else the longest start of one that breaks off (a lone byte
// at least), the way Unicode counts a run for one replacement character.
constexpr Unit DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (at + i >= text.size()) return {0, i, false};
        const unsigned char next = byte(i);
        if (next < low || next > high) return {0, i, false};
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (next & 0x3Fu);
    }
    return {code, needed + 1, true};
}

// Appends `code` (a scalar value, no surrogate) as UTF-8.
inline void AppendEncoded(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr bool IsValid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = DecodeAt(text, at);
        if (!unit.valid) return false;
        at += unit.length;
    }
    return true;
}

// The text as a reader of UTF-8 is to see it: every byte that belongs to no
// well-formed character becomes U+FFFD, one per byte, so that a reader that
// counts them sees how many there were.
inline std::string Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = DecodeAt(text, at);
        if (unit.valid) {
            out.append(text.substr(at, unit.length));
            at += unit.length;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

// How much of `text` to keep in `room` bytes: all of it when it fits; for
// valid UTF-8, the characters that fit whole, since half a character is
// garbage to every reader; any other bytes are cut at `room` as they come.
constexpr std::size_t CutLength(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text.size();
    if (!IsValid(text)) return room;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace sw::utf8
