#include "undo/undo_log.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/byte_order.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "write/lock_wait.h"

namespace sw::undo {

namespace {

using platform::FileError;

// A step of a pass over the log.
constexpr std::size_t CHUNK = 64 * 1024;

std::uint64_t StartOfRun() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return micros > 0 ? static_cast<std::uint64_t>(micros) : 1;
}

// A stretch that may hold a record: a magic with a plausible length.
struct Candidate {
    std::uint64_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t crcBefore = 0;  // of the log from `from` up to the record
    std::uint32_t crcBody = 0;    // ... up to its checksum field
    std::uint32_t stored = 0;     // what that field holds
};

// Goes through [from, to) in steps, each read with `overlap` bytes of the
// next, handing each step's own bytes (and the overlap behind them) on; a
// step that met a stop request returns false. False when a read fails or a
// stop request ends it.
template <typename Step>
bool Pass(platform::File& log, std::uint64_t from, std::uint64_t to, std::size_t overlap, bool answersStop,
          LogIndex& index, Step step) {
    std::vector<std::uint8_t> chunk(CHUNK + overlap);
    for (std::uint64_t at = from; at < to; at += CHUNK) {
        if (answersStop && platform::InterruptCaught() != 0) {
            index.stopped = true;
            return false;
        }
        const std::size_t own = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, to - at));
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK + overlap, to - at));
        const platform::IoResult got = log.ReadAt(at, chunk.data(), want);
        if (got.error != FileError::None || got.bytes != want) {
            index.readFailed = true;
            return false;
        }
        if (!step(at, std::span<const std::uint8_t>(chunk.data(), want), own)) {
            index.stopped = true;
            return false;
        }
    }
    return true;
}

// Every magic followed by a plausible format and length that fits.
bool FindCandidates(platform::File& log, std::uint64_t from, std::uint64_t to, bool answersStop, LogIndex& index,
                    std::vector<Candidate>& out) {
    return Pass(log, from, to, RECORD_PREFIX - 1, answersStop, index,
                [&](std::uint64_t at, std::span<const std::uint8_t> bytes, std::size_t own) {
                    const auto begin = bytes.begin();
                    const auto ownEnd = begin + static_cast<std::ptrdiff_t>(own);
                    for (auto it = begin;; ++it) {
                        it = std::search(it, bytes.end(), std::begin(RECORD_MAGIC), std::end(RECORD_MAGIC));
                        if (it >= ownEnd) break;
                        const auto offset = static_cast<std::size_t>(it - begin);
                        const std::uint32_t length = AnnouncedLength(bytes.subspan(offset));
                        const std::uint64_t position = at + offset;
                        if (length != 0 && length <= to - position) out.push_back({position, length, 0, 0, 0});
                    }
                    return true;  // a step holds a candidate every few bytes at most
                });
}

// How many marks or candidates a step takes between two looks at a stop
// request: a crafted log can put a candidate every few bytes.
constexpr std::size_t STOP_EVERY = 4096;

