#include "scan/stream_order.h"

#include <cstring>
#include <limits>
#include <span>

#include "scan/landmarks.h"
#include "structure/chunk_walk.h"

namespace sw {

namespace {

using structure::Chunk;
using structure::MakeFourCC;

constexpr structure::FourCC HDRL = MakeFourCC("hdrl");
constexpr structure::FourCC STRL = MakeFourCC("strl");
constexpr structure::FourCC STRH = MakeFourCC("strh");
// From a list's id to its type.
constexpr std::uint64_t TYPE_FROM_ID = 8;

bool IsStreamList(const Chunk& c) { return c.list && c.type == STRL; }

}  // namespace

bool CodecStreamNotFirst(const FileBuffer& buffer, OptOffset streamList, bool codecStream) {
    if (!streamList || codecStream || *streamList < TYPE_FROM_ID) return false;
    const std::span<const std::uint8_t> head(buffer.data(), buffer.available());
    // Only the order of the lists counts here, not whether the RIFF size
    // agrees with the file's length, which the head alone cannot tell.
    const structure::ChunkWalk walk(head, std::numeric_limits<std::uint64_t>::max());
    const auto chunks = walk.chunks();
    const auto first = walk.IndexAt(*streamList - static_cast<Offset>(TYPE_FROM_ID));
    if (!first || !IsStreamList(chunks[*first]) || chunks[*first].parent == structure::NO_PARENT) return false;
    if (chunks[chunks[*first].parent].type != HDRL) return false;

    const landmarks::Piece& handler = landmarks::CODEC_HANDLER;
    for (auto i = walk.NextSibling(*first); i; i = walk.NextSibling(*i)) {
        // A stream list as the pass knows one: its strh first, then the handler.
        const std::size_t strh = *i + 1;
        if (!IsStreamList(chunks[*i]) || strh >= chunks.size() || chunks[strh].parent != *i ||
            chunks[strh].id != STRH) {
            continue;
        }
        const std::uint64_t at = chunks[*i].DataStart() + static_cast<std::uint64_t>(handler.at);
        if (at + handler.bytes.size() <= head.size() &&
            std::memcmp(head.data() + at, handler.bytes.data(), handler.bytes.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace sw
