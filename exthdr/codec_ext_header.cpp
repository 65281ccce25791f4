#include "exthdr/codec_ext_header.h"

namespace sw {

CodecExtHeader::CodecExtHeader(FileBuffer& buffer, Offset at)
    : base_(buffer.data() + (at <= buffer.bytesRead ? at : buffer.bytesRead)),
      avail_(at <= buffer.bytesRead ? buffer.bytesRead - at : 0) {}

std::string_view CodecExtHeader::Text(std::size_t o, std::size_t width) const {
    if (!HasField(o, width)) return {};
    const char* p = reinterpret_cast<const char*>(base_ + o);
    std::size_t n = 0;
    while (n < width && p[n] != '\0') ++n;
    return {p, n};
}

void CodecExtHeader::SetText(std::size_t o, std::size_t width, std::string_view v) {
    if (!HasField(o, width)) return;
    std::size_t n = v.size() < width - 1 ? v.size() : width - 1;
    for (std::size_t i = 0; i < width - 1; ++i) {
        base_[o + i] = i < n ? static_cast<std::uint8_t>(v[i]) : 0;
    }
}

}  // namespace sw
