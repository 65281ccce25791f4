#pragma once
// The only code that knows the operating system: directory search, the
// current directory and the platform's path rules (open files and
// directories are in platform/file.h).
#include <memory>
#include <string>
#include <string_view>

namespace sw::platform {

// What a directory search returns for one entry.
struct DirectoryEntry {
    // A link to a directory is no directory here: the walk never follows one.
    bool isDirectory = false;
    std::string name;
};

class Search;  // opaque search state
struct SearchCloser {
    void operator()(Search* s) const;
};
// Empty when nothing matches or the search cannot be made.
using SearchHandle = std::unique_ptr<Search, SearchCloser>;

// Searches the current directory for `pattern` ("*" any run, "?" one
// character, letter case ignored). Fills `out` with the first entry.
SearchHandle StartSearch(std::string_view pattern, DirectoryEntry& out);
// Fills `out` with the next entry; false when the search is exhausted.
bool NextEntry(Search& search, DirectoryEntry& out);

bool ChangeDirectory(const std::string& path);
// Enters a directory path as typed on the command line, where "/" and "\"
// both separate, as SplitPath cuts them; on POSIX a "\" is read as "/".
// The walk enters the subdirectories it finds with ChangeDirectory, since
// there a "\" may be part of a name.
bool EnterTypedDirectory(const std::string& path);
// False when the current directory cannot be had.
bool CurrentDirectory(std::string& out);

// The separator the platform joins a directory and a name with.
char PathSeparator();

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

// Joins a directory and an entry name with the platform's separator,
// never doubling one that the directory already ends in.
std::string JoinDirectoryEntry(std::string_view directory, std::string_view name);

// An entry of the current directory by its full name; the bare name when
// the current directory cannot be had, which still names the same entry.
std::string FullNameInCurrentDirectory(std::string_view name);

// Standard output with no newline translation: Windows' text mode puts a
// CR before every LF, inside a CSV's quoted cells too, where it would change
// the value a spreadsheet reads. Does nothing elsewhere; call it before the
// first output.
void UseBinaryStandardOutput();

// "*" / "?" matching with letter case folded as the Windows search folds
// it (case_table.h), as the directory search uses it. Names are UTF-8.
bool MatchPattern(std::string_view pattern, std::string_view name);

}  // namespace sw::platform
