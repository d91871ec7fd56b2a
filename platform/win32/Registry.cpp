// The per-user registry on Windows: the system's own.
#include "platform/Registry.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

// The result out pointer is reinterpreted like the key itself, so the opened key comes back as a
// platform HKEY.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result) {
  return ::RegOpenKeyExA(K(key), subKey, options, access, reinterpret_cast<::HKEY*>(result));
}

// Security is cast back from void*, and a null disposition pointer stays null through D.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition) {
  return ::RegCreateKeyExA(K(key), subKey, reserved, keyClass, options, access,
                           static_cast<LPSECURITY_ATTRIBUTES>(security), reinterpret_cast<::HKEY*>(result), D(disposition));
}

// The reserved, type and size pointers go through D, so any of them may be null as the system call
// allows.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
  return ::RegQueryValueExA(K(key), valueName, D(reserved), D(type), data, D(dataSize));
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  return ::RegSetValueExA(K(key), valueName, reserved, type, data, dataSize);
}

LONG RegDeleteValueA(HKEY key, const char* valueName) { return ::RegDeleteValueA(K(key), valueName); }
LONG RegCloseKey(HKEY key) { return ::RegCloseKey(K(key)); }

} // namespace platform
