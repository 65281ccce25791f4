#include <array>
#include <cstring>

#include "scan/candidate_search.h"

namespace sw {

namespace {

using landmarks::FixedByte;
using landmarks::Id;

// A byte of a test's pattern that is rare both in picture data and in text,
// at `at` from the test's offset, and a second one checked before the
// offset is handed over. Both are taken from what the test compares, so no
// offset where the test matches is ever passed over.
struct Anchor {
    std::int64_t at;
    std::uint8_t byte;
    std::int64_t confirmAt;
    std::uint8_t confirm;
};

consteval Anchor AnchorOf(Id id, std::int64_t at, std::int64_t confirmAt) {
    return {at, FixedByte(id, at), confirmAt, FixedByte(id, confirmAt)};
}

constexpr auto ANCHORS = [] {
    std::array<Anchor, landmarks::COUNT> a{};
    a[landmarks::MAIN_HEADER] = AnchorOf(landmarks::MAIN_HEADER, 5, 7);  // 'v', 'h'
    a[landmarks::STREAM_LIST] = AnchorOf(landmarks::STREAM_LIST, 3, 7);  // 'l', 'h'
    a[landmarks::FRAME] = AnchorOf(landmarks::FRAME, -6, 7);  // 'd', 4: zero padding costs nothing
    a[landmarks::RECORD] = AnchorOf(landmarks::RECORD, 3, 2);  // 0x12, 0x34
    a[landmarks::JUNK_ID] = AnchorOf(landmarks::JUNK_ID, 0, 3);  // 'J', 'K'
    a[landmarks::INDX_ID] = AnchorOf(landmarks::INDX_ID, 3, 2);  // 'x', 'd'
    return a;
}();

constexpr std::int64_t UNKNOWN = -1;

// The first offset from `from` on whose anchor and confirming byte are in
// place, or `size` when there is none.
std::int64_t Find(const std::uint8_t* data, std::int64_t size, const Anchor& a, std::int64_t from) {
    std::int64_t q = from + a.at < 0 ? 0 : from + a.at;
    while (q < size) {
        const void* hit = std::memchr(data + q, a.byte, static_cast<std::size_t>(size - q));
        if (hit == nullptr) break;
        const std::int64_t h = static_cast<const std::uint8_t*>(hit) - data;
        const std::int64_t p = h - a.at;
        if (p >= size) break;
        const std::int64_t c = p + a.confirmAt;
        if (c >= 0 && c < size && data[c] == a.confirm) return p;
        q = h + 1;
    }
    return size;
}

}  // namespace

MemchrSearch::MemchrSearch(const FileBuffer& buffer)
    : data_(buffer.data()), size_(static_cast<std::int32_t>(buffer.bytesRead)) {
    Forget();
}

void MemchrSearch::Forget() {
    for (std::int64_t& n : next_) n = UNKNOWN;
}

std::int64_t MemchrSearch::Next(std::int64_t from, const ArmedTests& armed) {
    std::int64_t best = size_;
    const auto take = [&](Id id) {
        // A cached offset stays the first one from `from` on until the pass
        // goes past it: the pass moves only forward.
        if (next_[id] == UNKNOWN || next_[id] < from) next_[id] = Find(data_, size_, ANCHORS[id], from);
        if (next_[id] < best) best = next_[id];
    };
    take(landmarks::RECORD);
    if (armed.mainHeader) take(landmarks::MAIN_HEADER);
    if (armed.streamList) take(landmarks::STREAM_LIST);
    if (armed.frame) take(landmarks::FRAME);
    if (armed.header) {
        take(landmarks::JUNK_ID);
        take(landmarks::INDX_ID);
    }
    return best;
}

}  // namespace sw
