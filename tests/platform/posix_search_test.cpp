// The directory search and current directory on POSIX systems, where the
// search is this tool's own and its order and link handling are choices.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/temp_tree.h"

namespace sw::platform {
namespace {

namespace fs = std::filesystem;

// Files are created by relative path and searched for by bare pattern, so both depend on the
// process's current directory.
class SearchTest : public testing_support::TempTree {
protected:
    static void Touch(const fs::path& p) { std::ofstream(p).put('x'); }

    struct Entry {
        std::string name;
        bool directory;
        bool operator==(const Entry&) const = default;
    };
    // StartSearch already fills data with the first match, so the loop stores an entry before it
    // calls Next. Without a match the handle is empty, and so is the list.
    std::vector<Entry> List(const std::string& pattern) {
        std::vector<Entry> found;
        DirectoryEntry data;
        SearchHandle search = files_.StartSearch(pattern, data);
        if (!search) return found;
        do {
            found.push_back({data.name, data.isDirectory});
        } while (search->Next(data));
        // A finished search must answer false again when asked once more.
        EXPECT_FALSE(search->Next(data));
        return found;
    }

    OsFileSystem files_;
};

TEST_F(SearchTest, ListsMatchesInByteOrderAndMarksOnlyRealDirectories) {
    Touch("b.avi");
    Touch("B.AVI");
    Touch("a.avi");
    Touch("notes.txt");
    fs::create_directory("sub");
    fs::create_symlink("a.avi", "link.avi");
    fs::create_directory_symlink("sub", "linkdir");

    // Byte order puts 'B' (0x42) before 'a' (0x61), and link.avi before linkdir because '.' (0x2E)
    // is below 'd' (0x64). linkdir leads to a directory but is itself a link, so its flag is
    // false.
    const std::vector<Entry> all = {{".", true},        {"..", true},       {"B.AVI", false},
                                    {"a.avi", false},   {"b.avi", false},   {"link.avi", false},
                                    {"linkdir", false}, {"notes.txt", false}, {"sub", true}};
    EXPECT_EQ(List("*"), all);
    const std::vector<Entry> avis = {{"B.AVI", false}, {"a.avi", false}, {"b.avi", false}, {"link.avi", false}};
    EXPECT_EQ(List("*.avi"), avis);
    // Matching ignores case: a.avi, b.avi and B.AVI answer, while link.avi has too many characters
    // before the dot.
    EXPECT_EQ(List("?.AVI").size(), 3u);
    EXPECT_EQ(List("..").size(), 1u);
    EXPECT_TRUE(List("").empty());
    EXPECT_TRUE(List("*.mov").empty());
}

TEST_F(SearchTest, OpenSearchIsUnaffectedByChangingDirectory) {
    Touch("one.avi");
    Touch("two.avi");
    fs::create_directory("sub");
    Touch("sub/three.avi");

    DirectoryEntry data;
    SearchHandle search = files_.StartSearch("*.avi", data);
    ASSERT_TRUE(search);
    EXPECT_EQ(data.name, "one.avi");
    // sub/three.avi also matches the pattern, so a search that followed the change would not give
    // two.avi next.
    ASSERT_TRUE(files_.EnterTypedDirectory("sub"));
    ASSERT_TRUE(search->Next(data));
    EXPECT_EQ(data.name, "two.avi");
    EXPECT_FALSE(search->Next(data));
}

TEST_F(SearchTest, CurrentDirectoryHasNoLengthLimit) {
    fs::path deep = root_;
    // Twelve 60-character names with their separators add 732 characters to root_, hence the 700
    // expected below.
    for (int i = 0; i < 12; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_TRUE(files_.EnterTypedDirectory(deep.string()));
    std::string here;
    ASSERT_TRUE(files_.CurrentDirectory(here));
    EXPECT_EQ(here, deep.string());
    EXPECT_GT(here.size(), 700u);
    // A failed change must leave the current directory as it was.
    EXPECT_FALSE(files_.EnterTypedDirectory("no-such-directory"));
    ASSERT_TRUE(files_.CurrentDirectory(here));
    EXPECT_EQ(here, deep.string());
}

}  // namespace
}  // namespace sw::platform

#endif
