#include "structure/chunk_walk.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/byte_order.h"

namespace sw::structure {

namespace {

constexpr std::uint64_t CHUNK_HEADER = 8;
constexpr std::uint64_t LIST_HEADER = 12;

// The n bytes (at most a list header) at pos, which lie inside the head,
// with the ranges' bytes as read in place of the edited ones.
void ReadHeader(std::span<const std::uint8_t> head, std::span<const ChangedRange> asRead, std::uint64_t pos,
                std::size_t n, std::uint8_t* out) {
    // A copy of known size is a couple of moves instead of a library call.
    if (n == LIST_HEADER) {
        std::memcpy(out, head.data() + pos, LIST_HEADER);
    } else {
        std::memcpy(out, head.data() + pos, n);
    }
    for (const ChangedRange& r : asRead) {
        if (r.offset >= pos + n || std::uint64_t{r.offset} + r.before.size() <= pos) continue;
        const std::uint64_t from = std::max<std::uint64_t>(pos, r.offset);
        const std::uint64_t to = std::min<std::uint64_t>(pos + n, std::uint64_t{r.offset} + r.before.size());
        // All inside one head, so every difference fits a size_t.
        std::memcpy(out + static_cast<std::size_t>(from - pos),
                    r.before.data() + static_cast<std::size_t>(from - r.offset), static_cast<std::size_t>(to - from));
    }
}

// Printable ASCII, space included ("AVI ", "rec "): garbage read as a
// header almost never passes.
bool ReadFourCC(const std::uint8_t* p, FourCC& out) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
        out.chars[i] = static_cast<char>(p[i]);
    }
    return true;
}

}  // namespace

std::string_view WalkErrorText(WalkError error) {
    switch (error) {
        case WalkError::None: return "the chunk tree is whole";
        case WalkError::NotAvi: return "the file does not begin with a RIFF AVI header";
        case WalkError::RiffPastFile: return "the RIFF chunk runs past the end of the file";
        case WalkError::ChunkPastParent: return "a chunk runs past the end of its list";
        case WalkError::HeaderPastParent: return "a list ends with bytes too few for a chunk header";
        case WalkError::ListTooSmall: return "a list is too small to hold its type";
        case WalkError::BadId: return "a chunk id is not four characters";
    }
    return "";
}

ChunkWalk::ChunkWalk(std::span<const std::uint8_t> head, std::uint64_t fileSize) { Walk(head, {}, fileSize); }

ChunkWalk::ChunkWalk(std::span<const std::uint8_t> edited, std::span<const ChangedRange> asRead,
                     std::uint64_t fileSize) {
    Walk(edited, asRead, fileSize);
}

void ChunkWalk::Walk(std::span<const std::uint8_t> head, std::span<const ChangedRange> asRead,
                     std::uint64_t fileSize) {
    // Every recorded offset must fit an Offset; heads are at most 1 MiB.
    const std::uint64_t size = std::min<std::uint64_t>(head.size(), std::numeric_limits<Offset>::max());
    fileSize = std::max(fileSize, size);
    std::uint8_t header[LIST_HEADER];

    if (size < LIST_HEADER) {
        Fail(WalkError::NotAvi, 0);
        return;
    }
    ReadHeader(head, asRead, 0, LIST_HEADER, header);
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "AVI ", 4) != 0) {
        Fail(WalkError::NotAvi, 0);
        return;
    }

    // The lists the position is inside, innermost last: where their data
    // ends and where the chunk after them begins (past a pad byte).
    struct Open {
        std::uint64_t end;
        std::uint64_t next;
        std::uint16_t index;
    };
    std::array<Open, MAX_DEPTH> open;
    std::size_t depth = 0;
    std::uint64_t pos = 0;

    for (;;) {
        // A last child's pad byte may lie just past its list's end (a list
        // size that leaves it out): the list's own end decides.
        while (depth > 0 && pos >= open[depth - 1].end) {
            pos = open[depth - 1].next;
            --depth;
        }
        const std::uint64_t parentEnd = depth > 0 ? open[depth - 1].end : fileSize;
        if (pos >= parentEnd) return;
        if (parentEnd - pos < CHUNK_HEADER) {
            // A few stray bytes at the end of the file are common and harmless.
            if (depth > 0) Fail(WalkError::HeaderPastParent, pos);
            return;
        }
        if (pos + CHUNK_HEADER > size) return;  // the head ends here

        const auto seen = static_cast<std::size_t>(std::min<std::uint64_t>(LIST_HEADER, size - pos));
        ReadHeader(head, asRead, pos, seen, header);
        FourCC id;
        if (!ReadFourCC(header, id)) {
            Fail(WalkError::BadId, pos);
            return;
        }
        const std::uint32_t chunkSize = LoadLe32(header + 4);
        const std::uint64_t end = pos + CHUNK_HEADER + chunkSize;
        if (end > parentEnd) {
            Fail(depth == 0 && count_ == 0 ? WalkError::RiffPastFile : WalkError::ChunkPastParent, pos);
            return;
        }
        const bool list = id == RIFF_ID || id == LIST_ID;
        if (list && chunkSize < 4) {
            Fail(WalkError::ListTooSmall, pos);
            return;
        }
        if (count_ == CAPACITY) {
            incomplete_ = true;
            return;
        }
        const auto index = static_cast<std::uint16_t>(count_);
        Chunk& c = chunks_[count_++];
        c.at = static_cast<Offset>(pos);
        c.size = chunkSize;
        c.id = id;
        c.type = FourCC{};
        c.parent = depth > 0 ? open[depth - 1].index : NO_PARENT;
        c.depth = static_cast<std::uint8_t>(depth);
        c.list = list;

        if (!list) {
            pos = end + (chunkSize & 1);
            continue;
        }
        if (pos + LIST_HEADER > size) return;  // its type lies past the head
        if (!ReadFourCC(header + CHUNK_HEADER, c.type)) {
            Fail(WalkError::BadId, pos);
            return;
        }
        if (depth == MAX_DEPTH) {
            incomplete_ = true;
            return;
        }
        open[depth++] = Open{end, end + (chunkSize & 1), index};
        pos += LIST_HEADER;
    }
}

void ChunkWalk::Fail(WalkError error, std::uint64_t at) {
    error_ = error;
    errorAt_ = at;
}

std::optional<std::size_t> ChunkWalk::IndexAt(Offset at) const {
    const auto all = chunks();
    const auto it = std::lower_bound(all.begin(), all.end(), at, [](const Chunk& c, Offset o) { return c.at < o; });
    if (it == all.end() || it->at != at) return std::nullopt;
    return static_cast<std::size_t>(it - all.begin());
}

std::optional<std::size_t> ChunkWalk::NextSibling(std::size_t i) const {
    for (std::size_t j = i + 1; j < count_; ++j) {
        if (chunks_[j].depth < chunks_[i].depth) break;
        if (chunks_[j].depth == chunks_[i].depth) return j;
    }
    return std::nullopt;
}

}  // namespace sw::structure
