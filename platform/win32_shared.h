#pragma once
// What the Windows search and the Windows file calls agree on; included
// after <windows.h> by both.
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

}  // namespace sw::platform::win32
