// File functions of the stand-in: Windows semantics (share modes, attributes, errors, free
// space, faults) over the host's files.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/Text.h"
#include "platform/posix/Machine.h"

namespace platform {

namespace {
// Each thread keeps its own last error, so one thread's failure is not seen by another thread's
// GetLastError.
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

} // namespace platform

namespace platform::posix {

// A mask with any of these bits counts as data access; the bit shared with kWriteAccess makes such
// a handle count as both reading and writing in the share checks.
constexpr DWORD kReadAccess = GENERIC_READ | 0x0001 /* FILE_READ_DATA */ | 0x10000000 /* GENERIC_ALL */;
constexpr DWORD kWriteAccess = GENERIC_WRITE | 0x0002 /* FILE_WRITE_DATA */ | 0x0004 /* FILE_APPEND_DATA */ | 0x10000000;

// A handle's state, shared by pointer between the handle table and m.openFiles; every call on the
// handle goes through FileOf, which holds a shared_ptr, so a CloseHandle in another thread cannot
// destroy the object during a call.
class FileObject : public Object {
public:
  // -1 for a device handle, which has no host file.
  int fd = -1;
  // The host's device and inode from fstat: the key into m.openFiles and m.attributes, so two
  // names of one file (hard links) meet the same share checks.
  FileId id{};
  // The access and share modes given at open, which later opens of the same file are checked
  // against.
  DWORD access = 0;
  DWORD share = 0;
  // The drive whose free space writes and truncations are charged to.
  char letter = 0;
  // A test fault: 0 for none, otherwise each WriteFile writes at most this many bytes.
  DWORD shortMax = 0;
  // Set by the first write that moves bytes, so the archive bit is set at most once per handle.
  bool written = false;
  // The file pointer, kept here rather than in the descriptor: reads and writes go to it with
  // pread/pwrite, so moving it or asking for it costs no host call. Its lock orders the calls
  // of several threads on one handle, as Windows does for a synchronous handle; it is taken
  // before the machine's.
  std::mutex io;
  off_t position = 0;
  // A device's handle (DeviceNameOf) has no host file: fd is -1.
  std::u16string device;

  // Removes only this object's entry, since several handles on one file share the id; the
  // descriptor is closed after the machine's lock is released.
  ~FileObject() override {
    Machine& m = TheMachine();
    {
      std::lock_guard lock(m.mutex);
      auto range = m.openFiles.equal_range(id);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
          m.openFiles.erase(it);
          break;
        }
      }
    }
    if (fd >= 0)
      ::close(fd);
  }
};

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Every errno not listed becomes ERROR_GEN_FAILURE.
DWORD ErrnoToError(int e) {
  switch (e) {
  case ENOENT: return ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS: return ERROR_ACCESS_DENIED;
  case EEXIST: return ERROR_ALREADY_EXISTS;
  case ENOSPC: return ERROR_DISK_FULL;
  case EMFILE:
  case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
  case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
  case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
  case EXDEV: return ERROR_NOT_SAME_DEVICE;
  case EBADF: return ERROR_INVALID_HANDLE;
  case EINVAL: return ERROR_INVALID_PARAMETER;
  default: return ERROR_GEN_FAILURE;
  }
}

// The error of a path that does not exist: its folder missing or only the name.
DWORD MissingError(const Resolved& r) { return r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

// A file is read-only when its owner write bit is off; a folder never is by this test, its
// read-only attribute lives in the machine's table (SetAttributes).
bool IsReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Every component is checked, folder parts too, not only the last name.
bool HasWildcards(const WinPath& path) {
  for (const auto& part : path.parts)
    if (part.find_first_of(u"*?") != std::u16string::npos)
      return true;
  return false;
}

// Whether an open with access and share mode conflicts with the handles open on the file.
bool ShareConflict(const Machine& m, const FileId& id, DWORD access, DWORD share) {
  // An open without data access (attributes only) is not checked against share modes.
  if (!(access & (kReadAccess | kWriteAccess)))
    return false;
  // Both directions are checked: the new access against each open handle's share mode, and each
  // open handle's access against the new share mode. An open handle reading with FILE_SHARE_READ
  // only blocks a new writer; a handle without data access is skipped.
  auto range = m.openFiles.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    const FileObject& o = *it->second;
    if (!(o.access & (kReadAccess | kWriteAccess)))
      continue;
    if (((access & kReadAccess) && !(o.share & FILE_SHARE_READ)) ||
        ((access & kWriteAccess) && !(o.share & FILE_SHARE_WRITE)) ||
        ((o.access & kReadAccess) && !(share & FILE_SHARE_READ)) ||
        ((o.access & kWriteAccess) && !(share & FILE_SHARE_WRITE)))
      return true;
  }
  return false;
}

// Whether the file may be deleted or renamed: every handle open on it allows deletion.
bool DeleteConflict(const Machine& m, const FileId& id) {
  // Unlike the share check, handles without data access count too: one handle opened without
  // FILE_SHARE_DELETE blocks the delete.
  auto range = m.openFiles.equal_range(id);
  for (auto it = range.first; it != range.second; ++it)
    if (!(it->second->share & FILE_SHARE_DELETE))
      return true;
  return false;
}

// The attributes kept in the machine's table; read-only of a file lives in the host's mode bits
// instead.
constexpr DWORD kKeptBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The host's write bits after the read-only attribute; a mode already right costs no call.
void SetReadOnly(const std::string& host, const struct stat& st, bool readOnly) {
  // Setting read-only clears all three write bits, clearing it adds only the owner's: 0644 becomes
  // 0444, and 0444 becomes 0644.
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = readOnly ? mode_t(mode & ~mode_t(0222)) : mode_t(mode | S_IWUSR);
  if (wanted != mode)
    ::chmod(host.c_str(), wanted);
}

// Fault tables are keyed by the upper-cased Windows text, so a fault matches whatever letter case
// the caller uses.
std::u16string FaultKeyOf(const Resolved& r) { return UpperKey(r.win.Text()); }

// What OpenResolved answers when a name resolved as new turned out to exist.
const HANDLE kExistsAfterAll = reinterpret_cast<HANDLE>(std::uintptr_t(1));

