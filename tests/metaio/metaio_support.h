#pragma once
// A record of the current layout to read and store fields in, over bytes
// of its own: a background that no field holds by chance.
#include <array>
#include <cstdint>
#include <span>

#include "exthdr/codec_ext_header.h"

namespace sw::metaio {

struct TestRecord {
    std::array<std::uint8_t, CURRENT_EXT_HEADER_SIZE> bytes{};
    CodecExtHeader view{std::span<std::uint8_t>(bytes)};

    explicit TestRecord(std::uint32_t version = 7, std::uint32_t size = CURRENT_EXT_HEADER_SIZE) {
        bytes.fill(0xEE);
        view.set_magic(EXT_HEADER_MAGIC);
        view.set_size(size);
        view.set_version(version);
        view.set_timecode("");
        view.set_reel_name("");
        view.set_log_comment("");
    }
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // The same bytes, seen through a view that holds only the first `n`.
    CodecExtHeader Cut(std::size_t n) { return CodecExtHeader{std::span<std::uint8_t>(bytes.data(), n)}; }

    // Every field of the fourteen tags and BFMT, with values a test can name.
    void Fill() {
        view.set_timecode("01:02:03:04");
        view.set_reel_name("A001C002");
        view.set_log_comment("Take two, \"wind\"\nsecond line");
        view.set_take_number(65535);
        view.set_shot_number(12);
        view.set_scene_number(42);
        view.set_camera_number(255);
        view.set_project_number(7);
        view.set_shot_year(2007);
        view.set_shot_month(1);
        view.set_shot_day(2);
        view.set_shot_hour(15);
        view.set_shot_minute(24);
        view.set_shot_second(5);
        const float m[12] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.2f, -0.25f};
        for (std::size_t i = 0; i < 12; ++i) view.set_color_matrix(i, m[i]);
        view.set_white_balance(0, 1.0f);
        view.set_white_balance(1, 1.245f);
        view.set_white_balance(2, 1.245f);
        view.set_white_balance(3, 2.344f);
        view.set_look_file_code(0xab12cd34u);
        view.set_process_flags(9);
        view.set_bfmt(3);
    }
};

}  // namespace sw::metaio
