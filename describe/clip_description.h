#pragma once
// What a clip holds, as --report, --json and --csv show it: found by a pass
// that changes nothing, from the head as it is in the buffer.
#include <string>

#include "core/file_buffer.h"
#include "events/event.h"
#include "metaio/clip_json.h"

namespace sw::describe {

// The clip whose head `buffer` holds, as a pass that changes nothing finds
// it. Only `file` is filled of the run's part (messages, written, error).
metaio::ClipReport DescribeClip(FileBuffer& buffer, const std::string& fullName);

// The report's lines, in the style of the metadata report.
void TellClipReport(const metaio::ClipReport& clip, events::Sink& events);

}  // namespace sw::describe
