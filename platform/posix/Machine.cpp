// The simulated machine's state, its defaults, path parsing and resolution to host paths,
// and the configuration calls of platform::sim.
#include "platform/posix/Machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform::posix {
namespace {

// The Windows separator; ParsePath turns every '/' into it before splitting, so both spellings
// parse alike.
constexpr char16_t kSeparator = u'\\';

// Control units below 32 and these five characters make ParsePath fail with ERROR_INVALID_NAME. A
// drive colon is taken off before the parts are split, so any other ':' lands here.
bool IsInvalidNameUnit(char16_t c) {
  return c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u':';
}

// Adds no second slash after a folder that already ends in one: HostJoin("/", "tmp") gives "/tmp",
// and HostJoin("/tmp", "a") gives "/tmp/a".
std::string HostJoin(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// Uses stat, so links are followed. Returns true only when st was filled.
bool StatPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Case-insensitive indexes of host folders, kept while a folder's modification time stays
// the same, so that a miss (a misspelt name, or a file about to be created) costs one stat
// and one look-up instead of a scan of the folder. The stand-in's own changes update the
// index in place; changes made on the host show as a new modification time.
struct FolderIndex {
  // The folder's st_mtim when its names were read; IndexOf rebuilds the names once the folder's
  // time differs from this.
  struct timespec mtime {};
  std::unordered_map<std::u16string, std::string> names; // upper-cased name -> host name
};

// Guards indexes. IndexOf does not lock it itself, so ScanFor and ResolveToCreate take it before
// calling.
std::mutex indexMutex;
std::unordered_map<std::string, FolderIndex> indexes;
// When 512 folders are indexed, every index is dropped before a new one is added, so memory stays
// bounded at the cost of rescanning.
constexpr std::size_t kMaxIndexes = 512;

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void AddName(FolderIndex& index, const std::string& hostName) {
  // The key is the upper-cased wide form, so "Read.me" and "READ.ME" share one slot.
  std::u16string key = UpperKey(WideName(hostName));
  auto [it, added] = index.names.emplace(key, hostName);
  // Host folders may hold names differing only in case: the smallest answers, whatever the
  // folder's order.
  if (!added && hostName < it->second)
    it->second = hostName;
}

// known: the folder's status when the caller has just taken it.
FolderIndex* IndexOf(const std::string& folder, const struct stat* known) {
  // A caller that has just taken the folder's stat passes it as known, which saves a second stat.
  // The pointer returned is valid only while indexMutex is held and until a later call clears the
  // map.
  struct stat st {};
  if (known)
    st = *known;
  else if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  auto it = indexes.find(folder);
  if (it != indexes.end() && SameTime(it->second.mtime, st.st_mtim))
    return &it->second;
  const int fd = OpenFolder(folder);
  if (fd < 0)
    return nullptr;
  // The clear comes before indexes[folder], so the entry made next is not lost.
  if (indexes.size() >= kMaxIndexes)
    indexes.clear();
  // operator[] reuses a stale entry for the same folder, which is why its old names are cleared.
  FolderIndex& index = indexes[folder];
  index.names.clear();
  // The time is the one taken before the folder was read. A change made while reading gives a
  // later time, and that makes the next call rebuild.
  index.mtime = st.st_mtim;
  ReadNames(fd, [&index](const char* name) { AddName(index, name); });
  ::close(fd);
  return &index;
}

// The entry of folder whose name equals name without regard to case; empty when none.
std::string ScanFor(const std::string& folder, const std::u16string& name, const struct stat* known = nullptr) {
  // Holds the index lock across both the build and the look-up, because the pointer from IndexOf
  // may not outlive it.
  std::lock_guard lock(indexMutex);
  FolderIndex* index = IndexOf(folder, known);
  if (!index)
    return {};
  auto it = index->names.find(UpperKey(name));
  return it == index->names.end() ? std::string() : it->second;
}

void SplitHost(const std::string& host, std::string& folder, std::string& name) {
  // "/a/b" splits into "/a" and "b". "/x" has its slash at 0, so its folder is "/" and not empty.
  std::size_t slash = host.find_last_of('/');
  folder = slash == 0 ? "/" : host.substr(0, slash);
  name = host.substr(slash + 1);
}

void RemoveContents(const std::string& folder) {
  // Errors go to ec and are ignored. The folder itself is kept; only what is inside it is removed.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

std::string ReadSelfExe() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the length it returns builds the string. Any failure gives
  // "/unknown.exe".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return "/unknown.exe";
  return std::string(buffer, std::size_t(n));
}

std::string HostToWindowsUnder(char letter, const std::string& root, const std::string& host) {
  // host must start with root. With root "/tmp/k/c", host "/tmp/k/c/a/b.txt" and letter 'C', rest
  // is "/a/b.txt", then "a/b.txt", and the result is "C:\a\b.txt". A root of "/" skips only the
  // first character.
  std::string rest = host.substr(root == "/" ? 1 : root.size());
  if (!rest.empty() && rest[0] == '/')
    rest.erase(0, 1);
  std::u16string text = std::u16string(1, char16_t(letter)) + u":\\" + WideName(rest);
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return WideToAnsi(text);
}

std::string StripSlash(std::string folder) {
  // A lone "/" is kept so the host root stays the root: "/tmp//" gives "/tmp", and "/" stays "/".
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

} // namespace

// O_DIRECTORY makes the open fail, with a negative result, on anything that is not a folder.
// O_CLOEXEC keeps the descriptor out of processes started from here.
int OpenFolder(const std::string& host) { return ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void ReadNames(int folderFd, const std::function<void(const char*)>& each) {
  alignas(8) char buffer[32768];
  for (;;) {
    // Reads raw directory records 32 KiB at a time. The loop ends quietly at the end of the folder
    // (0) or on an error (negative).
    const ssize_t n = ::getdents64(folderFd, buffer, sizeof buffer);
    if (n <= 0)
      return;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // The name points into buffer and is overwritten by the next batch, so each has to copy it,
      // as AddName does.
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        each(name);
      // d_reclen includes padding, so stepping by it lands on the next record.
      at += entry->d_reclen;
    }
  }
}

// Only a folder that is already indexed is updated. Its time is refreshed as well, so this change
// is not read as a host change and does not cause a rescan.
void NoteAdded(const std::string& host) {
  std::string folder, name;
  SplitHost(host, folder, name);
  std::lock_guard lock(indexMutex);
  auto it = indexes.find(folder);
  if (it == indexes.end())
    return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    indexes.erase(it);
    return;
  }
  AddName(it->second, name);
  it->second.mtime = st.st_mtim;
}

void NoteRemoved(const std::string& host) {
  std::string folder, name;
  SplitHost(host, folder, name);
  std::lock_guard lock(indexMutex);
  auto it = indexes.find(folder);
  if (it == indexes.end())
    return;
  struct stat st {};
  auto entry = it->second.names.find(UpperKey(WideName(name)));
  // The index keeps one spelling per key, the smallest. If the removed name is not the stored one,
  // or the folder cannot be stat'ed, the folder's index is dropped instead of being edited.
  if (::stat(folder.c_str(), &st) != 0 || entry == it->second.names.end() || entry->second != name) {
    indexes.erase(it); // another spelling may remain: index the folder again when asked
    return;
  }
  it->second.names.erase(entry);
  it->second.mtime = st.st_mtim;
}

// Letter 'C' with parts {"a","b"} gives "C:\a\b", and no parts gives "C:\". A trailing separator
// is not written back.
std::u16string WinPath::Text() const {
  std::u16string text(1, char16_t(letter));
  text += u":";
  if (parts.empty())
    return text + u"\\";
  for (const auto& part : parts) {
    text += kSeparator;
    text += part;
  }
  return text;
}

Machine& TheMachine() {
  // Built once, safely across threads, on the first call. It is heap-allocated and never deleted,
  // so the machine is still there during atexit handlers.
  static Machine* machine = [] {
    auto* m = new Machine;
    m->Defaults();
    return m;
  }();
  return *machine;
}

std::uintptr_t HandleTable::Add(std::shared_ptr<Object> object) {
  // The atomic counter hands out distinct values, four apart, without any lock. Only the shard
  // that holds the handle is locked.
  const std::uintptr_t handle = next_.fetch_add(4);
  Shard& shard = shards_[ShardOf(handle)];
  std::lock_guard lock(shard.mutex);
  shard.objects.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<Object> HandleTable::Get(std::uintptr_t handle) const {
  const Shard& shard = shards_[ShardOf(handle)];
  std::lock_guard lock(shard.mutex);
  auto it = shard.objects.find(handle);
  // Returns a shared copy, so the object lives on for this caller even if another thread takes the
  // handle meanwhile.
  return it == shard.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> HandleTable::Take(std::uintptr_t handle) {
  Shard& shard = shards_[ShardOf(handle)];
  std::lock_guard lock(shard.mutex);
  auto it = shard.objects.find(handle);
  if (it == shard.objects.end())
    return nullptr;
  // The object is moved out so that its last reference, and so its destruction, stays with the
  // caller after the shard lock is released.
  std::shared_ptr<Object> object = std::move(it->second);
  shard.objects.erase(it);
  return object;
}

std::vector<std::shared_ptr<Object>> HandleTable::TakeAll() {
  std::vector<std::shared_ptr<Object>> all;
  // The shards are emptied one after another, each under its own lock. Objects come out in shard
  // order and are destroyed by whoever drops the vector.
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (auto& [handle, object] : shard.objects)
      all.push_back(std::move(object));
    shard.objects.clear();
  }
  return all;
}

std::uintptr_t Machine::AddHandle(std::shared_ptr<Object> object) { return handles.Add(std::move(object)); }

bool Machine::RemoveHandle(void* handle) {
  // The object is destroyed here, outside the table's lock: closing a file takes the machine's.
  return handles.Take(reinterpret_cast<std::uintptr_t>(handle)) != nullptr;
}

DriveState* Machine::DriveOf(char letter) {
  // Lower-case ASCII letters are mapped to upper case. Callers hold the machine's mutex, and the
  // pointer stays valid only while they do.
  if (letter >= 'a' && letter <= 'z')
    letter = char(letter - 32);
  auto it = drives.find(letter);
  return it == drives.end() ? nullptr : &it->second;
}

void Machine::Defaults() {
  // baseFolder is set only on the first call. Later calls from Reset keep the same folder and
  // register no second atexit handler.
  if (baseFolder.empty()) {
    char pattern[] = "/tmp/kit-sim-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    baseFolder = made ? made : "/tmp";
    cFolder = baseFolder + "/c";
    // The handler passed to atexit cannot capture, so the folder to remove is kept in a static.
    static std::string toRemove;
    toRemove = baseFolder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(toRemove, ec);
    });
  }
  std::error_code ec;
  // Recreates the C folder, which Reset has just emptied; errors are ignored.
  std::filesystem::create_directories(cFolder, ec);
  drives.clear();
  sim::Drive c;
  c.letter = 'C';
  c.hostFolder = cFolder;
  c.type = DRIVE_FIXED;
  c.label = "SYSTEM";
  c.fileSystem = "NTFS";
  drives['C'].drive = c;
  sim::Drive z;
  z.letter = 'Z';
  z.hostFolder = "/";
  z.type = DRIVE_FIXED;
  z.label = "HOST";
  z.serialNumber = 0x2A2A2A2A;
  drives['Z'].drive = z;
  currentDrive = 'C';
  fileOpens = 0;
  folderListings = 0;
  tempFolder.reset();
  errorMode = 0;
  criticalErrorBoxes.clear();
  failOpen.clear();
  shortWrites.clear();
  failAttributes.clear();
  devices.clear();
  diskFullAfter.reset();
  // Cleared here; SetFreeSpaceLimit and DiskFullAfter set it again.
  writesWatched.store(false, std::memory_order_release);
  processes.clear();
  psapiPresent = true;
  psapiMissing.clear();
  processListFails = false;
  versions.clear();
  moduleFileName = HostToWindowsUnder('Z', "/", ReadSelfExe());
  // Inside baseFolder, which Reset removes before calling Defaults.
  registryFile = baseFolder + "/registry.txt";
  registryLoaded = false;
  registry.clear();
  registryKeyNames.clear();
  starts.clear();
  systemCalls.clear();
  runOnHost = false;
  systemExitCode = 0;
  fixedLocalTime.reset();
}

