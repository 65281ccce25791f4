#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/walker.h"
#include "temp_tree.h"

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
        testing::internal::CaptureStdout();
        WalkFiles(options, state_, *buffer_);
        return Tidy(testing::internal::GetCapturedStdout());
    }
    static std::string Opened(const std::string& name) { return "\nopened: ~/" + name + "\n"; }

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
    fs::permissions(root_ / "a", fs::perms::none);
    std::error_code entered;
    fs::current_path(root_ / "a", entered);
    fs::current_path(root_);
    if (!entered) {
        fs::permissions(root_ / "a", fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not keep this user out of a directory";
    }
    EXPECT_EQ(Walk("", "*.avi", true), Opened("top.avi") + "Could not enter directory ~/a\n" + Opened("b/y.avi"));
    fs::permissions(root_ / "a", fs::perms::owner_all);
}

}  // namespace
}  // namespace sw
