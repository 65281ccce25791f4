/*
 * Pins the text of the current metadata report to the character, blanks and empty lines included.
 * Each test builds a record in memory, sets it up through a CodecExtHeader view and lets
 * TellCurrentMetadata print it into a capture. One test compares the whole report; the others pick
 * single lines by their tag in brackets, so that a case depends on its own field only.
 */
#include "metadata/metadata_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/event.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

using Record = avi::Bytes;

// The background is 0xEE rather than zero, so a text field does not end by chance: it has a NUL
// only where a case puts one.
Record FilledBackground() { return avi::RecordBuilder().Background(0xEE).Build(); }

// The capture has to be in place before the report is printed, and its text is taken before it
// goes out of scope.
std::string Report(const CodecExtHeader& header) {
    OutputCapture capture;
    TellCurrentMetadata(header, events::DefaultPrinter());
    return capture.text();
}

// The report's line that contains `marker`, with its "\n".
std::string LineWith(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    // Returned as text instead of failing here, so that the caller's comparison fails and shows
    // which marker was missing.
    if (at == std::string::npos) return "<no line with " + marker + ">";
    const std::size_t begin = text.rfind('\n', at) + 1;  // npos + 1 == 0
    const std::size_t end = text.find('\n', at);
    // The + 1 takes in the line's own "\n". A last line without one is returned up to the end of
    // the text.
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
}

void SetMatrix(CodecExtHeader& h, const std::array<float, 12>& m) {
    for (std::size_t i = 0; i < m.size(); ++i) h.set_color_matrix(i, m[i]);
}

TEST(TellCurrentMetadata, PrintsEveryLineOfAFilledRecord) {
    // Beside every field the report shows, the ones it leaves out.
    Record record = avi::RecordBuilder()
                        .Background(0xEE)
                        .EveryField()
                        .With([](CodecExtHeader& h) {
                            // Values that differ from the timecode and reel name shown, so a
                            // report that read the first copies instead would not match.
                            h.set_first_timecode("99:99:99:99");
                            h.set_first_reel_name("FIRST");
                            h.set_log_comment("Take two, wind");
                            h.set_white_balance(2, 7.5f);  // the second green is not shown
                        })
                        .Build();
    CodecExtHeader h{std::span<std::uint8_t>(record)};

    // The take is printed unsigned (65535), the white balance shows gains 0, 1 and 3 of the four,
    // and the flags 9 = 8 + 1 are spelled out as two names.
    EXPECT_EQ(Report(h),
              "Current Metadata : \n\n"
              " (TIMC) Timecode string : 01:02:03:04\n"
              " (REEL) Reel name : A001C002\n"
              " (LOGC) Log comment : Take two, wind\n"
              "\n"
              " (TAKE) Take number : 65535\n"
              " (SHOT) Shot number : 12\n"
              " (SCEN) Scene number : 42\n"
              " (CAMR) Camera number : 255\n"
              " (PROJ) Project number : 7\n"
              " (DATE) Shot date (yyyy-mm-dd) : 2007-01-02\n"
              " (TIME) Shot time (hh:mm:ss) : 15:24:05\n"
              "\n"
              " (COLM) Color Matrix (12 floats) : 1,0,0,0,0,2.00,0,0,0,0,1.20,-0.25\n"
              " (WBAL) White balance (r,g,b) : 1.000,1.245,2.344\n"
              " (LCRC) Lock file code : 0xAB12CD34\n"
              " (PRCS) process flags : 9 ( Active LUT )\n");
}

// One field's setup and the line it must give. `line` is a std::string because some expected lines
// are put together from repeated characters.
struct LineCase {
    const char* name;
    std::function<void(CodecExtHeader&)> setup;
    const char* marker;
    std::string line;
};

