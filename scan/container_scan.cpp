#include "scan/container_scan.h"

#include <array>
#include <bit>
#include <cstring>

#include "exthdr/codec_ext_header.h"
#include "exthdr/header_upgrade.h"
#include "sampletags/metadata_listing.h"
#include "scan/container_scan_reference.h"
#include "scan/frame_size_fix.h"
#include "scan/landmarks.h"

// The vector search needs a compiler that builds one function for a wider
// instruction set than the rest and can ask the processor at run time. GCC
// for Windows is left out: it does not keep 32-byte stack slots aligned.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !(defined(_WIN32) && !defined(__clang__))
#define SW_VECTOR_SEARCH 1
#include <immintrin.h>
#else
#define SW_VECTOR_SEARCH 0
#endif

namespace sw {

namespace {

using landmarks::IsFirstVideoFrame;
using landmarks::MAGIC_BYTES;
using landmarks::RecordUsable;

enum class Step { Nothing, Recorded, HeaderStep, End };

// Every test at one offset, in order, each under its conditions as the
// state stands at that moment: the plain pass's body, unchanged. The
// search below only decides which offsets are worth coming here.
Step TestsAt(FileBuffer& buffer, ScanState& scan, std::int64_t p, const RunOptions& options, RunState& state) {
    scan.position = static_cast<std::int32_t>(p);
    const auto here = static_cast<Offset>(p);
    Step step = Step::Nothing;

    if (!scan.mainHeader && buffer.Matches(p, "hdrlavih", 8)) {
        scan.mainHeader = here + 44;
        step = Step::Recorded;
    }

    // Only the first stream list is ever examined. A handler cut off by
    // the end of the bytes read does not name the codec.
    if (!scan.streamList && buffer.Matches(p, "strlstrh", 8)) {
        scan.streamList = here;
        scan.codecStream = buffer.Matches(p + 16, "VQRX", 4);
        step = Step::Recorded;
    }

    if (scan.codecStream && scan.extHeader && scan.mainHeader && RecordUsable(buffer, *scan.extHeader, false) &&
        IsFirstVideoFrame(buffer, p)) {
        const std::int32_t length = scan.bytesRead - scan.position;
        if (FixFrameSize(buffer, scan, here, length, options.sizeMode)) scan.changed = true;
        if (options.listMetadata) ListSampleMetadata(SampleTagStream{&buffer, here, length});
        return Step::End;
    }

    // Every record met replaces the one before: the last one wins.
    if (buffer.Matches(p, MAGIC_BYTES, 4) && buffer.Matches(p - 48, "strf", 4)) {
        scan.extHeader = here;
        scan.formatChunk = here - 48;
        step = Step::Recorded;
    }

    // Any later JUNK or indx id counts, even one inside the record's own text.
    if (scan.codecStream && scan.extHeader && !scan.headerHandled && RecordUsable(buffer, *scan.extHeader, true) &&
        (buffer.Matches(p, "JUNK", 4) || buffer.Matches(p, "indx", 4))) {
        if (HandleHeaderLandmark(buffer, here, *scan.extHeader, *scan.formatChunk, options, state)) {
            scan.changed = true;
        }
        scan.headerHandled = true;
        step = Step::HeaderStep;
    }
    return step;
}

// The tests whose conditions hold, apart from their patterns; the record
// test always does. The answer changes only with the state or with the
// record's codes, and those change only when some test matched.
struct Armed {
    bool mainHeader = false;
    bool streamList = false;
    bool frame = false;
    bool header = false;
};

Armed ArmedTests(FileBuffer& buffer, const ScanState& scan) {
    Armed a;
    a.mainHeader = !scan.mainHeader;
    a.streamList = !scan.streamList;
    a.frame = scan.codecStream && scan.extHeader && scan.mainHeader && RecordUsable(buffer, *scan.extHeader, false);
    a.header = scan.codecStream && scan.extHeader && !scan.headerHandled && RecordUsable(buffer, *scan.extHeader, true);
    return a;
}

// ---- the portable search: one memchr stream per test ------------------------

// A byte of a test's pattern that is rare both in picture data and in text,
// at `at` from the test's offset, and a second one checked before the
// offset is handed over. Both lie inside what the test compares, so no
// offset where the test matches is ever passed over.
struct Anchor {
    std::int64_t at;
    std::uint8_t byte;
    std::int64_t confirmAt;
    std::uint8_t confirm;
};

enum AnchorId { MAIN_HEADER, STREAM_LIST, FRAME, RECORD, JUNK_ID, INDX_ID, ANCHOR_COUNT };

constexpr Anchor ANCHORS[ANCHOR_COUNT] = {
    {5, 'v', 7, 'h'},    // "hdrlavih"
    {3, 'l', 7, 'h'},    // "strlstrh"
    {-6, 'd', 7, 0x04},  // "00d" before the frame: zero padding costs nothing
    {3, 0x12, 2, 0x34},  // the magic 78 56 34 12
    {0, 'J', 3, 'K'},    // "JUNK"
    {3, 'x', 2, 'd'},    // "indx"
};

class PortableSearch {
public:
    explicit PortableSearch(const FileBuffer& buffer)
        : data_(buffer.data()), size_(static_cast<std::int32_t>(buffer.bytesRead)) {
        Forget();
    }

