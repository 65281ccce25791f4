#pragma once
// The undo log as a file: an editing run appends one record per clip before
// the clip's first write (the records of clips worked on side by side
// appended and flushed together); an undo run reads the records back. Several runs
// may share a log, at the same time too: every append holds the log's
// exclusive lock, and a reader holds a shared one while it reads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "platform/file.h"
#include "undo/undo_keeper.h"
#include "undo/undo_record.h"

namespace sw::undo {

// Appends and reads hold the log for a few milliseconds, so a short poll
// gets a waiting run going again soon after. An undo waits for its clips
// at the same pace.
inline constexpr std::chrono::milliseconds LOG_LOCK_POLL{5};

// The words for an open or I/O failure in the tool's messages ("disk full.").
const char* Reason(platform::FileError error);

// A file that begins as a log does: empty, or with the magic (a first
// append torn short still begins with part of it).
bool BeginsAsALog(std::span<const std::uint8_t> start, std::uint64_t size);

class UndoLog final : public UndoKeeper {
public:
    struct Opened {
        std::unique_ptr<UndoLog> log;  // null exactly when `problem` is set
        std::optional<events::Event> problem;  // why it cannot be used
        // The problem as printed, line end included; empty without one.
        std::string message() const { return problem ? events::Text(*problem) : std::string(); }
    };

    // Opens `path`, creating it when there is none, at the start of a run,
    // before any clip is touched, and learns which record each clip it
    // holds was edited by last. The log's directory is held open, so that
    // the run finds the log wherever its walk goes (and, on POSIX, even
    // when the directory is renamed). Without `create` (a dry run) nothing
    // is made or written, and the checks and their messages are the same.
    static Opened Open(platform::FileSystem& files, const std::string& path, std::chrono::milliseconds lockWait,
                       bool create = true);

    // A record waiting for its group's append, and what became of it.
    struct Pending {
        UndoRecord record;
        Kept kept = Kept::Yes;
        const char* failure = nullptr;  // told by the record's own thread
        bool done = false;
    };

    UndoLog(const UndoLog&) = delete;
    UndoLog& operator=(const UndoLog&) = delete;
    ~UndoLog() override;

    // Appends the record of a clip about to be written, with its proof
    // taken from `head` and its link to the clip's last record in the log,
    // and has it on the disk before returning. Anything but Kept::Yes, after
    // telling why (a stop request excepted), means the clip must not be
    // written. The wait for the log's lock answers a stop request.
    Kept Append(const std::string& fullName, std::uint64_t size, const FileBuffer& head,
                std::span<const ChangedRange> ranges, events::Sink& events = events::DefaultPrinter());
    // For tests: appends a record made by hand, linked as Append links.
    Kept AppendRecord(UndoRecord record, events::Sink& events = events::DefaultPrinter());

    Kept Keep(const std::string& fullName, std::uint64_t size, const FileBuffer& head,
              std::span<const ChangedRange> ranges, events::Sink& events) override {
        return Append(fullName, size, head, ranges, events);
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
    Kept Fail(const char* reason, events::Sink& events);
    // Appends the group's records in one write under the log's lock, and
    // lets go of the lock: the open log, for FlushGroup. Null when that
    // failed, or when the flush was made holding the lock; each record's
    // outcome is left in it.
    std::unique_ptr<platform::File> WriteGroup(const std::vector<Pending*>& group);
    // The group's records on the disk, with the log's close.
    void FlushGroup(platform::File& log, const std::vector<Pending*>& group);
    // What the records from `knownEnd_` to `end` say, taken in.
    bool Learn(platform::File& log, std::uint64_t end);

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
    // Each clip's last record in the log, and how far the log has been read
    // for them: another run may append between two of this run's.
    std::unordered_map<std::string, RecordLink> last_;
    std::uint64_t knownEnd_ = 0;
    // A group is being written, and the records that came meanwhile.
    std::mutex groupMutex_;
    std::condition_variable groupDone_;
    bool appending_ = false;
    std::vector<Pending*> queued_;
};

// A stretch of the log that is no whole record: a torn append, a flipped
// byte, anything else.
struct LogDamage {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
};
struct LogRecord {
    std::uint64_t position = 0;
    UndoRecord record;
};
struct LogIndex {
    std::vector<LogRecord> records;  // in the order they lie in the log
    // Each ends where the next whole record starts; two never touch.
    std::vector<LogDamage> damage;
    std::uint64_t end = 0;    // where the last whole record ends; `from` without one
    bool readFailed = false;  // then the index is incomplete and must not be used
    bool stopped = false;     // a stop request came first; the same
};

// Reads the records between `from` and `to`. Each byte is read at most
// three times, whatever the log holds: the candidates are found by their
// magic, each one's checksum is told from checksums taken once on the way
// through, and only the whole records are read again, whole. A stretch that
// is no whole record is stepped over. With `answersStop`, a stop request
// ends the reading.
LogIndex IndexLog(platform::File& log, std::uint64_t from, std::uint64_t to, bool answersStop = false);

// Whether a file of `size` bytes that begins with `start` and reads as
// `whole` (IndexLog from 0 to its end) is an undo log: one that begins as a
// log does, or holds a whole record (a log whose first record was damaged
// still holds the others). The undo reads no other file, and an editing run
// appends to no other.
bool IsALog(std::span<const std::uint8_t> start, std::uint64_t size, const LogIndex& whole);

}  // namespace sw::undo