// The checksum of every candidate's body, from the CRC-32 of the log so
// far taken where each candidate starts and where its body ends. The
// candidates lie in order of their start; their ends are taken from a heap
// of those begun and not yet ended, which a record's bounded length keeps
// small, so that nothing is sorted whole before the pass and each step's
// work stays in proportion to its bytes.
bool ChecksumCandidates(platform::File& log, std::uint64_t from, std::uint64_t to, bool answersStop,
                        LogIndex& index, std::vector<Candidate>& candidates) {
    const auto bodyEnd = [&candidates](std::size_t i) {
        return candidates[i].position + candidates[i].length - RECORD_TRAILER;
    };
    const auto laterEnd = [&bodyEnd](std::size_t a, std::size_t b) { return bodyEnd(a) > bodyEnd(b); };
    std::vector<std::size_t> open;  // a heap: the earliest end first
    std::size_t next = 0;           // the next candidate to begin
    std::uint32_t crc = 0;
    return Pass(log, from, to, RECORD_TRAILER - 1, answersStop, index,
                [&](std::uint64_t at, std::span<const std::uint8_t> bytes, std::size_t own) {
                    std::size_t done = 0;  // of this step's bytes, in `crc`
                    for (std::size_t marks = 1;; ++marks) {
                        const bool begins = next < candidates.size();
                        const bool ends = !open.empty();
                        const bool beginFirst = begins && (!ends || candidates[next].position <= bodyEnd(open.front()));
                        if (!begins && !ends) break;
                        const std::uint64_t position = beginFirst ? candidates[next].position : bodyEnd(open.front());
                        if (position >= at + own) break;
                        if (answersStop && marks % STOP_EVERY == 0 && platform::InterruptCaught() != 0) return false;
                        const auto offset = static_cast<std::size_t>(position - at);
                        crc = Crc32(bytes.subspan(done, offset - done), crc);
                        done = offset;
                        if (beginFirst) {
                            candidates[next].crcBefore = crc;
                            open.push_back(next++);
                            std::push_heap(open.begin(), open.end(), laterEnd);
                            continue;
                        }
                        std::pop_heap(open.begin(), open.end(), laterEnd);
                        Candidate& c = candidates[open.back()];
                        open.pop_back();
                        c.crcBody = crc;
                        c.stored = LoadLe32(bytes.data() + offset);
                    }
                    crc = Crc32(bytes.subspan(done, own - done), crc);
                    return true;
                });
}

void AddDamage(LogIndex& index, std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    if (!index.damage.empty() && index.damage.back().position + index.damage.back().length == from) {
        index.damage.back().length += to - from;
        return;
    }
    index.damage.push_back({from, to - from});
}

}  // namespace

const char* Reason(FileError error) {
    switch (error) {
        case FileError::NotFound: return "file missing.";
        case FileError::AccessDenied: return "check file permissions.";
        case FileError::IsDirectory:
        case FileError::NotDirectory:
        case FileError::NotRegular:
        case FileError::IsLink: return "not a regular file.";
        case FileError::Locked: return "in use by another program.";
        case FileError::NoSpace: return "disk full.";
        case FileError::Io: return "read or write failed.";
        default: return "the system refused it.";
    }
}

bool BeginsAsALog(std::span<const std::uint8_t> start, std::uint64_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof RECORD_MAGIC));
    return start.size() >= n && std::memcmp(start.data(), RECORD_MAGIC, n) == 0;
}

bool IsALog(std::span<const std::uint8_t> start, std::uint64_t size, const LogIndex& whole) {
    return BeginsAsALog(start, size) || !whole.records.empty();
}

