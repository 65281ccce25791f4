#include "clip/clip_head.h"

#include <algorithm>

namespace sw::clip {

using events::Message;
using platform::FileError;

const char* LoadFailureReason(LoadFailure failure) {
    return failure == LoadFailure::ShortFile ? "the file is shorter than its size." : "read failed.";
}

bool TellLockNotHeld(write::LockResult outcome, const std::string& fullName, bool tellStop, events::Sink& events) {
    if (outcome == write::LockResult::Busy) {
        events.Tell(events::Make(Message::Locked, fullName));
    } else if (outcome == write::LockResult::Stopped) {
        if (tellStop) events.Tell(events::Make(Message::StoppedBefore, fullName));
        return true;
    }
    return false;
}

void UseClipHead(platform::File& file, const std::string& fullName, FileBuffer& buffer,
                 const platform::FileStatus* known, events::Sink& events,
                 const std::function<void(const platform::FileStatus*)>& use) {
    platform::FileStatus fresh;
    const platform::FileStatus* status = known;
    if (status == nullptr && file.Status(fresh) == FileError::None) status = &fresh;
    if (status == nullptr) {
        // Never more than the first 1 MiB, even into a larger buffer: the
        // bytes past it must stay untouched.
        const std::size_t wanted = std::min<std::size_t>(buffer.capacity(), FILE_BUFFER_SIZE);
        const platform::IoResult got = file.ReadAt(0, buffer.LoadArea().data(), wanted);
        // A head cut short by an error is no head: scanned, it could be
        // written back wrong.
        if (got.error != FileError::None) {
            buffer.bytesRead = 0;
            events.Tell(events::Make(Message::ReadFailed, fullName, "read failed."));
            return;
        }
        buffer.bytesRead = static_cast<std::uint32_t>(std::min(got.bytes, wanted));
        use(nullptr);
        return;
    }
    ClipSource source(file);
    buffer.Attach(source, status->size);
    // The first step before anything looks at the head: a clip unreadable
    // from its start gets no pass at all.
    buffer.EnsureLoaded(1);
    if (buffer.loadFailure() != LoadFailure::None) {
        buffer.Detach();
        buffer.bytesRead = 0;
        events.Tell(events::Make(Message::ReadFailed, fullName, LoadFailureReason(buffer.loadFailure())));
        return;
    }
    use(status);
    buffer.Detach();
}

void CloseClip(platform::File& file, const std::string& fullName, events::Sink& events) {
    if (file.Close() != FileError::None) events.Tell(events::Make(Message::CloseFailed, fullName));
}

}  // namespace sw::clip
