#pragma once
// The parts every kind of work on an open clip shares: its head read as the
// pass reaches it, the lock it could not have, and its close.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/file_buffer.h"
#include "events/event.h"
#include "platform/file.h"
#include "write/lock_wait.h"

namespace sw::clip {

// The open clip as the buffer's source: its head is read as a pass reaches
// it, and only as far as each step asks (on a cold drive the system's
// read-ahead would fetch several times as much).
class ClipSource final : public HeadSource {
public:
    explicit ClipSource(platform::File& file) : file_(file) { file_.ReadOnlyWhatIsAsked(); }
    Got ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        const platform::IoResult got = file_.ReadAt(offset, into, n);
        return {got.bytes, got.error != platform::FileError::None};
    }

private:
    platform::File& file_;
};

// Why a head could not be read in full, in the words told.
const char* LoadFailureReason(LoadFailure failure);

// A lock the clip could not have, told as its run tells it: in use, or a
// stop request that came while waiting (then true). The stop is told here
// when `tellStop`; else by the run, which alone knows whether the clip is
// the last it prints.
// Nothing for any other outcome.
bool TellLockNotHeld(write::LockResult outcome, const std::string& fullName, bool tellStop, events::Sink& events);

// Hands the clip's head to `use`, with the clip's status: loaded as it is
// reached, up to the size the status gives (`known`, or taken now), or,
// where no size can be had, the first MiB in one read (status null). A
// clip nothing of which can be read is told as failed and not handed on.
// A load that fails later is left in buffer.loadFailure() for `use` to
// tell. The buffer is let go of before the return.
void UseClipHead(platform::File& file, const std::string& fullName, FileBuffer& buffer,
                 const platform::FileStatus* known, events::Sink& events,
                 const std::function<void(const platform::FileStatus*)>& use);

// Closes the clip; a failed close is the clip's failure.
void CloseClip(platform::File& file, const std::string& fullName, events::Sink& events);

}  // namespace sw::clip