// A null pointer gives an empty path, which ParsePath rejects with ERROR_PATH_NOT_FOUND.
std::u16string AnsiPath(const char* text) { return text ? AnsiToWide(text) : std::u16string(); }
// Names are nearly always ASCII, which UTF-8 keeps unit for unit: those skip the converter.
std::string HostName(const std::u16string& name) {
  std::string host(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    // At the first unit of 0x80 or above, the whole name is converted again through the UTF-8
    // converter.
    if (name[i] >= 0x80)
      return WideToUtf8(name);
    host[i] = char(name[i]);
  }
  return host;
}

std::u16string WideName(const std::string& hostName) {
  std::u16string wide(hostName.size(), u'\0');
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    // A byte of 0x80 or above starts a multi-byte UTF-8 sequence, so the whole name goes through
    // the converter.
    if (static_cast<unsigned char>(hostName[i]) >= 0x80)
      return Utf8ToWide(hostName);
    wide[i] = char16_t(hostName[i]);
  }
  return wide;
}

std::u16string UpperKey(std::u16string_view text) {
  std::u16string key(text);
  // CharUpperBuffW works in place over the given length; an empty key skips the call. These keys
  // serve every case-insensitive comparison and each fault table.
  if (!key.empty())
    CharUpperBuffW(key.data(), DWORD(key.size()));
  return key;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  // CharUpperBuffW upper-cases in place over the same length, so names of different lengths can
  // never match. Equal texts skip the upper-casing.
  if (a.size() != b.size())
    return false;
  if (a == b)
    return true;
  return UpperKey(a) == UpperKey(b);
}

