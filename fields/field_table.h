#pragma once
// The clip metadata the tool reads and writes, one row per tag: where the
// field lies in the record, what kind of value it holds, how a tag
// argument and a tags file's cell may set it, and where each output shows
// it. Every output, check and parser walks this table; the generic code of
// each kind is written once (field_value, report_form, and the parser, the
// cell check and the CSV, JSON and dry-run forms in their own folders).
//
// Adding a field is one row here, at the end; DEVELOPERS.md has the recipe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "events/event.h"
#include "exthdr/codec_ext_header.h"

namespace sw::fields {

// The tags by their rows' places; a row without a name here is still a
// tag (Tag{n}), found by its code.
enum class Tag : std::uint8_t { TIMC, DATE, TIME, REEL, LOGC, TAKE, SHOT, SCEN, CAMR, PROJ, WBAL, COLM, LCRC, PRCS, BFMT };

enum class Kind : std::uint8_t {
    Text,    // `width` bytes, NUL-terminated when shorter
    U8,      // unsigned, shown in decimal
    U16,
    U32,
    Hex32,   // a u32 shown as 0x and eight upper-case hex digits
    Date,    // u16 year, u8 month, u8 day, at `parts`
    Time,    // u8 hour, minute, second, at `parts`
    Gains,   // f32 red, green, second green, blue
    Matrix,  // f32 x 12, row after row
};

// Where a field lies in the record: the stretch [offset, offset + width),
// and for a date or a time where each of its three numbers lies.
struct Layout {
    Kind kind = Kind::Text;
    std::size_t offset = 0;
    std::size_t width = 0;
    std::array<std::size_t, 3> parts{};
};

constexpr Layout TextAt(std::size_t offset, std::size_t width) { return {Kind::Text, offset, width, {}}; }
constexpr Layout U8At(std::size_t offset) { return {Kind::U8, offset, 1, {}}; }
constexpr Layout U16At(std::size_t offset) { return {Kind::U16, offset, 2, {}}; }
constexpr Layout U32At(std::size_t offset) { return {Kind::U32, offset, 4, {}}; }
constexpr Layout Hex32At(std::size_t offset) { return {Kind::Hex32, offset, 4, {}}; }
constexpr Layout GainsAt(std::size_t offset) { return {Kind::Gains, offset, 4 * ext_width::gain_values, {}}; }
constexpr Layout MatrixAt(std::size_t offset) { return {Kind::Matrix, offset, 4 * ext_width::matrix_values, {}}; }
// Three numbers, the first `firstWidth` bytes wide, the others one byte.
constexpr Layout TripleAt(Kind kind, std::size_t firstWidth, std::size_t a, std::size_t b, std::size_t c) {
    std::size_t from = a, to = a + firstWidth;
    for (std::size_t p : {b, c}) {
        from = p < from ? p : from;
        to = p + 1 > to ? p + 1 : to;
    }
    return {kind, from, to - from, {a, b, c}};
}
constexpr Layout DateAt(std::size_t year, std::size_t month, std::size_t day) {
    return TripleAt(Kind::Date, 2, year, month, day);
}
constexpr Layout TimeAt(std::size_t hour, std::size_t minute, std::size_t second) {
    return TripleAt(Kind::Time, 1, hour, minute, second);
}

// The values a tags file's cell may give: whole numbers for U8 to U32,
// every gain, every matrix value; both ends included.
struct Range {
    double low = 0;
    double high = 0;
    constexpr bool Contains(double v) const { return v >= low && v <= high; }  // NaN is not
};

// Where the reports ("Current Metadata" and --report) show the field: by
// `group`, set apart by an empty line, then by `order` within it.
struct ReportPlace {
    std::uint8_t group = 0;
    std::uint8_t order = 0;
};

struct FieldRow {
    std::string_view code;  // four upper-case letters
    Layout layout;
    std::string_view label;  // the reports' words for it
    ReportPlace report;
    // Whether the "Current Metadata" report shows it, and the usage text's
    // lines for it: both fixed as the tool has always printed them, so that
    // a field added later is in neither (--report shows every field).
    bool inCurrentMetadata = false;
    std::string_view usage = {};
    // --help's line for it: a value that is stored as typed, and what the
    // field holds. Every field has one.
    std::array<std::string_view, 2> help = {};
    Range range = {};
    // A tag argument's side effects: the text is also stored at `firstCopy`
    // while that field is empty; then each `raise` field that holds 0 is set
    // to 1, in order.
    std::optional<std::size_t> firstCopy = {};
    std::array<std::optional<Tag>, 2> raise = {};
    // Told when a tag argument's value is refused; none: refused quietly.
    std::optional<events::Message> refusal = {};
    // The names the reports give bits 1, 2, 4 and 8 of the number.
    std::array<std::string_view, 4> flagNames = {};
};

// In the usage text's order, BFMT last: the order of the usage text's codes,
// the CSV columns and the JSON keys.
inline constexpr auto FIELDS = [] {
    namespace o = ext_offset;
    namespace w = ext_width;
    constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();
    return std::array{
        FieldRow{.code = "TIMC", .layout = TextAt(o::timecode, w::timecode),
                 .label = "Timecode string", .report = {1, 1}, .inCurrentMetadata = true,
                 .usage = "    TIMC=00:00:00:00                  timecode\n",
                 .help = {"TIMC=01:00:00:00", "timecode text, 15 bytes at most"},
                 .firstCopy = o::first_timecode},
        FieldRow{.code = "DATE", .layout = DateAt(o::shot_year, o::shot_month, o::shot_day),
                 .label = "Shot date (yyyy-mm-dd)", .report = {2, 6}, .inCurrentMetadata = true,
                 .usage = "    DATE=yyyy/mm/dd                   date\n",
                 .help = {"DATE=2007/01/02", "shot date, yyyy/mm/dd"}},
        FieldRow{.code = "TIME", .layout = TimeAt(o::shot_hour, o::shot_minute, o::shot_second),
                 .label = "Shot time (hh:mm:ss)", .report = {2, 7}, .inCurrentMetadata = true,
                 .usage = "    TIME=hh:mm:ss                     time (24hr)\n",
                 .help = {"TIME=15:24:05", "shot time, hh:mm:ss (24 hours)"}},
        FieldRow{.code = "REEL", .layout = TextAt(o::reel_name, w::reel_name),
                 .label = "Reel name", .report = {1, 2}, .inCurrentMetadata = true,
                 .usage = "    REEL=reel_name                    reelname\n",
                 .help = {"REEL=A001", "reel name, 39 bytes at most"},
                 .firstCopy = o::first_reel_name},
        FieldRow{.code = "LOGC", .layout = TextAt(o::log_comment, w::log_comment),
                 .label = "Log comment", .report = {1, 3}, .inCurrentMetadata = true,
                 .usage = "    LOGC=comments                     log comments\n",
                 .help = {"\"LOGC=New Shot\"", "log comment, 250 bytes at most"}},
        FieldRow{.code = "TAKE", .layout = U16At(o::take_number),
                 .label = "Take number", .report = {2, 1}, .inCurrentMetadata = true,
                 .usage = "    TAKE=1                            take 1 to 65535\n",
                 .help = {"TAKE=1", "take number, 1 to 65535"},
                 .range = {1, 65535}},
        FieldRow{.code = "SHOT", .layout = U16At(o::shot_number),
                 .label = "Shot number", .report = {2, 2}, .inCurrentMetadata = true,
                 .usage = "    SHOT=2                            shot 1 to 65535\n",
                 .help = {"SHOT=2", "shot number, 1 to 65535 (an empty take becomes 1)"},
                 .range = {1, 65535}, .raise = {Tag::TAKE}},
        FieldRow{.code = "SCEN", .layout = U16At(o::scene_number),
                 .label = "Scene number", .report = {2, 3}, .inCurrentMetadata = true,
                 .usage = "    SCEN=42                           scene 1 to 65535\n",
                 .help = {"SCEN=42", "scene number, 1 to 65535 (an empty shot and take become 1)"},
                 .range = {1, 65535}, .raise = {Tag::SHOT, Tag::TAKE}},
        FieldRow{.code = "CAMR", .layout = U8At(o::camera_number),
                 .label = "Camera number", .report = {2, 4}, .inCurrentMetadata = true,
                 .usage = "    CAMR=1                            camera num 1 to 255\n",
                 .help = {"CAMR=1", "camera number, 1 to 255"},
                 .range = {1, 255}},
        FieldRow{.code = "PROJ", .layout = U32At(o::project_number),
                 .label = "Project number", .report = {2, 5}, .inCurrentMetadata = true,
                 .usage = "    PROJ=5                            project num 1 to 255\n",
                 .help = {"PROJ=5", "project number, 1 to 255"},
                 .range = {1, 255}},
        FieldRow{.code = "WBAL", .layout = GainsAt(o::white_balance),
                 .label = "White balance (r,g,b)", .report = {3, 2}, .inCurrentMetadata = true,
                 .usage = "    WBAL=1.0,1.245,2.344              white balance Red,Grn,Blu\n",
                 .help = {"WBAL=1.0,1.245,2.344", "white balance gains red,green,blue, each at least 1.0"},
                 .range = {1.0, NO_LIMIT}, .refusal = events::Message::InvalidWhiteBalance},
        FieldRow{.code = "COLM", .layout = MatrixAt(o::color_matrix),
                 .label = "Color Matrix (12 floats)", .report = {3, 1}, .inCurrentMetadata = true,
                 .usage = "    COLM=1,0,0,0,0,2,0,0,0,0,1.2,0    color matrix 3x4\n",
                 .help = {"COLM=1,0,0,0,0,2,0,0,0,0,1.2,0", "twelve colour matrix values, each within -10 to 10"},
                 .range = {-10.0, 10.0}, .refusal = events::Message::InvalidColorMatrix},
        FieldRow{.code = "LCRC", .layout = Hex32At(o::look_file_code),
                 .label = "Lock file code", .report = {3, 3}, .inCurrentMetadata = true,
                 .usage = "    LCRC=0xab12cd34                   look file code\n",
                 .help = {"LCRC=0xab12cd34", "look file code, 0x and up to eight hex digits"}},
        FieldRow{.code = "PRCS", .layout = U32At(o::process_flags),
                 .label = "process flags", .report = {3, 4}, .inCurrentMetadata = true,
                 .usage = "    PRCS=9                            processing flags (summed):\n"
                          "         1=Activate Metadata Set      2=Use Color Matrix\n"
                          "         4=Use White Balance          8=Use 3D-LUT\n",
                 .help = {"PRCS=9", "processing flags, summed: 1 metadata set, 2 colour matrix, 4 white balance, 8 3D LUT"},
                 .range = {0, 15}, .flagNames = {"Active ", "Matrix ", "WB ", "LUT "}},
        FieldRow{.code = "BFMT", .layout = U8At(o::bfmt),
                 .label = "Format byte", .report = {3, 5},
                 .help = {"BFMT=0", "a format byte, 0 to 255"},
                 .range = {0, 255}},
    };
}();

constexpr std::size_t TAG_COUNT = FIELDS.size();

constexpr std::size_t Index(Tag tag) { return static_cast<std::size_t>(tag); }
constexpr const FieldRow& Row(Tag tag) { return FIELDS[Index(tag)]; }

// Every tag, in the table's order.
inline constexpr std::array<Tag, TAG_COUNT> ALL_TAGS = [] {
    std::array<Tag, TAG_COUNT> tags{};
    for (std::size_t i = 0; i < TAG_COUNT; ++i) tags[i] = static_cast<Tag>(i);
    return tags;
}();

// The reports' order: by group, then by order within it.
inline constexpr std::array<Tag, TAG_COUNT> REPORT_ORDER = [] {
    std::array<Tag, TAG_COUNT> tags = ALL_TAGS;
    const auto before = [](Tag a, Tag b) {
        const ReportPlace& x = Row(a).report;
        const ReportPlace& y = Row(b).report;
        return x.group != y.group ? x.group < y.group : x.order < y.order;
    };
    for (std::size_t i = 1; i < tags.size(); ++i) {  // stable, and constexpr
        for (std::size_t j = i; j > 0 && before(tags[j], tags[j - 1]); --j) std::swap(tags[j], tags[j - 1]);
    }
    return tags;
}();

constexpr std::string_view TagCode(Tag tag) { return Row(tag).code; }
// Exact match of the four letters; anything else is no tag.
constexpr std::optional<Tag> TagFromCode(std::string_view code) {
    for (Tag tag : ALL_TAGS) {
        if (Row(tag).code == code) return tag;
    }
    return std::nullopt;
}

// Characters a text field stores at most (its last byte is kept for the
// terminator); 0 for the other kinds.
constexpr std::size_t TextCapacity(Tag tag) {
    const Layout& at = Row(tag).layout;
    return at.kind == Kind::Text ? at.width - 1 : 0;
}

// The field a text tag argument also fills while it is empty.
constexpr std::optional<Layout> FirstCopy(Tag tag) {
    const FieldRow& row = Row(tag);
    if (!row.firstCopy) return std::nullopt;
    return TextAt(*row.firstCopy, row.layout.width);
}

}  // namespace sw::fields
