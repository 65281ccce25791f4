#include <dirent.h>
#include <fcntl.h>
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

// From a handle of its own, so that the walk's current directory stays put
// and a directory renamed since it was opened is still the one listed.
SearchHandle OsFileSystem::SearchDirectory(const Directory& directory, std::string_view pattern, DirectoryEntry& out) {
    if (directory.descriptor_ < 0) return {};
    std::unique_ptr<ListingSearch> search(new (std::nothrow) ListingSearch(pattern));
    if (!search) return {};
    const int descriptor = ::openat(directory.descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return {};
    DIR* dir = ::fdopendir(descriptor);
    if (dir == nullptr) {
        ::close(descriptor);
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!search->Matches(entry->d_name)) continue;
        bool isDirectory = false;
#ifdef DT_UNKNOWN
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            isDirectory = entry->d_type == DT_DIR;
        } else
#endif
        {
            struct stat info;
            isDirectory = ::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        search->Add({isDirectory, entry->d_name});
    }
    ::closedir(dir);
    // "." and ".." of a directory that could be listed are directories.
    return ListingSearch::Finish(std::move(search), [](const char*) { return true; }, out);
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

NativePathParts SplitNativePath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

bool IsAbsoluteNativePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

bool SlashQuestionAsksForHelp() { return false; }

bool HasManPages() { return true; }

void UseBinaryStandardOutput() {}

}  // namespace sw::platform