std::u16string DeviceNameOf(std::u16string_view name) {
  // Only the text before the first dot counts, with trailing blanks dropped: "nul.txt" gives
  // "NUL", and "com3 .log" gives "COM3". Lengths 3 to 7 span "CON" to "CONOUT$".
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ')
    base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 7)
    return {};
  std::u16string key = UpperKey(base);
  if (key == u"AUX")
    return u"COM1";
  if (key == u"PRN")
    return u"LPT1";
  if (key == u"CON" || key == u"NUL" || key == u"CONIN$" || key == u"CONOUT$")
    return key;
  const bool port = key.size() == 4 && (key.rfind(u"COM", 0) == 0 || key.rfind(u"LPT", 0) == 0);
  // Only COM1 to COM9 and LPT1 to LPT9 qualify, so "COM0" and "COM10" give an empty name.
  return port && key[3] >= u'1' && key[3] <= u'9' ? key : std::u16string();
}

// error is written only when false is returned. On empty or UNC input, out is left untouched. The
// machine's lock is held so the drive's current folder is read consistently.
bool ParsePath(std::u16string_view input, WinPath& out, DWORD* error) {
  std::u16string s(input);
  std::replace(s.begin(), s.end(), u'/', kSeparator);
  // The \\?\ form takes every name as it stands: a device name there is a file's.
  const bool literal = s.rfind(u"\\\\?\\", 0) == 0;
  if (literal)
    s.erase(0, 4);
  // "\\?\" with nothing after it also ends here.
  if (s.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (s.size() >= 2 && s[0] == kSeparator && s[1] == kSeparator) {
    *error = ERROR_BAD_NETPATH;
    return false;
  }
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  out = WinPath{};
  std::u16string_view rest = s;
  char16_t first = s[0];
  bool hasDrive = s.size() >= 2 && s[1] == u':' &&
                  ((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z'));
  // "C:foo", with no separator after the colon, starts from drive C's current folder, while
  // "C:\foo" starts at its root. An unknown letter keeps no parts, and Resolve then reports
  // ERROR_PATH_NOT_FOUND.
  if (hasDrive) {
    out.letter = char(first >= u'a' ? first - 32 : first);
    rest = rest.substr(2);
    if (rest.empty() || rest[0] != kSeparator) {
      if (DriveState* d = m.DriveOf(out.letter))
        out.parts = d->currentParts;
    }
  } else {
    out.letter = m.currentDrive;
    // rest is not empty here, because s is non-empty and no drive prefix was taken off. "\foo" is
    // rooted on the current drive, while "foo" continues its current folder.
    if (rest[0] != kSeparator) {
      if (DriveState* d = m.DriveOf(out.letter))
        out.parts = d->currentParts;
    }
  }
  // Taken from the raw text before ".", ".." and empty parts are folded away.
  out.trailingSeparator = !rest.empty() && rest.back() == kSeparator;
  std::size_t pos = 0;
  // The bound includes rest.size(), so the part after the last separator is read. Doubled
  // separators give empty parts, which are skipped.
  while (pos <= rest.size()) {
    std::size_t end = rest.find(kSeparator, pos);
    if (end == std::u16string_view::npos)
      end = rest.size();
    std::u16string part(rest.substr(pos, end - pos));
    pos = end + 1;
    if (part.empty() || part == u".")
      continue;
    if (part == u"..") {
      // ".." never climbs above the root, so "C:\..\a" gives {"a"}. It can remove parts inherited
      // from the current folder.
      if (!out.parts.empty())
        out.parts.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of a name.
    while (!part.empty() && (part.back() == u'.' || part.back() == u' '))
      part.pop_back();
    // A name made only of dots and blanks, such as "...", vanishes entirely.
    if (part.empty())
      continue;
    if (std::any_of(part.begin(), part.end(), IsInvalidNameUnit)) {
      *error = ERROR_INVALID_NAME;
      return false;
    }
    out.parts.push_back(std::move(part));
  }
  // A bare root such as "C:\" has no parts, so the flag is cleared.
  if (out.parts.empty())
    out.trailingSeparator = false;
  if (!literal && !out.trailingSeparator && !out.parts.empty())
    out.device = DeviceNameOf(out.parts.back());
  return true;
}

namespace {

// The host folder of a path's drive; false when the machine has no such drive.
bool DriveRoot(char letter, std::string& root) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  DriveState* d = m.DriveOf(letter);
  if (!d)
    return false;
  root = StripSlash(d->drive.hostFolder);
  return true;
}

} // namespace

// A shortcut for a file about to be created. When the parent exists exactly as spelt and its index
// holds no entry for the last name in any case, the host path is returned as spelt without a stat.
// Every other case goes through Resolve.
Resolved ResolveToCreate(const WinPath& path) {
  std::string root;
  if (path.parts.empty() || !DriveRoot(path.letter, root))
    return Resolve(path);
  std::string parent = root;
  for (std::size_t i = 0; i + 1 < path.parts.size(); ++i)
    parent = HostJoin(parent, HostName(path.parts[i]));
  struct stat parentStat {};
  if (!StatPath(parent, parentStat) || !S_ISDIR(parentStat.st_mode))
    return Resolve(path);
  bool listed = true;
  {
    std::lock_guard lock(indexMutex);
    FolderIndex* index = IndexOf(parent, &parentStat);
    // An index that cannot be built counts as listed, so the full Resolve decides.
    listed = !index || index->names.count(UpperKey(path.parts.back())) != 0;
  }
  if (listed)
    return Resolve(path);
  Resolved r;
  r.win = path;
  r.letter = path.letter;
  r.host = HostJoin(parent, HostName(path.parts.back()));
  r.parentExists = true;
  // asNew records that no entry of this name was seen; exists keeps its default.
  r.asNew = true;
  return r;
}

// Tries one stat of the exact spelling first. On a miss it walks the parts, looking up each
// missing name case-insensitively. For example, parts {"Dir","File.TXT"} reach host
// "/c/dir/file.txt": the exact stat fails, ScanFor finds "dir" and then "file.txt", and the result
// exists. A miss keeps the remaining names as given.
Resolved Resolve(const WinPath& path) {
  Resolved r;
  r.win = path;
  r.letter = path.letter;
  std::string root;
  if (!DriveRoot(path.letter, root)) {
    r.error = ERROR_PATH_NOT_FOUND;
    return r;
  }
  if (path.parts.empty()) {
    r.isRoot = true;
    r.host = root;
    // A root's parent counts as existing exactly when the root does.
    r.exists = StatPath(root, r.st);
    r.parentExists = r.exists;
    return r;
  }
  std::vector<std::string> names;
  names.reserve(path.parts.size());
  for (const auto& part : path.parts)
    names.push_back(HostName(part));
  // The exact spelling first: one stat when the names are right, as they nearly always are.
  std::string parent = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i)
    parent = HostJoin(parent, names[i]);
  const std::string exact = HostJoin(parent, names.back());
  if (StatPath(exact, r.st)) {
    r.host = exact;
    r.exists = r.parentExists = true;
    return r;
  }
  // A miss whose folder is spelt exactly (a file about to be created, nearly always): every
  // folder on the way exists as given, so only the last name needs a look-up.
  std::string folder = root;
  std::size_t start = 0;
  struct stat parentStat {};
  // With a single name the parent is the root itself, and the walk from the start handles it.
  if (names.size() > 1 && StatPath(parent, parentStat) && S_ISDIR(parentStat.st_mode)) {
    folder = parent;
    start = names.size() - 1;
  }
  for (std::size_t i = start; i < names.size(); ++i) {
    std::string candidate = HostJoin(folder, names[i]);
    bool last = i + 1 == names.size();
    struct stat st {};
    // On the short way the name is known missing as spelt and its folder known to be one.
    const bool shortWay = start > 0 && i == start;
    bool found = !shortWay && StatPath(candidate, st);
    if (!found) {
      struct stat folderStat {};
      // Only at the first step can folder fail to be a folder, because every later one has been
      // checked. Then nothing beyond exists and parentExists stays false.
      if (!shortWay && (!StatPath(folder, folderStat) || !S_ISDIR(folderStat.st_mode))) {
        // The rest does not exist: keep it as given.
        for (std::size_t k = i; k < names.size(); ++k)
          folder = HostJoin(folder, names[k]);
        r.host = folder;
        return r;
      }
      // The status just taken is passed on so that IndexOf needs no second stat.
      std::string match = ScanFor(folder, path.parts[i], shortWay ? &parentStat : &folderStat);
      if (!match.empty()) {
        candidate = HostJoin(folder, match);
        found = StatPath(candidate, st);
      }
    }
    if (!found) {
      // Not found in any case. Only a missing last name leaves its parent existing.
      r.parentExists = last;
      for (std::size_t k = i; k < names.size(); ++k)
        folder = HostJoin(folder, names[k]);
      r.host = folder;
      return r;
    }
    folder = candidate;
    if (last) {
      r.host = folder;
      r.exists = r.parentExists = true;
      r.st = st;
      return r;
    }
    // A file standing where a folder is needed: exists and parentExists both stay false.
    if (!S_ISDIR(st.st_mode)) {
      // A file in the middle of the path.
      for (std::size_t k = i + 1; k < names.size(); ++k)
        folder = HostJoin(folder, names[k]);
      r.host = folder;
      return r;
    }
  }
  r.host = folder;
  return r;
}

Resolved ResolveText(std::u16string_view text) {
  WinPath path;
  DWORD error = 0;
  // A parse error is returned in r.error with an empty host, which HostPath turns into an empty
  // string.
  if (!ParsePath(text, path, &error)) {
    Resolved r;
    r.error = error;
    return r;
  }
  return Resolve(path);
}

DWORD AttributesOf(const struct stat& st) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // Keyed by device and inode, so stored attributes follow the file through renames and belong to
  // all its hard links.
  auto it = m.attributes.find(FileId{st.st_dev, st.st_ino});
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) {
    a = FILE_ATTRIBUTE_DIRECTORY;
    if (it != m.attributes.end())
      a |= it->second & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    return a;
  }
  // For files, read-only comes only from the owner's write bit; a stored READONLY flag is not
  // used. With no stored entry, ARCHIVE is set by default.
  if (!(st.st_mode & S_IWUSR))
    a |= FILE_ATTRIBUTE_READONLY;
  if (it != m.attributes.end())
    a |= it->second & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  else
    a |= FILE_ATTRIBUTE_ARCHIVE;
  // NORMAL only when nothing else is set, for example a writable file whose stored entry is 0.
  return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;

FILETIME ToFileTime(const struct timespec& ts) {
  // ts {1 s, 500 ns} gives 10000000 + 5 ticks plus the epoch offset. Anything below 100 ns is
  // dropped, and times before 1601 clamp to 0.
  long long ticks = (long long)ts.tv_sec * 10000000LL + ts.tv_nsec / 100 + (long long)kUnixEpochTicks;
  return MakeFileTime(ticks < 0 ? 0 : ULONGLONG(ticks));
}

struct timespec FromFileTime(const FILETIME& ft) {
  long long ticks = (long long)FileTimeValue(ft) - (long long)kUnixEpochTicks;
  struct timespec ts {};
  ts.tv_sec = time_t(ticks / 10000000LL);
  long long rest = ticks % 10000000LL;
  // The division rounds toward zero, so negative remainders are moved down. For example, one tick
  // before 1970 gives ticks -1, which becomes tv_sec -1 and tv_nsec 999999900.
  if (rest < 0) {
    rest += 10000000LL;
    ts.tv_sec -= 1;
  }
  ts.tv_nsec = long(rest * 100);
  return ts;
}

DWORD CopyOut(const std::string& text, char* buffer, DWORD length) {
  // Follows the Windows buffer convention. A null or too small buffer gets nothing and the size
  // needed, terminator included. On success the length is returned without it. For "abc", length 3
  // returns 4, and length 4 copies and returns 3.
  if (!buffer || length <= text.size())
    return DWORD(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return DWORD(text.size());
}

DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD length) {
  // Same convention as the narrow form, counted in wide units.
  if (!buffer || length <= text.size())
    return DWORD(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return DWORD(text.size());
}

ULONGLONG SpaceLeft(char letter) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  DriveState* d = m.DriveOf(letter);
  // An unknown or unlimited drive reports the largest value. Use beyond the limit reports 0, never
  // a negative value.
  if (!d || !d->limited)
    return ~ULONGLONG(0);
  LONGLONG left = LONGLONG(d->limit) - d->used;
  return left < 0 ? 0 : ULONGLONG(left);
}

void Account(char letter, LONGLONG delta) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // delta is negative when space is freed. Nothing is counted while the drive is unlimited, and
  // SetFreeSpaceLimit starts used at 0.
  if (DriveState* d = m.DriveOf(letter); d && d->limited)
    d->used += delta;
}

