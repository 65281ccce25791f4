#include <string>

#include "platform/file.h"
#include "platform/platform.h"

namespace sw::platform {

OpenedFile FileSystem::OpenRegular(const std::string& path, OpenMode mode) {
    OpenedFile probe = Open(path, OpenMode::ReadOnly);
    if (!probe.file) return probe;
    FileStatus before;
    FileError error = probe.file->Status(before);
    probe.file->Close();
    if (error != FileError::None) return {nullptr, error};
    if (before.kind == FileKind::Directory) return {nullptr, FileError::IsDirectory};
    if (before.kind != FileKind::Regular) return {nullptr, FileError::NotRegular};
    if (mode == OpenMode::ReadOnly) return Open(path, mode);
    OpenedFile opened = Open(path, mode == OpenMode::UpdateOrCreate ? OpenMode::Update : mode);
    if (!opened.file) return opened;
    FileStatus after;
    error = opened.file->Status(after);
    if (error == FileError::None && after.identity == before.identity) return opened;
    opened.file->Close();
    // Another file took the name between the two opens.
    return {nullptr, error == FileError::None ? FileError::NotRegular : error};
}

std::string FileSystem::FullNameInCurrentDirectory(std::string_view name) {
    std::string directory;
    if (!CurrentDirectory(directory)) return std::string(name);
    return JoinDirectoryEntry(directory, name);
}

}  // namespace sw::platform
