// Processes and the process-status library: psapi.dll loaded at run time (LoadLibraryA,
// GetProcAddress, FreeLibrary) and its three calls, plus direct forms of the same calls.
#pragma once

#include "platform/Types.h"

namespace platform {

HMODULE LoadLibraryA(const char* name);
// Cast the answer with ProcAs<...Proc> to the matching type below; null when the library lacks the name.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// access e.g. PROCESS_QUERY_INFORMATION | PROCESS_VM_READ (0x0410). Close with CloseHandle.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);

// The psapi functions, as GetProcAddress gives them.
using EnumProcessesProc = BOOL(KIT_WINAPI*)(DWORD* processIds, DWORD bytes, DWORD* bytesNeeded);
using EnumProcessModulesProc = BOOL(KIT_WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
using GetModuleBaseNameAProc = DWORD(KIT_WINAPI*)(HANDLE process, HMODULE module, char* baseName, DWORD size);

// Direct forms (the same semantics).
BOOL EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesNeeded);
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, char* baseName, DWORD size);

DWORD GetCurrentProcessId();

// The processors this process may run on: those of its affinity mask (at least 1).
DWORD AvailableProcessorCount();

} // namespace platform
