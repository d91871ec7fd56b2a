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

} // namespace platform
