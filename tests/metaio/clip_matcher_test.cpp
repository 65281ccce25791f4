#include "metaio/clip_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace sw::metaio {
namespace {

// The platform's own spelling of a path written with "/".
std::string P(std::string path) {
    for (char& c : path) {
        if (c == '/') c = platform::PathSeparator();
    }
    return path;
}

class ClipMatcherTest : public ::testing::Test {
protected:
    // The order matters: the tests expect these positions, so a clip inserted in the middle would
    // shift the numbers they compare with.
    void SetUp() override {
        Add("day1/A001.avi");      // 0
        Add("day1/Take.avi");      // 1
        Add("day2/take.avi");      // 2
        Add("day2/B002.avi");      // 3
        Add("C003.avi");           // 4
        Add("day3/Szene_\xC3\xA4.avi");  // 5
    }
    void Add(const std::string& relative) { clips.Add(P("/shoot/" + relative), P(relative)); }

    std::vector<std::size_t> Find(const std::string& cell) { return clips.Find(cell); }

    ClipMatcher clips;
};

TEST_F(ClipMatcherTest, ARowNamesAClipByFullNameRelativePathOrName) {
    using V = std::vector<std::size_t>;
    const std::pair<std::string, V> cases[] = {
        {P("/shoot/day1/A001.avi"), {0}},
        {P("day1/A001.avi"), {0}},
        {"A001.avi", {0}},
        {"a001.AVI", {0}},  // letter case as the search ignores it
        {P("DAY2/b002.avi"), {3}},
        {P("/SHOOT/C003.AVI"), {4}},
        {"C003.avi", {4}},
        {"Szene_\xC3\xA4.avi", {5}},
        {"szene_\xC3\xA4.AVI", {5}},
        {"SZENE_\xC3\x84.avi", {5}},  // folded beyond ASCII, as the search folds
        {P("DAY3/szene_\xC3\x84.AVI"), {5}},
        {"A001", {}},
        {"day1", {}},
        {P("shoot/day1/A001.avi"), {}},
        {"*.avi", {}},  // a name, not a pattern
        {"A00?.avi", {}},
        {"", {}},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(Find(cell), expected) << cell;
}

TEST_F(ClipMatcherTest, ABareNameOfClipsInTwoDirectoriesNamesBoth) {
    // Spelled exactly as one of them too: the search would find both.
    for (const char* cell : {"TAKE.avi", "Take.avi", "take.avi"}) {
        EXPECT_EQ(Find(cell), (std::vector<std::size_t>{1, 2})) << cell;
    }
    EXPECT_EQ(Find(P("day2/TAKE.avi")), (std::vector<std::size_t>{2}));
}

TEST(ClipMatcher, AnExactSpellingTellsApartNamesThatDifferOnlyInCase) {
    ClipMatcher clips;
    clips.Add(P("/s/day1/Take.avi"), P("day1/Take.avi"));  // 0
    clips.Add(P("/s/day1/take.avi"), P("day1/take.avi"));  // 1
    clips.Add(P("/s/Day2/x.avi"), P("Day2/x.avi"));        // 2
    clips.Add(P("/s/day2/x.avi"), P("day2/x.avi"));        // 3
    using V = std::vector<std::size_t>;
    // TAKE.avi fits neither spelling in day1 and so gives both clips, while take.avi gives 1
    // alone. For x.avi the exact spelling does not help, since it fits a clip in each of two
    // directories.
    const std::pair<std::string, V> cases[] = {
        {"take.avi", {1}},  // both in one directory: the spelling decides
        {"Take.avi", {0}},
        {"TAKE.avi", {0, 1}},
        {P("day2/x.avi"), {3}},  // a path spelled exactly is that clip
        {P("/s/Day2/x.avi"), {2}},
        {"x.avi", {2, 3}},  // a bare name of clips in two directories
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(clips.Find(cell), expected) << cell;
}

// What the export writes (the name as the pattern reached the clip) and the
// path below the current directory are read first: a bare name there is
// the clip in the current directory, not every clip so named.
TEST(ClipMatcher, ANameRelativeToTheCurrentDirectoryComesFirst) {
    ClipMatcher clips;
    clips.Add(P("/s/clip.avi"), "clip.avi", {"clip.avi", "clip.avi"});                             // 0
    clips.Add(P("/s/A001/clip.avi"), P("A001/clip.avi"), {P("A001/clip.avi"), P("A001/clip.avi")});  // 1
    clips.Add(P("/s/A001/B/clip.avi"), P("A001/B/clip.avi"), {P("./A001/B/clip.avi")});             // 2
    clips.Add(P("/data/x.avi"), "x.avi", {P("link/x.avi")});  // 3: reached through a link
    clips.Add(P("/s/Take.avi"), "Take.avi", {"Take.avi"});    // 4
    clips.Add(P("/s/take.avi"), "take.avi", {"take.avi"});    // 5
    using V = std::vector<std::size_t>;
    const std::pair<std::string, V> cases[] = {
        {"clip.avi", {0}},
        {"./clip.avi", {0}},
        {P("A001/clip.avi"), {1}},
        {P("a001/CLIP.AVI"), {1}},
        {P("A001//B/./clip.avi"), {2}},
        {P("link/x.avi"), {3}},
        {"x.avi", {3}},  // its path from the start directory
        {P("/data/x.avi"), {3}},
        {P("B/clip.avi"), {}},
        {"Take.avi", {4}},  // the exact spelling first
        {"TAKE.avi", {4, 5}},
    };
    for (const auto& [cell, expected] : cases) EXPECT_EQ(clips.Find(cell), expected) << cell;
}

TEST_F(ClipMatcherTest, MatchTableReportsAmbiguousSecondAndUnmatchedRows) {
    const std::string csv =
        "file,TAKE\n"
        "TAKE.avi,1\n"          // two clips
        "A001.avi,2\n"
        "/elsewhere/x.avi,3\n"  // no clip
        + P("day1/a001.avi") + ",4\n"  // A001 again
        "C003.avi,5\n";
    TagTable table;
    ASSERT_TRUE(ReadTagTable(csv, table).empty());
    const TableMatch match = MatchTable(table, clips);
    ASSERT_EQ(match.rowOfClip.size(), 6u);
    EXPECT_EQ(match.rowOfClip[0], 1u);
    EXPECT_EQ(match.rowOfClip[4], 4u);
    EXPECT_FALSE(match.rowOfClip[1]);
    EXPECT_FALSE(match.rowOfClip[2]);
    std::vector<std::string> problems;
    for (const TableProblem& p : match.problems) problems.push_back(DescribeProblem("t.csv", p));
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "t.csv line 2: \"TAKE.avi\" names 2 clips, " + P("/shoot/day1/Take.avi") + " and " +
                                P("/shoot/day2/take.avi") + "\n",
                            "t.csv line 5: " + P("/shoot/day1/A001.avi") + " has a row already, on line 3\n"}));
    ASSERT_EQ(match.unmatched.size(), 1u);
    EXPECT_EQ(DescribeProblem("t.csv", match.unmatched[0]), "t.csv line 4: no clip is named \"/elsewhere/x.avi\"\n");
}

