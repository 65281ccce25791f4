/*
 * Stands between a test and another file system and can change what that one answers. A call first
 * goes to the fault script, which counts it, runs the acts set before it and picks the fault that
 * strikes it, if any; then it reaches the inner file system or takes the fault's error, is logged,
 * and last runs the acts set after it. Files are handed out in a wrapper that treats reads,
 * writes, locks and the like the same way, sharing the script, log and open-file count of the file
 * system that opened them.
 */
#include "tests/support/scripted_file_system.h"

#include <algorithm>
#include <mutex>
#include <memory>
#include <utility>

namespace sw::testing_support {

using platform::FileError;

namespace {

const char* ModeWord(platform::OpenMode mode) {
    switch (mode) {
        case platform::OpenMode::ReadOnly: return "read";
        case platform::OpenMode::Update: return "update";
        case platform::OpenMode::UpdateOrCreate: return "create";
    }
    return "?";
}

}  // namespace

std::string LoggedCall::Line() const {
    const auto range = [this](const char* word) {
        // The size is what the caller asked for, not what was moved: a write of 8 bytes at offset
        // 40 that a fault cuts to 3 still gives "write 40 8", and the 3 is found in done.
        return std::string(word) + " " + std::to_string(offset) + " " + std::to_string(size);
    };
    switch (call) {
        case Call::Open: return "open " + name + " " + ModeWord(mode);
        case Call::CheckOpen: return "check " + name + " " + ModeWord(mode);
        case Call::OpenDirectory: return "opendir " + name;
        case Call::Search: return "search " + name;
        case Call::ChangeDirectory: return "chdir";
        case Call::EnterDirectory: return "enter " + name;
        case Call::CurrentDirectory: return "cwd";
        case Call::Status: return "status";
        case Call::Read: return range("read");
        case Call::Write: return range("write");
        case Call::Lock: return lock == platform::LockKind::Shared ? "lock shared" : "lock";
        case Call::Unlock: return "unlock";
        case Call::Flush: return "flush";
        case Call::Close: return "close";
        case Call::Note: return name;
    }
    return "?";
}

// The entry keeps the default kind, Call::Note, which is what makes Line() give the text back
// unchanged.
void CallLog::Note(std::string text) {
    LoggedCall note;
    note.name = std::move(text);
    calls.push_back(std::move(note));
}

std::size_t CallLog::Count(Call call) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [call](const LoggedCall& c) { return c.call == call; }));
}

// Only reads and writes are logged with a done count, so the sum for another kind of call is 0.
std::size_t CallLog::Moved(Call call) const {
    std::size_t moved = 0;
    for (const LoggedCall& c : calls) {
        if (c.call == call) moved += c.done;
    }
    return moved;
}

std::vector<std::string> CallLog::Lines() const {
    std::vector<std::string> lines;
    for (const LoggedCall& c : calls) lines.push_back(c.Line());
    return lines;
}

std::vector<std::string> CallLog::Lines(Call call) const {
    std::vector<std::string> lines;
    for (const LoggedCall& c : calls) {
        if (c.call == call) lines.push_back(c.Line());
    }
    return lines;
}

// The nth call is counted from the start of the script or its last Clear(), not from here. An act
// for the second status that is added after two have gone by does not run.
void FaultScript::Before(Call call, int nth, std::function<void()> act) {
    acts_.push_back({call, nth, false, std::move(act)});
}

void FaultScript::After(Call call, int nth, std::function<void()> act) {
    acts_.push_back({call, nth, true, std::move(act)});
}

// The counts go too, so the next call of a kind is its first again for acts added afterwards.
// Faults carry their own count of matches and lose it with the list.
void FaultScript::Clear() {
    faults.clear();
    acts_.clear();
    counted_.clear();
}

// By index, and each act taken out before it runs: an act may add faults.
void FaultScript::Run(Call call, bool after) {
    // Taken once, so that an act which makes calls of the same kind through this file system does
    // not change which acts this loop looks for.
    const int count = counted_[call];
    // The size is read anew each round: an act that adds another for this same call and the same
    // side of it has that one run in this pass as well.
    for (std::size_t i = 0; i < acts_.size(); ++i) {
        if (acts_[i].call != call || acts_[i].nth != count || acts_[i].after != after || !acts_[i].act) continue;
        const std::function<void()> act = std::move(acts_[i].act);
        // Moving from a std::function leaves it in an unspecified state, so it is emptied here;
        // the test for an empty act above then keeps it from running twice. The entry itself
        // stays, which keeps the indexes of the others.
        acts_[i].act = nullptr;
        act();
    }
}

