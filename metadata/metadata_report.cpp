/*
 * Turns one record into a fixed run of labelled text lines: names and comment first, then numbers,
 * date and time, then colour values and process flags. Values are read through the header's
 * accessors and not range-checked, so the text shows what the record holds. The fuzz target
 * compares this text between passes, so it must depend on the record alone.
 */
#include "metadata/metadata_report.h"

#include <cstdint>
#include <string_view>

#include "core/output.h"

namespace sw {

namespace {

// Bounded, so a field that fills its width without a NUL prints its own
// bytes and nothing of the field behind it.
int Width(std::string_view text) { return static_cast<int>(text.size()); }
// A field outside the bytes read comes back as an empty view with no data.
const char* Chars(std::string_view text) { return text.empty() ? "" : text.data(); }

}  // namespace

// The four letters in brackets are the names ApplyTagArgument accepts; BFMT can be set there but
// has no line here.
void PrintCurrentMetadata(const CodecExtHeader& header) {
    Print("Current Metadata : \n\n");
    const std::string_view timecode = header.timecode();
    Print(" (TIMC) Timecode string : %.*s\n", Width(timecode), Chars(timecode));
    const std::string_view reel_name = header.reel_name();
    Print(" (REEL) Reel name : %.*s\n", Width(reel_name), Chars(reel_name));
    const std::string_view log_comment = header.log_comment();
    Print(" (LOGC) Log comment : %.*s\n", Width(log_comment), Chars(log_comment));
    Print("\n");
    Print(" (TAKE) Take number : %d\n", static_cast<int>(header.take_number()));
    Print(" (SHOT) Shot number : %d\n", static_cast<int>(header.shot_number()));
    Print(" (SCEN) Scene number : %d\n", static_cast<int>(header.scene_number()));
    Print(" (CAMR) Camera number : %d\n", static_cast<int>(header.camera_number()));
    // Stored unsigned: PROJ=-1 wraps to 0xFFFFFFFF, and the signed cast prints it as -1 again.
    Print(" (PROJ) Project number : %d\n", static_cast<int>(static_cast<std::int32_t>(header.project_number())));
    Print(" (DATE) Shot date (yyyy-mm-dd) : %04d-%02d-%02d\n", static_cast<int>(header.shot_year()),
          static_cast<int>(header.shot_month()), static_cast<int>(header.shot_day()));
    Print(" (TIME) Shot time (hh:mm:ss) : %02d:%02d:%02d\n", static_cast<int>(header.shot_hour()),
          static_cast<int>(header.shot_minute()), static_cast<int>(header.shot_second()));
    Print("\n");

    Print(" (COLM) Color Matrix (12 floats) : ");
    for (std::size_t i = 0; i < ext_width::matrix_values; ++i) {
        const float v = header.color_matrix(i);
        // Only exact 0 and 1 print short; 0.999 takes the last branch and prints 1.00.
        if (v == 0.0f) {
            Print("0");  // -0.0 too: it compares equal
        } else if (v == 1.0f) {
            Print("1");
        } else {
            Print("%1.2f", static_cast<double>(v));
        }
        Print("%c", i + 1 < ext_width::matrix_values ? ',' : '\n');
    }

    // Blue is index 3, since StoreWhiteBalance puts green in both 1 and 2.
    Print(" (WBAL) White balance (r,g,b) : %1.3f,%1.3f,%1.3f\n", static_cast<double>(header.white_balance(0)),
          static_cast<double>(header.white_balance(1)), static_cast<double>(header.white_balance(3)));
    Print(" (LCRC) Lock file code : 0x%08X\n", static_cast<unsigned>(header.look_file_code()));

    const std::uint32_t flags = header.process_flags();
    // The number shows every bit, the words only the low four: 9 prints "9 ( Active LUT )".
    Print(" (PRCS) process flags : %d ( ", static_cast<int>(static_cast<std::int32_t>(flags)));
    if (flags & 1u) Print("Active ");
    if (flags & 2u) Print("Matrix ");
    if (flags & 4u) Print("WB ");
    if (flags & 8u) Print("LUT ");
    Print(")\n");
}

}  // namespace sw
