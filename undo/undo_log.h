#pragma once
// The undo log as a file: an editing run appends one record per clip before
// the clip's first write; an undo run indexes the records and reads them
// back. Several runs may share a log, at the same time too: every append
// holds the log's exclusive lock, and a reader holds a shared one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/file_buffer.h"
#include "core/run_types.h"
#include "platform/file.h"
#include "undo/undo_record.h"

namespace sw::undo {

// Appends and reads hold the log for a few milliseconds, so a short poll
// gets a waiting run going again soon after. An undo waits for its clips
// at the same pace.
inline constexpr std::chrono::milliseconds LOG_LOCK_POLL{5};

// The words for an open or I/O failure in the tool's messages ("disk full.").
const char* Reason(platform::FileError error);

class UndoLog final : public UndoKeeper {
public:
    struct Opened {
        std::unique_ptr<UndoLog> log;  // null exactly when `message` is set
        std::string message;           // what to print, line end included
    };

    // Opens `path`, creating it when there is none, at the start of a run,
    // before any clip is touched. The log's directory is held open, so that
    // the run finds the log wherever its walk goes (and, on POSIX, even when
    // the directory is renamed). Without `create` (a dry run) nothing is
    // made or written, and the checks and their messages are the same.
    static Opened Open(platform::FileSystem& files, const std::string& path, std::chrono::milliseconds lockWait,
                       bool create = true);

    UndoLog(const UndoLog&) = delete;
    UndoLog& operator=(const UndoLog&) = delete;
    ~UndoLog() override;

    // Appends the record of a clip about to be written and has it on the
    // disk before returning. False, after printing why, when it cannot be
    // kept: then the clip must not be written.
    bool Append(const std::string& fullName, std::uint64_t size, std::span<const ChangedRange> ranges);

    bool Keep(const std::string& fullName, std::uint64_t size, std::span<const ChangedRange> ranges) override {
        return Append(fullName, size, ranges);
    }
    bool IsOwnFile(std::uint64_t device, std::uint64_t file) const override {
        return held_ != nullptr && identity_ == platform::FileIdentity{device, file};
    }
    const std::string& Name() const override { return name_; }

    std::uint64_t runId() const { return runId_; }

private:
    UndoLog(platform::FileSystem& files, platform::Directory directory, std::string entry, std::string name,
            std::unique_ptr<platform::File> held, platform::FileIdentity identity,
            std::chrono::milliseconds lockWait);
    bool Fail(const char* reason);

    platform::FileSystem& files_;
    platform::Directory directory_;
    std::string entry_;  // the log's name inside directory_
    std::string name_;   // as the user gave it
    // Kept open for the run, so that the identity stays the log's.
    std::unique_ptr<platform::File> held_;
    platform::FileIdentity identity_;
    std::chrono::milliseconds lockWait_;
    std::uint64_t runId_;
    std::uint32_t sequence_ = 0;
};

// Where each whole record of a log lies, and what lies between them.
struct LogEntry {
    std::uint64_t position = 0;
    std::uint32_t length = 0;
    std::string fullName;
};
struct LogDamage {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};
struct LogIndex {
    std::vector<LogEntry> records;  // in the order they lie in the log
    // Stretches that are no whole record: a torn append, a flipped byte,
    // anything else. Each ends where the next whole record starts.
    std::vector<LogDamage> damage;
    bool readFailed = false;  // then the index is incomplete and must not be used
};

// Reads the first `size` bytes of `log` from the start; a stretch that is
// no whole record is stepped over by searching for the next magic.
LogIndex IndexLog(platform::File& log, std::uint64_t size);

// The record `entry` found; false when it no longer reads as one.
bool ReadRecord(platform::File& log, const LogEntry& entry, UndoRecord& out);

}  // namespace sw::undo
