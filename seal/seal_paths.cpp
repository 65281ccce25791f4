/*
 * Cuts a full name down to the folder above it, step by step up to the root, and turns names into
 * keys that show whether one lies below another. RootLength says where a name's root ends, and
 * CutLast rests on it, so no cut goes above the root. FolderOf checks the whole name before
 * cutting, while ParentFolder only cuts. KeyBelow takes no style, so both its arguments must have
 * gone through NameKey with the same one.
 */
#include "seal/seal_paths.h"

#include <algorithm>

#include "platform/platform.h"

namespace sw::seal {

namespace {

bool Separates(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool IsShare(std::string_view path, PathStyle style) {
    return style == PathStyle::Windows && path.size() >= 2 && Separates(path[0], style) && Separates(path[1], style);
}

// The root that begins `path`: "/" or "C:\" with its separator, or
// "\\server\share" up to the separator after it; 0 for none.
std::size_t RootLength(std::string_view path, PathStyle style) {
    if (style == PathStyle::Posix) return !path.empty() && path[0] == '/' ? 1 : 0;
    // The separator is required: "C:clip" is relative to the drive's current folder, so it has no
    // root here and gets 0.
    if (path.size() >= 3 && path[1] == ':' && Separates(path[2], style) &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return 3;
    }
    if (!IsShare(path, style)) return 0;
    // In "\\nas\clips\day1" the second separator after the leading pair is at index 11, so the
    // root is the 11 characters "\\nas\clips".
    std::size_t parts = 0;
    std::size_t at = 2;
    for (; at < path.size(); ++at) {
        if (Separates(path[at], style) && ++parts == 2) break;
    }
    return at;
}

// Every part is a name: none empty, "." or "..". A share's server and
// share are parts too, and "\\?\" is no share.
bool IsPlainAbsolute(std::string_view path, PathStyle style) {
    const std::size_t root = RootLength(path, style);
    if (root == 0 || path.find('\0') != std::string_view::npos) return false;
    std::string_view rest = path.substr(IsShare(path, style) ? 2 : root);
    if (rest.empty()) return true;
    if (IsShare(path, style) && rest.rfind("?", 0) == 0 && rest.size() >= 2 && Separates(rest[1], style)) return false;
    for (;;) {
        const auto cut = static_cast<std::size_t>(
            std::find_if(rest.begin(), rest.end(), [style](char c) { return Separates(c, style); }) - rest.begin());
        const std::string_view part = rest.substr(0, cut);
        // An empty part also refuses a doubled or trailing separator: "/a/" leaves an empty part
        // after "a".
        if (part.empty() || part == "." || part == "..") return false;
        if (cut == rest.size()) return true;
        rest.remove_prefix(cut + 1);
    }
}

// Cut at the last separator; a root keeps its own.
std::optional<std::string> CutLast(std::string_view path, PathStyle style) {
    const std::size_t root = RootLength(path, style);
    if (root == 0 || path.size() <= root) return std::nullopt;
    // The root holds a separator, so the search backwards stops. Taking the larger of cut and root
    // keeps the root whole: "/a" is cut at 0 but gives "/", while "C:\clips\a.mov" gives
    // "C:\clips".
    std::size_t cut = path.size() - 1;
    while (!Separates(path[cut], style)) --cut;
    return std::string(path.substr(0, std::max(cut, root)));
}

}  // namespace

PathStyle NativeStyle() { return platform::PathSeparator() == '\\' ? PathStyle::Windows : PathStyle::Posix; }

std::optional<std::string> FolderOf(std::string_view fullName, PathStyle style) {
    if (!IsPlainAbsolute(fullName, style)) return std::nullopt;
    return CutLast(fullName, style);
}

std::optional<std::string> ParentFolder(std::string_view folder, PathStyle style) { return CutLast(folder, style); }

std::string NameKey(std::string_view name, PathStyle style) {
    if (style == PathStyle::Posix) return std::string(name);
    std::string key = platform::FoldCase(name);
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

std::optional<std::string> KeyBelow(std::string_view folderKey, std::string_view nameKey) {
    if (folderKey.empty() || nameKey.size() <= folderKey.size() || nameKey.substr(0, folderKey.size()) != folderKey) {
        return std::nullopt;
    }
    std::size_t from = folderKey.size();
    if (folderKey.back() != '/') {
        // The folder must end at a separator: "/clips" also begins "/clips2/a", but the next
        // character there is "2".
        if (nameKey[from] != '/') return std::nullopt;
        ++from;
    }
    if (from >= nameKey.size()) return std::nullopt;
    return std::string(nameKey.substr(from));
}

}  // namespace sw::seal
