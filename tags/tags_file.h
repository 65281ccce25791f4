#pragma once
// --tags-from=FILE: a CSV of values per clip, read and checked as a whole
// (against every matching clip, read first) before any clip is touched,
// then stored clip by clip after the command line's tags.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "events/event.h"
#include "metaio/clip_fields.h"
#include "metaio/csv.h"
#include "metaio/tag_table.h"
#include "platform/file.h"

namespace sw::tags {

// A clip of the run as it is before anything is touched.
struct Clip {
    std::string fullName;
    std::string relative;       // the path from the start directory, for a row that gives one
    // The names relative to the current directory that a row is read as
    // first: as the pattern reached the clip (what the export writes), and
    // the path below the current directory, where it lies there.
    std::vector<std::string> fromHere;
    metaio::ClipFields fields;  // all empty without a record of this codec
};

class TagsFile {
public:
    TagsFile();
    ~TagsFile();
    TagsFile(const TagsFile&) = delete;
    TagsFile& operator=(const TagsFile&) = delete;

    // Reads and checks the file itself, in `charset` unless a byte-order
    // mark names UTF-8 or UTF-16; false, with every problem told, when it
    // cannot be used.
    bool Load(const std::string& path, platform::FileSystem& files, metaio::Charset charset, events::Sink& events);

    // Checks every row against the clips the run would process: names that
    // fit no clip or several, and cells the clip would refuse. False, with
    // every problem told, when nothing may be written. Rows that name no
    // clip are told and counted in `unmatched`.
    bool Check(const std::vector<Clip>& clips, events::Sink& events);
    unsigned unmatched() const { return unmatched_; }

    // The values for the clip of this full name, or null.
    const metaio::RowPlan* ValuesFor(const std::string& fullName) const;

private:
    std::string path_;
    metaio::Charset charset_ = metaio::Charset::Utf8;
    // The file's bytes, from Load to the end of Check; its rows are read
    // from them as needed rather than kept.
    std::string text_;
    std::vector<std::unique_ptr<metaio::RowPlan>> values_;  // one per row that names a clip
    std::unordered_map<std::string, const metaio::RowPlan*> byName_;
    unsigned unmatched_ = 0;
};

}  // namespace sw::tags