// Every fault that matches the call counts it; the first that strikes it
// answers.
const Fault* FaultScript::Begin(Call call, std::string_view name, std::optional<platform::OpenMode> mode) {
    // Counted before the acts run, so the first call has number 1 and matches an act set with nth
    // 1.
    ++counted_[call];
    // Acts come before the search for a fault, so a fault that an act adds can strike this very
    // call. It also means they cannot move the list under the pointer returned below, which points
    // into faults and holds until that list changes.
    Run(call, false);
    const Fault* striking = nullptr;
    for (Fault& fault : faults) {
        // An empty name matches any call of the kind. A mode is compared only when both the fault
        // and the call have one.
        if (fault.call != call || (!fault.name.empty() && fault.name != name) ||
            (fault.mode && mode && *fault.mode != *mode)) {
            continue;
        }
        ++fault.matched;
        // With nth 2 and times 2 the second and third matches strike, since 3 is below 2 + 2, and
        // the fourth goes through. With times 0 there is no upper end.
        const bool strikes =
            fault.matched >= fault.nth && (fault.times == 0 || fault.matched < fault.nth + fault.times);
        // The loop goes on after a fault is found, so the later ones still count this call and
        // their nth keeps its meaning.
        if (strikes && striking == nullptr) striking = &fault;
    }
    return striking;
}

// Goes by the count that Begin left: after the second read it looks for acts set with nth 2.
// Callers log the call first, so a note made by such an act stands after the call in the log.
void FaultScript::End(Call call) { Run(call, true); }

// An open file of the file system in front, logged and scripted.
class ScriptedFile final : public platform::File {
public:
    ScriptedFile(std::unique_ptr<platform::File> inner, ScriptedFileSystem& files, std::string name)
        : inner_(std::move(inner)), files_(files), name_(std::move(name)) {
        ++files_.openFiles_;
    }
    ~ScriptedFile() override {
        // Covers a file dropped without Close(), which leaves the count but puts no "close" in the
        // log. A closed file was taken off the count already.
        if (!closed_) --files_.openFiles_;
    }
    ScriptedFile(const ScriptedFile&) = delete;
    ScriptedFile& operator=(const ScriptedFile&) = delete;

    FileError Status(platform::FileStatus& out) override {
        // Held while the acts run, too. The mutex is recursive so that an act may itself use this
        // file system or its files on the same thread without blocking on it.
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Status, name_);
        FileError error;
        // A fault with an error answers without asking the inner file, and out stays as the caller
        // passed it.
        if (fault != nullptr && fault->error != FileError::None) {
            error = fault->error;
        } else {
            error = inner_->Status(out);
            // Only the size of a status that succeeded is replaced; the other fields are the inner
            // file's own.
            if (fault != nullptr && fault->size && error == FileError::None) out.size = *fault->size;
        }
        Log(Call::Status, error);
        files_.script.End(Call::Status);
        return error;
    }

    platform::IoResult ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Read, name_);
        platform::IoResult result = Move(fault, size, [&](std::size_t n) { return inner_->ReadAt(offset, data, n); });
        // Works on the bytes that were really read, so a read cut short is still garbled within
        // them, and one that gave nothing is left alone. Flipping all eight bits makes the byte
        // differ from what it was; of 4 bytes it is the one at index 2.
        if (fault != nullptr && fault->garble && result.bytes > 0) {
            static_cast<std::uint8_t*>(data)[result.bytes / 2] ^= 0xFF;
        }
        Log(Call::Read, result.error, offset, size, result.bytes);
        files_.script.End(Call::Read);
        return result;
    }

    // The bytes a fault lets through do reach the inner file, so a test finds there the partial
    // write that a full disk would leave.
    platform::IoResult WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Write, name_);
        const platform::IoResult result =
            Move(fault, size, [&](std::size_t n) { return inner_->WriteAt(offset, data, n); });
        Log(Call::Write, result.error, offset, size, result.bytes);
        files_.script.End(Call::Write);
        return result;
    }

    FileError TryLock(platform::LockKind kind) override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Lock, name_);
        const FileError error =
            fault != nullptr && fault->error != FileError::None ? fault->error : inner_->TryLock(kind);
        // The reference points into the log's vector, so the lock kind has to be filled in before
        // End: an act run there may add entries and move the vector.
        LoggedCall& logged = Log(Call::Lock, error);
        logged.lock = kind;
        files_.script.End(Call::Lock);
        return error;
    }

    FileError Unlock() override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Unlock, name_);
        // A struck unlock is not passed on, so whatever lock the inner file holds stays as it was.
        const FileError error =
            fault != nullptr && fault->error != FileError::None ? fault->error : inner_->Unlock();
        Log(Call::Unlock, error);
        files_.script.End(Call::Unlock);
        return error;
    }

    FileError FlushToDisk() override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        const Fault* fault = files_.script.Begin(Call::Flush, name_);
        const FileError error =
            fault != nullptr && fault->error != FileError::None ? fault->error : inner_->FlushToDisk();
        Log(Call::Flush, error);
        files_.script.End(Call::Flush);
        return error;
    }

    // Passed straight on: it is not counted, logged or open to faults.
    void ReadOnlyWhatIsAsked() override { inner_->ReadOnlyWhatIsAsked(); }

    // The file is closed whatever a fault makes the call answer, as a
    // system's close lets go of the file even when it reports an error.
    FileError Close() override {
        const std::lock_guard<std::recursive_mutex> oneAtATime(files_.calls);
        // A further close goes to the inner file alone, past the script and the log, so the count
        // of open files comes down once per file.
        if (closed_) return inner_->Close();
        const Fault* fault = files_.script.Begin(Call::Close, name_);
        FileError error = inner_->Close();
        if (fault != nullptr && fault->error != FileError::None) error = fault->error;
        // Marked and counted off before End, so that an act set after the close finds the file
        // gone from OpenFiles().
        closed_ = true;
        --files_.openFiles_;
        Log(Call::Close, error);
        files_.script.End(Call::Close);
        return error;
    }

