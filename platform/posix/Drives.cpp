// Drives of the stand-in: the drive table of the simulated machine.
#include "platform/Drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/Simulation.h"
#include "platform/Text.h"
#include "platform/posix/Machine.h"

namespace platform {

using namespace posix;

namespace {

// The drive letter of a root or path ("K:\", "k:", "K:\folder\"); the current drive for null.
char LetterOf(const std::u16string& root) {
  // Only an ASCII letter followed by a colon counts, upper-cased, so "k:" and "K:\folder\" both
  // give 'K'. A relative or other path gives 0, which callers treat as no drive.
  if (root.size() >= 2 && root[1] == u':' && root[0] < 128 && std::isalpha(int(root[0])))
    return char(std::toupper(int(root[0])));
  return 0;
}

char LetterOfAnsi(const char* root) {
  // A null root means the current drive, read under the machine's lock.
  if (!root) {
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    return m.currentDrive;
  }
  return LetterOf(AnsiPath(root));
}

UINT DriveType(char letter) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // Letter 0 skips the lookup: both it and a letter missing from the table answer
  // DRIVE_NO_ROOT_DIR.
  DriveState* d = letter ? m.DriveOf(letter) : nullptr;
  return d ? d->drive.type : DRIVE_NO_ROOT_DIR;
}

BOOL FreeSpace(const std::u16string& directory, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  // An empty directory is resolved as "\", a root path; the resolved path must exist and be a
  // folder.
  Resolved r = ResolveText(directory.empty() ? u"\\" : directory);
  if (r.error) {
    SetLastError(r.error);
    return 0;
  }
  if (!r.exists || !S_ISDIR(r.st.st_mode)) {
    SetLastError(r.exists ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
    return 0;
  }
  struct statvfs vfs {};
  ULONGLONG hostFree = 0, hostTotal = 0;
  // A failing statvfs is not an error: the host figures then stay 0.
  if (::statvfs(r.host.c_str(), &vfs) == 0) {
    hostFree = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
    hostTotal = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
  }
  // SpaceLeft answering all ones means the drive has no simulated limit, so the host's figures
  // stand. Otherwise the limit is the free space and the total is at least that: host total 100
  // and 150 left gives total 150.
  ULONGLONG left = SpaceLeft(r.letter);
  ULONGLONG free = left == ~ULONGLONG(0) ? hostFree : left;
  if (available)
    *available = free;
  if (totalFree)
    *totalFree = free;
  if (total)
    *total = left == ~ULONGLONG(0) ? hostTotal : std::max(hostTotal, free);
  return 1;
}

} // namespace

// Bit 0 is A, bit 25 is Z: drives C and K give 0x4 | 0x400 = 0x404. Letters outside A to Z are
// left out.
DWORD GetLogicalDrives() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  DWORD mask = 0;
  for (const auto& [letter, d] : m.drives)
    if (letter >= 'A' && letter <= 'Z')
      mask |= DWORD(1) << (letter - 'A');
  return mask;
}

UINT GetDriveTypeA(const char* root) { return DriveType(LetterOfAnsi(root)); }

UINT GetDriveTypeW(const WCHAR* root) {
  // A null root is the current drive, as in the ANSI form; a wide root is read directly without
  // conversion.
  if (!root)
    return DriveType(LetterOfAnsi(nullptr));
  return DriveType(LetterOf(root));
}

BOOL GetVolumeInformationA(const char* root, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                           DWORD fileSystemNameSize) {
  char letter = LetterOfAnsi(root);
  // The drive is copied out under the lock, so the lock is not held while throwing or filling the
  // caller's buffers.
  sim::Drive drive;
  {
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    DriveState* d = letter ? m.DriveOf(letter) : nullptr;
    if (!d) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
    drive = d->drive;
  }
  // This simulated fault raises std::runtime_error instead of answering an error code.
  if (drive.examineThrows)
    throw std::runtime_error("simulated failure while examining drive " + std::string(1, letter) + ":");
  // The message text is recorded for sim::CriticalErrorBoxes only while SEM_FAILCRITICALERRORS is
  // clear; the call fails with ERROR_NOT_READY either way.
  if (drive.labelFails) {
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    if ((m.errorMode & SEM_FAILCRITICALERRORS) == 0)
      m.criticalErrorBoxes.push_back("There is no disk in the drive. Please insert a disk into drive " +
                                     std::string(1, letter) + ":.");
    SetLastError(ERROR_NOT_READY);
    return 0;
  }
  // Sizes count the terminator, so a label "DATA" needs a size of 5 or more. Both buffers are
  // checked before anything is copied, so a failure writes no output.
  if ((volumeName && volumeNameSize <= drive.label.size()) ||
      (fileSystemName && fileSystemNameSize <= drive.fileSystem.size())) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  if (volumeName)
    CopyOut(drive.label, volumeName, volumeNameSize);
  if (fileSystemName)
    CopyOut(drive.fileSystem, fileSystemName, fileSystemNameSize);
  if (serialNumber)
    *serialNumber = drive.serialNumber;
  if (maxComponentLength)
    *maxComponentLength = 255;
  if (fileSystemFlags)
    *fileSystemFlags = 0x6; // names keep their case; names are Unicode
  return 1;
}

// Answers the previous mode; only SEM_FAILCRITICALERRORS is read back in this file, by
// GetVolumeInformationA.
UINT SetErrorMode(UINT mode) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  const UINT previous = m.errorMode;
  m.errorMode = mode;
  return previous;
}

namespace sim {

// Answers a copy, so the caller reads it without holding the machine's lock.
std::vector<std::string> CriticalErrorBoxes() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.criticalErrorBoxes;
}

UINT ErrorMode() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.errorMode;
}

} // namespace sim

// Changes only the drive table, never the host; a CD-ROM drive refuses with ERROR_WRITE_PROTECT
// and a null label clears the label.
BOOL SetVolumeLabelA(const char* root, const char* label) {
  char letter = LetterOfAnsi(root);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  DriveState* d = letter ? m.DriveOf(letter) : nullptr;
  if (!d) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (d->drive.type == DRIVE_CDROM) {
    SetLastError(ERROR_WRITE_PROTECT);
    return 0;
  }
  d->drive.label = label ? label : "";
  return 1;
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  // A null directory becomes empty text, which FreeSpace reads as "\".
  return FreeSpace(directory ? AnsiPath(directory) : std::u16string(), available, total, totalFree);
}

BOOL GetDiskFreeSpaceExW(const WCHAR* directory, ULONGLONG* available, ULONGLONG* total, ULONGLONG* totalFree) {
  return FreeSpace(directory ? std::u16string(directory) : std::u16string(), available, total, totalFree);
}

} // namespace platform
