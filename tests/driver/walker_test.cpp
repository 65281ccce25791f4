#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/output.h"
#include "driver/walker.h"
#include "report/reporter.h"
#include "platform/file.h"
#include "tests/support/child_run.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/temp_tree.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

using testing_support::Call;
using testing_support::Fault;
using testing_support::LoggedCall;
using testing_support::MemoryFileSystem;
using testing_support::ScriptedFileSystem;

platform::FileIdentity IdentityOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The files are empty, so each one shows up as its "opened" block alone,
// whatever the scan would make of its content. On the system's own file
// system, for what it does: links, directories opened as files, moves by
// another program, permissions, paths beyond the system's limit.
class WalkerTest : public testing_support::TempTree {
protected:
    std::string Walk(const std::string& startDirectory, const std::string& pattern, bool recurse) {
        Options options;
        options.startDirectory = startDirectory;
        options.namePattern = pattern;
        options.recurse = recurse;
        OutputCapture capture;
        Walk(options);
        return Tidy(capture.text());
    }
    static std::string Opened(const std::string& name) { return "\nopened: ~/" + name + "\n"; }

    // Whichever name the file was reached by.
    bool WasOpened(const fs::path& path) const {
        const platform::FileIdentity identity = IdentityOf(path);
        return std::any_of(files_.log.calls.begin(), files_.log.calls.end(), [&](const LoggedCall& c) {
            return c.call == Call::Open && c.error == platform::FileError::None && c.identity == identity;
        });
    }

    // The batch's walk, its text printed; the state carries from one walk to the next.
    void Walk(const Options& options) {
        Batch batch(options, reporter_, files_, *buffer_);
        batch.state = std::move(state_);
        WalkBatch(batch);
        state_ = std::move(batch.state);
    }

    platform::OsFileSystem os_;
    ScriptedFileSystem files_{os_};
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    report::TextReporter reporter_;
    RunState state_;

    void SetUp() override {
        TempTree::SetUp();
        files_.identities = true;
    }
};

// The walk itself, over a tree in memory under /tree, entered at the start.
class MemoryWalkTest : public testing::Test {
protected:
    void SetUp() override {
        disk_.AddDirectory("/tree");
        ASSERT_TRUE(disk_.EnterTypedDirectory("/tree"));
    }
    std::string Walk(const std::string& startDirectory, const std::string& pattern, bool recurse) {
        Options options;
        options.startDirectory = startDirectory;
        options.namePattern = pattern;
        options.recurse = recurse;
        OutputCapture capture;
        Walk(options);
        return capture.text();
    }
    static std::string Opened(const std::string& name) { return "\nopened: /tree/" + name + "\n"; }
    std::string Here() {
        std::string here;
        EXPECT_TRUE(disk_.CurrentDirectory(here));
        return here;
    }

    void Walk(const Options& options) {
        Batch batch(options, reporter_, files_, *buffer_);
        batch.state = std::move(state_);
        WalkBatch(batch);
        state_ = std::move(batch.state);
    }

    MemoryFileSystem disk_;
    ScriptedFileSystem files_{disk_};
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    report::TextReporter reporter_;
    RunState state_;
};

TEST_F(MemoryWalkTest, VisitsMatchesDepthFirstBeforeSubdirectories) {
    for (const char* name : {"b.avi", "a.avi", "notes.txt", "sub2/e.avi", "sub1/deep/d.avi", "sub1/c.avi",
                             "sub1/deep/x.txt", ".hidden/x.avi"}) {
        disk_.AddFile(name);
    }
    ASSERT_TRUE(disk_.EnterTypedDirectory("sub2"));
    EXPECT_EQ(Walk("/tree/", "*.avi", true),
              Opened("a.avi") + Opened("b.avi") + Opened("sub1/c.avi") + Opened("sub1/deep/d.avi") +
                  Opened("sub2/e.avi"));
    EXPECT_EQ(state_.filesOpened, 5u);
    EXPECT_EQ(Here(), "/tree");

    EXPECT_EQ(Walk("", "*.AVI", false), Opened("a.avi") + Opened("b.avi"));
    EXPECT_EQ(Walk("sub1/", "?.avi", true), Opened("sub1/c.avi") + Opened("sub1/deep/d.avi"));
    EXPECT_EQ(Here(), "/tree/sub1");
}

