/*
 * Polls a file lock against a steady-clock deadline, so a wall-clock change cannot stretch or cut
 * the wait. The lock is tried before the deadline is looked at, so a wait of zero still gets one
 * try.
 */
#include "write/lock_wait.h"

#include <algorithm>
#include <thread>

#include "platform/interrupt.h"

namespace sw::write {

LockResult WaitForLock(platform::File& file, const LockWait& how, bool* waited) {
    const auto deadline = std::chrono::steady_clock::now() + how.wait;
    for (bool first = true;; first = false) {
        if (waited != nullptr) *waited = !first;
        const platform::FileError error = file.TryLock(how.kind);
        if (error == platform::FileError::None) return LockResult::Held;
        if (error != platform::FileError::Locked) return LockResult::Unsupported;
        if (platform::InterruptCaught() != 0) return LockResult::Stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return LockResult::Busy;
        // With 20 ms left and a poll of 50, this sleeps 20.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(how.poll, deadline - now));
    }
}

}  // namespace sw::write
