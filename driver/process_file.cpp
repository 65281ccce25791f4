#include "driver/process_file.h"

#include <memory>

#include "core/output.h"
#include "driver/clip_report.h"
#include "driver/clip_write.h"
#include "platform/file.h"

namespace sw {

namespace {

// Not a clip at all, so refused rather than failed.
void RefuseAsNotRegular(const std::string& fullName, RunState& state) {
    Print("Could not open %s (not a regular file.)\n", fullName.c_str());
    state.Record({events::Outcome::Skipped, events::ExitLevel::Refused});
}

// A failed open of a clip; of a directory, only a refusal (no clip was
// there to miss).
void RecordFailedOpen(RunState& state, bool directory = false) {
    if (directory || state.entryIsDirectory) {
        state.Record({events::Outcome::Skipped, events::ExitLevel::Refused});
    } else {
        state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
    }
}

void RefuseAsUnwritable(const std::string& fullName, RunState& state, bool directory = false) {
    Print("Could not open %s for writing (check file permissions.)\n", fullName.c_str());
    RecordFailedOpen(state, directory);
}

void FailToRead(const std::string& fullName, const char* how, RunState& state) {
    Print("Could not open %s for reading (%s)\n", fullName.c_str(), how);
    RecordFailedOpen(state);
}

// The open for update failed: a second open, for reading only, tells a
// clip that may not be changed from one that cannot be had at all.
void ReportFailedOpen(const platform::Directory& directory, const std::string& name, const std::string& fullName,
                      platform::FileError updateError, platform::FileSystem& files, RunState& state) {
    if (updateError == platform::FileError::NotRegular) {
        RefuseAsNotRegular(fullName, state);
        return;
    }
    const platform::OpenedFile probe = files.Open(directory, name, platform::OpenMode::ReadOnly);
    if (probe.file) {
        platform::FileStatus status;
        const bool known = probe.file->Status(status) == platform::FileError::None;
        probe.file->Close();
        if (known && status.kind == platform::FileKind::Other) {
            RefuseAsNotRegular(fullName, state);
        } else if (known && status.kind == platform::FileKind::Directory) {
            // Also one reached by a link, which the listing does not call a
            // directory: still no clip to miss.
            RefuseAsUnwritable(fullName, state, true);
        } else {
            RefuseAsUnwritable(fullName, state);
        }
    } else if (probe.error == platform::FileError::NotRegular) {
        RefuseAsNotRegular(fullName, state);
    } else if (updateError == platform::FileError::AccessDenied && probe.error == platform::FileError::AccessDenied) {
        // It is there, just not ours to read; "missing" would send the user
        // looking for a file that never went anywhere.
        FailToRead(fullName, "check file permissions.", state);
    } else {
        FailToRead(fullName, "file missing.", state);
    }
}

// The open handle's status; on failure the clip is closed, reported as
// unreadable and counted as failed.
bool StatusOf(platform::File& file, const std::string& fullName, RunState& state, platform::FileStatus& status) {
    if (file.Status(status) == platform::FileError::None) return true;
    file.Close();
    Print("Could not read %s (read failed.)\n", fullName.c_str());
    state.Record({events::Outcome::Failed, events::ExitLevel::Failed});
    return false;
}

// Opens the entry for update and checks, on the open handle, that it is a
// clip the run may edit: whatever the name led to when the search saw it,
// the handle is what would be read and written. Null, with the reason
// printed, when it is not such a clip. A dry run opens for reading only,
// after asking whether the open for update would be let through, so that it
// refuses what a real run refuses, in the same words.
std::unique_ptr<platform::File> OpenClip(const platform::Directory& directory, const std::string& name,
                                         const std::string& fullName, const RunOptions& options,
                                         platform::FileSystem& files, RunState& state, platform::FileStatus& status) {
    platform::OpenedFile opened;
    if (options.dryRun) {
        opened.error = files.CheckOpen(directory, name, platform::OpenMode::Update);
        if (opened.error == platform::FileError::None) opened = files.Open(directory, name, platform::OpenMode::ReadOnly);
    } else {
        opened = files.Open(directory, name, platform::OpenMode::Update);
    }
    if (!opened.file) {
        ReportFailedOpen(directory, name, fullName, opened.error, files, state);
        return nullptr;
    }
    if (!StatusOf(*opened.file, fullName, state, status)) return nullptr;
    // A pipe, a device or a socket could block the read for ever or lose
    // what it yields.
    if (status.kind == platform::FileKind::Other) {
        opened.file->Close();
        RefuseAsNotRegular(fullName, state);
        return nullptr;
    }
    // A clip with no write bit left is one its owner protected; root may
    // open it for update, but the mode says no. A directory never opens as
    // a file to edit either.
    if (status.kind == platform::FileKind::Directory || (status.mode & 0222u) == 0) {
        opened.file->Close();
        RefuseAsUnwritable(fullName, state);
        return nullptr;
    }
    return std::move(opened.file);
}

// For a report: opened for reading only, so that a clip the user may not
// write can still be shown.
std::unique_ptr<platform::File> OpenClipToRead(const platform::Directory& directory, const std::string& name,
                                               const std::string& fullName, platform::FileSystem& files,
                                               RunState& state, platform::FileStatus& status) {
    platform::OpenedFile opened = files.Open(directory, name, platform::OpenMode::ReadOnly);
    if (!opened.file) {
        if (opened.error == platform::FileError::NotRegular) {
            RefuseAsNotRegular(fullName, state);
        } else {
            FailToRead(fullName,
                       opened.error == platform::FileError::AccessDenied ? "check file permissions." : "file missing.",
                       state);
        }
        return nullptr;
    }
    if (!StatusOf(*opened.file, fullName, state, status)) return nullptr;
    if (status.kind != platform::FileKind::Regular) {
        opened.file->Close();
        RefuseAsNotRegular(fullName, state);
        return nullptr;
    }
    return std::move(opened.file);
}

// The log holds clips' bytes, in which a scan could find something to
// edit: a pattern that matches the run's own log must not make it a clip.
bool IsTheUndoLog(const platform::FileStatus& status, const RunState& state) {
    return state.undo != nullptr && state.undo->IsOwnFile(status.identity.device, status.identity.file);
}

// False for an entry that is no clip of the run (its own undo log).
bool HandleEntry(const platform::Directory& directory, const std::string& name, const std::string& fullName,
                 const RunOptions& options, RunState& state, FileBuffer& buffer, platform::FileSystem& files) {
    platform::FileStatus status;
    if (options.report) {
        const std::unique_ptr<platform::File> file = OpenClipToRead(directory, name, fullName, files, state, status);
        if (!file) return true;
        ++state.filesOpened;
        Print("\nopened: %s\n", fullName.c_str());
        ReportClip(*file, fullName, options, state, buffer, &status);
        return true;
    }
    const std::unique_ptr<platform::File> file = OpenClip(directory, name, fullName, options, files, state, status);
    if (!file) return true;
    if (IsTheUndoLog(status, state)) {
        state.clipOpen = false;  // no clip, so not counted as one either
        return false;
    }
    ++state.filesOpened;
    Print("\nopened: %s\n", fullName.c_str());
    EditClip(*file, fullName, options, state, buffer, &status);
    return true;
}

}  // namespace

void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 platform::FileSystem& files) {
    const platform::OpenedDirectory here = files.OpenDirectory(".");
    ProcessFile(here.directory, name, options, state, buffer, files);
}

void ProcessFile(const platform::Directory& directory, const std::string& name, const RunOptions& options,
                 RunState& state, FileBuffer& buffer, platform::FileSystem& files) {
    // Asked for each file, not once per listing: a directory renamed while
    // its files are worked through is named where it now lies.
    const std::string fullName = files.FullNameInCurrentDirectory(name);
    state.BeginClip();
    state.clipValues = options.valuesFor ? options.valuesFor(fullName) : nullptr;
    if (state.watcher == nullptr) {
        HandleEntry(directory, name, fullName, options, state, buffer, files);
        state.EndClip();
        return;
    }
    state.watcher->BeginClip(fullName);
    // So that a clip whose head was never read shows none, not the last one's.
    buffer.bytesRead = 0;
    const bool isClip = HandleEntry(directory, name, fullName, options, state, buffer, files);
    state.EndClip();
    if (isClip) state.watcher->EndClip(&buffer);
}

}  // namespace sw
