#include "platform/listing_search.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace sw::platform {

bool ListingSearch::Matches(std::string_view name) {
    sawDot_ = sawDot_ || name == ".";
    sawDotDot_ = sawDotDot_ || name == "..";
    return MatchPattern(pattern_, name);
}

SearchHandle ListingSearch::Finish(std::unique_ptr<ListingSearch> search, bool (*isDirectory)(const char* name),
                                   DirectoryEntry& out) {
    // Some file systems do not list them; the search promises both.
    if (!search->sawDot_ && MatchPattern(search->pattern_, ".")) search->Add({isDirectory("."), "."});
    if (!search->sawDotDot_ && MatchPattern(search->pattern_, "..")) search->Add({isDirectory(".."), ".."});
    std::vector<DirectoryEntry>& entries = search->entries_;
    if (entries.empty()) return {};
    // A fixed order makes a run repeatable whatever the file system does.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    out = entries[0];
    search->next_ = 1;
    return search;
}

bool ListingSearch::Next(DirectoryEntry& out) {
    if (next_ >= entries_.size()) return false;
    out = entries_[next_++];
    return true;
}

}  // namespace sw::platform
