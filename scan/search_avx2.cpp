#include "scan/candidate_search.h"

#if SW_VECTOR_SEARCH

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>

namespace sw {

namespace {

using landmarks::FixedByte;
using landmarks::Id;

#define SW_AVX2 __attribute__((target("avx2")))

// ---- what the filters compare, from the landmarks' pattern table ------------

struct BytePair {
    std::uint8_t first;
    std::uint8_t second;
};

consteval BytePair PairAt(Id id, std::int64_t at) { return {FixedByte(id, at), FixedByte(id, at + 1)}; }

// The 16-bit lane that the pair makes where it lies in memory.
constexpr std::uint16_t Lane(BytePair pair) {
    return std::bit_cast<std::uint16_t>(std::array<std::uint8_t, 2>{pair.first, pair.second});
}

// The bytes a landmark fixes from its offset to 7 bytes on, which is as far
// as the exact filter looks.
struct StepBytes {
    int count = 0;
    int at[8] = {};
    std::uint8_t byte[8] = {};
};

constexpr StepBytes FixedInStep(Id id) {
    StepBytes s;
    const landmarks::Pattern& pattern = landmarks::PATTERNS[id];
    for (std::size_t i = 0; i < pattern.count; ++i) {
        const landmarks::Piece& piece = pattern.pieces[i];
        for (std::size_t k = 0; k < piece.bytes.size(); ++k) {
            const std::int64_t at = piece.at + static_cast<std::int64_t>(k);
            if (at < 0 || at >= 8) continue;
            s.at[s.count] = static_cast<int>(at);
            s.byte[s.count] = static_cast<std::uint8_t>(piece.bytes[k]);
            ++s.count;
        }
    }
    return s;
}

// "rl" is common to "hdrlavih" and "strlstrh": one test of the quick filter
// serves both.
constexpr BytePair LIST_RL = PairAt(landmarks::MAIN_HEADER, 2);
static_assert(Lane(LIST_RL) == Lane(PairAt(landmarks::STREAM_LIST, 2)));

// ---- the filters ------------------------------------------------------------

// An unaligned load kept in a register: folded into each compare instead,
// it would be made once per compare.
SW_AVX2 inline __m256i Load(const std::uint8_t* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    asm volatile("" : "+x"(v));
    return v;
}
SW_AVX2 inline __m256i Is(__m256i v, std::uint8_t c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(c)));
}
SW_AVX2 inline __m256i IsWord(__m256i v, std::uint16_t w) {
    return _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(w)));
}
SW_AVX2 inline __m256i Both(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
SW_AVX2 inline __m256i Either(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
// Lanes where a holds the pair's first byte and b its second.
SW_AVX2 inline __m256i IsPair(__m256i a, __m256i b, BytePair pair) {
    return Both(Is(a, pair.first), Is(b, pair.second));
}
// Lanes where v[i] holds, for every i below 8, the byte landmark ID fixes
// at i, if any.
template <Id ID>
SW_AVX2 inline __m256i Fixes(const __m256i* v) {
    constexpr StepBytes s = FixedInStep(ID);
    static_assert(s.count > 0);
    __m256i m = Is(v[s.at[0]], s.byte[0]);
    for (int i = 1; i < s.count; ++i) m = Both(m, Is(v[s.at[i]], s.byte[i]));
    return m;
}

// For the shuffle filter: 16-entry tables, twice (once per 128-bit half),
// where the entry that a byte's low (or high) nibble selects has bit i set
// when the byte is the first (or second) byte of pair i. One pair per bit
// makes the test exact.
struct PairTables {
    alignas(32) std::uint8_t firstLow[32] = {};
    alignas(32) std::uint8_t firstHigh[32] = {};
    alignas(32) std::uint8_t secondLow[32] = {};
    alignas(32) std::uint8_t secondHigh[32] = {};
};

template <std::size_t N>
constexpr PairTables MakePairTables(const std::array<BytePair, N>& pairs) {
    PairTables t;
    for (std::size_t i = 0; i < N; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        for (int half = 0; half < 32; half += 16) {
            t.firstLow[half + (pairs[i].first & 0x0F)] |= bit;
            t.firstHigh[half + (pairs[i].first >> 4)] |= bit;
            t.secondLow[half + (pairs[i].second & 0x0F)] |= bit;
            t.secondHigh[half + (pairs[i].second >> 4)] |= bit;
        }
    }
    return t;
}

SW_AVX2 inline __m256i Table(const std::uint8_t* t) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(t)); }

