#pragma once
// One record of the undo log: everything needed to put one clip's edit
// back, and the proof of the state the edit found and left. A log is
// nothing but records laid end to end, so appending needs no header to keep
// right, and a reader that meets damage finds the next record by its magic.
// doc/undo-log.md gives the layout byte by byte; in short, every number
// little-endian:
//    0  magic, 8 bytes                "SWUNDO\r\n"
//    8  u32 record length             magic to checksum, both included
//   12  u32 format version            2 (1: the format before the proof)
//   16  u64 run id, 24 u32 sequence   the run's start in microseconds, the record's number in it
//   28  u32 name length, 32 u64 clip size, 40 u32 range count
//   format 1: 44 u32 reserved; the name at 48
//   format 2: 44 u32 sector count, 48 u32 state end, 52 u32 state hash,
//             56 u64 previous run id, 64 u32 previous sequence,
//             68 u32 previous checksum, 72 u32 reserved; the name at 76
//       the clip's full name          as printed, without a terminator
//       each range: u32 offset, u32 length, the old bytes, the new bytes
//       format 2, each sector: u32 number, u32 hash as found, u32 hash as left
//  end  u32 CRC-32 (IEEE 802.3, as zlib) of everything before it
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/file_buffer.h"

namespace sw::undo {

inline constexpr std::uint8_t RECORD_MAGIC[8] = {'S', 'W', 'U', 'N', 'D', 'O', '\r', '\n'};
inline constexpr std::uint32_t RECORD_VERSION = 2;
// The format before each record proved its state; still read.
inline constexpr std::uint32_t RECORD_VERSION_1 = 1;
// What a reader needs to know a record's length and format.
inline constexpr std::size_t RECORD_PREFIX = 16;
inline constexpr std::size_t RECORD_HEADER_V1 = 48;
inline constexpr std::size_t RECORD_HEADER = 76;
inline constexpr std::size_t RECORD_TRAILER = 4;
// Far above any real record (a whole first MiB changed byte for byte is
// under 7 MiB), low enough that a damaged length never makes a reader
// allocate much.
inline constexpr std::uint32_t MAX_NAME = 256 * 1024;
inline constexpr std::uint32_t MAX_RECORD = 16 * 1024 * 1024;

// The granularity at which a write cut short by a crash leaves old and new
// bytes side by side, and at which a record proves what it touched.
inline constexpr std::size_t SECTOR = 512;

// The CRC-32 of `bytes` following bytes whose CRC-32 was `crc` (0 for none):
// Crc32(a + b) == Crc32(b, Crc32(a)).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// The CRC-32 of the last `tailLength` bytes of a run, from the CRC-32 of the
// whole run and of the bytes before them: what lets a reader check any
// stretch of a log from checksums taken once on the way through it.
std::uint32_t Crc32OfTail(std::uint32_t whole, std::uint32_t head, std::uint64_t tailLength);

struct UndoRange {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;  // as long as `before`
};

// A 512-byte sector that a record's ranges touch (the last one of a clip
// may be shorter), by its number, with the CRC-32 of its bytes as the run
// found them and as it left them.
struct SectorProof {
    std::uint32_t number = 0;
    std::uint32_t found = 0;
    std::uint32_t left = 0;
};

// Which record came before, for the same clip in the same log: zeros for none.
struct RecordLink {
    std::uint64_t runId = 0;
    std::uint32_t sequence = 0;
    std::uint32_t checksum = 0;
    bool present() const { return runId != 0; }
    bool operator==(const RecordLink&) const = default;
};

struct UndoRecord {
    std::uint32_t version = RECORD_VERSION;
    std::uint64_t runId = 0;
    std::uint32_t sequence = 0;
    std::string fullName;
    std::uint64_t size = 0;
    std::vector<UndoRange> ranges;
    // Format 2: what the edit found and left.
    std::vector<SectorProof> sectors;
    // The clip's bytes 0 to stateEnd as the run found them (its header
    // list, with every sector the ranges touch), as one CRC-32.
    std::uint32_t stateEnd = 0;
    std::uint32_t stateHash = 0;
    RecordLink previous;
    // The record's own CRC-32, as stored; what a later record links to.
    std::uint32_t checksum = 0;

    RecordLink Link() const { return {runId, sequence, checksum}; }
};

// The sector `number` of a clip of `size` bytes: its first byte and its
// length (512, or less for the last one).
struct SectorSpan {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};
SectorSpan SectorOf(std::uint32_t number, std::uint64_t size);

// The sectors `ranges` touch, ascending, each once.
std::vector<std::uint32_t> TouchedSectors(std::span<const UndoRange> ranges);

// Fills record's ranges and, for format 2, its proof, from an edited head
// of a clip of `size` bytes, before the edit is written: each touched
// sector whole as found (the ranges' old bytes in place of the new) and as
// left, and the state from the clip's start to the end of its header list
// as found. False when the head does not hold every byte that takes (a
// head cut short, a buffer smaller than the clip's first MiB).
bool ProveEdit(const FileBuffer& head, std::uint64_t size, std::span<const ChangedRange> changes,
               UndoRecord& record);

// The record's bytes in its format (1 or 2), with `checksum` set; empty
// when the name or the ranges would make it longer than a reader accepts.
std::vector<std::uint8_t> EncodeRecord(UndoRecord& record);

// The length a record starting at `bytes` announces, when its magic, format
// and length are plausible: the first RECORD_PREFIX bytes are enough to know
// how much to read. 0 otherwise.
std::uint32_t AnnouncedLength(std::span<const std::uint8_t> bytes);

// Decodes exactly one whole record; false when `bytes` is not one (wrong
// magic or length, checksum mismatch, fields that do not add up).
bool DecodeRecord(std::span<const std::uint8_t> bytes, UndoRecord& out);
// The same once the checksum is known to hold.
bool DecodeCheckedRecord(std::span<const std::uint8_t> bytes, UndoRecord& out);

// Why a record that decoded must still not be used to write: a name that is
// not a plain absolute one (a relative name would be resolved against the
// undo's own directory, "." or ".." could lead anywhere), a range that is
// empty, reaches past the clip's logged size or past the first MiB, or
// overlaps another of the same record, or (format 2) a proof that does not
// cover exactly the sectors its ranges touch. Null when it may be used.
const char* RecordRefusal(const UndoRecord& record);

}  // namespace sw::undo
