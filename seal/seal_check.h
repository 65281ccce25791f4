#pragma once
// Whether a sealed clip still is what its histories recorded: its whole
// bytes hashed in a format they hold, held against each one's original
// hash, so that a copy damaged since it was sealed is not edited.
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "seal/seal.h"
#include "seal/whole_file_hash.h"

namespace sw::seal {

enum class SealCheck : std::uint8_t {
    Matches,     // every seal that could be checked holds the clip's hash
    Differs,     // a seal records another hash (or size) than the clip has now
    NotChecked,  // no seal records a format this build hashes (md5 only, unreadable)
    ReadFailed,  // the clip could not be read to its end
    Stopped,     // a stop request came while it was read
    NotBuiltIn,
};

struct SealCheckResult {
    SealCheck outcome = SealCheck::NotChecked;
    // Matches: the seals checked and those that could not be.
    unsigned checked = 0;
    unsigned unchecked = 0;
    // Differs: the first seal that does not hold the clip, the format and
    // both values (`found` empty when the sizes already differ, and then
    // the two sizes).
    std::string folder;
    HashFormat format = HashFormat::Xxh64;
    std::string recorded;
    std::string found;
    std::uint64_t recordedSize = 0;
    std::uint64_t size = 0;
    platform::FileError error = platform::FileError::None;  // ReadFailed
    std::uint64_t bytesRead = 0;
};

// The hash a seal is checked against: its xxh64 original where it has one
// (built from the header alone, without the library's run-time choice of
// vector code, XXH64 is the faster here: bench/seal_hash_bench.sh), else
// its xxh3; nothing for one that has neither.
const SealHash* CheckedHash(const Seal& seal);

// Reads `clip` whole (one pass, every format needed at once) unless each
// checked seal's recorded size already differs from its size.
SealCheckResult CheckSeals(platform::File& clip, const ClipSeals& seals, const StopCheck& stop = StopCaught,
                           std::size_t readSize = kHashReadSize);

}  // namespace sw::seal
