// Drives and volumes on Windows: the system's own.
#include "platform/Drives.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

DWORD GetLogicalDrives() { return ::GetLogicalDrives(); }
UINT GetDriveTypeA(const char* root) { return ::GetDriveTypeA(root); }
UINT GetDriveTypeW(const WCHAR* root) { return ::GetDriveTypeW(W(root)); }

BOOL GetVolumeInformationA(const char* root, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                           DWORD fileSystemNameSize) {
  // Each DWORD output is only reinterpreted by D, so a null pointer reaches the system call as
  // null and keeps its meaning there.
  return ::GetVolumeInformationA(root, volumeName, volumeNameSize, D(serialNumber), D(maxComponentLength),
                                 D(fileSystemFlags), fileSystemName, fileSystemNameSize);
}

BOOL SetVolumeLabelA(const char* root, const char* label) { return ::SetVolumeLabelA(root, label); }

UINT SetErrorMode(UINT mode) { return ::SetErrorMode(mode); }

namespace {
// The three values are written only when the query succeeds, and only through non-null pointers,
// so a failed call leaves the caller's variables as they were.
template <typename Query>
BOOL FreeSpace(Query query, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  ULARGE_INTEGER a{}, t{}, f{};
  BOOL ok = query(&a, &t, &f);
  if (ok) {
    if (available)
      *available = a.QuadPart;
    if (total)
      *total = t.QuadPart;
    if (totalFree)
      *totalFree = f.QuadPart;
  }
  return ok;
}
} // namespace

BOOL GetDiskFreeSpaceExA(const char* directory, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  // The lambda captures directory by reference; it is called at once inside FreeSpace, before the
  // pointer could go out of scope.
  return FreeSpace([&](ULARGE_INTEGER* a, ULARGE_INTEGER* t, ULARGE_INTEGER* f) { return ::GetDiskFreeSpaceExA(directory, a, t, f); },
                   available, total, totalFree);
}

BOOL GetDiskFreeSpaceExW(const WCHAR* directory, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  return FreeSpace([&](ULARGE_INTEGER* a, ULARGE_INTEGER* t, ULARGE_INTEGER* f) { return ::GetDiskFreeSpaceExW(W(directory), a, t, f); },
                   available, total, totalFree);
}

} // namespace platform