private:
    // A read or write as the fault has it: the bytes it lets through go to
    // the file, then its error.
    template <typename Inner>
    static platform::IoResult Move(const Fault* fault, std::size_t size, Inner inner) {
        // A fault with neither an error nor a byte limit, such as a garbled read, moves
        // everything.
        if (fault == nullptr || (fault->error == FileError::None && !fault->bytes)) return inner(size);
        // With a limit of 7 and NoSpace, a write of 40 bytes passes 7 on and then fails; a write
        // of 4 passes all 4 and fails as well. An error without a limit passes none, and the inner
        // file is not called.
        const std::size_t allowed = std::min(size, fault->bytes.value_or(0));
        platform::IoResult result = allowed > 0 ? inner(allowed) : platform::IoResult{};
        // An error of the inner file's own goes before the fault's. If the fault has none, the
        // result is a short read or write without an error.
        if (result.error == FileError::None) result.error = fault->error;
        return result;
    }

    // Unlike the file system's Log, this does not call End; each caller does so after it. The
    // entry returned may be changed until the next one is added.
    LoggedCall& Log(Call call, FileError error, std::uint64_t offset = 0, std::size_t size = 0, std::size_t done = 0) {
        LoggedCall logged;
        logged.call = call;
        logged.name = name_;
        logged.offset = offset;
        logged.size = size;
        logged.done = done;
        logged.error = error;
        files_.log.calls.push_back(std::move(logged));
        return files_.log.calls.back();
    }

    std::unique_ptr<platform::File> inner_;
    ScriptedFileSystem& files_;
    std::string name_;
    bool closed_ = false;
};

// A fault that gives no error leaves a call of the file system alone: only
// a read, a write or a status can answer differently without one.
const Fault* ScriptedFileSystem::Strike(Call call, const std::string& name, std::optional<platform::OpenMode> mode) {
    // By the time the fault is looked at, Begin has counted the call and run the acts before it,
    // so a fault put aside here has still used up one of its matches.
    const Fault* fault = script.Begin(call, name, mode);
    return fault != nullptr && fault->error != FileError::None ? fault : nullptr;
}

// Closes the call by running the acts set after it. It therefore comes last, once per Strike, when
// the fault is no longer needed: an act may add faults and so move the one pointed to.
void ScriptedFileSystem::Log(Call call, const std::string& name, FileError error, platform::OpenMode mode,
                             platform::FileIdentity identity) {
    LoggedCall logged;
    logged.call = call;
    logged.name = name;
    logged.mode = mode;
    logged.error = error;
    logged.identity = identity;
    log.calls.push_back(std::move(logged));
    script.End(call);
}

template <typename OpenInner>
platform::OpenedFile ScriptedFileSystem::Scripted(const std::string& name, platform::OpenMode mode,
                                                  OpenInner openInner) {
    const std::lock_guard<std::recursive_mutex> oneAtATime(calls);
    platform::OpenedFile opened;
    platform::FileStatus status;
    if (const Fault* fault = Strike(Call::Open, name, mode)) {
        opened.error = fault->error;
    } else {
        opened = openInner();
        // Asked of the inner file before it is wrapped, so this status is neither logged nor
        // counted and cannot use up a fault meant for the caller's own.
        if (opened.file && identities) opened.file->Status(status);
        // A failed open has no file to wrap; the inner error goes back as it is and the count of
        // open files does not change.
        if (opened.file) opened.file = std::make_unique<ScriptedFile>(std::move(opened.file), *this, name);
    }
    Log(Call::Open, name, opened.error, mode, status.identity);
    return opened;
}

