// The Linux stand-in's simulated Windows machine, configured by tests (native build only).
//
// Defaults after start-up and after Reset():
// - drive C: (fixed, label "SYSTEM") maps to a per-process temporary host folder, and drive Z:
//   (fixed, label "HOST") maps to the host root "/", so "Z:\tmp\x" names the host's /tmp/x;
// - the current folder is C:\; every drive's current folder is its root;
// - the temporary folder (GetTempPath) is C:\Temp\ (created on first use);
// - free space is the host's; no faults; no processes listed; psapi.dll present;
// - the program's file name is the host path of the running program under Z:, with no
//   version information;
// - the registry lives in a file in the per-process folder, empty;
// - program starts and system() calls are recorded, not run; system() answers 0;
// - the local time is the host's clock in the host's time zone.
// Windows paths resolve to host paths component by component: the exact name first, then a
// case-insensitive match in the folder. A path whose last name is a device name (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any case, with any extension, with
// blanks before the extension) names that device, not a file, unless it is in the \\?\ form:
// NUL opens, reads nothing and swallows what is written; the ports COM1 to COM9 and LPT1 to LPT9
// (AUX is COM1, PRN is LPT1) open, read nothing and keep what is written or moved onto them; CON,
// CONIN$ and CONOUT$ do not open (a program without a console). Every device answers the
// attributes of a file (FILE_ATTRIBUTE_ARCHIVE) and can be neither deleted nor made a folder.
// The configuration calls are not thread-safe against file calls running at the same time;
// configure before the work starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace platform::sim {

// Forgets every configuration, open handle, search and record; restores the defaults above
// (the per-process C: folder is emptied).
void Reset();

struct Drive {
  char letter = 'C';            // 'A' to 'Z' (either case)
  std::string hostFolder;       // existing host folder that is the drive's root
  UINT type = DRIVE_FIXED;      // DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_REMOTE, DRIVE_CDROM, ...
  std::string label;            // volume label
  bool labelFails = false;      // GetVolumeInformationA answers 0 (ERROR_NOT_READY)
  bool examineThrows = false;   // GetVolumeInformationA throws std::runtime_error
  DWORD serialNumber = 0x12345678;
  std::string fileSystem = "FAT32";
};

// The system's critical-error boxes ("There is no disk in the drive. Please insert a disk
// into drive K:."), one per volume query of a drive whose label cannot be read (labelFails)
// made while the error mode lacked SEM_FAILCRITICALERRORS; the query then fails all the same.
std::vector<std::string> CriticalErrorBoxes();
// The process's error mode (SetErrorMode).
UINT ErrorMode();

// Adds or replaces the drive of that letter.
void AddDrive(const Drive& drive);
void RemoveDrive(char letter);
// Removes every drive, C: and Z: included.
void ClearDrives();
// The host folder of the per-process C: drive.
std::string DefaultCFolder();

// The host path a Windows path names (resolved as the file calls resolve it; the parts that
// do not exist are appended as given). Empty when the drive does not exist.
std::string HostPath(const std::string& windowsPath);
// The Windows path of a host path under one of the drives (the first drive whose folder holds
// it, longest folder first); empty when none does.
std::string WindowsPath(const std::string& hostPath);

// The temporary folder, a Windows path (ending "\" added when missing).
void SetTempFolder(const std::string& windowsPath);

// Free space of a drive, exact to the byte: the limit less the bytes written to the drive
// since it was set (growth of files; shrinking and deleting give space back). Writes beyond it
// fail with ERROR_DISK_FULL after writing what fits. ClearFreeSpaceLimit restores the host's.
void SetFreeSpaceLimit(char letter, ULONGLONG bytes);
void ClearFreeSpaceLimit(char letter);

// Fault injection. Paths are Windows paths compared without regard to case.
// A file that cannot be opened: CreateFileA/W fail with the error.
void FailOpen(const std::string& windowsPath, DWORD error = ERROR_ACCESS_DENIED);
// An existing file whose attributes cannot be read: GetFileAttributesA/W and a search for its
// name (FindFirstFileA/W) fail with the error; it opens as any file.
void FailAttributes(const std::string& windowsPath, DWORD error = ERROR_ACCESS_DENIED);
// Every WriteFile to that file writes at most maxBytes per call (a short write, answered TRUE).
void ShortWrites(const std::string& windowsPath, DWORD maxBytes);
// After bytes more bytes have been written (to any file), writes fail with ERROR_DISK_FULL.
void DiskFullAfter(ULONGLONG bytes);
void ClearFaults();

// The number of CreateFileA/W calls (file opens, failed ones included) since start-up or the
// last Reset(); tests bound the file-system work of an operation with it.
unsigned long long FileOpenCount();
// The number of folders that wildcard searches (FindFirstFileA/W with "*" or "?") read since
// start-up or the last Reset(); tests bound how often an operation lists a folder with it.
unsigned long long FolderListingCount();

// What a device took since start-up or the last Reset(): how often it was opened, and the bytes
// written to it or moved onto it (a file moved onto a port is gone). name: "NUL", "COM1", "AUX"...
struct DeviceUse {
  unsigned long long opens = 0;
  std::string received;
};
DeviceUse DeviceUseOf(const std::string& name);

// The process list. Processes get identifiers in the order given unless id is set.
struct Process {
  std::string name;             // the executable's base name, e.g. "QELKorvella.exe"
  DWORD id = 0;                 // 0: assigned (4, 8, 12, ...)
  bool openFails = false;       // OpenProcess fails for it
  bool modulesFail = false;     // EnumProcessModules fails for it
};
void SetProcesses(const std::vector<Process>& processes);
// psapi.dll absent (LoadLibraryA fails), or present without some of its functions.
void SetPsapi(bool present, const std::vector<std::string>& missingFunctions = {});
// EnumProcesses fails.
void SetProcessListFails(bool fails);

// Version information of a file (major.minor.release.build); the program's own file when the
// path is empty. std::nullopt: the file has none.
struct VersionInfo {
  WORD major = 1, minor = 0, release = 0, build = 0;
  std::string companyName, fileDescription, productName;
};
void SetVersionInfo(std::optional<VersionInfo> info, const std::string& windowsPath = "");
// The running program's file name (GetModuleFileNameA(nullptr)), a Windows path.
void SetModuleFileName(const std::string& windowsPath);

// The registry file (a host path). The file is read when the registry is first used after
// this call and written after every change.
void SetRegistryFile(const std::string& hostPath);
std::string RegistryFile();

// Program starts (spawnlp) and system() commands.
struct Start {
  std::string program;          // as passed to spawnlp
  std::vector<std::string> args; // arg0 and the rest
  std::string currentFolder;    // the process's current folder (Windows path) at the start
  int mode = 0;
};
std::vector<Start> Starts();
// true: spawnlp also runs the program on the host (its path resolved through the drives,
// in the host folder of the current folder). Recorded either way.
void SetRunOnHost(bool run);
struct SystemCall {
  std::string command;
  std::string currentFolder;
};
std::vector<SystemCall> SystemCalls();
void SetSystemExitCode(int code);

// A fixed clock for GetLocalTime/GetSystemTime/GetSystemTimeAsFileTime (local time given);
// std::nullopt returns to the host's clock.
void SetLocalTime(std::optional<SYSTEMTIME> time);

} // namespace platform::sim
