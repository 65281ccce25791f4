/*
 * Turns the changed ranges of one clip into the bytes of a log record and back again. Encoding
 * lays out the header, name and ranges in a fixed order and seals them with a checksum. Decoding
 * first has the header checked for a plausible length, then verifies the checksum, and only then
 * takes the fields apart. A record that decodes is merely intact, so a separate check of its
 * ranges decides whether it may be used for writing.
 */
#include "undo/undo_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_order.h"

namespace sw::undo {

namespace {

// Entry n is what eight shift steps make of the byte n. For n = 128, seven shifts bring the set
// bit down to 1 and the eighth yields 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = MakeCrcTable();

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    StoreLe32(b, v);
    out.insert(out.end(), b, b + 4);
}
void AppendLe64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    AppendLe32(out, static_cast<std::uint32_t>(v));
    AppendLe32(out, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t LoadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadLe32(p)) | (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    // Starting from all ones makes leading zero bytes count. Empty input gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = CRC_TABLE[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> EncodeRecord(std::uint64_t runId, std::uint32_t sequence, const std::string& fullName,
                                       std::uint64_t size, std::span<const ChangedRange> ranges) {
    // Summed in 64 bits, so that the limit is tested before anything is narrowed. A 10-byte name
    // and one 3-byte range give 48 + 10 + 4 + 8 + 6 = 76.
    std::uint64_t length = RECORD_HEADER + fullName.size() + RECORD_TRAILER;
    for (const ChangedRange& r : ranges) length += 8 + 2 * static_cast<std::uint64_t>(r.before.size());
    if (fullName.size() > MAX_NAME || length > MAX_RECORD) return {};

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(length));
    out.insert(out.end(), std::begin(RECORD_MAGIC), std::end(RECORD_MAGIC));
    AppendLe32(out, static_cast<std::uint32_t>(length));
    AppendLe32(out, RECORD_VERSION);
    AppendLe64(out, runId);
    AppendLe32(out, sequence);
    AppendLe32(out, static_cast<std::uint32_t>(fullName.size()));
    AppendLe64(out, size);
    AppendLe32(out, static_cast<std::uint32_t>(ranges.size()));
    AppendLe32(out, 0);
    out.insert(out.end(), fullName.begin(), fullName.end());
    for (const ChangedRange& r : ranges) {
        AppendLe32(out, r.offset);
        AppendLe32(out, static_cast<std::uint32_t>(r.before.size()));
        out.insert(out.end(), r.before.begin(), r.before.end());
        // Both sides are the same length by the buffer's making; a shorter
        // `after` would shift every field behind it.
        const std::size_t n = std::min(r.before.size(), r.after.size());
        out.insert(out.end(), r.after.begin(), r.after.begin() + static_cast<std::ptrdiff_t>(n));
        // Zeros fill up a short `after`, because the length above counted `before` twice.
        out.resize(out.size() + (r.before.size() - n));
    }
    // The checksum is computed before its own four bytes are appended, so it covers everything
    // ahead of them.
    AppendLe32(out, Crc32(out));
    return out;
}

std::uint32_t AnnouncedLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < RECORD_HEADER) return 0;
    if (std::memcmp(bytes.data(), RECORD_MAGIC, sizeof RECORD_MAGIC) != 0) return 0;
    const std::uint32_t length = LoadLe32(bytes.data() + 8);
    if (LoadLe32(bytes.data() + 12) != RECORD_VERSION) return 0;
    // The lower bound of 52 also keeps the subtractions in DecodeRecord from wrapping below zero.
    if (length < RECORD_HEADER + RECORD_TRAILER || length > MAX_RECORD) return 0;
    return length;
}

bool DecodeRecord(std::span<const std::uint8_t> bytes, UndoRecord& out) {
    const std::uint32_t length = AnnouncedLength(bytes);
    if (length == 0 || length != bytes.size()) return false;
    const std::uint8_t* p = bytes.data();
    const std::size_t body = length - RECORD_TRAILER;
    if (Crc32(bytes.first(body)) != LoadLe32(p + body)) return false;

    // Filled locally, so that `out` stays untouched when a later check fails.
    UndoRecord record;
    record.runId = LoadLe64(p + 16);
    record.sequence = LoadLe32(p + 24);
    const std::uint32_t nameLength = LoadLe32(p + 28);
    record.size = LoadLe64(p + 32);
    const std::uint32_t rangeCount = LoadLe32(p + 40);
    if (LoadLe32(p + 44) != 0 || nameLength > body - RECORD_HEADER) return false;
    record.fullName.assign(reinterpret_cast<const char*>(p + RECORD_HEADER), nameLength);
    std::size_t at = RECORD_HEADER + nameLength;
    // Each range takes at least its 8-byte head, so a count the record has
    // no room for is refused before anything is reserved for it.
    if (rangeCount > (body - at) / 8) return false;
    record.ranges.reserve(rangeCount);
    for (std::uint32_t i = 0; i < rangeCount; ++i) {
        if (body - at < 8) return false;
        UndoRange range;
        range.offset = LoadLe32(p + at);
        const std::uint32_t n = LoadLe32(p + at + 4);
        at += 8;
        // Halving the room left avoids doubling n in 32 bits, where 0x80000000 would wrap to 0 and
        // pass.
        if (n > (body - at) / 2) return false;
        range.before.assign(p + at, p + at + n);
        range.after.assign(p + at + n, p + at + 2 * std::size_t{n});
        at += 2 * std::size_t{n};
        record.ranges.push_back(std::move(range));
    }
    // Bytes left over between the last range and the checksum also refuse the record.
    if (at != body) return false;
    out = std::move(record);
    return true;
}

const char* RecordRefusal(const UndoRecord& record) {
    std::uint64_t previousEnd = 0;
    for (const UndoRange& range : record.ranges) {
        const std::uint64_t end = std::uint64_t{range.offset} + range.before.size();
        // The restore finds a range's last sector from offset + length - 1, which would wrap for
        // an empty range at offset 0.
        if (range.before.empty()) return "a range is empty";
        if (end > record.size) return "a range reaches past the clip's end";
        if (end > FILE_BUFFER_SIZE) return "a range reaches past the first MiB";
        // Ranges must come in ascending order: after one ending at 110, an offset of 110 passes
        // and 50 is refused.
        if (range.offset < previousEnd) return "its ranges overlap";
        previousEnd = end;
    }
    return nullptr;
}

}  // namespace sw::undo
