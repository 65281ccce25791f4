#pragma once
// The search the tool makes itself over a directory's listing, where the
// system gives none to match names with (POSIX), and a test's file system
// with it: the names that match the pattern, "." and ".." among them where
// they match even when the listing leaves them out, in ascending byte order.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace sw::platform {

class ListingSearch final : public Search {
public:
    explicit ListingSearch(std::string_view pattern) : pattern_(pattern) {}

    // Whether a listed name matches the pattern; only then is it Add-ed, so
    // that what a name that does not match is never has to be asked.
    bool Matches(std::string_view name);
    void Add(DirectoryEntry entry) { entries_.push_back(std::move(entry)); }

    // Once the listing is through: adds "." and ".." where they match and it
    // lacked them, each a directory as `isDirectory` says, and fills `out`
    // with the first entry. Empty when nothing matched.
    static SearchHandle Finish(std::unique_ptr<ListingSearch> search, bool (*isDirectory)(const char* name),
                               DirectoryEntry& out);

    bool Next(DirectoryEntry& out) override;

private:
    std::string pattern_;
    std::vector<DirectoryEntry> entries_;
    std::size_t next_ = 0;
    bool sawDot_ = false;
    bool sawDotDot_ = false;
};

}  // namespace sw::platform
