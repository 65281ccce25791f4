#include "clip/read_clip.h"

#include "clip/clip_head.h"
#include "describe/clip_description.h"
#include "write/lock_wait.h"

namespace sw::clip {

ReadResult ReportClip(platform::File& file, const std::string& fullName, std::chrono::milliseconds lockWait,
                      bool tellReport, bool tellStop, FileBuffer& buffer, events::Sink& events,
                      const platform::FileStatus* atOpen, const seal::ClipSeals* seals) {
    ReadResult out;
    // Shared: a report never waits for another report, only for an edit.
    bool waited = false;
    const write::LockResult outcome = write::WaitForLock(file, {platform::LockKind::Shared, lockWait}, &waited);
    switch (outcome) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: {
            // Read as the editing pass reads a clip; a head that ends or fails
            // early is said to be unread instead of described, here and
            // for --json and --csv. An edit that held the lock meanwhile may
            // have changed the clip.
            std::optional<metaio::ClipReport> clip;
            UseClipHead(file, fullName, buffer, waited ? nullptr : atOpen, events,
                        [&](const platform::FileStatus*) { clip = describe::DescribeClip(buffer, fullName); });
            if (!clip) break;
            if (buffer.loadFailure() != LoadFailure::None) {
                buffer.bytesRead = 0;
                events.Tell(
                    events::Make(events::Message::ReadFailed, fullName, LoadFailureReason(buffer.loadFailure())));
                break;
            }
            if (seals != nullptr) clip->seals = metaio::SealReports(*seals);
            if (tellReport) describe::TellClipReport(*clip, events);
            out.description = std::move(clip);
            break;
        }
        case write::LockResult::Busy:
        case write::LockResult::Stopped: {
            const bool stopped = TellLockNotHeld(outcome, fullName, tellStop, events);
            (tellStop ? out.stopTold : out.stoppedWaiting) = stopped;
            break;
        }
    }
    CloseClip(file, fullName, events);
    return out;
}

}  // namespace sw::clip
