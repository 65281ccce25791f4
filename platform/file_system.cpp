#include <string>

#include "platform/file.h"
#include "platform/platform.h"

namespace sw::platform {

SearchHandle FileSystem::StartSearch(std::string_view, DirectoryEntry&) { return {}; }

bool FileSystem::ChangeDirectory(const Directory&) { return false; }

bool FileSystem::EnterTypedDirectory(const std::string&) { return false; }

bool FileSystem::CurrentDirectory(std::string&) { return false; }

std::string FileSystem::FullNameInCurrentDirectory(std::string_view name) {
    std::string directory;
    if (!CurrentDirectory(directory)) return std::string(name);
    return JoinDirectoryEntry(directory, name);
}

}  // namespace sw::platform
