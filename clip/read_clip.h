#pragma once
// --report: what a clip holds, read under a shared lock from a file opened
// for reading only; nothing is upgraded, fixed or written.
#include <chrono>
#include <optional>
#include <string>

#include "core/file_buffer.h"
#include "events/event.h"
#include "metaio/clip_json.h"
#include "platform/file.h"
#include "seal/seal.h"

namespace sw::clip {

struct ReadResult {
    // The clip as a pass that changes nothing finds it; none when its head
    // could not be read whole.
    std::optional<metaio::ClipReport> description;
    // A stop request was answered while the lock was waited for.
    bool stopTold = false;
    // A stop request ended the wait, to be told by the run (`tellStop` false).
    bool stoppedWaiting = false;
};

// Locks (shared), reads and describes the clip behind `file`, tells its
// report's lines when `tellReport`, then closes it; `atOpen` and `seals`
// as for EditClip; `tellStop` as EditSettings::stopBetweenClips.
ReadResult ReportClip(platform::File& file, const std::string& fullName, std::chrono::milliseconds lockWait,
                      bool tellReport, bool tellStop, FileBuffer& buffer, events::Sink& events,
                      const platform::FileStatus* atOpen = nullptr, const seal::ClipSeals* seals = nullptr);

}  // namespace sw::clip
