/*
 * Assembles and splits integers byte by byte with shifts, so pointers need no alignment and the
 * host's own order never matters; the caller must guarantee that all two or four bytes at the
 * pointer exist, as nothing here checks a length.
 */
#pragma once
// The only place that knows about byte order: the AVI structures and the
// record are little-endian, the codec's sample tag words big-endian,
// whatever the host.
#include <bit>
#include <cstdint>

namespace sw {

inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    // Each byte is widened before its shift: a plain uint8_t promotes to signed int, where a top
    // byte of 0x80 or more shifted by 24 would reach the sign bit. Bytes 78 56 34 12 give
    // 0x12345678.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
// The bit pattern is carried over, not the numeric value, so NaN payloads and negative zero are
// not normalised here; 1.0f is stored as 00 00 80 3F.
inline float LoadLeF32(const std::uint8_t* p) { return std::bit_cast<float>(LoadLe32(p)); }
inline void StoreLeF32(std::uint8_t* p, float v) { StoreLe32(p, std::bit_cast<std::uint32_t>(v)); }
inline std::uint16_t LoadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// The first byte is the most significant: 00 14 03 C0 gives 0x001403C0, upper half 20, lower half
// 960.
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace sw