// Checks run in a fixed order (resolution error, wildcards, test fault, folder, missing folder,
// disposition, read-only, sharing) and all under the machine's lock, so the checks, the host open
// and the entry in m.openFiles form one step for other threads.
HANDLE OpenResolved(const Resolved& r, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (r.error)
    return FailHandle(r.error);
  if (HasWildcards(r.win))
    return FailHandle(ERROR_INVALID_NAME);
  Machine& m = TheMachine();
  std::unique_lock lock(m.mutex);
  // The faults are looked up by name only while a test has set some.
  const bool faults = !m.failOpen.empty() || !m.shortWrites.empty();
  const std::u16string key = faults ? FaultKeyOf(r) : std::u16string();
  if (faults)
    if (auto it = m.failOpen.find(key); it != m.failOpen.end())
      return FailHandle(it->second);
  // A root or a folder cannot be opened as a file here.
  if (r.isRoot || (r.exists && S_ISDIR(r.st.st_mode)))
    return FailHandle(ERROR_ACCESS_DENIED);
  if (!r.exists && !r.parentExists)
    return FailHandle(ERROR_PATH_NOT_FOUND);
  if (!r.exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return FailHandle(ERROR_FILE_NOT_FOUND);
  if (r.exists && disposition == CREATE_NEW)
    return FailHandle(ERROR_FILE_EXISTS);
  // Only an existing file is truncated; CREATE_ALWAYS or TRUNCATE_EXISTING on a new name simply
  // creates it.
  bool truncate = r.exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  bool wantsWrite = (access & kWriteAccess) != 0;
  if (r.exists && IsReadOnlyFile(r.st) && (wantsWrite || truncate))
    return FailHandle(ERROR_ACCESS_DENIED);
  // A truncation counts as write access in the share check even when the caller asks only to read,
  // since it changes the data.
  if (r.exists && ShareConflict(m, FileId{r.st.st_dev, r.st.st_ino}, access | (truncate ? GENERIC_WRITE : 0), share))
    return FailHandle(ERROR_SHARING_VIOLATION);

  bool wantsRead = (access & kReadAccess) != 0;
  int openFlags = O_CLOEXEC | (wantsWrite ? (wantsRead ? O_RDWR : O_WRONLY) : O_RDONLY);
  // O_EXCL makes the create fail with EEXIST when the name appeared after it was resolved, which
  // the next lines detect.
  if (!r.exists)
    openFlags |= O_CREAT | O_EXCL;
  // ftruncate needs a writable descriptor, so a truncating open without write access still opens
  // read-write.
  if (truncate && !wantsWrite)
    openFlags = (openFlags & ~O_RDONLY) | O_RDWR;
  int fd = ::open(r.host.c_str(), openFlags, 0666);
  // Only a name resolved as new answers the sentinel; for a fully resolved name EEXIST goes
  // through ErrnoToError as ERROR_ALREADY_EXISTS.
  if (fd < 0 && errno == EEXIST && r.asNew)
    return kExistsAfterAll;
  if (fd < 0)
    return FailHandle(ErrnoToError(errno));
  if (!r.exists)
    NoteAdded(r.host);
  struct stat st {};
  ::fstat(fd, &st);
  FileId id{st.st_dev, st.st_ino};
  if (truncate) {
    // The old size is given back to the drive's free space before the file is cut to 0.
    Account(r.letter, -LONGLONG(st.st_size));
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return FailHandle(ErrnoToError(errno));
    }
  }
  // OPEN_ALWAYS on an existing file keeps its stored attributes; CREATE_ALWAYS replaces them with
  // the kept bits of flags plus archive.
  if (!r.exists || disposition == CREATE_ALWAYS) {
    // A new or replaced file gets the attributes asked for, and the archive bit.
    m.attributes[id] = (flags & kKeptBits) | FILE_ATTRIBUTE_ARCHIVE;
    // Read-only is applied to a new file only, by clearing its write bits after the open, so this
    // handle can still write to it.
    if (!r.exists && (flags & FILE_ATTRIBUTE_READONLY))
      ::fchmod(fd, st.st_mode & 07777 & ~mode_t(0222));
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->id = id;
  file->access = access;
  file->share = share;
  file->letter = r.letter;
  if (faults)
    if (auto it = m.shortWrites.find(key); it != m.shortWrites.end())
      file->shortMax = it->second;
  m.openFiles.emplace(id, file.get());
  std::uintptr_t handle = m.AddHandle(file);
  // Even on success the last error is set: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS
  // found the file, otherwise 0.
  SetLastError(r.exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0);
  return reinterpret_cast<HANDLE>(handle);
}

// The three console names, which OpenDevice refuses and MoveOntoDevice will not take a file onto.
bool IsConsole(const std::u16string& device) { return device == u"CON" || device == u"CONIN$" || device == u"CONOUT$"; }

// A handle on a device: NUL and the ports open as they are (a port cannot be made anew), the
// console does not, for a program that has none.
HANDLE OpenDevice(const std::u16string& device, DWORD access, DWORD disposition) {
  if (IsConsole(device))
    return FailHandle(ERROR_INVALID_HANDLE);
  // CREATE_NEW fails on every device but NUL; each successful open is counted in the device's
  // record.
  if (disposition == CREATE_NEW && device != u"NUL")
    return FailHandle(ERROR_FILE_EXISTS);
  Machine& m = TheMachine();
  {
    std::lock_guard lock(m.mutex);
    ++m.devices[device].opens;
  }
  // A device handle gets no id and no entry in m.openFiles, so it takes part in no share or delete
  // check.
  auto file = std::make_shared<FileObject>();
  file->access = access;
  file->device = device;
  SetLastError(0);
  return reinterpret_cast<HANDLE>(m.AddHandle(file));
}

// What a device takes of a write: a port keeps the bytes, NUL swallows them.
void DeviceReceives(const std::u16string& device, const char* bytes, std::size_t count) {
  // Bytes written to NUL are dropped; any other device appends them to its record under the
  // machine's lock.
  if (device == u"NUL")
    return;
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.devices[device].received.append(bytes, count);
}

} // namespace

// fileOpens counts every call, failing ones too; dispositions outside CREATE_NEW to
// TRUNCATE_EXISTING fail before the name is parsed.
HANDLE CreateFile(const std::u16string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  ++TheMachine().fileOpens;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return FailHandle(ERROR_INVALID_PARAMETER);
  WinPath path;
  DWORD error = 0;
  if (!ParsePath(name, path, &error))
    return FailHandle(error);
  if (!path.device.empty())
    return OpenDevice(path.device, access, disposition);
  // The dispositions that create try the name as new first (one status of its folder); should
  // it exist after all, the exclusive create says so and the path is resolved in full.
  bool asNew = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // The first pass uses the cheap resolution for creating dispositions; after the sentinel, asNew
  // is false and the next pass resolves the name in full.
  for (;;) {
    Resolved r = asNew ? ResolveToCreate(path) : Resolve(path);
    HANDLE handle = OpenResolved(r, access, share, disposition, flags);
    if (handle != kExistsAfterAll)
      return handle;
    asNew = false;
  }
}

