#include "undo/undo_log.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/output.h"
#include "platform/platform.h"
#include "write/lock_wait.h"

namespace sw::undo {

namespace {

using platform::FileError;

// A chunk of the search for the next magic in a damaged stretch.
constexpr std::size_t SEARCH_CHUNK = 64 * 1024;

std::uint64_t StartOfRun() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return micros > 0 ? static_cast<std::uint64_t>(micros) : 0;
}

// Reads exactly `n` bytes; false on an error or a short read.
bool ReadExactly(platform::File& file, std::uint64_t at, std::uint8_t* into, std::size_t n, bool& failed) {
    const platform::IoResult got = file.ReadAt(at, into, n);
    if (got.error != FileError::None) failed = true;
    return got.error == FileError::None && got.bytes == n;
}

// The position of the next magic at or after `from`, or `size` when there is
// none before it.
std::uint64_t NextMagic(platform::File& log, std::uint64_t from, std::uint64_t size, bool& failed) {
    std::vector<std::uint8_t> chunk(SEARCH_CHUNK);
    constexpr std::size_t M = sizeof RECORD_MAGIC;
    while (from < size && size - from >= M) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(SEARCH_CHUNK, size - from));
        const platform::IoResult got = log.ReadAt(from, chunk.data(), n);
        if (got.error != FileError::None) {
            failed = true;
            return size;
        }
        if (got.bytes < M) return size;
        const auto end = chunk.begin() + static_cast<std::ptrdiff_t>(got.bytes);
        const auto hit = std::search(chunk.begin(), end, std::begin(RECORD_MAGIC), std::end(RECORD_MAGIC));
        if (hit != end) return from + static_cast<std::uint64_t>(hit - chunk.begin());
        // A magic may straddle two chunks.
        from += got.bytes - (M - 1);
    }
    return size;
}

}  // namespace

const char* Reason(FileError error) {
    switch (error) {
        case FileError::NotFound: return "file missing.";
        case FileError::AccessDenied: return "check file permissions.";
        case FileError::IsDirectory:
        case FileError::NotDirectory:
        case FileError::NotRegular: return "not a regular file.";
        case FileError::Locked: return "in use by another program.";
        case FileError::NoSpace: return "disk full.";
        case FileError::Io: return "read or write failed.";
        default: return "the system refused it.";
    }
}

// ---- appending ----------------------------------------------------------------

UndoLog::UndoLog(platform::FileSystem& files, platform::Directory directory, std::string entry, std::string name,
                 std::unique_ptr<platform::File> held, platform::FileIdentity identity,
                 std::chrono::milliseconds lockWait)
    : files_(files),
      directory_(std::move(directory)),
      entry_(std::move(entry)),
      name_(std::move(name)),
      held_(std::move(held)),
      identity_(identity),
      lockWait_(lockWait),
      runId_(StartOfRun()) {}

UndoLog::~UndoLog() {
    if (held_) held_->Close();
}

UndoLog::Opened UndoLog::Open(platform::FileSystem& files, const std::string& path,
                              std::chrono::milliseconds lockWait, bool create) {
    const auto failed = [&path](const char* reason) {
        return Opened{nullptr, "Could not open the undo log " + path + " (" + reason + ")\n"};
    };
    platform::PathParts parts = platform::SplitPath(path);
    std::string entry = parts.name + parts.extension;
    if (entry.empty() || entry == "." || entry == "..") return failed("not a regular file.");
    const std::string where = parts.drive + parts.directory;
    platform::OpenedDirectory directory = files.OpenDirectory(where.empty() ? std::string(".") : where);
    if (directory.error != FileError::None) {
        return failed(directory.error == FileError::NotFound ? "its directory is missing." : Reason(directory.error));
    }
    platform::OpenedFile opened = files.Open(directory.directory, entry,
                                             create ? platform::OpenMode::UpdateOrCreate : platform::OpenMode::ReadOnly);
    if (!create && opened.error == FileError::NotFound) {
        // Made by the first append; until then there is no file to leave out.
        std::unique_ptr<UndoLog> log(new UndoLog(files, std::move(directory.directory), std::move(entry), path,
                                                 nullptr, {}, lockWait));
        return Opened{std::move(log), ""};
    }
    if (!opened.file) return failed(Reason(opened.error));
    platform::FileStatus status;
    const FileError error = opened.file->Status(status);
    if (error != FileError::None) {
        opened.file->Close();
        return failed(Reason(error));
    }
    if (status.kind != platform::FileKind::Regular) {
        opened.file->Close();
        return failed("not a regular file.");
    }
    // Appending to a clip named by mistake would change its length: an
    // existing file must begin as a log does (a first append torn short
    // still begins with part of the magic).
    std::uint8_t start[sizeof RECORD_MAGIC] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(status.size, sizeof start));
    const platform::IoResult got = opened.file->ReadAt(0, start, n);
    if (got.error != FileError::None || got.bytes != n) {
        opened.file->Close();
        return failed("read failed.");
    }
    if (std::memcmp(start, RECORD_MAGIC, n) != 0) {
        opened.file->Close();
        return failed("it is not an undo log.");
    }
    std::unique_ptr<UndoLog> log(new UndoLog(files, std::move(directory.directory), std::move(entry), path,
                                             std::move(opened.file), status.identity, lockWait));
    return Opened{std::move(log), ""};
}

