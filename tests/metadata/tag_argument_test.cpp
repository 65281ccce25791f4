/*
 * Checks what an argument of the form TAG=value does to a record: which bytes it changes, what it
 * prints and what it returns. The tests compare a record that went through ApplyTagArgument with a
 * copy on which the expected writes were made directly, byte for byte, so that side effects such
 * as filling a first timecode or an empty take must be spelled out too. Separate tests cover how
 * UTF-8 text is cut, the outcome reported next to the result, and records that end early.
 * Arguments in one case act on the same record in order, since a field's earlier content decides
 * some of the side effects.
 */
#include "metadata/tag_argument.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/clip_log.h"
#include "events/event.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

using Record = avi::Bytes;

// Every byte distinct from its neighbours and non-zero in the fields that
// the tags test for emptiness, so a stray or missing write shows up in a
// whole-record comparison.
std::uint8_t PatternByte(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 17) | 1u; }
// The `| 1u` makes each background byte odd and so non-zero. Take, shot and the first copies
// therefore count as already set unless a case clears them.
Record PatternRecord() { return avi::RecordBuilder().Background(PatternByte).Build(); }

// Writes the characters without a NUL behind them, for expectations in which the byte after the
// text must keep its old value.
void PutBytes(CodecExtHeader& h, std::size_t offset, const char* bytes) {
    h.Write(offset, bytes, std::strlen(bytes));
}

// One or more arguments given in order to one record. `results` holds one return value per
// argument: 1 for a recognised tag, even if its value is refused, and 0 for text that is no tag
// argument.
struct TagCase {
    const char* name;
    std::vector<const char*> args;
    std::vector<int> results;
    const char* printed;
    std::function<void(CodecExtHeader&)> prepare;  // applied to record and expectation
    std::function<void(CodecExtHeader&)> expect;   // the writes the arguments should make
};

