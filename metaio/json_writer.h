#pragma once
// A small writer of JSON Lines: values are appended to one string, and each
// top-level value ends its line. Text is taken as bytes; whatever is not
// well-formed UTF-8 comes out as U+FFFD, one per bad byte, so every line is
// valid JSON whatever a file name or a record holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sw::metaio {

// True when every byte belongs to a well-formed UTF-8 sequence (no
// overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// The bytes as lowercase hex, two digits each.
std::string HexBytes(std::string_view bytes);
std::string HexBytes(std::span<const std::uint8_t> bytes);
// The shortest decimal that reads back to the same float, also through a
// double ("-0.0" for negative zero); "NaN", "Infinity" and "-Infinity" for
// the values that have no decimal.
std::string FormatFloat(float value);

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // Inside an object, before each value.
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view bytes);
    JsonWriter& Integer(std::int64_t value);
    // A number, or for NaN and the infinities the text FormatFloat gives:
    // JSON has no number for them.
    JsonWriter& Float(float value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // Everything written so far: complete lines once every value is closed.
    const std::string& text() const { return out_; }
    std::string Take();

private:
    void BeforeValue();
    void AfterValue();

    std::string out_;
    // One entry per open object or array: whether it holds a member yet.
    std::vector<bool> open_;
    bool afterKey_ = false;
};

}  // namespace sw::metaio
