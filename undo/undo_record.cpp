/*
 * Turns a clip's edit into a log record and back, and holds the checksum arithmetic that records
 * and their readers rest on. For writing, ProveEdit fills in the ranges and the proof from the
 * edited head, then EncodeRecord lays out the bytes and sets the checksum that later records link
 * to. For reading, AnnouncedLength judges the 16-byte prefix, DecodeRecord checks the CRC and
 * DecodeCheckedRecord takes the fields apart. A decoded record is only well formed: RecordRefusal
 * must still pass it before its ranges are used to write. The tables are built at compile time, so
 * the functions share no changing state.
 */
#include "undo/undo_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_order.h"
#include "platform/platform.h"
#include "undo/clip_headers.h"

namespace sw::undo {

namespace {

// The CRC-32 polynomial with its bits reflected: the top bit stands for x^0 and bit 0 for x^31.
// Multiplying by x is therefore a right shift, with this constant XORed in when a bit falls off
// the low end.
constexpr std::uint32_t CRC_POLY = 0xEDB88320u;

// Eight tables, so that the CRC takes eight bytes a step: a record's proof
// hashes the clip's whole header list.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
    // Entry [t][n] is what byte n does to the CRC register once t zero bytes have followed it.
    // Table 0 alone is the usual byte-at-a-time table.
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? CRC_POLY ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    // Needs table 0 complete, since any of its entries may be looked up here. Each further table
    // pushes one more zero byte through the entry of the table before it.
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (std::size_t t = 1; t < 8; ++t) {
            const std::uint32_t previous = tables[t - 1][n];
            tables[t][n] = tables[0][previous & 0xFFu] ^ (previous >> 8);
        }
    }
    return tables;
}
constexpr std::array<std::array<std::uint32_t, 256>, 8> CRC_TABLES = MakeCrcTables();

// a(x) * b(x) modulo the CRC's polynomial, bits reflected as the CRC keeps them.
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    // Goes through a's bits from x^0 upwards while b is multiplied by x at each step, adding b
    // wherever a has a term. With a and b both 1 << 30 (x^1), the first step only moves b to 1 <<
    // 29, and the second adds it: x^2.
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ CRC_POLY : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, for k = 0..31; they repeat from there on.
constexpr std::array<std::uint32_t, 32> MakePowers() {
    std::array<std::uint32_t, 32> powers{};
    std::uint32_t p = 1u << 30;  // x^1
    // Squaring doubles the exponent, so the entries are x^1, x^2, x^4, x^8 and so on.
    for (std::uint32_t& power : powers) {
        power = p;
        p = MultiplyModP(p, p);
    }
    return powers;
}
constexpr std::array<std::uint32_t, 32> POWERS = MakePowers();

// x^(8 * b * 256^i) for every byte b of a length's four low bytes: a shift
// by a length is then a product per byte of it rather than per bit, which a
// log crafted with a candidate record every few bytes makes count.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeByteShifts() {
    std::array<std::array<std::uint32_t, 256>, 4> shifts{};
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        shifts[i][0] = 1u << 31;  // x^0
        // POWERS[3 + 8 * i] is x^(8 * 256^i), one unit of length byte i. For i = 1 that is
        // POWERS[11], x^2048, the shift by 256 bytes.
        for (std::size_t b = 1; b < 256; ++b) shifts[i][b] = MultiplyModP(shifts[i][b - 1], POWERS[3 + 8 * i]);
    }
    return shifts;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> BYTE_SHIFTS = MakeByteShifts();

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

// Any version but 1 counts as format 2, the same choice EncodeRecord makes. A version read from a
// log has passed AnnouncedLength first.
std::size_t HeaderOf(std::uint32_t version) { return version == RECORD_VERSION_1 ? RECORD_HEADER_V1 : RECORD_HEADER; }