char DriveOfHost(const std::string& host) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  char best = 0;
  std::size_t bestLength = 0;
  for (const auto& [letter, d] : m.drives) {
    std::string root = StripSlash(d.drive.hostFolder);
    // Testing root + "/" as a prefix keeps "/tmp/ab" from matching root "/tmp/a". A root of "/"
    // matches every path.
    bool under = root == "/" || host == root || host.rfind(root + "/", 0) == 0;
    // The longest matching root wins, so a path in the C folder gives 'C' and not 'Z'. If none
    // matches, 0 is returned.
    if (under && (best == 0 || root.size() > bestLength)) {
      best = letter;
      bestLength = root.size();
    }
  }
  return best;
}

} // namespace platform::posix

// ---------------------------------------------------------------------------------------
// Configuration by tests.

namespace platform::sim {

using posix::TheMachine;

void Reset() {
  posix::Machine& m = TheMachine();
  m.handles.TakeAll().clear(); // closed before the machine's lock is taken: closing takes it
  std::lock_guard lock(m.mutex);
  m.openFiles.clear();
  m.attributes.clear();
  // Empties the C folder but keeps it, and Defaults recreates it in any case.
  posix::RemoveContents(m.cFolder);
  std::error_code ec;
  std::filesystem::remove(m.baseFolder + "/registry.txt", ec);
  // baseFolder is already set, so Defaults reuses the same folder and resets every setting.
  m.Defaults();
}

void AddDrive(const Drive& drive) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // The new state replaces any drive of that letter, dropping its current folder and space limit.
  char letter = drive.letter >= 'a' && drive.letter <= 'z' ? char(drive.letter - 32) : drive.letter;
  posix::DriveState state;
  state.drive = drive;
  state.drive.letter = letter;
  m.drives[letter] = state;
}

