/*
 * Finds the histories that seal a clip by walking from its folder up to the root. FolderNamed
 * builds and caches a chain of folders linked to their parents, reading each folder's history
 * through HistoryIn the first time it is met. Find follows that chain outwards and adds a seal for
 * each history that lists the clip, references a nested history covering it, or cannot be read.
 * Histories with a problem are also queued until TakeUnreported hands them over.
 */
#include "seal/seal_finder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "seal/built_in.h"
#include "seal/history.h"

namespace sw::seal {

namespace {

// Keeps the order of first appearance, which a set would lose.
std::vector<HashFormat> FormatsOf(const std::vector<SealHash>& hashes) {
    std::vector<HashFormat> formats;
    for (const SealHash& hash : hashes) {
        if (std::find(formats.begin(), formats.end(), hash.format) == formats.end()) formats.push_back(hash.format);
    }
    return formats;
}

}  // namespace

SealFinder::SealFinder(platform::FileSystem& files, PathStyle style) : files_(files), style_(style) {}

SealFinder::~SealFinder() = default;

const History* SealFinder::HistoryIn(const std::string& folder) {
    platform::OpenedDirectory opened = files_.OpenDirectory(platform::JoinDirectoryEntry(folder, kHistoryFolder));
    // No ascmhl folder, or a plain file of that name, means no history here. Any other error is
    // kept as a history with a problem, since one that exists but cannot be opened must still
    // count as a seal.
    if (opened.error == platform::FileError::NotFound || opened.error == platform::FileError::NotDirectory) {
        return nullptr;
    }
    auto history = std::make_unique<History>();
    if (opened.error != platform::FileError::None) {
        history->folder = folder;
        history->folderKey = NameKey(folder, style_);
        history->style = style_;
        HistoryProblem problem;
        problem.kind = HistoryProblem::Kind::CannotOpen;
        problem.error = opened.error;
        history->problem = problem;
    } else {
        *history = ReadHistory(files_, opened.directory, folder, style_);
    }
    // Taken before the move, which leaves `history` null. The History itself stays where it is on
    // the heap, so this pointer remains good for unreported_ and for the Folder.
    const History* read = history.get();
    if (read->problem) unreported_.push_back(read);
    histories_[read->folderKey] = std::move(history);
    return read;
}

// Works by recursion: for /a/b it first makes the folders above, then /a/b itself, until
// ParentFolder gives nothing. Histories are thus read from the root down, and a second clip in the
// same folder is answered from the cache without touching the disk.
const SealFinder::Folder& SealFinder::FolderNamed(const std::string& folder) {
    std::string key = NameKey(folder, style_);
    if (const auto found = folders_.find(key); found != folders_.end()) return *found->second;
    auto made = std::make_unique<Folder>();
    if (const std::optional<std::string> parent = ParentFolder(folder, style_)) made->parent = &FolderNamed(*parent);
    made->history = HistoryIn(folder);
    // The new entry is added after the recursion, which itself adds to folders_. Folders live on
    // the heap, so parent pointers and returned references survive the map's growth.
    return *folders_.emplace(std::move(key), std::move(made)).first->second;
}

ClipSeals SealFinder::Find(std::string_view clipFullName) {
    ClipSeals found;
    if (!SealsBuiltIn()) {
        found.lookup = SealLookup::NotBuiltIn;
        return found;
    }
    const std::optional<std::string> folder = FolderOf(clipFullName, style_);
    if (!folder) {
        found.lookup = SealLookup::NoFolder;
        return found;
    }
    const std::string clipKey = NameKey(clipFullName, style_);
    // The nearest history first, so that a nested one is settled before
    // the history that references it.
    std::vector<std::pair<const History*, std::size_t>> sealedBy;
    for (const Folder* at = &FolderNamed(*folder); at != nullptr; at = at->parent) {
        const History* history = at->history;
        if (history == nullptr) continue;
        const std::optional<std::string> below = KeyBelow(history->folderKey, clipKey);
        // A clip whose key does not lie below the history's folder cannot be looked up in it.
        if (!below) continue;
        Seal seal{};
        seal.folder = history->folder;
        if (history->problem) {
            // What the history lists is unknown, so it seals the clip with no hashes, and
            // CheckedHash later returns nothing for it.
            seal.unreadable.emplace(*history->problem);
        } else if (history->byPath.contains(*below)) {
            seal.newestGeneration = history->newestGeneration;
            seal.hashes = history->HashesOf(*below);
        } else {
            // Through a nested history this one references: sealed where
            // that one seals the clip, or where it is gone.
            bool through = false;
            for (std::size_t i = 0; i < history->nested.size(); ++i) {
                const std::string& nested = history->nested[i];
                // The match must end at a separator: nested "Sub" covers "Sub/a.mov" but not
                // "Subway/a.mov", where a "w" stands in place of the "/". The size test comes
                // first so that the index is in range.
                if (below->size() <= nested.size() || below->compare(0, nested.size(), nested) != 0 ||
                    (*below)[nested.size()] != '/') {
                    continue;
                }
                const std::string& nestedKey = history->nestedKeys[i];
                const auto inner = std::find_if(sealedBy.begin(), sealedBy.end(), [&](const auto& sealed) {
                    return sealed.first->folderKey == nestedKey;
                });
                if (inner != sealedBy.end()) {
                    // The nested folder lies nearer the clip, so its seal is already in `found`.
                    // Its hashes are copied, possibly none if it is unreadable, and a history
                    // further out can take them from this seal in turn.
                    const Seal& innerSeal = found.seals[inner->second];
                    seal.through = innerSeal.folder;
                    seal.hashes = innerSeal.hashes;
                } else if (!histories_.contains(nestedKey)) {
                    seal.through = platform::JoinDirectoryEntry(history->folder, nested);
                } else {
                    // The nested history was read and does not seal the clip, so this reference
                    // says nothing about it; another one may.
                    continue;
                }
                seal.newestGeneration = history->newestGeneration;
                through = true;
                break;
            }
            if (!through) continue;
        }
        seal.formats = FormatsOf(seal.hashes);
        // Stores the index the seal is about to get, not its address, because found.seals may move
        // its elements as it grows.
        sealedBy.emplace_back(history, found.seals.size());
        found.seals.push_back(std::move(seal));
    }
    return found;
}

std::vector<UnreadableHistory> SealFinder::TakeUnreported() {
    std::vector<UnreadableHistory> out;
    // The exchange empties the queue as it is read, so each problem is handed over once.
    // Dereferencing `problem` is sound because HistoryIn queues only histories that have one.
    for (const History* history : std::exchange(unreported_, {})) out.push_back({history->folder, *history->problem});
    return out;
}

}  // namespace sw::seal