TEST(ApplyTagArgument, StoresOrRefusesEachArgumentAsTheTableSays) {
    // Used on either side: as `prepare` it leaves the background as it is, as `expect` it says
    // that the record must not change at all.
    const auto none = [](CodecExtHeader&) {};
    // One zero byte is enough, because a text field whose first byte is NUL is empty. The pattern
    // behind it stays.
    const auto emptyFirstFields = [](CodecExtHeader& h) {
        h.Fill(ext_offset::first_timecode, 0, 1);
        h.Fill(ext_offset::first_reel_name, 0, 1);
    };
    // Zero is what SHOT and SCEN take for "not set yet" when they decide whether to fill in a 1.
    const auto zeroNumbers = [](CodecExtHeader& h) {
        h.set_take_number(0);
        h.set_shot_number(0);
    };
    const float m1[12] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.2f, 0};
    // Both ends of the allowed range, -10 and 10, are valid themselves; 10.5 is refused further
    // down.
    const float m2[12] = {10, -10, 0, 0, 0, 0, 0, 0, 0, 0, 0, -10};

    // Longer than the 255 characters that the working copy holds.
    const std::string longLog = "LOGC=" + std::string(295, 'x');
    // The cut comes before the search for the last equals sign. "LOGC=" takes 5 of the 255
    // characters, so 250 of the value remain and the second equals sign, behind 260 of them, is
    // gone. Had it been seen, the value would be "z".
    const std::string longLogLateEquals = "LOGC=" + std::string(260, 'y') + "=z";

    // A tag argument is a known code of four capitals, an equals sign directly behind it and at
    // least one character after the last equals sign. An empty or null argument returns 1 and
    // changes nothing. Numbers are cut to the width of their field: TAKE=65536 leaves 0 and
    // TAKE=-1 leaves 65535 in 16 bits, CAMR=300 leaves 300 - 256 = 44 in 8 bits, and
    // TAKE=4294967301, which is 2^32 + 5, leaves 5.
    const std::vector<TagCase> cases = {
        // The usage text's examples.
        {"log comment", {"LOGC=New Shot"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_log_comment("New Shot"); }},
        {"date", {"DATE=2007/01/02"}, {1}, "", none,
         [](CodecExtHeader& h) {
             h.set_shot_year(2007);
             h.set_shot_month(1);
             h.set_shot_day(2);
         }},
        {"time", {"TIME=15:24:05"}, {1}, "", none,
         [](CodecExtHeader& h) {
             h.set_shot_hour(15);
             h.set_shot_minute(24);
             h.set_shot_second(5);
         }},
        {"camera", {"CAMR=2"}, {1}, "", none, [](CodecExtHeader& h) { h.set_camera_number(2); }},
        {"shot keeps a set take", {"SHOT=1"}, {1}, "", none, [](CodecExtHeader& h) { h.set_shot_number(1); }},

        // Not tag arguments: nothing stored, nothing printed.
        {"name longer than four", {"Director=Jane Sample"}, {0}, "", none, none},
        {"lower-case tag", {"take=3"}, {0}, "", none, none},
        {"unknown tag", {"ABCD=3"}, {0}, "", none, none},
        {"three-letter tag", {"TAK=3"}, {0}, "", none, none},
        {"no equals sign", {"TAKE3"}, {0}, "", none, none},
        {"leading equals", {"=TAKE=3"}, {0}, "", none, none},
        {"empty value", {"TAKE="}, {0}, "", none, none},
        {"trailing equals after a value", {"LOGC=abc="}, {0}, "", none, none},
        {"equals inside the tag", {"TA=E=3"}, {0}, "", none, none},

        {"empty argument", {""}, {1}, "", none, none},
        {"absent argument", {nullptr}, {1}, "", none, none},

        // Text fields.
        {"value after the last equals", {"LOGC=a=b"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_log_comment("b"); }},
        {"first timecode filled once", {"TIMC=01:00:00:00", "TIMC=02:00:00:00"}, {1, 1}, "", emptyFirstFields,
         [](CodecExtHeader& h) {
             // The first argument fills both the empty first copy and the timecode; the second
             // finds the first copy set and replaces only the timecode.
             h.set_first_timecode("01:00:00:00");
             h.set_timecode("02:00:00:00");
         }},
        {"first timecode already set", {"TIMC=03:00:00:00"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_timecode("03:00:00:00"); }},
        {"long timecode keeps the field's last byte", {"TIMC=01234567890123456789"}, {1}, "", none,
         [](CodecExtHeader& h) { PutBytes(h, ext_offset::timecode, "012345678901234"); }},
        {"first reel name filled once", {"REEL=A001", "REEL=B002"}, {1, 1}, "", emptyFirstFields,
         [](CodecExtHeader& h) {
             h.set_first_reel_name("A001");
             h.set_reel_name("B002");
         }},
        {"argument cut to 255 characters", {longLog.c_str()}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_log_comment(std::string(250, 'x')); }},
        {"equals past the cut is not seen", {longLogLateEquals.c_str()}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_log_comment(std::string(250, 'y')); }},

        // Decimal fields keep the low bits of atoi's reading.
        {"take above 65535 wraps", {"TAKE=65536"}, {1}, "", none, [](CodecExtHeader& h) { h.set_take_number(0); }},
        {"take of -1", {"TAKE=-1"}, {1}, "", none, [](CodecExtHeader& h) { h.set_take_number(65535); }},
        {"blanks, sign and trailing text", {"TAKE= \t+12ab"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_take_number(12); }},
        {"no digits", {"TAKE=x1"}, {1}, "", none, [](CodecExtHeader& h) { h.set_take_number(0); }},
        {"beyond 32 bits wraps", {"TAKE=4294967301"}, {1}, "", none, [](CodecExtHeader& h) { h.set_take_number(5); }},
        {"camera 300", {"CAMR=300"}, {1}, "", none, [](CodecExtHeader& h) { h.set_camera_number(44); }},
        {"project all 32 bits", {"PROJ=4294967295"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_project_number(0xFFFFFFFFu); }},
        {"process flags", {"PRCS=15"}, {1}, "", none, [](CodecExtHeader& h) { h.set_process_flags(15); }},
        {"bfmt", {"BFMT=258"}, {1}, "", none, [](CodecExtHeader& h) { h.set_bfmt(2); }},
        {"shot sets an empty take", {"SHOT=7"}, {1}, "", zeroNumbers,
         [](CodecExtHeader& h) {
             // The take becomes 1 only because it was 0. In the case "shot keeps a set take" the
             // same tag leaves it alone.
             h.set_shot_number(7);
             h.set_take_number(1);
         }},
        {"scene sets empty shot and take; take 0 after it", {"SCEN=42", "TAKE=0"}, {1, 1}, "", zeroNumbers,
         [](CodecExtHeader& h) {
             // SCEN=42 puts 1 into both the empty shot and the empty take. TAKE=0 then sets the
             // take back to 0, because a zero given outright is stored like any other number.
             h.set_scene_number(42);
             h.set_shot_number(1);
             h.set_take_number(0);
         }},

        // Date and time.
        {"date with dashes", {"DATE=2007-01-02"}, {1}, "", none,
         [](CodecExtHeader& h) {
             // Dashes give the same three numbers as slashes. The shorter forms in the next two
             // cases still return 1, as their tags are known, but they store and print nothing.
             h.set_shot_year(2007);
             h.set_shot_month(1);
             h.set_shot_day(2);
         }},
        {"date of eight characters", {"DATE=2007/1/2"}, {1}, "", none, none},
        {"time of five characters", {"TIME=15:24"}, {1}, "", none, none},

        // White balance.
        {"white balance", {"WBAL=1.0,1.245,2.344"}, {1}, "", none,
         [](CodecExtHeader& h) {
             h.set_white_balance(0, 1.0f);
             h.set_white_balance(1, 1.245f);
             // The argument has three numbers and the record four gains: the middle number goes to
             // both greens, at 1 and 2, and the last one to 3.
             h.set_white_balance(2, 1.245f);
             h.set_white_balance(3, 2.344f);
         }},
        {"white balance below 1", {"WBAL=1.0,0.99,2"}, {1}, "invalid whitebalance\n", none, none},
        {"white balance of one number", {"WBAL=2"}, {1}, "invalid whitebalance\n", none, none},
        {"white balance not a number", {"WBAL=nan,2,2"}, {1}, "invalid whitebalance\n", none, none},

        // Colour matrix.
        {"color matrix", {"COLM=1,0,0,0,0,2,0,0,0,0,1.2,0"}, {1}, "", none,
         [&m1](CodecExtHeader& h) {
             // The expected numbers are float literals compared as bytes, so the parsed 1.2 must
             // come out as exactly the float 1.2f.
             for (std::size_t i = 0; i < 12; ++i) h.set_color_matrix(i, m1[i]);
         }},
        {"color matrix at both ends", {"COLM=10,-10,0,0,0,0,0,0,0,0,0,-10"}, {1}, "", none,
         [&m2](CodecExtHeader& h) {
             for (std::size_t i = 0; i < 12; ++i) h.set_color_matrix(i, m2[i]);
         }},
        {"color matrix out of range", {"COLM=1,0,0,0,0,10.5,0,0,0,0,1,0"}, {1}, "invalid color matrix\n", none, none},
        {"color matrix of three numbers", {"COLM=1,2,3"}, {1}, "invalid color matrix\n", none, none},
        {"color matrix not numbers", {"COLM=abc"}, {1}, "invalid color matrix\n", none, none},

        // Look file code.
        {"look file code", {"LCRC=0xab12cd34"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0xab12cd34u); }},
        {"look file code upper-case digits, extra digits ignored", {"LCRC=0xAB12CD34FF"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0xAB12CD34u); }},
        {"look file code short", {"LCRC=0x1g"}, {1}, "", none, [](CodecExtHeader& h) { h.set_look_file_code(1); }},
        {"look file code without 0x", {"LCRC=ab12cd34"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0); }},
        {"look file code with 0X", {"LCRC=0Xab12cd34"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0); }},
        {"look file code without digits", {"LCRC=0x"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0); }},
        {"look file code with a sign", {"LCRC=0x-1"}, {1}, "", none,
         [](CodecExtHeader& h) { h.set_look_file_code(0); }},
    };

    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = PatternRecord();
        Record expected = record;
        CodecExtHeader header{std::span<std::uint8_t>(record)};
        CodecExtHeader wanted{std::span<std::uint8_t>(expected)};
        // `prepare` runs on both records, so that its own writes are no difference between them;
        // `expect` runs on the wanted one only, and the arguments have to make up for it.
        c.prepare(header);
        c.prepare(wanted);
        c.expect(wanted);

        // Must stop the test, since the loop below indexes `results` by the position in `args`.
        ASSERT_EQ(c.args.size(), c.results.size());
        {
            // One capture spans all arguments of a case, so `printed` is their output joined
            // together.
            OutputCapture capture;
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                EXPECT_EQ(ApplyTagArgument(header, c.args[i], events::DefaultPrinter()), c.results[i]) << "argument " << i;
            }
            EXPECT_EQ(capture.text(), c.printed);
        }
        EXPECT_TRUE(record == expected);
        // The comparison above only says that the records differ. This names the first byte that
        // does and stops there, as a misplaced text could otherwise report hundreds.
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (record[i] != expected[i]) {
                ADD_FAILURE() << "first difference at byte " << i;
                break;
            }
        }
    }
}