// The export shows a name that is not UTF-8 with U+FFFD: two clips may look
// alike so, and even one that holds U+FFFD itself is not named by it.
TEST(ClipMatcher, ANameWithTheExportsMarkForABadByteNamesNoClip) {
    ClipMatcher clips;
    clips.Add(P("/s/Caf\xE9.avi"), "Caf\xE9.avi");
    clips.Add(P("/s/Caf\xEF\xBF\xBD.avi"), "Caf\xEF\xBF\xBD.avi");
    TagTable table;
    ASSERT_TRUE(ReadTagTable("file,TAKE\nCaf\xEF\xBF\xBD.avi,1\n" + P("/s/Caf\xEF\xBF\xBD.avi") + ",2\n", table).empty());
    const TableMatch match = MatchTable(table, clips);
    EXPECT_FALSE(match.rowOfClip[0]);
    EXPECT_FALSE(match.rowOfClip[1]);
    EXPECT_TRUE(match.problems.empty());
    ASSERT_EQ(match.unmatched.size(), 2u);
    EXPECT_EQ(DescribeProblem("t.csv", match.unmatched[0]),
              "t.csv line 2: no clip is named \"Caf\xEF\xBF\xBD.avi\": U+FFFD stands for a byte of the name that is "
              "not UTF-8, so the row names no clip\n");
}

TEST(ClipMatcher, BothSeparatorsNameTheSameClipWhereThePlatformTakesBoth) {
    ClipMatcher clips;
    clips.Add(P("/s/day1/a.avi"), P("day1/a.avi"));
    // Where the separator is a slash, a backslash is just a character in a name, so the first cell
    // finds nothing. The slash form must work on either platform.
    const bool both = platform::PathSeparator() == '\\';
    EXPECT_EQ(clips.Find("day1\\a.avi").size(), both ? 1u : 0u);
    EXPECT_EQ(clips.Find("day1/a.avi").size(), 1u);
}

}  // namespace
}  // namespace sw::metaio
