/*
 * Checks the JSON text the writer produces by parsing it back with an independent parser, and pins
 * exact bytes where several spellings would parse alike. Values go in through chained calls, and
 * closing the outermost one ends a line, so one writer can hold several documents. Strings, raw
 * bytes and floats each get cases at the edges of their ranges, where escaping, UTF-8 repair or
 * rounding could lose data.
 */
#include "metaio/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace sw::metaio {
namespace {

using nlohmann::json;

// The single line the writer made for one string, parsed back.
std::string RoundTrip(std::string_view bytes) {
    JsonWriter w;
    w.String(bytes);
    const std::string line = w.Take();
    EXPECT_EQ(line.back(), '\n');
    // The first newline must also be the last character, so a newline inside the value has to come
    // out escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per value";
    return json::parse(line).get<std::string>();
}

TEST(JsonWriter, NestedValuesParseAsBuiltOneLineEach) {
    JsonWriter w;
    w.BeginObject().Key("a").Integer(-3).Key("b").BeginArray().Bool(true).Null().BeginObject().EndObject();
    w.BeginArray().EndArray().Float(0.5f).EndArray().Key("c").String("x").EndObject();
    w.BeginObject().Key("second").Integer(4294967295).EndObject();
    const std::string text = w.Take();

    const std::size_t end = text.find('\n');
    ASSERT_NE(end, std::string::npos);
    // Comparing parsed values ignores spacing and key order; the raw comparison of the second line
    // below pins those bytes.
    EXPECT_EQ(json::parse(text.substr(0, end)),
              json::parse(R"({"a":-3,"b":[true,null,{},[],0.5],"c":"x"})"));
    EXPECT_EQ(json::parse(text.substr(end + 1)), json::parse(R"({"second":4294967295})"));
    EXPECT_EQ(text.substr(end + 1), "{\"second\":4294967295}\n");
}

TEST(JsonWriter, EscapesWhatJsonRequires) {
    const std::string all_controls = [] {
        std::string s;
        for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
        return s + "\x7F\"\\/";
    }();
    EXPECT_EQ(RoundTrip(all_controls), all_controls);

    JsonWriter w;
    // The explicit length of 11 keeps the final NUL, at which a plain literal would end.
    w.String(std::string_view("a\"b\\c\nd\te\x01\0", 11));
    EXPECT_EQ(w.Take(), "\"a\\\"b\\\\c\\nd\\te\\u0001\\u0000\"\n");
}

TEST(JsonWriter, KeepsValidUtf8AndReplacesEachBadByte) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Drehtag_\xC3\xBC/Szene_\xC3\xA4.avi", "Drehtag_\xC3\xBC/Szene_\xC3\xA4.avi"},
        {"\xE2\x82\xAC \xF0\x9F\x8E\xAC \xF4\x8F\xBF\xBF", "\xE2\x82\xAC \xF0\x9F\x8E\xAC \xF4\x8F\xBF\xBF"},
        {"caf\xE9.avi", "caf" + fffd + ".avi"},                        // Latin-1
        {"\xC0\xAF", fffd + fffd},                                      // overlong "/"
        {"\xE0\x80\xAF", fffd + fffd + fffd},                           // overlong, three bytes
        {"\xED\xA0\x80", fffd + fffd + fffd},                           // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},               // above U+10FFFF
        {"\xE2\x82", fffd + fffd},                                      // cut short at the end
        {"\xE2\x82x", fffd + fffd + "x"},                               // cut short in the middle
        {"\x80\xBF", fffd + fffd},                                      // lone continuation bytes
        {"\xFF\xFE", fffd + fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundTrip(c.in), c.out) << HexBytes(c.in);
        // Ties the two functions together: input counts as valid exactly when the writer leaves it
        // unchanged.
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out) << HexBytes(c.in);
    }
}

TEST(JsonWriter, HexIsExactAndLowercase) {
    // The literal is split because "a" is a hex digit and would otherwise join the \xFF escape.
    EXPECT_EQ(HexBytes(std::string_view("\x00\x7F\x80\xFF" "aZ", 6)), "007f80ff615a");
    EXPECT_EQ(HexBytes(std::string_view()), "");
}

// A reader that takes numbers as doubles, as most do, still gets the float's
// bits back once it narrows them.
TEST(JsonWriter, FloatsReadBackToTheSameBits) {
    const auto check = [](float v) {
        JsonWriter w;
        w.Float(v);
        const double read = json::parse(w.text()).get<double>();
        // Bits are compared because == would accept 0.0 for -0.0. A failed ASSERT leaves only this
        // lambda, so the remaining values still run.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(read)), std::bit_cast<std::uint32_t>(v))
            << w.text();
    };
    for (float v : {0.0f, -0.0f, 1.0f, 1.245f, 2.344f, -0.25f, 0.1f, 1e-45f, 1.17549435e-38f, 3.4028235e38f,
                    16777217.0f, 123456.789f}) {
        check(v);
    }
    // A spread over every exponent and many mantissas, both signs.
    for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 997 * 211) {
        // The loop stops below 0x7F800000, the pattern of infinity, so every value is finite. A
        // step of 210367 gives about 40 patterns per exponent, each holding 8388608.
        check(std::bit_cast<float>(bits));
        check(std::bit_cast<float>(bits | 0x80000000u));
    }
    // Widened to double this float is about 1.24500000477, so the short text shows that only the
    // digits needed to recover the float are written.
    EXPECT_EQ(FormatFloat(1.245f), "1.245");
    EXPECT_EQ(FormatFloat(-0.0f), "-0.0");  // "-0" reads as the integer 0 in many parsers
    EXPECT_EQ(FormatFloat(10.0f), "10");
}

TEST(JsonWriter, NonFiniteFloatsAreNamedStrings) {
    JsonWriter w;
    w.BeginArray()
        .Float(std::numeric_limits<float>::quiet_NaN())
        .Float(std::bit_cast<float>(0xFFC00001u))  // a NaN with payload and sign
        .Float(std::numeric_limits<float>::infinity())
        .Float(-std::numeric_limits<float>::infinity())
        .EndArray();
    // JSON has no literal for these values, hence strings. Both NaNs read alike: sign and payload
    // are dropped, while infinity keeps its sign.
    EXPECT_EQ(json::parse(w.text()), json::parse(R"(["NaN","NaN","Infinity","-Infinity"])"));
}

}  // namespace
}  // namespace sw::metaio