namespace {

std::shared_ptr<FileObject> FileOf(HANDLE handle) {
  auto file = TheMachine().Find<FileObject>(handle);
  // A handle that the machine does not hold as a FileObject gives null and ERROR_INVALID_HANDLE.
  if (!file)
    SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Reads and writes at the file's pointer; a descriptor that cannot seek (a pipe, a device)
// reads and writes in turn.
ssize_t ReadAt(int fd, char* buffer, std::size_t count, off_t at) {
  // ESPIPE means the descriptor cannot seek; the plain read then ignores the position.
  ssize_t n = ::pread(fd, buffer, count, at);
  return n < 0 && errno == ESPIPE ? ::read(fd, buffer, count) : n;
}

ssize_t WriteAt(int fd, const char* buffer, std::size_t count, off_t at) {
  ssize_t n = ::pwrite(fd, buffer, count, at);
  return n < 0 && errno == ESPIPE ? ::write(fd, buffer, count) : n;
}

// done counts what was moved, also when the call then fails.
bool ReadWhole(FileObject& file, char* buffer, std::size_t count, std::size_t& done) {
  // Stops at count or at end of file (0 bytes), retrying after EINTR. The pointer moves with each
  // chunk, so bytes read before an error still count: 50 asked at 90 of 100 bytes gives done 10
  // and true.
  done = 0;
  while (done < count) {
    ssize_t n = ReadAt(file.fd, buffer + done, count - done, file.position);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break;
    done += std::size_t(n);
    file.position += n;
  }
  return true;
}

// Unlike a read, a host write of 0 bytes counts as failure, so the loop cannot spin on a device
// that takes nothing.
bool WriteWhole(FileObject& file, const char* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = WriteAt(file.fd, buffer + done, count - done, file.position);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += std::size_t(n);
    file.position += n;
  }
  return true;
}

} // namespace

} // namespace platform::posix

namespace platform {

using namespace posix;

// The security attributes and the template handle are ignored.
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void*, DWORD disposition, DWORD flags, HANDLE) {
  if (!name)
    return FailHandle(ERROR_INVALID_PARAMETER);
  return posix::CreateFile(AnsiPath(name), access, shareMode, disposition, flags);
}

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD shareMode, void*, DWORD disposition, DWORD flags, HANDLE) {
  if (!name)
    return FailHandle(ERROR_INVALID_PARAMETER);
  return posix::CreateFile(name, access, shareMode, disposition, flags);
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void*) {
  // The count is cleared first, so every failing path reports nothing moved.
  if (read)
    *read = 0;
  auto file = FileOf(handle);
  if (!file)
    return 0;
  if (!(file->access & kReadAccess))
    return Fail(ERROR_ACCESS_DENIED);
  if (!file->device.empty())
    return 1; // a device has nothing to read
  // The handle's lock keeps the position consistent when several threads read or write through one
  // handle.
  std::lock_guard io(file->io);
  std::size_t done = 0;
  bool ok = ReadWhole(*file, static_cast<char*>(buffer), toRead, done);
  if (read)
    *read = DWORD(done);
  return ok ? 1 : Fail(ErrnoToError(errno));
}

// Locks are taken as the FileObject comment says: the handle's io lock first, then the machine's
// lock, and that one only when writes are watched.
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written)
    *written = 0;
  auto file = FileOf(handle);
  if (!file)
    return 0;
  if (!(file->access & kWriteAccess))
    return Fail(ERROR_ACCESS_DENIED);
  if (!file->device.empty()) {
    DeviceReceives(file->device, static_cast<const char*>(buffer), toWrite);
    if (written)
      *written = toWrite;
    return 1;
  }
  std::lock_guard io(file->io);
  Machine& m = TheMachine();
  // Without a free-space limit or a full-disk fault a write needs nothing of the machine's
  // state, so it leaves the machine's lock to the threads that open and close files.
  const bool watched = m.writesWatched.load(std::memory_order_acquire);
  std::unique_lock lock(m.mutex, std::defer_lock);
  if (watched)
    lock.lock();
  // A short-write fault caps the count without an error: 4096 asked with shortMax 100 writes 100,
  // answers 1 and reports 100 written.
  std::size_t count = toWrite;
  if (file->shortMax && count > file->shortMax)
    count = file->shortMax;
  bool full = false;
  // diskFullAfter counts the bytes still allowed: with 30 left, a write of 100 writes 30, brings
  // the count to 0 and fails with ERROR_DISK_FULL.
  const bool countdown = watched && m.diskFullAfter;
  if (countdown && count > *m.diskFullAfter) {
    count = std::size_t(*m.diskFullAfter);
    full = true;
  }
  DriveState* drive = watched ? m.DriveOf(file->letter) : nullptr;
  bool accounted = drive && drive->limited;
  LONGLONG growth = 0;
  // growth is what the write adds past the end. At size 1000, position 900 and count 300 the end
  // is 1200 and growth 200; with only 50 left, fits is 1000 + 50 - 900 = 150, so 150 bytes are
  // written and the call fails as full.
  if (accounted) {
    const off_t position = file->position;
    struct stat st {};
    ::fstat(file->fd, &st);
    LONGLONG end = LONGLONG(position) + LONGLONG(count);
    growth = std::max<LONGLONG>(0, end - st.st_size);
    ULONGLONG left = SpaceLeft(file->letter);
    if (ULONGLONG(growth) > left) {
      LONGLONG fits = LONGLONG(st.st_size) + LONGLONG(left) - LONGLONG(position);
      count = fits > 0 ? std::size_t(fits) : 0;
      growth = LONGLONG(left);
      full = true;
    }
  }
  // The lock stays held across the host write while accounting or the countdown must match what
  // was written; otherwise it is released before the write.
  if (lock.owns_lock() && !accounted && !countdown)
    lock.unlock();
  std::size_t done = 0;
  bool ok = WriteWhole(*file, static_cast<const char*>(buffer), count, done);
  int error = errno;
  // A short write charges no more than it wrote, and never more than the growth worked out above.
  if (accounted)
    Account(file->letter, std::min<LONGLONG>(growth, LONGLONG(done)));
  if (countdown)
    *m.diskFullAfter -= done;
  // The archive bit is set only for a file with an entry in m.attributes; the lock is taken here
  // if it was released before the write.
  if (!file->written && done > 0) {
    file->written = true;
    if (!lock.owns_lock())
      lock.lock();
    if (auto it = m.attributes.find(file->id); it != m.attributes.end())
      it->second |= FILE_ATTRIBUTE_ARCHIVE;
  }
  if (written)
    *written = DWORD(done);
  // A full disk is reported ahead of any host error of the same call.
  if (full)
    return Fail(ERROR_DISK_FULL);
  return ok ? 1 : Fail(ErrnoToError(error));
}

