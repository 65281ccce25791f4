#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace sw::platform {

// The whole listing is taken at the start, so that the walk may change the
// current directory while a search is still open.
class Search {
public:
    std::vector<DirectoryEntry> entries;
    std::size_t next = 0;
};

void SearchCloser::operator()(Search* s) const { delete s; }

namespace {

bool IsDirectory(const char* name) {
    // lstat: a link to a directory is not a directory here, so the walk
    // never follows one (and can never loop); a link to a file is the file.
    struct stat info;
    return ::lstat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

// The listing's own type spares a call per entry; a link, and a file
// system that gives no type, are asked as ever.
bool IsDirectory(const dirent& entry) {
#ifdef DT_UNKNOWN
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return entry.d_type == DT_DIR;
#endif
    return IsDirectory(entry.d_name);
}

}  // namespace

SearchHandle StartSearch(std::string_view pattern, DirectoryEntry& out) {
    SearchHandle search(new (std::nothrow) Search);
    if (!search) return {};
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return {};
    bool sawDot = false;
    bool sawDotDot = false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        sawDot = sawDot || name == ".";
        sawDotDot = sawDotDot || name == "..";
        if (MatchPattern(pattern, name)) search->entries.push_back({IsDirectory(*entry), std::string(name)});
    }
    ::closedir(dir);
    // Some file systems do not list them; the search promises both.
    if (!sawDot && MatchPattern(pattern, ".")) search->entries.push_back({IsDirectory("."), "."});
    if (!sawDotDot && MatchPattern(pattern, "..")) search->entries.push_back({IsDirectory(".."), ".."});
    if (search->entries.empty()) return {};
    // A fixed order makes a run repeatable whatever the file system does.
    std::sort(search->entries.begin(), search->entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    out = search->entries[0];
    search->next = 1;
    return search;
}

bool NextEntry(Search& search, DirectoryEntry& out) {
    if (search.next >= search.entries.size()) return false;
    out = search.entries[search.next++];
    return true;
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool EnterTypedDirectory(const std::string& path) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return ChangeDirectory(native);
}

bool CurrentDirectory(std::string& out) {
    std::vector<char> text(512);
    for (;;) {
        if (::getcwd(text.data(), text.size()) != nullptr) {
            out = text.data();
            return true;
        }
        if (errno != ERANGE) return false;
        text.resize(text.size() * 2);
    }
}

char PathSeparator() { return '/'; }

void UseBinaryStandardOutput() {}

}  // namespace sw::platform
