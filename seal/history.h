#pragma once
// One ASC MHL history, read whole from its ascmhl folder: every manifest
// the folder holds (and the chain file, which must name none that is
// missing), indexed by the paths they list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "seal/manifest.h"
#include "seal/seal.h"
#include "seal/seal_paths.h"

namespace sw::seal {

inline constexpr std::string_view kHistoryFolder = "ascmhl";
inline constexpr std::string_view kChainFile = "ascmhl_chain.xml";
// A manifest lists some 300 bytes per file: this is a history of well over
// a million files, and far less than a 32-bit program can hold twice.
inline constexpr std::uint64_t kManifestLimit = std::uint64_t{512} << 20;

// Its listings point into its own manifests: moved, never copied.
struct History {
    std::string folder;     // the managed folder's full name
    std::string folderKey;  // NameKey of it
    PathStyle style = PathStyle::Posix;
    std::optional<HistoryProblem> problem;
    unsigned newestGeneration = 0;

    struct Generation {
        unsigned number = 0;  // from the file name; 0 for a name without one
        std::string name;
        Manifest manifest;
    };
    std::vector<Generation> generations;  // by number, then name

    struct Listing {
        unsigned generation = 0;
        const ManifestFile* file = nullptr;
    };
    // By NameKey of the path, each path's listings oldest first.
    std::unordered_map<std::string, std::vector<Listing>> byPath;
    // The nested histories whose manifests it references: their folders'
    // NameKeys relative to this one, and whole.
    std::vector<std::string> nested;
    std::vector<std::string> nestedKeys;

    // Every hash recorded for the file listed under `key`, and before a
    // rename under its earlier names, oldest first; empty when none is.
    std::vector<SealHash> HashesOf(const std::string& key) const;
};

// The number a manifest's name begins with ("0012_A001_..." is 12); 0 for none.
unsigned GenerationNumber(std::string_view name);

// Reads the history of `folder` from its ascmhl folder, `historyFolder`.
History ReadHistory(platform::FileSystem& files, const platform::Directory& historyFolder, std::string folder,
                    PathStyle style);

}  // namespace sw::seal