// What the walk asks of the file system: per directory a search for the
// pattern and one for its subdirectories, per clip its full name, its open
// and its close, and nothing more.
TEST_F(MemoryWalkTest, AsksTheFileSystemNoMoreThanEachDirectoryAndClipNeeds) {
    for (const char* name : {"a.avi", "b.avi", "notes.txt", "sub/c.avi", "sub/deep/d.avi"}) disk_.AddFile(name);
    EXPECT_EQ(Walk("", "*.avi", true), Opened("a.avi") + Opened("b.avi") + Opened("sub/c.avi") +
                                           Opened("sub/deep/d.avi"));
    EXPECT_EQ(files_.log.Lines(Call::Search),
              (std::vector<std::string>{"search *.avi", "search *", "search *.avi", "search *", "search *.avi",
                                        "search *"}));
    EXPECT_EQ(files_.log.Count(Call::CurrentDirectory), 4u);
    EXPECT_EQ(files_.log.Lines(Call::Open), (std::vector<std::string>{"open a.avi update", "open b.avi update",
                                                                     "open c.avi update", "open d.avi update"}));
    EXPECT_EQ(files_.log.Count(Call::Close), 4u);
    // Into each subdirectory by a handle opened in its parent, and back.
    EXPECT_EQ(files_.log.Lines(Call::OpenDirectory), (std::vector<std::string>{"opendir .", "opendir sub",
                                                                              "opendir deep"}));
    EXPECT_EQ(files_.log.Count(Call::ChangeDirectory), 4u);
    EXPECT_EQ(files_.log.Count(Call::EnterDirectory), 0u);
    EXPECT_EQ(Here(), "/tree");
}