void RemoveDrive(char letter) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.drives.erase(letter >= 'a' && letter <= 'z' ? char(letter - 32) : letter);
}

void ClearDrives() {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.drives.clear();
}

std::string DefaultCFolder() { return TheMachine().cFolder; }

std::string HostPath(const std::string& windowsPath) {
  posix::Resolved r = posix::ResolveText(posix::AnsiPath(windowsPath.c_str()));
  // A path whose file is missing still gives its host path. A parse error or an unknown drive
  // gives an empty string.
  return r.error ? std::string() : r.host;
}

std::string WindowsPath(const std::string& hostPath) {
  char letter = posix::DriveOfHost(hostPath);
  if (!letter)
    return {};
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // The letter came from a drive that DriveOfHost found, so operator[] looks up an existing entry.
  return posix::HostToWindowsUnder(letter, posix::StripSlash(m.drives[letter].drive.hostFolder), hostPath);
}

void SetTempFolder(const std::string& windowsPath) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  std::u16string folder = posix::AnsiPath(windowsPath.c_str());
  // "C:\tmp" is stored as "C:\tmp\". An empty text stays empty, and nothing is parsed or checked.
  if (!folder.empty() && folder.back() != u'\\')
    folder += u'\\';
  m.tempFolder = folder;
}

void SetFreeSpaceLimit(char letter, ULONGLONG bytes) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  if (posix::DriveState* d = m.DriveOf(letter)) {
    d->limited = true;
    d->limit = bytes;
    d->used = 0;
    // Only a known drive is affected. Writers see the flag and start accounting, with use counted
    // from 0.
    m.writesWatched.store(true, std::memory_order_release);
  }
}

