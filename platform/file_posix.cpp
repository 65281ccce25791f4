#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "platform/file.h"

namespace sw::platform {

namespace {

FileError ErrorFrom(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return FileError::AccessDenied;
        case EISDIR:
            return FileError::IsDirectory;
        case ENXIO:
        case ENODEV:
            return FileError::NotRegular;
        case ELOOP:
            return FileError::IsLink;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return FileError::Locked;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            return FileError::NoSpace;
        case EIO:
            return FileError::Io;
        default:
            return FileError::Other;
    }
}

// A C string that stops early would name some other file.
bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool OffsetFits(std::uint64_t offset, std::size_t size) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    return offset <= kMax && size <= kMax - offset;
}

FileStatus StatusFrom(const struct stat& info) {
    FileStatus out;
    out.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    out.kind = S_ISREG(info.st_mode)   ? FileKind::Regular
               : S_ISDIR(info.st_mode) ? FileKind::Directory
                                       : FileKind::Other;
    out.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    out.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    out.owner = static_cast<std::uint32_t>(info.st_uid);
    out.group = static_cast<std::uint32_t>(info.st_gid);
    return out;
}


// One call per chunk: a single call may move less than asked, and a chunk
// this size never exceeds what the system takes in one.
constexpr std::size_t kChunk = std::size_t{1} << 30;

class OsFile final : public File {
public:
    explicit OsFile(int descriptor) : descriptor_(descriptor) {}
    ~OsFile() override { Close(); }
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    void ReadOnlyWhatIsAsked() override {
#ifdef POSIX_FADV_RANDOM
        ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_RANDOM);
#endif
    }

    void ReadsInOrder() override {
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }

    // The open's own status, for the first Status call to hand out while
    // nothing has been done with the handle since.
    void KeepOpenStatus(const struct stat& info) {
        atOpen_ = StatusFrom(info);
        hasOpenStatus_ = true;
    }

    FileError Status(FileStatus& out) override {
        if (std::exchange(hasOpenStatus_, false)) {
            out = atOpen_;
            return FileError::None;
        }
        struct stat info {};
        if (::fstat(descriptor_, &info) != 0) return ErrorFrom(errno);
        out = StatusFrom(info);
        return FileError::None;
    }

    IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        hasOpenStatus_ = false;
        IoResult result;
        if (!OffsetFits(offset, size)) return {0, FileError::Other};
        auto* bytes = static_cast<unsigned char*>(data);
        while (result.bytes < size) {
            const std::size_t ask = std::min(size - result.bytes, kChunk);
            const ssize_t got = ::pread(descriptor_, bytes + result.bytes, ask,
                                        static_cast<off_t>(offset + result.bytes));
            if (got > 0) {
                result.bytes += static_cast<std::size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR && !WaitsFromNowOn(errno)) {
                result.error = ErrorFrom(errno);
                break;
            }
        }
        return result;
    }

    IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        hasOpenStatus_ = false;
        IoResult result;
        if (!OffsetFits(offset, size)) return {0, FileError::Other};
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (result.bytes < size) {
            const std::size_t ask = std::min(size - result.bytes, kChunk);
            const ssize_t put = ::pwrite(descriptor_, bytes + result.bytes, ask,
                                         static_cast<off_t>(offset + result.bytes));
            if (put > 0) {
                result.bytes += static_cast<std::size_t>(put);
            } else if (put == 0) {
                // Nothing taken and no reason given: asking again could loop for ever.
                result.error = FileError::Io;
                break;
            } else if (errno != EINTR && !WaitsFromNowOn(errno)) {
                result.error = ErrorFrom(errno);
                break;
            }
        }
        return result;
    }

    // Three kinds of lock keep a file from other programs on POSIX: record
    // locks (fcntl, lockf), open-file locks and flock() locks, and on a
    // local disk the first two never meet the last. So the open takes a
    // byte-range lock (open-file where there are such, else a record lock)
    // and a flock() lock, and holds the file only when it has both.
    FileError TryLock(LockKind kind) override {
        hasOpenStatus_ = false;
        if (descriptor_ < 0) return FileError::Other;
        const bool shared = kind == LockKind::Shared;
        struct flock range {};
        range.l_type = static_cast<short>(shared ? F_RDLCK : F_WRLCK);
        range.l_whence = SEEK_SET;  // from 0 with length 0: the whole file, however it grows
        int byteRange = -1;
#ifdef F_OFD_SETLK
        // Held by this open alone: a record lock would be dropped as soon as
        // any other descriptor of the file closed, a second open's included.
        if (::fcntl(descriptor_, F_OFD_SETLK, &range) == 0) {
            byteRange = F_OFD_SETLK;
        } else if (errno != EINVAL) {
            return LockErrorFrom(errno);
        }
#endif
        if (byteRange < 0) {
            if (::fcntl(descriptor_, F_SETLK, &range) == 0) {
                byteRange = F_SETLK;
            } else if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS && errno != ENOLCK) {
                return LockErrorFrom(errno);
            }
        }
        byteRange_ = byteRange;
        const int flockKind = (shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        if (::flock(descriptor_, flockKind) == 0) return FileError::None;
        if (errno != EWOULDBLOCK && errno != EAGAIN) {
            // No flock() here: the byte-range lock is all there is.
            return byteRange >= 0 ? FileError::None : LockErrorFrom(errno);
        }
        if (byteRange < 0) return FileError::Locked;
        // Where flock() is carried as a byte-range lock (NFS), this open's
        // own lock is what it meets: without it, flock() gets through, and
        // then the byte-range lock alone keeps every other program's locks
        // of both kinds out. Where it still does not, another program holds one.
        struct flock release = range;
        release.l_type = F_UNLCK;
        ::fcntl(descriptor_, byteRange, &release);
        if (::flock(descriptor_, flockKind) != 0) return FileError::Locked;
        ::flock(descriptor_, LOCK_UN);
        return ::fcntl(descriptor_, byteRange, &range) == 0 ? FileError::None : LockErrorFrom(errno);
    }

    // Both kinds TryLock takes; letting go of one the file does not hold
    // does nothing.
    FileError Unlock() override {
        hasOpenStatus_ = false;
        if (descriptor_ < 0) return FileError::Other;
        bool released = true;
        if (byteRange_ >= 0) {
            struct flock range {};
            range.l_type = F_UNLCK;
            range.l_whence = SEEK_SET;
            released = ::fcntl(descriptor_, byteRange_, &range) == 0;
        }
        const bool flockReleased = ::flock(descriptor_, LOCK_UN) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
        return released && flockReleased ? FileError::None : ErrorFrom(errno);
    }

    FileError FlushToDisk() override {
        hasOpenStatus_ = false;
        for (;;) {
#ifdef __APPLE__
            const int done = ::fsync(descriptor_);
#else
            const int done = ::fdatasync(descriptor_);
#endif
            if (done == 0) return FileError::None;
            if (errno != EINTR) return ErrorFrom(errno);
        }
    }

    FileError Close() override {
        hasOpenStatus_ = false;
        if (descriptor_ < 0) return FileError::None;
        // Never retried: the descriptor is gone whatever close says, and a
        // second close could hit a descriptor that another open has reused.
        const int done = ::close(descriptor_);
        descriptor_ = -1;
        return done == 0 ? FileError::None : ErrorFrom(errno);
    }

