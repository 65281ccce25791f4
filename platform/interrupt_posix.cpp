#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "platform/interrupt.h"

namespace sw::platform {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void OnStopSignal(int signal) {
    if (caught == 0) caught = signal;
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

int InterruptCaught() { return caught; }

}  // namespace sw::platform