// Going on from anywhere but the parent would search a wrong directory: the
// walk ends there, naming where it is stuck, or the directory it was in
// when even that cannot be had.
TEST_F(MemoryWalkTest, ADirectoryThatCannotBeReturnedToEndsTheWalk) {
    for (const char* name : {"a/x.avi", "a/deep/y.avi", "b/z.avi"}) disk_.AddFile(name);
    struct Case {
        const char* what;
        bool currentDirectoryKnown;
        const char* message;
    };
    const Case cases[] = {
        {"named by the current directory", true, "Could not return to the directory above /tree/a/deep\n"},
        {"named by its entry", false, "Could not return to the directory above deep\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk_.EnterTypedDirectory("/tree"));
        files_.script.Clear();
        // Entering a and deep, then the way back up from deep.
        files_.script.Fail(Fault(Call::ChangeDirectory).Nth(3).With(platform::FileError::AccessDenied));
        if (!c.currentDirectoryKnown) {
            // Asked once per clip first, then on the way back.
            files_.script.Fail(Fault(Call::CurrentDirectory).Nth(3));
        }
        EXPECT_EQ(Walk("", "*.avi", true), Opened("a/x.avi") + Opened("a/deep/y.avi") + c.message);
        EXPECT_EQ(Here(), "/tree/a/deep");
    }
}

TEST_F(WalkerTest, MatchingDirectoryIsHandedOnAndEnteredWithRecursion) {
    Touch("a.avi");
    Touch("dir.avi/f.avi");
    // A directory opens for reading on this system, so it reads as unwritable.
    const std::string refused = "Could not open ~/dir.avi for writing (check file permissions.)\n";
    EXPECT_EQ(Walk("", "*.avi", false), Opened("a.avi") + refused);
    EXPECT_EQ(Walk("", "*.avi", true), Opened("a.avi") + refused + Opened("dir.avi/f.avi"));
    EXPECT_EQ(state_.filesOpened, 3u);
}

TEST_F(WalkerTest, StarPatternHandsOnDotEntries) {
    Touch("f");
    EXPECT_EQ(Walk("", "*", false), "Could not open ~/. for writing (check file permissions.)\n"
                                    "Could not open ~/.. for writing (check file permissions.)\n" +
                                        Opened("f"));
}

TEST_F(WalkerTest, LinkToADirectoryIsNotEntered) {
    Touch("a.avi");
    Touch("sub/c.avi");
    fs::create_symlink("a.avi", "link.avi");
    fs::create_directory_symlink("sub", "linkdir");
    EXPECT_EQ(Walk("", "*.avi", true), Opened("a.avi") + Opened("link.avi") + Opened("sub/c.avi"));
}

TEST_F(MemoryWalkTest, TreeDeeperThanTheTableStopsAtItsLastLevel) {
    std::string relative;
    std::string expectedFiles;
    std::string tooDeep;
    for (int level = 0; level <= 17; ++level) {
        if (level > 0) {
            relative += 'd';
            relative += std::to_string(level);
            relative += '/';
        }
        disk_.AddFile(relative + "f.avi");
        if (level < MAX_WALK_DEPTH) expectedFiles += Opened(relative + "f.avi");
        if (level == MAX_WALK_DEPTH) {
            tooDeep = "Directory /tree/";
            tooDeep.append(relative, 0, relative.size() - 1);
            tooDeep += " is nested too deeply and was not entered\n";
        }
    }
    EXPECT_EQ(Walk("", "*.avi", true), expectedFiles + tooDeep);
    EXPECT_EQ(Here(), "/tree");
    // An empty pattern matches nothing, yet the tree is still walked.
    EXPECT_EQ(Walk("", "", true), tooDeep);
    EXPECT_EQ(Here(), "/tree");
}

// The argument was split at its last "\", so its directory part is entered
// with "\" as a separator too; the message names it as typed.
TEST_F(WalkerTest, StartDirectoryWithBackslashesIsEnteredAsTheSplitReadIt) {
    Touch("sub1/deep/d.avi");
    EXPECT_EQ(Walk("sub1\\deep\\", "*.avi", false), Opened("sub1/deep/d.avi"));
    EXPECT_EQ(fs::current_path(), root_ / "sub1" / "deep");
    EXPECT_EQ(Walk("..\\nosuch\\", "*.avi", false), "Could not enter directory ..\\nosuch\\\n");
}

// Another program moves a directory away while the walk is inside it, or
// puts a link to another tree in place of one the search listed. Climbing
// back by "..", or entering by name, would go on in a tree nobody named.
TEST_F(WalkerTest, DirectoryMovedDuringTheWalkIsNeverLeftForAnotherTree) {
    Touch("named/a/x.avi");
    Touch("named/b/y.avi");
    Touch("named/c/w.avi");
    Touch("other/b/z.avi");
    Touch("other/c/v.avi");
    // x.avi is the first file opened.
    files_.script.Before(Call::Open, 1, [this] {
        fs::rename(root_ / "named/a", root_ / "other/a");
        fs::rename(root_ / "named/c", root_ / "named/c.old");
        fs::create_directory_symlink(root_ / "other/c", root_ / "named/c");
    });
    EXPECT_EQ(Walk("named/", "*.avi", true),
              Opened("named/a/x.avi") + Opened("named/b/y.avi") + "Could not enter directory ~/named/c\n");
    EXPECT_TRUE(WasOpened(root_ / "other/a/x.avi"));
    EXPECT_TRUE(WasOpened(root_ / "named/b/y.avi"));
    EXPECT_FALSE(WasOpened(root_ / "other/b/z.avi"));
    EXPECT_FALSE(WasOpened(root_ / "other/c/v.avi"));
    EXPECT_EQ(fs::current_path(), root_ / "named");
}

// Each file's full name is taken as it comes up, so a move while a
// directory's files are worked through shows from the next file on.
TEST_F(WalkerTest, DirectoryMovedWhileItsFilesAreProcessedIsNamedWhereItNowLies) {
    Touch("named/a/x.avi");
    Touch("named/a/y.avi");
    Touch("named/b/z.avi");
    // x.avi is the first file opened.
    files_.script.Before(Call::Open, 1, [this] { fs::rename(root_ / "named", root_ / "moved"); });
    EXPECT_EQ(Walk("named/", "*.avi", true),
              Opened("named/a/x.avi") + Opened("moved/a/y.avi") + Opened("moved/b/z.avi"));
    EXPECT_TRUE(WasOpened(root_ / "moved/a/y.avi"));
    EXPECT_TRUE(WasOpened(root_ / "moved/b/z.avi"));
}

// Every file is opened relative to its directory, so no path the system
// would have to take whole is ever longer than a name.
TEST_F(WalkerTest, TreeDeeperThanThePathLimitIsWalked) {
    // Made one step at a time, as a path this long cannot be handed over.
    std::string deep = root_.string();
    for (char c = 'a'; deep.size() < 4000; ++c) {
        const std::string name(250, c);
        fs::create_directory(name);
        fs::current_path(name);
        deep += "/" + name;
    }
    const std::string inner(250, 'x');
    const std::string innermost(250, 'y');
    for (const std::string& relative : {std::string(), inner + "/", inner + "/" + innermost + "/"}) {
        fs::create_directories(relative.empty() ? "." : relative);
        std::ofstream(relative + "f.avi");
    }
    const std::string deepest = deep + "/" + inner + "/" + innermost + "/f.avi";
    ASSERT_EQ(::open(deepest.c_str(), O_RDONLY), -1) << "the system takes paths this long";
    ASSERT_EQ(errno, ENAMETOOLONG);

    // The long names shortened, so that a failure stays readable.
    std::string out = Walk("", "*.avi", true);
    const std::pair<std::string, std::string> shortened[] = {{Tidy(deep), "DEEP"}, {inner, "X"}, {innermost, "Y"}};
    for (const auto& [text, shown] : shortened) {
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at)) {
            out.replace(at, text.size(), shown);
        }
    }
    EXPECT_EQ(out, "\nopened: DEEP/f.avi\n\nopened: DEEP/X/f.avi\n\nopened: DEEP/X/Y/f.avi\n");
    EXPECT_EQ(state_.filesOpened, 3u);
    EXPECT_EQ(fs::current_path().string(), deep);
}