private:
    static FileError LockErrorFrom(int error) {
        return error == EACCES || error == EAGAIN ? FileError::Locked : ErrorFrom(error);
    }

    // A regular file keeps O_NONBLOCK from the open, yet a file system
    // may still honour it (a user-space one is handed the flag with every
    // read and write, and a mode changed since the open can let a mandatory
    // lock in): the first "would block" makes the handle wait, and the call
    // is made again. Restores `error` for the caller when it cannot.
    bool WaitsFromNowOn(int error) {
        if (error != EAGAIN && error != EWOULDBLOCK) return false;
        const int flags = ::fcntl(descriptor_, F_GETFL);
        const bool cleared =
            flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) == 0;
        errno = error;
        return cleared;
    }

    int descriptor_;
    // The fcntl() command of the byte-range lock held (-1: none).
    int byteRange_ = -1;
    FileStatus atOpen_;
    bool hasOpenStatus_ = false;
};

// On a regular file O_NONBLOCK changes nothing but reads and writes that
// meet a mandatory lock, which fail at once instead of waiting; only a mode
// that can carry such a lock (set-group-ID without group execute) needs it
// cleared, and any other "would block" clears it then (WaitsFromNowOn).
// Everything else (pipes, devices) may block or not, as asked.
bool NonBlockingMatters(const struct stat& info) {
    return !S_ISREG(info.st_mode) || ((info.st_mode & S_ISGID) != 0 && (info.st_mode & S_IXGRP) == 0);
}