// Nonzero in the low byte of each 16-bit lane that equals one of the pairs.
// A low nibble indexes a table directly: a byte of 0x80 or more then selects
// 0, which is right, as no pair holds such a byte.
SW_AVX2 inline __m256i MatchPairs(__m256i v, const PairTables& t) {
    const __m256i high = _mm256_and_si256(_mm256_mulhi_epu16(v, _mm256_set1_epi16(1 << 12)), _mm256_set1_epi8(0x0F));
    const __m256i first = Both(_mm256_shuffle_epi8(Table(t.firstLow), v), _mm256_shuffle_epi8(Table(t.firstHigh), high));
    const __m256i second =
        Both(_mm256_shuffle_epi8(Table(t.secondLow), v), _mm256_shuffle_epi8(Table(t.secondHigh), high));
    return Both(first, _mm256_srli_epi16(second, 8));
}

// The armed tests as one compile-time set; the record test is always in it.
template <bool kMainHeader, bool kStreamList, bool kFrame, bool kHeader>
struct Filter {
    // Three fixed bytes from p of each pattern met once the codec's stream
    // is known: from the 16-bit lanes that start at q+1, an even offset p
    // sees its bytes 1 and 2, an odd one its bytes 0 and 1.
    static constexpr std::size_t PAIR_COUNT = 2 + (kFrame ? 2 : 0) + (kHeader ? 4 : 0);
    static constexpr auto PAIRS = [] {
        std::array<BytePair, PAIR_COUNT> pairs{};
        std::size_t n = 0;
        auto add = [&](BytePair at0, BytePair at1) {
            pairs[n++] = at1;
            pairs[n++] = at0;
        };
        add(PairAt(landmarks::RECORD, 0), PairAt(landmarks::RECORD, 1));
        if (kFrame) add(PairAt(landmarks::FRAME, 0), PairAt(landmarks::FRAME, 1));  // 00 01 00 xx 00 02 00 04
        if (kHeader) {
            add(PairAt(landmarks::JUNK_ID, 0), PairAt(landmarks::JUNK_ID, 1));
            add(PairAt(landmarks::INDX_ID, 0), PairAt(landmarks::INDX_ID, 1));
        }
        return pairs;
    }();
    static constexpr PairTables TABLES = MakePairTables(PAIRS);
    // No pair of two zeros: zero runs are skipped without a look.
    static_assert([] {
        for (const BytePair& pair : PAIRS) {
            if (pair.first == 0 && pair.second == 0) return false;
        }
        return true;
    }());