void ClearFreeSpaceLimit(char letter) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // writesWatched stays set after this call.
  if (posix::DriveState* d = m.DriveOf(letter))
    d->limited = false;
}

namespace {
// Parsing brings every spelling to one key: "c:/Dir/./f.txt" and "C:\DIR\F.TXT" both give
// "C:\DIR\F.TXT". A relative path takes the current folder at the time of this call. Unparsable
// text is used upper-cased as given.
std::u16string FaultKey(const std::string& windowsPath) {
  posix::WinPath path;
  DWORD error = 0;
  std::u16string text = posix::AnsiPath(windowsPath.c_str());
  if (posix::ParsePath(text, path, &error))
    text = path.Text();
  return posix::UpperKey(text);
}
} // namespace

void FailOpen(const std::string& windowsPath, DWORD error) {
  std::u16string key = FaultKey(windowsPath);
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.failOpen[key] = error;
}

void FailAttributes(const std::string& windowsPath, DWORD error) {
  std::u16string key = FaultKey(windowsPath);
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.failAttributes[key] = error;
}

void ShortWrites(const std::string& windowsPath, DWORD maxBytes) {
  std::u16string key = FaultKey(windowsPath);
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.shortWrites[key] = maxBytes;
}

void DiskFullAfter(ULONGLONG bytes) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.diskFullAfter = bytes;
  m.writesWatched.store(true, std::memory_order_release);
}

