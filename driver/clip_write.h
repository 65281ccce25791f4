#pragma once
// Everything that happens to a clip once it is open: it is locked, its head
// read and passed over, and what the pass changed is written back range by
// range, only while the file on disk still is what was read, then read back
// and flushed to the disk before the clip counts as done.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/file_buffer.h"
#include "driver/run_state.h"
#include "platform/file.h"
#include "write/lock_wait.h"

namespace sw {

// A lock the clip could not have, told as its run reports it: in use, or
// a stop request that came while waiting. Nothing for any other outcome.
void ReportLockNotHeld(write::LockResult outcome, const std::string& fullName, RunState& state);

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

// Why a head could not be read in full, in the words printed.
const char* LoadFailureReason(LoadFailure failure);

// Hands the clip's head to `use`, with the clip's status: loaded as it is
// reached, up to the size the status gives (`known`, or taken now), or,
// where no size can be had, the first MiB in one read (status null). A
// clip nothing of which can be read is reported and counted as failed and
// not handed on. A load that fails later is left in buffer.loadFailure()
// for `use` to tell. The buffer is let go of before the return.
void UseClipHead(platform::File& file, const std::string& fullName, RunState& state, FileBuffer& buffer,
                 const platform::FileStatus* known, const std::function<void(const platform::FileStatus*)>& use);

// Closes the clip; a failed close is the clip's failure.
void CloseClip(platform::File& file, const std::string& fullName, RunState& state);

// The clip behind `file`, opened for update and announced as `fullName`:
// lock, read, pass, write back, flush, close; the pass keeps its record in
// `state.reportHeader`. Every refusal and failure is printed here. Once the
// run is asked to stop, the clip is finished or not begun, a line says
// which, and `state.stopReported` is raised. `atOpen`, the status the open
// checks took, stands for the one after the lock when the lock came at the
// first try.
void EditClip(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
              FileBuffer& buffer, const platform::FileStatus* atOpen = nullptr);

}  // namespace sw