    // Some byte is set when one of the 32 offsets from q may start an armed
    // test. Two bytes of each pattern keep random data and text out; they
    // are bytes that the test itself compares, so no offset where a test
    // matches is ever passed over.
    SW_AVX2 static __m256i Quick(const std::uint8_t* q) {
        if constexpr ((kFrame || kHeader) && !kMainHeader && !kStreamList) {
            // Three or four patterns: classifying the bytes by table costs
            // the same for up to eight pairs, and leaves the comparators to
            // nothing else.
            return MatchPairs(Load(q + 1), TABLES);
        } else if constexpr (!kMainHeader && !kStreamList) {
            // The magic's bytes 2 and 3, or 1 and 2: the 16-bit lanes from
            // q+2 see the first at even and the second at odd offsets, so
            // one load and two compares cover all 32.
            const __m256i v = Load(q + 2);
            return Either(IsWord(v, Lane(PairAt(landmarks::RECORD, 2))), IsWord(v, Lane(PairAt(landmarks::RECORD, 1))));
        } else {
            const __m256i v2 = Load(q + 2);
            const __m256i v3 = Load(q + 3);
            __m256i m = Either(IsPair(v2, v3, PairAt(landmarks::RECORD, 2)), IsPair(v2, v3, LIST_RL));
            if constexpr (kHeader) {
                m = Either(m, Either(IsPair(v2, v3, PairAt(landmarks::JUNK_ID, 2)),
                                     IsPair(v2, v3, PairAt(landmarks::INDX_ID, 2))));
            }
            if constexpr (kFrame) {
                m = Either(m, Both(Is(Load(q + 5), FixedByte(landmarks::FRAME, 5)),
                                   Is(Load(q + 7), FixedByte(landmarks::FRAME, 7))));
            }
            return m;
        }
    }

    // Bit k set when offset q+k holds every byte from p to p+7 that an armed
    // test fixes. A false alarm of the quick filter ends here instead of in
    // a return to the caller.
    SW_AVX2 static std::uint32_t Exact(const std::uint8_t* q) {
        __m256i v[8];
        for (int i = 0; i < 8; ++i) v[i] = Load(q + i);
        __m256i m = Fixes<landmarks::RECORD>(v);
        if constexpr (kMainHeader) m = Either(m, Fixes<landmarks::MAIN_HEADER>(v));
        if constexpr (kStreamList) m = Either(m, Fixes<landmarks::STREAM_LIST>(v));
        if constexpr (kHeader) m = Either(m, Either(Fixes<landmarks::JUNK_ID>(v), Fixes<landmarks::INDX_ID>(v)));
        if constexpr (kFrame) m = Either(m, Fixes<landmarks::FRAME>(v));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    }
};

// A step tests 128 offsets; its filters read up to 134 bytes past its first.
constexpr std::int64_t VECTOR_STEP = 128;
constexpr std::int64_t VECTOR_REACH = VECTOR_STEP + 7;

// The first offset from `from` on in the step at b that passes the exact
// filter, or -1.
template <class F>
SW_AVX2 std::int64_t FirstInStep(const std::uint8_t* d, std::int64_t b, std::int64_t from) {
    for (std::int64_t k = 0; k < VECTOR_STEP; k += 32) {
        const __m256i quick = F::Quick(d + b + k);
        if (_mm256_testz_si256(quick, quick)) continue;
        std::uint32_t m = F::Exact(d + b + k);
        if (b + k < from) m &= from - (b + k) >= 32 ? 0u : ~0u << (from - (b + k));
        if (m != 0) return b + k + std::countr_zero(m);
    }
    return -1;
}

// True when every byte that the filters read for the step at q is 0: every
// quick filter needs a byte other than 0, so such a step holds no candidate.
// Zero-filled padding is common enough in these files to be worth it.
SW_AVX2 inline bool StepIsZero(const std::uint8_t* q) {
    const __m256i a = Either(Load(q + 1), Load(q + 33));
    const __m256i b = Either(Load(q + 65), Load(q + 97));
    const __m256i all = Either(Either(a, b), Load(q + VECTOR_REACH - 32));
    return _mm256_testz_si256(all, all) != 0;
}

