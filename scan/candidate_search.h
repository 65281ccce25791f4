#pragma once
// The candidate searches the scan can plug into its rules. A search hands
// over the first offset from `from` on where an armed test may match, or
// one at or past the bytes read when none can; no armed test matches at an
// offset it passes over. A search that keeps offsets found ahead has a
// Forget(), called when the header step may have moved bytes anywhere
// behind its landmark.
#include <cstdint>

#include "core/file_buffer.h"
#include "scan/landmarks.h"

// The vector search needs a compiler that builds one function for a wider
// instruction set than the rest and can ask the processor at run time. GCC
// for Windows is left out: it does not keep 32-byte stack slots aligned.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !(defined(_WIN32) && !defined(__clang__))
#define SW_VECTOR_SEARCH 1
#else
#define SW_VECTOR_SEARCH 0
#endif

namespace sw {

// The tests whose conditions hold, apart from their patterns; the record
// test always does.
struct ArmedTests {
    bool mainHeader = false;
    bool streamList = false;
    bool frame = false;
    bool header = false;
};

// Every offset: the plain pass the others are held against.
class EveryOffsetSearch {
public:
    explicit EveryOffsetSearch(const FileBuffer&) {}
    std::int64_t Next(std::int64_t from, const ArmedTests&) const { return from; }
};

// One memchr stream per armed test, on a rare byte of its pattern.
class MemchrSearch {
public:
    explicit MemchrSearch(const FileBuffer& buffer);
    std::int64_t Next(std::int64_t from, const ArmedTests& armed);
    void Forget();

private:
    const FileBuffer* buffer_;
    const std::uint8_t* data_;
    // Per test: its first hit from where it was last asked, or where that
    // search got to without one.
    std::int64_t next_[landmarks::COUNT];
    bool hit_[landmarks::COUNT] = {};
};

// True where this build has the vector search and the processor runs it.
bool VectorSearchAvailable();

#if SW_VECTOR_SEARCH
// Every armed test at once, 128 offsets a step. Only where
// VectorSearchAvailable().
class VectorSearch {
public:
    explicit VectorSearch(const FileBuffer& buffer);
    std::int64_t Next(std::int64_t from, const ArmedTests& armed) const;

private:
    const FileBuffer* buffer_;
    const std::uint8_t* data_;
};
#endif

}  // namespace sw
