#pragma once
// The platform's path rules and its standard output (open files and
// directories, the directory search and the current directory are the
// FileSystem's, in platform/file.h).
#include <string>
#include <string_view>

namespace sw::platform {

// A path typed with either separator, written with the platform's own:
// on POSIX a "\" becomes "/", as SplitPath cuts there too; Windows takes
// both as they are.
std::string NativeSeparators(std::string_view path);

// The separator the platform joins a directory and a name with.
char PathSeparator();

// Whether "/?" asks a program for its help, as it does on Windows.
bool SlashQuestionAsksForHelp();
// Whether the installed tool's manual is read with man (not on Windows).
bool HasManPages();

// A path split into a drive ("X:" or empty), a directory part (up to and
// including the last "/" or "\", or empty), a name and an extension
// (from the name's last "." on, or empty).
struct PathParts {
    std::string drive;
    std::string directory;
    std::string name;
    std::string extension;
};
PathParts SplitPath(std::string_view path);
std::string JoinPath(const PathParts& parts);

// A path the system takes as it is (a name a file list gives, not one
// typed as the file argument), cut after its last separator: on POSIX only
// "/" separates, and a "\" is part of a name; Windows cuts at "/", "\" and
// after a drive.
struct NativePathParts {
    std::string directory;  // up to and including the last separator; empty for none
    std::string name;
};
NativePathParts SplitNativePath(std::string_view path);
// Whether such a path is taken from the root or a drive rather than from
// the current directory.
bool IsAbsoluteNativePath(std::string_view path);

// Joins a directory and an entry name with the platform's separator,
// never doubling one that the directory already ends in.
std::string JoinDirectoryEntry(std::string_view directory, std::string_view name);

// An absolute path as the tool makes a full name: from the root (POSIX) or
// a drive or share (Windows), without an empty, "." or ".." part, which
// would be resolved against something other than the name itself.
bool IsPlainAbsolutePath(std::string_view path);

// Standard output with no newline translation: Windows' text mode puts a
// CR before every LF, inside a CSV's quoted cells too, where it would change
// the value a spreadsheet reads. Does nothing elsewhere; call it before the
// first output.
void UseBinaryStandardOutput();

// "*" / "?" matching with letter case folded as the Windows search folds
// it (case_table.h), as the directory search uses it. Names are UTF-8.
bool MatchPattern(std::string_view pattern, std::string_view name);

// `name` with its letter case folded as MatchPattern folds it: two names
// the Windows search takes for one fold to the same bytes. A byte that is
// no part of a well-formed character stays as it is.
std::string FoldCase(std::string_view name);

}  // namespace sw::platform
