#include "platform/windows_headers.h"

#include <atomic>

#include "platform/interrupt.h"

namespace sw::platform {

namespace {

constexpr int INTERRUPT = 2;  // as SIGINT
constexpr int TERMINATE = 15; // as SIGTERM

std::atomic<int> caught{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
    int expected = 0;
    caught.compare_exchange_strong(expected, event == CTRL_C_EVENT ? INTERRUPT : TERMINATE);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns; waiting here
        // gives the clip being written the moment it needs, and the process
        // ends sooner when the run does.
        ::Sleep(4500);
    }
    return TRUE;
}

}  // namespace

void CatchInterrupts() {
    static const bool installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    (void)installed;
}

int InterruptCaught() { return caught.load(); }

}  // namespace sw::platform
