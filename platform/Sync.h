// Locks and waits: a recursive critical section with the Win32 calls' names, and Sleep.
#pragma once

#include <mutex>

#include "platform/Types.h"

namespace platform {

// Recursive like Windows' critical sections: the owning thread may enter again.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};

inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
inline BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return section->mutex.try_lock() ? 1 : 0; }
inline void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();

} // namespace platform
