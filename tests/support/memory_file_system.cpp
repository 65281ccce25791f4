/*
 * Keeps a tree of files and directories in memory and answers the platform's file calls from it,
 * permissions and locks included. `nodes_` owns every node by id, while the tree itself is made of
 * plain pointers between parents and children. Taking something out of the tree only cuts those
 * pointers, so open files, directory handles and the current directory still reach their node
 * afterwards. Paths are split by Steps and walked by Find, FindParent or Make, and a directory
 * handle is turned back into its node by Keyed. The methods that set up a tree create nodes
 * without asking for write permission; the opens, searches and directory changes check the mode
 * bits.
 */
#include "tests/support/memory_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "platform/listing_search.h"
#include "platform/platform.h"

namespace sw::testing_support {

using platform::FileError;
using platform::FileKind;
using platform::OpenMode;

// One file or directory. Links to other nodes are plain pointers, which stay valid because no
// method here takes a node out of `nodes_`.
struct MemoryFileSystem::Node {
    FileKind kind = FileKind::Regular;
    std::uint32_t mode = 0;
    std::uint32_t owner = 1000;
    std::uint32_t group = 1000;
    // The key in `nodes_`, and also what directory handles carry and Status reports as identity.
    // It stays the same through a rename.
    std::uint64_t id = 0;
    // Must equal the node's key in its parent's `children`, since Remove and Rename erase the
    // entry by this name.
    std::string name;
    Node* parent = nullptr;  // null for the root and for what was removed
    Bytes bytes;
    std::map<std::string, Node*> children;  // in byte order
    // The lock each open holds, by the open.
    std::map<const void*, platform::LockKind> locks;
};

// Either a node with no error, or no node and the reason.
struct MemoryFileSystem::Found {
    Node* node = nullptr;
    FileError error = FileError::None;
};

namespace {

// The owner's bits of a POSIX mode. Allows looks at these alone, whoever the node's owner and
// group are.
constexpr std::uint32_t kRead = 0400;
constexpr std::uint32_t kWrite = 0200;
constexpr std::uint32_t kSearch = 0100;

// Splits at slashes and drops empty and "." steps, but keeps ".." for the caller: "/a//./b/" gives
// "a" and "b". A leading slash leaves no trace, so callers look for it themselves. The views point
// into `path`, whose text must outlive them.
std::vector<std::string_view> Steps(std::string_view path) {
    std::vector<std::string_view> steps;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        if (!step.empty() && step != ".") steps.push_back(step);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return steps;
}

// One open of a node. It shares ownership of the node, so reading and writing go on after the name
// is removed or replaced, and all opens of one node see the same bytes.
class MemoryFile final : public platform::File {
public:
    MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, OpenMode mode, std::shared_ptr<std::size_t> openFiles)
        : node_(std::move(node)), mode_(mode), openFiles_(std::move(openFiles)) {
        // Close takes this back exactly once, so the shared count is that of the files open now.
        ++*openFiles_;
    }
    ~MemoryFile() override { Close(); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    FileError Status(platform::FileStatus& out) override {
        if (!open_) return FileError::Other;
        out.size = node_->bytes.size();
        out.kind = node_->kind;
        out.mode = node_->mode;
        // A file replaced under the same name gets another id, so the identity tells the two
        // apart.
        out.identity = {MemoryFileSystem::kDevice, node_->id};
        out.owner = node_->owner;
        out.group = node_->group;
        return FileError::None;
    }

    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        if (!open_) return {0, FileError::Other};
        if (node_->kind == FileKind::Directory) return {0, FileError::IsDirectory};
        const MemoryFileSystem::Bytes& bytes = node_->bytes;
        // Reading at or past the end is no error, just zero bytes. The check also keeps the
        // subtraction below from wrapping.
        if (offset >= bytes.size()) return {0, FileError::None};
        // A read across the end comes back short: with 10 bytes in the file, 5 asked for at offset
        // 8 give 2.
        const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, n);
        return {n, FileError::None};
    }