LogIndex IndexLog(platform::File& log, std::uint64_t from, std::uint64_t to, bool answersStop) {
    LogIndex index;
    index.end = from;
    std::vector<Candidate> candidates;
    if (!FindCandidates(log, from, to, answersStop, index, candidates)) return index;
    if (!ChecksumCandidates(log, from, to, answersStop, index, candidates)) return index;

    // From the start on, each whole record is taken and stepped over; what
    // lies between is damage. A candidate inside a record taken is no
    // record (a clip's bytes may hold a magic), and neither is one whose
    // checksum fails.
    std::uint64_t at = from;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (answersStop && i % STOP_EVERY == 0 && platform::InterruptCaught() != 0) {
            index.stopped = true;
            return index;
        }
        if (c.position < at) continue;
        const std::uint64_t bodyLength = c.length - RECORD_TRAILER;
        if (Crc32OfTail(c.crcBody, c.crcBefore, bodyLength) != c.stored) continue;
        // Each whole record is read once more, up to 16 MiB of it.
        if (answersStop && platform::InterruptCaught() != 0) {
            index.stopped = true;
            return index;
        }
        bytes.resize(c.length);
        const platform::IoResult got = log.ReadAt(c.position, bytes.data(), bytes.size());
        if (got.error != FileError::None || got.bytes != bytes.size()) {
            index.readFailed = true;
            return index;
        }
        AddDamage(index, at, c.position);
        at = c.position + c.length;
        LogRecord entry;
        entry.position = c.position;
        // A checksum that holds over fields that do not add up (or a log
        // changed since the pass) is no record either, and nothing inside
        // it is searched for one: only a bad writer or a hand makes such.
        if (!DecodeRecord(bytes, entry.record)) {
            AddDamage(index, c.position, at);
            continue;
        }
        index.records.push_back(std::move(entry));
        index.end = at;
    }
    AddDamage(index, at, to);
    return index;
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
        return Opened{nullptr, events::Make(events::Message::UndoLogNotOpened, path, reason)};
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
        return Opened{std::move(log), std::nullopt};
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
    // Appending to a clip named by mistake would change its length.
    std::uint8_t start[sizeof RECORD_MAGIC] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(status.size, sizeof start));
    const platform::IoResult got = opened.file->ReadAt(0, start, n);
    if (got.error != FileError::None || got.bytes != n) {
        opened.file->Close();
        return failed("read failed.");
    }
    // Read whole only when its start is no log's: the undo's rule, which
    // also takes a log whose first record was damaged.
    if (!BeginsAsALog(start, status.size)) {
        const LogIndex whole = IndexLog(*opened.file, 0, status.size);
        if (whole.readFailed || !IsALog(start, status.size, whole)) {
            opened.file->Close();
            return failed(whole.readFailed ? "read failed." : "it is not an undo log.");
        }
    }
    std::unique_ptr<UndoLog> log(new UndoLog(files, std::move(directory.directory), std::move(entry), path,
                                             std::move(opened.file), status.identity, lockWait));
    // A dry run appends nothing, so it needs no links.
    if (create && !log->Learn(*log->held_, status.size)) {
        return failed("read failed.");
    }
    return Opened{std::move(log), std::nullopt};
}

bool UndoLog::Learn(platform::File& log, std::uint64_t end) {
    if (end <= knownEnd_) return true;
    const LogIndex index = IndexLog(log, knownEnd_, end);
    if (index.readFailed) return false;
    for (const LogRecord& entry : index.records) last_[entry.record.fullName] = entry.record.Link();
    // A torn tail may be another run's append under way: read again next time.
    knownEnd_ = index.end;
    return true;
}

Kept UndoLog::Fail(const char* reason, events::Sink& events) {
    events.Tell(events::Make(events::Message::UndoLogNotWritten, name_, reason));
    return Kept::Failed;
}

Kept UndoLog::Append(const std::string& fullName, std::uint64_t size, const FileBuffer& head,
                     std::span<const ChangedRange> ranges, events::Sink& events) {
    UndoRecord record;
    record.fullName = fullName;
    record.size = size;
    if (!ProveEdit(head, size, ranges, record)) return Fail("the clip's head could not be read whole.", events);
    return AppendRecord(std::move(record), events);
}

Kept UndoLog::AppendRecord(UndoRecord record, events::Sink& events) {
    if (record.fullName.size() > MAX_NAME) return Fail("the record would be too long.", events);
    Pending mine{std::move(record)};
    {
        // Group commit: the records that come while a group is appended
        // wait and go together as the next group, under one lock of the
        // log, in one write and one flush. The thread whose turn it is
        // appends everyone's; once the group's write is made, the next
        // group may begin while this one is flushed.
        std::unique_lock<std::mutex> lock(groupMutex_);
        queued_.push_back(&mine);
        while (!mine.done) {
            if (appending_ || queued_.empty()) {
                groupDone_.wait(lock);
                continue;
            }
            appending_ = true;
            std::vector<Pending*> group;
            group.swap(queued_);
            lock.unlock();
            std::unique_ptr<platform::File> written = WriteGroup(group);
            lock.lock();
            appending_ = false;
            groupDone_.notify_all();
            if (written) {
                lock.unlock();
                FlushGroup(*written, group);
                lock.lock();
            }
            for (Pending* pending : group) pending->done = true;
            groupDone_.notify_all();
        }
    }
    if (mine.failure != nullptr) Fail(mine.failure, events);
    return mine.kept;
}

