#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/output.h"
#include "driver/walker.h"
#include "platform/file.h"
#include "tests/support/temp_tree.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

// The files are empty, so each one shows up as its "opened" block alone,
// whatever the scan would make of its content.
class WalkerTest : public testing_support::TempTree {
protected:
    std::string Walk(const std::string& startDirectory, const std::string& pattern, bool recurse) {
        RunOptions options;
        options.startDirectory = startDirectory;
        options.namePattern = pattern;
        options.recurse = recurse;
        OutputCapture capture;
        WalkFiles(options, state_, *buffer_, files_);
        return Tidy(capture.text());
    }
    static std::string Opened(const std::string& name) { return "\nopened: ~/" + name + "\n"; }

    platform::OsFileSystem files_;
    std::unique_ptr<FileBuffer> buffer_ = FileBuffer::Allocate();
    RunState state_;
};

TEST_F(WalkerTest, VisitsMatchesDepthFirstBeforeSubdirectories) {
    for (const char* name : {"b.avi", "a.avi", "notes.txt", "sub2/e.avi", "sub1/deep/d.avi", "sub1/c.avi",
                             "sub1/deep/x.txt", ".hidden/x.avi"}) {
        Touch(name);
    }
    fs::current_path(root_ / "sub2");
    EXPECT_EQ(Walk(root_.string() + "/", "*.avi", true),
              Opened("a.avi") + Opened("b.avi") + Opened("sub1/c.avi") + Opened("sub1/deep/d.avi") +
                  Opened("sub2/e.avi"));
    EXPECT_EQ(state_.filesOpened, 5u);
    EXPECT_EQ(fs::current_path(), root_);

    EXPECT_EQ(Walk("", "*.AVI", false), Opened("a.avi") + Opened("b.avi"));
    EXPECT_EQ(Walk("sub1/", "?.avi", true), Opened("sub1/c.avi") + Opened("sub1/deep/d.avi"));
    EXPECT_EQ(fs::current_path(), root_ / "sub1");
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

TEST_F(WalkerTest, TreeDeeperThanTheTableStopsAtItsLastLevel) {
    std::string relative;
    std::string expectedFiles;
    std::string tooDeep;
    for (int level = 0; level <= 17; ++level) {
        if (level > 0) {
            relative += 'd';
            relative += std::to_string(level);
            relative += '/';
        }
        Touch(relative + "f.avi");
        if (level < MAX_WALK_DEPTH) expectedFiles += Opened(relative + "f.avi");
        if (level == MAX_WALK_DEPTH) {
            tooDeep = "Directory ~/";
            tooDeep.append(relative, 0, relative.size() - 1);
            tooDeep += " is nested too deeply and was not entered\n";
        }
    }
    EXPECT_EQ(Walk("", "*.avi", true), expectedFiles + tooDeep);
    EXPECT_EQ(fs::current_path(), root_);
    // An empty pattern matches nothing, yet the tree is still walked.
    EXPECT_EQ(Walk("", "", true), tooDeep);
    EXPECT_EQ(fs::current_path(), root_);
}

// The argument was split at its last "\", so its directory part is entered
// with "\" as a separator too; the message names it as typed.
TEST_F(WalkerTest, StartDirectoryWithBackslashesIsEnteredAsTheSplitReadIt) {
    Touch("sub1/deep/d.avi");
    EXPECT_EQ(Walk("sub1\\deep\\", "*.avi", false), Opened("sub1/deep/d.avi"));
    EXPECT_EQ(fs::current_path(), root_ / "sub1" / "deep");
    EXPECT_EQ(Walk("..\\nosuch\\", "*.avi", false), "Could not enter directory ..\\nosuch\\\n");
}

TEST_F(WalkerTest, StartDirectoryThatCannotBeEnteredProcessesNothing) {
    Touch("a.avi");
    EXPECT_EQ(Walk("nosuch/", "*.avi", true), "Could not enter directory nosuch/\n");
    EXPECT_EQ(state_.filesOpened, 0u);
    EXPECT_EQ(fs::current_path(), root_);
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
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stdout);  // else the child would repeat what is still buffered
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        GTEST_SKIP() << "fork failed, so the walk cannot run as an unprivileged user";
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::dup2(pipeEnds[1], STDOUT_FILENO) < 0) ::_exit(1);
        ::setgroups(0, nullptr);  // root's own groups must not stay behind
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
        RunOptions options;
        options.namePattern = "*.avi";
        options.recurse = true;
        WalkFiles(options, state_, *buffer_, files_);
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string out;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got > 0) {
            out.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) {
        GTEST_SKIP() << "setgid/setuid to 65534 failed, so the walk cannot run as an unprivileged user";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walking child failed, status " << status;
    EXPECT_EQ(Tidy(out), expected);
}

}  // namespace
}  // namespace sw
