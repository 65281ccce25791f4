#pragma once
// Which clip a tags file's row is for. A row names a clip by its full name,
// its name, or its path relative to the start directory, letter case
// ignored as the directory search ignores it; a name that fits clips in
// two directories names none of them, and neither does a name that holds
// U+FFFD, the export's mark for a byte that is not UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "metaio/tag_table.h"

namespace sw::metaio {

class ClipMatcher {
public:
    // `fullName` as the run prints it; `relativePath` from the start
    // directory with the platform's separators. Returns the clip's number.
    std::size_t Add(std::string fullName, std::string relativePath);

    std::size_t size() const { return clips_.size(); }
    const std::string& FullName(std::size_t clip) const { return clips_[clip].fullName; }

    // The clips a `file` cell names: none, one, or (ambiguous) several. A
    // form equal byte for byte wins over ones equal but for letter case,
    // for a bare name only when all of them stand in its directory.
    std::vector<std::size_t> Find(std::string_view cell) const;

private:
    // Every clip with a form equal to `key` but for letter case.
    std::vector<std::size_t> Folded(const std::string& key) const;

    struct Clip {
        std::string fullName;
        std::string forms[3];  // full name, relative path, name; separators made one
        bool ascii = true;  // every form
    };
    std::vector<Clip> clips_;
    std::vector<std::size_t> beyondAscii_;  // the clips with a form that is not ASCII
    std::unordered_map<std::string, std::vector<std::size_t>> exact_;
    std::unordered_map<std::string, std::vector<std::size_t>> folded_;
};

struct TableMatch {
    // Per clip, the index into TagTable::rows of its row, if any.
    std::vector<std::optional<std::size_t>> rowOfClip;
    // Ambiguous names and a second row for one clip: nothing is to be written.
    std::vector<TableProblem> problems;
    // Rows that name no clip: reported, the run goes on.
    std::vector<TableProblem> unmatched;
};

// The rows one at a time, as MatchTable takes them, keeping per clip only
// the line of its row: a file of any length costs memory by its clips.
class RowMatcher {
public:
    explicit RowMatcher(const ClipMatcher& clips) : clips_(clips), lineOfClip_(clips.size()) {}
    enum class Fit {
        Clip,       // the row is `clip`'s own
        Unmatched,  // it names no clip; `problem` says so
        Problem,    // a name that fits several clips, or a clip's second row
    };
    struct Result {
        Fit fit = Fit::Unmatched;
        std::size_t clip = 0;
        TableProblem problem;
    };
    Result Take(const TagRow& row);

private:
    const ClipMatcher& clips_;
    std::vector<std::optional<unsigned>> lineOfClip_;
};

TableMatch MatchTable(const TagTable& table, const ClipMatcher& clips);

}  // namespace sw::metaio
