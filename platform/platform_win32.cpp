#include "platform/platform.h"

#include "platform/windows_headers.h"

#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/win32_shared.h"

// The tool expands "*" and "?" itself, in every directory it visits, so the
// C runtime must hand the arguments over as typed: expanded, "*.avi" would
// become the first matching name and the others tag arguments. MinGW-w64
// leaves this off unless it was built otherwise; it is stated here so that
// no runtime default decides it.
extern "C" {
int _dowildcard = 0;
}

namespace sw::platform {

namespace {

// The system's own search, which matches the names itself.
class FindSearch final : public Search {
public:
    explicit FindSearch(std::string_view wanted) : pattern(wanted) {}
    ~FindSearch() override {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
    FindSearch(const FindSearch&) = delete;
    FindSearch& operator=(const FindSearch&) = delete;

    bool Next(DirectoryEntry& out) override;

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string pattern;
};

// Names arrive as UTF-8 (the manifest makes it the process code page), so
// the console must show UTF-8 too or printed names turn into garbage. The
// console belongs to the user's shell, so its code page is put back at exit.
// Critical-error boxes ("no disk in drive") would stall a batch run that
// nobody is watching; a failed search or open is reported instead.
class ProcessSetup {
public:
    ProcessSetup() {
        ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        savedOutputCodePage_ = ::GetConsoleOutputCP();  // 0 without a console
        if (savedOutputCodePage_ != 0 && savedOutputCodePage_ != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
    }
    ~ProcessSetup() {
        if (savedOutputCodePage_ != 0 && savedOutputCodePage_ != CP_UTF8) {
            std::fflush(stdout);
            ::SetConsoleOutputCP(savedOutputCodePage_);
        }
    }
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;

private:
    UINT savedOutputCodePage_ = 0;
};

const ProcessSetup processSetup;

using win32::HasNul;

void Fill(const WIN32_FIND_DATAW& found, std::string name, DirectoryEntry& out) {
    const DWORD attributes = found.dwFileAttributes;
    out.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
                       win32::IsWalkableReparsePoint(found.dwReserved0));
    out.name = std::move(name);
}

// The W search, since a name of 260 UTF-16 characters can take up to three
// times as many bytes in UTF-8, more than the A search's record holds.
std::string NameOf(const wchar_t* text, std::size_t capacity) {
    return win32::Utf8(std::wstring_view(text, ::wcsnlen(text, capacity)));
}

// The system also matches a name through its short 8.3 alias, so "*.avi"
// would find "take1.avi_orig" (alias TAKE1~1.AVI), a backup the user never
// named. Such an alias-only match is refused; everything else the system
// returns is taken as it stands, its own finer rules ("*.*" matching a name
// without a dot, say) included.
bool Accept(const FindSearch& search, const WIN32_FIND_DATAW& found, DirectoryEntry& out) {
    std::string name = NameOf(found.cFileName, std::size(found.cFileName));
    const std::string alias = NameOf(found.cAlternateFileName, std::size(found.cAlternateFileName));
    if (!alias.empty() && !MatchPattern(search.pattern, name) && MatchPattern(search.pattern, alias)) return false;
    Fill(found, std::move(name), out);
    return true;
}

bool FindSearch::Next(DirectoryEntry& out) {
    if (handle == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        // Fresh each time: not every system fills in every member.
        WIN32_FIND_DATAW found{};
        if (!::FindNextFileW(handle, &found)) return false;
        if (Accept(*this, found, out)) return true;
    }
}

// Without the long-path prefix, which the current directory does not take;
// deep below the old limit it holds where long paths are switched on.
bool EnterPath(const std::string& path) {
    if (path.empty() || HasNul(path)) return false;
    return ::SetCurrentDirectoryW(win32::Wide(path).c_str()) != 0;
}

}  // namespace

SearchHandle OsFileSystem::StartSearch(std::string_view pattern, DirectoryEntry& out) {
    if (pattern.empty() || HasNul(pattern)) return {};
    std::unique_ptr<FindSearch> search(new (std::nothrow) FindSearch(pattern));
    if (!search) return {};
    WIN32_FIND_DATAW found{};
    search->handle = ::FindFirstFileW(win32::WidePath(search->pattern).c_str(), &found);
    if (search->handle == INVALID_HANDLE_VALUE) return {};
    if (Accept(*search, found, out) || search->Next(out)) return search;
    return {};
}

// The system's search by the directory's full path, which the current
// directory does not enter into.
SearchHandle OsFileSystem::SearchDirectory(const Directory& directory, std::string_view pattern, DirectoryEntry& out) {
    if (directory.path_.empty() || pattern.empty() || HasNul(pattern)) return {};
    std::unique_ptr<FindSearch> search(new (std::nothrow) FindSearch(pattern));
    if (!search) return {};
    WIN32_FIND_DATAW found{};
    search->handle = ::FindFirstFileW(win32::WidePath(JoinDirectoryEntry(directory.path_, pattern)).c_str(), &found);
    if (search->handle == INVALID_HANDLE_VALUE) return {};
    if (Accept(*search, found, out) || search->Next(out)) return search;
    return {};
}

// A directory of another file system holds no path to enter.
bool OsFileSystem::ChangeDirectory(const Directory& directory) {
    return !directory.path_.empty() && EnterPath(directory.path_);
}

bool OsFileSystem::CurrentDirectory(std::string& out) {
    // The W call: the A one stops at 260 characters, and a walk may have
    // gone deeper than that.
    std::wstring wide(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
        if (length == 0) break;
        if (length < wide.size()) {
            wide.resize(length);
            out = win32::Utf8(wide);
            return !out.empty();
        }
        wide.resize(length);  // the size needed, its NUL included
    }
    out.clear();
    return false;
}

bool OsFileSystem::EnterTypedDirectory(const std::string& path) {
    return EnterPath(NativeSeparators(path));
}

std::string NativeSeparators(std::string_view path) { return std::string(path); }

char PathSeparator() { return '\\'; }

bool SlashQuestionAsksForHelp() { return true; }

bool HasManPages() { return false; }

NativePathParts SplitNativePath(std::string_view path) {
    PathParts parts = SplitPath(path);
    return {parts.drive + parts.directory, parts.name + parts.extension};
}

bool IsAbsoluteNativePath(std::string_view path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (!path.empty() && separator(path[0])) return true;
    return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

void UseBinaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace sw::platform
