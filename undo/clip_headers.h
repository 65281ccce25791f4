#pragma once
// Where an edit of this tool can write in a clip: the main header (avih),
// a stream header (strh), a stream format (strf) and the chunk right after
// a strf (the JUNK or super index an upgrade grows into), each found by its
// id and size along the header list only, so that a clip whose movie data
// does not walk cleanly still has its headers found. An undo record is used
// only where every range lies there.
#include <cstdint>
#include <span>
#include <vector>

#include "core/file_buffer.h"
#include "undo/undo_record.h"

namespace sw::undo {

struct HeaderPlaces {
    struct Extent {
        std::uint64_t from = 0;
        std::uint64_t to = 0;  // past the chunk's pad byte
    };
    // Sorted, those that touch joined: an upgrade's range runs from the
    // strf into the chunk after it.
    std::vector<Extent> writable;
    // Where the header list's frame stands: each chunk id and list type of
    // the RIFF header, the header list, its stream lists and the chunks
    // above. Never written by an edit.
    std::vector<std::uint64_t> fixedIds;
    std::uint64_t listEnd = 0;  // where the header list ends; 0 without one
};

// The places in `state`, the first bytes of a clip of `fileSize` bytes.
HeaderPlaces FindHeaderPlaces(std::span<const std::uint8_t> state, std::uint64_t fileSize);

// The end of the header list of an edited head as it was read (`asRead`
// holds the old bytes of its changes); 0 without one.
std::uint64_t HeaderListEnd(std::span<const std::uint8_t> edited, std::span<const ChangedRange> asRead,
                            std::uint64_t fileSize);

// Every range lies inside the writable places.
bool InHeaders(const HeaderPlaces& places, std::span<const UndoRange> ranges);

// `other` holds the same ids where `places` found them in its state: the
// clip on the disk is the same kind of file as the state it is to be put
// into, and not, say, a text file a record turns into a header.
bool SameFrame(const HeaderPlaces& places, std::span<const std::uint8_t> state, std::span<const std::uint8_t> other);

}  // namespace sw::undo
