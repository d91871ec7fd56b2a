// The process list of the stand-in and its process-status library: the processes a test
// sets, reached through psapi.dll's three functions as a Windows program reaches them.
#include "platform/Processes.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/Files.h"
#include "platform/posix/Machine.h"

namespace platform {

using namespace posix;

namespace {

// A copy of the listed process taken by OpenProcess, so a handle keeps the identifier, name and
// module failure it had when opened even if a test changes the list afterwards.
struct ProcessObject : Object {
  DWORD id = 0;
  std::string name;
  bool modulesFail = false;
};

// Marks a handle returned by LoadLibraryA; GetProcAddress and FreeLibrary accept only handles of
// this type, so a process handle passed to them fails with ERROR_INVALID_HANDLE.
struct LibraryObject : Object {};

// The module handle of a process's executable: any non-null value the process's handle maps to.
HMODULE ExecutableModule(DWORD id) { return reinterpret_cast<HMODULE>(std::uintptr_t(0x400000) + id); }

// Fails with ERROR_ACCESS_DENIED when the test made the list fail or either pointer is null; the
// list is read under the machine's lock.
BOOL KIT_WINAPI EnumProcessesImpl(DWORD* processIds, DWORD bytes, DWORD* bytesNeeded) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  if (m.processListFails || !processIds || !bytesNeeded) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // As Windows does: as many identifiers as fit, and the bytes filled (not the bytes needed).
  std::size_t fit = std::min<std::size_t>(bytes / sizeof(DWORD), m.processes.size());
  // Example: bytes 10 with five listed processes gives fit 2, copies the first two identifiers and
  // reports 8; a caller can only suspect more processes when the reported count equals its buffer
  // size.
  for (std::size_t i = 0; i < fit; ++i)
    processIds[i] = m.processes[i].id;
  *bytesNeeded = DWORD(fit * sizeof(DWORD));
  return 1;
}

// Every opened process has exactly one module, its executable; a handle that is not a process
// handle gets ERROR_INVALID_HANDLE, and a process the test marked with modulesFail gets
// ERROR_PARTIAL_COPY.
BOOL KIT_WINAPI EnumProcessModulesImpl(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded) {
  auto p = TheMachine().Find<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (p->modulesFail || !bytesNeeded) {
    SetLastError(ERROR_PARTIAL_COPY);
    return 0;
  }
  *bytesNeeded = DWORD(sizeof(HMODULE));
  // The needed size is reported even when the array is null or too small, so a caller can size its
  // array first; only with room for one entry is that entry written.
  if (modules && bytes >= sizeof(HMODULE))
    modules[0] = ExecutableModule(p->id);
  return 1;
}

// Copies the process's name cut to size - 1 characters, always terminated, and returns the
// characters copied without the terminator; for example the name "notepad.exe" with size 8 gives
// "notepad" and 7.
DWORD KIT_WINAPI GetModuleBaseNameAImpl(HANDLE process, HMODULE module, char* baseName, DWORD size) {
  auto p = TheMachine().Find<ProcessObject>(process);
  if (!p || !baseName || size == 0) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null module means the executable; any other value must be the one EnumProcessModules gives
  // for this same process.
  if (module && module != ExecutableModule(p->id)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::size_t n = std::min<std::size_t>(p->name.size(), size - 1);
  std::memcpy(baseName, p->name.data(), n);
  baseName[n] = '\0';
  return DWORD(n);
}

} // namespace

// Only "psapi.dll" or "psapi", in any case, load, and only while the test leaves psapiPresent set;
// every successful call makes a new handle, each to be freed on its own.
HMODULE LoadLibraryA(const char* name) {
  Machine& m = TheMachine();
  {
    std::lock_guard lock(m.mutex);
    bool psapi = name && (::strcasecmp(name, "psapi.dll") == 0 || ::strcasecmp(name, "psapi") == 0);
    if (!psapi || !m.psapiPresent) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  return reinterpret_cast<HMODULE>(m.AddHandle(std::make_shared<LibraryObject>()));
}

// Names are matched case-sensitively; a name in psapiMissing is refused before the known names are
// tried, which lets a test hide one function. The pointers returned are the same implementations
// the direct calls below use.
FARPROC GetProcAddress(HMODULE module, const char* name) {
  Machine& m = TheMachine();
  if (!m.Find<LibraryObject>(module) || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(m.mutex);
  if (m.psapiMissing.count(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (std::strcmp(name, "EnumProcesses") == 0)
    return reinterpret_cast<FARPROC>(&EnumProcessesImpl);
  if (std::strcmp(name, "EnumProcessModules") == 0)
    return reinterpret_cast<FARPROC>(&EnumProcessModulesImpl);
  if (std::strcmp(name, "GetModuleBaseNameA") == 0)
    return reinterpret_cast<FARPROC>(&GetModuleBaseNameAImpl);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  if (!TheMachine().Find<LibraryObject>(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  TheMachine().RemoveHandle(module);
  return 1;
}

// Access and inheritance arguments are ignored; an identifier not in the list gives
// ERROR_INVALID_PARAMETER and one marked openFails gives ERROR_ACCESS_DENIED, both with a null
// handle.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  Machine& m = TheMachine();
  auto object = std::make_shared<ProcessObject>();
  {
    std::lock_guard lock(m.mutex);
    auto it = std::find_if(m.processes.begin(), m.processes.end(), [&](const sim::Process& p) { return p.id == processId; });
    if (it == m.processes.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (it->openFails) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    object->id = it->id;
    object->name = it->name;
    object->modulesFail = it->modulesFail;
  }
  return reinterpret_cast<HANDLE>(m.AddHandle(object));
}

BOOL EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesNeeded) {
  return EnumProcessesImpl(processIds, bytes, bytesNeeded);
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded) {
  return EnumProcessModulesImpl(process, modules, bytes, bytesNeeded);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, char* baseName, DWORD size) {
  return GetModuleBaseNameAImpl(process, module, baseName, size);
}

DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

// Counts the CPUs this process may run on; when the affinity query fails or reports none it falls
// back to the online CPU count, and answers 1 if that is unavailable too.
DWORD AvailableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return DWORD(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? DWORD(online) : 1;
}

} // namespace platform
