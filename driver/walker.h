#pragma once
#include <functional>
#include <string>

#include "driver/run_state.h"
#include "events/event.h"
#include "platform/file.h"

namespace sw {

constexpr int MAX_WALK_DEPTH = 16;

// Where a walk goes: the entries matching `namePattern` in the start
// directory, and with `recurse` in every directory below it.
struct WalkRequest {
    std::string startDirectory;
    std::string namePattern;
    bool recurse = false;
};

// Handles one entry, `directory` being the current directory's handle and
// `below` the path to it from the start directory ("" there, else each
// directory's name and the platform's separator after it); false ends the
// walk after it.
using EntryVisit = std::function<bool(const platform::SharedDirectory& directory, const std::string& below,
                                      const std::string& name, bool listedAsDirectory)>;

// Visits every entry the request names; every search, directory change and
// open goes through `files`, and a directory it cannot enter or leave is
// told to `events`. A stop request ends the walk after the entry in hand.
void WalkFiles(const WalkRequest& request, platform::FileSystem& files, events::Sink& events, const EntryVisit& visit);

// The batch's walk: every entry its options name, or every file its list
// names, processed (ProcessFile), until a clip ends the walk.
void WalkBatch(Batch& batch);

}  // namespace sw
