#pragma once
// The landmarks the scan looks for, as one table of the bytes each fixes.
// The tests match against it and the candidate searches take the bytes they
// filter on from it, so that a search cannot pass over an offset where a
// test would match.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/file_buffer.h"
#include "exthdr/codec_ext_header.h"

namespace sw::landmarks {

using namespace std::string_view_literals;

// A run of bytes a landmark fixes, `at` bytes from the offset it is tested at.
struct Piece {
    std::int64_t at;
    std::string_view bytes;
};

struct Pattern {
    std::size_t count;
    Piece pieces[3];
};

enum Id { MAIN_HEADER, STREAM_LIST, FRAME, RECORD, JUNK_ID, INDX_ID, COUNT };

// Pieces in the order they are compared.
inline constexpr Pattern PATTERNS[COUNT] = {
    {1, {{0, "hdrlavih"sv}}},
    {1, {{0, "strlstrh"sv}}},
    // "00d" eight bytes back (the id of a frame of stream 0, fourth
    // character free), then tag 1 with any value below 256 and tag 2 with
    // the value 4.
    {3, {{-8, "00d"sv}, {0, "\x00\x01\x00"sv}, {4, "\x00\x02\x00\x04"sv}}},
    // The record's magic, 48 bytes into the stream format chunk.
    {2, {{0, "\x78\x56\x34\x12"sv}, {-48, "strf"sv}}},
    {1, {{0, "JUNK"sv}}},
    {1, {{0, "indx"sv}}},
};

// Where a stream list names its handler, and the name that makes it the
// codec's stream.
inline constexpr Piece CODEC_HANDLER = {16, "VQRX"sv};

// A piece cut off by the end of the bytes read does not match.
inline bool PieceMatches(const FileBuffer& buffer, std::int64_t p, const Piece& piece) {
    return buffer.Matches(p + piece.at, piece.bytes.data(), piece.bytes.size());
}

// Landmark ID at offset p.
template <Id ID>
bool Matches(const FileBuffer& buffer, std::int64_t p) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (PieceMatches(buffer, p, PATTERNS[ID].pieces[I]) && ...);
    }(std::make_index_sequence<PATTERNS[ID].count>{});
}

// The byte landmark `id` fixes `at` bytes from its offset. Where it fixes
// none there is no constant, and a search that would filter on it does not
// compile.
consteval std::uint8_t FixedByte(Id id, std::int64_t at) {
    const Pattern& pattern = PATTERNS[id];
    for (std::size_t i = 0; i < pattern.count; ++i) {
        const Piece& piece = pattern.pieces[i];
        const auto size = static_cast<std::int64_t>(piece.bytes.size());
        if (at >= piece.at && at < piece.at + size) {
            return static_cast<std::uint8_t>(piece.bytes[static_cast<std::size_t>(at - piece.at)]);
        }
    }
    throw "the landmark fixes no byte there";
}

// A record whose codes lie beyond the bytes read is not one the tool may
// act on: it counts as a kind other than 1.
inline bool RecordUsable(FileBuffer& buffer, Offset at, bool needVariant) {
    CodecExtHeader record(buffer, at);
    if (!record.HasField(ext_offset::kind_code, 4) || !record.HasField(ext_offset::variant_code, 4)) return false;
    return record.kind_code() == 1 && (!needVariant || record.variant_code() == 4);
}

}  // namespace sw::landmarks
