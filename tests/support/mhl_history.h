#pragma once
// ASC MHL histories as offload tools write them, for the tests: a managed
// folder's ascmhl folder with one manifest per generation (creatorinfo,
// processinfo with its ignore patterns, a <hash> per file with path, size,
// last modification date and its hashes, each with action and hash date,
// <directoryhash> per folder, <references> to nested histories) and the
// chain file. No test framework, so that the Windows check uses it too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sw::testing_support::mhl {

struct Hash {
    std::string format = "xxh64";  // md5, sha1, c4, xxh64, xxh3, xxh128
    std::string value;
    std::string action = "original";  // original, verified, failed
    std::string date = "2024-05-02T09:14:00+00:00";
};

struct File {
    std::string path;  // below the managed folder, "/"-separated
    std::uint64_t size = 0;
    std::vector<Hash> hashes;
    std::string previousPath;  // the name before a rename
    std::string modified = "2024-05-02T09:10:00+00:00";
};

struct Generation {
    std::string date = "2024-05-02";  // yyyy-mm-dd, as the manifest's name has it
    std::string time = "091400";      // hhmmss, UTC
    std::string process = "in-place";
    std::vector<std::string> ignore = {".DS_Store", "ascmhl", "ascmhl/"};
    std::vector<File> files;
    std::vector<std::string> directories;  // a <directoryhash> each
    // Nested histories' manifests, below the managed folder
    // ("Sub/ascmhl/0001_Sub_2024-05-02_091400Z.mhl").
    std::vector<std::string> references;
};

// A file by its path below the tree it belongs in.
struct TextFile {
    std::string path;
    std::string text;
};

class History {
public:
    // The managed folder's own name, which the manifests' names carry.
    explicit History(std::string folderName) : folderName_(std::move(folderName)) {}

    History& Add(Generation generation);

    // NNNN_<folder>_<yyyy-mm-dd>_<hhmmss>Z.mhl, NNNN from 0001.
    std::string ManifestName(std::size_t index) const;
    std::string ManifestText(std::size_t index) const;
    std::string ChainText() const;
    // Every file of the history below the managed folder ("ascmhl/...").
    std::vector<TextFile> Files() const;

private:
    std::string folderName_;
    std::vector<Generation> generations_;
};

// Text with &, <, > and quotes written as XML writes them.
std::string Escaped(const std::string& text);

}  // namespace sw::testing_support::mhl