// Moves only the stored pointer, never touching the host; a position past the end is allowed. For
// a device FILE_END has base 0.
BOOL SetFilePointerEx(HANDLE handle, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
  auto file = FileOf(handle);
  if (!file)
    return 0;
  if (method != FILE_BEGIN && method != FILE_CURRENT && method != FILE_END)
    return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard io(file->io);
  LONGLONG base = 0;
  if (method == FILE_CURRENT) {
    base = file->position;
  } else if (method == FILE_END && file->device.empty()) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0)
      return Fail(ErrnoToError(errno));
    base = st.st_size;
  }
  LONGLONG position = 0;
  // Overflow fails with ERROR_INVALID_PARAMETER and a negative result with ERROR_NEGATIVE_SEEK;
  // either way the pointer keeps its old value, so -20 from position 10 leaves it at 10.
  if (__builtin_add_overflow(base, distance, &position))
    return Fail(ERROR_INVALID_PARAMETER);
  if (position < 0)
    return Fail(ERROR_NEGATIVE_SEEK);
  file->position = off_t(position);
  if (newPosition)
    *newPosition = position;
  return 1;
}

// Cuts or extends the file to the pointer. Growth must fit in the drive's free space and is
// charged; shrinking gives space back, as at size 100 and position 40, where delta -60 frees 60
// bytes.
BOOL SetEndOfFile(HANDLE handle) {
  auto file = FileOf(handle);
  if (!file)
    return 0;
  if (!(file->access & kWriteAccess))
    return Fail(ERROR_ACCESS_DENIED);
  if (!file->device.empty())
    return 1;
  std::lock_guard io(file->io);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  const off_t position = file->position;
  struct stat st {};
  ::fstat(file->fd, &st);
  LONGLONG delta = LONGLONG(position) - LONGLONG(st.st_size);
  if (delta > 0 && ULONGLONG(delta) > SpaceLeft(file->letter))
    return Fail(ERROR_DISK_FULL);
  if (::ftruncate(file->fd, position) != 0)
    return Fail(ErrnoToError(errno));
  Account(file->letter, delta);
  return 1;
}

BOOL GetFileSizeEx(HANDLE handle, LONGLONG* size) {
  auto file = FileOf(handle);
  if (!file)
    return 0;
  if (!file->device.empty()) {
    // A device handle reports size 0.
    if (size)
      *size = 0;
    return 1;
  }
  struct stat st {};
  if (::fstat(file->fd, &st) != 0)
    return Fail(ErrnoToError(errno));
  if (size)
    *size = st.st_size;
  return 1;
}

// The stand-in hands every write to the host at once; there is nothing more to flush.
BOOL FlushFileBuffers(HANDLE handle) { return FileOf(handle) ? 1 : 0; }

// Removes any kind of handle the machine holds; a FileObject is destroyed, and its descriptor
// closed, only when the last shared_ptr held by a running call goes.
BOOL CloseHandle(HANDLE handle) {
  if (!TheMachine().RemoveHandle(handle))
    return Fail(ERROR_INVALID_HANDLE);
  return 1;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  auto file = FileOf(handle);
  if (!file)
    return 0;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0)
    return Fail(ErrnoToError(errno));
  // The host's status gives no creation time here, so the modification time stands for it.
  if (creation)
    *creation = ToFileTime(st.st_mtim);
  if (lastAccess)
    *lastAccess = ToFileTime(st.st_atim);
  if (lastWrite)
    *lastWrite = ToFileTime(st.st_mtim);
  return 1;
}

// The creation time is ignored; a null time keeps its value on the host through UTIME_OMIT.
BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto file = FileOf(handle);
  if (!file)
    return 0;
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess)
    times[0] = FromFileTime(*lastAccess);
  if (lastWrite)
    times[1] = FromFileTime(*lastWrite);
  if (::futimens(file->fd, times) != 0)
    return Fail(ErrnoToError(errno));
  return 1;
}

namespace {

// The error a test set for reading the attributes of an existing file, or 0.
DWORD AttributeFault(const Resolved& r) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  // The table is searched only when a test has set some fault.
  if (m.failAttributes.empty())
    return 0;
  const auto it = m.failAttributes.find(FaultKeyOf(r));
  return it == m.failAttributes.end() ? 0 : it->second;
}