template <typename OpenInner>
platform::OpenedDirectory ScriptedFileSystem::ScriptedDirectory(const std::string& name, OpenInner openInner) {
    platform::OpenedDirectory opened;
    if (const Fault* fault = Strike(Call::OpenDirectory, name)) {
        opened.error = fault->error;
    } else {
        // The directory is handed out unwrapped, because callers give it back to this file system,
        // which passes it on to the inner one.
        opened = openInner();
    }
    Log(Call::OpenDirectory, name, opened.error);
    return opened;
}

// The calls that answer true or false: a fault makes one answer false, and
// the log has Other for a false answer, the fault's error for a struck one.
bool ScriptedFileSystem::Answer(Call call, const std::string& name, const std::function<bool()>& inner) {
    const Fault* fault = Strike(call, name);
    // A struck call does not run inner, so the caller's output is left untouched.
    const bool done = fault == nullptr && inner();
    Log(call, name, fault != nullptr ? fault->error : done ? FileError::None : FileError::Other);
    return done;
}

platform::OpenedFile ScriptedFileSystem::Open(const std::string& path, platform::OpenMode mode) {
    return Scripted(path, mode, [&] { return inner_.Open(path, mode); });
}

// Script and log get the bare name without the directory. A fault limited with On needs "a.avi"
// here, but the whole path for the overload above.
platform::OpenedFile ScriptedFileSystem::Open(const platform::Directory& directory, const std::string& name,
                                              platform::OpenMode mode) {
    return Scripted(name, mode, [&] { return inner_.Open(directory, name, mode); });
}

platform::OpenedFile ScriptedFileSystem::OpenRegular(const std::string& path, platform::OpenMode mode) {
    return Scripted(path, mode, [&] { return inner_.OpenRegular(path, mode); });
}

platform::FileError ScriptedFileSystem::CheckOpen(const platform::Directory& directory, const std::string& name,
                                                  platform::OpenMode mode) {
    // Counted apart from the opens: a fault on Call::Open does not strike a check, nor does a
    // check move an open's nth on.
    const Fault* fault = Strike(Call::CheckOpen, name, mode);
    const FileError error = fault != nullptr ? fault->error : inner_.CheckOpen(directory, name, mode);
    Log(Call::CheckOpen, name, error, mode);
    return error;
}

platform::OpenedDirectory ScriptedFileSystem::OpenDirectory(const std::string& path) {
    return ScriptedDirectory(path, [&] { return inner_.OpenDirectory(path); });
}

platform::OpenedDirectory ScriptedFileSystem::OpenDirectory(const platform::Directory& parent,
                                                            const std::string& name) {
    return ScriptedDirectory(name, [&] { return inner_.OpenDirectory(parent, name); });
}

platform::SearchHandle ScriptedFileSystem::StartSearch(std::string_view pattern, platform::DirectoryEntry& out) {
    platform::SearchHandle search;
    // The answer is not needed, as the handle itself tells it: a struck search returns the default
    // handle made above. A search without a handle is logged as Other.
    Answer(Call::Search, std::string(pattern), [&] {
        search = inner_.StartSearch(pattern, out);
        return static_cast<bool>(search);
    });
    return search;
}

platform::SearchHandle ScriptedFileSystem::SearchDirectory(const platform::Directory& directory,
                                                           std::string_view pattern, platform::DirectoryEntry& out) {
    platform::SearchHandle search;
    Answer(Call::Search, std::string(pattern), [&] {
        search = inner_.SearchDirectory(directory, pattern, out);
        return static_cast<bool>(search);
    });
    return search;
}

bool ScriptedFileSystem::ChangeDirectory(const platform::Directory& directory) {
    return Answer(Call::ChangeDirectory, "", [&] { return inner_.ChangeDirectory(directory); });
}

bool ScriptedFileSystem::EnterTypedDirectory(const std::string& path) {
    return Answer(Call::EnterDirectory, path, [&] { return inner_.EnterTypedDirectory(path); });
}

bool ScriptedFileSystem::CurrentDirectory(std::string& out) {
    return Answer(Call::CurrentDirectory, "", [&] { return inner_.CurrentDirectory(out); });
}

}  // namespace sw::testing_support