// The first candidate from `from` on, or the first offset past the last step
// that fits in the bytes read (from there each offset is tested in full).
// The last step is laid to end where the bytes read allow, overlapping the
// one before, so that only the final few offsets are left over.
template <class F>
SW_AVX2 std::int64_t NextVector(const std::uint8_t* d, std::int64_t from, std::int64_t last) {
    std::int64_t b = from;
    for (; b <= last; b += VECTOR_STEP) {
        const std::uint8_t* q = d + b;
        // One 32-byte stretch after the other: interleaved, their loads and
        // constants would not fit in the registers.
        __m256i any = F::Quick(q);
        for (int k = 32; k < VECTOR_STEP; k += 32) {
            asm volatile("" : "+x"(any));
            any = Either(any, F::Quick(q + k));
        }
        if (_mm256_testz_si256(any, any)) {
            // A step that begins with 32 zeros is likely the start of a run.
            const __m256i first = Load(q + 1);
            if (_mm256_testz_si256(first, first)) {
                while (b + VECTOR_STEP <= last && StepIsZero(q + VECTOR_STEP)) {
                    b += VECTOR_STEP;
                    q += VECTOR_STEP;
                }
            }
            continue;
        }
        if (const std::int64_t p = FirstInStep<F>(d, b, b); p >= 0) return p;
    }
    if (b < last + VECTOR_STEP) {
        if (const std::int64_t p = FirstInStep<F>(d, last, b); p >= 0) return p;
    }
    return last + VECTOR_STEP;
}

}  // namespace

bool VectorSearchAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

VectorSearch::VectorSearch(const FileBuffer& buffer) : buffer_(&buffer), data_(buffer.data()) {}

namespace {

SW_AVX2 std::int64_t NextIn(const std::uint8_t* d, std::int64_t from, std::int64_t last, const ArmedTests& a) {
    switch ((a.mainHeader ? 8 : 0) | (a.streamList ? 4 : 0) | (a.frame ? 2 : 0) | (a.header ? 1 : 0)) {
        case 0: return NextVector<Filter<false, false, false, false>>(d, from, last);
        case 1: return NextVector<Filter<false, false, false, true>>(d, from, last);
        case 2: return NextVector<Filter<false, false, true, false>>(d, from, last);
        case 3: return NextVector<Filter<false, false, true, true>>(d, from, last);
        case 4: return NextVector<Filter<false, true, false, false>>(d, from, last);
        case 5: return NextVector<Filter<false, true, false, true>>(d, from, last);
        case 6: return NextVector<Filter<false, true, true, false>>(d, from, last);
        case 7: return NextVector<Filter<false, true, true, true>>(d, from, last);
        case 8: return NextVector<Filter<true, false, false, false>>(d, from, last);
        case 9: return NextVector<Filter<true, false, false, true>>(d, from, last);
        case 10: return NextVector<Filter<true, false, true, false>>(d, from, last);
        case 11: return NextVector<Filter<true, false, true, true>>(d, from, last);
        case 12: return NextVector<Filter<true, true, false, false>>(d, from, last);
        case 13: return NextVector<Filter<true, true, false, true>>(d, from, last);
        case 14: return NextVector<Filter<true, true, true, false>>(d, from, last);
        default: return NextVector<Filter<true, true, true, true>>(d, from, last);
    }
}

}  // namespace

// The steps cover what is loaded; a step reaches 7 bytes past the offsets
// it tests, so the last 7 loaded offsets wait for the next load. Each step
// tests its own offsets in full, so where the steps fall changes nothing.
std::int64_t VectorSearch::Next(std::int64_t from, const ArmedTests& a) const {
    for (;;) {
        const auto avail = static_cast<std::int64_t>(buffer_->available());
        const bool all = avail >= static_cast<std::int64_t>(buffer_->bytesRead);
        const std::int64_t last = avail - VECTOR_REACH;  // the last offset a full step may start at
        if (last >= 0 && from < last + VECTOR_STEP) {
            const std::int64_t p = NextIn(data_, from, last, a);
            if (all || p < last + VECTOR_STEP) return p;
            from = last + VECTOR_STEP;
        } else if (all) {
            // From there each offset is tested in full.
            return from;
        }
        buffer_->EnsureLoaded(static_cast<std::size_t>(avail) + 1);
    }
}

}  // namespace sw

#else

namespace sw {

bool VectorSearchAvailable() { return false; }

}  // namespace sw

#endif  // SW_VECTOR_SEARCH
