#pragma once
// One open file and one open directory, as the operating system gives them,
// and the directory search and the current directory: every file the tool
// reads or edits, and every directory it walks, goes through these calls,
// and the driver reaches them only through a FileSystem, so that tests can
// put a file system of their own in its place. Failures come back as a
// FileError; nothing here throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sw::platform {

enum class FileError : std::uint8_t {
    None,
    NotFound,      // no such name, or a directory on the way is missing
    AccessDenied,  // permissions, a read-only attribute or file system
    IsDirectory,   // a file was wanted and the name is a directory
    NotDirectory,  // a directory was wanted and the name is something else
    NotRegular,    // the name leads to no file at all (a socket, an absent device)
    IsLink,        // a regular file was wanted and the name is a symbolic link
    Locked,        // another open holds a conflicting lock, or the call would block
    NoSpace,       // the disk or the user's quota is full
    Io,            // the device reported an error
    Other,
};

// UpdateOrCreate is Update on a file that is made, empty, when the name is
// free (for a log the tool appends to); an existing file is kept as it is.
enum class OpenMode : std::uint8_t { ReadOnly, Update, UpdateOrCreate };
enum class LockKind : std::uint8_t { Shared, Exclusive };
enum class FileKind : std::uint8_t { Regular, Directory, Other };

// Equal for two opens of the same file, whatever names they came through.
struct FileIdentity {
    std::uint64_t device = 0;  // the volume serial number on Windows
    std::uint64_t file = 0;    // the inode; the file index on Windows
    bool operator==(const FileIdentity&) const = default;
};

// Taken from the open handle, so it describes the file that was opened even
// when its name has since been given to another.
struct FileStatus {
    std::uint64_t size = 0;
    FileKind kind = FileKind::Other;
    // Permission bits as POSIX writes them (0644, say); on Windows 0444 or
    // 0666 from the read-only attribute, with 0111 added for a directory.
    std::uint32_t mode = 0;
    FileIdentity identity;
    // The owner's user and group ids on POSIX (0 is root's); 0 on Windows,
    // which has no root whose files need telling apart.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// How much of a read or write was done; `error` says why it stopped short.
// A read that meets the end of the file stops short without an error.
struct IoResult {
    std::size_t bytes = 0;
    FileError error = FileError::None;
};

class File {
public:
    virtual ~File() = default;

    // A first call before any other may give the status the open took.
    virtual FileError Status(FileStatus& out) = 0;
    // Reads until `size` bytes, the end of the file or an error.
    virtual IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;
    // Writes until `size` bytes or an error; a file opened for update only.
    virtual IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    // Tries once and never waits: Locked when another open holds a lock that
    // conflicts. The lock is advisory (no reader is kept out) and lasts until
    // Close. On POSIX an exclusive lock needs an open for update.
    virtual FileError TryLock(LockKind kind) = 0;
    // Lets go of the lock TryLock took while the file stays open (the undo
    // log's append holds it only for its write, and flushes after). Other:
    // the file cannot, and the lock lasts until Close.
    virtual FileError Unlock() { return FileError::Other; }
    // Until the written data is on the disk, not just handed to the system.
    virtual FileError FlushToDisk() = 0;
    // Reads fetch what they ask for and no more: the system's read-ahead
    // would bring in far more of a large file than a few small reads take.
    // Only advice; a system without it reads as always.
    virtual void ReadOnlyWhatIsAsked() {}
    // The opposite, for a file about to be read whole from start to end
    // (a seal's hash): the system reads ahead as far as it will.
    virtual void ReadsInOrder() {}
    // Closing a second time does nothing; every other call fails once closed.
    virtual FileError Close() = 0;

protected:
    File() = default;
    File(const File&) = default;
    File& operator=(const File&) = default;
};

struct OpenedFile {
    std::unique_ptr<File> file;  // null exactly when `error` is set
    FileError error = FileError::None;
};

// An open directory, for opening names inside it and for returning to it
// however it has been renamed since. On Windows it holds the directory's
// full path instead, which a rename does not follow.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // A directory of a file system that is not the system's own (a test's,
    // held in memory), which tells its directories apart by numbers of its
    // own choosing; never 0. The system's file system opens nothing in it.
    static Directory Keyed(std::uint64_t key);

    bool IsOpen() const;
    // The number a Keyed directory was made with; 0 for any other.
    std::uint64_t Key() const { return key_; }

private:
    friend class OsFileSystem;
    std::uint64_t key_ = 0;
#ifdef _WIN32
    std::string path_;
#else
    int descriptor_ = -1;
#endif
};

// A directory held while anything found in it is in hand (the clips of a
// walk worked on side by side).
using SharedDirectory = std::shared_ptr<const Directory>;

struct OpenedDirectory {
    Directory directory;  // open exactly when `error` is None
    FileError error = FileError::None;
};

// What a directory search returns for one entry.
struct DirectoryEntry {
    // A link to a directory is no directory here: the walk never follows one.
    bool isDirectory = false;
    std::string name;
};

// A search under way; its entries stay as they were listed, so the walk may
// change the current directory while it is open.
class Search {
public:
    virtual ~Search() = default;
    // Fills `out` with the next entry; false when the search is exhausted.
    virtual bool Next(DirectoryEntry& out) = 0;

protected:
    Search() = default;
    Search(const Search&) = default;
    Search& operator=(const Search&) = default;
};
// Empty when nothing matches or the search cannot be made.
using SearchHandle = std::unique_ptr<Search>;

