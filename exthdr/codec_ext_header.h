#pragma once
// A view of the codec's private record where it lies in the file buffer.
// Fields are addressed at fixed offsets whatever the record's version or
// size; the view never reaches past the bytes it was given: a getter for a
// field outside them reads 0 (or empty text) and a setter writes nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/file_buffer.h"

namespace sw {

constexpr std::uint32_t CURRENT_EXT_HEADER_SIZE = 896;
constexpr std::uint32_t CURRENT_EXT_HEADER_VERSION = 7;
constexpr std::uint32_t EXT_HEADER_MAGIC = 0x12345678;

// Byte offsets from the record's first byte (its magic).
namespace ext_offset {
constexpr std::size_t magic = 0;
constexpr std::size_t size = 4;
constexpr std::size_t version = 8;
constexpr std::size_t kind_code = 12;
constexpr std::size_t variant_code = 16;
constexpr std::size_t color_matrix = 24;         // f32 x 12
constexpr std::size_t second_color_matrix = 72;  // f32 x 12
constexpr std::size_t first_timecode = 120;      // char[16]
constexpr std::size_t timecode = 136;            // char[16]
constexpr std::size_t first_reel_name = 152;     // char[40]
constexpr std::size_t reel_name = 192;           // char[40]
constexpr std::size_t log_comment = 232;         // char[256]
constexpr std::size_t unity_factors = 492;       // f32 x 4
constexpr std::size_t white_balance = 508;       // f32 x 4: red, green, green, blue
constexpr std::size_t look_file_code = 568;
constexpr std::size_t process_flags = 580;
constexpr std::size_t take_number = 616;
constexpr std::size_t shot_number = 618;
constexpr std::size_t scene_number = 620;
constexpr std::size_t camera_number = 623;
constexpr std::size_t shot_year = 624;
constexpr std::size_t shot_month = 626;
constexpr std::size_t shot_day = 627;
constexpr std::size_t shot_hour = 628;
constexpr std::size_t shot_minute = 629;
constexpr std::size_t shot_second = 630;
constexpr std::size_t bfmt = 631;
constexpr std::size_t unit_pair = 636;  // u16 x 2
constexpr std::size_t project_number = 704;
// Where the versions 0 to 3 layout stops agreeing with the current one.
constexpr std::size_t old_layout_end = 492;
// The stretch an upgrade of versions 0 to 3 clears.
constexpr std::size_t cleared_from = 524;
}  // namespace ext_offset

namespace ext_width {
constexpr std::size_t timecode = 16;
constexpr std::size_t reel_name = 40;
constexpr std::size_t log_comment = 256;
constexpr std::size_t matrix_values = 12;
constexpr std::size_t gain_values = 4;
}  // namespace ext_width

class CodecExtHeader {
public:
    // The record at `at` in the buffer's bytes read; every write goes
    // through the buffer, which records it.
    CodecExtHeader(FileBuffer& buffer, Offset at);
    // A record over loose bytes outside any file buffer (tests, tools),
    // written in place.
    explicit CodecExtHeader(std::span<std::uint8_t> bytes) : loose_(bytes.data()), avail_(bytes.size()) {}

    bool HasField(std::size_t offset, std::size_t width) const {
        return width <= avail_ && offset <= avail_ - width;
    }
    // The whole current layout lies inside the bytes read.
    bool Complete() const { return avail_ >= CURRENT_EXT_HEADER_SIZE; }

    // Raw stretches at offsets from the record's first byte, for the
    // upgrade's moves and fills; like the setters, each writes nothing
    // unless the whole stretch lies inside the record's bytes.
    void Write(std::size_t offset, const void* bytes, std::size_t n);
    void Fill(std::size_t offset, std::uint8_t value, std::size_t n);
    // Bit for bit, overlapping stretches as memmove would.
    void Copy(std::size_t to, std::size_t from, std::size_t n);

    std::uint32_t magic() const { return U32(ext_offset::magic); }
    void set_magic(std::uint32_t v) { SetU32(ext_offset::magic, v); }
    std::uint32_t size() const { return U32(ext_offset::size); }
    void set_size(std::uint32_t v) { SetU32(ext_offset::size, v); }
    std::uint32_t version() const { return U32(ext_offset::version); }
    void set_version(std::uint32_t v) { SetU32(ext_offset::version, v); }
    std::uint32_t kind_code() const { return U32(ext_offset::kind_code); }
    void set_kind_code(std::uint32_t v) { SetU32(ext_offset::kind_code, v); }
    std::uint32_t variant_code() const { return U32(ext_offset::variant_code); }
    void set_variant_code(std::uint32_t v) { SetU32(ext_offset::variant_code, v); }

    float color_matrix(std::size_t i) const { return F32(ext_offset::color_matrix + 4 * i); }
    void set_color_matrix(std::size_t i, float v) { SetF32(ext_offset::color_matrix + 4 * i, v); }
    float second_color_matrix(std::size_t i) const { return F32(ext_offset::second_color_matrix + 4 * i); }
    void set_second_color_matrix(std::size_t i, float v) { SetF32(ext_offset::second_color_matrix + 4 * i, v); }

    std::string_view first_timecode() const { return Text(ext_offset::first_timecode, ext_width::timecode); }
    void set_first_timecode(std::string_view v) { SetText(ext_offset::first_timecode, ext_width::timecode, v); }
    std::string_view timecode() const { return Text(ext_offset::timecode, ext_width::timecode); }
    void set_timecode(std::string_view v) { SetText(ext_offset::timecode, ext_width::timecode, v); }
    std::string_view first_reel_name() const { return Text(ext_offset::first_reel_name, ext_width::reel_name); }
    void set_first_reel_name(std::string_view v) { SetText(ext_offset::first_reel_name, ext_width::reel_name, v); }
    std::string_view reel_name() const { return Text(ext_offset::reel_name, ext_width::reel_name); }
    void set_reel_name(std::string_view v) { SetText(ext_offset::reel_name, ext_width::reel_name, v); }
    std::string_view log_comment() const { return Text(ext_offset::log_comment, ext_width::log_comment); }
    void set_log_comment(std::string_view v) { SetText(ext_offset::log_comment, ext_width::log_comment, v); }

