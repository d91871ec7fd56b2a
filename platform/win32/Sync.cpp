// Waits and thread identity on Windows.
#include "platform/Sync.h"

#include "platform/win32/Convert.h"

namespace platform {

void Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

} // namespace platform
