// Waits and thread identity of the stand-in.
#include "platform/Sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform {

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }

} // namespace platform