    // The header step may have moved bytes anywhere behind its landmark.
    void Forget() {
        for (std::int64_t& n : next_) n = UNKNOWN;
    }

    std::int64_t Next(std::int64_t from, const Armed& armed) {
        std::int64_t best = size_;
        auto take = [&](AnchorId id) {
            // A cached offset stays the first one from `from` on until the
            // pass goes past it: the pass moves only forward.
            if (next_[id] == UNKNOWN || next_[id] < from) next_[id] = Find(ANCHORS[id], from);
            if (next_[id] < best) best = next_[id];
        };
        take(RECORD);
        if (armed.mainHeader) take(MAIN_HEADER);
        if (armed.streamList) take(STREAM_LIST);
        if (armed.frame) take(FRAME);
        if (armed.header) {
            take(JUNK_ID);
            take(INDX_ID);
        }
        return best;
    }

private:
    static constexpr std::int64_t UNKNOWN = -1;

    std::int64_t Find(const Anchor& a, std::int64_t from) const {
        std::int64_t q = from + a.at < 0 ? 0 : from + a.at;
        while (q < size_) {
            const void* hit = std::memchr(data_ + q, a.byte, static_cast<std::size_t>(size_ - q));
            if (hit == nullptr) break;
            const std::int64_t h = static_cast<const std::uint8_t*>(hit) - data_;
            const std::int64_t p = h - a.at;
            if (p >= size_) break;
            const std::int64_t c = p + a.confirmAt;
            if (c >= 0 && c < size_ && data_[c] == a.confirm) return p;
            q = h + 1;
        }
        return size_;
    }

    const std::uint8_t* data_;
    std::int64_t size_;
    std::int64_t next_[ANCHOR_COUNT];
};

// ---- the vector search: every armed test at once, 128 offsets a step --------

#if SW_VECTOR_SEARCH

#define SW_AVX2 __attribute__((target("avx2")))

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
// Lanes where v[i] holds pattern[i] for every i below n.
SW_AVX2 inline __m256i All(const __m256i* v, const char* pattern, int n) {
    __m256i m = Is(v[0], static_cast<std::uint8_t>(pattern[0]));
    for (int i = 1; i < n; ++i) m = Both(m, Is(v[i], static_cast<std::uint8_t>(pattern[i])));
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

struct BytePair {
    std::uint8_t first;
    std::uint8_t second;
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
        auto add = [&](const char* run) {
            pairs[n++] = {static_cast<std::uint8_t>(run[1]), static_cast<std::uint8_t>(run[2])};
            pairs[n++] = {static_cast<std::uint8_t>(run[0]), static_cast<std::uint8_t>(run[1])};
        };
        add("\x78\x56\x34");
        if (kFrame) add("\x00\x01\x00");  // 00 01 00 xx 00 02 00 04
        if (kHeader) {
            add("JUN");
            add("ind");
        }
        return pairs;
    }();
    static constexpr PairTables TABLES = MakePairTables(PAIRS);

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
            // 78 56 34 12 at p holds 34 12 at p+2 or 56 34 at p+1; the
            // 16-bit lanes from q+2 see the first at even and the second at
            // odd offsets, so one load and two compares cover all 32.
            const __m256i v = Load(q + 2);
            return Either(IsWord(v, 0x1234), IsWord(v, 0x3456));
        } else {
            const __m256i v2 = Load(q + 2);
            const __m256i v3 = Load(q + 3);
            // "rl" is common to "hdrlavih" and "strlstrh".
            __m256i m = Either(Both(Is(v2, 0x34), Is(v3, 0x12)), Both(Is(v2, 'r'), Is(v3, 'l')));
            if constexpr (kHeader) {
                m = Either(m, Either(Both(Is(v2, 'N'), Is(v3, 'K')), Both(Is(v2, 'd'), Is(v3, 'x'))));
            }
            if constexpr (kFrame) m = Either(m, Both(Is(Load(q + 5), 0x02), Is(Load(q + 7), 0x04)));
            return m;
        }
    }