// The CRC-32 of the clip's bytes [from, to) as found: the head's bytes,
// with the changes' old bytes in place of the new. The changes are sorted.
std::uint32_t CrcAsFound(std::span<const std::uint8_t> head, std::span<const ChangedRange> changes, std::size_t from,
                         std::size_t to, std::uint32_t crc = 0) {
    // `at` is the first byte not yet hashed. For sector 1 (512 to 1024) and a change of 4 old
    // bytes at 510, the last two old bytes are hashed for 512 and 513, then the head from 514 on.
    // A change that straddles a sector boundary thus gives each sector its own part.
    std::size_t at = from;
    for (const ChangedRange& change : changes) {
        const std::size_t start = change.offset;
        const std::size_t end = start + change.before.size();
        if (end <= at || start >= to) continue;
        if (start > at) crc = Crc32(head.subspan(at, start - at), crc);
        const std::size_t a = std::max(at, start);
        const std::size_t b = std::min(to, end);
        crc = Crc32(change.before.subspan(a - start, b - a), crc);
        at = b;
    }
    if (to > at) crc = Crc32(head.subspan(at, to - at), crc);
    return crc;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Undoes the inversion made on return, which is what lets a CRC be carried on from an earlier
    // call's result.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // The register is folded into the first four bytes, then each byte is looked up in the table
    // for the number of bytes after it in the step: 7 for the first, 0 for the last.
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t low = c ^ LoadLe32(p);
        const std::uint32_t high = LoadLe32(p + 4);
        c = CRC_TABLES[7][low & 0xFFu] ^ CRC_TABLES[6][(low >> 8) & 0xFFu] ^ CRC_TABLES[5][(low >> 16) & 0xFFu] ^
            CRC_TABLES[4][low >> 24] ^ CRC_TABLES[3][high & 0xFFu] ^ CRC_TABLES[2][(high >> 8) & 0xFFu] ^
            CRC_TABLES[1][(high >> 16) & 0xFFu] ^ CRC_TABLES[0][high >> 24];
    }
    for (; n > 0; --n, ++p) c = CRC_TABLES[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32OfTail(std::uint32_t whole, std::uint32_t head, std::uint64_t tailLength) {
    // The CRC of head + tail is head's shifted by the tail's bits, plus the
    // tail's own; the shift is a product with x^(8 * length).
    std::uint32_t shift = 1u << 31;  // x^0
    std::uint64_t rest = tailLength;
    // One product per nonzero length byte. A tail of 300 bytes is 44 + 1 * 256, so x^352 times
    // x^2048 gives x^2400, which is 300 * 8 bits.
    for (std::size_t i = 0; i < BYTE_SHIFTS.size() && rest != 0; ++i, rest >>= 8) {
        if ((rest & 0xFFu) != 0) shift = MultiplyModP(BYTE_SHIFTS[i][rest & 0xFFu], shift);
    }
    // Lengths of 4 GiB and more go on bit by bit. Bit 32 of the length needs x^(2^35), and as the
    // powers repeat after 32, that is POWERS[3].
    for (std::size_t k = 3 + 8 * BYTE_SHIFTS.size(); rest != 0; ++k, rest >>= 1) {
        if ((rest & 1u) != 0) shift = MultiplyModP(POWERS[k % POWERS.size()], shift);
    }
    // Addition here is XOR, so taking the shifted head out of the whole leaves the tail. For an
    // empty tail the shift is 1, and equal inputs give 0, the CRC of nothing.
    return whole ^ MultiplyModP(shift, head);
}

SectorSpan SectorOf(std::uint32_t number, std::uint64_t size) {
    const std::uint64_t offset = std::uint64_t{number} * SECTOR;
    // A sector at or past the clip's end has length 0. In a clip of 1000 bytes, sector 1 is 488
    // bytes long and sector 2 is empty.
    if (offset >= size) return {offset, 0};
    return {offset, static_cast<std::size_t>(std::min<std::uint64_t>(SECTOR, size - offset))};
}

std::vector<std::uint32_t> TouchedSectors(std::span<const UndoRange> ranges) {
    std::vector<std::uint32_t> sectors;
    for (const UndoRange& range : ranges) {
        // An empty range has no last byte: the - 1 below would name the byte before it, or wrap
        // around at offset 0.
        if (range.before.empty()) continue;
        const std::uint64_t first = range.offset / SECTOR;
        // The sum is taken in 64 bits so that it cannot wrap. Four bytes at 510 end with byte 513,
        // so sectors 0 and 1 are both touched.
        const std::uint64_t last = (std::uint64_t{range.offset} + range.before.size() - 1) / SECTOR;
        for (std::uint64_t s = first; s <= last; ++s) sectors.push_back(static_cast<std::uint32_t>(s));
    }
    // Ranges may share a sector and come in any order; unique drops only neighbours, so the sort
    // has to come first.
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    return sectors;
}

bool ProveEdit(const FileBuffer& head, std::uint64_t size, std::span<const ChangedRange> changes,
               UndoRecord& record) {
    // Clearing first lets a record be filled again. When false is returned the ranges are already
    // filled in but the proof is not, so such a record must not be encoded.
    record.ranges.clear();
    record.sectors.clear();
    for (const ChangedRange& change : changes) {
        UndoRange range;
        range.offset = change.offset;
        range.before.assign(change.before.begin(), change.before.end());
        // Both sides are the same length by the buffer's making; a shorter
        // `after` would shift every field behind it.
        range.after.assign(change.after.begin(), change.after.end());
        range.after.resize(range.before.size());
        record.ranges.push_back(std::move(range));
    }
    if (record.version == RECORD_VERSION_1) return true;

    const std::vector<std::uint32_t> touched = TouchedSectors(record.ranges);
    // The last touched sector ends inside the bytes read: the ranges lie
    // there, and the bytes read reach the clip's end or the first MiB, both
    // whole sectors but for the clip's last.
    std::uint64_t end = 0;
    if (!touched.empty()) {
        const SectorSpan last = SectorOf(touched.back(), size);
        end = last.offset + last.length;
    }
    if (end > head.bytesRead) return false;
    // The header list as found, as far as the head was read, joins the
    // proof: any change there since (another program's, an unlogged run's)
    // then shows, and so does a clip put back into a state no run left.
    const std::span<const std::uint8_t> loaded(head.data(), head.available());
    const std::uint64_t listEnd = HeaderListEnd(loaded, changes, size);
    // The state reaches to the further of the last touched sector and the header list, the latter
    // cut to what was loaded. With no touched sector, it is the header list alone.
    end = std::max<std::uint64_t>(end, std::min<std::uint64_t>(listEnd, loaded.size()));
    const std::span<const std::uint8_t> bytes = head.View(0, static_cast<std::size_t>(end));
    if (bytes.size() != end) return false;

    for (const std::uint32_t number : touched) {
        const SectorSpan sector = SectorOf(number, size);
        const std::size_t from = static_cast<std::size_t>(sector.offset);
        SectorProof proof;
        proof.number = number;
        // The head already holds the new bytes, so the state as found needs the old ones put back
        // in, while the state as left is the head's plain CRC. `end` covers the last touched
        // sector, so each sector lies inside `bytes`.
        proof.found = CrcAsFound(bytes, changes, from, from + sector.length);
        proof.left = Crc32(bytes.subspan(from, sector.length));
        record.sectors.push_back(proof);
    }
    record.stateEnd = static_cast<std::uint32_t>(end);
    // Hashes the state before the edit, not after it; only the sector proofs tell what the edit
    // left.
    record.stateHash = CrcAsFound(bytes, changes, 0, bytes.size());
    return true;
}

std::vector<std::uint8_t> EncodeRecord(UndoRecord& record) {
    const bool first = record.version == RECORD_VERSION_1;
    // Summed in 64 bits and checked before it is narrowed to the u32 field. A format 2 record with
    // a 20-byte name and one 4-byte range inside one sector takes 76 + 20 + 4 + 16 + 12 = 128
    // bytes.
    std::uint64_t length = HeaderOf(record.version) + record.fullName.size() + RECORD_TRAILER;
    for (const UndoRange& r : record.ranges) length += 8 + 2 * static_cast<std::uint64_t>(r.before.size());
    if (!first) length += 12 * static_cast<std::uint64_t>(record.sectors.size());
    // Nothing is encoded here and `checksum` keeps its former value, so the caller has to check
    // for an empty result before linking to the record.
    if (record.fullName.size() > MAX_NAME || length > MAX_RECORD) return {};

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(length));
    out.insert(out.end(), std::begin(RECORD_MAGIC), std::end(RECORD_MAGIC));
    AppendLe32(out, static_cast<std::uint32_t>(length));
    AppendLe32(out, first ? RECORD_VERSION_1 : RECORD_VERSION);
    AppendLe64(out, record.runId);
    AppendLe32(out, record.sequence);
    AppendLe32(out, static_cast<std::uint32_t>(record.fullName.size()));
    AppendLe64(out, record.size);
    AppendLe32(out, static_cast<std::uint32_t>(record.ranges.size()));
    if (first) {
        AppendLe32(out, 0);
    } else {
        AppendLe32(out, static_cast<std::uint32_t>(record.sectors.size()));
        AppendLe32(out, record.stateEnd);
        AppendLe32(out, record.stateHash);
        AppendLe64(out, record.previous.runId);
        AppendLe32(out, record.previous.sequence);
        AppendLe32(out, record.previous.checksum);
        AppendLe32(out, 0);
    }
    out.insert(out.end(), record.fullName.begin(), record.fullName.end());
    for (const UndoRange& r : record.ranges) {
        AppendLe32(out, r.offset);
        AppendLe32(out, static_cast<std::uint32_t>(r.before.size()));
        out.insert(out.end(), r.before.begin(), r.before.end());
        // The new bytes must fill exactly as many as the old, since only one length is stored: a
        // longer `after` is cut and a shorter one padded with zeros.
        const std::size_t n = std::min(r.before.size(), r.after.size());
        out.insert(out.end(), r.after.begin(), r.after.begin() + static_cast<std::ptrdiff_t>(n));
        out.resize(out.size() + (r.before.size() - n));
    }
    if (!first) {
        for (const SectorProof& s : record.sectors) {
            AppendLe32(out, s.number);
            AppendLe32(out, s.found);
            AppendLe32(out, s.left);
        }
    }
    // Taken before the trailer is appended, so it covers everything but itself. It is kept in the
    // record because Link() hands it to the clip's next record.
    record.checksum = Crc32(out);
    AppendLe32(out, record.checksum);
    return out;
}

