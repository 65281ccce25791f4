#include <signal.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "platform/interrupt.h"

namespace sw::platform {

namespace {

// Read by every thread of a run that works on several clips at once; a
// lock-free atomic may be set from the handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    caught.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal breaks off are retried where they are made; the
    // lock wait looks at the flag between its tries.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // A signal the parent set to be ignored (nohup, a background job)
        // stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int InterruptCaught() { return caught.load(); }

}  // namespace sw::platform