    // Bit k set when offset q+k holds every byte from p to p+7 that an armed
    // test fixes. A false alarm of the quick filter ends here instead of in
    // a return to the caller.
    SW_AVX2 static std::uint32_t Exact(const std::uint8_t* q) {
        __m256i v[8];
        for (int i = 0; i < 8; ++i) v[i] = Load(q + i);
        __m256i m = All(v, "\x78\x56\x34\x12", 4);
        if constexpr (kMainHeader) m = Either(m, All(v, "hdrlavih", 8));
        if constexpr (kStreamList) m = Either(m, All(v, "strlstrh", 8));
        if constexpr (kHeader) m = Either(m, Either(All(v, "JUNK", 4), All(v, "indx", 4)));
        if constexpr (kFrame) {
            m = Either(m, Both(Both(All(v, "\x00\x01\x00", 3), Is(v[4], 0x00)),
                               Both(Both(Is(v[5], 0x02), Is(v[6], 0x00)), Is(v[7], 0x04))));
        }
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

bool VectorSearchAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

class VectorSearch {
public:
    explicit VectorSearch(const FileBuffer& buffer)
        : data_(buffer.data()), last_(static_cast<std::int64_t>(buffer.bytesRead) - VECTOR_REACH) {}

    std::int64_t Next(std::int64_t from, const Armed& a) const {
        if (last_ < 0 || from >= last_ + VECTOR_STEP) return from;
        switch ((a.mainHeader ? 8 : 0) | (a.streamList ? 4 : 0) | (a.frame ? 2 : 0) | (a.header ? 1 : 0)) {
            case 0: return NextVector<Filter<false, false, false, false>>(data_, from, last_);
            case 1: return NextVector<Filter<false, false, false, true>>(data_, from, last_);
            case 2: return NextVector<Filter<false, false, true, false>>(data_, from, last_);
            case 3: return NextVector<Filter<false, false, true, true>>(data_, from, last_);
            case 4: return NextVector<Filter<false, true, false, false>>(data_, from, last_);
            case 5: return NextVector<Filter<false, true, false, true>>(data_, from, last_);
            case 6: return NextVector<Filter<false, true, true, false>>(data_, from, last_);
            case 7: return NextVector<Filter<false, true, true, true>>(data_, from, last_);
            case 8: return NextVector<Filter<true, false, false, false>>(data_, from, last_);
            case 9: return NextVector<Filter<true, false, false, true>>(data_, from, last_);
            case 10: return NextVector<Filter<true, false, true, false>>(data_, from, last_);
            case 11: return NextVector<Filter<true, false, true, true>>(data_, from, last_);
            case 12: return NextVector<Filter<true, true, false, false>>(data_, from, last_);
            case 13: return NextVector<Filter<true, true, false, true>>(data_, from, last_);
            case 14: return NextVector<Filter<true, true, true, false>>(data_, from, last_);
            default: return NextVector<Filter<true, true, true, true>>(data_, from, last_);
        }
    }

private:
    const std::uint8_t* data_;
    std::int64_t last_;
};

#endif  // SW_VECTOR_SEARCH

// Tests run only at the offsets the search hands over. Between them no
// armed test can match, so nothing would have happened there: the state,
// the calls and the buffer come out as in the plain pass.
template <class Search>
ScanResult Scan(FileBuffer& buffer, const RunOptions& options, RunState& state) {
    ScanState scan;
    scan.bytesRead = static_cast<std::int32_t>(buffer.bytesRead);
    Search search(buffer);
    Armed armed = ArmedTests(buffer, scan);

    for (std::int64_t p = 0; (p = search.Next(p, armed)) < scan.bytesRead; ++p) {
        const Step step = TestsAt(buffer, scan, p, options, state);
        if (step == Step::End) break;
        // Only a search that keeps offsets found ahead has any to forget.
        if constexpr (requires { search.Forget(); }) {
            if (step == Step::HeaderStep) search.Forget();
        }
        if (step != Step::Nothing) armed = ArmedTests(buffer, scan);
    }

    return ScanResult{scan.changed, scan.extHeader};
}

}  // namespace

ScanResult ScanContainer(FileBuffer& buffer, const RunOptions& options, RunState& state) {
#if SW_VECTOR_SEARCH
    if (VectorSearchAvailable()) return Scan<VectorSearch>(buffer, options, state);
#endif
    return Scan<PortableSearch>(buffer, options, state);
}

ScanResult ScanContainerPortable(FileBuffer& buffer, const RunOptions& options, RunState& state) {
    return Scan<PortableSearch>(buffer, options, state);
}

}  // namespace sw
