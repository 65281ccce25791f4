#pragma once
// The clips a list names (--files-from), a source of clips beside the walk:
// read whole before anything is touched, then handed one by one, in the
// list's order, to the same per-clip steps the walk feeds.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "platform/file.h"

namespace sw {

struct FileList {
    std::vector<std::string> names;
    // Why the list cannot be used (the reason of "Could not read file
    // list"); empty when it can.
    std::string problem;
};

// The names in a list's bytes, each kept byte for byte: one a line (a CR
// before the line end is dropped, as a list written on Windows has one),
// or each ended by a NUL byte; an empty name names nothing and is passed
// over. A UTF-8 byte-order mark at the start is no part of the first name.
FileList ReadFileList(std::string_view bytes, bool nulSeparated);

// The list `path` names ("-": standard input), read and split.
FileList LoadFileList(const std::string& path, bool nulSeparated);

// One name of the list as the per-clip steps take it: `name` in
// `directory`, which is the current directory, told as `fullName`.
// `unreachable` says why the name's directory part could not be entered
// (then `directory` is the one the run started in and `name` the whole
// name); None when it could.
struct ListedClip {
    // Held while the clip is in hand, after the list has moved on.
    const platform::SharedDirectory& directory;
    const std::string& name;
    const std::string& fullName;
    // As the list gives it, for a message that names the clip as a run of
    // one clip names its file argument.
    const std::string& listed;
    platform::FileError unreachable;
};

// False ends the list after this clip.
using ListedVisit = std::function<bool(const ListedClip& clip)>;

// Visits the list's names in order, each file once: a later name of a
// file visited before (the same full name) is told to `events` and passed
// over. Relative names are taken from the current directory, which is
// left as it was found. A stop request ends the list after the clip in
// hand. Returns how many files were visited.
std::size_t VisitListedFiles(const FileList& list, platform::FileSystem& files, events::Sink& events,
                             const ListedVisit& visit);

}  // namespace sw
