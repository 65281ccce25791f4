#pragma once
// One record of the undo log: everything needed to put one clip's edit
// back. A log is nothing but records laid end to end, so appending needs no
// header to keep right, and a reader that meets damage finds the next record
// by its magic.
//
// A record, every number little-endian:
//    0  magic, 8 bytes                "SWUNDO\r\n"
//    8  u32 record length             magic to checksum, both included
//   12  u32 format version            1
//   16  u64 run id                    the run's start, microseconds since 1970
//   24  u32 sequence                  the record's number within its run
//   28  u32 name length
//   32  u64 clip size                 when the record was written
//   40  u32 range count
//   44  u32 reserved                  0
//   48  the clip's full name          as printed, without a terminator
//       each range: u32 offset, u32 length, the old bytes, the new bytes
//  end  u32 CRC-32 (IEEE 802.3, as zlib) of everything before it
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/file_buffer.h"

namespace sw::undo {

inline constexpr std::uint8_t RECORD_MAGIC[8] = {'S', 'W', 'U', 'N', 'D', 'O', '\r', '\n'};
inline constexpr std::uint32_t RECORD_VERSION = 1;
inline constexpr std::size_t RECORD_HEADER = 48;
inline constexpr std::size_t RECORD_TRAILER = 4;
// Far above any real record (a whole first MiB changed byte for byte is
// under 7 MiB), low enough that a damaged length never makes a reader
// allocate much.
inline constexpr std::uint32_t MAX_NAME = 256 * 1024;
inline constexpr std::uint32_t MAX_RECORD = 16 * 1024 * 1024;

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

struct UndoRange {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;  // as long as `before`
};

struct UndoRecord {
    std::uint64_t runId = 0;
    std::uint32_t sequence = 0;
    std::string fullName;
    std::uint64_t size = 0;
    std::vector<UndoRange> ranges;
};

// The record's bytes; empty when the name or the ranges would make it
// longer than a reader accepts.
std::vector<std::uint8_t> EncodeRecord(std::uint64_t runId, std::uint32_t sequence, const std::string& fullName,
                                       std::uint64_t size, std::span<const ChangedRange> ranges);

// The length a record starting at `bytes` announces, when its magic, version
// and length are plausible: the first RECORD_HEADER bytes are enough to
// know how much to read. 0 otherwise.
std::uint32_t AnnouncedLength(std::span<const std::uint8_t> bytes);

// Decodes exactly one whole record; false when `bytes` is not one (wrong
// magic or length, checksum mismatch, fields that do not add up).
bool DecodeRecord(std::span<const std::uint8_t> bytes, UndoRecord& out);

// Why a record that decoded must still not be used to write: a range that
// is empty, reaches past the clip's logged size or past the first MiB, or
// overlaps another of the same record. Null when it may be used.
const char* RecordRefusal(const UndoRecord& record);

}  // namespace sw::undo
