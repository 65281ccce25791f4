// How the first argument picks files: names beyond ASCII, directory parts
// typed with backslashes, a pattern the runtime must leave alone. One command
// line picks the same files wherever it runs, here and, under Wine, on
// Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using Names = E2eTest;

// The files hold no clip, so each match shows as its "opened" block alone.
TEST_F(Names, PatternsFoldGermanFrenchGreekAndCyrillicLettersAlike) {
    const std::vector<std::string> names = {
        "\xC3\x84pfel.avi",                                  // Äpfel
        "\xC3\xA4pfel_2.avi",                                // äpfel_2
        "Stra\xC3\x9F" "e.avi",                              // Straße
        "STRASSE.avi",
        "\xC3\x89t\xC3\xA9_1.avi",                           // Été_1
        "\xC5\x92uvre.avi",                                  // Œuvre
        "\xCE\x91\xCE\x98\xCE\x89\xCE\x9D\xCE\x91.avi",      // ΑΘΉΝΑ
        "\xCE\xA3\xCE\x9A\xCE\x97\xCE\x9D\xCE\x88\xCE\xA3.avi",  // ΣΚΗΝΈΣ
        "\xD0\xA1\xD1\x8A\xD1\x91\xD0\xBC\xD0\xBA\xD0\xB0_1.avi",  // Съёмка_1
        "\xD1\x81\xD1\x8A\xD0\xB5\xD0\xBC\xD0\xBA\xD0\xB0_2.avi",  // съемка_2
        "\xC5\xBFtill.avi",                                  // ſtill
    };
    for (const std::string& name : names) Put(name, {'x'});

    struct Case {
        const char* pattern;
        std::vector<std::string> matches;
    };
    const Case cases[] = {
        {"\xC3\xA4PFEL*", {names[0], names[1]}},
        {"STRASSE.*", {names[3]}},  // ß has no capital of one letter
        {"stra\xC3\x9F" "e.AVI", {names[2]}},
        {"\xC3\xA9t\xC3\xA9_?.avi", {names[4]}},
        {"\xC5\x93uvre.avi", {names[5]}},
        {"\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.avi", {names[6]}},  // αθήνα
        // The final sigma is no small sigma to the Windows search.
        {"\xCF\x83\xCE\xBA\xCE\xB7\xCE\xBD\xCE\xAD\xCF\x82.avi", {}},  // σκηνές
        {"\xCF\x83\xCE\xBA\xCE\xB7\xCE\xBD\xCE\xAD?.avi", {names[7]}},  // σκηνέ?
        {"\xD0\xA1\xD0\xAA\xD0\x81\xD0\x9C\xD0\x9A\xD0\x90_?.avi", {names[8]}},  // СЪЁМКА_?, not Е
        {"s*", {names[2], names[3]}},  // nor is the long s an s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string expected;
        for (const std::string& name : c.matches) expected += Opened(dir_, name);
        const ToolRun run = Run({c.pattern});
        EXPECT_EQ(SortedBlocks(run.out), SortedBlocks(expected));
        EXPECT_EQ(run.exitValue, 0);
    }
}

// The argument is split at its last "/" or "\", and the directory part is
// entered with either as a separator.
TEST_F(Names, DirectoryPartTypedWithBackslashes) {
    Put("sub1/deep/a.avi", {'x'});
    Put("sub1/b.avi", {'x'});
    const ToolRun run = Run({"sub1\\deep\\*.avi"});
    EXPECT_EQ(run.out, Opened(dir_ / "sub1" / "deep", "a.avi"));
    const ToolRun recursive = Run({"sub1\\*.AVI", "-r"});
    EXPECT_EQ(SortedBlocks(recursive.out),
              SortedBlocks(Opened(dir_ / "sub1", "b.avi") + Opened(dir_ / "sub1" / "deep", "a.avi")));
    EXPECT_EQ(Run({"nosuch\\*.avi"}).out, "Could not enter directory nosuch\\\n");
}

// A runtime that expanded wildcards itself would hand over "a.avi" as the
// pattern and "b.avi" as a tag argument: only the first file would be seen.
TEST_F(Names, PatternReachesTheToolAsTyped) {
    Put("a.avi", {'x'});
    Put("b.avi", {'x'});
    Put("sub/c.avi", {'x'});
    const ToolRun run = Run({"*.avi", "-r"});
    EXPECT_EQ(SortedBlocks(run.out),
              SortedBlocks(Opened(dir_, "a.avi") + Opened(dir_, "b.avi") + Opened(dir_ / "sub", "c.avi")));
}

}  // namespace
}  // namespace sw::e2e