// Where files and directories are opened. Every open is made without
// waiting (a pipe nobody writes to cannot hold it up), yet the file's
// reads and writes wait as in blocking mode. A file is opened only if it exists, and created only
// for UpdateOrCreate, which also makes the new name durable in its
// directory, so that a record flushed into the file cannot be lost with it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual OpenedFile Open(const std::string& path, OpenMode mode) = 0;
    // `name` inside `directory`; a link to a file is followed.
    virtual OpenedFile Open(const Directory& directory, const std::string& name, OpenMode mode) = 0;
    virtual OpenedDirectory OpenDirectory(const std::string& path) = 0;
    // `name` inside `parent`; a link is not followed (NotDirectory), as the
    // walk never follows one.
    virtual OpenedDirectory OpenDirectory(const Directory& parent, const std::string& name) = 0;
    // The error an open of `name` in `mode` would meet for a missing name or
    // for permissions, without opening it so: a run that must not write asks
    // this, since an open for update tells whoever watches the file that it
    // was written to. This default opens and closes.
    virtual FileError CheckOpen(const Directory& directory, const std::string& name, OpenMode mode) {
        OpenedFile opened = Open(directory, name, mode);
        if (opened.file) opened.file->Close();
        return opened.error;
    }
    // Opens `path` only when it names a regular file itself: a symbolic link
    // in its last part is not followed (IsLink), and the file's type is
    // told from a handle that cannot write before any open for writing
    // (NotRegular, IsDirectory), so that no device is ever opened for
    // writing. For a name a record gives, which may have been swapped for
    // something else since. This default, for a file system without links,
    // opens for reading first and then again, and keeps the second open
    // only when it is the same file.
    virtual OpenedFile OpenRegular(const std::string& path, OpenMode mode);
    // Whether the opens are made with the superuser's rights, which no
    // permission bit holds back.
    virtual bool Privileged() const { return false; }

    // The walk's calls, in the current directory of this file system.
    //
    // Searches the current directory for `pattern` ("*" any run, "?" one
    // character, letter case ignored) and fills `out` with the first entry.
    virtual SearchHandle StartSearch(std::string_view pattern, DirectoryEntry& out) = 0;
    // Searches `directory` itself as StartSearch searches the current one,
    // which stays as it is: for a look into a folder beside the walk (an
    // ASC MHL history). Empty, too, when the directory cannot be listed.
    virtual SearchHandle SearchDirectory(const Directory& directory, std::string_view pattern, DirectoryEntry& out) = 0;
    // Makes `directory` the current one; false when it cannot be entered.
    virtual bool ChangeDirectory(const Directory& directory) = 0;
    // Enters a directory path as typed on the command line, where "/" and
    // "\" both separate, as SplitPath cuts them (NativeSeparators). The walk
    // enters the subdirectories it finds by handle, since there a "\" may be
    // part of a name.
    virtual bool EnterTypedDirectory(const std::string& path) = 0;
    // False when the current directory cannot be had.
    virtual bool CurrentDirectory(std::string& out) = 0;

    // An entry of the current directory by its full name, joined with the
    // platform's separator; the bare name when the current directory cannot
    // be had, which still names the same entry.
    std::string FullNameInCurrentDirectory(std::string_view name);

protected:
    FileSystem() = default;
    FileSystem(const FileSystem&) = default;
    FileSystem& operator=(const FileSystem&) = default;
};

// The operating system's own; it holds no state.
class OsFileSystem final : public FileSystem {
public:
    OpenedFile Open(const std::string& path, OpenMode mode) override;
    OpenedFile Open(const Directory& directory, const std::string& name, OpenMode mode) override;
    OpenedDirectory OpenDirectory(const std::string& path) override;
    OpenedDirectory OpenDirectory(const Directory& parent, const std::string& name) override;
    FileError CheckOpen(const Directory& directory, const std::string& name, OpenMode mode) override;
    OpenedFile OpenRegular(const std::string& path, OpenMode mode) override;
    bool Privileged() const override;
    SearchHandle StartSearch(std::string_view pattern, DirectoryEntry& out) override;
    SearchHandle SearchDirectory(const Directory& directory, std::string_view pattern, DirectoryEntry& out) override;
    bool ChangeDirectory(const Directory& directory) override;
    bool EnterTypedDirectory(const std::string& path) override;
    bool CurrentDirectory(std::string& out) override;
};

// A stream read once from its start to its end, as a list of names is:
// its bytes, or why it could not be read. Beside the FileSystem, since a
// pipe has no offsets for ReadAt.
struct StreamText {
    std::string bytes;
    FileError error = FileError::None;
    // It holds more than the limit; `bytes` stops there.
    bool overLimit = false;
};
// Standard input, each byte as it comes: Windows' text mode would drop the
// CR of a CR LF and end at the first Ctrl-Z.
StreamText ReadStandardInput(std::size_t limit);
// The file or pipe `path` names (a shell's process substitution hands over
// a pipe by name), never a directory (IsDirectory) or a device
// (NotRegular), which could be read for ever; opened for reading only.
StreamText ReadNamedStream(const std::string& path, std::size_t limit);

}  // namespace sw::platform
