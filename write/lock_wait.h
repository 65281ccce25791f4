#pragma once
// The one wait for a file's lock: a clip's, for an edit, a report or an
// undo, and the undo log's.
#include <chrono>

#include "platform/file.h"

namespace sw::write {

// Short enough that a run waiting behind another takes the clip up soon
// after it is free, long enough to cost nothing while it waits.
inline constexpr std::chrono::milliseconds LOCK_POLL{50};

enum class LockResult { Held, Unsupported, Busy, Stopped };

struct LockWait {
    platform::LockKind kind = platform::LockKind::Exclusive;
    std::chrono::milliseconds wait{0};     // how long to go on trying
    std::chrono::milliseconds poll = LOCK_POLL;  // between two tries
};

// Tries the lock until it is held, the wait has passed or a stop request
// comes (Stopped: every wait answers one, the undo log's too, whose caller
// then leaves its clip unwritten); Unsupported at once where the file
// system cannot lock at all. `waited`, when given, is
// set when the first try did not get it.
LockResult WaitForLock(platform::File& file, const LockWait& how, bool* waited = nullptr);

}  // namespace sw::write
