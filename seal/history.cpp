/*
 * Reads a folder of manifests into one History, and answers from it which hashes were recorded for
 * a path. ReadHistory lists the folder, checks the chain file against that list if there is one,
 * parses the manifests, sorts them by generation and then indexes their files in byPath. HashesOf
 * looks a path up in that index through Collect, which also follows renames back to earlier names.
 * The first problem met ends the reading before the index is built, so a History with a problem
 * has no paths to look up.
 */
#include "seal/history.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <set>
#include <utility>

namespace sw::seal {

namespace {

struct ReadOutcome {
    platform::FileError error = platform::FileError::None;
    bool tooLarge = false;
};

// The whole file; a file that grows while it is read is read to the size
// its status gave.
ReadOutcome ReadWhole(platform::FileSystem& files, const platform::Directory& folder, const std::string& name,
                      std::string& out) {
    platform::OpenedFile opened = files.Open(folder, name, platform::OpenMode::ReadOnly);
    if (!opened.file) return {opened.error};
    platform::FileStatus status;
    if (const platform::FileError error = opened.file->Status(status); error != platform::FileError::None) {
        return {error};
    }
    // Tested before the resize, so the size a file claims cannot ask for more memory than the
    // limit. A failed allocation below is reported the same way, as too large.
    if (status.size > kManifestLimit) return {platform::FileError::None, true};
    try {
        out.resize(static_cast<std::size_t>(status.size));
    } catch (const std::bad_alloc&) {
        return {platform::FileError::None, true};
    }
    const platform::IoResult read = opened.file->ReadAt(0, out.data(), out.size());
    // Cuts off the zeros that the resize put in when fewer bytes arrive than the status gave.
    out.resize(read.bytes);
    opened.file->Close();
    return {read.error};
}

// `seen` holds the names already followed, so that names renamed into each
// other cannot loop.
void Collect(const History& history, const std::string& key, unsigned before, std::vector<const std::string*>& seen,
             std::vector<SealHash>& out) {
    const auto found = history.byPath.find(key);
    if (found == history.byPath.end()) return;
    // Comparing addresses is enough here: each name has a single key in byPath, and the map does
    // not change during the walk.
    if (std::find(seen.begin(), seen.end(), &found->first) != seen.end()) return;
    seen.push_back(&found->first);
    for (const History::Listing& listing : found->second) {
        // With B listed in generation 3 as renamed from A, the call for A gets before = 3 and
        // takes A's hashes from generations 1 and 2. An A listed in 3 or later is another file
        // that took over the name.
        if (listing.generation >= before) continue;
        for (const RecordedHash& hash : listing.file->hashes) {
            out.push_back({hash.format, hash.action, hash.value, listing.generation, listing.file->size, listing.file->path});
        }
    }
    // An earlier name's hashes, from the generations before the rename.
    for (const History::Listing& listing : found->second) {
        if (listing.generation >= before || listing.file->previousPath.empty()) continue;
        Collect(history, NameKey(listing.file->previousPath, history.style), listing.generation, seen, out);
    }
}

HistoryProblem Problem(HistoryProblem::Kind kind, std::string file = {}) {
    HistoryProblem problem;
    problem.kind = kind;
    problem.file = std::move(file);
    return problem;
}

}  // namespace

// The number before the first underscore: "0003_x.mhl" gives 3. Names with no leading digits, no
// underscore right after them, or a number too large for unsigned give 0.
unsigned GenerationNumber(std::string_view name) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '_') return 0;
    return number;
}

// The key has to come from NameKey in this history's style, as the keys of byPath do.
std::vector<SealHash> History::HashesOf(const std::string& key) const {
    std::vector<SealHash> hashes;
    std::vector<const std::string*> seen;
    Collect(*this, key, ~0u, seen, hashes);
    // Collect appends an earlier name's hashes after those of the later name, say generation 3 and
    // then 1 and 2; sorting makes that 1, 2, 3. Being stable, it keeps the recorded order within a
    // generation.
    std::stable_sort(hashes.begin(), hashes.end(),
                     [](const SealHash& a, const SealHash& b) { return a.generation < b.generation; });
    return hashes;
}