    // A write past the end makes the file longer, as on a disk.
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        if (!open_ || mode_ == OpenMode::ReadOnly) return {0, FileError::Other};
        if (node_->kind != FileKind::Regular) return {0, FileError::Io};
        MemoryFileSystem::Bytes& bytes = node_->bytes;
        // The gap is filled with zeros: writing 2 bytes at offset 6 of a 4-byte file makes it 8
        // long, with bytes 4 and 5 zero.
        if (offset + size > bytes.size()) bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
        return {size, FileError::None};
    }

    // As on POSIX, an exclusive lock needs an open for update.
    FileError TryLock(platform::LockKind kind) override {
        // Shared locks go together; an exclusive one goes with no other open's lock. A conflict is
        // reported at once, without waiting.
        if (!open_ || (kind == platform::LockKind::Exclusive && mode_ == OpenMode::ReadOnly)) return FileError::Other;
        for (const auto& [holder, held] : node_->locks) {
            // An open does not conflict with itself, so it can change its own lock from shared to
            // exclusive when no other open holds one. If that is refused, the lock it had remains.
            if (holder == this) continue;
            const bool conflict = kind == platform::LockKind::Exclusive || held == platform::LockKind::Exclusive;
            if (conflict) return FileError::Locked;
        }
        node_->locks[this] = kind;
        return FileError::None;
    }

    FileError Unlock() override {
        if (!open_) return FileError::Other;
        // Unlocking without holding a lock succeeds and changes nothing.
        node_->locks.erase(this);
        return FileError::None;
    }

    FileError FlushToDisk() override { return open_ ? FileError::None : FileError::Other; }

    FileError Close() override {
        // A second close, such as the destructor's after an explicit one, must not lower the count
        // again.
        if (!open_) return FileError::None;
        open_ = false;
        // Locks are keyed by this object's address, so an entry left behind would block other
        // opens and outlive its holder.
        node_->locks.erase(this);
        --*openFiles_;
        return FileError::None;
    }

private:
    std::shared_ptr<MemoryFileSystem::Node> node_;
    OpenMode mode_;
    std::shared_ptr<std::size_t> openFiles_;
    bool open_ = true;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
    auto root = std::make_shared<Node>();
    root->kind = FileKind::Directory;
    root->mode = 0755;
    // Make numbers a new node one above the highest id, so `nodes_` must hold the root before
    // anything is added.
    root->id = 1;
    root_ = current_ = root.get();
    nodes_[1] = std::move(root);
}

MemoryFileSystem::~MemoryFileSystem() = default;

// All the bits asked for must be set: mode 0400 fails a request for read and write together.
// `privileged` passes everything, as root does.
bool MemoryFileSystem::Allows(const Node& node, std::uint32_t bits) const {
    return privileged || (node.mode & bits) == bits;
}

// Every directory a name is looked up in must let the search through, as
// on POSIX; a step through something that is no directory finds nothing.
MemoryFileSystem::Found MemoryFileSystem::Find(Node* base, std::string_view path) const {
    // An empty path names nothing, whereas "." and "/" have no steps and yield the base and the
    // root. The permissions of the node found are left to the caller; only the directories passed
    // through are checked.
    if (path.empty()) return {nullptr, FileError::NotFound};
    Node* node = path.front() == '/' ? root_ : base;
    for (const std::string_view step : Steps(path)) {
        if (node->kind != FileKind::Directory) return {nullptr, FileError::NotFound};
        if (!Allows(*node, kSearch)) return {nullptr, FileError::AccessDenied};
        if (step == "..") {
            // The root has no parent, so ".." stays there, as on POSIX. The same holds in a
            // removed directory.
            if (node->parent != nullptr) node = node->parent;
            continue;
        }
        const auto child = node->children.find(std::string(step));
        if (child == node->children.end()) return {nullptr, FileError::NotFound};
        node = child->second;
    }
    return {node, FileError::None};
}

