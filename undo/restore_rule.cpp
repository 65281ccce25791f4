#include "undo/restore_rule.h"

#include <algorithm>
#include <optional>

#include "undo/clip_headers.h"

namespace sw::undo {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool AllProved(const std::vector<UndoRecord>& records) {
    return std::all_of(records.begin(), records.end(),
                       [](const UndoRecord& r) { return r.version != RECORD_VERSION_1; });
}

// `state` with the record's ranges as it found them.
Bytes Reverted(const Bytes& state, const UndoRecord& record) {
    Bytes out = state;
    for (const UndoRange& range : record.ranges) {
        std::copy(range.before.begin(), range.before.end(), out.begin() + static_cast<std::ptrdiff_t>(range.offset));
    }
    return out;
}

// The state `record` found, when `state` is the one it left, or one it
// found, or one its write cut short left (each sector found or left), and
// the header list then hashes as the record found it.
std::optional<Bytes> Undone(const Bytes& state, const UndoRecord& record, std::uint64_t size) {
    for (const SectorProof& proof : record.sectors) {
        const SectorSpan sector = SectorOf(proof.number, size);
        const std::uint32_t now = Crc32(std::span(state).subspan(static_cast<std::size_t>(sector.offset), sector.length));
        if (now != proof.found && now != proof.left) return std::nullopt;
    }
    Bytes found = Reverted(state, record);
    if (Crc32(std::span(found).first(record.stateEnd)) != record.stateHash) return std::nullopt;
    return found;
}

// The weaker rule of the format before the proof: the clip as it was
// before the oldest record, or nothing when a sector of the logged ranges
// holds bytes no state of the records gives it. The records, oldest first,
// give the clip's states one after the other; a sector is explained when
// its logged bytes are those of any one state.
std::optional<Bytes> HistoryExplains(const std::vector<UndoRecord>& oldestFirst, const Bytes& disk) {
    const std::size_t extent = disk.size();
    Bytes logged(extent, 0);  // 1 where some record has a range
    Bytes state = disk;
    for (const UndoRecord& record : oldestFirst) {
        for (const UndoRange& range : record.ranges) {
            for (std::size_t i = 0; i < range.before.size(); ++i) {
                const std::size_t at = range.offset + i;
                if (logged[at] != 0) continue;  // an older record already said what it was
                logged[at] = 1;
                state[at] = range.before[i];
            }
        }
    }
    Bytes wanted = state;

    enum : std::uint8_t { Unlogged, Unexplained, Explained };
    Bytes sectors((extent + SECTOR - 1) / SECTOR, Unlogged);
    const auto check = [&](std::size_t sector) {
        if (sectors[sector] != Unexplained) return;
        const std::size_t end = std::min(extent, (sector + 1) * SECTOR);
        for (std::size_t at = sector * SECTOR; at < end; ++at) {
            if (logged[at] != 0 && state[at] != disk[at]) return;
        }
        sectors[sector] = Explained;
    };
    for (std::size_t at = 0; at < extent; ++at) {
        if (logged[at] != 0) sectors[at / SECTOR] = Unexplained;
    }
    for (std::size_t sector = 0; sector < sectors.size(); ++sector) check(sector);
    for (const UndoRecord& record : oldestFirst) {
        for (const UndoRange& range : record.ranges) {
            const auto at = state.begin() + static_cast<std::ptrdiff_t>(range.offset);
            std::copy(range.after.begin(), range.after.end(), at);
        }
        // Only the sectors this record changed can have come into a new state.
        for (const UndoRange& range : record.ranges) {
            const std::size_t last = (range.offset + range.after.size() - 1) / SECTOR;
            for (std::size_t sector = range.offset / SECTOR; sector <= last; ++sector) check(sector);
        }
    }
    if (std::find(sectors.begin(), sectors.end(), Unexplained) != sectors.end()) return std::nullopt;
    return wanted;
}

RestorePlan LeftAlone(std::string reason) {
    RestorePlan plan;
    plan.reason = std::move(reason);
    return plan;
}

std::string Untrusted(const char* why) { return std::string("its undo record is not to be trusted: ") + why; }

// Each record's ranges lie in the headers of the state it is put back
// into, and the clip on the disk has those headers where that state has
// them.
const char* PlaceRefusal(const UndoRecord& record, const Bytes& target, std::span<const std::uint8_t> disk,
                         std::uint64_t size) {
    const HeaderPlaces places = FindHeaderPlaces(target, size);
    if (!InHeaders(places, record.ranges)) return "a range lies outside the clip's headers";
    if (!SameFrame(places, target, disk)) return "the file does not have the headers it would put back";
    return nullptr;
}

// How far into the clip the records' ranges, sectors and states reach.
std::uint64_t Reach(const std::vector<UndoRecord>& oldestFirst, std::uint64_t size) {
    std::uint64_t reach = 0;
    for (const UndoRecord& record : oldestFirst) {
        for (const UndoRange& range : record.ranges) {
            reach = std::max<std::uint64_t>(reach, std::uint64_t{range.offset} + range.before.size());
        }
        if (record.version == RECORD_VERSION_1) continue;
        reach = std::max<std::uint64_t>(reach, record.stateEnd);
        for (const SectorProof& proof : record.sectors) {
            const SectorSpan sector = SectorOf(proof.number, size);
            reach = std::max<std::uint64_t>(reach, sector.offset + sector.length);
        }
    }
    return reach;
}

}  // namespace

