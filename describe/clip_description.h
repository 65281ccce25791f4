#pragma once
// What a clip holds, as --report, --json and --csv show it: found by a pass
// that changes nothing, from the head as it is in the buffer.
#include <string>

#include "core/file_buffer.h"
#include "events/event.h"
#include "metaio/clip_json.h"
#include "scan/landmark_pass.h"

namespace sw::describe {

// The clip whose head `buffer` holds, as a pass that changes nothing finds
// it. Only `file` is filled of the run's part (messages, written, error).
metaio::ClipReport DescribeClip(FileBuffer& buffer, const std::string& fullName);

// Where the record whose fields DescribeClip reports lies in `buffer`:
// behind this codec's stream, with its size and version among the bytes
// read. Empty when the clip shows none.
OptOffset ReportedRecord(FileBuffer& buffer, const PassLandmarks& found);

// The fields the run will find in the clip's record when it stores a tags
// file's row: an old record's as its upgrade leaves them (the flags
// derived afresh, the gains of a version 3 set to 1), so that each cell is
// held against what it would replace. None when the clip shows no record.
std::optional<metaio::ClipFields> FieldsWhenStored(FileBuffer& buffer);

// The report's lines, in the style of the metadata report.
void TellClipReport(const metaio::ClipReport& clip, events::Sink& events);

}  // namespace sw::describe