bool UndoLog::Fail(const char* reason) {
    Print("Could not write the undo log %s (%s)\n", name_.c_str(), reason);
    return false;
}

bool UndoLog::Append(const std::string& fullName, std::uint64_t size, std::span<const ChangedRange> ranges) {
    const std::vector<std::uint8_t> record = EncodeRecord(runId_, sequence_++, fullName, size, ranges);
    if (record.empty()) return Fail("the record would be too long.");

    // Opened anew for each record: the lock lasts until the close, and a run
    // that held it between clips would keep every other run's appends out.
    platform::OpenedFile opened = files_.Open(directory_, entry_, platform::OpenMode::Update);
    if (!opened.file) return Fail(opened.error == FileError::NotFound ? "it was removed." : Reason(opened.error));
    platform::File& log = *opened.file;
    const auto fail = [&](const char* reason) {
        log.Close();
        return Fail(reason);
    };
    const write::LockWait wait{platform::LockKind::Exclusive, lockWait_, LOG_LOCK_POLL, false};
    if (write::WaitForLock(log, wait) == write::LockResult::Busy) {
        return fail("in use by another program.");
    }
    // Only once the lock is held is the end where this record belongs.
    platform::FileStatus status;
    const FileError statusError = log.Status(status);
    if (statusError != FileError::None) return fail(Reason(statusError));
    if (status.identity != identity_) return fail("it was moved or replaced.");
    const platform::IoResult put = log.WriteAt(status.size, record.data(), record.size());
    if (put.error != FileError::None || put.bytes != record.size()) {
        // What did land is a torn record, which a reader steps over.
        return fail(put.error == FileError::NoSpace ? "disk full." : "write failed.");
    }
    if (log.FlushToDisk() != FileError::None) return fail("flush failed.");
    // A close can be the first to report a write the system could not keep.
    if (log.Close() != FileError::None) return Fail("close failed.");
    return true;
}

// ---- reading ------------------------------------------------------------------

LogIndex IndexLog(platform::File& log, std::uint64_t size) {
    LogIndex index;
    std::vector<std::uint8_t> bytes;
    std::uint8_t head[RECORD_HEADER];
    std::uint64_t at = 0;
    std::uint64_t damageStart = 0;
    bool inDamage = false;
    UndoRecord record;
    while (at < size && !index.readFailed) {
        std::uint32_t length = 0;
        if (size - at >= RECORD_HEADER && ReadExactly(log, at, head, RECORD_HEADER, index.readFailed)) {
            length = AnnouncedLength(head);
        }
        if (length != 0 && length <= size - at) {
            bytes.resize(length);
            if (ReadExactly(log, at, bytes.data(), length, index.readFailed) && DecodeRecord(bytes, record)) {
                if (inDamage) index.damage.push_back({damageStart, at - damageStart});
                inDamage = false;
                index.records.push_back({at, length, std::move(record.fullName)});
                at += length;
                continue;
            }
        }
        if (index.readFailed) break;
        if (!inDamage) {
            inDamage = true;
            damageStart = at;
        }
        at = NextMagic(log, at + 1, size, index.readFailed);
    }
    if (inDamage && !index.readFailed) index.damage.push_back({damageStart, size - damageStart});
    return index;
}

bool ReadRecord(platform::File& log, const LogEntry& entry, UndoRecord& out) {
    std::vector<std::uint8_t> bytes(entry.length);
    bool failed = false;
    return ReadExactly(log, entry.position, bytes.data(), bytes.size(), failed) && DecodeRecord(bytes, out) &&
           out.fullName == entry.fullName;
}

}  // namespace sw::undo
