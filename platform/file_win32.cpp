#include "platform/file.h"

#include "platform/windows_headers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/win32_shared.h"

namespace sw::platform {

namespace {

using win32::HasNul;

// Codes not listed become Other. ERROR_IO_PENDING stands with the lock conflicts, so a lock
// request that fails with it comes back as Locked.
FileError ErrorFrom(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return FileError::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FileError::AccessDenied;
        case ERROR_DIRECTORY:
            return FileError::NotDirectory;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING:
            return FileError::Locked;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileError::NoSpace;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
        case ERROR_NOT_READY:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
            return FileError::Io;
        default:
            return FileError::Other;
    }
}

// The position travels as two 32-bit halves: kLockOffset, 2^62, becomes Offset 0 and OffsetHigh
// 0x40000000. The handles are opened without FILE_FLAG_OVERLAPPED, so the calls finish before they
// return and the structure may live on the caller's stack.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// Subtracts rather than adds, since offset + size could wrap: for an offset of kMax and a size of
// 1 it asks whether 1 <= 0 and refuses. Once it passes, no position reached in the read and write
// loops exceeds a signed 64-bit file offset.
bool OffsetFits(std::uint64_t offset, std::size_t size) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return offset <= kMax && size <= kMax - offset;
}

// ReadFile and WriteFile take a 32-bit count, so a larger request is split: 2.5 GiB goes as 1, 1
// and 0.5 GiB when each call moves all it is asked for.
constexpr DWORD kChunk = DWORD{1} << 30;

// The lock covers one byte far past any data a clip can hold, so that it
// keeps out only other lockers: a lock over the data itself would make
// every other program's reads there fail.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

class OsFile final : public File {
public:
    explicit OsFile(HANDLE handle) : handle_(handle) {}
    ~OsFile() override { Close(); }
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    FileError Status(FileStatus& out) override {
        if (handle_ == INVALID_HANDLE_VALUE) return FileError::Other;
        const DWORD type = ::GetFileType(handle_);
        if (type != FILE_TYPE_DISK) {
            if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return ErrorFrom(::GetLastError());
            out = FileStatus{};
            return FileError::None;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(handle_, &info)) return ErrorFrom(::GetLastError());
        const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        out.kind = directory ? FileKind::Directory : FileKind::Regular;
        out.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
        if (directory) out.mode |= 0111u;
        out.identity = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
        out.owner = 0;
        out.group = 0;
        return FileError::None;
    }

    IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        IoResult result;
        if (handle_ == INVALID_HANDLE_VALUE || !OffsetFits(offset, size)) return {0, FileError::Other};
        auto* bytes = static_cast<unsigned char*>(data);
        while (result.bytes < size) {
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(size - result.bytes, kChunk));
            OVERLAPPED where = At(offset + result.bytes);
            DWORD got = 0;
            if (!::ReadFile(handle_, bytes + result.bytes, ask, &got, &where)) {
                const DWORD error = ::GetLastError();
                // A positioned read that starts at or past the end fails with this code instead of
                // returning 0 bytes. It is the normal end of the file, so `error` stays None and
                // the bytes read so far are returned.
                if (error != ERROR_HANDLE_EOF) result.error = ErrorFrom(error);
                break;
            }
            // Success without any bytes also means the end; going on would repeat the same read
            // for ever.
            if (got == 0) break;
            result.bytes += got;
        }
        return result;
    }

    IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        IoResult result;
        if (handle_ == INVALID_HANDLE_VALUE || !OffsetFits(offset, size)) return {0, FileError::Other};
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (result.bytes < size) {
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(size - result.bytes, kChunk));
            OVERLAPPED where = At(offset + result.bytes);
            DWORD put = 0;
            if (!::WriteFile(handle_, bytes + result.bytes, ask, &put, &where)) {
                // The bytes of earlier chunks stay counted in `result`, so the caller can tell
                // that the file has been partly changed.
                result.error = ErrorFrom(::GetLastError());
                break;
            }
            if (put == 0) {
                // Nothing taken and no reason given: asking again could loop for ever.
                result.error = FileError::Io;
                break;
            }
            result.bytes += put;
        }
        return result;
    }

    // Shared and exclusive requests take the same byte, which is what makes them conflict: several
    // shared holders can coexist, an exclusive one stands alone. Each success is counted, since
    // every lock taken needs an unlock of its own in Close.
    FileError TryLock(LockKind kind) override {
        if (handle_ == INVALID_HANDLE_VALUE) return FileError::Other;
        DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
        if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
        OVERLAPPED where = At(kLockOffset);
        // The length is passed as low 1 and high 0, a single byte; Windows allows a lock beyond
        // the end of the file.
        if (!::LockFileEx(handle_, flags, 0, 1, 0, &where)) return ErrorFrom(::GetLastError());
        ++locks_;
        return FileError::None;
    }

    FileError Unlock() override {
        if (handle_ == INVALID_HANDLE_VALUE) return FileError::Other;
        for (; locks_ > 0; --locks_) {
            OVERLAPPED where = At(kLockOffset);
            if (!::UnlockFileEx(handle_, 0, 1, 0, &where)) return ErrorFrom(::GetLastError());
        }
        return FileError::None;
    }

    FileError FlushToDisk() override {
        if (handle_ == INVALID_HANDLE_VALUE) return FileError::Other;
        // FlushFileBuffers needs write access, so this fails on a file opened ReadOnly.
        return ::FlushFileBuffers(handle_) ? FileError::None : ErrorFrom(::GetLastError());
    }

    FileError Close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return FileError::None;
        // The system frees a closed handle's locks only when it gets round
        // to it, which could turn the next run away; they are freed here.
        for (; locks_ > 0; --locks_) {
            OVERLAPPED where = At(kLockOffset);
            ::UnlockFileEx(handle_, 0, 1, 0, &where);
        }
        const BOOL closed = ::CloseHandle(handle_);
        // Marked closed even when CloseHandle fails, so that the destructor or a second Close
        // cannot close a handle value the system has since given to another open.
        handle_ = INVALID_HANDLE_VALUE;
        return closed ? FileError::None : ErrorFrom(::GetLastError());
    }

private:
    HANDLE handle_;
    int locks_ = 0;
};

// Names are UTF-8, handed to the W calls as UTF-16 (long ones with the
// prefix that lifts the old limit of 260 characters). Other programs may go on reading, writing, renaming or deleting
// the file while it is open, as they may on other platforms.
OpenedFile OpenPath(const std::string& path, OpenMode mode) {
    if (path.empty() || HasNul(path)) return {nullptr, FileError::NotFound};
    const DWORD access = mode == OpenMode::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // There is no directory to flush here: NTFS journals a new name itself.
    const DWORD disposition = mode == OpenMode::UpdateOrCreate ? OPEN_ALWAYS : OPEN_EXISTING;
    const std::wstring wide = win32::WidePath(path);
    HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved before GetFileAttributesW, which may replace the last error; the original code is
        // still needed if the path is no directory.
        const DWORD error = ::GetLastError();
        // A directory is refused as access denied; say what it is.
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return {nullptr, FileError::IsDirectory};
            }
        }
        return {nullptr, ErrorFrom(error)};
    }
    // A failed allocation gives null here instead of throwing, so the handle, which nothing owns
    // yet, can still be closed.
    std::unique_ptr<File> file(new (std::nothrow) OsFile(handle));
    if (!file) {
        ::CloseHandle(handle);
        return {nullptr, FileError::Other};
    }
    return {std::move(file), FileError::None};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the probe's handle is: a regular file, or why it is none. A
// reparse point that names another file (a symbolic link, a junction) is
// a link; one that only stands for the file's data (a cloud placeholder,
// deduplicated data) is the file.
FileError KindOfProbe(HANDLE probe, BY_HANDLE_FILE_INFORMATION& info) {
    if (::GetFileType(probe) != FILE_TYPE_DISK) return FileError::NotRegular;
    if (!::GetFileInformationByHandle(probe, &info)) return ErrorFrom(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(probe, FileAttributeTagInfo, &tag, sizeof tag) ||
            !win32::IsWalkableReparsePoint(tag.ReparseTag)) {
            return FileError::IsLink;
        }
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileError::IsDirectory;
    return FileError::None;
}

