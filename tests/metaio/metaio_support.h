#pragma once
// A record of the current layout to read and store fields in, over bytes
// of its own: a background that no field holds by chance.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "exthdr/codec_ext_header.h"
#include "tools/avi_builder.h"

namespace sw::metaio {

struct TestRecord {
    std::array<std::uint8_t, CURRENT_EXT_HEADER_SIZE> bytes{};
    CodecExtHeader view{std::span<std::uint8_t>(bytes)};

    // `size` is the size the record says it has; its bytes are always the
    // current layout's.
    explicit TestRecord(std::uint32_t version = 7, std::uint32_t size = CURRENT_EXT_HEADER_SIZE) {
        const avi::Bytes laid = avi::RecordBuilder()
                                    .Version(version)
                                    .StoredSize(size)
                                    .Background(0xEE)
                                    .With([](CodecExtHeader& r) {
                                        r.set_timecode("");
                                        r.set_reel_name("");
                                        r.set_log_comment("");
                                    })
                                    .Build();
        std::copy(laid.begin(), laid.end(), bytes.begin());
    }
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // The same bytes, seen through a view that holds only the first `n`.
    CodecExtHeader Cut(std::size_t n) { return CodecExtHeader{std::span<std::uint8_t>(bytes.data(), n)}; }

    // Every field of the fourteen tags and BFMT, with values a test can name.
    void Fill() { avi::FillEveryField(view); }
};

}  // namespace sw::metaio
