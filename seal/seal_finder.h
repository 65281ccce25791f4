#pragma once
// Finds the ASC MHL histories that seal each clip of a run: an ascmhl
// folder in the clip's folder or any folder above it, up to the root (above
// the start directory too), whose manifests list the clip's path below
// that folder, under its name now (a renamed file's earlier names give its
// older hashes), or through a nested history the manifests reference. Each
// folder is looked at, and each history read, once per run.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "seal/seal.h"
#include "seal/seal_paths.h"

namespace sw::seal {

struct History;

struct UnreadableHistory {
    std::string folder;  // the managed folder's full name
    HistoryProblem problem;
};

class SealFinder {
public:
    explicit SealFinder(platform::FileSystem& files, PathStyle style = NativeStyle());
    ~SealFinder();
    SealFinder(const SealFinder&) = delete;
    SealFinder& operator=(const SealFinder&) = delete;

    // `clipFullName` as the run names the clip (a plain absolute name).
    ClipSeals Find(std::string_view clipFullName);

    // The histories found unreadable since the last call, each once in a
    // run, for the run to tell once however many clips they seal.
    std::vector<UnreadableHistory> TakeUnreported();

    // How many histories were read so far (each once).
    std::size_t HistoriesRead() const { return histories_.size(); }

private:
    struct Folder {
        const History* history = nullptr;  // its own, if it has one
        const Folder* parent = nullptr;    // null at the root
    };
    const Folder& FolderNamed(const std::string& folder);
    const History* HistoryIn(const std::string& folder);

    platform::FileSystem& files_;
    PathStyle style_;
    // By NameKey of the folder.
    std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
    std::unordered_map<std::string, std::unique_ptr<History>> histories_;
    std::vector<const History*> unreported_;
};

}  // namespace sw::seal
