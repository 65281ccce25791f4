#pragma once
// --tags-from=FILE: a CSV of values per clip, read and checked as a whole
// (against every matching clip, read first) before any clip is touched,
// then stored clip by clip after the command line's tags.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/run_types.h"
#include "metaio/clip_matcher.h"
#include "metaio/tag_table.h"
#include "platform/file.h"

namespace sw {

class TagsFile {
public:
    TagsFile();
    ~TagsFile();
    TagsFile(const TagsFile&) = delete;
    TagsFile& operator=(const TagsFile&) = delete;

    // Reads and checks the file itself, in `charset` unless a byte-order
    // mark names UTF-8 or UTF-16; false, with every problem printed, when
    // it cannot be used.
    bool Load(const std::string& path, platform::FileSystem& files,
              metaio::Charset charset = metaio::Charset::Utf8);

    // Walks the clips the run would process, reading each under a shared
    // lock, and checks every row against them: names that fit no clip or
    // several, and cells the clip would refuse. False, with every problem
    // printed, when nothing may be written. Rows that name no clip are
    // printed and counted in `unmatched`. Leaves the current directory as
    // it found it.
    bool Check(const RunOptions& options, FileBuffer& buffer, platform::FileSystem& files);
    unsigned unmatched() const { return unmatched_; }

    // The values for the clip of this full name, or null.
    const RecordValues* ValuesFor(const std::string& fullName) const;

private:
    class RowValues;

    std::string path_;
    metaio::Charset charset_ = metaio::Charset::Utf8;
    // The file's bytes, from Load to the end of Check; its rows are read
    // from them as needed rather than kept.
    std::string text_;
    std::vector<std::unique_ptr<RowValues>> values_;  // one per row that names a clip
    std::unordered_map<std::string, const RowValues*> byName_;
    unsigned unmatched_ = 0;
};

}  // namespace sw
