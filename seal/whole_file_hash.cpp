// XXH64 and XXH3-64 from Debian's libxxhash-dev, compiled in from its
// header alone, so that neither build needs the library itself.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <memory>
#include <new>

#include "seal/whole_file_hash.h"

namespace sw::seal {

namespace {

// Zero-padded to 16 digits, which with the terminator fill the 17 characters: 0xab gives fourteen
// zeros and "ab".
std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Owns the hash states, so that each early return of HashWholeFile frees them; a copy would free
// them twice. A null pointer means the format was not asked for.
struct States {
    XXH64_state_t* xxh64 = nullptr;
    XXH3_state_t* xxh3 = nullptr;
    States() = default;
    ~States() {
        if (xxh64 != nullptr) XXH64_freeState(xxh64);
        if (xxh3 != nullptr) XXH3_freeState(xxh3);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;
};

}  // namespace

bool CanHash(HashFormat format) { return format == HashFormat::Xxh64 || format == HashFormat::Xxh3; }

FileHashes HashWholeFile(platform::File& file, std::span<const HashFormat> formats, const StopCheck& stop,
                         std::size_t readSize) {
    FileHashes out;
    States states;
    // A format listed twice keeps its one state and gets its value twice at the end. With no
    // format that can be hashed, both states stay null and the file is still read through.
    for (const HashFormat format : formats) {
        if (format == HashFormat::Xxh64 && states.xxh64 == nullptr) {
            states.xxh64 = XXH64_createState();
            if (states.xxh64 == nullptr || XXH64_reset(states.xxh64, 0) != XXH_OK) return {HashRun::ReadFailed, platform::FileError::Other, 0, {}};
        } else if (format == HashFormat::Xxh3 && states.xxh3 == nullptr) {
            states.xxh3 = XXH3_createState();
            if (states.xxh3 == nullptr || XXH3_64bits_reset(states.xxh3) != XXH_OK) return {HashRun::ReadFailed, platform::FileError::Other, 0, {}};
        }
    }
    readSize = readSize == 0 ? kHashReadSize : readSize;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[readSize]);
    if (!buffer) return {HashRun::ReadFailed, platform::FileError::Other, 0, {}};
    // A clip the run holds has the read-ahead off; read whole, it costs
    // twice the time from a drive without it.
    file.ReadsInOrder();
    for (;;) {
        // Asked before the first read too, so a stop can come back with 0 bytes; the values stay
        // empty.
        if (stop && stop()) {
            out.outcome = HashRun::Stopped;
            return out;
        }
        const platform::IoResult read = file.ReadAt(out.bytes, buffer.get(), readSize);
        // Bytes that arrive together with an error are counted before the return. The count is
        // also the offset of the next read.
        if (read.bytes > 0) {
            if (states.xxh64 != nullptr) XXH64_update(states.xxh64, buffer.get(), read.bytes);
            if (states.xxh3 != nullptr) XXH3_64bits_update(states.xxh3, buffer.get(), read.bytes);
            out.bytes += read.bytes;
        }
        if (read.error != platform::FileError::None) {
            out.outcome = HashRun::ReadFailed;
            out.error = read.error;
            return out;
        }
        // A short read without an error is taken as the end of the file. A size that is a multiple
        // of readSize costs one more, empty read: 8 bytes at readSize 4 are read as 4, 4 and 0.
        if (read.bytes < readSize) break;
    }
    // The values follow the order of `formats`. Each digest finds its state set, because the first
    // loop went over the same list.
    for (const HashFormat format : formats) {
        if (format == HashFormat::Xxh64) out.values.emplace_back(format, Hex(XXH64_digest(states.xxh64)));
        if (format == HashFormat::Xxh3) out.values.emplace_back(format, Hex(XXH3_64bits_digest(states.xxh3)));
    }
    return out;
}

}  // namespace sw::seal
