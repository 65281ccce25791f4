#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace sw::platform {
namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

TEST(SplitPath, SplitsIntoDriveDirectoryNameAndExtension) {
    const SplitCase cases[] = {
        {"C:\\clips\\day1\\*.avi", "C:", "\\clips\\day1\\", "*", ".avi"},
        {"C:x.avi", "C:", "", "x", ".avi"},
        {"*.avi", "", "", "*", ".avi"},
        {"D:\\x\\", "D:", "\\x\\", "", ""},
        {"/home/u/clips/a.avi", "", "/home/u/clips/", "a", ".avi"},
        {"clips/sub\\x.avi", "", "clips/sub\\", "x", ".avi"},
        {"a.b.c", "", "", "a.b", ".c"},
        {"dir.v2/clip", "", "dir.v2/", "clip", ""},
        {".avi", "", "", "", ".avi"},
        {"C", "", "", "C", ""},
        {"", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
        EXPECT_EQ(JoinPath(parts), c.path);
    }
}

TEST(MatchPattern, FollowsTheWildcardRulesIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"clip.avi", "CLIP.AVI", true},
        {"*.AVI", "take1.avi", true},
        {"*.avi", "take1.avix", false},
        {"*.avi", ".avi", true},
        {"*.avi", "avi", false},
        {"*", "", true},
        {"*", ".", true},
        {"*", "..", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**x", "x", true},
        {"Szene_?.avi", "Szene_\xC3\xA4.avi", true},
        {"Szene_??.avi", "Szene_\xC3\xA4.avi", false},
        {"*?.avi", "\xC3\xA4.avi", true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        // Only "*" and "?" stand for other characters.
        {"[ab].avi", "a.avi", false},
        {"[ab].avi", "[AB].avi", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches);
    }
}

TEST(JoinDirectoryEntry, NeverDoublesASeparator) {
    const std::string sep(1, PathSeparator());
    struct Case {
        std::string directory;
        std::string expected;
    };
    const Case cases[] = {
        {"/", "/a.avi"},
        {"C:\\", "C:\\a.avi"},
        {"/clips/", "/clips/a.avi"},
        {"/clips", "/clips" + sep + "a.avi"},
        {"C:\\clips", "C:\\clips" + sep + "a.avi"},
        {"", "a.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(JoinDirectoryEntry(c.directory, "a.avi"), c.expected);
    }
}

}  // namespace
}  // namespace sw::platform