namespace {

// Each record of the group not failed yet fails so.
void FailGroup(const std::vector<UndoLog::Pending*>& group, const char* reason, Kept kept = Kept::Failed) {
    for (UndoLog::Pending* pending : group) {
        if (pending->failure != nullptr || pending->kept != Kept::Yes) continue;
        pending->kept = kept;
        pending->failure = reason;
    }
}

}  // namespace

std::unique_ptr<platform::File> UndoLog::WriteGroup(const std::vector<Pending*>& group) {
    // Opened anew for each group: the lock is the log's for the write
    // alone, as other runs append too, and the flush of an open made
    // before the write reports any failure to keep it.
    platform::OpenedFile opened = files_.Open(directory_, entry_, platform::OpenMode::Update);
    if (!opened.file) {
        FailGroup(group, opened.error == FileError::NotFound ? "it was removed." : Reason(opened.error));
        return nullptr;
    }
    platform::File& log = *opened.file;
    const auto fail = [&](const char* reason) {
        log.Close();
        FailGroup(group, reason);
        return nullptr;
    };
    // The clips in hand stay locked meanwhile; nothing waits for a clip
    // while it holds the log, so this wait ends.
    switch (write::WaitForLock(log, {platform::LockKind::Exclusive, lockWait_, LOG_LOCK_POLL})) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: break;
        case write::LockResult::Busy:
            fail("in use by another program.");
            for (Pending* pending : group) pending->kept = Kept::LogLocked;
            return nullptr;
        case write::LockResult::Stopped:
            log.Close();
            for (Pending* pending : group) pending->kept = Kept::Stopped;
            return nullptr;
    }
    // Only once the lock is held is the end where these records belong,
    // and what other runs appended meanwhile known.
    platform::FileStatus status;
    const FileError statusError = log.Status(status);
    if (statusError != FileError::None) return fail(Reason(statusError));
    if (status.identity != identity_) return fail("it was moved or replaced.");
    if (!Learn(log, status.size)) return fail("read failed.");
    // Each record linked to its clip's last one, an earlier record of the
    // same group included.
    std::vector<std::uint8_t> bytes;
    std::vector<Pending*> appended;
    std::unordered_map<std::string, RecordLink> links;
    for (Pending* pending : group) {
        UndoRecord& record = pending->record;
        record.runId = runId_;
        record.sequence = sequence_++;
        if (const auto inGroup = links.find(record.fullName); inGroup != links.end()) {
            record.previous = inGroup->second;
        } else if (const auto found = last_.find(record.fullName); found != last_.end()) {
            record.previous = found->second;
        }
        const std::vector<std::uint8_t> encoded = EncodeRecord(record);
        if (encoded.empty()) {
            pending->kept = Kept::Failed;
            pending->failure = "the record would be too long.";
            continue;
        }
        links[record.fullName] = record.Link();
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        appended.push_back(pending);
    }
    if (appended.empty()) {
        log.Close();
        return nullptr;
    }
    const platform::IoResult put = log.WriteAt(status.size, bytes.data(), bytes.size());
    if (put.error != FileError::None || put.bytes != bytes.size()) {
        // What did land is a torn record, which a reader steps over.
        return fail(put.error == FileError::NoSpace ? "disk full." : "write failed.");
    }
    for (const auto& [name, link] : links) last_[name] = link;
    if (knownEnd_ == status.size) knownEnd_ = status.size + bytes.size();
    // Let go of before the flush only for records that wait for it (one
    // clip at a time has none, and the close lets go of it anyway); where
    // it cannot be let go of apart from the file, it is held through the
    // flush.
    bool othersWait = false;
    {
        const std::lock_guard<std::mutex> lock(groupMutex_);
        othersWait = !queued_.empty();
    }
    if (!othersWait || log.Unlock() != FileError::None) {
        FlushGroup(log, group);
        return nullptr;
    }
    return std::move(opened.file);
}

void UndoLog::FlushGroup(platform::File& log, const std::vector<Pending*>& group) {
    if (log.FlushToDisk() != FileError::None) {
        log.Close();
        return FailGroup(group, "flush failed.");
    }
    // A close can be the first to report a write the system could not keep.
    if (log.Close() != FileError::None) FailGroup(group, "close failed.");
}

}  // namespace sw::undo