std::size_t RestoreExtent(const std::vector<UndoRecord>& oldestFirst, std::uint64_t size) {
    std::uint64_t extent = 0;
    for (const UndoRecord& record : oldestFirst) {
        extent = std::max<std::uint64_t>(extent, record.stateEnd);
        for (const UndoRange& range : record.ranges) {
            extent = std::max<std::uint64_t>(extent, std::uint64_t{range.offset} + range.before.size());
        }
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>({extent, size, FILE_BUFFER_SIZE}));
}

RestorePlan PlanRestore(const std::vector<UndoRecord>& oldestFirst, std::span<const std::uint8_t> disk,
                        std::uint64_t size) {
    if (oldestFirst.empty()) return LeftAlone(CHANGED_SINCE);
    if (disk.size() < Reach(oldestFirst, size)) return LeftAlone(NOT_READ_WHOLE);
    const Bytes now(disk.begin(), disk.end());

    if (!AllProved(oldestFirst)) {
        std::optional<Bytes> wanted = HistoryExplains(oldestFirst, now);
        if (!wanted) {
            RestorePlan plan = LeftAlone(CHANGED_SINCE);
            plan.weakerRule = true;
            return plan;
        }
        for (const UndoRecord& record : oldestFirst) {
            if (const char* refusal = PlaceRefusal(record, *wanted, disk, size)) {
                RestorePlan plan = LeftAlone(Untrusted(refusal));
                plan.weakerRule = true;
                return plan;
            }
        }
        RestorePlan plan;
        plan.weakerRule = true;
        plan.verdict = *wanted == now ? RestorePlan::Verdict::AlreadyAsItWas : RestorePlan::Verdict::Restore;
        if (*wanted != now) plan.steps.push_back(std::move(*wanted));
        return plan;
    }

    // Each record names the one before it; the oldest names none. A record
    // missing from the chain (damaged, or lost) would leave the clip in the
    // state after it, which is not what the undo promises.
    for (std::size_t i = 0; i < oldestFirst.size(); ++i) {
        const RecordLink expected = i == 0 ? RecordLink{} : oldestFirst[i - 1].Link();
        if (oldestFirst[i].previous != expected) return LeftAlone(LINK_MISSING);
    }

    // Where the clip stands: after the newest record, or, when an undo went
    // part of the way already, after an older one.
    std::size_t from = oldestFirst.size();
    std::optional<Bytes> state;
    while (from > 0 && !state) state = Undone(now, oldestFirst[--from], size);
    if (!state) return LeftAlone(CHANGED_SINCE);

    std::vector<Bytes> states{*state};
    for (std::size_t i = from; i-- > 0;) {
        std::optional<Bytes> older = Undone(states.back(), oldestFirst[i], size);
        if (!older) return LeftAlone(CHANGED_BETWEEN);
        states.push_back(std::move(*older));
    }
    for (std::size_t k = 0; k < states.size(); ++k) {
        if (const char* refusal = PlaceRefusal(oldestFirst[from - k], states[k], disk, size)) {
            return LeftAlone(Untrusted(refusal));
        }
    }

    RestorePlan plan;
    const Bytes* last = &now;
    for (Bytes& next : states) {
        if (next == *last) continue;
        plan.steps.push_back(std::move(next));
        last = &plan.steps.back();
    }
    plan.verdict = plan.steps.empty() ? RestorePlan::Verdict::AlreadyAsItWas : RestorePlan::Verdict::Restore;
    return plan;
}

}  // namespace sw::undo
