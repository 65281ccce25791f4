#pragma once
// One ASC MHL manifest (a generation of a history) and the history's chain
// file, read from their text into values: what each lists, nothing judged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/hash_format.h"

namespace sw::seal {

inline constexpr std::string_view kManifestNamespace = "urn:ASC:MHL:v2.0";

struct RecordedHash {
    HashFormat format = HashFormat::Md5;
    HashAction action = HashAction::Unknown;
    std::string value;  // as written, surrounding blanks taken off
    std::string hashDate;
};

// A <hash>: one file, by its path relative to the managed folder ("/"
// separated, as recorded).
struct ManifestFile {
    std::string path;
    std::string previousPath;  // the name it had before a rename; empty for none
    std::optional<std::uint64_t> size;
    std::string lastModified;
    std::vector<RecordedHash> hashes;  // formats this reader does not know are left out
};

struct Manifest {
    std::string creationDate;
    std::string process;  // in-place, transfer, flatten
    std::vector<std::string> ignorePatterns;
    std::vector<ManifestFile> files;
    // The manifests of nested histories, as <hashlistreference> paths
    // relative to the managed folder ("Sub/ascmhl/0001_Sub_....mhl").
    std::vector<std::string> references;
};

struct ManifestReading {
    std::optional<Manifest> manifest;  // empty when the text is no manifest
    std::size_t line = 0;              // where the XML broke off; 0 for none or unknown
    std::string problem;               // why it is none
    bool wellFormed = false;           // false: not well-formed XML at all
};

ManifestReading ReadManifest(std::string_view text);

// ascmhl_chain.xml: the generations in order, by sequence number and file
// name.
struct ChainLink {
    unsigned sequence = 0;
    std::string path;
};

struct ChainReading {
    std::optional<std::vector<ChainLink>> links;
    std::size_t line = 0;
    std::string problem;
    bool wellFormed = false;
};

ChainReading ReadChain(std::string_view text);

}  // namespace sw::seal
