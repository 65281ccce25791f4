#include "driver/process_file.h"

#include <memory>
#include <optional>

#include "clip/read_clip.h"
#include "describe/clip_description.h"
#include "events/clip_log.h"

namespace sw {

namespace {

using events::Message;

// How an open is refused and what it comes to: a failed open of a clip is
// its failure; of a directory, only a refusal (no clip was there to miss).
struct Opening {
    const std::string& fullName;
    bool listedAsDirectory;
    events::Sink& events;
    // Named by a file list, which says a directory is no regular file
    // rather than asking to check permissions, as a pattern's match always has.
    bool listed = false;

    // Not a clip at all, so refused rather than failed.
    void NotRegular() const { events.Tell(events::Make(Message::NotRegular, fullName)); }
    void IsADirectory() const {
        if (listed) return NotRegular();
        NotWritable(true);
    }
    void Failed(events::Event event, bool directory = false) const {
        if (directory || listedAsDirectory) event.effect = {events::Outcome::Skipped, events::ExitLevel::Refused};
        events.Tell(event);
    }
    void NotWritable(bool directory = false) const { Failed(events::Make(Message::NotWritable, fullName), directory); }
    void NotReadable(const char* how) const { Failed(events::Make(Message::NotReadable, fullName, how)); }
};

// The open for update failed: a second open, for reading only, tells a
// clip that may not be changed from one that cannot be had at all.
void TellFailedOpen(const platform::Directory& directory, const std::string& name, platform::FileError updateError,
                    platform::FileSystem& files, const Opening& open) {
    if (updateError == platform::FileError::NotRegular) return open.NotRegular();
    // Windows refuses a directory with no word of what it is to the probe
    // either; a list's is said to be no regular file on every system.
    if (updateError == platform::FileError::IsDirectory && open.listed) return open.NotRegular();
    const platform::OpenedFile probe = files.Open(directory, name, platform::OpenMode::ReadOnly);
    if (probe.file) {
        platform::FileStatus status;
        const bool known = probe.file->Status(status) == platform::FileError::None;
        probe.file->Close();
        if (known && status.kind == platform::FileKind::Other) {
            open.NotRegular();
        } else if (known && status.kind == platform::FileKind::Directory) {
            // Also one reached by a link, which the listing does not call a
            // directory: still no clip to miss.
            open.IsADirectory();
        } else {
            open.NotWritable();
        }
    } else if (probe.error == platform::FileError::NotRegular) {
        open.NotRegular();
    } else if (updateError == platform::FileError::AccessDenied && probe.error == platform::FileError::AccessDenied) {
        // It is there, just not ours to read; "missing" would send the user
        // looking for a file that never went anywhere.
        open.NotReadable("check file permissions.");
    } else {
        open.NotReadable("file missing.");
    }
}

// The open handle's status; on failure the clip is closed and told as
// unreadable.
bool StatusOf(platform::File& file, const Opening& open, platform::FileStatus& status) {
    if (file.Status(status) == platform::FileError::None) return true;
    file.Close();
    open.events.Tell(events::Make(Message::ReadFailed, open.fullName, "read failed."));
    return false;
}

// Opens the entry for update and checks, on the open handle, that it is a
// clip the run may edit: whatever the name led to when the search saw it,
// the handle is what would be read and written. Null, with the reason
// told, when it is not such a clip. A dry run opens for reading only,
// after asking whether the open for update would be let through, so that it
// refuses what a real run refuses, in the same words.
std::unique_ptr<platform::File> OpenClip(const platform::Directory& directory, const std::string& name,
                                         bool dryRun, platform::FileSystem& files, const Opening& open,
                                         platform::FileStatus& status) {
    platform::OpenedFile opened;
    if (dryRun) {
        opened.error = files.CheckOpen(directory, name, platform::OpenMode::Update);
        if (opened.error == platform::FileError::None) opened = files.Open(directory, name, platform::OpenMode::ReadOnly);
    } else {
        opened = files.Open(directory, name, platform::OpenMode::Update);
    }
    if (!opened.file) {
        TellFailedOpen(directory, name, opened.error, files, open);
        return nullptr;
    }
    if (!StatusOf(*opened.file, open, status)) return nullptr;
    // A pipe, a device or a socket could block the read for ever or lose
    // what it yields.
    if (status.kind == platform::FileKind::Other) {
        opened.file->Close();
        open.NotRegular();
        return nullptr;
    }
    // A clip with no write bit left is one its owner protected; root may
    // open it for update, but the mode says no. A directory never opens as
    // a file to edit either.
    if (status.kind == platform::FileKind::Directory && open.listed) {
        opened.file->Close();
        open.NotRegular();
        return nullptr;
    }
    if (status.kind == platform::FileKind::Directory || (status.mode & 0222u) == 0) {
        opened.file->Close();
        open.NotWritable();
        return nullptr;
    }
    return std::move(opened.file);
}

// For a report: opened for reading only, so that a clip the user may not
// write can still be shown.
std::unique_ptr<platform::File> OpenClipToRead(const platform::Directory& directory, const std::string& name,
                                               platform::FileSystem& files, const Opening& open,
                                               platform::FileStatus& status) {
    platform::OpenedFile opened = files.Open(directory, name, platform::OpenMode::ReadOnly);
    if (!opened.file) {
        if (opened.error == platform::FileError::NotRegular ||
            (opened.error == platform::FileError::IsDirectory && open.listed)) {
            open.NotRegular();
        } else {
            open.NotReadable(opened.error == platform::FileError::AccessDenied ? "check file permissions."
                                                                               : "file missing.");
        }
        return nullptr;
    }
    if (!StatusOf(*opened.file, open, status)) return nullptr;
    if (status.kind != platform::FileKind::Regular) {
        opened.file->Close();
        open.NotRegular();
        return nullptr;
    }
    return std::move(opened.file);
}

// The log holds clips' bytes, in which a scan could find something to
// edit: a pattern that matches the run's own log must not make it a clip.
bool IsTheUndoLog(const platform::FileStatus& status, const undo::UndoKeeper* undo) {
    return undo != nullptr && undo->IsOwnFile(status.identity.device, status.identity.file);
}

void HandleEntry(const ClipJob& job, const Batch& batch, FileBuffer& buffer, const Opening& open, ClipEntry& entry) {
    platform::FileStatus status;
    const Options& options = batch.options;
    const platform::Directory& directory = *job.directory;
    // A listed name's directory that cannot be entered holds no file to open.
    if (job.unreachable != platform::FileError::None) {
        open.NotReadable(job.unreachable == platform::FileError::AccessDenied ? "check file permissions."
                                                                              : "file missing.");
        return;
    }
    if (options.report) {
        const std::unique_ptr<platform::File> file = OpenClipToRead(directory, job.name, batch.files, open, status);
        if (!file) return;
        entry.opened = true;
        open.events.Tell(events::Make(Message::Opened, job.fullName));
        entry.read = clip::ReportClip(*file, job.fullName, options.LockWait(), !options.csv,
                                      batch.edit.stopBetweenClips, buffer, open.events, &status, job.SealedBy());
        return;
    }
    const std::unique_ptr<platform::File> file =
        OpenClip(directory, job.name, options.dryRun, batch.files, open, status);
    if (!file) return;
    if (IsTheUndoLog(status, batch.edit.undo)) {
        entry.isClip = false;
        return;
    }
    entry.opened = true;
    open.events.Tell(events::Make(Message::Opened, job.fullName));
    // A listed clip is named as a run of that one clip names its argument.
    clip::EditSettings settings = batch.edit;
    if (job.listed) settings.fileArgument = *job.listed;
    entry.edit =
        clip::EditClip(*file, job.fullName, settings, job.values, buffer, open.events, &status, job.SealedBy());
    entry.edited = true;
}

}  // namespace

namespace {

// What every job finds for its clip before the work: its row, its seals.
ClipJob Prepared(ClipJob job, const Batch& batch, events::Sink& runEvents) {
    if (batch.valuesFor) job.values = batch.valuesFor(job.fullName);
    if (batch.seals != nullptr) {
        job.seals = batch.seals->Find(job.fullName);
        // Told once, before the first clip it seals.
        for (const seal::UnreadableHistory& history : batch.seals->TakeUnreported()) {
            runEvents.Tell(events::Make(Message::HistoryUnreadable, history.folder, seal::ProblemText(history.problem)));
        }
    }
    return job;
}

}  // namespace

ClipJob PrepareClip(const platform::SharedDirectory& directory, const std::string& below, const std::string& name,
                    bool listedAsDirectory, const Batch& batch, events::Sink& runEvents) {
    ClipJob job;
    job.directory = directory;
    job.name = name;
    job.listedAsDirectory = listedAsDirectory;
    // Asked for each file, not once per listing: a directory renamed while
    // its files are worked through is named where it now lies.
    job.fullName = batch.files.FullNameInCurrentDirectory(name);
    // The start directory as typed (it ends in a separator, or is a drive
    // alone, or is empty), so the name means the same from where the run
    // was started, wherever the card now lies.
    job.reachedName = batch.options.startDirectory + below + name;
    return Prepared(std::move(job), batch, runEvents);
}

ClipJob PrepareListedClip(const ListedClip& clip, const Batch& batch, events::Sink& runEvents) {
    ClipJob job;
    job.directory = clip.directory;
    job.name = clip.name;
    job.fullName = clip.fullName;
    job.listed = clip.listed;
    job.unreachable = clip.unreachable;
    job.reachedName = clip.listed;
    return Prepared(std::move(job), batch, runEvents);
}

void WorkOnClip(const ClipJob& job, const Batch& batch, FileBuffer& buffer, ClipWork& work) {
    const bool describing = batch.reporter.WantsDescriptions();
    const bool surveying = batch.reporter.WantsFieldsWhenStored();
    // So that a clip whose head was never read shows none, not the last
    // one's. The record a run of one clip reports is a copy of its own and
    // stays, as in a run without descriptions.
    if (describing || surveying) buffer.bytesRead = 0;
    ClipEntry& entry = work.entry;
    HandleEntry(job, batch, buffer, Opening{job.fullName, job.listedAsDirectory, work.log, job.listed.has_value()},
                entry);
    if (describing && entry.isClip && buffer.bytesRead > 0) {
        work.description = entry.read.description ? std::move(entry.read.description)
                                                  : describe::DescribeClip(buffer, job.fullName);
    }
    if (surveying && entry.isClip && buffer.bytesRead > 0) work.stored = describe::FieldsWhenStored(buffer);
}

void TakeInClip(const ClipJob& job, ClipWork& work, Batch& batch, bool replay) {
    RunState& state = batch.state;
    ClipEntry& entry = work.entry;
    const seal::ClipSeals* sealedBy = job.SealedBy();
    if (entry.isClip) {
        state.tally.Count(work.log.outcome());
        state.tally.Raise(work.log.level());
        if (sealedBy != nullptr && sealedBy->Sealed() &&
            (work.log.outcome() == events::Outcome::Written || work.log.outcome() == events::Outcome::WouldWrite)) {
            ++state.tally.sealedWritten;
        }
    }
    if (entry.opened) ++state.filesOpened;
    state.stopTold = state.stopTold || entry.edit.stopTold || entry.read.stopTold;
    state.walkEnded = state.walkEnded || entry.edit.logStayedLocked;
    // Only ever the record of the last clip passed over: a report never
    // reaches back to an earlier one's.
    if (entry.edit.passed) state.reportRecord = std::move(entry.edit.reportRecord);
    const std::vector<changes::FieldChange>* wouldChange = nullptr;
    if (entry.edit.wouldWrite && entry.edit.structure) {
        state.wouldWrite.push_back({job.fullName, *entry.edit.structure, std::move(*entry.edit.wouldWrite),
                                    sealedBy != nullptr && sealedBy->Sealed() ? sealedBy->seals.front().folder
                                                                              : std::string()});
        wouldChange = &state.wouldWrite.back().changes;
    }
    std::optional<metaio::StructureCheckReport> structure;
    if (entry.edit.structure) {
        structure = metaio::StructureCheckReport{std::string(structure::VerdictName(entry.edit.structure->verdict)),
                                                 std::string(entry.edit.structure->reason)};
    }
    const report::ClipRecord record{job.fullName,
                                    work.log,
                                    entry.isClip,
                                    work.description ? &*work.description : nullptr,
                                    structure,
                                    work.stored ? &*work.stored : nullptr,
                                    wouldChange,
                                    sealedBy,
                                    job.reachedName};
    if (replay) {
        report::Replay(batch.reporter, record);
    } else {
        batch.reporter.EndClip(record);
    }
}

void ProcessClip(const ClipJob& job, Batch& batch) {
    // The clip's events are printed as they come.
    ClipWork work(&batch.reporter.ClipEvents());
    WorkOnClip(job, batch, batch.buffer, work);
    // The clip is done with: what the run keeps of it is taken in.
    TakeInClip(job, work, batch, false);
}

void ProcessFile(const std::string& name, Batch& batch) {
    const auto here = std::make_shared<const platform::Directory>(batch.files.OpenDirectory(".").directory);
    ProcessFile(here, name, false, batch);
}

void ProcessFile(const platform::SharedDirectory& directory, const std::string& name, bool listedAsDirectory,
                 Batch& batch, const std::string& below) {
    ProcessClip(PrepareClip(directory, below, name, listedAsDirectory, batch, batch.reporter.RunEvents()), batch);
}

void ProcessListedFile(const ListedClip& clip, Batch& batch) {
    ProcessClip(PrepareListedClip(clip, batch, batch.reporter.RunEvents()), batch);
}

}  // namespace sw
