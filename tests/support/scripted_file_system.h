#pragma once
// A file system in front of another (a MemoryFileSystem, or the system's
// own), which keeps a log of every call made through it and its files and
// answers as its fault script says: the Nth read, write, flush, open, lock,
// status or close failing with a given error, cut short, or reading back
// wrong; and another program's doings run between two calls.
//
//   MemoryFileSystem disk;
//   ScriptedFileSystem files(disk);
//   files.script.Fail(Fault(Call::Write).Nth(2).With(FileError::NoSpace).Moving(7));
//   files.script.Before(Call::Status, 2, [&] { disk.Contents("/clip.avi").resize(4096); });
//   ... run the step through `files` ...
//   EXPECT_EQ(files.log.Count(Call::Write), 0u);
//
// Its files must not outlive it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace sw::testing_support {

enum class Call : std::uint8_t {
    // The file system's.
    Open,
    CheckOpen,
    OpenDirectory,
    Search,
    ChangeDirectory,   // to a handle
    EnterDirectory,    // a typed path
    CurrentDirectory,
    // An open file's.
    Status,
    Read,
    Write,
    Lock,
    Unlock,
    Flush,
    Close,
    // A test's own step among the calls (CallLog::Note).
    Note,
};

struct LoggedCall {
    Call call = Call::Note;
    // The name or path asked for; a file's calls carry the name it was
    // opened by; a search its pattern, a note its text.
    std::string name;
    std::uint64_t offset = 0;  // Read, Write
    std::size_t size = 0;      // Read, Write: the bytes asked for
    std::size_t done = 0;      // Read, Write: the bytes moved
    // What it answered; a directory call that answered false or nothing: Other.
    platform::FileError error = platform::FileError::None;
    platform::OpenMode mode = platform::OpenMode::ReadOnly;   // Open, CheckOpen
    platform::LockKind lock = platform::LockKind::Exclusive;  // Lock
    platform::FileIdentity identity;  // Open, where ScriptedFileSystem::identities is set

    // "open a.avi update", "read 0 65536", "write 40 8", "lock", "lock shared",
    // "status", "flush", "close", "search *.avi", "enter sub/", ...; a note
    // as its text. A file's calls leave out its name.
    std::string Line() const;
};

class CallLog {
public:
    std::vector<LoggedCall> calls;

    void Note(std::string text);
    void Clear() { calls.clear(); }
    std::size_t Count(Call call) const;
    // The bytes that the reads or the writes moved, all told.
    std::size_t Moved(Call call) const;
    std::vector<std::string> Lines() const;
    std::vector<std::string> Lines(Call call) const;
};

// One fault: which calls it strikes and how they answer, made by naming
// what differs from its defaults (the first call of its kind fails with Io):
//   Fault(Call::Write).Nth(2).With(FileError::NoSpace).Moving(7)
//   Fault(Call::Open).Always().With(FileError::AccessDenied).In(OpenMode::Update)
struct Fault {
    explicit Fault(Call on) : call(on) {}

    // The first call it strikes: the nth it matches, 1 the first.
    Fault& Nth(int n) { nth = n; return *this; }
    // How many in a row it strikes from there; Always: every one.
    Fault& Times(int n) { times = n; return *this; }
    Fault& Always() { times = 0; return *this; }
    Fault& With(platform::FileError e) { error = e; return *this; }
    // Read, Write: the bytes still moved before the error; with
    // FileError::None, a short read or write.
    Fault& Moving(std::size_t n) { bytes = n; return *this; }
    // Read: it goes through, but one byte of what it gives is wrong.
    Fault& Garbled() { garble = true; error = platform::FileError::None; return *this; }
    // Status: it goes through, but tells this size, whatever the file holds.
    Fault& Claiming(std::uint64_t n) { size = n; error = platform::FileError::None; return *this; }
    // Only calls on this name; only opens in this mode.
    Fault& On(std::string n) { name = std::move(n); return *this; }
    Fault& In(platform::OpenMode m) { mode = m; return *this; }

