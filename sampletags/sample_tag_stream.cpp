#include "sampletags/sample_tag_stream.h"

#include <algorithm>
#include <optional>

namespace sw {

namespace {

// All position arithmetic is 64-bit signed: a hostile length or a caller's
// position near the ends can then never wrap into a valid-looking offset.
using Pos = std::int64_t;

// The bytes a stream may be read from. byteCount is clamped to the bytes
// read, so that no walk reaches past them whatever the caller claims.
struct Bounds {
    const FileBuffer* buffer;
    Pos begin;
    Pos count;  // may be negative; then nothing is readable

    Pos End() const { return begin + count; }
    bool Holds(Pos pos, Pos n) const { return pos >= begin && pos + n <= End(); }
};

Bounds BoundsOf(const SampleTagStream& s) {
    const Pos size = s.buffer != nullptr ? static_cast<Pos>(s.buffer->bytesRead) : 0;
    const Pos begin = s.stream;
    return {s.buffer, begin, std::min<Pos>(s.byteCount, size - begin)};
}

// A word that satisfied the search: the position right behind it (its
// payload, for a chunk) and its value field.
struct Hit {
    Pos payload;
    std::uint16_t value;
};

// The one walk behind all three operations. Invariant: p + r is the end of
// the readable bytes, so a word is only read when all its 4 bytes are there.
template <class Test>
std::optional<Hit> Walk(const Bounds& b, Pos p, Pos r, Test isSought) {
    for (;;) {
        // Too few bytes left reads as a filler word whose tag ends the walk.
        std::uint32_t word = 0x0C0C0C0C;
        if (r >= 4) {
            word = b.buffer->LoadBe32(p);
            p += 4;
            r -= 4;
        }
        // Kept as a signed int: 16-bit negation leaves -32768 negative, so
        // that word is a plain pair and matches no unsigned sought tag.
        int tag = static_cast<std::int16_t>(word >> 16);
        if (tag < 0) tag = static_cast<std::int16_t>(-tag);
        const auto value = static_cast<std::uint16_t>(word & 0xFFFF);

        Pos length = 0;
        if (tag & 0x2000)
            length = (static_cast<Pos>(tag & 0xFF) << 16) + value;
        else if (tag & 0x4000)
            length = value;
        else if (tag == 2)
            length = value;

        if (tag >= 0x0100 && tag <= 0x1FFF) return std::nullopt;
        // Before the length test: an over-long chunk still answers for itself.
        if (isSought(tag)) return Hit{p, value};
        if (length != 0) {
            if (r < length * 4) return std::nullopt;
            const int high = tag >> 8;
            if (high != 0x21 && high != 0x22) {
                p += length * 4;
                r -= length * 4;
            }
        }
        if (tag == 18 || tag == 24) return std::nullopt;
        if (r <= 0) return std::nullopt;
    }
}

bool IsMetadataChunk(int tag) { return tag == 0x6000 || tag == 0x4002; }

// The chunk's declared length is not trusted: an item header that would
// reach past the readable bytes ends the walk like any other malformed word.
bool ReadItemHeader(const Bounds& b, Pos header, MetadataItem& item) {
    if (!b.Holds(header, 8)) return false;
    const std::uint32_t sizeAndType = b.buffer->LoadLe32(header + 4);
    item.fourcc = b.buffer->LoadLe32(header);
    item.itemSize = sizeAndType & 0xFFFFFF;
    item.itemType = static_cast<std::uint8_t>(sizeAndType >> 24);
    return true;
}

}  // namespace

int FindSampleTag(const SampleTagStream& s, std::uint16_t soughtTag, std::uint16_t& value) {
    const Bounds b = BoundsOf(s);
    const int sought = soughtTag;
    const auto hit = Walk(b, b.begin, b.count, [sought](int tag) { return tag == sought; });
    if (!hit) return 0;
    value = hit->value;
    return 1;
}

OptOffset FirstMetadataItem(const SampleTagStream& s, std::uint32_t& chunkBytes, MetadataItem& item) {
    const Bounds b = BoundsOf(s);
    const auto hit = Walk(b, b.begin, b.count, IsMetadataChunk);
    MetadataItem first;
    if (!hit || !ReadItemHeader(b, hit->payload, first)) return std::nullopt;
    chunkBytes = static_cast<std::uint32_t>(hit->value) * 4;
    item = first;
    return static_cast<Offset>(hit->payload + 8);
}

OptOffset NextMetadataItem(const SampleTagStream& s, OptOffset& chunkFirst, Offset current,
                           MetadataItem& item) {
    if (!chunkFirst) return std::nullopt;
    const Bounds b = BoundsOf(s);
    const Pos first = *chunkFirst;
    const Pos cur = current;
    // Both re-read words must still lie inside the stream; positions that
    // do not came from elsewhere and end the walk.
    if (!b.Holds(first - 12, 4) || !b.Holds(cur - 4, 4)) return std::nullopt;

    const Pos chunkPayload = static_cast<Pos>(b.buffer->LoadBe16(first - 10)) * 4;
    const Pos rounded = (static_cast<Pos>(b.buffer->LoadLe32(cur - 4)) + 3) & 0xFFFFFC;

    if ((cur - first) + 8 + rounded < chunkPayload) {
        MetadataItem next;
        if (!ReadItemHeader(b, cur + rounded, next)) return std::nullopt;
        item = next;
        return static_cast<Offset>(cur + rounded + 8);
    }

    const Pos chunkEnd = first - 8 + chunkPayload;
    const Pos left = b.count - (chunkEnd - b.begin);
    if (left <= 256) return std::nullopt;

    const auto hit = Walk(b, chunkEnd, left, IsMetadataChunk);
    MetadataItem next;
    if (!hit || !ReadItemHeader(b, hit->payload, next)) {
        chunkFirst = std::nullopt;
        return std::nullopt;
    }
    item = next;
    chunkFirst = static_cast<Offset>(hit->payload + 8);
    return chunkFirst;
}

}  // namespace sw
