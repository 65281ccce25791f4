#include "driver/walker.h"

#include <array>
#include <memory>
#include <optional>

#include "driver/clip_pipeline.h"
#include "driver/process_file.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace sw {

namespace {

struct DirectorySearch {
    platform::SearchHandle handle;
    platform::DirectoryEntry entry;
};

struct WalkLevel {
    // The way back here from below, and where this level's files are
    // opened: a handle follows the directory through a rename, where ".."
    // or the old name would lead into whatever tree now stands there.
    // Shared with the clips of this level still in hand when the walk moves on.
    platform::SharedDirectory directory;
    std::string below;  // the path from the start directory
    DirectorySearch fileSearch;
    DirectorySearch dirSearch;
    bool dirSearchStarted = false;
};

// False once a visit ended the walk.
bool ProcessMatchingEntries(WalkLevel& level, const std::string& namePattern, platform::FileSystem& files,
                            const EntryVisit& visit) {
    DirectorySearch& search = level.fileSearch;
    bool goOn = true;
    search.handle = files.StartSearch(namePattern, search.entry);
    if (search.handle) {
        do {
            goOn = visit(level.directory, level.below, search.entry.name, search.entry.isDirectory);
        } while (platform::InterruptCaught() == 0 && goOn && search.handle->Next(search.entry));
    }
    search.handle.reset();
    return goOn;
}

// Names beginning with "." are never entered: that skips "." and "..", and
// hidden directories with them.
bool IsSubdirectory(const platform::DirectoryEntry& entry) {
    return entry.isDirectory && !entry.name.empty() && entry.name[0] != '.';
}

// Moves the level's "*" search on to its next subdirectory; false when it
// has none left.
bool NextSubdirectory(WalkLevel& level, platform::FileSystem& files) {
    DirectorySearch& search = level.dirSearch;
    bool found;
    if (!level.dirSearchStarted) {
        level.dirSearchStarted = true;
        search.handle = files.StartSearch("*", search.entry);
        found = static_cast<bool>(search.handle);
    } else {
        found = search.handle && search.handle->Next(search.entry);
    }
    while (found && !IsSubdirectory(search.entry)) found = search.handle->Next(search.entry);
    return found;
}

}  // namespace

void WalkFiles(const WalkRequest& request, platform::FileSystem& files, events::Sink& events,
               const EntryVisit& visit) {
    using events::Message;
    const auto tell = [&events](Message code, const std::string& name) { events.Tell(events::Make(code, name)); };
    // Searching the directory we happen to be in instead would edit files
    // the user never named.
    if (!request.startDirectory.empty() && !files.EnterTypedDirectory(request.startDirectory)) {
        tell(Message::DirectoryNotEntered, request.startDirectory);
        return;
    }

    std::array<WalkLevel, MAX_WALK_DEPTH> levels;
    int depth = 0;
    // Only a directory that is gone has no handle, and then its search
    // finds nothing either.
    levels[0].directory = std::make_shared<const platform::Directory>(files.OpenDirectory(".").directory);
    if (!levels[0].directory->IsOpen()) {
        if (!request.startDirectory.empty()) tell(Message::DirectoryNotEntered, request.startDirectory);
        return;
    }
    bool goOn = ProcessMatchingEntries(levels[0], request.namePattern, files, visit);
    if (!request.recurse) return;

    // A stop request ends the walk after the clip in hand.
    while (platform::InterruptCaught() == 0 && goOn) {
        WalkLevel& level = levels[static_cast<std::size_t>(depth)];
        if (!NextSubdirectory(level, files)) {
            level.dirSearch.handle.reset();
            level.dirSearchStarted = false;
            if (--depth < 0) return;
            // Going on from anywhere but the parent would search a wrong
            // directory, so the walk ends instead.
            if (!files.ChangeDirectory(*levels[static_cast<std::size_t>(depth)].directory)) {
                std::string here;
                if (!files.CurrentDirectory(here)) {
                    here = levels[static_cast<std::size_t>(depth)].dirSearch.entry.name;
                }
                tell(Message::DirectoryNotReturned, here);
                return;
            }
            level.directory.reset();
            continue;
        }

        const std::string& name = level.dirSearch.entry.name;
        // The table has no level beyond the last; deeper trees are skipped
        // with a message rather than silently.
        if (depth + 1 >= MAX_WALK_DEPTH) {
            tell(Message::DirectoryTooDeep, files.FullNameInCurrentDirectory(name));
            continue;
        }
        // Opened without following a link, so that a directory swapped for
        // one since the search is not entered either. Staying in the parent
        // keeps every later search where it belongs.
        WalkLevel& inner = levels[static_cast<std::size_t>(depth + 1)];
        inner.directory = std::make_shared<const platform::Directory>(files.OpenDirectory(*level.directory, name).directory);
        if (!inner.directory->IsOpen() || !files.ChangeDirectory(*inner.directory)) {
            tell(Message::DirectoryNotEntered, files.FullNameInCurrentDirectory(name));
            inner.directory.reset();
            continue;
        }
        ++depth;
        inner.below = level.below + name + platform::PathSeparator();
        inner.dirSearch.handle.reset();
        inner.dirSearchStarted = false;
        goOn = ProcessMatchingEntries(inner, request.namePattern, files, visit);
    }
}

void WalkBatch(Batch& batch) {
    const Options& options = batch.options;
    // With --jobs the clips go to the pipeline, and the walk's own messages
    // with them, to keep their places.
    std::optional<ClipPipeline> pipeline;
    if (options.jobs > 1) pipeline.emplace(batch, options.jobs);
    events::Sink& events = pipeline ? pipeline->WalkEvents() : batch.reporter.RunEvents();
    const auto handle = [&](ClipJob job) {
        if (pipeline) {
            pipeline->Add(std::move(job));
        } else {
            ProcessClip(job, batch);
        }
        return !batch.state.walkEnded;
    };
    if (batch.fileList != nullptr) {
        batch.state.filesListed = VisitListedFiles(*batch.fileList, batch.files, events, [&](const ListedClip& clip) {
            return handle(PrepareListedClip(clip, batch, events));
        });
    } else {
        WalkFiles({options.startDirectory, options.namePattern, options.Recurse()}, batch.files, events,
                  [&](const platform::SharedDirectory& directory, const std::string& below, const std::string& name,
                      bool listedAsDirectory) {
                      return handle(PrepareClip(directory, below, name, listedAsDirectory, batch, events));
                  });
    }
    if (pipeline) pipeline->Finish();
}

}  // namespace sw
