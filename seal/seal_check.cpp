/*
 * Decides whether a clip still matches its seals, doing the cheapest tests first. CheckSeals picks
 * one hash per seal through CheckedHash, compares recorded sizes with the clip's, and only then
 * reads the clip once for all the formats needed. The first seal that disagrees ends the check and
 * is the one described in the result. Seals without a usable hash are counted, not treated as a
 * mismatch.
 */
#include "seal/seal_check.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/interrupt.h"
#include "seal/built_in.h"

namespace sw::seal {

namespace {

bool SameHex(std::string_view a, std::string_view b) {
    // The lengths are compared first, so std::equal does not run past the end of `b`. Case is
    // ignored: "0aF3" equals "0Af3". The casts matter because std::tolower is undefined for
    // negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool StopCaught() { return platform::InterruptCaught() != 0; }

// The format order is the preference; one that this build cannot hash is skipped even where the
// seal records it. The result points into `seal`.
const SealHash* CheckedHash(const Seal& seal) {
    if (seal.unreadable) return nullptr;
    for (const HashFormat format : {HashFormat::Xxh64, HashFormat::Xxh3}) {
        if (!CanHash(format)) continue;
        if (const SealHash* hash = seal.Original(format)) return hash;
    }
    return nullptr;
}

SealCheckResult CheckSeals(platform::File& clip, const ClipSeals& seals, const StopCheck& stop,
                           std::size_t readSize) {
    SealCheckResult result;
    if (!SealsBuiltIn() || seals.lookup == SealLookup::NotBuiltIn) {
        result.outcome = SealCheck::NotBuiltIn;
        return result;
    }
    // These pointers lead into `seals`, which must stay unchanged during the call.
    std::vector<std::pair<const Seal*, const SealHash*>> checks;
    for (const Seal& seal : seals.seals) {
        if (const SealHash* hash = CheckedHash(seal)) {
            checks.emplace_back(&seal, hash);
        } else {
            ++result.unchecked;
        }
    }
    // The outcome stays NotChecked, its default, with `unchecked` telling how many seals were
    // passed over.
    if (checks.empty()) return result;

    platform::FileStatus status;
    if (const platform::FileError error = clip.Status(status); error != platform::FileError::None) {
        result.outcome = SealCheck::ReadFailed;
        result.error = error;
        return result;
    }
    result.size = status.size;
    // A size that differs tells without a read; the hash is needed only where it is the same.
    std::vector<HashFormat> formats;
    // All sizes are compared before any byte is read, so one differing size saves the read even if
    // it belongs to the last seal. A hash recorded without a size goes on to the hash comparison.
    for (const auto& [seal, hash] : checks) {
        if (hash->size && *hash->size != status.size) {
            result.outcome = SealCheck::Differs;
            result.folder = seal->folder;
            result.format = hash->format;
            result.recorded = hash->value;
            result.recordedSize = *hash->size;
            return result;
        }
        // Each format is asked for once: seals using xxh64, xxh64 and xxh3 need two hashes, not
        // three.
        if (std::find(formats.begin(), formats.end(), hash->format) == formats.end()) formats.push_back(hash->format);
    }

    const FileHashes hashed = HashWholeFile(clip, formats, stop, readSize);
    // Set before the outcome is looked at, so a failed or stopped read also reports how far it
    // got.
    result.bytesRead = hashed.bytes;
    switch (hashed.outcome) {
        case HashRun::Done: break;
        case HashRun::ReadFailed:
            result.outcome = SealCheck::ReadFailed;
            result.error = hashed.error;
            return result;
        case HashRun::Stopped: result.outcome = SealCheck::Stopped; return result;
        case HashRun::NotBuiltIn: result.outcome = SealCheck::NotBuiltIn; return result;
    }
    for (const auto& check : checks) {
        const Seal* seal = check.first;
        const SealHash* hash = check.second;
        const auto value = std::find_if(hashed.values.begin(), hashed.values.end(),
                                        [&](const auto& computed) { return computed.first == hash->format; });
        if (value == hashed.values.end() || !SameHex(value->second, hash->value)) {
            result.outcome = SealCheck::Differs;
            result.folder = seal->folder;
            result.format = hash->format;
            result.recorded = hash->value;
            result.found = value == hashed.values.end() ? std::string() : value->second;
            // Without a recorded size the clip's own is given, so the two sizes in the result are
            // equal and the difference shows in the hashes alone.
            result.recordedSize = hash->size.value_or(status.size);
            return result;
        }
        ++result.checked;
    }
    // Reached when each hash in `checks` agreed; `unchecked` may still be above zero.
    result.outcome = SealCheck::Matches;
    return result;
}

}  // namespace sw::seal
