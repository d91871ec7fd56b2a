// The program's file name and version resources on Windows: the system's own.
#include "platform/Version.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

// The fixed information that VerQueryValueA points into must match the platform layout, which this
// size check ensures.
static_assert(sizeof(::VS_FIXEDFILEINFO) == sizeof(platform::VS_FIXEDFILEINFO));

// The module handle is converted with M; a null module names the program's own file, as in the
// system call.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) { return ::GetModuleFileNameA(M(module), fileName, size); }
// The handle output goes through D, so a null pointer stays null.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) { return ::GetFileVersionInfoSizeA(fileName, D(handle)); }
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD length, void* data) {
  return ::GetFileVersionInfoA(fileName, handle, length, data);
}
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length) {
  return ::VerQueryValueA(block, subBlock, buffer, length);
}

} // namespace platform
