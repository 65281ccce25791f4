#include "driver/process_file.h"

#include <memory>

#include "core/output.h"
#include "driver/clip_write.h"
#include "platform/platform.h"

namespace sw {

namespace {

void RefuseAsNotRegular(const std::string& fullName) {
    Print("Could not open %s (not a regular file.)\n", fullName.c_str());
}

void RefuseAsUnwritable(const std::string& fullName) {
    Print("Could not open %s for writing (check file permissions.)\n", fullName.c_str());
}

// The open for update failed: a second open, for reading only, tells a
// clip that may not be changed from one that cannot be had at all.
void ReportFailedOpen(const platform::Directory& directory, const std::string& name, const std::string& fullName,
                      platform::FileError updateError, platform::FileSystem& files) {
    if (updateError == platform::FileError::NotRegular) {
        RefuseAsNotRegular(fullName);
        return;
    }
    const platform::OpenedFile probe = files.Open(directory, name, platform::OpenMode::ReadOnly);
    if (probe.file) {
        platform::FileStatus status;
        const bool special =
            probe.file->Status(status) == platform::FileError::None && status.kind == platform::FileKind::Other;
        probe.file->Close();
        if (special) {
            RefuseAsNotRegular(fullName);
        } else {
            RefuseAsUnwritable(fullName);
        }
    } else if (probe.error == platform::FileError::NotRegular) {
        RefuseAsNotRegular(fullName);
    } else if (updateError == platform::FileError::AccessDenied && probe.error == platform::FileError::AccessDenied) {
        // It is there, just not ours to read; "missing" would send the user
        // looking for a file that never went anywhere.
        Print("Could not open %s for reading (check file permissions.)\n", fullName.c_str());
    } else {
        Print("Could not open %s for reading (file missing.)\n", fullName.c_str());
    }
}

// Opens the entry for update and checks, on the open handle, that it is a
// clip the run may edit: whatever the name led to when the search saw it,
// the handle is what would be read and written. Null, with the reason
// printed, when it is not such a clip.
std::unique_ptr<platform::File> OpenClip(const platform::Directory& directory, const std::string& name,
                                         const std::string& fullName, platform::FileSystem& files) {
    platform::OpenedFile opened = files.Open(directory, name, platform::OpenMode::Update);
    if (!opened.file) {
        ReportFailedOpen(directory, name, fullName, opened.error, files);
        return nullptr;
    }
    platform::FileStatus status;
    if (opened.file->Status(status) != platform::FileError::None) {
        opened.file->Close();
        Print("Could not read %s (read failed.)\n", fullName.c_str());
        return nullptr;
    }
    // A pipe, a device or a socket could block the read for ever or lose
    // what it yields.
    if (status.kind == platform::FileKind::Other) {
        opened.file->Close();
        RefuseAsNotRegular(fullName);
        return nullptr;
    }
    // A clip with no write bit left is one its owner protected; root may
    // open it for update, but the mode says no. A directory never opens as
    // a file to edit either.
    if (status.kind == platform::FileKind::Directory || (status.mode & 0222u) == 0) {
        opened.file->Close();
        RefuseAsUnwritable(fullName);
        return nullptr;
    }
    return std::move(opened.file);
}

}  // namespace

void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 platform::FileSystem& files) {
    const platform::OpenedDirectory here = files.OpenDirectory(".");
    ProcessFile(here.directory, name, options, state, buffer, files);
}

void ProcessFile(const platform::Directory& directory, const std::string& name, const RunOptions& options,
                 RunState& state, FileBuffer& buffer, platform::FileSystem& files) {
    const std::string fullName = platform::FullNameInCurrentDirectory(name);

    const std::unique_ptr<platform::File> file = OpenClip(directory, name, fullName, files);
    if (!file) return;
    ++state.filesOpened;
    Print("\nopened: %s\n", fullName.c_str());

    EditClip(*file, fullName, options, state, buffer);
}

}  // namespace sw
