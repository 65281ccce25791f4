// The file system in memory answers as the system's own does on POSIX, so
// that a test run on it means what it would on a disk: each check runs over
// both, the same tree laid out in each, with the same expectations. And the
// script in front of a file system strikes the calls it names, and its log
// says what was asked.
#ifndef _WIN32

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/temp_tree.h"

namespace sw::testing_support {
namespace {

using platform::Directory;
using platform::DirectoryEntry;
using platform::FileError;
using platform::LockKind;
using platform::OpenedFile;
using platform::OpenMode;

// One of the two file systems, entered at the top of its tree, with what
// another program would do to it.
struct Side {
    // Goes into SCOPED_TRACE, so that a failure in a shared check names the side it came from.
    const char* what;
    // Borrowed from the fixture, as are the objects behind the two functions below, so a Side must
    // not outlive its test.
    platform::FileSystem& files;
    // Has no slash at its end. Expected full names are built on it, as the two trees stand in
    // different places.
    std::string top;  // the tree's full name
    // Both names are relative to the top, and the function makes full names of them, so it works
    // whatever directory the side has entered by then.
    std::function<void(const std::string& from, const std::string& to)> rename;
    std::function<void(const std::string& path)> remove;
};

// Keeps one tree twice, on the disk under root_ and in memory under "/tree". A test lays it out
// with Lay, then loops over Sides() and asks both the same questions. The checks count on each
// side starting at the top of its tree, so a test that enters a directory goes back before it uses
// short names from the top again.
class FileSystemDoublesTest : public TempTree {
protected:
    // The order matters: the memory's tree must exist before it can be entered. A fatal failure
    // here keeps the test's body from running.
    void SetUp() override {
        TempTree::SetUp();
        memory_.AddDirectory("/tree");
        // Lay and SetMode are given names relative to the top, so the memory side has to stand in
        // "/tree" before either is used.
        ASSERT_TRUE(memory_.EnterTypedDirectory("/tree"));
        // Root opens what the mode bits would keep others from.
        memory_.privileged = root_user_;
    }

    // Lays the same names on both sides. Each file holds the four bytes "RIFF", which the lock
    // test counts on for its sizes and offsets. Directories above a file need no mention:
    // "sub/c.avi" alone brings "sub" with it.
    void Lay(const std::vector<std::string>& files, const std::vector<std::string>& directories = {}) {
        for (const std::string& name : files) {
            Touch(name, "RIFF");
            memory_.AddFile(name, "RIFF");
        }
        // Needed only for a directory that no file name implies, such as the empty "Sub2".
        for (const std::string& name : directories) {
            fs::create_directories(root_ / name);
            memory_.AddDirectory(name);
        }
    }

    std::vector<Side> Sides() {
        // Both sides meet the same expectations, so a failure traced to "memory" alone means that
        // the double departs from the disk.
        return {{"system", os_, root_.string(),
                 [this](const std::string& from, const std::string& to) { fs::rename(root_ / from, root_ / to); },
                 [this](const std::string& path) { fs::remove_all(root_ / path); }},
                {"memory", memory_, "/tree",
                 [this](const std::string& from, const std::string& to) {
                     // An assertion inside a lambda returns from the lambda alone: the failure is
                     // recorded, but the calling test goes on. On the disk side fs::rename throws
                     // instead, which ends the test.
                     ASSERT_TRUE(memory_.Rename("/tree/" + from, "/tree/" + to));
                 },
                 [this](const std::string& path) { ASSERT_TRUE(memory_.Remove("/tree/" + path)); }}};
    }

    // Only the name and the kind are compared. The defaulted comparison lets EXPECT_EQ take whole
    // listings, so order and duplicates count as well.
    struct Entry {
        std::string name;
        bool directory;
        bool operator==(const Entry&) const = default;
    };
    // Collects a whole search in the current directory. A search that cannot start and one without
    // a match both come back as an empty list.
    static std::vector<Entry> List(platform::FileSystem& files, const std::string& pattern) {
        std::vector<Entry> found;
        DirectoryEntry data;
        platform::SearchHandle search = files.StartSearch(pattern, data);
        if (!search) return found;
        // StartSearch has already put the first match in `data`, so it is stored before Next is
        // asked; a plain while loop would lose it.
        do {
            found.push_back({data.name, data.isDirectory});
        } while (search->Next(data));
        // A search that has ended must stay ended when asked once more.
        EXPECT_FALSE(search->Next(data));
        return found;
    }