// A device name answers before any error check; a missing path sets ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND after MissingError.
DWORD GetAttributes(const std::u16string& name) {
  Resolved r = ResolveText(name);
  if (!r.win.device.empty())
    return FILE_ATTRIBUTE_ARCHIVE; // as Windows answers for every device
  if (r.error) {
    SetLastError(r.error);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!r.exists) {
    SetLastError(MissingError(r));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (const DWORD fault = AttributeFault(r)) {
    SetLastError(fault);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(r.st);
}

// A folder keeps read-only with the kept bits in the machine's table; a file keeps read-only in
// the host's write bits and the other kept bits in the table. Every other bit given, such as
// NORMAL, is dropped.
BOOL SetAttributes(const std::u16string& name, DWORD attributes) {
  Resolved r = ResolveText(name);
  if (r.error)
    return Fail(r.error);
  if (!r.exists)
    return Fail(MissingError(r));
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  FileId id{r.st.st_dev, r.st.st_ino};
  if (S_ISDIR(r.st.st_mode)) {
    m.attributes[id] = attributes & (kKeptBits | FILE_ATTRIBUTE_READONLY);
    return 1;
  }
  SetReadOnly(r.host, r.st, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
  m.attributes[id] = attributes & kKeptBits;
  return 1;
}

} // namespace

DWORD GetFileAttributesA(const char* name) { return name ? GetAttributes(AnsiPath(name)) : (SetLastError(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES); }
DWORD GetFileAttributesW(const WCHAR* name) { return name ? GetAttributes(name) : (SetLastError(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES); }
BOOL SetFileAttributesA(const char* name, DWORD attributes) { return name ? SetAttributes(AnsiPath(name), attributes) : Fail(ERROR_INVALID_PARAMETER); }
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes) { return name ? SetAttributes(name, attributes) : Fail(ERROR_INVALID_PARAMETER); }

// ---------------------------------------------------------------------------------------
// Directory searches

namespace {

// The whole listing is taken at FindFirst; FindNext steps through it with next, so later changes
// to the folder are not seen by an open search.
struct SearchObject : Object {
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

// Windows wildcard match: "*" any run, "?" one character; "*.*" matches every name and a
// final "." in the mask matches a name without extension. Both texts come upper-cased, so
// case is ignored.
bool MaskMatch(std::u16string_view name, std::u16string_view mask) {
  // On a mismatch after a star, the star takes one more name character and matching resumes behind
  // it. "ABBC" against "A*C" retries at B, then the second B, then matches C, answering true.
  std::size_t n = 0, k = 0, starMask = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (k < mask.size() && (mask[k] == u'?' || name[n] == mask[k])) {
      ++n;
      ++k;
    } else if (k < mask.size() && mask[k] == u'*') {
      starMask = k++;
      starName = n;
    } else if (starMask != std::u16string_view::npos) {
      k = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  // Stars left over at the end, and a final dot, match nothing: "README" matches "README.".
  while (k < mask.size() && (mask[k] == u'*' || (mask[k] == u'.' && k + 1 == mask.size())))
    ++k;
  return k == mask.size();
}

bool MatchesMask(const std::u16string& upperName, const std::u16string& upperMask) {
  if (upperMask == u"*" || upperMask == u"*.*")
    return true;
  // A mask ending in a dot and holding a wildcard matches only names without a dot (and "." and
  // ".."), then without its final dot: "*." matches "MAKEFILE" but not "A.TXT".
  if (upperMask.size() > 1 && upperMask.back() == u'.' && upperMask.find_first_of(u"*?") != std::u16string::npos) {
    // "*." : names without an extension.
    if (upperName.find(u'.') != std::u16string::npos && upperName != u"." && upperName != u"..")
      return false;
    return MaskMatch(upperName, std::u16string_view(upperMask).substr(0, upperMask.size() - 1));
  }
  return MaskMatch(upperName, upperMask);
}

// The find data of an entry from its status, which the caller has taken.
bool FillEntry(const struct stat& st, const std::u16string& name, WIN32_FIND_DATAW& data) {
  // A name of MAX_PATH units or more leaves no room for the terminator, so its entry is skipped.
  // The short name stays empty.
  if (name.size() >= MAX_PATH)
    return false;
  data = WIN32_FIND_DATAW{};
  data.dwFileAttributes = AttributesOf(st);
  data.ftCreationTime = ToFileTime(st.st_mtim);
  data.ftLastAccessTime = ToFileTime(st.st_atim);
  data.ftLastWriteTime = ToFileTime(st.st_mtim);
  ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
  data.nFileSizeHigh = DWORD(size >> 32);
  data.nFileSizeLow = DWORD(size);
  std::copy(name.begin(), name.end(), data.cFileName);
  data.cFileName[name.size()] = 0;
  return true;
}

struct ListedName {
  std::u16string upper, wide;
  std::string host;
};

// The names of an open host folder, "." and ".." first (but at a drive's root), the rest in
// name order without regard to case, as NTFS keeps them.
std::vector<ListedName> ListedNames(int folderFd, bool isRoot) {
  std::vector<ListedName> names;
  if (!isRoot) {
    names.push_back({u".", u".", "."});
    names.push_back({u"..", u"..", ".."});
  }
  ReadNames(folderFd, [&names](const char* hostName) {
    std::u16string wide = WideName(hostName);
    names.push_back({UpperKey(wide), wide, hostName});
  });
  // Sorting starts after "." and ".." so they stay first; the stable sort keeps host order for
  // names equal but for case.
  std::stable_sort(names.begin() + (isRoot ? 0 : 2), names.end(),
                   [](const ListedName& a, const ListedName& b) { return a.upper < b.upper; });
  return names;
}

// The entries of a folder that match upperMask. Each match costs one status taken relative to
// the open folder (no walk of the whole path again); "." is the folder, whose status the caller
// has taken already. False when the folder cannot be read.
bool ListMatches(const Resolved& folder, const std::u16string& upperMask, std::vector<WIN32_FIND_DATAW>& entries) {
  // A folder that cannot be opened answers false, which FindFirst reports as ERROR_PATH_NOT_FOUND;
  // an entry whose status fails, for one removed meanwhile, is skipped.
  const int fd = OpenFolder(folder.host);
  if (fd < 0)
    return false;
  ++TheMachine().folderListings;
  for (const auto& [upper, name, hostName] : ListedNames(fd, folder.isRoot)) {
    if (!MatchesMask(upper, upperMask))
      continue;
    struct stat st {};
    if (hostName == ".")
      st = folder.st;
    else if (::fstatat(fd, hostName.c_str(), &st, 0) != 0)
      continue;
    WIN32_FIND_DATAW entry;
    if (FillEntry(st, name, entry))
      entries.push_back(entry);
  }
  ::close(fd);
  return true;
}

// An empty list gives ERROR_FILE_NOT_FOUND and no handle; otherwise the first entry is answered
// now and FindNext starts at the second.
HANDLE FirstEntry(const std::shared_ptr<SearchObject>& search, WIN32_FIND_DATAW* data) {
  if (search->entries.empty())
    return FailHandle(ERROR_FILE_NOT_FOUND);
  *data = search->entries[0];
  search->next = 1;
  SetLastError(0);
  return reinterpret_cast<HANDLE>(TheMachine().AddHandle(search));
}

// A search for one name, answered with the name as stored.
HANDLE FirstOf(const std::shared_ptr<SearchObject>& search, const Resolved& r, WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAW entry;
  // The name is the last component of the host path, so the answer carries the name as stored, not
  // as typed; a root is never found as one name.
  if (r.exists && !r.isRoot && FillEntry(r.st, WideName(r.host.substr(r.host.find_last_of('/') + 1)), entry))
    search->entries.push_back(entry);
  return FirstEntry(search, data);
}

HANDLE FindFirst(const std::u16string& pattern, WIN32_FIND_DATAW* data) {
  if (!data)
    return FailHandle(ERROR_INVALID_PARAMETER);
  // The pattern is split at its last separator or colon: "C:\Data\*.txt" gives folder "C:\Data\"
  // and mask "*.txt", a pattern without one uses folder ".", and "D:x.txt" becomes folder "D:."
  // with mask "x.txt".
  std::size_t cut = pattern.find_last_of(u"\\/:");
  std::u16string folderText = cut == std::u16string::npos ? u"." : pattern.substr(0, cut + 1);
  std::u16string mask = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
  if (folderText.size() == 2 && folderText[1] == u':')
    folderText += u".";
  // A pattern ending in a separator has no mask and finds nothing.
  if (mask.empty())
    return FailHandle(ERROR_FILE_NOT_FOUND);
  auto search = std::make_shared<SearchObject>();
  const bool oneName = mask.find_first_of(u"*?") == std::u16string::npos;
  if (oneName) {
    // One name that adds one component to the folder: resolved like any path, whose outcome
    // also tells whether the folder exists, without a walk to the folder of its own.
    WinPath folderPath, path;
    DWORD error = 0;
    if (!ParsePath(folderText, folderPath, &error))
      return FailHandle(error);
    // The count check leaves a mask such as ".." that does not add one component to the
    // fallthrough below.
    if (ParsePath(folderPath.Text() + u"\\" + mask, path, &error) && path.parts.size() == folderPath.parts.size() + 1) {
      Resolved r = Resolve(path);
      if (r.error)
        return FailHandle(r.error);
      if (!r.exists)
        return FailHandle(r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
      if (const DWORD fault = AttributeFault(r))
        return FailHandle(fault);
      return FirstOf(search, r, data);
    }
  }
  Resolved folder = ResolveText(folderText);
  if (folder.error)
    return FailHandle(folder.error);
  if (!folder.exists || !S_ISDIR(folder.st.st_mode))
    return FailHandle(ERROR_PATH_NOT_FOUND);
  if (oneName) {
    // "." or "..", or a name the path rules reject.
    Resolved r = ResolveText(folder.win.Text() + u"\\" + mask);
    return FirstOf(search, r, data);
  }
  // The mask is upper-cased like the listed names; an empty result fails in FirstEntry with
  // ERROR_FILE_NOT_FOUND.
  if (!ListMatches(folder, UpperKey(mask), search->entries))
    return FailHandle(ERROR_PATH_NOT_FOUND);
  return FirstEntry(search, data);
}

BOOL FindNext(HANDLE handle, WIN32_FIND_DATAW* data) {
  auto search = TheMachine().Find<SearchObject>(handle);
  // A null data pointer fails as an invalid handle; past the last entry, each further call fails
  // with ERROR_NO_MORE_FILES.
  if (!search || !data)
    return Fail(ERROR_INVALID_HANDLE);
  if (search->next >= search->entries.size())
    return Fail(ERROR_NO_MORE_FILES);
  *data = search->entries[search->next++];
  return 1;
}

// Both structures have the same layout up to cFileName, so that prefix is copied as bytes; the
// name is converted to the ANSI page and cut to MAX_PATH - 1 bytes.
void ToAnsi(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  std::memcpy(a, &w, offsetof(WIN32_FIND_DATAW, cFileName));
  std::string name = WideToAnsi(w.cFileName);
  std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(a->cFileName, name.data(), n);
  a->cFileName[n] = 0;
  a->cAlternateFileName[0] = 0;
}

} // namespace

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  return pattern ? FindFirst(pattern, data) : FailHandle(ERROR_INVALID_PARAMETER);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data)
    return FailHandle(ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAW wide;
  // The ANSI data is filled only on success; the wide name is converted with the default ANSI
  // page.
  HANDLE handle = FindFirst(AnsiPath(pattern), &wide);
  if (handle != INVALID_HANDLE_VALUE)
    ToAnsi(wide, data);
  return handle;
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) { return FindNext(search, data); }

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  WIN32_FIND_DATAW wide;
  if (!data || !FindNext(search, &wide))
    return 0;
  ToAnsi(wide, data);
  return 1;
}

BOOL FindClose(HANDLE search) {
  // Only a search handle is closed here; a file handle fails with ERROR_INVALID_HANDLE and stays
  // open.
  if (!TheMachine().Find<SearchObject>(search))
    return Fail(ERROR_INVALID_HANDLE);
  TheMachine().RemoveHandle(search);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Delete, move, copy, folders

namespace {

// Folders and read-only files are refused; open handles are checked under the machine's lock. For
// a file with other hard links the space and stored attributes stay, as the data remains.
BOOL Delete(const std::u16string& name) {
  Resolved r = ResolveText(name);
  if (!r.win.device.empty())
    return Fail(ERROR_ACCESS_DENIED);
  if (r.error)
    return Fail(r.error);
  if (!r.exists)
    return Fail(MissingError(r));
  if (S_ISDIR(r.st.st_mode) || IsReadOnlyFile(r.st))
    return Fail(ERROR_ACCESS_DENIED);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  FileId id{r.st.st_dev, r.st.st_ino};
  if (DeleteConflict(m, id))
    return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(r.host.c_str()) != 0)
    return Fail(ErrnoToError(errno));
  NoteRemoved(r.host);
  if (r.st.st_nlink <= 1) {
    Account(r.letter, -LONGLONG(r.st.st_size));
    m.attributes.erase(id);
  }
  return 1;
}

// Declared ahead because Move falls back to copying across devices.
BOOL CopyBytes(const std::u16string& from, const std::u16string& to, bool failIfExists);

// A file moved onto a port: the port takes its bytes and the file is gone, as under Wine, where
// the port's entry of the prefix becomes the file. NUL and the console take no file.
BOOL MoveOntoDevice(const Resolved& from, const std::u16string& fromName, const std::u16string& device) {
  if (device == u"NUL" || IsConsole(device) || S_ISDIR(from.st.st_mode))
    return Fail(ERROR_BAD_DEV_TYPE);
  std::string bytes;
  {
    std::ifstream in(from.host, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (!Delete(fromName))
    return 0;
  DeviceReceives(device, bytes.data(), bytes.size());
  return 1;
}

// Sources that are devices, missing or roots fail first; the target may be a device, which
// MoveOntoDevice handles.
BOOL Move(const std::u16string& fromName, const std::u16string& toName, DWORD flags) {
  Resolved from = ResolveText(fromName);
  if (!from.win.device.empty())
    return Fail(ERROR_ACCESS_DENIED);
  if (from.error)
    return Fail(from.error);
  if (!from.exists)
    return Fail(MissingError(from));
  if (from.isRoot)
    return Fail(ERROR_ACCESS_DENIED);
  Resolved to = ResolveText(toName);
  if (!to.win.device.empty())
    return MoveOntoDevice(from, fromName, to.win.device);
  if (to.error)
    return Fail(to.error);
  if (HasWildcards(to.win))
    return Fail(ERROR_INVALID_NAME);
  if (!to.exists && !to.parentExists)
    return Fail(ERROR_PATH_NOT_FOUND);
  Machine& m = TheMachine();
  std::unique_lock lock(m.mutex);
  FileId fromId{from.st.st_dev, from.st.st_ino};
  if (DeleteConflict(m, fromId))
    return Fail(ERROR_SHARING_VIOLATION);
  std::string target = to.host;
  // The same file under another name means only the letter case differs; the host entry is renamed
  // to the new spelling within its folder.
  bool sameFile = to.exists && to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino;
  if (sameFile) {
    // A change of letter case only: rename to the new spelling in the same folder.
    target = to.host.substr(0, to.host.find_last_of('/') + 1) + HostName(to.win.parts.back());
  } else if (to.exists) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING))
      return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(to.st.st_mode) || S_ISDIR(from.st.st_mode) || IsReadOnlyFile(to.st))
      return Fail(ERROR_ACCESS_DENIED);
    // Windows refuses to replace a file that is open, whatever its share modes, with
    // ERROR_ACCESS_DENIED (not the sharing violation of opening or deleting it).
    if (m.openFiles.count(FileId{to.st.st_dev, to.st.st_ino}))
      return Fail(ERROR_ACCESS_DENIED);
  }
  // A file moved to another drive letter needs its whole size free there; folders are not checked.
  if (!S_ISDIR(from.st.st_mode) && from.letter != to.letter && SpaceLeft(to.letter) < ULONGLONG(from.st.st_size))
    return Fail(ERROR_DISK_FULL);
  // Only a file may cross host devices: with MOVEFILE_COPY_ALLOWED (always given by MoveFileA and
  // MoveFileW) it is copied, then the source deleted. The lock is released first, since CopyBytes
  // and Delete lock the machine themselves.
  if (::rename(from.host.c_str(), target.c_str()) != 0) {
    int error = errno;
    if (error != EXDEV || S_ISDIR(from.st.st_mode))
      return Fail(ErrnoToError(error));
    if (!(flags & MOVEFILE_COPY_ALLOWED))
      return Fail(ERROR_NOT_SAME_DEVICE);
    lock.unlock();
    if (!CopyBytes(fromName, toName, false))
      return 0;
    return Delete(fromName);
  }
  NoteRemoved(from.host);
  NoteAdded(target);
  // A replaced target's space is given back and its stored attributes dropped; a file moved
  // between letters then moves its size from one drive's account to the other.
  if (to.exists && !sameFile) {
    Account(to.letter, -LONGLONG(to.st.st_size));
    m.attributes.erase(FileId{to.st.st_dev, to.st.st_ino});
  }
  if (from.letter != to.letter && !S_ISDIR(from.st.st_mode)) {
    Account(from.letter, -LONGLONG(from.st.st_size));
    Account(to.letter, LONGLONG(from.st.st_size));
  }
  return 1;
}

// The source is opened sharing read and write, the target with no sharing and CREATE_NEW when
// failIfExists. Data moves in 1 MiB chunks; on success the target gets the source's modification
// time and attributes plus archive, on failure it is deleted.
BOOL CopyBytes(const std::u16string& from, const std::u16string& to, bool failIfExists) {
  Resolved source = ResolveText(from);
  if (source.error)
    return Fail(source.error);
  if (!source.exists)
    return Fail(MissingError(source));
  if (S_ISDIR(source.st.st_mode))
    return Fail(ERROR_ACCESS_DENIED);
  HANDLE in = posix::CreateFile(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (in == INVALID_HANDLE_VALUE)
    return 0;
  HANDLE out = posix::CreateFile(to, GENERIC_WRITE, 0, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(in);
    return Fail(error);
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  DWORD error = 0;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
      ok = false;
      error = GetLastError();
      break;
    }
    if (got == 0)
      break;
    if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
      ok = false;
      // A write that stops short (a short-write fault) while the last error is 0 is reported as
      // ERROR_DISK_FULL.
      error = put != got && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      break;
    }
  }
  FILETIME written = ToFileTime(source.st.st_mtim);
  if (ok)
    SetFileTime(out, nullptr, nullptr, &written);
  CloseHandle(out);
  CloseHandle(in);
  if (!ok) {
    Delete(to);
    return Fail(error);
  }
  DWORD attributes = AttributesOf(source.st);
  SetAttributes(to, attributes | FILE_ATTRIBUTE_ARCHIVE);
  SetLastError(0);
  return 1;
}

// A device name fails with ERROR_ALREADY_EXISTS. As in CreateFile, the name is tried as new first
// and, when mkdir meets an entry that appeared, resolved in full.
BOOL MakeFolder(const std::u16string& name) {
  WinPath path;
  DWORD error = 0;
  if (!ParsePath(name, path, &error))
    return Fail(error);
  if (!path.device.empty())
    return Fail(ERROR_ALREADY_EXISTS); // the device holds the name
  // Tried as a new name first, as CreateFile does.
  for (bool asNew = true;; asNew = false) {
    Resolved r = asNew ? ResolveToCreate(path) : Resolve(path);
    if (r.error)
      return Fail(r.error);
    if (HasWildcards(r.win))
      return Fail(ERROR_INVALID_NAME);
    if (r.exists)
      return Fail(ERROR_ALREADY_EXISTS);
    if (!r.parentExists)
      return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(r.host.c_str(), 0777) != 0) {
      if (errno == EEXIST && r.asNew)
        continue;
      return Fail(ErrnoToError(errno));
    }
    NoteAdded(r.host);
    return 1;
  }
}

// Roots and folders with the read-only attribute are refused; EEXIST from rmdir, like ENOTEMPTY,
// is reported as ERROR_DIR_NOT_EMPTY.
BOOL RemoveFolder(const std::u16string& name) {
  Resolved r = ResolveText(name);
  if (r.error)
    return Fail(r.error);
  if (!r.exists)
    return Fail(MissingError(r));
  if (!S_ISDIR(r.st.st_mode))
    return Fail(ERROR_DIRECTORY);
  if (r.isRoot || (AttributesOf(r.st) & FILE_ATTRIBUTE_READONLY))
    return Fail(ERROR_ACCESS_DENIED);
  if (::rmdir(r.host.c_str()) != 0)
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno));
  NoteRemoved(r.host);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  m.attributes.erase(FileId{r.st.st_dev, r.st.st_ino});
  return 1;
}

} // namespace