// The attributes of a directory entry as the search reports them, so that
// a directory link is refused here as the walk refuses it.
FileError CheckDirectory(const std::string& path, bool followLinks) {
    const std::wstring wide = win32::WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorFrom(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FileError::NotDirectory;
    // An ordinary directory is settled by its attributes alone. With `followLinks` a link passes
    // too, without a look at its kind.
    if (followLinks || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return FileError::None;
    // The attributes tell only that the entry is a reparse point. Its tag, which tells one kind
    // from another, arrives in dwReserved0 of the search data, and the search describes the entry
    // itself, not what it leads to.
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return ErrorFrom(::GetLastError());
    ::FindClose(search);
    return win32::IsWalkableReparsePoint(found.dwReserved0) ? FileError::None : FileError::NotDirectory;
}

}  // namespace

Directory::~Directory() = default;
Directory::Directory(Directory&& other) noexcept
    : key_(std::exchange(other.key_, 0)), path_(std::exchange(other.path_, std::string())) {}
Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        key_ = std::exchange(other.key_, 0);
        path_ = std::exchange(other.path_, std::string());
    }
    return *this;
}

Directory Directory::Keyed(std::uint64_t key) {
    Directory directory;
    directory.key_ = key;
    return directory;
}

bool Directory::IsOpen() const { return !path_.empty() || key_ != 0; }

OpenedFile OsFileSystem::Open(const std::string& path, OpenMode mode) { return OpenPath(path, mode); }

// A directory of another file system holds no path: nothing opens in it.
OpenedFile OsFileSystem::Open(const Directory& directory, const std::string& name, OpenMode mode) {
    if (directory.path_.empty()) return {nullptr, FileError::Other};
    if (name.empty() || HasNul(name)) return {nullptr, FileError::NotFound};
    return OpenPath(JoinDirectoryEntry(directory.path_, name), mode);
}

