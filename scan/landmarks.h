#pragma once
// The landmark tests both passes share: the fast one and the plain one it is
// held against differ only in which offsets they try.
#include <cstdint>

#include "core/file_buffer.h"
#include "exthdr/codec_ext_header.h"

namespace sw::landmarks {

inline constexpr std::uint8_t MAGIC_BYTES[4] = {0x78, 0x56, 0x34, 0x12};

// A record whose codes lie beyond the bytes read is not one the tool may
// act on: it counts as a kind other than 1.
inline bool RecordUsable(FileBuffer& buffer, Offset at, bool needVariant) {
    CodecExtHeader record(buffer, at);
    if (!record.HasField(ext_offset::kind_code, 4) || !record.HasField(ext_offset::variant_code, 4)) return false;
    return record.kind_code() == 1 && (!needVariant || record.variant_code() == 4);
}

// "00d" eight bytes back (the id of a frame of stream 0, fourth character
// free), then tag 1 with any value below 256 and tag 2 with the value 4.
inline bool IsFirstVideoFrame(const FileBuffer& buffer, std::int64_t p) {
    if (!buffer.Matches(p - 8, "00d", 3) || !buffer.Holds(p, 8)) return false;
    const std::span<const std::uint8_t> d = buffer.View(p, 8);
    return d[0] == 0x00 && d[1] == 0x01 && d[2] == 0x00 && d[4] == 0x00 && d[5] == 0x02 && d[6] == 0x00 &&
           d[7] == 0x04;
}

}  // namespace sw::landmarks
