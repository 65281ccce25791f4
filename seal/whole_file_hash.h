#pragma once
// A whole file's hash in the formats offload tools record by default
// (xxh64, and xxh3 where a history holds it), streamed in large reads
// through the file the caller holds open, which answer a stop request
// between two of them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "seal/hash_format.h"

namespace sw::seal {

// Large enough that the system's and the drive's own costs per read are
// lost in the transfer, small enough for a 32-bit program (bench/seal_bench
// measures it).
inline constexpr std::size_t kHashReadSize = std::size_t{4} << 20;

// Asked between two reads; true ends the hashing (Stopped).
using StopCheck = std::function<bool()>;
// The run's own: a caught Ctrl-C or SIGTERM.
bool StopCaught();

bool CanHash(HashFormat format);

enum class HashRun : std::uint8_t { Done, ReadFailed, Stopped, NotBuiltIn };

struct FileHashes {
    HashRun outcome = HashRun::Done;
    platform::FileError error = platform::FileError::None;  // ReadFailed
    std::uint64_t bytes = 0;                                 // read, all told
    // Done: each format asked for with its value, 16 lowercase hex digits.
    std::vector<std::pair<HashFormat, std::string>> values;
};

// Reads from offset 0 to the end of the file as the reads find it, with
// the system's read-ahead on (File::ReadsInOrder) from then on; a format
// CanHash does not take is left out of the values.
FileHashes HashWholeFile(platform::File& file, std::span<const HashFormat> formats, const StopCheck& stop = StopCaught,
                         std::size_t readSize = kHashReadSize);

}  // namespace sw::seal
