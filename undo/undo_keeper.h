#pragma once
// Keeps, before a clip's first write, what puts the clip back (the undo
// log), for the edit to call without a file system of its own.
#include <cstdint>
#include <span>
#include <string>

#include "core/file_buffer.h"
#include "events/event.h"

namespace sw::undo {

// What became of the undo record of a clip about to be written: kept, or
// why not (and then the clip is not written).
enum class Kept {
    Yes,
    Failed,     // could not be kept; the reason was told
    Stopped,    // a stop request came while the log was waited for; nothing told
    LogLocked,  // the log stayed locked past the wait; the reason was told
};

class UndoKeeper {
public:
    virtual ~UndoKeeper() = default;
    // The record of the edit about to be written, on the disk on return
    // when Kept::Yes; why not is told to `events`. `head` is the clip's head
    // as edited, for the proof of the state the edit found and leaves.
    virtual Kept Keep(const std::string& fullName, std::uint64_t size, const FileBuffer& head,
                      std::span<const ChangedRange> ranges, events::Sink& events) = 0;
    // Whether the file with this identity is the keeper's own: never a clip.
    virtual bool IsOwnFile(std::uint64_t device, std::uint64_t file) const = 0;
    // As the user named it, for the message that says how to undo.
    virtual const std::string& Name() const = 0;
};

}  // namespace sw::undo
