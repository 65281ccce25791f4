/*
 * Reads and writes the record over one of two backings, told apart by whether buffer_ is null:
 * loose bytes in place, or the file buffer with at_ added to the offset. Typed getters come
 * through Field and setters through Write, each checked by HasField against avail_ first.
 */
#include "exthdr/codec_ext_header.h"

#include <cstring>

#include "core/utf8.h"

namespace sw {

// A start past the bytes read leaves avail_ at 0, so no field passes HasField; avail_ is worked
// out only here.
CodecExtHeader::CodecExtHeader(FileBuffer& buffer, Offset at)
    : buffer_(&buffer),
      at_(at <= buffer.bytesRead ? at : buffer.bytesRead),
      avail_(at <= buffer.bytesRead ? buffer.bytesRead - at : 0) {}

const std::uint8_t* CodecExtHeader::Field(std::size_t o, std::size_t width) const {
    if (!HasField(o, width)) return nullptr;
    if (buffer_ == nullptr) return loose_ + o;
    return buffer_->View(static_cast<std::int64_t>(at_) + static_cast<std::int64_t>(o), width).data();
}

void CodecExtHeader::Write(std::size_t offset, const void* bytes, std::size_t n) {
    if (!HasField(offset, n)) return;
    if (buffer_ == nullptr) {
        // An empty string_view may hold a null pointer, which memmove must not get even for zero
        // bytes.
        if (n > 0) std::memmove(loose_ + offset, bytes, n);
        return;
    }
    buffer_->Write(static_cast<std::int64_t>(at_) + static_cast<std::int64_t>(offset), bytes, n);
}

void CodecExtHeader::Fill(std::size_t offset, std::uint8_t value, std::size_t n) {
    if (!HasField(offset, n)) return;
    if (buffer_ == nullptr) {
        if (n > 0) std::memset(loose_ + offset, value, n);
        return;
    }
    buffer_->Fill(static_cast<std::int64_t>(at_) + static_cast<std::int64_t>(offset), value, n);
}

void CodecExtHeader::Copy(std::size_t to, std::size_t from, std::size_t n) {
    if (!HasField(to, n) || !HasField(from, n)) return;
    if (buffer_ == nullptr) {
        if (n > 0) std::memmove(loose_ + to, loose_ + from, n);
        return;
    }
    buffer_->Copy(static_cast<std::int64_t>(at_) + static_cast<std::int64_t>(to),
                  static_cast<std::int64_t>(at_) + static_cast<std::int64_t>(from), n);
}

std::string_view CodecExtHeader::Text(std::size_t o, std::size_t width) const {
    const std::uint8_t* field = Field(o, width);
    if (field == nullptr) return {};
    const char* p = reinterpret_cast<const char*>(field);
    std::size_t n = 0;
    while (n < width && p[n] != '\0') ++n;
    return {p, n};
}

void CodecExtHeader::SetText(std::size_t o, std::size_t width, std::string_view v) {
    if (!HasField(o, width)) return;
    const std::size_t n = utf8::CutLength(v, width - 1);
    Write(o, v.data(), n);
    // With width 16 and an 11-byte text, bytes 11 to 14 are zeroed, so no tail of a longer old
    // text remains.
    Fill(o + n, 0, width - 1 - n);
}

}  // namespace sw