// Finds the directory that holds, or would hold, the last step, and puts that step's name in
// `last`. The name itself need not exist. A path without a name to create, such as "/" or one
// ending in "..", is not found.
MemoryFileSystem::Found MemoryFileSystem::FindParent(Node* base, std::string_view path, std::string& last) const {
    const std::vector<std::string_view> steps = Steps(path);
    if (steps.empty() || steps.back() == "..") return {nullptr, FileError::NotFound};
    last = std::string(steps.back());
    // Only slashes and "." steps can follow the last name, so its last occurrence is the right
    // place to cut: "a/b/" gives "b" below "a/".
    const std::size_t cut = path.rfind(steps.back());
    const std::string_view above = path.substr(0, cut);
    if (above.empty()) return {base, FileError::None};
    const Found parent = Find(base, above);
    if (parent.node != nullptr && parent.node->kind != FileKind::Directory) return {nullptr, FileError::NotFound};
    return parent;
}

// Puts a new node at `path`, which must not be empty, and makes missing directories on the way
// with mode 0755. It checks no permissions, so a test can build a tree that it could not then
// open.
MemoryFileSystem::Node* MemoryFileSystem::Make(const std::string& path, FileKind kind, std::uint32_t mode) {
    Node* node = path.front() == '/' ? root_ : current_;
    const std::vector<std::string_view> steps = Steps(path);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string name(steps[i]);
        if (name == "..") {
            if (node->parent != nullptr) node = node->parent;
            continue;
        }
        const bool last = i + 1 == steps.size();
        auto& slot = node->children[name];
        // Directories on the way are reused, but the last step is always made anew, even over an
        // existing node.
        if (slot == nullptr || last) {
            // The replaced node only loses its place in the tree; files open on it keep the old
            // contents.
            if (slot != nullptr) slot->parent = nullptr;
            auto made = std::make_shared<Node>();
            made->kind = last ? kind : FileKind::Directory;
            made->mode = last ? mode : 0755;
            // The map is ordered, so its last key is the highest id. As nodes stay in it, an id is
            // not given out twice and an old handle cannot come to mean another directory.
            made->id = nodes_.rbegin()->first + 1;
            made->name = name;
            made->parent = node;
            slot = made.get();
            nodes_[made->id] = std::move(made);
        }
        node = slot;
    }
    return node;
}

void MemoryFileSystem::AddFile(const std::string& path, const Bytes& bytes, std::uint32_t mode) {
    Make(path, FileKind::Regular, mode)->bytes = bytes;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string_view text, std::uint32_t mode) {
    AddFile(path, Bytes(text.begin(), text.end()), mode);
}

void MemoryFileSystem::AddDirectory(const std::string& path, std::uint32_t mode) {
    // An existing directory keeps its children and takes the new mode; Make would put an empty one
    // in its place.
    const Found existing = Find(current_, path);
    if (existing.node != nullptr && existing.node->kind == FileKind::Directory) {
        existing.node->mode = mode;
        return;
    }
    Make(path, FileKind::Directory, mode);
}

void MemoryFileSystem::AddOther(const std::string& path) { Make(path, FileKind::Other, 0644); }

bool MemoryFileSystem::Remove(const std::string& path) {
    const Found found = Find(current_, path);
    // A null parent means the root, or a current directory already removed, and neither has an
    // entry to erase.
    if (found.node == nullptr || found.node->parent == nullptr) return false;
    // A directory goes with all below it, since its children stay attached to it and not to the
    // tree.
    found.node->parent->children.erase(found.node->name);
    found.node->parent = nullptr;
    return true;
}

// Everything that can refuse the move is checked before the tree is touched, so a false result
// leaves it as it was. An existing target is replaced.
bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
    const Found moving = Find(current_, from);
    std::string name;
    const Found target = FindParent(current_, to, name);
    if (moving.node == nullptr || moving.node->parent == nullptr || target.node == nullptr) return false;
    // Climbs from the target directory to the top: moving "/a" to "/a/b/c" meets "/a" on the way,
    // and would cut it off from the root as a loop.
    for (const Node* above = target.node; above != nullptr; above = above->parent) {
        if (above == moving.node) return false;  // into itself
    }
    // Erased under the old name and before the new entry is set; in the other order, a rename to
    // the same name would lose the node.
    moving.node->parent->children.erase(moving.node->name);
    Node*& slot = target.node->children[name];
    if (slot != nullptr) slot->parent = nullptr;
    slot = moving.node;
    moving.node->name = name;
    moving.node->parent = target.node;
    return true;
}