void ClearFaults() {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.failOpen.clear();
  m.shortWrites.clear();
  m.failAttributes.clear();
  // Space limits and writesWatched are kept.
  m.diskFullAfter.reset();
}

DeviceUse DeviceUseOf(const std::string& name) {
  // The name goes through DeviceNameOf, so "com1.txt" and "COM1" look up the same entry.
  const std::u16string device = posix::DeviceNameOf(posix::AnsiPath(name.c_str()));
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  const auto it = m.devices.find(device);
  return it == m.devices.end() ? DeviceUse() : it->second;
}

unsigned long long FileOpenCount() { return TheMachine().fileOpens; }
unsigned long long FolderListingCount() { return TheMachine().folderListings; }

void SetProcesses(const std::vector<Process>& processes) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.processes = processes;
  // Ids left at 0 are numbered four above the highest so far: {0, 10, 0} becomes {4, 10, 14}.
  DWORD next = 4;
  for (auto& p : m.processes) {
    if (p.id == 0)
      p.id = next;
    next = std::max(next, p.id) + 4;
  }
}

void SetPsapi(bool present, const std::vector<std::string>& missingFunctions) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.psapiPresent = present;
  m.psapiMissing = std::set<std::string>(missingFunctions.begin(), missingFunctions.end());
}

void SetProcessListFails(bool fails) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.processListFails = fails;
}

void SetVersionInfo(std::optional<VersionInfo> info, const std::string& windowsPath) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // An empty path stands for the module's own file name. An empty info removes the entry.
  std::u16string key = FaultKey(windowsPath.empty() ? m.moduleFileName : windowsPath);
  if (info)
    m.versions[key] = *info;
  else
    m.versions.erase(key);
}

void SetModuleFileName(const std::string& windowsPath) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.moduleFileName = windowsPath;
}

void SetRegistryFile(const std::string& hostPath) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // Changing the file marks the registry as not loaded and drops the keys held in memory.
  m.registryFile = hostPath;
  m.registryLoaded = false;
  m.registry.clear();
  m.registryKeyNames.clear();
}

std::string RegistryFile() {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.registryFile;
}

std::vector<Start> Starts() {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.starts;
}

void SetRunOnHost(bool run) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.runOnHost = run;
}

std::vector<SystemCall> SystemCalls() {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  return m.systemCalls;
}

void SetSystemExitCode(int code) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.systemExitCode = code;
}

void SetLocalTime(std::optional<SYSTEMTIME> time) {
  posix::Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.fixedLocalTime = time;
}

} // namespace platform::sim