// Without O_NONBLOCK a pipe nobody writes to would hold the open for ever;
// it is cleared at once where it matters, so that reads and writes wait as
// usual.
OpenedFile Adopt(int descriptor) {
    if (descriptor < 0) return {nullptr, ErrorFrom(errno)};
    struct stat info {};
    const bool known = ::fstat(descriptor, &info) == 0;
    if (!known || NonBlockingMatters(info)) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const FileError error = ErrorFrom(errno);
            ::close(descriptor);
            return {nullptr, error};
        }
    }
    std::unique_ptr<OsFile> file(new (std::nothrow) OsFile(descriptor));
    if (!file) {
        ::close(descriptor);
        return {nullptr, FileError::Other};
    }
    if (known) file->KeepOpenStatus(info);
    return {std::move(file), FileError::None};
}

int FileFlags(OpenMode mode) {
    return (mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

// A name just made reaches the disk with its directory, not with the file:
// without this a crash could take away a log whose records were flushed.
// Where the directory cannot be opened for it (no read permission), the
// name lands whenever the system writes the directory anyway.
void FlushDirectory(int parent, const char* directory) {
    const int descriptor = ::openat(parent, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    while (::fsync(descriptor) != 0 && errno == EINTR) {
    }
    ::close(descriptor);
}

// The directory part of a path, for FlushDirectory.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens `name` in `parent`; for UpdateOrCreate, makes it first when it does
// not exist. O_EXCL tells whether this open made it, so that an existing
// file costs no directory flush.
int OpenAt(int parent, const char* name, OpenMode mode, const char* directoryOfName) {
    if (mode != OpenMode::UpdateOrCreate) return ::openat(parent, name, FileFlags(mode));
    const int made = ::openat(parent, name, FileFlags(mode) | O_CREAT | O_EXCL, 0666);
    if (made >= 0) {
        FlushDirectory(parent, directoryOfName);
        return made;
    }
    if (errno != EEXIST) return -1;
    return ::openat(parent, name, FileFlags(mode));
}

// Read access is what a search of the directory needs; a directory that
// only lets one pass still gives a handle to open names in and to return to.
int OpenDirectoryAt(int parent, const char* name, int extraFlags) {
    const int flags = O_DIRECTORY | O_CLOEXEC | extraFlags;
    int descriptor = ::openat(parent, name, O_RDONLY | flags);
#ifdef O_PATH
    if (descriptor < 0 && errno == EACCES) descriptor = ::openat(parent, name, O_PATH | flags);
#endif
    return descriptor;
}

// Asked not to follow a link, the system reports one as a loop.
FileError DirectoryErrorFrom(int error) {
    return error == ENOTDIR || error == ELOOP ? FileError::NotDirectory : ErrorFrom(error);
}

}  // namespace

Directory::~Directory() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

Directory::Directory(Directory&& other) noexcept
    : key_(std::exchange(other.key_, 0)), descriptor_(std::exchange(other.descriptor_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        key_ = std::exchange(other.key_, 0);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

Directory Directory::Keyed(std::uint64_t key) {
    Directory directory;
    directory.key_ = key;
    return directory;
}

bool Directory::IsOpen() const { return descriptor_ >= 0 || key_ != 0; }

bool OsFileSystem::ChangeDirectory(const Directory& directory) {
    return directory.descriptor_ >= 0 && ::fchdir(directory.descriptor_) == 0;
}

OpenedFile OsFileSystem::Open(const std::string& path, OpenMode mode) {
    if (path.empty() || HasNul(path)) return {nullptr, FileError::NotFound};
    return Adopt(OpenAt(AT_FDCWD, path.c_str(), mode, DirectoryOf(path).c_str()));
}

OpenedFile OsFileSystem::Open(const Directory& directory, const std::string& name, OpenMode mode) {
    if (directory.descriptor_ < 0) return {nullptr, FileError::Other};
    if (name.empty() || HasNul(name)) return {nullptr, FileError::NotFound};
    return Adopt(OpenAt(directory.descriptor_, name.c_str(), mode, "."));
}

OpenedFile OsFileSystem::OpenRegular(const std::string& path, OpenMode mode) {
    if (path.empty() || HasNul(path)) return {nullptr, FileError::NotFound};
    // A handle that only names the file (it opens no device) and never
    // follows a link in the last part of the name.
#ifdef O_PATH
    const int probe = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    const int probe = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (probe < 0) return {nullptr, ErrorFrom(errno)};
    struct stat info {};
    FileError refused = FileError::None;
    if (::fstat(probe, &info) != 0) {
        refused = ErrorFrom(errno);
    } else if (S_ISLNK(info.st_mode)) {
        refused = FileError::IsLink;
    } else if (S_ISDIR(info.st_mode)) {
        refused = FileError::IsDirectory;
    } else if (!S_ISREG(info.st_mode)) {
        refused = FileError::NotRegular;
    }
    if (refused != FileError::None) {
        ::close(probe);
        return {nullptr, refused};
    }
    const int flags = FileFlags(mode == OpenMode::UpdateOrCreate ? OpenMode::Update : mode);
    // The very file the probe holds, opened again through its handle, so
    // that nothing swapped in under the name since is opened.
    char own[48];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", probe);
    int descriptor = ::open(own, flags);
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // No /proc: opened by the name again, and kept only when it is the same file.
        descriptor = ::open(path.c_str(), flags | O_NOFOLLOW);
        struct stat again {};
        if (descriptor >= 0 && (::fstat(descriptor, &again) != 0 || again.st_dev != info.st_dev ||
                                again.st_ino != info.st_ino)) {
            ::close(descriptor);
            ::close(probe);
            return {nullptr, FileError::NotRegular};
        }
    }
    const int error = errno;
    ::close(probe);
    if (descriptor < 0) return {nullptr, ErrorFrom(error)};
    return Adopt(descriptor);
}

bool OsFileSystem::Privileged() const { return ::geteuid() == 0; }

FileError OsFileSystem::CheckOpen(const Directory& directory, const std::string& name, OpenMode mode) {
    if (directory.descriptor_ < 0) return FileError::Other;
    if (name.empty() || HasNul(name)) return FileError::NotFound;
    // The effective ids, as the open itself would be judged.
    const int wanted = mode == OpenMode::Update ? R_OK | W_OK : R_OK;
    return ::faccessat(directory.descriptor_, name.c_str(), wanted, AT_EACCESS) == 0 ? FileError::None
                                                                                     : ErrorFrom(errno);
}

OpenedDirectory OsFileSystem::OpenDirectory(const std::string& path) {
    if (path.empty() || HasNul(path)) return {Directory(), FileError::NotFound};
    const int descriptor = OpenDirectoryAt(AT_FDCWD, path.c_str(), 0);
    if (descriptor < 0) return {Directory(), DirectoryErrorFrom(errno)};
    OpenedDirectory opened;
    opened.directory.descriptor_ = descriptor;
    return opened;
}

OpenedDirectory OsFileSystem::OpenDirectory(const Directory& parent, const std::string& name) {
    if (parent.descriptor_ < 0) return {Directory(), FileError::Other};
    if (name.empty() || HasNul(name)) return {Directory(), FileError::NotFound};
    const int descriptor = OpenDirectoryAt(parent.descriptor_, name.c_str(), O_NOFOLLOW);
    if (descriptor < 0) return {Directory(), DirectoryErrorFrom(errno)};
    OpenedDirectory opened;
    opened.directory.descriptor_ = descriptor;
    return opened;
}

namespace {

StreamText ReadStream(int descriptor, std::size_t limit) {
    StreamText text;
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        text.error = ErrorFrom(errno);
        return text;
    }
    if (S_ISDIR(info.st_mode)) {
        text.error = FileError::IsDirectory;
        return text;
    }
    // A terminal is typed into and ends with Ctrl-D; any other device has
    // no end to wait for.
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode) && !::isatty(descriptor)) {
        text.error = FileError::NotRegular;
        return text;
    }
    constexpr std::size_t kStep = 1 << 16;
    for (;;) {
        const std::size_t had = text.bytes.size();
        const std::size_t ask = std::min(kStep, limit + 1 - had);
        text.bytes.resize(had + ask);
        const ssize_t got = ::read(descriptor, text.bytes.data() + had, ask);
        text.bytes.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            // Standard input left non-blocking by whoever started the tool.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd ready = {descriptor, POLLIN, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            text.error = ErrorFrom(errno) == FileError::IsDirectory ? FileError::IsDirectory : FileError::Io;
            break;
        }
        if (text.bytes.size() > limit) {
            text.bytes.resize(limit);
            text.overLimit = true;
            break;
        }
    }
    return text;
}

}  // namespace

StreamText ReadStandardInput(std::size_t limit) { return ReadStream(STDIN_FILENO, limit); }

StreamText ReadNamedStream(const std::string& path, std::size_t limit) {
    if (path.empty() || path.find('\0') != std::string::npos) return {{}, FileError::NotFound, false};
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return {{}, ErrorFrom(errno), false};
    StreamText text = ReadStream(descriptor, limit);
    ::close(descriptor);
    return text;
}

}  // namespace sw::platform
