#include "driver/walker.h"

#include <array>

#include "core/output.h"
#include "driver/process_file.h"
#include "platform/file.h"
#include "platform/interrupt.h"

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
    platform::Directory directory;
    DirectorySearch fileSearch;
    DirectorySearch dirSearch;
    bool dirSearchStarted = false;
};

void ProcessMatchingEntries(WalkLevel& level, const RunOptions& options, RunState& state, FileBuffer& buffer,
                            platform::FileSystem& files) {
    DirectorySearch& search = level.fileSearch;
    search.handle = files.StartSearch(options.namePattern, search.entry);
    if (search.handle) {
        do {
            state.entryIsDirectory = search.entry.isDirectory;
            ProcessFile(level.directory, search.entry.name, options, state, buffer, files);
            state.entryIsDirectory = false;
        } while (platform::InterruptCaught() == 0 && !state.walkEnded && search.handle->Next(search.entry));
    }
    search.handle.reset();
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

void WalkFiles(const RunOptions& options, RunState& state, FileBuffer& buffer, platform::FileSystem& files) {
    // Searching the directory we happen to be in instead would edit files
    // the user never named.
    if (!options.startDirectory.empty() && !files.EnterTypedDirectory(options.startDirectory)) {
        Print("Could not enter directory %s\n", options.startDirectory.c_str());
        return;
    }

    std::array<WalkLevel, MAX_WALK_DEPTH> levels;
    int depth = 0;
    // Only a directory that is gone has no handle, and then its search
    // finds nothing either.
    levels[0].directory = files.OpenDirectory(".").directory;
    if (!levels[0].directory.IsOpen()) {
        if (!options.startDirectory.empty()) Print("Could not enter directory %s\n", options.startDirectory.c_str());
        return;
    }
    ProcessMatchingEntries(levels[0], options, state, buffer, files);
    if (!options.recurse) return;

    // A stop request ends the walk after the clip in hand.
    while (platform::InterruptCaught() == 0 && !state.walkEnded) {
        WalkLevel& level = levels[static_cast<std::size_t>(depth)];
        if (!NextSubdirectory(level, files)) {
            level.dirSearch.handle.reset();
            level.dirSearchStarted = false;
            if (--depth < 0) return;
            // Going on from anywhere but the parent would search a wrong
            // directory, so the walk ends instead.
            if (!files.ChangeDirectory(levels[static_cast<std::size_t>(depth)].directory)) {
                std::string here;
                if (!files.CurrentDirectory(here)) {
                    here = levels[static_cast<std::size_t>(depth)].dirSearch.entry.name;
                }
                Print("Could not return to the directory above %s\n", here.c_str());
                return;
            }
            level.directory = platform::Directory();
            continue;
        }

        const std::string& name = level.dirSearch.entry.name;
        // The table has no level beyond the last; deeper trees are skipped
        // with a message rather than silently.
        if (depth + 1 >= MAX_WALK_DEPTH) {
            Print("Directory %s is nested too deeply and was not entered\n",
                  files.FullNameInCurrentDirectory(name).c_str());
            continue;
        }
        // Opened without following a link, so that a directory swapped for
        // one since the search is not entered either. Staying in the parent
        // keeps every later search where it belongs.
        WalkLevel& inner = levels[static_cast<std::size_t>(depth + 1)];
        inner.directory = files.OpenDirectory(level.directory, name).directory;
        if (!inner.directory.IsOpen() || !files.ChangeDirectory(inner.directory)) {
            Print("Could not enter directory %s\n", files.FullNameInCurrentDirectory(name).c_str());
            inner.directory = platform::Directory();
            continue;
        }
        ++depth;
        inner.dirSearch.handle.reset();
        inner.dirSearchStarted = false;
        ProcessMatchingEntries(inner, options, state, buffer, files);
    }
}

}  // namespace sw
