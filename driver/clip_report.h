#pragma once
// --report: what a clip holds, read under a shared lock from a file opened
// for reading only; nothing is upgraded, fixed or written.
#include <optional>
#include <string>
#include <utility>

#include "core/file_buffer.h"
#include "core/run_types.h"
#include "metaio/clip_json.h"
#include "platform/file.h"
#include "scan/landmark_pass.h"

namespace sw {

// The clip whose head `buffer` holds, as a pass that changes nothing finds
// it. Only `file` is filled of the run's part (messages, written, error).
metaio::ClipReport DescribeClip(FileBuffer& buffer, const std::string& fullName);

// Where the record whose fields DescribeClip reports lies in `buffer`:
// behind this codec's stream, with its size and version among the bytes
// read. Empty when the clip shows none.
OptOffset ReportedRecord(FileBuffer& buffer, const PassLandmarks& found);

// The report's text, in the style of the metadata report.
void PrintClipReport(const metaio::ClipReport& clip);

// A watcher of the run (state.watcher) that would describe each clip it is
// told of: a report hands it the description it made, so that the head is
// not searched twice.
class DescriptionKeeper {
public:
    virtual ~DescriptionKeeper() = default;
    void Keep(metaio::ClipReport clip) { kept_ = std::move(clip); }

protected:
    // What was kept for this clip, else a fresh description of `buffer`;
    // nothing stays kept for the next clip.
    metaio::ClipReport Description(FileBuffer& buffer, const std::string& fullName);
    void Forget() { kept_.reset(); }

private:
    std::optional<metaio::ClipReport> kept_;
};

// Locks (shared), reads and reports the clip behind `file`, then closes it;
// `atOpen` as for EditClip.
void ReportClip(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
                FileBuffer& buffer, const platform::FileStatus* atOpen = nullptr);

}  // namespace sw
