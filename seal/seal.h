#pragma once
// What seals a clip: the ASC MHL histories that cover it, as values for
// the run to tell, report and act on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "seal/hash_format.h"

namespace sw::seal {

// Why a history could not be read; such a history seals every file below
// its folder.
struct HistoryProblem {
    enum class Kind : std::uint8_t {
        CannotOpen,         // the ascmhl folder is there but cannot be opened (`error`)
        NoManifest,         // it lists no manifest, or cannot be listed
        CannotRead,         // `file` cannot be opened or read (`error`)
        TooLarge,           // `file` is larger than a manifest can be read at
        NotXml,             // `file` is not well-formed XML (`line`, `detail`)
        NotAManifest,       // `file` is XML but no ASC MHL manifest (`detail`)
        NotAChain,          // ascmhl_chain.xml is not a chain file (`line`, `detail`)
        ChainNamesMissing,  // ascmhl_chain.xml names `file`, which the folder lacks
    };
    Kind kind = Kind::NoManifest;
    std::string file;  // a name in the ascmhl folder; empty for the folder itself
    platform::FileError error = platform::FileError::None;
    std::size_t line = 0;  // 0: none known
    std::string detail;    // the parser's words, or what the file lacks
    bool operator==(const HistoryProblem&) const = default;
};

// Why the history cannot be read, in a few words ("0002_A001_....mhl is
// not well-formed XML at line 3: ..."), for the run to tell.
std::string ProblemText(const HistoryProblem& problem);

// A hash a history records for the clip, or for the name it had before a rename.
struct SealHash {
    HashFormat format = HashFormat::Md5;
    HashAction action = HashAction::Unknown;
    std::string value;
    unsigned generation = 0;
    std::optional<std::uint64_t> size;  // the file's size the same generation records
    std::string path;                   // as that generation lists it
};

struct Seal {
    // The managed folder, whose ascmhl folder holds the history (a full name).
    std::string folder;
    // The history's newest generation, by its manifests' numbers; 0 when
    // it is unreadable.
    unsigned newestGeneration = 0;
    // Set: the history could not be read, and is taken to seal the clip.
    std::optional<HistoryProblem> unreadable;
    // The folder of a nested history (a full name) that lists the clip,
    // when this history seals it by referencing that one's manifests;
    // empty when it lists the clip itself.
    std::string through;
    // The formats recorded for the clip, each once, as first recorded.
    std::vector<HashFormat> formats;
    // Every hash recorded for the clip, oldest generation first.
    std::vector<SealHash> hashes;

    // The hash the clip was sealed with in `format`: its first "original"
    // one, else its first "verified" one; a "failed" one never.
    const SealHash* Original(HashFormat format) const;
};

enum class SealLookup : std::uint8_t {
    Looked,      // `seals` holds every history that covers the clip (none: not sealed)
    NotBuiltIn,  // this build has no seal check (SealsBuiltIn)
    NoFolder,    // the clip's name is no plain absolute one, so no folder above it is known
};

struct ClipSeals {
    SealLookup lookup = SealLookup::Looked;
    std::vector<Seal> seals;  // the nearest history first
    bool Sealed() const { return !seals.empty(); }
};

}  // namespace sw::seal
