/*
 * Works out which bytes of an AVI's header list an undo may write to, and tests undo ranges and
 * buffers against that. FindHeaderPlaces walks the chunks and returns two things: the offsets of
 * four-character ids that have to stay as they are, and the merged extents that may change.
 * InHeaders reads the extents and SameFrame the ids, so both need its result first. HeaderListEnd
 * does a separate walk over edited bytes, and nothing is kept between calls.
 */
#include "undo/clip_headers.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "structure/chunk_walk.h"

namespace sw::undo {

namespace {

using structure::Chunk;
using structure::ChunkWalk;
using structure::MakeFourCC;

constexpr structure::FourCC HDRL = MakeFourCC("hdrl");
constexpr structure::FourCC STRL = MakeFourCC("strl");
constexpr structure::FourCC AVIH = MakeFourCC("avih");
constexpr structure::FourCC STRH = MakeFourCC("strh");
constexpr structure::FourCC STRF = MakeFourCC("strf");

// A clip cut short still claims its whole length in its RIFF header, which
// would stop the walk at once; the headers lie at its start all the same.
std::uint64_t WalkSize(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (head.size() < 8) return fileSize;
    // The larger size wins: a clip cut to 5000 bytes whose RIFF size field says 99992 is walked as
    // 100000 bytes long.
    return std::max<std::uint64_t>(fileSize, 8 + std::uint64_t{LoadLe32(head.data() + 4)});
}

// Chunks start at even offsets, so an odd size is followed by one pad byte: a size of 5 ends one
// byte further on.
std::uint64_t PastPad(const Chunk& c) { return c.End() + (c.size & 1u); }

// The header list: the first list "hdrl" right inside the RIFF chunk.
const Chunk* HeaderList(const ChunkWalk& walk, std::size_t& index) {
    // On failure the index is left untouched, so callers have to test the pointer before using it.
    const std::span<const Chunk> chunks = walk.chunks();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].list && chunks[i].depth == 1 && chunks[i].type == HDRL) {
            index = i;
            return &chunks[i];
        }
    }
    return nullptr;
}

}  // namespace

HeaderPlaces FindHeaderPlaces(std::span<const std::uint8_t> state, std::uint64_t fileSize) {
    HeaderPlaces places;
    const ChunkWalk walk(state, WalkSize(state, fileSize));
    std::size_t list = 0;
    const Chunk* hdrl = HeaderList(walk, list);
    if (hdrl == nullptr) return places;
    places.listEnd = hdrl->End();
    // The RIFF id, its form type at 8, the header list's LIST id and its type, which lies 8 bytes
    // into the list.
    places.fixedIds = {0, 8, hdrl->at, std::uint64_t{hdrl->at} + 8};

    const std::span<const Chunk> chunks = walk.chunks();
    std::vector<HeaderPlaces::Extent> extents;
    const auto isStreamList = [&](std::uint16_t parent) {
        // The sentinel has to be ruled out first, because parent is then used as an index.
        return parent != structure::NO_PARENT && chunks[parent].list && chunks[parent].type == STRL &&
               chunks[parent].parent == list;
    };
    for (std::size_t i = list + 1; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.at >= places.listEnd) break;
        if (c.list && c.parent == list && c.type == STRL) {
            places.fixedIds.push_back(c.at);
            places.fixedIds.push_back(std::uint64_t{c.at} + 8);
            continue;
        }
        if (c.list) continue;
        const bool mainHeader = c.parent == list && c.id == AVIH;
        const bool streamChunk = isStreamList(c.parent) && (c.id == STRH || c.id == STRF);
        if (!mainHeader && !streamChunk) continue;
        places.fixedIds.push_back(c.at);
        extents.push_back({c.at, PastPad(c)});
        if (c.id == STRF) {
            // The chunk behind strf becomes writable too, but its id isn't fixed, so a format
            // chunk that grew into it can be undone.
            if (const auto next = walk.NextSibling(i)) extents.push_back({chunks[*next].at, PastPad(chunks[*next])});
        }
    }
    // The merge below compares only with the last extent kept, so it needs ascending starts.
    std::sort(extents.begin(), extents.end(),
              [](const HeaderPlaces::Extent& a, const HeaderPlaces::Extent& b) { return a.from < b.from; });
    for (const HeaderPlaces::Extent& e : extents) {
        // Touching extents join as well: 100 to 164 and 164 to 1000 become 100 to 1000, so a range
        // crossing 164 still fits in one.
        if (!places.writable.empty() && e.from <= places.writable.back().to) {
            places.writable.back().to = std::max(places.writable.back().to, e.to);
        } else {
            places.writable.push_back(e);
        }
    }
    return places;
}

std::uint64_t HeaderListEnd(std::span<const std::uint8_t> edited, std::span<const ChangedRange> asRead,
                            std::uint64_t fileSize) {
    const ChunkWalk walk(edited, asRead, WalkSize(edited, fileSize));
    std::size_t index = 0;
    const Chunk* hdrl = HeaderList(walk, index);
    // Zero means that no header list was found.
    return hdrl == nullptr ? 0 : hdrl->End();
}

bool InHeaders(const HeaderPlaces& places, std::span<const UndoRange> ranges) {
    for (const UndoRange& range : ranges) {
        const std::uint64_t from = range.offset;
        const std::uint64_t to = from + range.before.size();
        const auto inside = std::find_if(places.writable.begin(), places.writable.end(),
                                         [&](const HeaderPlaces::Extent& e) { return e.from <= from && to <= e.to; });
        // Each range has to fit whole into a single extent; an empty set of ranges passes.
        if (inside == places.writable.end()) return false;
    }
    return true;
}

bool SameFrame(const HeaderPlaces& places, std::span<const std::uint8_t> state, std::span<const std::uint8_t> other) {
    // Without a header list there are no ids to compare, and the loop would accept any two
    // buffers.
    if (places.fixedIds.empty()) return false;
    for (const std::uint64_t at : places.fixedIds) {
        if (at + 4 > state.size() || at + 4 > other.size()) return false;
        if (std::memcmp(state.data() + at, other.data() + at, 4) != 0) return false;
    }
    return true;
}

}  // namespace sw::undo