bool MemoryFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
    const Found found = Find(current_, path);
    if (found.node != nullptr) found.node->mode = mode;
    return found.node != nullptr;
}

// The owner and group are only reported by Status; they do not affect what Allows permits.
bool MemoryFileSystem::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
    const Found found = Find(current_, path);
    if (found.node != nullptr) {
        found.node->owner = owner;
        found.node->group = group;
    }
    return found.node != nullptr;
}

bool MemoryFileSystem::Exists(const std::string& path) const { return Find(current_, path).node != nullptr; }

// Gives the live bytes, so a change made through the reference is seen by files already open.
MemoryFileSystem::Bytes& MemoryFileSystem::Contents(const std::string& path) {
    const Found found = Find(current_, path);
    if (found.node == nullptr || found.node->kind != FileKind::Regular) {
        ADD_FAILURE() << "no file " << path << " in memory";
        // Emptied each time, so that what a caller wrote into it after an earlier failure does not
        // show up here.
        missing_.clear();
        return missing_;
    }
    return found.node->bytes;
}

// A handle holds only an id, so it follows its directory through a rename and still works once the
// directory is removed. Null when the id belongs to no directory.
MemoryFileSystem::Node* MemoryFileSystem::Keyed(const platform::Directory& directory) const {
    const auto found = nodes_.find(directory.Key());
    return found == nodes_.end() || found->second->kind != FileKind::Directory ? nullptr : found->second.get();
}

platform::OpenedFile MemoryFileSystem::OpenAt(Node* base, const std::string& path, OpenMode mode) {
    Found found = Find(base, path);
    // Only a name that is not there is created; a search refused on the way stays an error.
    if (found.error == FileError::NotFound && mode == OpenMode::UpdateOrCreate) {
        std::string name;
        const Found parent = FindParent(base, path, name);
        if (parent.node == nullptr) return {nullptr, parent.error};
        // Adding a name changes the directory, so it must be writable as well as searchable.
        if (!Allows(*parent.node, kWrite | kSearch)) return {nullptr, FileError::AccessDenied};
        found.node = Make(path, FileKind::Regular, 0644);
        found.error = FileError::None;
    }
    if (found.node == nullptr) return {nullptr, found.error};
    Node& node = *found.node;
    // A directory opens for reading only, which lets Status describe it; ReadAt then refuses.
    if (node.kind == FileKind::Directory && mode != OpenMode::ReadOnly) return {nullptr, FileError::IsDirectory};
    // Opening for update asks for both bits, so a file with mode 0400 opens read-only but not for
    // update.
    if (!Allows(node, mode == OpenMode::ReadOnly ? kRead : kRead | kWrite)) return {nullptr, FileError::AccessDenied};
    std::unique_ptr<platform::File> file(new (std::nothrow) MemoryFile(nodes_.at(node.id), mode, openFiles_));
    return {std::move(file), FileError::None};
}

platform::OpenedFile MemoryFileSystem::Open(const std::string& path, OpenMode mode) {
    return OpenAt(current_, path, mode);
}

platform::OpenedFile MemoryFileSystem::Open(const platform::Directory& directory, const std::string& name,
                                            OpenMode mode) {
    Node* base = Keyed(directory);
    if (base == nullptr) return {nullptr, FileError::Other};
    return OpenAt(base, name, mode);
}

// The permissions alone, as the system's check asks them: a directory
// passes for update too, and is refused by the open that follows.
FileError MemoryFileSystem::CheckOpen(const platform::Directory& directory, const std::string& name,
                                      OpenMode mode) {
    Node* base = Keyed(directory);
    if (base == nullptr) return FileError::Other;
    const Found found = Find(base, name);
    if (found.node == nullptr) return found.error;
    return Allows(*found.node, mode == OpenMode::Update ? kRead | kWrite : kRead) ? FileError::None
                                                                                   : FileError::AccessDenied;
}

