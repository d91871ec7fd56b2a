// Internal to the stand-in: the simulated machine's state (drives, current folders, open
// handles, share modes, attributes, free-space accounts, faults) and path resolution.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Simulation.h"
#include "platform/Types.h"

namespace platform::posix {

// A Windows path after normalisation: drive letter (upper case) and its components.
struct WinPath {
  char letter = 0;
  std::vector<std::u16string> parts;
  bool trailingSeparator = false;
  // The device the path names instead of a file (upper case, AUX as COM1 and PRN as LPT1);
  // empty for a file, and for any path in the \\?\ form.
  std::u16string device;

  std::u16string Text() const; // "C:\a\b" ("C:\" for the root)
};

// The device a file name stands for, as Windows reads names: CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CONIN$ and CONOUT$ in any case, before an extension or the end, with blanks
// before it. Upper case, AUX as COM1 and PRN as LPT1; empty for any other name.
std::u16string DeviceNameOf(std::u16string_view name);

// Parses and normalises a Windows path against the current folders; "." and ".." resolved.
// Answers false with the Win32 error (invalid name, UNC path) in *error.
bool ParsePath(std::u16string_view path, WinPath& out, DWORD* error);

struct DriveState {
  sim::Drive drive;
  std::vector<std::u16string> currentParts; // remembered current folder of the drive
  bool limited = false;
  ULONGLONG limit = 0;
  LONGLONG used = 0;
};

// Where a Windows path lands on the host.
struct Resolved {
  DWORD error = 0;           // non-zero: the drive is missing or the path invalid
  char letter = 0;
  std::string host;          // host path (parts that do not exist appended as given)
  bool exists = false;       // the host path exists
  bool parentExists = false; // its folder exists
  struct stat st {};         // valid when exists
  bool isRoot = false;
  bool asNew = false;        // resolved by ResolveToCreate: the name is new to its folder's index
  WinPath win;
};

class FileObject;

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct Object {
  virtual ~Object() = default;
};

// The open handles, in shards by handle value, each under a lock of its own: the file calls of
// several threads look their handles up without meeting on one lock (nor on the machine's).
class HandleTable {
public:
  std::uintptr_t Add(std::shared_ptr<Object> object);
  std::shared_ptr<Object> Get(std::uintptr_t handle) const; // nullptr when not open
  std::shared_ptr<Object> Take(std::uintptr_t handle);      // removed from the table
  std::vector<std::shared_ptr<Object>> TakeAll();

private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  };
  // Handles go up in steps of 4: neighbours land in different shards.
  static std::size_t ShardOf(std::uintptr_t handle) { return (handle >> 2) % kShards; }
  Shard shards_[kShards];
  std::atomic<std::uintptr_t> next_{0x1000};
};

struct Machine {
  std::recursive_mutex mutex;
  std::map<char, DriveState> drives;
  char currentDrive = 'C';
  std::string baseFolder;    // per-process folder holding drive C: and the registry file
  std::string cFolder;
  std::optional<std::u16string> tempFolder;

  // Open files by identity, for share modes.
  std::multimap<FileId, FileObject*> openFiles;
  // What the devices took, by DeviceNameOf.
  std::map<std::u16string, sim::DeviceUse> devices;
  // Hidden/system/archive (and folders' read-only) bits kept beside the host's own.
  std::map<FileId, DWORD> attributes;

  HandleTable handles;

  // Faults.
  std::map<std::u16string, DWORD> failOpen;      // upper-cased full Windows path -> error
  std::map<std::u16string, DWORD> shortWrites;   // upper-cased full Windows path -> max bytes
  std::map<std::u16string, DWORD> failAttributes; // upper-cased full Windows path -> error
  std::optional<ULONGLONG> diskFullAfter;
  // Set once a free-space limit or a full-disk fault is configured (until Reset): only then do
  // writes take the machine's lock.
  std::atomic<bool> writesWatched{false};

  // Processes, version information, module name.
  std::vector<sim::Process> processes;
  bool psapiPresent = true;
  std::set<std::string> psapiMissing;
  bool processListFails = false;
  std::map<std::u16string, sim::VersionInfo> versions; // upper-cased full path
  std::string moduleFileName;

  // Registry.
  std::string registryFile;
  bool registryLoaded = false;
  std::map<std::string, std::map<std::string, std::pair<DWORD, std::string>>> registry; // key (upper) -> value (upper) -> type, data
  std::map<std::string, std::string> registryKeyNames; // key (upper) -> as created

  // Program starts.
  std::vector<sim::Start> starts;
  std::vector<sim::SystemCall> systemCalls;
  bool runOnHost = false;
  int systemExitCode = 0;

  std::optional<SYSTEMTIME> fixedLocalTime;

  // The error mode, and the critical-error boxes a drive that is not ready raised under it.
  UINT errorMode = 0;
  std::vector<std::string> criticalErrorBoxes;

  // CreateFile calls since start-up or the last Reset, failed ones included.
  std::atomic<unsigned long long> fileOpens{0};
  // Host folders read by wildcard searches since start-up or the last Reset.
  std::atomic<unsigned long long> folderListings{0};

  std::uintptr_t AddHandle(std::shared_ptr<Object> object);
  template <typename T>
  std::shared_ptr<T> Find(void* handle) {
    return std::dynamic_pointer_cast<T>(handles.Get(reinterpret_cast<std::uintptr_t>(handle)));
  }
  bool RemoveHandle(void* handle);

  DriveState* DriveOf(char letter);
  void Defaults();
};

Machine& TheMachine();

// Resolves a Windows path (already parsed) to the host.
Resolved Resolve(const WinPath& path);
// Resolves a path whose last name the caller is about to create. When the folder, spelt as
// given, is a folder whose index (checked against the folder's status) holds no such name, that
// one status answers: not existing, folder existing, asNew set. The caller creates exclusively
// and, should the name exist after all, resolves again with Resolve. Otherwise as Resolve.
Resolved ResolveToCreate(const WinPath& path);
// Parses and resolves; on failure r.error is set.
Resolved ResolveText(std::u16string_view path);

std::u16string AnsiPath(const char* text); // ANSI (1252) to UTF-16
std::string HostName(const std::u16string& name); // UTF-16 to the host's UTF-8
std::u16string WideName(const std::string& hostName); // and back
std::u16string UpperKey(std::u16string_view text);
bool SameName(std::u16string_view a, std::u16string_view b);

// Opens a host folder to read its names (-1 with errno when it cannot be), and reads them, but
// "." and "..", straight from the kernel: a directory stream would take the folder's status
// first. The reading stops at the end or at an error.
int OpenFolder(const std::string& host);
void ReadNames(int folderFd, const std::function<void(const char*)>& each);

// The stand-in's own changes to a folder's entries, kept in its name index.
void NoteAdded(const std::string& host);
void NoteRemoved(const std::string& host);

// Attributes of a host file as Windows reports them.
DWORD AttributesOf(const struct stat& st);
FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);

// Copies text into a Win32-style buffer: answers the length without the zero, or the size
// needed with it when the buffer is too small.
DWORD CopyOut(const std::string& text, char* buffer, DWORD length);
DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD length);

// Free-space accounting: the bytes that may still grow on a drive (no limit: max).
ULONGLONG SpaceLeft(char letter);
void Account(char letter, LONGLONG delta);
// The drive letter a host path belongs to (the longest matching drive folder), 0 when none.
char DriveOfHost(const std::string& host);

} // namespace platform::posix
