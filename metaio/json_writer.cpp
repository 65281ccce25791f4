/*
 * Builds JSON text by appending to one string: each value places the comma it needs before itself
 * and, at the outermost level, a newline after itself. One flag per open object or array tells
 * whether a comma is due, and the value after a key goes without one because the key has already
 * placed it. The caller pairs each Begin with its End and writes a key before each value of an
 * object; the output follows the order of the calls.
 */
#include "metaio/json_writer.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/utf8.h"

namespace sw::metaio {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Length of the well-formed sequence at bytes[i], or 0 when none starts there.
std::size_t SequenceLength(std::string_view bytes, std::size_t i) {
    const utf8::Unit unit = utf8::DecodeAt(bytes, i);
    return unit.valid ? unit.length : 0;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = SequenceLength(bytes, i);
        // Only one byte is replaced and decoding starts again at the next, so a bad byte does not
        // swallow the good text after it: FF C3 A9 becomes U+FFFD followed by the intact C3 A9.
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const char c = bytes[i++];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += HEX[static_cast<unsigned char>(c) >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) { return utf8::IsValid(bytes); }

std::string HexBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // The cast comes before the shift because 0xE9 in a signed char is negative and would
        // index outside HEX; as unsigned it gives e, then 9.
        out += HEX[static_cast<unsigned char>(c) >> 4];
        out += HEX[c & 0xF];
    }
    return out;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    return HexBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string FormatFloat(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // "-0" reads back as the integer 0 in many JSON parsers, losing the sign.
    if (value == 0.0f && std::signbit(value)) return "-0.0";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// For {"a":1,"b":2}, key a finds the flag false and sets it, 1 only clears afterKey_, and key b
// finds the flag true and writes the comma.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!open_.empty()) {
        if (open_.back()) out_ += ',';
        open_.back() = true;
    }
}

// A value that closes the outermost level ends its line.
void JsonWriter::AfterValue() {
    if (open_.empty()) out_ += '\n';
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    open_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    // The level is popped before AfterValue, so closing the outermost one finds open_ empty and
    // ends the line.
    if (!open_.empty()) open_.pop_back();
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    open_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    if (!open_.empty()) open_.pop_back();
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    AppendEscaped(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
    BeforeValue();
    AppendEscaped(out_, bytes);
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
    BeforeValue();
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out_.append(text, result.ptr);
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Float(float value) {
    // String does its own BeforeValue, so this returns ahead of the call below; running both would
    // put a stray comma into an array.
    if (!std::isfinite(value)) return String(FormatFloat(value));
    BeforeValue();
    out_ += FormatFloat(value);
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    AfterValue();
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    AfterValue();
    return *this;
}

std::string JsonWriter::Take() {
    // A moved-from string has unspecified content, so it is cleared before reuse. open_ and
    // afterKey_ stay as they are, and a value taken half-written continues in the next text.
    std::string text = std::move(out_);
    out_.clear();
    return text;
}

}  // namespace sw::metaio
