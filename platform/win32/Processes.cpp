// Processes on Windows: the system's library loader, and psapi.dll's functions reached
// through it (the direct forms load the library once).
#include "platform/Processes.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

HMODULE LoadLibraryA(const char* name) { return M(::LoadLibraryA(name)); }

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // Through the generic function pointer type, which converts to any other without a warning.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(::GetProcAddress(M(module), name)));
}

BOOL FreeLibrary(HMODULE module) { return ::FreeLibrary(M(module)); }

HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId) { return ::OpenProcess(access, inheritHandle, processId); }

namespace {
// Each pointer stays null if psapi.dll cannot be loaded or lacks that export, and the wrappers
// below test for that.
struct Psapi {
  EnumProcessesProc enumProcesses = nullptr;
  EnumProcessModulesProc enumProcessModules = nullptr;
  GetModuleBaseNameAProc getModuleBaseName = nullptr;
  Psapi() {
    HMODULE library = platform::LoadLibraryA("psapi.dll");
    if (!library)
      return;
    enumProcesses = ProcAs<EnumProcessesProc>(platform::GetProcAddress(library, "EnumProcesses"));
    enumProcessModules = ProcAs<EnumProcessModulesProc>(platform::GetProcAddress(library, "EnumProcessModules"));
    getModuleBaseName = ProcAs<GetModuleBaseNameAProc>(platform::GetProcAddress(library, "GetModuleBaseNameA"));
  }
};
// The function-local static is built on the first call, and C++ makes that first construction
// happen once even with several threads.
const Psapi& ThePsapi() {
  static const Psapi psapi;
  return psapi;
}
} // namespace

// A missing function fails with ERROR_PROC_NOT_FOUND and returns 0, as a failed system call would.
BOOL EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesNeeded) {
  auto call = ThePsapi().enumProcesses;
  return call ? call(processIds, bytes, bytesNeeded) : (::SetLastError(ERROR_PROC_NOT_FOUND), 0);
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded) {
  auto call = ThePsapi().enumProcessModules;
  return call ? call(process, modules, bytes, bytesNeeded) : (::SetLastError(ERROR_PROC_NOT_FOUND), 0);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, char* baseName, DWORD size) {
  auto call = ThePsapi().getModuleBaseName;
  return call ? call(process, module, baseName, size) : (::SetLastError(ERROR_PROC_NOT_FOUND), 0);
}

DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }

// The count is the number of set bits in the process affinity mask; each step of process &=
// process - 1 clears the lowest set bit, so 0b1011 takes three steps.
DWORD AvailableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    DWORD count = 0;
    for (; process != 0; process &= process - 1)
      ++count;
    return count;
  }
  // Used when the mask cannot be read or is empty; the result is never below 1.
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

} // namespace platform