std::uint32_t AnnouncedLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < RECORD_PREFIX) return 0;
    if (std::memcmp(bytes.data(), RECORD_MAGIC, sizeof RECORD_MAGIC) != 0) return 0;
    const std::uint32_t length = LoadLe32(bytes.data() + 8);
    const std::uint32_t version = LoadLe32(bytes.data() + 12);
    if (version != RECORD_VERSION && version != RECORD_VERSION_1) return 0;
    // The lower bound (52 bytes for format 1, 80 for format 2) is what lets the decoder read every
    // fixed field and subtract header and trailer without wrapping.
    if (length < HeaderOf(version) + RECORD_TRAILER || length > MAX_RECORD) return 0;
    return length;
}

bool DecodeRecord(std::span<const std::uint8_t> bytes, UndoRecord& out) {
    const std::uint32_t length = AnnouncedLength(bytes);
    // The span must be the record and nothing more; a caller with a longer stretch cuts it to the
    // announced length first.
    if (length == 0 || length != bytes.size()) return false;
    const std::size_t body = length - RECORD_TRAILER;
    if (Crc32(bytes.first(body)) != LoadLe32(bytes.data() + body)) return false;
    return DecodeCheckedRecord(bytes, out);
}

bool DecodeCheckedRecord(std::span<const std::uint8_t> bytes, UndoRecord& out) {
    const std::uint32_t length = AnnouncedLength(bytes);
    if (length == 0 || length != bytes.size()) return false;
    const std::uint8_t* p = bytes.data();
    const std::size_t body = length - RECORD_TRAILER;

    // Decoded into a local, so `out` is left as it was whenever false is returned.
    UndoRecord record;
    record.version = LoadLe32(p + 12);
    const std::size_t header = HeaderOf(record.version);
    record.runId = LoadLe64(p + 16);
    record.sequence = LoadLe32(p + 24);
    const std::uint32_t nameLength = LoadLe32(p + 28);
    record.size = LoadLe64(p + 32);
    const std::uint32_t rangeCount = LoadLe32(p + 40);
    std::uint32_t sectorCount = 0;
    if (record.version == RECORD_VERSION_1) {
        if (LoadLe32(p + 44) != 0) return false;
    } else {
        sectorCount = LoadLe32(p + 44);
        record.stateEnd = LoadLe32(p + 48);
        record.stateHash = LoadLe32(p + 52);
        record.previous = {LoadLe64(p + 56), LoadLe32(p + 64), LoadLe32(p + 68)};
        if (LoadLe32(p + 72) != 0) return false;
    }
    // Lengths are compared with the room that is left rather than added to the position, so no
    // damaged value can overflow the check.
    if (nameLength > body - header) return false;
    record.fullName.assign(reinterpret_cast<const char*>(p + header), nameLength);
    std::size_t at = header + nameLength;
    // Each range takes at least its 8-byte head and each sector 12 bytes,
    // so a count the record has no room for is refused before anything is
    // reserved for it.
    if (rangeCount > (body - at) / 8) return false;
    if (sectorCount > (body - at) / 12) return false;
    record.ranges.reserve(rangeCount);
    for (std::uint32_t i = 0; i < rangeCount; ++i) {
        if (body - at < 8) return false;
        UndoRange range;
        range.offset = LoadLe32(p + at);
        const std::uint32_t n = LoadLe32(p + at + 4);
        at += 8;
        // Halving the room avoids doubling n, which could wrap in 32 bits. With 20 bytes left, n
        // may be at most 10: ten old bytes and ten new.
        if (n > (body - at) / 2) return false;
        range.before.assign(p + at, p + at + n);
        range.after.assign(p + at + n, p + at + 2 * std::size_t{n});
        at += 2 * std::size_t{n};
        record.ranges.push_back(std::move(range));
    }
    // The sectors must fill the rest exactly; stray bytes before the checksum make the record
    // invalid. For format 1 the count is 0, so nothing may follow the ranges.
    if (body - at != 12 * std::size_t{sectorCount}) return false;
    record.sectors.reserve(sectorCount);
    for (std::uint32_t i = 0; i < sectorCount; ++i, at += 12) {
        record.sectors.push_back({LoadLe32(p + at), LoadLe32(p + at + 4), LoadLe32(p + at + 8)});
    }
    // Copied, not compared: the check is DecodeRecord's, or the caller's when it comes here
    // directly.
    record.checksum = LoadLe32(p + body);
    out = std::move(record);
    return true;
}

