#include "upgrade/header_upgrade.h"

#include <cmath>
#include <optional>

#include "metadata/tag_argument.h"

namespace sw {

namespace {

// The following chunk must keep more than 48 bytes of data once it has
// given up the growth: K - (896 - S) > 48.
constexpr std::uint32_t ROOM_LIMIT = CURRENT_EXT_HEADER_SIZE + 48;
// The part of an indx chunk that must move whole: chunk header, index
// header and first entry.
constexpr std::uint64_t INDEX_HEAD = 48;
constexpr std::uint64_t CHUNK_HEADER = 8;

void TellCannotUpgrade(const HeaderRequest& request, events::Sink& events) {
    events.Tell(events::Make(events::Message::CannotUpgrade, request.fileArgument));
}

// How much of the chunk at L the upgrade moves to L + g: the g bytes from
// its id on, or, for a JUNK too short to hold them twice over, only its
// 8-byte header, as a JUNK's content is filler. Empty when the record of
// size S cannot be grown soundly: the decision alone would let a misplaced
// or odd-sized record tear the chunk apart, lose the strf size's carry, or
// reach past the bytes read. Nothing is moved unless all of it holds.
std::optional<std::size_t> UpgradeFits(const FileBuffer& buffer, Offset F, Offset P, Offset L, std::uint32_t K,
                                       std::uint32_t S) {
    if (S > CURRENT_EXT_HEADER_SIZE) return std::nullopt;  // would shrink the record
    const std::uint64_t g = CURRENT_EXT_HEADER_SIZE - S;
    // The chunk id must move whole, so a growth of 1 to 3 bytes is refused.
    if (g != 0 && g < 4) return std::nullopt;
    // The id must sit right behind the record, or the move would cut into
    // whatever lies between them.
    if (static_cast<std::uint64_t>(L) != static_cast<std::uint64_t>(P) + S) return std::nullopt;
    // An index whose head were split would no longer be readable.
    const bool index = buffer.Matches(L, "indx", 4);
    if (g != 0 && g < INDEX_HEAD && index) return std::nullopt;
    // g is at most 896 here, so it fits any size_t.
    auto moved = static_cast<std::size_t>(g);
    // The moved block must stay inside the chunk it is taken from; an
    // index's content must move with it, a JUNK's need not.
    if (2 * g > static_cast<std::uint64_t>(K) + CHUNK_HEADER) {
        if (!buffer.Matches(L, "JUNK", 4)) return std::nullopt;
        moved = CHUNK_HEADER;
    }
    if (!buffer.Holds(F, 10)) return std::nullopt;  // strf size and biSize
    if (!buffer.Holds(P, CURRENT_EXT_HEADER_SIZE)) return std::nullopt;
    if (!buffer.Holds(L, CHUNK_HEADER)) return std::nullopt;
    // The bytes the move reads and writes, and the zero window behind the
    // chunk header.
    const auto grow = static_cast<std::size_t>(g);
    if (g != 0 && (!buffer.Holds(L, grow + moved) || !buffer.Holds(L, INDEX_HEAD + grow))) return std::nullopt;
    // The strf size is updated in its low half only; a carry out of it
    // would be lost and leave the chunk size short.
    const std::uint32_t s16 = buffer.LoadLe16(F + 4);
    if (s16 + g > 0xFFFF) return std::nullopt;
    return moved;
}

bool AllZero(const FileBuffer& buffer, std::int64_t from, std::size_t n) {
    if (!buffer.Holds(from, n)) return false;
    for (const std::uint8_t b : buffer.View(from, n)) {
        if (b != 0) return false;
    }
    return true;
}

// The g bytes that follow the chunk's first 48 bytes must be empty, or the
// upgrade would take content the chunk still needs. A window reaching past
// the bytes read counts as not empty.
bool ZeroWindow(const FileBuffer& buffer, Offset L, std::uint32_t g) {
    return AllZero(buffer, static_cast<std::int64_t>(L) + static_cast<std::int64_t>(INDEX_HEAD), g);
}

// An OpenDML super index with more than one entry in use fails the zero
// window, yet the move carries its header and the entries in use intact
// when they all lie in the g bytes moved; only the g bytes the move
// overwrites must be empty.
bool IndexEntriesMoveWhole(const FileBuffer& buffer, Offset L, std::uint32_t g) {
    constexpr std::uint64_t INDEX_HEADER = 32;  // chunk header and the index's own 24 bytes
    constexpr std::uint64_t ENTRY = 16;         // qwOffset, dwSize, dwDuration
    if (!buffer.Matches(L, "indx", 4) || !buffer.Holds(L, INDEX_HEADER)) return false;
    if (buffer.LoadLe16(std::int64_t{L} + 8) != ENTRY / 4) return false;  // wLongsPerEntry
    const std::uint64_t inUse = buffer.LoadLe32(std::int64_t{L} + 12);
    if (INDEX_HEADER + ENTRY * inUse > g) return false;
    return AllZero(buffer, std::int64_t{L} + g, g);
}

// The tag arguments, then the row of a tags file: each argument tells what
// it refused.
bool ApplyAllValues(CodecExtHeader& header, const HeaderRequest& request, events::Sink& events) {
    int sum = 0;
    for (const std::string& tag : request.tagArguments) sum += ApplyTagArgument(header, tag.c_str(), events);
    const bool row = request.rowValues != nullptr && metaio::ApplyPlan(header, *request.rowValues).changed;
    return sum != 0 || row;
}

HeaderStep HandleCurrentRecord(FileBuffer& buffer, Offset P, bool room, const HeaderRequest& request,
                               events::Sink& events) {
    CodecExtHeader header(buffer, P);
    HeaderStep step;
    if (!request.Tagging()) {
        if (!room) events.Tell(events::Make(events::Message::UpToDate));
        step.reportDue = true;
    } else if (header.size() < CURRENT_EXT_HEADER_SIZE || !header.Complete()) {
        // The tags would be written into fields that lie past the record's
        // own bytes (in the following chunk) or past the bytes read; store
        // none and say the file could not be handled.
        TellCannotUpgrade(request, events);
    } else if (ApplyAllValues(header, request, events)) {
        events.Tell(events::Make(events::Message::MetadataAdded));
        step.changed = true;
    }
    // Renumbering touches only the version field, which lies inside the
    // record whatever its size.
    if (header.version() == 6) {
        header.set_version(CURRENT_EXT_HEADER_VERSION);
        step.changed = true;
    }
    return step;
}

}  // namespace

HeaderStep HandleHeaderLandmark(FileBuffer& buffer, Offset landmark, Offset extHeader, Offset formatChunk,
                                const HeaderRequest& request, events::Sink& events) {
    const Offset L = landmark;
    const Offset P = extHeader;
    // A chunk whose size, or a record whose size or version, lies past the
    // bytes read is not the file's: leave it alone without a word.
    if (!buffer.Holds(L, CHUNK_HEADER)) return {};
    CodecExtHeader header(buffer, P);
    if (!header.HasField(ext_offset::size, 4) || !header.HasField(ext_offset::version, 4)) return {};

    const std::uint32_t K = buffer.LoadLe32(L + 4);
    const std::uint32_t S = header.size();
    const std::uint32_t V = header.version();
    const bool room = K > ROOM_LIMIT - S;  // wraps for S above the limit: no room

    if (V >= 6) return HandleCurrentRecord(buffer, P, room, request, events);

    // Below 6 the zero test decides, so it is made only here.
    const std::uint32_t g = S < CURRENT_EXT_HEADER_SIZE ? CURRENT_EXT_HEADER_SIZE - S : 0;
    if (!room || (g != 0 && !ZeroWindow(buffer, L, g) && !IndexEntriesMoveWhole(buffer, L, g)) ||
        !UpgradeFits(buffer, formatChunk, P, L, K, S)) {
        TellCannotUpgrade(request, events);
        return {};
    }

    UpgradeExtHeader(buffer, formatChunk, P, L, K);
    // The tags act on the converted record, after the flags were derived.
    if (request.Tagging() && ApplyAllValues(header, request, events)) {
        events.Tell(events::Make(events::Message::MetadataAdded));
    }
    events.Tell(events::Make(events::Message::Upgraded));
    return {true, false};
}

void UpgradeExtHeader(FileBuffer& buffer, Offset F, Offset P, Offset L, std::uint32_t K) {
    CodecExtHeader header(buffer, P);
    if (!header.HasField(ext_offset::version, 4)) return;
    const std::uint32_t S = header.size();
    // Refuse rather than tear the file when called on a layout that does
    // not fit.
    const std::optional<std::size_t> moved = UpgradeFits(buffer, F, P, L, K, S);
    if (!moved) return;
    const std::uint32_t g = CURRENT_EXT_HEADER_SIZE - S;
    const std::uint32_t V = header.version();

    const std::uint32_t s16 = buffer.LoadLe16(F + 4);
    // The two ranges do not overlap: they touch when the whole g bytes move.
    buffer.Copy(std::int64_t{L} + g, L, *moved);
    buffer.StoreLe32(std::int64_t{L} + g + 4, K - g);
    // Only the low halves move, so the upper halves of both sizes stay.
    const auto grown = static_cast<std::uint16_t>((s16 + g) & 0xFFFF);
    buffer.StoreLe16(std::int64_t{F} + 4, grown);
    buffer.StoreLe16(std::int64_t{F} + 8, grown);
    ConvertToCurrentLayout(header, S, V);
}

void ConvertToCurrentLayout(CodecExtHeader& header, std::uint32_t S, std::uint32_t V) {
    if (S > CURRENT_EXT_HEADER_SIZE) return;
    header.Fill(S, 0, CURRENT_EXT_HEADER_SIZE - S);
    header.set_size(CURRENT_EXT_HEADER_SIZE);
    header.set_version(CURRENT_EXT_HEADER_VERSION);

    if (V == 2) {
        // Bit for bit: a copy through float values may quieten a NaN on
        // some targets.
        header.Copy(ext_offset::second_color_matrix, ext_offset::color_matrix, 4 * ext_width::matrix_values);
    }
    if (V <= 3) {
        for (std::size_t i = 0; i < ext_width::gain_values; ++i) {
            header.set_unity_factors(i, 1.0f);
            header.set_white_balance(i, 1.0f);
        }
        header.Fill(ext_offset::cleared_from, 0, CURRENT_EXT_HEADER_SIZE - ext_offset::cleared_from);
        header.set_unit_pair(0, 1);
        header.set_unit_pair(1, 1);
    }
    DeriveProcessFlags(header);
}

void DeriveProcessFlags(CodecExtHeader& header) {
    // Summed in double precision and in field order: in single precision a
    // small coefficient would vanish and the matrix pass for a plain one.
    double matrix = 0.0;
    for (std::size_t i = 0; i < ext_width::matrix_values; ++i) {
        matrix += std::fabs(static_cast<double>(header.color_matrix(i)));
    }
    std::uint32_t flags = matrix == 3.0 ? 1u : 3u;  // NaN compares unequal: bit 2
    double gains = 0.0;
    for (std::size_t i = 0; i < ext_width::gain_values; ++i) {
        gains += std::fabs(static_cast<double>(header.white_balance(i)));
    }
    if (!(gains == 4.0)) flags |= 4u;
    header.set_process_flags(flags);
}

}  // namespace sw
