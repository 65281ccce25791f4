#pragma once
// What an undo may do with one clip, decided from the clip's records and
// the bytes it holds now, and nothing else: a pure step, so that every
// case can be tested without a disk.
//
// A clip is put back only into a state a run produced. Its records, newest
// first, must each find the clip as that record left it or found it, sector
// by sector (a write cut short by a kill leaves each sector one or the
// other), and with its header list as found once put back; the records must
// link to one another with none missing; and every range must lie in the
// clip's headers in the state it is put back into, in a file that has those
// headers now. A clip that already went back part of the way (an undo cut
// short) goes on from where it stands.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "undo/undo_record.h"

namespace sw::undo {

struct RestorePlan {
    enum class Verdict { Restore, AlreadyAsItWas, LeftAlone };
    Verdict verdict = Verdict::LeftAlone;
    // Why a clip is left alone, as the message says it after "left alone (".
    std::string reason;
    // The states to write one after the other, each the clip's first bytes
    // as long as the disk bytes given: one per record to undo, so that an
    // undo cut short between two leaves a state the records still explain.
    std::vector<std::vector<std::uint8_t>> steps;
    // Some record is of the format before the proof, so the whole clip was
    // held to that format's weaker rule: each sector of its ranges holds the
    // changed bytes of some state the records give it.
    bool weakerRule = false;
};

// The reasons, as printed.
inline constexpr const char* CHANGED_SINCE = "it was changed since it was logged";
inline constexpr const char* LINK_MISSING = "the record of an earlier edit of it is missing or damaged";
inline constexpr const char* CHANGED_BETWEEN = "it was changed between two logged edits";
inline constexpr const char* NOT_READ_WHOLE = "its bytes were not read as far as its undo records reach";

// How many of the clip's first bytes the plan needs to see.
std::size_t RestoreExtent(const std::vector<UndoRecord>& oldestFirst, std::uint64_t size);

// `oldestFirst` are the clip's records in the order they lie in its log,
// each one RecordRefusal let through and all of its length `size`; `disk`
// its first RestoreExtent bytes as they are now. Bytes that stop short of
// a range, a proved sector or a state leave the clip alone.
RestorePlan PlanRestore(const std::vector<UndoRecord>& oldestFirst, std::span<const std::uint8_t> disk,
                        std::uint64_t size);

}  // namespace sw::undo
