#pragma once
// Which clip a tags file's row is for. A row names a clip by its path:
// relative to the current directory (as the pattern reached it, which the
// export writes, or below the current directory), relative to the start
// directory, or in full; only a name that is no clip's path is read as a
// bare name, and a bare name that fits clips in two directories names none
// of them. Letter case is ignored as the directory search ignores it, and
// a "." step of a path is no step. A name that holds U+FFFD, the export's
// mark for a byte that is not UTF-8, names no clip.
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
    // directory with the platform's separators; `fromHere`, the paths
    // relative to the current directory. Returns the clip's number.
    std::size_t Add(std::string fullName, std::string relativePath, const std::vector<std::string>& fromHere = {});

    std::size_t size() const { return clips_.size(); }
    const std::string& FullName(std::size_t clip) const { return clips_[clip].fullName; }

    // The clips a `file` cell names: none, one, or (ambiguous) several. A
    // form equal byte for byte wins over ones equal but for letter case,
    // for a bare name only when all of them stand in its directory.
    std::vector<std::size_t> Find(std::string_view cell) const;

private:
    // The paths, read first, and the bare name.
    enum Tier { PATHS, NAMES, TIERS };
    struct Index {
        std::unordered_map<std::string, std::vector<std::size_t>> exact;
        std::unordered_map<std::string, std::vector<std::size_t>> folded;
        std::vector<std::size_t> beyondAscii;  // the clips with a form that is not ASCII
    };
    std::vector<std::size_t> FindIn(Tier tier, const std::string& key) const;
    // Every clip with a form of the tier equal to `key` but for letter case.
    std::vector<std::size_t> Folded(Tier tier, const std::string& key) const;

    struct Clip {
        std::string fullName;
        std::string directory;  // of the full name, its separators made one
        std::vector<std::string> forms[TIERS];  // separators made one
    };
    std::vector<Clip> clips_;
    Index index_[TIERS];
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
