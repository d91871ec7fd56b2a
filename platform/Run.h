// Starting programs through the run-time library: spawnlp (P_NOWAIT: start and go on) and
// system (run a command through the command interpreter and wait for its exit code).
#pragma once

#include <cstdint>

// The Windows run time's <process.h> defines P_WAIT and P_NOWAIT as macros, which would
// rewrite the constants below wherever it came first. Take it in here, once, and drop them.
#if defined(_WIN32)
#include <process.h>
#undef P_WAIT
#undef P_NOWAIT
#endif

namespace platform {

constexpr int P_WAIT = 0;
constexpr int P_NOWAIT = 1;

// Arguments after arg0 up to a null pointer. P_NOWAIT answers a process handle, P_WAIT the
// exit code, -1 when the program cannot be started. The program is looked for on the PATH
// unless it names a folder; a ".bat" or ".cmd" file runs through the command interpreter.
std::intptr_t spawnlp(int mode, const char* program, const char* arg0, ...);
int system(const char* command);

} // namespace platform
