// Drives and volumes: which letters exist, their types, labels and free space.
#pragma once

#include "platform/Types.h"

namespace platform {

// Bit i set: drive letter 'A' + i exists.
DWORD GetLogicalDrives();
// root: "K:\" (or "K:", "K:\some\path\" as Windows accepts for the drive part).
UINT GetDriveTypeA(const char* root);
UINT GetDriveTypeW(const WCHAR* root);
BOOL GetVolumeInformationA(const char* root, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                           DWORD fileSystemNameSize);
BOOL SetVolumeLabelA(const char* root, const char* label);
// Any pointer may be null. directory: any folder of the drive.
BOOL GetDiskFreeSpaceExA(const char* directory, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes);
BOOL GetDiskFreeSpaceExW(const WCHAR* directory, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes);

// The process's error mode; answers the one before. With SEM_FAILCRITICALERRORS the system
// shows no critical-error box ("there is no disk in the drive") when a drive is not ready:
// the call fails instead.
UINT SetErrorMode(UINT mode);

// Keeps the system's critical-error boxes away while drives are examined, and restores the
// error mode before when it goes.
class TCriticalErrorBoxesOff {
public:
  TCriticalErrorBoxesOff() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~TCriticalErrorBoxesOff() { SetErrorMode(previous_); }
  TCriticalErrorBoxesOff(const TCriticalErrorBoxesOff&) = delete;
  TCriticalErrorBoxesOff& operator=(const TCriticalErrorBoxesOff&) = delete;

private:
  UINT previous_;
};

} // namespace platform