TEST(TellCurrentMetadata, FormatsSingleLines) {
    // The names follow the low four bits: 9 gives two of them, 2 gives Matrix and 15 gives all
    // four, while 16 has no name. The number itself is printed signed, so 0x80000002 shows as
    // -2147483648 + 2 = -2147483646 and still names Matrix.
    const auto flags = [](std::uint32_t v) { return [v](CodecExtHeader& h) { h.set_process_flags(v); }; };
    // Fills raw bytes over the whole width of a field, which leaves no NUL in it.
    const auto fillBytes = [](std::size_t offset, std::size_t n, char c) {
        return [=](CodecExtHeader& h) { h.Fill(offset, static_cast<std::uint8_t>(c), n); };
    };
    // Runs two setups on one record. The cases use it to fill another field with a different
    // letter, so a read that ran past the end of the first would bring that letter into the line.
    const auto chain = [](auto a, auto b) {
        return [=](CodecExtHeader& h) {
            a(h);
            b(h);
        };
    };

    const std::vector<LineCase> cases = {
        {"matrix: 0, -0, 1 short; everything else two decimals",
         [](CodecExtHeader& h) {
             // The short form depends on the stored value, not on the rounded one: 0.999 prints as
             // 1.00 and not 1, and 1e-45, the smallest positive float, as 0.00 and not 0. Zero of
             // either sign prints as 0, but -1 as -1.00.
             SetMatrix(h, {1, 0, -0.0f, -0.25f, 2.5f, 1.2f, 0.999f, -10, 0.004f, 1e-45f, -1, 3});
         },
         "(COLM)",
         " (COLM) Color Matrix (12 floats) : 1,0,0,-0.25,2.50,1.20,1.00,-10.00,0.00,0.00,-1.00,3.00\n"},
        {"flags 9", flags(9), "(PRCS)", " (PRCS) process flags : 9 ( Active LUT )\n"},
        {"flags 0", flags(0), "(PRCS)", " (PRCS) process flags : 0 ( )\n"},
        {"flags 16", flags(16), "(PRCS)", " (PRCS) process flags : 16 ( )\n"},
        {"flags 15", flags(15), "(PRCS)", " (PRCS) process flags : 15 ( Active Matrix WB LUT )\n"},
        {"flags with the top bit", flags(0x80000002u), "(PRCS)", " (PRCS) process flags : -2147483646 ( Matrix )\n"},
        {"project is signed", [](CodecExtHeader& h) { h.set_project_number(4294967295u); }, "(PROJ)",
         " (PROJ) Project number : -1\n"},
        {"empty text", [](CodecExtHeader& h) { h.set_reel_name(""); }, "(REEL)", " (REEL) Reel name : \n"},
        // Text fields that fill their width without a NUL stop at their own end.
        {"timecode without NUL",
         chain(fillBytes(ext_offset::timecode, 16, 'T'), fillBytes(ext_offset::first_reel_name, 40, 'F')), "(TIMC)",
         " (TIMC) Timecode string : " + std::string(16, 'T') + "\n"},
        {"reel name without NUL",
         chain(fillBytes(ext_offset::reel_name, 40, 'R'), fillBytes(ext_offset::log_comment, 256, 'L')), "(REEL)",
         " (REEL) Reel name : " + std::string(40, 'R') + "\n"},
        {"log comment without NUL", fillBytes(ext_offset::log_comment, 256, 'L'), "(LOGC)",
         " (LOGC) Log comment : " + std::string(256, 'L') + "\n"},
    };

    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no setup carries over into the next.
        Record record = FilledBackground();
        CodecExtHeader h{std::span<std::uint8_t>(record)};
        c.setup(h);
        EXPECT_EQ(LineWith(Report(h), c.marker), c.line);
    }
}

// Exactly sized, so a sanitizer build sees any read past the bytes given.
TEST(TellCurrentMetadata, ReadsNothingPastAShortRecord) {
    // Ends in the middle of the timecode: 8 of its 16 bytes are there.
    std::vector<std::uint8_t> bytes(ext_offset::timecode + 8, 0);
    std::memset(bytes.data() + ext_offset::timecode, 'T', 8);
    CodecExtHeader h{std::span<std::uint8_t>(bytes)};
    const std::string out = Report(h);
    // A text field that is cut by the end of the record reads as empty, although eight of its
    // characters are there. Fields wholly past the end read as empty text or 0.
    EXPECT_EQ(LineWith(out, "(TIMC)"), " (TIMC) Timecode string : \n");
    EXPECT_EQ(LineWith(out, "(LOGC)"), " (LOGC) Log comment : \n");
    EXPECT_EQ(LineWith(out, "(PRCS)"), " (PRCS) process flags : 0 ( )\n");
}

}  // namespace
}  // namespace sw