BOOL DeleteFileA(const char* name) { return name ? Delete(AnsiPath(name)) : Fail(ERROR_INVALID_PARAMETER); }
BOOL DeleteFileW(const WCHAR* name) { return name ? Delete(name) : Fail(ERROR_INVALID_PARAMETER); }
// MoveFileA and MoveFileW allow a copy across devices but no replacing; MoveFileExW uses the
// caller's flags.
BOOL MoveFileA(const char* from, const char* to) {
  return from && to ? Move(AnsiPath(from), AnsiPath(to), MOVEFILE_COPY_ALLOWED) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL MoveFileW(const WCHAR* from, const WCHAR* to) {
  return from && to ? Move(from, to, MOVEFILE_COPY_ALLOWED) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
  return from && to ? Move(from, to, flags) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
  return from && to ? CopyBytes(AnsiPath(from), AnsiPath(to), failIfExists != 0) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists) {
  return from && to ? CopyBytes(from, to, failIfExists != 0) : Fail(ERROR_INVALID_PARAMETER);
}
BOOL CreateDirectoryA(const char* name, void*) { return name ? MakeFolder(AnsiPath(name)) : Fail(ERROR_INVALID_PARAMETER); }
BOOL CreateDirectoryW(const WCHAR* name, void*) { return name ? MakeFolder(name) : Fail(ERROR_INVALID_PARAMETER); }
BOOL RemoveDirectoryA(const char* name) { return name ? RemoveFolder(AnsiPath(name)) : Fail(ERROR_INVALID_PARAMETER); }
BOOL RemoveDirectoryW(const WCHAR* name) { return name ? RemoveFolder(name) : Fail(ERROR_INVALID_PARAMETER); }

// ---------------------------------------------------------------------------------------
// Full paths, the current folder, temporary names

namespace {

// Only parses the name; nothing is checked against the disk. filePart is the index after the last
// backslash, 8 for "C:\Data\x.txt", or npos when there are no parts or a trailing separator.
bool FullPath(const std::u16string& name, std::u16string& full, std::size_t& filePart) {
  WinPath path;
  DWORD error = 0;
  if (!ParsePath(name, path, &error)) {
    SetLastError(error);
    return false;
  }
  full = path.Text();
  if (path.trailingSeparator)
    full += u'\\';
  filePart = path.parts.empty() || path.trailingSeparator ? std::u16string::npos : full.find_last_of(u'\\') + 1;
  return true;
}

} // namespace

DWORD GetFullPathNameW(const WCHAR* name, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart) {
  std::u16string full;
  std::size_t part = 0;
  if (!name || !FullPath(name, full, part))
    return name ? 0 : (SetLastError(ERROR_INVALID_PARAMETER), 0);
  DWORD n = CopyOut(full, buffer, bufferLength);
  // The file part is given only when n equals the path's length, that is when the whole path was
  // copied.
  if (filePart)
    *filePart = n == full.size() && part != std::u16string::npos ? buffer + part : nullptr;
  return n;
}

DWORD GetFullPathNameA(const char* name, DWORD bufferLength, char* buffer, char** filePart) {
  std::u16string full;
  std::size_t part = 0;
  if (!name || !FullPath(AnsiPath(name), full, part))
    return name ? 0 : (SetLastError(ERROR_INVALID_PARAMETER), 0);
  std::string ansi = WideToAnsi(full);
  DWORD n = CopyOut(ansi, buffer, bufferLength);
  // The ANSI text is searched again, since its byte offsets can differ from the wide index.
  if (filePart) {
    std::size_t cut = ansi.find_last_of('\\');
    *filePart = n == ansi.size() && part != std::u16string::npos ? buffer + cut + 1 : nullptr;
  }
  return n;
}

namespace {
// The current drive's letter with that drive's own current folder; a drive missing from the table
// gives the letter alone.
std::u16string CurrentText() {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  WinPath path;
  path.letter = m.currentDrive;
  if (DriveState* d = m.DriveOf(m.currentDrive))
    path.parts = d->currentParts;
  return path.Text();
}

// Each drive keeps its own current folder; setting one also makes its drive the current drive.
BOOL SetCurrent(const std::u16string& name) {
  Resolved r = ResolveText(name);
  if (r.error)
    return Fail(r.error);
  if (!r.exists)
    return Fail(MissingError(r));
  if (!S_ISDIR(r.st.st_mode))
    return Fail(ERROR_DIRECTORY);
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  DriveState* d = m.DriveOf(r.letter);
  if (!d)
    return Fail(ERROR_PATH_NOT_FOUND);
  m.currentDrive = r.letter;
  d->currentParts = r.win.parts;
  return 1;
}
} // namespace

DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer) { return CopyOut(CurrentText(), buffer, bufferLength); }
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) { return CopyOut(WideToAnsi(CurrentText()), buffer, bufferLength); }
BOOL SetCurrentDirectoryW(const WCHAR* path) { return path ? SetCurrent(path) : Fail(ERROR_INVALID_PARAMETER); }
BOOL SetCurrentDirectoryA(const char* path) { return path ? SetCurrent(AnsiPath(path)) : Fail(ERROR_INVALID_PARAMETER); }