    float unity_factors(std::size_t i) const { return F32(ext_offset::unity_factors + 4 * i); }
    void set_unity_factors(std::size_t i, float v) { SetF32(ext_offset::unity_factors + 4 * i, v); }
    float white_balance(std::size_t i) const { return F32(ext_offset::white_balance + 4 * i); }
    void set_white_balance(std::size_t i, float v) { SetF32(ext_offset::white_balance + 4 * i, v); }

    std::uint32_t look_file_code() const { return U32(ext_offset::look_file_code); }
    void set_look_file_code(std::uint32_t v) { SetU32(ext_offset::look_file_code, v); }
    std::uint32_t process_flags() const { return U32(ext_offset::process_flags); }
    void set_process_flags(std::uint32_t v) { SetU32(ext_offset::process_flags, v); }

    std::uint16_t take_number() const { return U16(ext_offset::take_number); }
    void set_take_number(std::uint16_t v) { SetU16(ext_offset::take_number, v); }
    std::uint16_t shot_number() const { return U16(ext_offset::shot_number); }
    void set_shot_number(std::uint16_t v) { SetU16(ext_offset::shot_number, v); }
    std::uint16_t scene_number() const { return U16(ext_offset::scene_number); }
    void set_scene_number(std::uint16_t v) { SetU16(ext_offset::scene_number, v); }
    std::uint8_t camera_number() const { return U8(ext_offset::camera_number); }
    void set_camera_number(std::uint8_t v) { SetU8(ext_offset::camera_number, v); }
    std::uint16_t shot_year() const { return U16(ext_offset::shot_year); }
    void set_shot_year(std::uint16_t v) { SetU16(ext_offset::shot_year, v); }
    std::uint8_t shot_month() const { return U8(ext_offset::shot_month); }
    void set_shot_month(std::uint8_t v) { SetU8(ext_offset::shot_month, v); }
    std::uint8_t shot_day() const { return U8(ext_offset::shot_day); }
    void set_shot_day(std::uint8_t v) { SetU8(ext_offset::shot_day, v); }
    std::uint8_t shot_hour() const { return U8(ext_offset::shot_hour); }
    void set_shot_hour(std::uint8_t v) { SetU8(ext_offset::shot_hour, v); }
    std::uint8_t shot_minute() const { return U8(ext_offset::shot_minute); }
    void set_shot_minute(std::uint8_t v) { SetU8(ext_offset::shot_minute, v); }
    std::uint8_t shot_second() const { return U8(ext_offset::shot_second); }
    void set_shot_second(std::uint8_t v) { SetU8(ext_offset::shot_second, v); }
    std::uint8_t bfmt() const { return U8(ext_offset::bfmt); }
    void set_bfmt(std::uint8_t v) { SetU8(ext_offset::bfmt, v); }
    std::uint16_t unit_pair(std::size_t i) const { return U16(ext_offset::unit_pair + 2 * i); }
    void set_unit_pair(std::size_t i, std::uint16_t v) { SetU16(ext_offset::unit_pair + 2 * i, v); }
    std::uint32_t project_number() const { return U32(ext_offset::project_number); }
    void set_project_number(std::uint32_t v) { SetU32(ext_offset::project_number, v); }

    // Any field by its offset and width, as the named accessors above read
    // and write it: for code that walks the fields by a table.
    std::uint8_t U8(std::size_t o) const {
        const std::uint8_t* p = Field(o, 1);
        return p != nullptr ? *p : 0;
    }
    std::uint16_t U16(std::size_t o) const {
        const std::uint8_t* p = Field(o, 2);
        return p != nullptr ? LoadLe16(p) : 0;
    }
    std::uint32_t U32(std::size_t o) const {
        const std::uint8_t* p = Field(o, 4);
        return p != nullptr ? LoadLe32(p) : 0;
    }
    float F32(std::size_t o) const {
        const std::uint8_t* p = Field(o, 4);
        return p != nullptr ? LoadLeF32(p) : 0.0f;
    }
    void SetU8(std::size_t o, std::uint8_t v) { Write(o, &v, 1); }
    void SetU16(std::size_t o, std::uint16_t v) {
        std::uint8_t b[2];
        StoreLe16(b, v);
        Write(o, b, sizeof b);
    }
    void SetU32(std::size_t o, std::uint32_t v) {
        std::uint8_t b[4];
        StoreLe32(b, v);
        Write(o, b, sizeof b);
    }
    void SetF32(std::size_t o, float v) {
        std::uint8_t b[4];
        StoreLeF32(b, v);
        Write(o, b, sizeof b);
    }
    // Text up to its NUL, or the whole field when it holds none.
    std::string_view Text(std::size_t o, std::size_t width) const;
    // At most width-1 bytes, zero-filled up to width-1; the field's last
    // byte is never written. Valid UTF-8 loses whole characters only.
    void SetText(std::size_t o, std::size_t width, std::string_view v);

private:
    // The field's bytes, or null when they are not all inside the record's.
    const std::uint8_t* Field(std::size_t o, std::size_t width) const;

    // Null for a record over loose bytes.
    FileBuffer* buffer_ = nullptr;
    std::uint8_t* loose_ = nullptr;
    Offset at_ = 0;
    std::size_t avail_ = 0;
};

}  // namespace sw
