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

// What the entry came to beside its events.
struct Entry {
    bool isClip = true;
    clip::EditResult edit;
    clip::ReadResult read;
};

// The log holds clips' bytes, in which a scan could find something to
// edit: a pattern that matches the run's own log must not make it a clip.
bool IsTheUndoLog(const platform::FileStatus& status, const undo::UndoKeeper* undo) {
    return undo != nullptr && undo->IsOwnFile(status.identity.device, status.identity.file);
}

// Where the clip came from and how it is named.
struct Source {
    const platform::Directory& directory;
    const std::string& name;
    const std::string& fullName;
    bool listedAsDirectory = false;
    // A file list's name as it gives it; null for the walk's.
    const std::string* listed = nullptr;
    platform::FileError unreachable = platform::FileError::None;
    // The name the export writes: as the pattern or the list reached it.
    std::string reachedName;
};

Entry HandleEntry(const Source& source, const metaio::RowPlan* values, const seal::ClipSeals* seals,
                  const Opening& open, Batch& batch) {
    Entry entry;
    platform::FileStatus status;
    const Options& options = batch.options;
    const platform::Directory& directory = source.directory;
    const std::string& name = source.name;
    const std::string& fullName = source.fullName;
    // A listed name's directory that cannot be entered holds no file to open.
    if (source.unreachable != platform::FileError::None) {
        open.NotReadable(source.unreachable == platform::FileError::AccessDenied ? "check file permissions."
                                                                                 : "file missing.");
        return entry;
    }
    if (options.report) {
        const std::unique_ptr<platform::File> file = OpenClipToRead(directory, name, batch.files, open, status);
        if (!file) return entry;
        ++batch.state.filesOpened;
        open.events.Tell(events::Make(Message::Opened, fullName));
        entry.read = clip::ReportClip(*file, fullName, options.LockWait(), !options.csv, batch.buffer, open.events,
                                      &status, seals);
        return entry;
    }
    const std::unique_ptr<platform::File> file =
        OpenClip(directory, name, options.dryRun, batch.files, open, status);
    if (!file) return entry;
    if (IsTheUndoLog(status, batch.edit.undo)) {
        entry.isClip = false;
        return entry;
    }
    ++batch.state.filesOpened;
    open.events.Tell(events::Make(Message::Opened, fullName));
    // A listed clip is named as a run of that one clip names its argument.
    clip::EditSettings settings = batch.edit;
    if (source.listed != nullptr) settings.fileArgument = *source.listed;
    entry.edit = clip::EditClip(*file, fullName, settings, values, batch.buffer, open.events, &status, seals);
    return entry;
}

void Process(const Source& source, Batch& batch) {
    RunState& state = batch.state;
    const std::string& fullName = source.fullName;
    const metaio::RowPlan* values = batch.valuesFor ? batch.valuesFor(fullName) : nullptr;
    const bool describing = batch.reporter.WantsDescriptions();
    const bool surveying = batch.reporter.WantsFieldsWhenStored();
    if (describing || surveying) {
        // So that a clip whose head was never read shows none, not the last
        // one's. The record a run of one clip reports is a copy of its own
        // and stays, as in a run without descriptions.
        batch.buffer.bytesRead = 0;
    }
    std::optional<seal::ClipSeals> seals;
    if (batch.seals != nullptr) {
        seals = batch.seals->Find(fullName);
        // Told once, before the first clip it seals.
        for (const seal::UnreadableHistory& history : batch.seals->TakeUnreported()) {
            batch.reporter.RunEvents().Tell(
                events::Make(Message::HistoryUnreadable, history.folder, seal::ProblemText(history.problem)));
        }
    }
    const seal::ClipSeals* sealedBy = seals ? &*seals : nullptr;
    events::ClipLog told(&batch.reporter.ClipEvents());
    Entry entry =
        HandleEntry(source, values, sealedBy, Opening{fullName, source.listedAsDirectory, told, source.listed != nullptr},
                    batch);

    // The clip is done with: what the run keeps of it is taken in.
    if (entry.isClip) {
        state.tally.Count(told.outcome());
        state.tally.Raise(told.level());
        if (sealedBy != nullptr && sealedBy->Sealed() &&
            (told.outcome() == events::Outcome::Written || told.outcome() == events::Outcome::WouldWrite)) {
            ++state.tally.sealedWritten;
        }
    }
    state.stopTold = state.stopTold || entry.edit.stopTold || entry.read.stopTold;
    state.walkEnded = state.walkEnded || entry.edit.logStayedLocked;
    // Only ever the record of the last clip passed over: a report never
    // reaches back to an earlier one's.
    if (entry.edit.passed) state.reportRecord = std::move(entry.edit.reportRecord);
    const std::vector<changes::FieldChange>* wouldChange = nullptr;
    if (entry.edit.wouldWrite && entry.edit.structure) {
        state.wouldWrite.push_back({fullName, *entry.edit.structure, std::move(*entry.edit.wouldWrite),
                                    sealedBy != nullptr && sealedBy->Sealed() ? sealedBy->seals.front().folder
                                                                              : std::string()});
        wouldChange = &state.wouldWrite.back().changes;
    }

    std::optional<metaio::ClipReport> description;
    if (describing && entry.isClip && batch.buffer.bytesRead > 0) {
        description = entry.read.description ? std::move(entry.read.description)
                                             : describe::DescribeClip(batch.buffer, fullName);
    }
    std::optional<metaio::StructureCheckReport> structure;
    if (entry.edit.structure) {
        structure = metaio::StructureCheckReport{std::string(structure::VerdictName(entry.edit.structure->verdict)),
                                                 std::string(entry.edit.structure->reason)};
    }
    std::optional<metaio::ClipFields> stored;
    if (surveying && entry.isClip && batch.buffer.bytesRead > 0) {
        stored = describe::FieldsWhenStored(batch.buffer);
    }
    batch.reporter.EndClip({fullName, told, entry.isClip, description ? &*description : nullptr, structure,
                            stored ? &*stored : nullptr, wouldChange, sealedBy, source.reachedName});
}

}  // namespace

void ProcessFile(const std::string& name, Batch& batch) {
    const platform::OpenedDirectory here = batch.files.OpenDirectory(".");
    ProcessFile(here.directory, name, false, batch);
}

void ProcessFile(const platform::Directory& directory, const std::string& name, bool listedAsDirectory,
                 Batch& batch, const std::string& below) {
    // Asked for each file, not once per listing: a directory renamed while
    // its files are worked through is named where it now lies.
    const std::string fullName = batch.files.FullNameInCurrentDirectory(name);
    // The start directory as typed (it ends in a separator, or is a drive
    // alone, or is empty), so the name means the same from where the run
    // was started, wherever the card now lies.
    Process({directory, name, fullName, listedAsDirectory, nullptr, platform::FileError::None,
             batch.options.startDirectory + below + name},
            batch);
}

void ProcessListedFile(const ListedClip& clip, Batch& batch) {
    Process({clip.directory, clip.name, clip.fullName, false, &clip.listed, clip.unreachable, clip.listed}, batch);
}

}  // namespace sw