namespace {

// "C:\Temp\" unless a test set another folder; a missing folder is created when its parent exists,
// and a failing mkdir is ignored.
std::u16string TempText() {
  Machine& m = TheMachine();
  std::u16string folder;
  {
    std::lock_guard lock(m.mutex);
    folder = m.tempFolder ? *m.tempFolder : std::u16string(u"C:\\Temp\\");
  }
  Resolved r = ResolveText(folder);
  if (!r.error && !r.exists && r.parentExists && ::mkdir(r.host.c_str(), 0777) == 0)
    NoteAdded(r.host);
  return folder;
}

// The folder must exist as a folder. The name is at most three prefix characters, the low 16 bits
// in hex and ".tmp": prefix "ABCD" with unique 0x12345 gives "ABC2345.tmp" and answers 0x2345,
// creating no file.
UINT TempFileName(std::u16string folder, const std::u16string& prefix, UINT unique, std::u16string& out) {
  Resolved r = ResolveText(folder.empty() ? u"." : folder);
  if (r.error || !r.exists || !S_ISDIR(r.st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
    folder += u'\\';
  std::u16string start = folder + prefix.substr(0, 3);
  auto nameFor = [&](UINT number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
    return start + AnsiToWide(hex) + u".tmp";
  };
  if (unique != 0) {
    out = nameFor(unique);
    return unique & 0xFFFF;
  }
  // The counter, seeded from the process id and the time, is shared by all threads; number 0 is
  // skipped since 0 answers failure. Up to 65536 names are tried, and any error but
  // ERROR_FILE_EXISTS stops at once.
  static std::atomic<UINT> counter{UINT(::getpid() ^ ::time(nullptr))};
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    UINT number = (counter++ & 0xFFFF);
    if (number == 0)
      continue;
    std::u16string name = nameFor(number);
    HANDLE h = posix::CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      out = name;
      SetLastError(0);
      return number;
    }
    if (GetLastError() != ERROR_FILE_EXISTS)
      return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

} // namespace

DWORD GetTempPathW(DWORD bufferLength, WCHAR* buffer) { return CopyOut(TempText(), buffer, bufferLength); }
DWORD GetTempPathA(DWORD bufferLength, char* buffer) { return CopyOut(WideToAnsi(TempText()), buffer, bufferLength); }

UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* tempFileName) {
  if (!path || !prefix || !tempFileName)
    return (SetLastError(ERROR_INVALID_PARAMETER), 0);
  std::u16string out;
  UINT number = TempFileName(path, prefix, unique, out);
  if (number)
    CopyOut(out.substr(0, MAX_PATH - 1), tempFileName, MAX_PATH);
  return number;
}

UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* tempFileName) {
  if (!path || !prefix || !tempFileName)
    return (SetLastError(ERROR_INVALID_PARAMETER), 0);
  std::u16string out;
  UINT number = TempFileName(AnsiPath(path), AnsiPath(prefix), unique, out);
  if (number)
    CopyOut(WideToAnsi(out).substr(0, MAX_PATH - 1), tempFileName, MAX_PATH);
  return number;
}

// The host path of a Windows path; a null path is taken as empty text, and a path that fails to
// resolve is answered as given.
std::string DatabaseFileName(const char* path) {
  const std::string given = path ? path : "";
  posix::Resolved r = posix::ResolveText(posix::AnsiPath(given.c_str()));
  return r.error ? given : r.host;
}

} // namespace platform