const char* RecordRefusal(const UndoRecord& record) {
    if (!platform::IsPlainAbsolutePath(record.fullName)) return "its name is not a plain absolute one";
    std::uint64_t previousEnd = 0;
    for (const UndoRange& range : record.ranges) {
        const std::uint64_t end = std::uint64_t{range.offset} + range.before.size();
        if (range.before.empty()) return "a range is empty";
        if (end > record.size) return "a range reaches past the clip's end";
        if (end > FILE_BUFFER_SIZE) return "a range reaches past the first MiB";
        // Compares only with the range before, so ranges out of ascending order are refused with
        // this message too. Ranges that just touch pass: one ending at 104 may be followed by one
        // starting at 104.
        if (range.offset < previousEnd) return "its ranges overlap";
        previousEnd = end;
    }
    // Format 1 carries no proof, so the range checks above are all it can be held to.
    if (record.version == RECORD_VERSION_1) return nullptr;
    // Recomputed from the ranges and compared in order, so the stored sectors must be ascending,
    // without repeats, gaps or extras.
    const std::vector<std::uint32_t> touched = TouchedSectors(record.ranges);
    if (touched.size() != record.sectors.size()) return "its proof does not cover the sectors it changes";
    for (std::size_t i = 0; i < touched.size(); ++i) {
        if (record.sectors[i].number != touched[i]) return "its proof does not cover the sectors it changes";
    }
    const SectorSpan last = touched.empty() ? SectorSpan{} : SectorOf(touched.back(), record.size);
    const std::uint64_t sectorsEnd = last.offset + last.length;
    const std::uint64_t most = std::min<std::uint64_t>(record.size, FILE_BUFFER_SIZE);
    // The state must take in the last touched sector without passing the clip's end or the
    // buffer's size. For a 1000-byte clip with sector 1 touched, both bounds are 1000, so only a
    // stateEnd of 1000 passes.
    if (record.stateEnd < sectorsEnd || record.stateEnd > most) return "its proof does not cover the sectors it changes";
    return nullptr;
}

}  // namespace sw::undo
