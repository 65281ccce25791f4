#pragma once
// The codec's big-endian tag-value words at the start of a video frame.
// Every operation reads only bytes from `stream` up to stream + byteCount,
// and never past the bytes read of `buffer` either.
#include <cstdint>

#include "core/file_buffer.h"

namespace sw {

// Where a frame's words lie: the buffer they are in, the first word's
// position and the number of bytes that may be read from there.
struct SampleTagStream {
    const FileBuffer* buffer = nullptr;  // none: nothing to read
    Offset stream = 0;
    std::int32_t byteCount = 0;
};

// The 8-byte header of an item of a metadata chunk.
struct MetadataItem {
    std::uint32_t fourcc = 0;    // first character in the low byte
    std::uint32_t itemSize = 0;  // 24 bits
    std::uint8_t itemType = 0;
};

// 1 and `value` set when a word with `soughtTag` is met before the walk
// ends; 0 and `value` untouched otherwise.
int FindSampleTag(const SampleTagStream& s, std::uint16_t soughtTag, std::uint16_t& value);

// The payload position of the first item of the first metadata chunk, or
// none (outputs then untouched).
OptOffset FirstMetadataItem(const SampleTagStream& s, std::uint32_t& chunkBytes, MetadataItem& item);

// The payload position of the item after `current`, moving on to a later
// metadata chunk (and updating chunkFirst) when the current one is used up.
OptOffset NextMetadataItem(const SampleTagStream& s, OptOffset& chunkFirst, Offset current,
                           MetadataItem& item);

}  // namespace sw
