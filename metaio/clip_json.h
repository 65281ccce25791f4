#pragma once
// The JSON Lines a run writes with --json: one object per clip, then one
// for the run. doc/json-schema.md describes every key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "changes/field_changes.h"
#include "events/tally.h"
#include "metaio/clip_fields.h"
#include "seal/seal.h"

namespace sw::metaio {

// Width and height as the file announces them and as the first frame is
// encoded; each pair empty where the pass did not get to it.
struct FrameSizes {
    struct Pair {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    std::optional<Pair> avih;     // the main header
    std::optional<Pair> bitmap;   // the video stream's BITMAPINFOHEADER (signed)
    std::optional<Pair> encoded;  // the first frame's own words
};

// One metadata item of the first frame.
struct FrameItem {
    std::uint32_t fourcc = 0;  // first character in the low byte
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    std::string payload;  // as far as it lies inside the bytes read
};

// What the structure check made of the edit before the write.
struct StructureCheckReport {
    std::string verdict;  // "sound", "unchecked" or "broken"
    std::string reason;
};

// An ASC MHL history that seals the clip.
struct SealReport {
    std::string folder;   // the managed folder, a full name
    std::string through;  // the nested history's folder it seals the clip through; empty for none
    // Its newest generation; none when it cannot be read.
    std::optional<unsigned> generation;
    // Each format it records for the clip, with the hash the clip was
    // sealed with (its original), in the order first recorded.
    std::vector<std::pair<std::string, std::string>> hashes;
    std::optional<std::string> unreadable;  // why it cannot be read
};

// The seals as the reports show them, the nearest history first.
std::vector<SealReport> SealReports(const seal::ClipSeals& seals);

// Why a clip that holds this codec's stream is left alone, where a run
// can tell.
enum class NotHandled : std::uint8_t {
    No,
    CodecStreamNotFirst,  // the first stream list is another stream's
};

// "this codec's stream is not the first stream; not handled"; empty for No.
std::string_view NotHandledText(NotHandled why);

struct ClipReport {
    std::string file;  // the full name, exactly as printed
    bool codec = false;
    NotHandled notHandled = NotHandled::No;  // the clip's `reason`
    std::optional<ClipFields> record;  // empty: no record of this codec was found
    FrameSizes frame;
    std::optional<std::vector<FrameItem>> items;  // empty: the pass did not reach a first frame
    std::vector<std::string> messages;            // the text run's lines for this clip, without "\n"
    bool written = false;
    // What became of the clip ("written", "would write", ...) and, for one
    // skipped, refused or failed, the words that decided it.
    std::string outcome = "unchanged";
    std::optional<std::string> outcomeReason;
    std::optional<std::string> error;
    std::optional<StructureCheckReport> structure;  // empty: no edit was checked
    // A dry run's changes of a clip it would write; empty for any other.
    std::optional<std::vector<changes::FieldChange>> changes;
    // The histories that seal it; none where the run did not look (a run
    // without a long option, a build without the seal check).
    std::optional<std::vector<SealReport>> seals;
};

std::string ClipJsonLine(const ClipReport& clip);

// "restored", "would restore", "already as it was", "left alone", "failed"
struct UndoVerdict {
    std::string file;
    std::string verdict;
    std::string message;  // the lines a text run prints for it, joined by "; "
};

// A clip an undo run reached.
struct UndoClipReport {
    std::string file;
    std::string verdict;
    std::optional<std::string> reason;  // why a clip was left alone
    std::vector<std::string> messages;  // as in ClipReport
    bool written = false;
    std::optional<std::string> error;
};

std::string UndoClipJsonLine(const UndoClipReport& clip);

// What an undo run made of its log.
struct UndoLogReport {
    struct Stretch {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::string file;  // as given
    bool usable = false;
    std::uint64_t records = 0;
    std::vector<Stretch> skipped;  // stretches that are no whole record
    std::vector<std::string> warnings;  // of the log as a whole, as printed
};

// The version of the keys the objects carry; it grows when a key is added
// or changes its meaning.
constexpr int JSON_SCHEMA_VERSION = 2;

struct RunReport {
    // Its clip counts are the summary line's.
    events::RunTally summary;
    std::optional<std::string> unknownOption;
    std::vector<UndoVerdict> undo;
    std::optional<UndoLogReport> undoLog;  // an undo run's only
    std::vector<std::string> messages;  // lines that belong to no clip
    int exitValue = 0;
};

std::string RunJsonLine(const RunReport& run);

// Printed text cut into its lines, each without its "\n"; an empty line
// stays as an empty string, so that adding "\n" to each gives the text back.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace sw::metaio