// A UTF-8 value that does not fit loses whole characters, both where the
// working copy of 255 characters cuts the argument and where the field
// cuts the value; any other bytes are cut where the room ends.
TEST(ApplyTagArgument, CutsUtf8TextBetweenCharacters) {
    const std::string a = "\xC3\xA4";      // ä
    const std::string u = "\xC3\xBC";      // ü
    // Three bytes in UTF-8, and the next one four, so each length of a multi-byte character is
    // tried at the cut.
    const std::string euro = "\xE2\x82\xAC";
    const std::string smile = "\xF0\x9F\x98\x80";
    const auto times = [](std::size_t n, const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // `stored` is the text expected in the field at `offset`; `width` counts the whole field with
    // its last byte, which text does not reach.
    struct Case {
        const char* name;
        std::string argument;
        std::size_t offset;
        std::size_t width;
        std::string stored;
    };
    // "LOGC=" and 249 characters make 254 bytes. A two-byte character behind them would have one
    // byte inside the 255 and one outside, so it is dropped whole. With 248 it ends exactly at 255
    // and is kept.
    const std::string x249(249, 'x');
    // A reel name has room for 39 bytes: 37 + 2 fits, while 38 + 2, 37 + 3 and 36 + 4 make 40 and
    // lose the last character. A timecode has 15, so seven two-byte characters (14) stay and an
    // eighth does not. The last case has a byte after the cut that is not valid UTF-8; the
    // argument then counts as plain bytes, and half a character is left at the end.
    const Case cases[] = {
        {"reel: a last two-byte character that does not fit", "REEL=" + std::string(38, 'a') + a, ext_offset::reel_name,
         ext_width::reel_name, std::string(38, 'a')},
        {"reel: one that just fits", "REEL=" + std::string(37, 'a') + a, ext_offset::reel_name, ext_width::reel_name,
         std::string(37, 'a') + a},
        {"reel: three bytes", "REEL=" + std::string(37, 'a') + euro, ext_offset::reel_name, ext_width::reel_name,
         std::string(37, 'a')},
        {"reel: four bytes", "REEL=" + std::string(36, 'a') + smile + "b", ext_offset::reel_name,
         ext_width::reel_name, std::string(36, 'a')},
        {"timecode: ten two-byte characters", "TIMC=" + times(10, u), ext_offset::timecode, ext_width::timecode,
         times(7, u)},
        {"log: the working copy keeps whole characters", "LOGC=" + x249 + a + "yy", ext_offset::log_comment,
         ext_width::log_comment, x249},
        {"log: a character that ends the working copy", "LOGC=" + std::string(248, 'x') + a,
         ext_offset::log_comment, ext_width::log_comment, std::string(248, 'x') + a},
        // Not UTF-8: cut where the room ends, as always.
        {"reel: a lone lead byte", "REEL=" + std::string(38, 'a') + "\xC3\xC3", ext_offset::reel_name,
         ext_width::reel_name, std::string(38, 'a') + "\xC3"},
        {"reel: Latin-1", "REEL=" + std::string(38, 'a') + "\xE4\xFC", ext_offset::reel_name, ext_width::reel_name,
         std::string(38, 'a') + "\xE4"},
        {"log: invalid after the cut", "LOGC=" + x249 + a + "\xFF", ext_offset::log_comment, ext_width::log_comment,
         x249 + "\xC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the length given to memset below from going under zero, where an unsigned value
        // would become huge.
        ASSERT_LT(c.stored.size(), c.width);
        Record record = PatternRecord();
        Record expected = record;
        std::memcpy(expected.data() + c.offset, c.stored.data(), c.stored.size());
        // A stored text clears the rest of the field up to, but not including, the last byte,
        // which keeps its background value.
        std::memset(expected.data() + c.offset + c.stored.size(), 0, c.width - 1 - c.stored.size());
        CodecExtHeader header{std::span<std::uint8_t>(record)};
        EXPECT_EQ(ApplyTagArgument(header, c.argument.c_str(), events::DefaultPrinter()), 1);
        const auto field = [&c](const Record& r) {
            return std::string(reinterpret_cast<const char*>(r.data() + c.offset), c.width - 1);
        };
        // Compared first on its own, so that a failure shows the text and not only that the
        // records differ.
        EXPECT_EQ(field(record), field(expected));
        EXPECT_TRUE(record == expected);
    }
}

TEST(ApplyTagArgument, RefusedValuesLeaveLaterArgumentsWorking) {
    Record record = PatternRecord();
    CodecExtHeader header{std::span<std::uint8_t>(record)};
    OutputCapture capture;
    // A refused value prints its message once and still returns 1, because the tag was recognised.
    // Nothing of it is stored, and the valid white balance that follows goes in as usual.
    EXPECT_EQ(ApplyTagArgument(header, "WBAL=0,0,0", events::DefaultPrinter()), 1);
    EXPECT_EQ(ApplyTagArgument(header, "COLM=99", events::DefaultPrinter()), 1);
    EXPECT_EQ(ApplyTagArgument(header, "WBAL=2,3,4", events::DefaultPrinter()), 1);
    EXPECT_EQ(capture.text(), "invalid whitebalance\ninvalid color matrix\n");
    EXPECT_EQ(header.white_balance(0), 2.0f);
    // Gain 2 is the second green, which repeats the argument's middle number.
    EXPECT_EQ(header.white_balance(2), 3.0f);
    EXPECT_EQ(header.white_balance(3), 4.0f);
}

// The result counts every recognised tag alike; the outcome tells a value
// taken from one refused and from an argument that sets nothing, and only
// a stored one leaves a strict run clean.
TEST(ApplyTagArgument, TellsAStoredValueFromARefusedOneAndFromNothing) {
    // Refused does not imply a message: a date or time in a wrong form is refused without one, as
    // the table of cases above shows. A missing "0x" is no refusal, it stores 0.
    const std::pair<const char*, TagOutcome> cases[] = {
        {"TAKE=3", TagOutcome::Stored},
        {"LCRC=ab12", TagOutcome::Stored},  // stores 0, as a mistyped number does
        {"WBAL=0.5,1,1", TagOutcome::Refused},
        {"COLM=10.5", TagOutcome::Refused},
        {"DATE=2007/1/2", TagOutcome::Refused},
        {"TIME=15:24", TagOutcome::Refused},
        {"Director=Jane Sample", TagOutcome::Nothing},
        {"TAKE=", TagOutcome::Nothing},
        {"", TagOutcome::Nothing},
    };
    DiscardedOutput quiet;
    // Declared after `quiet`, so it is destroyed first and the output is switched back while
    // `quiet` still exists.
    ScopedOutput scope(quiet);
    for (const auto& [text, outcome] : cases) {
        SCOPED_TRACE(text);
        Record record = PatternRecord();
        CodecExtHeader header{std::span<std::uint8_t>(record)};
        // Starts as Stored, so a call that failed to set it would be caught in the Refused and
        // Nothing cases.
        TagOutcome got = TagOutcome::Stored;
        events::ClipLog told;
        ApplyTagArgument(header, text, told, &got);
        EXPECT_EQ(got, outcome);
        // Nothing counts as badly as Refused here: an argument that set no field also keeps the
        // log from being clean.
        EXPECT_EQ(told.level(), outcome == TagOutcome::Stored ? events::ExitLevel::Clean : events::ExitLevel::Refused);
        // Storing into the record in memory does not by itself report the clip as changed.
        EXPECT_EQ(told.outcome(), events::Outcome::Unchanged);
    }
}

// A record that the bytes read cut short: the tags must not write past them.
TEST(ApplyTagArgument, WritesNothingPastAShortRecord) {
    Record backing = PatternRecord();
    // The buffer keeps its full length and only the view is short, so a write past the view lands
    // in memory that can be compared with this copy.
    const Record original = backing;
    constexpr std::size_t kAvailable = ext_offset::scene_number + 1;  // half of scene_number
    CodecExtHeader header{std::span<std::uint8_t>(backing.data(), kAvailable)};
    // Fields that lie at or behind the cut. SCEN is the hardest of them: one of its two bytes is
    // inside the view and the other is not.
    for (const char* arg : {"SCEN=9", "CAMR=9", "DATE=2020/02/03", "PROJ=9", "PRCS=9", "BFMT=9"}) {
        // The result is still 1: it speaks of the tag, not of whether the record had room for the
        // field.
        EXPECT_EQ(ApplyTagArgument(header, arg, events::DefaultPrinter()), 1) << arg;
    }
    for (std::size_t i = kAvailable; i < backing.size(); ++i) ASSERT_EQ(backing[i], original[i]) << "byte " << i;
}

}  // namespace
}  // namespace sw