// A handle needs no permission on the directory itself, as on a system
// that opens one for its path alone where it may not be read.
platform::OpenedDirectory MemoryFileSystem::OpenDirectory(const std::string& path) {
    const Found found = Find(current_, path);
    if (found.node == nullptr) return {platform::Directory(), found.error};
    // Find has already reported a missing name, so this error means that something other than a
    // directory has it.
    if (found.node->kind != FileKind::Directory) return {platform::Directory(), FileError::NotDirectory};
    return {platform::Directory::Keyed(found.node->id), FileError::None};
}

platform::OpenedDirectory MemoryFileSystem::OpenDirectory(const platform::Directory& parent, const std::string& name) {
    Node* base = Keyed(parent);
    if (base == nullptr) return {platform::Directory(), FileError::Other};
    const Found found = Find(base, name);
    if (found.node == nullptr) return {platform::Directory(), found.error};
    if (found.node->kind != FileKind::Directory) return {platform::Directory(), FileError::NotDirectory};
    return {platform::Directory::Keyed(found.node->id), FileError::None};
}

platform::SearchHandle MemoryFileSystem::SearchIn(const Node& directory, std::string_view pattern,
                                                  platform::DirectoryEntry& out) {
    // Listing needs the read bit, while Find needs the search bit: with mode 0100 names can be
    // opened but not listed.
    if (!Allows(directory, kRead)) return {};
    auto search = std::make_unique<platform::ListingSearch>(pattern);
    // Only direct children are matched, by name alone and in byte order. There are no "." or ".."
    // entries.
    for (const auto& [name, node] : directory.children) {
        if (search->Matches(name)) search->Add({node->kind == FileKind::Directory, name});
    }
    return platform::ListingSearch::Finish(std::move(search), [](const char*) { return true; }, out);
}

platform::SearchHandle MemoryFileSystem::StartSearch(std::string_view pattern, platform::DirectoryEntry& out) {
    return SearchIn(*current_, pattern, out);
}

platform::SearchHandle MemoryFileSystem::SearchDirectory(const platform::Directory& directory,
                                                         std::string_view pattern, platform::DirectoryEntry& out) {
    const Node* node = Keyed(directory);
    if (node == nullptr) return {};
    return SearchIn(*node, pattern, out);
}

bool MemoryFileSystem::ChangeDirectory(const platform::Directory& directory) {
    Node* node = Keyed(directory);
    // Keyed has made sure that this is a directory; entering it needs the search bit, not the read
    // bit.
    if (node == nullptr || !Allows(*node, kSearch)) return false;
    current_ = node;
    return true;
}

bool MemoryFileSystem::EnterTypedDirectory(const std::string& path) {
    // Typed paths may use other separators, and Steps splits only at "/", so they are converted
    // first.
    const Found found = Find(current_, platform::NativeSeparators(path));
    if (found.node == nullptr || found.node->kind != FileKind::Directory || !Allows(*found.node, kSearch)) {
        return false;
    }
    current_ = found.node;
    return true;
}

// A current directory that was removed has no name left.
bool MemoryFileSystem::CurrentDirectory(std::string& out) {
    std::vector<const Node*> chain;
    const Node* node = current_;
    for (; node->parent != nullptr; node = node->parent) chain.push_back(node);
    // The climb ended at a node without a parent that is not the root, so this directory or one
    // above it was removed. `out` is left alone.
    if (node != root_) return false;
    // The root is "/" itself; otherwise the path starts empty, as each step brings its own slash.
    // The chain runs from the inside out and is read backwards, so "b", "a" becomes "/a/b".
    std::string path(chain.empty() ? 1 : 0, '/');
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        path += '/';
        path += (*step)->name;
    }
    out = std::move(path);
    return true;
}

}  // namespace sw::testing_support
