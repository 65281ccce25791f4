#pragma once
// What the Windows search and the Windows file calls agree on; included
// after platform/windows_headers.h by both.
#include <cstddef>
#include <string>
#include <string_view>

namespace sw::platform::win32 {

// A symbolic link, junction or mount point to a directory is not walked
// into, as a directory link is not on other platforms: it may loop back up
// the tree or lead onto a volume the user did not name. Only a system tag
// that is no link (a cloud placeholder, say) still counts as a directory;
// an unknown tag, or none where the system leaves it unset, counts as a link.
inline bool IsWalkableReparsePoint(DWORD tag) {
    return IsReparseTagMicrosoft(tag) && !IsReparseTagNameSurrogate(tag);
}

// A path with a NUL in it would reach the system cut short and name some
// other file or directory; it names nothing.
inline bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Names are UTF-8 throughout the tool; the W calls take UTF-16, without
// the A calls' limit of 260 characters. Bytes that are not UTF-8 become
// U+FFFD, as the A calls under the manifest's UTF-8 code page make them.
inline std::wstring Wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

inline std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// A name of at least this many characters needs the long-path prefix where
// the system has not lifted the old limit (248 for a directory, 260 for a
// file, each with room for its NUL).
constexpr std::size_t kLongName = MAX_PATH - 12;

// `path` for a W call that opens or inspects it. A path whose full name is
// long is handed over as that full name with the prefix that lifts the old
// limit; made full first, because the prefix also turns off the resolving
// of ".", ".." and "/". The manifest's long-path awareness lifts the limit
// on its own only where it is switched on system-wide.
inline std::wstring WidePath(std::string_view path) {
    std::wstring wide = Wide(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed || length < kLongName) return wide;
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return wide;
}

}  // namespace sw::platform::win32
