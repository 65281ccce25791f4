#pragma once
// Ctrl-C and the requests to stop (SIGTERM; on Windows the console's other
// control events) only raise a flag once caught: a clip being written is
// finished, and the run stops before the next one starts. The driver asks
// for the flag between steps.
namespace sw::platform {

// Puts the handlers in place; idempotent. Until then the system's defaults
// apply.
void CatchInterrupts();

// The first stop request caught, as a signal number (SIGINT 2, SIGTERM 15,
// SIGHUP 1 when the terminal goes; on Windows Ctrl-C counts as 2 and every
// other control event as 15), or 0 while none has come.
int InterruptCaught();

}  // namespace sw::platform
