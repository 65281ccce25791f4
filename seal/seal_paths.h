#pragma once
// Where a clip lies as a history sees it: the folders above its full name
// up to the root, and its path below one of them as a manifest writes it.
// Pure string rules, for either platform's names (the tests hold Windows
// names to them on any machine).
#include <optional>
#include <string>
#include <string_view>

namespace sw::seal {

// POSIX: "/" separates, names are compared byte for byte. Windows: "/" and
// "\" separate, a name is rooted at a drive ("C:\") or a share
// ("\\server\share"), and letter case is folded as its search folds it.
enum class PathStyle : bool { Posix, Windows };
PathStyle NativeStyle();

// The folder that holds `fullName`; nothing when the name is not a plain
// absolute one (IsPlainAbsolutePath's rule) or is the root itself.
std::optional<std::string> FolderOf(std::string_view fullName, PathStyle style);
// The folder above `folder`; nothing at the root of its drive, share or file system.
std::optional<std::string> ParentFolder(std::string_view folder, PathStyle style);
// What two spellings of one name share: the name itself (POSIX), or its
// case folded and "/" for "\" (Windows); for a full name or a path below a
// folder alike. A manifest's paths are looked up by their keys.
std::string NameKey(std::string_view name, PathStyle style);
// The key of a name below a folder, from the two keys ("/"-separated);
// nothing when it is not below it.
std::optional<std::string> KeyBelow(std::string_view folderKey, std::string_view nameKey);

}  // namespace sw::seal
