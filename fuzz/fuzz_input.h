#pragma once
// How a fuzz input is laid out; the target reads it, the seed maker writes it.
//
//   byte 0    bit 0: restore the frame size (-o) instead of doubling it;
//             bit 1: list the first frame's metadata (-l);
//             (byte >> 2) % 5: how many tag arguments follow
//   per tag   one selector byte: below 0x80 it picks entry (selector % count)
//             of the target's dictionary of realistic arguments; 0x80 and
//             above takes the bytes that follow, up to and without a NUL, as
//             the argument (at most MAX_LITERAL_TAG bytes)
//   the rest  the file head, of which at most the first 1 MiB is used
#include <cstddef>
#include <cstdint>

namespace sw::fuzz {

constexpr std::uint8_t RESTORE_BIT = 0x01;
constexpr std::uint8_t LIST_BIT = 0x02;
constexpr unsigned TAG_COUNT_SHIFT = 2;
constexpr std::size_t MAX_TAGS = 4;
constexpr std::uint8_t LITERAL_TAG = 0x80;
// Longer than the 255 characters an argument keeps, so that cutting is reached.
constexpr std::size_t MAX_LITERAL_TAG = 300;

constexpr std::uint8_t OptionsByte(bool restore, bool list, std::size_t tags) {
    return static_cast<std::uint8_t>((restore ? RESTORE_BIT : 0) | (list ? LIST_BIT : 0) |
                                     (tags << TAG_COUNT_SHIFT));
}

}  // namespace sw::fuzz
