#pragma once
// A file system held in memory, for tests that need files and directories
// but not the disk: names, contents, kinds, modes and identities, locks that
// conflict between opens (two runs at once), a current directory and the
// directory search, by the rules the tool's own search keeps on POSIX. Its
// directories are followed through a rename, as a POSIX handle is. Put a
// ScriptedFileSystem in front of it for faults and a call log.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace sw::testing_support {

class MemoryFileSystem final : public platform::FileSystem {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Every identity it gives has this device.
    static constexpr std::uint64_t kDevice = 0x4d454d;

    MemoryFileSystem();
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // The tree, as a test lays it out or another program changes it. Paths
    // are "/"-separated, absolute or from the current directory (at first
    // "/"); the directories on the way are made as needed.
    void AddFile(const std::string& path, const Bytes& bytes = {}, std::uint32_t mode = 0644);
    void AddFile(const std::string& path, std::string_view text, std::uint32_t mode = 0644);
    void AddDirectory(const std::string& path, std::uint32_t mode = 0755);
    // Neither file nor directory (a pipe, a device): it opens, reads as
    // empty and its status says Other.
    void AddOther(const std::string& path);
    // Open files and directories keep what they had: a removed file can
    // still be read through them, a moved directory is followed.
    bool Remove(const std::string& path);
    bool Rename(const std::string& from, const std::string& to);
    bool SetMode(const std::string& path, std::uint32_t mode);
    // Files and directories are made by user 1000, group 1000, unless told otherwise.
    bool SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group);
    bool Exists(const std::string& path) const;
    // A file's bytes, to look at or to change; a missing one fails the test.
    Bytes& Contents(const std::string& path);

    // The files opened and not closed yet.
    std::size_t OpenFiles() const { return *openFiles_; }

    // The superuser's view: no mode bit keeps an open, a search or an
    // entry out, as none keeps root out (the status still shows the mode).
    // Without it the owner's bits decide.
    bool privileged = false;

    platform::OpenedFile Open(const std::string& path, platform::OpenMode mode) override;
    platform::OpenedFile Open(const platform::Directory& directory, const std::string& name,
                              platform::OpenMode mode) override;
    platform::OpenedDirectory OpenDirectory(const std::string& path) override;
    platform::OpenedDirectory OpenDirectory(const platform::Directory& parent, const std::string& name) override;
    platform::FileError CheckOpen(const platform::Directory& directory, const std::string& name,
                                  platform::OpenMode mode) override;
    bool Privileged() const override { return privileged; }
    platform::SearchHandle StartSearch(std::string_view pattern, platform::DirectoryEntry& out) override;
    platform::SearchHandle SearchDirectory(const platform::Directory& directory, std::string_view pattern,
                                           platform::DirectoryEntry& out) override;
    bool ChangeDirectory(const platform::Directory& directory) override;
    bool EnterTypedDirectory(const std::string& path) override;
    bool CurrentDirectory(std::string& out) override;

    struct Node;

private:
    struct Found;
    Found Find(Node* base, std::string_view path) const;
    Found FindParent(Node* base, std::string_view path, std::string& last) const;
    Node* Make(const std::string& path, platform::FileKind kind, std::uint32_t mode);
    Node* Keyed(const platform::Directory& directory) const;
    bool Allows(const Node& node, std::uint32_t bits) const;
    platform::OpenedFile OpenAt(Node* base, const std::string& path, platform::OpenMode mode);
    platform::SearchHandle SearchIn(const Node& directory, std::string_view pattern, platform::DirectoryEntry& out);

    // Every node ever made, by its number: a handle outlives a removal.
    std::map<std::uint64_t, std::shared_ptr<Node>> nodes_;
    Node* root_ = nullptr;
    Node* current_ = nullptr;
    std::shared_ptr<std::size_t> openFiles_ = std::make_shared<std::size_t>(0);
    Bytes missing_;
};

}  // namespace sw::testing_support
