#pragma once
// The RIFF chunk tree of a file head, as far as the head shows it. The
// landmarks are found by byte patterns; this walk is the independent view
// that an edit is held against. It never allocates, never recurses and never
// reads outside the head it is given.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/file_buffer.h"
#include "core/offset.h"

namespace sw::structure {

struct FourCC {
    std::array<char, 4> chars;
    // As one word: the defaulted comparison becomes a library call per id.
    constexpr bool operator==(const FourCC& o) const {
        return std::bit_cast<std::uint32_t>(chars) == std::bit_cast<std::uint32_t>(o.chars);
    }
};

constexpr FourCC MakeFourCC(const char (&s)[5]) { return FourCC{{s[0], s[1], s[2], s[3]}}; }

inline constexpr FourCC RIFF_ID = MakeFourCC("RIFF");
inline constexpr FourCC LIST_ID = MakeFourCC("LIST");

// What makes a head fail to walk. A head that merely ends inside a chunk
// (only a prefix of the file is seen) is no error.
enum class WalkError : std::uint8_t {
    None,
    NotAvi,            // no RIFF "AVI " header at the start
    RiffPastFile,      // the first RIFF chunk claims more bytes than the file has
    ChunkPastParent,   // a chunk runs past the end of its list
    HeaderPastParent,  // a list ends with bytes too few for a chunk header
    ListTooSmall,      // a list too small to hold its type
    BadId,             // a chunk id or list type that is not four characters
};

std::string_view WalkErrorText(WalkError error);

struct Chunk {
    Offset at;            // the id's first byte
    std::uint32_t size;   // as stored: data bytes, without header or pad
    FourCC id;
    FourCC type;          // a list's type; zeros for a plain chunk or a type past the head
    std::uint16_t parent; // index of the enclosing list, NO_PARENT at the top level
    std::uint8_t depth;   // 0 at the top level
    bool list;

    std::uint64_t DataStart() const { return std::uint64_t{at} + 8; }
    std::uint64_t End() const { return DataStart() + size; }
};

inline constexpr std::uint16_t NO_PARENT = 0xFFFF;

class ChunkWalk {
public:
    // Enough for any header list and the first frames of the movie list.
    static constexpr std::size_t CAPACITY = 512;
    // Deeper than any AVI nests (RIFF, movi, rec, chunk).
    static constexpr std::size_t MAX_DEPTH = 16;

    // Walks `head`, the first head.size() bytes of a file of `fileSize`
    // bytes (taken as head.size() when smaller).
    ChunkWalk(std::span<const std::uint8_t> head, std::uint64_t fileSize);
    // Walks the head as it was read: `edited` with the bytes that each of
    // the ranges held when read laid back over it, without a copy of the
    // head. Bytes of a range that lie past the head are of no account.
    ChunkWalk(std::span<const std::uint8_t> edited, std::span<const ChangedRange> asRead, std::uint64_t fileSize);

    // In file order, each list before its children.
    std::span<const Chunk> chunks() const { return {chunks_.data(), count_}; }
    WalkError error() const { return error_; }
    bool clean() const { return error_ == WalkError::None; }
    // Where the walk met its error: the offending chunk's id, or where a
    // header was expected (which a list's size may put past the head).
    std::optional<std::uint64_t> errorAt() const { return errorAt_; }
    // The table filled up, or lists nested too deep: the chunks past the
    // last one recorded were not looked at. Not an error.
    bool incomplete() const { return incomplete_; }

    // Index of the chunk whose id stands at `at`.
    std::optional<std::size_t> IndexAt(Offset at) const;
    // Index of the chunk that follows chunk `i` in the same list.
    std::optional<std::size_t> NextSibling(std::size_t i) const;

private:
    void Walk(std::span<const std::uint8_t> head, std::span<const ChangedRange> asRead, std::uint64_t fileSize);
    void Fail(WalkError error, std::uint64_t at);

    std::array<Chunk, CAPACITY> chunks_;
    std::size_t count_ = 0;
    WalkError error_ = WalkError::None;
    std::optional<std::uint64_t> errorAt_;
    bool incomplete_ = false;
};

}  // namespace sw::structure