TEST_F(MemoryWalkTest, StartDirectoryThatCannotBeEnteredProcessesNothing) {
    disk_.AddFile("a.avi");
    EXPECT_EQ(Walk("nosuch/", "*.avi", true), "Could not enter directory nosuch/\n");
    EXPECT_EQ(state_.filesOpened, 0u);
    EXPECT_EQ(Here(), "/tree");
}

TEST_F(WalkerTest, SubdirectoryThatCannotBeEnteredIsSkipped) {
    Touch("top.avi");
    Touch("a/x.avi");
    Touch("b/y.avi");
    const std::string expected = Opened("top.avi") + "Could not enter directory ~/a\n" + Opened("b/y.avi");
    if (::geteuid() != 0) {
        fs::permissions(root_ / "a", fs::perms::none);
        EXPECT_EQ(Walk("", "*.avi", true), expected);
        fs::permissions(root_ / "a", fs::perms::owner_all);
        return;
    }

    // Root enters a directory whatever its mode, so the walk runs in a child
    // that has become an unprivileged user, for whom all but "a" stays open.
    using fs::perms;
    const perms reachable = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                            perms::others_exec;
    const perms writable = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                           perms::others_read | perms::others_write;
    fs::permissions(root_, reachable);
    fs::permissions(root_ / "b", reachable);
    fs::permissions(root_ / "top.avi", writable);
    fs::permissions(root_ / "b" / "y.avi", writable);
    fs::permissions(root_ / "a", perms::none);

    constexpr uid_t kNobody = 65534;
    constexpr int kCannotDrop = 77;
    const testing_support::ChildRun run = testing_support::RunInChild([this] {
        ::setgroups(0, nullptr);  // root's own groups must not stay behind
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return kCannotDrop;
        Options options;
        options.namePattern = "*.avi";
        options.recurse = true;
        Walk(options);
        return 0;
    });
    if (!run.started) GTEST_SKIP() << "fork failed, so the walk cannot run as an unprivileged user";
    if (run.ended && run.exitValue == kCannotDrop) {
        GTEST_SKIP() << "setgid/setuid to 65534 failed, so the walk cannot run as an unprivileged user";
    }
    ASSERT_TRUE(run.ended && run.exitValue == 0) << "the walking child failed";
    EXPECT_EQ(Tidy(run.out), expected);
}

}  // namespace
}  // namespace sw