// Opened first for its attributes alone (which opens no device to read or
// write) and without following a reparse point, then opened again through
// that handle, so that the second open is of the very file the first one
// looked at.
OpenedFile OsFileSystem::OpenRegular(const std::string& path, OpenMode mode) {
    if (path.empty() || HasNul(path)) return {nullptr, FileError::NotFound};
    const std::wstring wide = win32::WidePath(path);
    HANDLE probe = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return {nullptr, ErrorFrom(::GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    const FileError refused = KindOfProbe(probe, info);
    if (refused != FileError::None) {
        ::CloseHandle(probe);
        return {nullptr, refused};
    }
    const DWORD access = mode == OpenMode::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE handle = ::ReOpenFile(probe, access, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
    DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : NO_ERROR;
    if (handle == INVALID_HANDLE_VALUE && error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_WRITE_PROTECT) {
        // Where the system cannot open a handle again: by the name, kept
        // only when it is the same file.
        handle = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
        error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : NO_ERROR;
        BY_HANDLE_FILE_INFORMATION again{};
        if (handle != INVALID_HANDLE_VALUE &&
            (!::GetFileInformationByHandle(handle, &again) || again.dwVolumeSerialNumber != info.dwVolumeSerialNumber ||
             again.nFileIndexHigh != info.nFileIndexHigh || again.nFileIndexLow != info.nFileIndexLow)) {
            ::CloseHandle(handle);
            ::CloseHandle(probe);
            return {nullptr, FileError::NotRegular};
        }
    }
    ::CloseHandle(probe);
    if (handle == INVALID_HANDLE_VALUE) return {nullptr, ErrorFrom(error)};
    std::unique_ptr<File> file(new (std::nothrow) OsFile(handle));
    if (!file) {
        ::CloseHandle(handle);
        return {nullptr, FileError::Other};
    }
    return {std::move(file), FileError::None};
}

// Windows has no superuser whom a permission bit does not hold back.
bool OsFileSystem::Privileged() const { return false; }

// An open for update that writes nothing changes nothing a Windows program
// is told of, so the check is the open itself.
FileError OsFileSystem::CheckOpen(const Directory& directory, const std::string& name, OpenMode mode) {
    OpenedFile opened = Open(directory, name, mode);
    if (opened.file) opened.file->Close();
    return opened.error;
}

OpenedDirectory OsFileSystem::OpenDirectory(const std::string& path) {
    if (path.empty() || HasNul(path)) return {Directory(), FileError::NotFound};
    // The path is made full at once, so that the Directory still names the same place after
    // ChangeDirectory has moved the current one.
    const std::wstring wide = win32::Wide(path);
    // Without a buffer the call returns the size including the terminator, with one the length
    // without it: for C:\a first 5, then 4.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {Directory(), ErrorFrom(::GetLastError())};
    std::wstring fullWide(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, fullWide.data(), nullptr);
    // A result of `needed` or more means the full path has grown between the two calls, as when
    // the current directory changed, and the buffer does not hold it.
    if (length == 0 || length >= needed) return {Directory(), FileError::Other};
    fullWide.resize(length);
    std::string full = win32::Utf8(fullWide);
    // Links are followed for a path given as a whole; the overload below, which opens a name
    // inside a parent, passes false.
    const FileError error = CheckDirectory(full, true);
    if (error != FileError::None) return {Directory(), error};
    OpenedDirectory opened;
    opened.directory.path_ = std::move(full);
    return opened;
}

OpenedDirectory OsFileSystem::OpenDirectory(const Directory& parent, const std::string& name) {
    if (parent.path_.empty()) return {Directory(), FileError::Other};
    // A wildcard would make the search below report some other entry.
    if (name.empty() || HasNul(name) || name.find_first_of("*?") != std::string::npos) {
        return {Directory(), FileError::NotFound};
    }
    std::string joined = JoinDirectoryEntry(parent.path_, name);
    const FileError error = CheckDirectory(joined, false);
    if (error != FileError::None) return {Directory(), error};
    OpenedDirectory opened;
    opened.directory.path_ = std::move(joined);
    return opened;
}

namespace {

// ReadFile straight from the handle: no C runtime translates a line end
// or stops at a Ctrl-Z.
StreamText ReadStream(HANDLE handle, std::size_t limit) {
    StreamText text;
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE && type != FILE_TYPE_CHAR) {
        text.error = FileError::NotRegular;
        return text;
    }
    constexpr std::size_t kStep = 1 << 16;
    for (;;) {
        const std::size_t had = text.bytes.size();
        const std::size_t ask = std::min(kStep, limit + 1 - had);
        text.bytes.resize(had + ask);
        DWORD got = 0;
        const BOOL read = ::ReadFile(handle, text.bytes.data() + had, static_cast<DWORD>(ask), &got, nullptr);
        text.bytes.resize(had + got);
        if (!read) {
            // The writing end of a pipe closed: its end.
            if (::GetLastError() != ERROR_BROKEN_PIPE) text.error = FileError::Io;
            break;
        }
        if (got == 0) break;
        if (text.bytes.size() > limit) {
            text.bytes.resize(limit);
            text.overLimit = true;
            break;
        }
    }
    return text;
}

}  // namespace

StreamText ReadStandardInput(std::size_t limit) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) return {{}, FileError::NotFound, false};
    return ReadStream(input, limit);
}

StreamText ReadNamedStream(const std::string& path, std::size_t limit) {
    if (path.empty() || HasNul(path)) return {{}, FileError::NotFound, false};
    const std::wstring wide = win32::WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {{}, FileError::IsDirectory, false};
    }
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, ErrorFrom(::GetLastError()), false};
    // A device such as CON or NUL is no list.
    StreamText text = ::GetFileType(handle) == FILE_TYPE_CHAR ? StreamText{{}, FileError::NotRegular, false}
                                                               : ReadStream(handle, limit);
    ::CloseHandle(handle);
    return text;
}

}  // namespace sw::platform