History ReadHistory(platform::FileSystem& files, const platform::Directory& historyFolder, std::string folder,
                    PathStyle style) {
    History history;
    // Taken before the next line moves folder away.
    history.folderKey = NameKey(folder, style);
    history.folder = std::move(folder);
    history.style = style;

    // The folder's listing, not the chain, says which manifests there are:
    // a generation whose chain entry was never written still lists its files.
    const std::string manifestEnd = NameKey(".mhl", style);
    const std::string chainKey = NameKey(kChainFile, style);
    std::vector<std::string> manifests;
    bool hasChain = false;
    platform::DirectoryEntry entry;
    platform::SearchHandle search = files.SearchDirectory(historyFolder, "*", entry);
    // A search that cannot start leaves the list empty, which ends as NoManifest below.
    if (search) {
        do {
            if (entry.isDirectory) continue;
            const std::string key = NameKey(entry.name, style);
            if (key == chainKey) {
                // The size test keeps out a file whose whole name is the ending.
                hasChain = true;
            } else if (key.size() > manifestEnd.size() && key.ends_with(manifestEnd)) {
                manifests.push_back(entry.name);
            }
        } while (search->Next(entry));
    }
    if (manifests.empty()) {
        history.problem = Problem(HistoryProblem::Kind::NoManifest);
        return history;
    }

    std::string text;
    if (hasChain) {
        const ReadOutcome read = ReadWhole(files, historyFolder, std::string(kChainFile), text);
        if (read.error != platform::FileError::None || read.tooLarge) {
            history.problem = Problem(read.tooLarge ? HistoryProblem::Kind::TooLarge : HistoryProblem::Kind::CannotRead,
                                      std::string(kChainFile));
            history.problem->error = read.error;
            return history;
        }
        ChainReading chain = ReadChain(text);
        if (!chain.links) {
            history.problem = Problem(HistoryProblem::Kind::NotAChain, std::string(kChainFile));
            history.problem->line = chain.line;
            history.problem->detail = std::move(chain.problem);
            return history;
        }
        // Both sides go through NameKey, so the chain's spelling of a name is compared by the same
        // rules as the folder's.
        std::set<std::string> present;
        for (const std::string& name : manifests) present.insert(NameKey(name, style));
        for (const ChainLink& link : *chain.links) {
            if (!present.contains(NameKey(link.path, style))) {
                history.problem = Problem(HistoryProblem::Kind::ChainNamesMissing, link.path);
                return history;
            }
        }
    }

    for (std::string& name : manifests) {
        const ReadOutcome read = ReadWhole(files, historyFolder, name, text);
        if (read.error != platform::FileError::None || read.tooLarge) {
            history.problem =
                Problem(read.tooLarge ? HistoryProblem::Kind::TooLarge : HistoryProblem::Kind::CannotRead, name);
            history.problem->error = read.error;
            return history;
        }
        ManifestReading reading = ReadManifest(text);
        if (!reading.manifest) {
            history.problem =
                Problem(reading.wellFormed ? HistoryProblem::Kind::NotAManifest : HistoryProblem::Kind::NotXml, name);
            history.problem->line = reading.line;
            history.problem->detail = std::move(reading.problem);
            return history;
        }
        // Has to be read before name is moved into the generation.
        const unsigned number = GenerationNumber(name);
        history.generations.push_back({number, std::move(name), std::move(*reading.manifest)});
    }
    // Directory order is arbitrary, so equal numbers, such as several names that give 0, are
    // ordered by name. The listings under each path in byPath then come out oldest generation
    // first.
    std::sort(history.generations.begin(), history.generations.end(),
              [](const History::Generation& a, const History::Generation& b) {
                  return a.number != b.number ? a.number < b.number : a.name < b.name;
              });

    std::string marker(1, '/');
    marker += NameKey(kHistoryFolder, style);
    marker += '/';
    for (const History::Generation& generation : history.generations) {
        history.newestGeneration = std::max(history.newestGeneration, generation.number);
        for (const ManifestFile& file : generation.manifest.files) {
            // The listing keeps a pointer into history.generations, so generations must not be
            // added, removed or changed once this index is built.
            history.byPath[NameKey(file.path, style)].push_back({generation.number, &file});
        }
        for (const std::string& reference : generation.manifest.references) {
            const std::string key = NameKey(reference, style);
            const std::size_t at = key.find(marker);
            // Without the marker the reference leads to no nested history; with it at 0 there is
            // no folder name in front of it.
            if (at == std::string::npos || at == 0) continue;
            // A reference made of "a/b", the marker and a manifest name gives "a/b". Several
            // generations may refer to the same folder, which is kept once.
            std::string nested = key.substr(0, at);
            if (std::find(history.nested.begin(), history.nested.end(), nested) == history.nested.end()) {
                std::string whole = history.folderKey;
                // A folder key that already ends in a slash, such as a root, gets no second one.
                // The key must not be empty here, since back() needs a character.
                if (whole.back() != '/') whole += '/';
                whole += nested;
                // Both vectors grow together, so the same index gives a nested folder's full key
                // and its relative one.
                history.nestedKeys.push_back(std::move(whole));
                history.nested.push_back(std::move(nested));
            }
        }
    }
    return history;
}

}  // namespace sw::seal
