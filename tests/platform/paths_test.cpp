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

// Letters beyond ASCII fold as the Windows search folds them (the table's
// exceptions included), so that one pattern picks the same files anywhere.
TEST(MatchPattern, FoldsLettersBeyondAsciiAsTheWindowsSearchDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        // German, French, Greek, Cyrillic.
        {"\xC3\xA4pfel.avi", "\xC3\x84PFEL.AVI", true},                 // äpfel / ÄPFEL
        {"stra\xC3\x9F" "e*", "STRASSE.avi", false},                      // ß has no one-letter capital
        {"stra\xC3\x9F" "e*", "STRA\xE1\xBA\x9E" "E.avi", false},        // nor is ẞ its capital here
        {"\xC3\xA9t\xC3\xA9_*.avi", "\xC3\x89T\xC3\x89_1.avi", true},  // été / ÉTÉ
        {"*\xC5\x93uvre*", "CH\xC5\x92UVRE.avi", true},                  // œ / Œ
        // αθήνα* / ΑΘΉΝΑ.avi
        {"\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1*", "\xCE\x91\xCE\x98\xCE\x89\xCE\x9D\xCE\x91.avi", true},
        // съём?.avi / СЪЁМК.avi
        {"\xD1\x81\xD1\x8A\xD1\x91\xD0\xBC?.avi", "\xD0\xA1\xD0\xAA\xD0\x81\xD0\x9C\xD0\x9A.avi", true},
        {"\xD0\xB5*", "\xD0\x81.avi", false},                            // е is not ё
        // Where Unicode folds and the Windows search does not.
        {"\xC5\xBF.avi", "S.avi", false},       // ſ / S
        {"\xC4\xB1.avi", "I.avi", false},       // ı / I
        {"\xC2\xB5.avi", "\xCE\x9C.avi", false},  // µ / Μ
        {"\xC2\xB5.avi", "\xCE\xBC.avi", false},  // µ / μ
        {"\xCF\x82.avi", "\xCE\xA3.avi", false},  // ς / Σ
        {"\xCF\x82.avi", "\xCF\x83.avi", false},  // ς / σ
        {"\xCF\x83.avi", "\xCE\xA3.avi", true},   // σ / Σ
        {"\xC7\x85.avi", "\xC7\x84.avi", false},  // ǅ / Ǆ
        {"\xF0\x90\x90\xA8.avi", "\xF0\x90\x90\x80.avi", false},  // Deseret, beyond U+FFFF
        // Where both fold.
        {"\xC7\x86.avi", "\xC7\x84.avi", true},        // ǆ / Ǆ
        {"\xE2\x93\x90.avi", "\xE2\x92\xB6.avi", true},  // ⓐ / Ⓐ
        {"\xE1\xBE\x80.avi", "\xE1\xBE\x88.avi", true},  // ᾀ / ᾈ
        // As stored: a precomposed letter is not its decomposed spelling.
        {"\xC3\xA4.avi", "a\xCC\x88.avi", false},
        {"a?.avi", "a\xCC\x88.avi", true},
        // A malformed byte is a character of its own and matches only itself.
        {"\xC3.avi", "\xC3.avi", true},
        {"\xC3.avi", "\xC3\xA4.avi", false},
        {"\xE4pfel.avi", "\xC4pfel.avi", false},
        {"\xE4pfel.avi", "\xE4PFEL.AVI", true},
        {"?.avi", "\xE2\x82.avi", true},    // a broken-off character is one
        {"??.avi", "\xC0\x80.avi", true},   // an overlong form is two bytes
        {"?.avi", "\xED\xA0\x80.avi", false},
        {"*\xA4.avi", "\xC3\xA4.avi", false},  // never half a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches);
        // Folded names are equal exactly where the search takes one for the other.
        if (std::string_view(c.pattern).find_first_of("*?") == std::string_view::npos) {
            EXPECT_EQ(FoldCase(c.pattern) == FoldCase(c.name), c.matches) << "FoldCase";
        }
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

// As the tool makes full names, and nothing a directory other than the
// name's own could resolve.
TEST(IsPlainAbsolutePath, TakesOnlyAFullNameAsTheToolMakesIt) {
    const bool windows = PathSeparator() == '\\';
    struct Case {
        const char* path;
        bool posix;
        bool windows;
    };
    const Case cases[] = {
        {"/clips/a.avi", true, false},
        {"/a.avi", true, false},
        {"/clips/day 1/A\\B.avi", true, false},  // a backslash is part of a POSIX name
        {"C:\\clips\\a.avi", false, true},
        {"c:/clips/a.avi", false, true},
        {"\\\\server\\share\\a.avi", false, true},
        {"", false, false},
        {"/", false, false},
        {"clips/a.avi", false, false},
        {"./a.avi", false, false},
        {"/clips/../a.avi", false, false},
        {"/clips/./a.avi", false, false},
        {"/clips//a.avi", false, false},
        {"/clips/a.avi/", false, false},
        {"/clips/..", false, false},
        {"C:clips\\a.avi", false, false},
        {"C:\\clips\\..\\a.avi", false, false},
        {"\\\\?\\C:\\a.avi", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainAbsolutePath(c.path), windows ? c.windows : c.posix) << c.path;
    }
    EXPECT_FALSE(IsPlainAbsolutePath(std::string("/clips/a\0.avi", 14)));
}

}  // namespace
}  // namespace sw::platform