    Call call;
    int nth = 1;
    int times = 1;  // 0: every one
    platform::FileError error = platform::FileError::Io;
    // Unset: all of them without an error, none with one.
    std::optional<std::size_t> bytes;
    bool garble = false;
    std::optional<std::uint64_t> size;
    std::string name;  // empty: any
    std::optional<platform::OpenMode> mode;
    int matched = 0;  // the calls it has matched so far
};

class FaultScript {
public:
    std::vector<Fault> faults;

    void Fail(Fault fault) { faults.push_back(std::move(fault)); }
    // Another program's doing, run once, just before (or just after) the
    // nth call of this kind, 1 the first. It may add faults.
    void Before(Call call, int nth, std::function<void()> act);
    void After(Call call, int nth, std::function<void()> act);
    void Clear();

    // For the file system: counts a call and runs what comes before it, then
    // returns the fault that strikes it, if any.
    const Fault* Begin(Call call, std::string_view name, std::optional<platform::OpenMode> mode = std::nullopt);
    // Runs what comes right after the call Begin counted.
    void End(Call call);

private:
    struct Act {
        Call call;
        int nth;
        bool after;
        std::function<void()> act;
    };
    void Run(Call call, bool after);

    std::vector<Act> acts_;
    std::map<Call, int> counted_;
};

class ScriptedFileSystem final : public platform::FileSystem {
public:
    explicit ScriptedFileSystem(platform::FileSystem& inner) : inner_(inner) {}

    FaultScript script;
    CallLog log;
    // An open file's calls and the opens, from threads that share the file
    // system (clips worked on side by side), are logged one at a time.
    std::recursive_mutex calls;
    // Each file opened has its identity put in the log, to tell which file
    // a name led to. Asked of the file at the open, which takes on the
    // system's file system the status an open keeps for the first call.
    bool identities = false;

    // The files it handed out and that are not closed yet.
    std::size_t OpenFiles() const { return openFiles_; }

    platform::OpenedFile Open(const std::string& path, platform::OpenMode mode) override;
    platform::OpenedFile Open(const platform::Directory& directory, const std::string& name,
                              platform::OpenMode mode) override;
    platform::OpenedDirectory OpenDirectory(const std::string& path) override;
    platform::OpenedDirectory OpenDirectory(const platform::Directory& parent, const std::string& name) override;
    platform::FileError CheckOpen(const platform::Directory& directory, const std::string& name,
                                  platform::OpenMode mode) override;
    // Logged as one open.
    platform::OpenedFile OpenRegular(const std::string& path, platform::OpenMode mode) override;
    bool Privileged() const override { return inner_.Privileged(); }
    platform::SearchHandle StartSearch(std::string_view pattern, platform::DirectoryEntry& out) override;
    // Logged as a search, as the walk's own is.
    platform::SearchHandle SearchDirectory(const platform::Directory& directory, std::string_view pattern,
                                           platform::DirectoryEntry& out) override;
    bool ChangeDirectory(const platform::Directory& directory) override;
    bool EnterTypedDirectory(const std::string& path) override;
    bool CurrentDirectory(std::string& out) override;

private:
    friend class ScriptedFile;
    const Fault* Strike(Call call, const std::string& name, std::optional<platform::OpenMode> mode = std::nullopt);
    void Log(Call call, const std::string& name, platform::FileError error,
             platform::OpenMode mode = platform::OpenMode::ReadOnly, platform::FileIdentity identity = {});
    template <typename OpenInner>
    platform::OpenedFile Scripted(const std::string& name, platform::OpenMode mode, OpenInner openInner);
    template <typename OpenInner>
    platform::OpenedDirectory ScriptedDirectory(const std::string& name, OpenInner openInner);
    bool Answer(Call call, const std::string& name, const std::function<bool()>& inner);

    platform::FileSystem& inner_;
    std::size_t openFiles_ = 0;
};

}  // namespace sw::testing_support
