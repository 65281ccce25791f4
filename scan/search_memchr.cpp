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

// How far past an offset its anchor and confirming byte lie.
constexpr std::int64_t Reach(const Anchor& a) { return a.at > a.confirmAt ? a.at : a.confirmAt; }

struct Found {
    std::int64_t p;  // the candidate, or where the search got to without one
    bool hit;
};

// The first offset from `from` on whose anchor and confirming byte are in
// place, among those whose bytes lie inside the first `avail` bytes; past
// them nothing is known until more is loaded. When `avail` is all the
// bytes read, bytes past them do not match, and no hit means none at all.
Found Find(const std::uint8_t* data, std::int64_t avail, std::int64_t size, const Anchor& a, std::int64_t from) {
    const std::int64_t limit = avail == size ? size : avail - Reach(a);
    if (limit <= from) return {from, false};
    std::int64_t q = from + a.at < 0 ? 0 : from + a.at;
    const std::int64_t qEnd = limit + a.at < avail ? limit + a.at : avail;
    while (q < qEnd) {
        const void* hit = std::memchr(data + q, a.byte, static_cast<std::size_t>(qEnd - q));
        if (hit == nullptr) break;
        const std::int64_t h = static_cast<const std::uint8_t*>(hit) - data;
        const std::int64_t p = h - a.at;
        const std::int64_t c = p + a.confirmAt;
        if (c >= 0 && c < avail && data[c] == a.confirm) return {p, true};
        q = h + 1;
    }
    return {limit, false};
}

}  // namespace

MemchrSearch::MemchrSearch(const FileBuffer& buffer) : buffer_(&buffer), data_(buffer.data()) { Forget(); }

void MemchrSearch::Forget() {
    for (std::int64_t& n : next_) n = UNKNOWN;
}

std::int64_t MemchrSearch::Next(std::int64_t from, const ArmedTests& armed) {
    for (;;) {
        const auto avail = static_cast<std::int64_t>(buffer_->available());
        const auto size = static_cast<std::int64_t>(buffer_->bytesRead);
        std::int64_t best = size;   // the first hit of any test
        std::int64_t known = size;  // how far every test has looked
        const auto take = [&](Id id) {
            // A cached hit stays the first one from `from` on until the pass
            // goes past it: the pass moves only forward. A search that met
            // none goes on from where it got to.
            std::int64_t start = from;
            if (next_[id] != UNKNOWN && next_[id] >= from) {
                if (hit_[id]) {
                    if (next_[id] < best) best = next_[id];
                    return;
                }
                start = next_[id];
            }
            const Found f = Find(data_, avail, size, ANCHORS[id], start);
            next_[id] = f.p;
            hit_[id] = f.hit;
            if (f.hit) {
                if (f.p < best) best = f.p;
            } else if (f.p < known) {
                known = f.p;
            }
        };
        take(landmarks::RECORD);
        if (armed.mainHeader) take(landmarks::MAIN_HEADER);
        if (armed.streamList) take(landmarks::STREAM_LIST);
        if (armed.frame) take(landmarks::FRAME);
        if (armed.header) {
            take(landmarks::JUNK_ID);
            take(landmarks::INDX_ID);
        }
        // Only a hit before where some test stopped looking is the first.
        if (best <= known || avail >= size) return best > from ? best : from;
        buffer_->EnsureLoaded(static_cast<std::size_t>(avail) + 1);
    }
}

}  // namespace sw
