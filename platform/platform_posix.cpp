#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "platform/file.h"
#include "platform/listing_search.h"
#include "platform/platform.h"

namespace sw::platform {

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

bool EnterPath(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace

// The whole listing is taken at the start, so that the walk may change the
// current directory while a search is still open.
SearchHandle OsFileSystem::StartSearch(std::string_view pattern, DirectoryEntry& out) {
    std::unique_ptr<ListingSearch> search(new (std::nothrow) ListingSearch(pattern));
    if (!search) return {};
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        if (search->Matches(entry->d_name)) search->Add({IsDirectory(*entry), entry->d_name});
    }
    ::closedir(dir);
    return ListingSearch::Finish(std::move(search), IsDirectory, out);
}

bool OsFileSystem::EnterTypedDirectory(const std::string& path) { return EnterPath(NativeSeparators(path)); }

bool OsFileSystem::CurrentDirectory(std::string& out) {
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

std::string NativeSeparators(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

char PathSeparator() { return '/'; }

bool SlashQuestionAsksForHelp() { return false; }

void UseBinaryStandardOutput() {}

}  // namespace sw::platform