    // Set at construction, so SetUp can already hand it to the double. Tests pick their expected
    // answer by it, as mode bits do not hold root back on the disk.
    const bool root_user_ = ::geteuid() == 0;
    platform::OsFileSystem os_;
    MemoryFileSystem memory_;
};

// Covers order, patterns and the moment a listing is taken. Names sort by their bytes, so capitals
// come before small letters: "B.AVI", "Sub2", "a.avi". Matching ignores case all the same, and a
// search does not go down into "sub".
TEST_F(FileSystemDoublesTest, SearchesListMatchesInByteOrderWithTheDotEntries) {
    Lay({"b.avi", "B.AVI", "a.avi", "notes.txt", "sub/c.avi"}, {"Sub2"});
    const std::vector<Entry> all = {{".", true},      {"..", true},        {"B.AVI", false}, {"Sub2", true},
                                    {"a.avi", false}, {"b.avi", false},    {"notes.txt", false},
                                    {"sub", true}};
    // "B.AVI" belongs here although the pattern is in small letters, and it comes first because
    // 'B' is a lower byte than 'a'.
    const std::vector<Entry> avis = {{"B.AVI", false}, {"a.avi", false}, {"b.avi", false}};
    for (Side& side : Sides()) {
        SCOPED_TRACE(side.what);
        EXPECT_EQ(List(side.files, "*"), all);
        EXPECT_EQ(List(side.files, "*.avi"), avis);
        // "?" stands for one character, so the three clips with a one-letter name match, in either
        // case.
        EXPECT_EQ(List(side.files, "?.AVI").size(), 3u);
        EXPECT_EQ(List(side.files, "s*"), (std::vector<Entry>{{"Sub2", true}, {"sub", true}}));
        // A pattern without wildcards finds just the entry of that name, and ".." is an entry like
        // the others.
        EXPECT_EQ(List(side.files, "..").size(), 1u);
        EXPECT_TRUE(List(side.files, "").empty());
        EXPECT_TRUE(List(side.files, "*.mov").empty());

        // The listing is taken at the start: a change of directory leaves it.
        DirectoryEntry data;
        // This call already delivers "B.AVI". The next match is therefore "a.avi", even though the
        // directory entered in between holds only "c.avi".
        platform::SearchHandle search = side.files.StartSearch("*.avi", data);
        ASSERT_TRUE(search);
        ASSERT_TRUE(side.files.EnterTypedDirectory("sub"));
        ASSERT_TRUE(search->Next(data));
        EXPECT_EQ(data.name, "a.avi");
        EXPECT_EQ(List(side.files, "*.avi"), (std::vector<Entry>{{"c.avi", false}}));
        ASSERT_TRUE(side.files.EnterTypedDirectory(".."));
    }
}

// A search of a directory by its handle lists that directory, however it
// was renamed since, and leaves the current one where it is.
TEST_F(FileSystemDoublesTest, ADirectoryIsSearchedByItsHandleBesideTheCurrentOne) {
    Lay({"a.avi", "sub/c.avi", "sub/d.mhl", "sub/inner/e.avi"});
    // The same walk as List, but over an open directory instead of the current one.
    const auto listed = [](platform::FileSystem& files, const Directory& directory, std::string_view pattern) {
        std::vector<Entry> found;
        DirectoryEntry data;
        platform::SearchHandle search = files.SearchDirectory(directory, pattern, data);
        if (!search) return found;
        do found.push_back({data.name, data.isDirectory});
        while (search->Next(data));
        return found;
    };
    for (Side& side : Sides()) {
        SCOPED_TRACE(side.what);
        platform::FileSystem& files = side.files;
        // Opened while the directory is still called "sub". After the rename that name leads
        // nowhere, and only the handle still reaches it.
        const Directory sub = files.OpenDirectory(side.top + "/sub").directory;
        ASSERT_TRUE(sub.IsOpen());
        side.rename("sub", "moved");
        EXPECT_EQ(listed(files, sub, "*"),
                  (std::vector<Entry>{{".", true}, {"..", true}, {"c.avi", false}, {"d.mhl", false},
                                      {"inner", true}}));
        EXPECT_EQ(listed(files, sub, "*.MHL"), (std::vector<Entry>{{"d.mhl", false}}));
        EXPECT_TRUE(listed(files, sub, "*.mov").empty());
        // An empty handle lists nothing. Falling back to the current directory would show "a.avi"
        // here.
        EXPECT_TRUE(listed(files, Directory(), "*").empty());
        std::string here;
        ASSERT_TRUE(files.CurrentDirectory(here));
        EXPECT_EQ(here, side.top);
        EXPECT_EQ(List(files, "*.avi"), (std::vector<Entry>{{"a.avi", false}}));

        // Without read permission nothing is listed, for root everything.
        ASSERT_TRUE(side.files.EnterTypedDirectory("moved"));
        // Each side needs its own way to change a mode. 0311 takes away reading but keeps the
        // execute bits, so the directory can still be entered and its names reached; only listing
        // it is refused.
        if (&files == &memory_) {
            ASSERT_TRUE(memory_.SetMode("/tree/moved", 0311));
        } else {
            // Takes off the three read bits and leaves the others as they are, to match what the
            // memory side gets.
            fs::permissions(root_ / "moved", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            fs::perm_options::remove);
        }
        // The handle was opened while the directory could be read, so an empty answer shows that
        // permission is asked for when a search starts, not only at the open. Root still finds
        // "c.avi".
        EXPECT_EQ(listed(files, sub, "*.avi").size(), root_user_ ? 1u : 0u);
        ASSERT_TRUE(side.files.EnterTypedDirectory(".."));
    }
}

TEST_F(FileSystemDoublesTest, DirectoriesAreEnteredAndNamedAsTyped) {
    Lay({"a.avi", "sub/deep/d.avi"});
    for (Side& side : Sides()) {
        SCOPED_TRACE(side.what);
        platform::FileSystem& files = side.files;
        // Taken before anything is entered, as it is the way back to the top once names have
        // changed.
        const Directory top = files.OpenDirectory(".").directory;
        ASSERT_TRUE(top.IsOpen());

        // A typed path separates at "\" too; a full name joins with "/".
        ASSERT_TRUE(files.EnterTypedDirectory("sub\\deep"));
        std::string here;
        ASSERT_TRUE(files.CurrentDirectory(here));
        EXPECT_EQ(here, side.top + "/sub/deep");
        EXPECT_EQ(files.FullNameInCurrentDirectory("d.avi"), side.top + "/sub/deep/d.avi");
        // A missing name, a file and an empty name are all refused, and the check of `here` below
        // shows that a refusal leaves the current directory where it was.
        for (const char* nowhere : {"nosuch", "d.avi", ""}) {
            EXPECT_FALSE(files.EnterTypedDirectory(nowhere)) << nowhere;
        }
        EXPECT_EQ(files.OpenDirectory("d.avi").error, FileError::NotDirectory);
        EXPECT_EQ(files.OpenDirectory("nosuch").error, FileError::NotFound);
        ASSERT_TRUE(files.CurrentDirectory(here));
        EXPECT_EQ(here, side.top + "/sub/deep");

        // Back by the handle, which a rename of the directory does not lose.
        side.rename("sub", "moved");
        // The directory that was current has just had its parent renamed. The handle on the top
        // does not depend on that path.
        ASSERT_TRUE(files.ChangeDirectory(top));
        const platform::OpenedDirectory moved = files.OpenDirectory(top, "moved");
        ASSERT_EQ(moved.error, FileError::None);
        side.rename("moved", "again");
        // The path is resolved from the handle, so it reaches the clip although the directory is
        // called "again" by now, no longer "moved".
        EXPECT_TRUE(files.Open(moved.directory, "deep/d.avi", OpenMode::ReadOnly).file);
        ASSERT_TRUE(files.ChangeDirectory(moved.directory));
        ASSERT_TRUE(files.CurrentDirectory(here));
        // The name given is the one the directory has now, not the one it was opened under.
        EXPECT_EQ(here, side.top + "/again");
        EXPECT_FALSE(files.ChangeDirectory(Directory()));
        ASSERT_TRUE(files.ChangeDirectory(top));
    }
}

// One table of calls, each reduced to the error it answers with, is run on both sides. The calls
// stay behind std::function so that a case can use a path, a handle or a call of its own.
TEST_F(FileSystemDoublesTest, OpensAnswerAsTheSystemDoes) {
    Lay({"a.avi", "sub/c.avi"});
    fs::permissions(root_ / "a.avi", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(memory_.SetMode("a.avi", 0444));
    // "a.avi" has mode 0444 on both sides, so opening it for update depends on who runs the test.
    const FileError readOnlyForUpdate = root_user_ ? FileError::None : FileError::AccessDenied;
    struct Case {
        const char* what;
        std::function<FileError(platform::FileSystem&, const Directory&)> ask;
        FileError expected;
    };
    // The inner lambda copies the path's pointer and the mode, as it runs long after these
    // parameters are gone. The pointer stays good because the cases pass string literals.
    const auto open = [](const char* path, OpenMode mode) {
        return [=](platform::FileSystem& files, const Directory&) { return files.Open(path, mode).error; };
    };
    const auto openIn = [](const char* name, OpenMode mode) {
        return [=](platform::FileSystem& files, const Directory& here) { return files.Open(here, name, mode).error; };
    };
    const auto check = [](const char* name, OpenMode mode) {
        return [=](platform::FileSystem& files, const Directory& here) { return files.CheckOpen(here, name, mode); };
    };
    // The order counts: the first "made.avi" case creates the file, the second finds it there, and
    // the checks behind the loop open it again. A case that changes the tree affects the cases
    // after it on the same side.
    const Case cases[] = {
        {"a file to read", open("a.avi", OpenMode::ReadOnly), FileError::None},
        {"a read-only file to update", open("a.avi", OpenMode::Update), readOnlyForUpdate},
        {"a file by a path", open("sub/c.avi", OpenMode::Update), FileError::None},
        {"a missing file", open("missing.avi", OpenMode::ReadOnly), FileError::NotFound},
        {"below a file", open("a.avi/x", OpenMode::ReadOnly), FileError::NotFound},
        {"a directory to read", open("sub", OpenMode::ReadOnly), FileError::None},
        {"a directory to update", open("sub", OpenMode::Update), FileError::IsDirectory},
        {"an empty name", openIn("", OpenMode::ReadOnly), FileError::NotFound},
        {"a name in the handle", openIn("sub/c.avi", OpenMode::ReadOnly), FileError::None},
        {"in no directory",
         [](platform::FileSystem& files, const Directory&) {
             // "a.avi" does exist in the current directory, so this shows that an empty handle is
             // an error and does not mean "here".
             return files.Open(Directory(), "a.avi", OpenMode::ReadOnly).error;
         },
         FileError::Other},
        {"a made file", open("made.avi", OpenMode::UpdateOrCreate), FileError::None},
        {"a made file again", open("made.avi", OpenMode::UpdateOrCreate), FileError::None},
        {"a check of a read-only file", check("a.avi", OpenMode::Update), readOnlyForUpdate},
        // The permissions alone: the open itself refuses the directory.
        {"a check of a directory", check("sub", OpenMode::Update), FileError::None},
        {"a check of a missing file", check("missing.avi", OpenMode::ReadOnly), FileError::NotFound},
        {"a file as a directory",
         [](platform::FileSystem& files, const Directory& here) { return files.OpenDirectory(here, "a.avi").error; },
         FileError::NotDirectory},
        // A record's name: a regular file itself, or why not.
        {"a regular file to update as one",
         [](platform::FileSystem& files, const Directory&) {
             return files.OpenRegular("sub/c.avi", OpenMode::Update).error;
         },
         FileError::None},
        {"a read-only file to update as one",
         [](platform::FileSystem& files, const Directory&) {
             return files.OpenRegular("a.avi", OpenMode::Update).error;
         },
         readOnlyForUpdate},
        {"a directory to update as a file",
         [](platform::FileSystem& files, const Directory&) { return files.OpenRegular("sub", OpenMode::Update).error; },
         FileError::IsDirectory},
        {"a missing file to update as one",
         [](platform::FileSystem& files, const Directory&) {
             // Update does not create: only UpdateOrCreate makes a missing file.
             return files.OpenRegular("missing.avi", OpenMode::Update).error;
         },
         FileError::NotFound},
        {"a missing directory",
         [](platform::FileSystem& files, const Directory& here) { return files.OpenDirectory(here, "gone").error; },
         FileError::NotFound},
    };
    for (Side& side : Sides()) {
        SCOPED_TRACE(side.what);
        const Directory here = side.files.OpenDirectory(".").directory;
        for (const Case& c : cases) EXPECT_EQ(c.ask(side.files, here), c.expected) << c.what;
        platform::FileStatus status;
        // Created by the table and never written to, hence the size of 0.
        const OpenedFile made = side.files.Open("made.avi", OpenMode::ReadOnly);
        ASSERT_TRUE(made.file);
        ASSERT_EQ(made.file->Status(status), FileError::None);
        EXPECT_EQ(status.size, 0u);
        EXPECT_EQ(status.kind, platform::FileKind::Regular);
        const OpenedFile directory = side.files.Open("sub", OpenMode::ReadOnly);
        // Opening a directory to read succeeds, so the kind in the status is what tells it from a
        // file.
        ASSERT_EQ(directory.file->Status(status), FileError::None);
        EXPECT_EQ(status.kind, platform::FileKind::Directory);
    }
}

// Two opens of one clip stand for two runs at once.
TEST_F(FileSystemDoublesTest, LocksConflictBetweenOpensAndDataIsShared) {
    Lay({"clip.avi"});
    for (Side& side : Sides()) {
        SCOPED_TRACE(side.what);
        platform::FileSystem& files = side.files;
        OpenedFile first = files.Open("clip.avi", OpenMode::Update);
        OpenedFile second = files.Open("clip.avi", OpenMode::Update);
        ASSERT_TRUE(first.file && second.file);
        platform::FileStatus one;
        platform::FileStatus two;
        ASSERT_EQ(first.file->Status(one), FileError::None);
        ASSERT_EQ(second.file->Status(two), FileError::None);
        // Two opens of one file carry the same identity, which is how a caller can tell that they
        // are the same file.
        EXPECT_EQ(one.identity, two.identity);
        EXPECT_EQ(one.size, 4u);

        // Zeroed, so that the three bytes read below end in a terminator for the string
        // comparison.
        char text[8] = {};
        const platform::IoResult put = first.file->WriteAt(2, "FF", 2);
        // Of the four bytes "RIFF", three are left from offset 1, though eight are asked for.
        const platform::IoResult got = second.file->ReadAt(1, text, sizeof text);
        EXPECT_EQ(put.bytes, 2u);
        EXPECT_EQ(got.bytes, 3u);  // short at the end, without an error
        EXPECT_EQ(got.error, FileError::None);
        EXPECT_STREQ(text, "IFF");
        EXPECT_EQ(first.file->FlushToDisk(), FileError::None);

        EXPECT_EQ(first.file->TryLock(LockKind::Shared), FileError::None);
        EXPECT_EQ(second.file->TryLock(LockKind::Shared), FileError::None);
        OpenedFile third = files.Open("clip.avi", OpenMode::Update);
        // Two shared locks stand together, but either is enough to refuse an exclusive one. Locks
        // belong to the open, not to the process, or these opens in one process could not
        // conflict.
        EXPECT_EQ(third.file->TryLock(LockKind::Exclusive), FileError::Locked);
        // Closing gives up the lock. Both holders have to go before the exclusive lock can be had.
        first.file->Close();
        second.file->Close();
        EXPECT_EQ(third.file->TryLock(LockKind::Exclusive), FileError::None);
        OpenedFile fourth = files.Open("clip.avi", OpenMode::ReadOnly);
        EXPECT_EQ(fourth.file->TryLock(LockKind::Shared), FileError::Locked);
        // The answer is Other and not Locked, even while the third open holds its lock: waiting
        // for that one would not help a read-only open.
        EXPECT_EQ(fourth.file->TryLock(LockKind::Exclusive), FileError::Other);  // needs an open for update
        third.file->Close();
        EXPECT_EQ(fourth.file->TryLock(LockKind::Shared), FileError::None);

        // A removed file is still there for the opens that hold it.
        side.remove("clip.avi");
        EXPECT_EQ(fourth.file->ReadAt(0, text, 4).bytes, 4u);
        // The name is gone at once, while the fourth open can still read the data.
        EXPECT_EQ(files.Open("clip.avi", OpenMode::ReadOnly).error, FileError::NotFound);
        EXPECT_EQ(first.file->ReadAt(0, text, 4).error, FileError::Other);  // closed
    }
}

// ---- the script ------------------------------------------------------------

class ScriptTest : public testing::Test {
protected:
    void SetUp() override {
        // Each digit equals its offset, so what is left of them shows which writes did not arrive.
        disk_.AddFile("/a.avi", "0123456789");
        disk_.AddFile("/b.avi", "abcdefghij");
    }
    // Four writes of two bytes to each file in turn, as they answer.
    std::vector<std::string> FourWrites() {
        // Calls 1, 3, 5 and 7 go to a.avi and calls 2, 4, 6 and 8 to b.avi, at offsets 0, 2, 4 and
        // 6 of each. Eight of the ten bytes are covered, so "89" stays in every case.
        std::vector<std::string> answers;
        OpenedFile a = files_.Open("/a.avi", OpenMode::Update);
        OpenedFile b = files_.Open("/b.avi", OpenMode::Update);
        for (std::uint64_t at = 0; at < 8; at += 2) {
            for (OpenedFile* file : {&a, &b}) {
                const platform::IoResult put = file->file->WriteAt(at, "XY", 2);
                // The count and the error are kept apart: "1" is a short write that reports no
                // error, "1 failed" one that does.
                answers.push_back(std::to_string(put.bytes) + (put.error == FileError::None ? "" : " failed"));
            }
        }
        return answers;
    }

    // Declared before files_, which is built on it and passes its calls on to it. Tests also reach
    // past the script to this object, to see what really arrived or to change it.
    MemoryFileSystem disk_;
    ScriptedFileSystem files_{disk_};
};

TEST_F(ScriptTest, AFaultStrikesTheCallsItNamesAndNoOthers) {
    struct Case {
        const char* what;
        // With nothing more set, a fault strikes the first call of its kind, once, with an Io
        // error and no bytes moved. The added calls change which calls are struck, how many, and
        // what they answer.
        Fault fault;
        std::vector<std::string> answers;  // a, b, a, b, ...
        const char* a;                     // what a.avi holds after
    };
    // Nth counts the calls that fit the fault. The third write overall is a.avi's second, at
    // offset 2, so "23" survives and gives "XY23XYXY89". With On("/b.avi") only that file's writes
    // count, so its second is the fourth overall. Moving(1) lets one byte of two through: cutting
    // every write leaves "X1X3X5X789".
    const Case cases[] = {
        {"the third", Fault(Call::Write).Nth(3), {"2", "2", "0 failed", "2", "2", "2", "2", "2"}, "XY23XYXY89"},
        {"two from the second", Fault(Call::Write).Nth(2).Times(2),
         {"2", "0 failed", "0 failed", "2", "2", "2", "2", "2"}, "XY23XYXY89"},
        {"every one from the seventh", Fault(Call::Write).Nth(7).Always(),
         {"2", "2", "2", "2", "2", "2", "0 failed", "0 failed"}, "XYXYXY6789"},
        {"cut short with an error", Fault(Call::Write).Always().With(FileError::NoSpace).Moving(1),
         {"1 failed", "1 failed", "1 failed", "1 failed", "1 failed", "1 failed", "1 failed", "1 failed"},
         "X1X3X5X789"},
        {"cut short without one", Fault(Call::Write).Nth(1).With(FileError::None).Moving(1),
         {"1", "2", "2", "2", "2", "2", "2", "2"}, "X1XYXYXY89"},
        {"b.avi's second", Fault(Call::Write).On("/b.avi").Nth(2), {"2", "2", "2", "0 failed", "2", "2", "2", "2"},
         "XYXYXYXY89"},
        {"another kind of call", Fault(Call::Read).Always(), {"2", "2", "2", "2", "2", "2", "2", "2"}, "XYXYXYXY89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the digits back over what the last case wrote. Only a.avi needs it, as b.avi's
        // content is not compared.
        disk_.AddFile("/a.avi", "0123456789");
        // Drops the last case's fault, which might be an Always one, and lets Nth count from the
        // start again.
        files_.script.Clear();
        files_.script.Fail(c.fault);
        EXPECT_EQ(FourWrites(), c.answers);
        // Read from the disk below the script, so it shows the bytes that arrived, whatever the
        // calls answered.
        const MemoryFileSystem::Bytes& a = disk_.Contents("/a.avi");
        EXPECT_EQ(std::string(a.begin(), a.end()), c.a);
    }

    // Opens by mode; a read that comes back wrong; a status that lies.
    files_.script.Clear();
    // In limits the fault to one mode, so the read-only open below goes through although the fault
    // is set to Always.
    files_.script.Fail(Fault(Call::Open).Always().With(FileError::AccessDenied).In(OpenMode::Update));
    EXPECT_EQ(files_.Open("/a.avi", OpenMode::Update).error, FileError::AccessDenied);
    OpenedFile a = files_.Open("/a.avi", OpenMode::ReadOnly);
    ASSERT_TRUE(a.file);
    // The struck read reports all ten bytes and no shortfall, yet the text is wrong. The next read
    // is right again: the fault touches the answer, not the stored bytes.
    files_.script.Fail(Fault(Call::Read).Garbled());
    // Changes only the size that the first status reports; the second gives the true 10.
    files_.script.Fail(Fault(Call::Status).Claiming(99));
    char text[11] = {};
    EXPECT_EQ(a.file->ReadAt(0, text, 10).bytes, 10u);
    EXPECT_STRNE(text, "XYXYXYXY89");
    EXPECT_EQ(a.file->ReadAt(0, text, 10).bytes, 10u);
    EXPECT_STREQ(text, "XYXYXYXY89");
    platform::FileStatus status;
    ASSERT_EQ(a.file->Status(status), FileError::None);
    EXPECT_EQ(status.size, 99u);
    ASSERT_EQ(a.file->Status(status), FileError::None);
    EXPECT_EQ(status.size, 10u);
}

TEST_F(ScriptTest, AnotherProgramActsBetweenCallsAndTheLogSaysWhatWasAsked) {
    OpenedFile a = files_.Open("/a.avi", OpenMode::Update);
    ASSERT_TRUE(a.file);
    // Cut short between the two reads; once written, every read fails.
    files_.script.Before(Call::Read, 2, [this] { disk_.Contents("/a.avi").resize(4); });
    // Runs once the write has been carried out, so that write succeeds and the reads after it
    // fail. A hook may add faults to the script it is called from.
    files_.script.After(Call::Write, 1, [this] { files_.script.Fail(Fault(Call::Read).Always()); });
    char text[10] = {};
    EXPECT_EQ(a.file->TryLock(LockKind::Exclusive), FileError::None);
    EXPECT_EQ(a.file->ReadAt(0, text, 6).bytes, 6u);
    // The file was cut from ten bytes to four just before this read, so only two of the six asked
    // for are left from offset 2.
    EXPECT_EQ(a.file->ReadAt(2, text, 6).bytes, 2u);
    EXPECT_EQ(a.file->WriteAt(0, "ab", 2).bytes, 2u);
    EXPECT_EQ(a.file->ReadAt(0, text, 2).error, FileError::Io);
    // Puts a line of the test's own among the logged calls, to mark a point in their order.
    files_.log.Note("between");
    EXPECT_EQ(a.file->FlushToDisk(), FileError::None);

    // A close that fails still lets go of the file and its lock.
    files_.script.Fail(Fault(Call::Close));
    EXPECT_EQ(files_.OpenFiles(), 1u);
    EXPECT_EQ(a.file->Close(), FileError::Io);
    EXPECT_EQ(files_.OpenFiles(), 0u);
    OpenedFile again = files_.Open("/a.avi", OpenMode::Update);
    // Would answer Locked if the failed close had kept the first lock.
    EXPECT_EQ(again.file->TryLock(LockKind::Exclusive), FileError::None);

    // The log holds what was asked, not what came of it: "read 2 6" stands although two bytes came
    // back, and the failed read and the failed close are listed too.
    EXPECT_EQ(files_.log.Lines(), (std::vector<std::string>{"open /a.avi update", "lock", "read 0 6", "read 2 6",
                                                            "write 0 2", "read 0 2", "between", "flush", "close",
                                                            "open /a.avi update", "lock"}));
    // The failed read counts as a call but moves nothing, so the bytes below are 6 + 2 + 0 = 8.
    EXPECT_EQ(files_.log.Count(Call::Read), 3u);
    EXPECT_EQ(files_.log.Moved(Call::Read), 8u);
    EXPECT_EQ(files_.log.Moved(Call::Write), 2u);
    const MemoryFileSystem::Bytes& bytes = disk_.Contents("/a.avi");
    // The cut left "0123", and the write of "ab" at offset 0 replaced its first two bytes.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab23");
}

}  // namespace
}  // namespace sw::testing_support

#endif
