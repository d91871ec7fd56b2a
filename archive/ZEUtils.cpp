// Path and file routines over the platform's wide file functions, path resolution, stored
// names, mask matching, the name index, drive tests, the compression maps and TNullStream.
#include "archive/ZEUtils.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Time.h"

namespace {

// The error code after which CompareTextWide stops trying the wide comparison and compares the
// ANSI forms of both texts instead, ignoring case.
constexpr platform::DWORD kErrorCallNotImplemented = 120;

bool IsSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

bool Contains(const WideString& text, const char16_t* part) { return text.find(part) != WideString::npos; }

// The local last-write time of a search match as DOS date (high half) and time (low half).
uint32_t DosTimeOfFind(const platform::WIN32_FIND_DATAW& data) {
  platform::FILETIME local{};
  platform::WORD dosDate = 0, dosTime = 0;
  if (!platform::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) return 0;
  if (!platform::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) return 0;
  return (uint32_t(dosDate) << 16) | dosTime;
}

void FillSearchRec(const platform::WIN32_FIND_DATAW& data, TZESearchRec& rec) {
  rec.Name = WideString(data.cFileName);
  rec.Attr = data.dwFileAttributes;
  rec.Size = int64_t(platform::FindDataSize(data));
  rec.Time = DosTimeOfFind(data);
}

// Hidden, system and folder entries are only reported when asked for.
bool SearchSkips(uint32_t attr, uint32_t included) {
  // A folder matched without kAttrFolder in included is skipped; a plain file with only read-only
  // or archive set is never skipped. Example: attr hidden|archive (0x22) with included archive
  // (0x20) leaves 0x02, so the match is skipped.
  return (attr & (kAttrHidden | kAttrSystem | kAttrFolder) & ~included) != 0;
}

// Steps from the current match to the next one the search wants (0 or the system's error).
int SkipUnwanted(TZESearchRec& rec, platform::WIN32_FIND_DATAW& data) {
  // rec is filled only once a wanted match is reached, so on an error such as no more files rec
  // keeps the previous match's fields.
  while (SearchSkips(data.dwFileAttributes, rec.IncludeAttr)) {
    if (!platform::FindNextFileW(rec.Handle, &data)) return int(platform::GetLastError());
  }
  FillSearchRec(data, rec);
  return 0;
}

// "X:" for a drive-letter path, "\\server\share" for a network path, else "".
WideString DrivePart(const WideString& path) {
  // Examples: "C:\a\b" gives "C:"; "\\srv\share\a" gives "\\srv\share"; "\\srv" and "\\srv\share"
  // give the whole path.
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    size_t server = path.find(u'\\', 2);
    if (server == WideString::npos) return path;
    size_t share = path.find(u'\\', server + 1);
    return share == WideString::npos ? path : path.substr(0, share);
  }
  return WideString();
}

// Splits on "\" and drops empty parts, so "\a\\b\" gives the two names "a" and "b" and "" gives
// none.
std::vector<WideString> FolderNames(const WideString& folder) {
  std::vector<WideString> names;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find(u'\\', start);
    if (end == WideString::npos) end = folder.size();
    if (end > start) names.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool SameTextIgnoringCase(const WideString& a, const WideString& b) {
  return a.size() == b.size() && ToUpperText(a) == ToUpperText(b);
}

// Mask matching by the rules of MatchMask, on name and mask already upper-cased when case is
// ignored. memo[(i * (m + 1)) + j] caches the answer for name[i..] against mask[j..], so that
// masks with several stars stay polynomial.
class MaskMatcher {
public:
  MaskMatcher(const WideString& name, const WideString& mask) : name_(name), mask_(mask) {}

  // Answers whether name from i matches mask from j. A star first tries to match nothing (k == i)
  // and then one more name character at a time; memo_ is allocated only when the first star is
  // reached, so star-free masks cost no memory. A memo cell holds 0 for unknown, 1 for a match and
  // -1 for none.
  bool Match(size_t i, size_t j) {
    const size_t n = name_.size(), m = mask_.size();
    if (m - j == 1 && mask_[j] == u'*') return true;
    if (i == n || j == m) return i == n && j == m;
    if (mask_[j] == u'*') {
      if (memo_.empty()) memo_.assign((n + 1) * (m + 1), 0);
      int8_t& known = memo_[i * (m + 1) + j];
      if (known != 0) return known > 0;
      bool found = false;
      for (size_t k = i; k < n && !found; ++k) found = Match(k, j + 1);
      known = found ? 1 : -1;
      return found;
    }
    if (mask_[j] != u'?' && !SameCharacter(name_[i], mask_[j])) return false;
    return Match(i + 1, j + 1);
  }

private:
  static bool SameCharacter(WideChar a, WideChar b) {
    // Equal code units match at once; otherwise the two characters go to the user locale's
    // comparison, one character each.
    return a == b || CompareTextWide(WideString(1, a), WideString(1, b), 1) == 0;
  }

  // References: the matcher must not outlive the strings it was built from, which MatchMask keeps
  // by using it within one expression.
  const WideString& name_;
  const WideString& mask_;
  std::vector<int8_t> memo_;
};

} // namespace

// --- Paths and files --------------------------------------------------------------------------

WideString AppendBackslash(const WideString& path) {
  if (!path.empty() && path.back() == u'\\') return path;
  return path + u'\\';
}

WideString StripBackslash(const WideString& path) {
  if (!path.empty() && path.back() == u'\\') return path.substr(0, path.size() - 1);
  return path;
}

WideString BackslashedName(const WideString& storedName) {
  WideString name = storedName;
  for (auto& c : name)
    if (c == u'/')
      c = u'\\';
  return name;
}

bool IsDriveLetter(WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsDeviceName(const WideString& name) {
  WideString base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ')
    base.pop_back();
  base = ToUpperText(base);
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL" || base == u"CONIN$" || base == u"CONOUT$")
    return true;
  const bool port = base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0);
  return port && base[3] >= u'1' && base[3] <= u'9';
}

WideString FileItselfPath(const WideString& path) {
  const bool drivePath = path.size() > 3 && IsDriveLetter(path[0]) && path[1] == u':' && path[2] == u'\\';
  // Example: "C:\dir\con.txt" becomes "\\?\C:\dir\con.txt", while "C:\dir\a.txt", "con.txt"
  // without a drive and "C:/dir/con" come back unchanged.
  if (!drivePath || path.find(u'/') != WideString::npos || !IsDeviceName(NamePart(path)))
    return path;
  // Walks every name after "C:\"; an empty one (a doubled or trailing "\") or "." or ".." would be
  // taken literally in the "\\?\" form, so such a path is answered unchanged.
  for (size_t start = 3; start <= path.size();) {
    size_t end = path.find(u'\\', start);
    if (end == WideString::npos)
      end = path.size();
    const WideString part = path.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..")
      return path;
    start = end + 1;
  }
  return u"\\\\?\\" + path;
}

bool IsExistingFolder(const WideString& path) {
  platform::DWORD attr = platform::GetFileAttributesW(path.c_str());
  return attr != platform::INVALID_FILE_ATTRIBUTES && (attr & kAttrFolder) != 0;
}

bool IsExistingFile(const WideString& path) {
  platform::WIN32_FIND_DATAW data{};
  platform::HANDLE search = platform::FindFirstFileW(path.c_str(), &data);
  if (search == platform::INVALID_HANDLE_VALUE) return false;
  platform::FindClose(search);
  return (data.dwFileAttributes & kAttrFolder) == 0;
}

bool MakeFolderPath(const WideString& path) {
  if (path.empty()) throw EInOutError("Unable to create directory");
  WideString folder = StripBackslash(path);
  // Below three characters ("C:", "\", ""), an existing folder or a drive alone ("C:" after
  // stripping "C:\") count as done. Each parent is made before its child by the recursion.
  if (folder.size() < 3 || IsExistingFolder(folder) || FolderPart(folder) == folder) return true;
  WideString parent = FolderPart(folder);
  // A relative name without a folder part has its parent in the current folder.
  if (!parent.empty() && !MakeFolderPath(parent)) return false;
  // A failed create still counts as success when the folder exists afterwards, as when it was
  // already there.
  return platform::CreateDirectoryW(folder.c_str(), nullptr) || IsExistingFolder(folder);
}

WideString ToLowerText(const WideString& text) { return WideLowerCase(text); }

WideString ToUpperText(const WideString& text) { return WideUpperCase(text); }

WideString ReplaceText(const WideString& text, const WideString& oldText, const WideString& newText, int flags) {
  if (oldText.empty()) return text;
  const bool ignoreCase = (flags & kReplaceIgnoreCase) != 0;
  // Matches are found in the upper-cased copies but the pieces are copied from the original text.
  // Example: "a.TXT" with ".txt" to ".zip", ignoring case, gives "a.zip"; without kReplaceAll only
  // the first match is replaced.
  const WideString haystack = ignoreCase ? ToUpperText(text) : text;
  const WideString needle = ignoreCase ? ToUpperText(oldText) : oldText;
  WideString out;
  size_t from = 0;
  while (true) {
    size_t at = haystack.find(needle, from);
    if (at == WideString::npos) break;
    out.append(text, from, at - from);
    out += newText;
    from = at + needle.size();
    if ((flags & kReplaceAll) == 0) break;
  }
  out.append(text, from, WideString::npos);
  return out;
}

int64_t TextByteLength(const WideString& text) { return int64_t(text.size()) * 2; }

bool RemoveFile(const WideString& path) { return platform::DeleteFileW(path.c_str()) != 0; }

bool RenameFilePath(const WideString& from, const WideString& to) {
  return platform::MoveFileW(from.c_str(), to.c_str()) != 0;
}

int BeginFileSearch(const WideString& pattern, uint32_t attributes, TZESearchRec& rec) {
  rec.IncludeAttr = attributes;
  platform::WIN32_FIND_DATAW data{};
  // On failure Handle is set to null so that a later EndFileSearch or NextFileSearch on rec does
  // nothing harmful.
  platform::HANDLE search = platform::FindFirstFileW(pattern.c_str(), &data);
  if (search == platform::INVALID_HANDLE_VALUE) {
    rec.Handle = nullptr;
    return int(platform::GetLastError());
  }
  rec.Handle = search;
  int result = SkipUnwanted(rec, data);
  // When every match is unwanted, the search handle is closed here and the caller gets the error,
  // so a failed BeginFileSearch leaves nothing to release.
  if (result != 0) EndFileSearch(rec);
  return result;
}

int NextFileSearch(TZESearchRec& rec) {
  // A record that was never opened or is already closed answers as an exhausted search.
  if (rec.Handle == nullptr) return int(platform::ERROR_NO_MORE_FILES);
  platform::WIN32_FIND_DATAW data{};
  if (!platform::FindNextFileW(rec.Handle, &data)) return int(platform::GetLastError());
  return SkipUnwanted(rec, data);
}

void EndFileSearch(TZESearchRec& rec) {
  if (rec.Handle != nullptr) platform::FindClose(rec.Handle);
  rec.Handle = nullptr;
}

int32_t ReadFileAttributes(const WideString& path) {
  platform::DWORD attr = platform::GetFileAttributesW(path.c_str());
  if (attr != platform::INVALID_FILE_ATTRIBUTES) return int32_t(attr);
  // What is not there is not found by a search either (the search is for what exists but
  // cannot be asked, such as a file the system holds open): the usual case of an extraction
  // into an empty folder costs one look-up per file.
  const platform::DWORD error = platform::GetLastError();
  if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) return -1;
  TZESearchRec rec;
  // Every attribute is asked for so that hidden, system or folder paths are not skipped by the
  // search.
  bool found = BeginFileSearch(path, kAttrHidden | kAttrSystem | kAttrFolder | kAttrReadOnly | kAttrArchive, rec) == 0;
  EndFileSearch(rec);
  // Only whether the path exists is known here, and the system attribute is answered in place of
  // the real ones.
  return found ? int32_t(kAttrSystem) : -1;
}

bool WriteFileAttributes(const WideString& path, uint32_t attributes) {
  return platform::SetFileAttributesW(path.c_str(), attributes) != 0;
}

WideString NamePart(const WideString& path) {
  // A ":" counts as a separator, so "C:a.txt" gives "a.txt" and "C:" gives "".
  size_t at = path.find_last_of(u"\\:");
  return at == WideString::npos ? path : path.substr(at + 1);
}

WideString FolderPart(const WideString& path) {
  size_t at = path.find_last_of(u"\\:");
  return at == WideString::npos ? WideString() : path.substr(0, at + 1);
}

WideString ExtensionPart(const WideString& path) {
  size_t dot = path.rfind(u'.');
  if (dot == WideString::npos) return WideString();
  size_t sep = path.find_last_of(u"\\:");
  // A dot inside a folder name does not count: "C:\v1.2\readme" gives "".
  if (sep != WideString::npos && sep > dot) return WideString();
  return path.substr(dot);
}

WideString FullPathOf(const WideString& path) {
  std::vector<platform::WCHAR> buffer(platform::MAX_PATH + 1);
  while (true) {
    // GetFullPathNameW answers the size it needs, terminator included, when the buffer is too
    // small, and the length without it on success; the loop grows the buffer to the size asked for
    // and tries again. On 0 (failure) the path comes back as given.
    platform::DWORD n = platform::GetFullPathNameW(path.c_str(), platform::DWORD(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return WideString(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

WideString CurrentFolder() {
  platform::WCHAR buffer[platform::MAX_PATH];
  platform::DWORD n = platform::GetCurrentDirectoryW(platform::MAX_PATH, buffer);
  // A folder longer than the buffer, like a failure, gives "".
  if (n == 0 || n >= platform::MAX_PATH) return WideString();
  return WideString(buffer, n);
}

int32_t FileDosTime(const WideString& path) {
  platform::WIN32_FIND_DATAW data{};
  platform::HANDLE search = platform::FindFirstFileW(path.c_str(), &data);
  if (search == platform::INVALID_HANDLE_VALUE) return -1;
  platform::FindClose(search);
  // A folder answers -1 like a missing file, and the result is signed, so a file time with the top
  // bit set reads as negative.
  if ((data.dwFileAttributes & kAttrFolder) != 0) return -1;
  return int32_t(DosTimeOfFind(data));
}

void FillBytes(void* buffer, uint8_t value, int64_t count) {
  if (buffer != nullptr && count > 0) std::memset(buffer, value, size_t(count));
}

// --- Path composition -------------------------------------------------------------------------

WideString JoinBase(const WideString& first, const WideString& second) {
  // Example: ("", "D:\w") gives "D:\w\" and ("C:\x", "D:\w") gives "C:\x\".
  return AppendBackslash(first.empty() ? second : first);
}

WideString ResolvePath(const WideString& base, const WideString& name, const WideString& defaultDir) {
  const WideString fallback = defaultDir.empty() ? CurrentFolder() : defaultDir;
  const WideString root = AppendBackslash(base.empty() ? fallback : base);
  // Names with a drive, a stream colon or a network prefix are answered unchanged, not normalised
  // by FullPathOf.
  if (name.find(u':') != WideString::npos || name.rfind(u"\\\\", 0) == 0) return name;
  // A name starting with "\" is resolved by the system against the current drive, not against
  // base. Example: "a.txt" with base "" and defaultDir "D:\w" gives FullPathOf("D:\w\a.txt").
  if (!name.empty()) return name[0] == u'\\' ? FullPathOf(name) : FullPathOf(root + name);
  // With an empty name the base itself is answered: with a drive unchanged, and unchanged (without
  // a trailing "\") when it is not an existing folder.
  if (base.find(u':') != WideString::npos) return base;
  if (!IsExistingFolder(root) && !base.empty()) return base;
  // root is "\" only when base is empty and neither defaultDir nor the current folder is known;
  // then "." is resolved instead.
  if (root != u"\\") return FullPathOf(root);
  return AppendBackslash(FullPathOf(u"."));
}

WideString StoredName(const WideString& fileName, const WideString& baseDir, TZEStorePathMode mode,
                      const WideString& defaultDir) {
  const WideString base = ResolvePath(baseDir, WideString(), defaultDir);
  WideString full = ResolvePath(base, fileName, defaultDir);
  // One trailing separator and then one trailing "." are dropped, so "C:\d\." becomes "C:\d\" and
  // its entry name ends in "/".
  if (!full.empty() && IsSeparator(full.back())) full.pop_back();
  if (!full.empty() && full.back() == u'.') full.pop_back();

  switch (mode) {
  case spNoPath:
    full = NamePart(full);
    break;
  case spRelativePath: {
    WideString rel = RelativePathTo(JoinBase(base, defaultDir), full);
    // The relative form is taken only when it stays below the base; a file outside it keeps its
    // full path, to which the drive stripping below then applies.
    if (!Contains(rel, u"..\\") && !Contains(rel, u"../")) full = rel;
    break;
  }
  case spFullPath:
    break;
  case spFullPathWithDrive:
    full = FullPathOf(full);
    break;
  }

  size_t p = 0;
  // Example for spFullPath: "C:\Data\a.txt" has its colon at 1, p becomes 3 after the separator
  // and the name is "Data/a.txt". "\\srv\share\a.txt" skips "\\srv\" and gives "share/a.txt". With
  // spFullPathWithDrive, "C:/Data/a.txt".
  if (mode != spFullPathWithDrive) {
    size_t colon = full.find(u':');
    if (colon != WideString::npos) {
      p = colon + 1;
      // A path that is only a drive, such as "C:", has no entry name and answers "".
      if (p >= full.size()) return WideString();
    } else {
      // A network path: skip the two separators and the server name; the share stays.
      for (size_t i = 0; i + 1 < full.size(); ++i) {
        if (IsSeparator(full[i]) && IsSeparator(full[i + 1])) {
          p = i + 2;
          while (p < full.size() && !IsSeparator(full[p])) ++p;
          if (p < full.size()) ++p;
          break;
        }
      }
    }
    if (p < full.size() && IsSeparator(full[p])) ++p;
  }
  WideString stored = full.substr(std::min(p, full.size()));
  std::replace(stored.begin(), stored.end(), u'\\', u'/');
  return stored;
}

WideString RelativePathTo(const WideString& base, const WideString& path) {
  const WideString baseDrive = DrivePart(base), pathDrive = DrivePart(path);
  if (!SameTextIgnoringCase(baseDrive, pathDrive)) return path;
  // base must end in "\" for its last folder to count, since FolderPart drops what follows the
  // last separator. Example: "C:\a\b\" and "C:\a\c\f.txt" share one folder and give "..\c\f.txt".
  std::vector<WideString> baseNames = FolderNames(FolderPart(base).substr(baseDrive.size()));
  std::vector<WideString> pathNames = FolderNames(FolderPart(path).substr(pathDrive.size()));
  size_t common = 0;
  while (common < baseNames.size() && common < pathNames.size() &&
         SameTextIgnoringCase(baseNames[common], pathNames[common]))
    ++common;
  WideString rel;
  for (size_t i = common; i < baseNames.size(); ++i) rel += u"..\\";
  for (size_t i = common; i < pathNames.size(); ++i) rel += pathNames[i] + u'\\';
  return rel + NamePart(path);
}

// --- Text comparison --------------------------------------------------------------------------

bool MatchMask(const WideString& name, const WideString& mask, bool ignoreCase) {
  // "*.*" matches every name at once, including names without a dot, which the matcher itself
  // would not.
  if (mask == u"*.*") return true;
  if (!ignoreCase) return MaskMatcher(name, mask).Match(0, 0);
  const WideString upperName = ToUpperText(name), upperMask = ToUpperText(mask);
  return MaskMatcher(upperName, upperMask).Match(0, 0);
}

int CompareTextWide(const WideString& a, const WideString& b, int n) {
  // n is clamped to 0 and above and to each text's length, so a negative n compares two empty
  // texts.
  const int countA = int(std::min<size_t>(a.size(), size_t(std::max(n, 0))));
  const int countB = int(std::min<size_t>(b.size(), size_t(std::max(n, 0))));
  int result = platform::CompareStringW(platform::LOCALE_USER_DEFAULT, 0, a.c_str(), countA, b.c_str(), countB);
  // CompareStringW answers 1, 2 or 3 for less, equal and greater, so subtracting CSTR_EQUAL gives
  // -1, 0 or 1. It answers 0 only on failure.
  if (result != 0) return result - platform::CSTR_EQUAL;
  if (platform::GetLastError() == kErrorCallNotImplemented) return CompareTextAnsi(a, b, kCompareIgnoreCase);
  RaiseLastOSError();
}

int CompareTextAnsi(const WideString& a, const WideString& b, int flags) {
  const AnsiString ansiA = WideToAnsi(a), ansiB = WideToAnsi(b);
  const platform::DWORD cmpFlags = (flags & kCompareIgnoreCase) != 0 ? platform::NORM_IGNORECASE : 0;
  int result = platform::CompareStringA(platform::LOCALE_USER_DEFAULT, cmpFlags, ansiA.c_str(), int(ansiA.size()),
                                        ansiB.c_str(), int(ansiB.size()));
  if (result == 0) RaiseLastOSError();
  return result - platform::CSTR_EQUAL;
}

// --- Code pages -------------------------------------------------------------------------------

AnsiString AnsiToOem(const AnsiString& text) {
  AnsiString out = text;
  // The conversion writes into a copy of the same length, one byte for each character in both code
  // pages.
  if (!out.empty()) platform::CharToOemBuffA(text.data(), out.data(), platform::DWORD(out.size()));
  return out;
}

AnsiString OemToAnsi(const AnsiString& text) {
  AnsiString out = text;
  if (!out.empty()) platform::OemToCharBuffA(text.data(), out.data(), platform::DWORD(out.size()));
  return out;
}

// --- Drives and folders -----------------------------------------------------------------------

namespace {
AnsiString AnsiDrivePart(const WideString& path) { return ExtractFileDrive(WideToAnsi(path)); }
} // namespace

bool IsFloppyPath(const WideString& path) {
  const AnsiString drive = UpperCase(AnsiDrivePart(path));
  return drive == "A:" || drive == "B:";
}

bool IsRemovablePath(const WideString& path) {
  if (IsFloppyPath(path)) return true;
  const AnsiString drive = AnsiDrivePart(path);
  if (drive.empty()) return false;
  // GetDriveTypeA needs the root form "X:\", hence the appended "\".
  return platform::GetDriveTypeA((drive + "\\").c_str()) == platform::DRIVE_REMOVABLE;
}

uint64_t FreeBytesBesideFile(const WideString& file) {
  platform::ULONGLONG available = 0;
  const WideString folder = FolderPart(file); // none: the current folder's drive
  // UINT64_MAX marks "not told" for the callers below, which then skip the free-space figure.
  if (!platform::GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr))
    return UINT64_MAX;
  return available;
}

bool IsDiskFullError(uint32_t error) {
  return error == platform::ERROR_DISK_FULL || error == platform::ERROR_HANDLE_DISK_FULL;
}

bool DriveLacksRoomFor(const WideString& file, uint64_t bytes) {
  const uint64_t free = FreeBytesBesideFile(file);
  // Example: with 100 KiB free, 64 KiB of slack leave 36 KiB, so a 40 KiB write lacks room. Below
  // 64 KiB free, any write of one byte or more lacks room.
  return free != UINT64_MAX && free - std::min(free, kClusterSlack) < bytes;
}

AnsiString DriveFullText(const WideString& file, const AnsiString& need) {
  return DriveFullText(file, need, FreeBytesBesideFile(file));
}

AnsiString DriveFullText(const WideString& file, const AnsiString& need, uint64_t free) {
  AnsiString text = "The drive is full: \"" + WideToAnsi(file) + "\" needs " + need;
  if (free != UINT64_MAX)
    text += ", and " + std::to_string(free) + " bytes are free";
  return text;
}

AnsiString LackedRoom(const WideString& file, uint64_t lack) {
  const uint64_t free = FreeBytesBesideFile(file);
  if (free == UINT64_MAX) return "at least " + std::to_string(lack) + " bytes more";
  // Example: a write refused 4096 bytes short, with 10000 bytes now free, needs "at least 14096
  // bytes".
  return "at least " + std::to_string(free + lack) + " bytes";
}

AnsiString DriveLacksRoomText(const WideString& file, uint64_t lack) {
  return DriveFullText(file, LackedRoom(file, lack));
}

bool RemoveFolderTree(const WideString& folder) {
  TZESearchRec rec;
  constexpr uint32_t kVisitAll = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrFolder | kAttrArchive;
  // Only subfolders are recursed into; files are passed over, so a folder that holds one keeps
  // RemoveDirectoryW from succeeding and the whole call answers false.
  for (int r = BeginFileSearch(folder + u"*", kVisitAll, rec); r == 0; r = NextFileSearch(rec)) {
    if ((rec.Attr & kAttrFolder) == 0 || rec.Name == u"." || rec.Name == u"..") continue;
    if (!RemoveFolderTree(folder + rec.Name + u"\\")) {
      EndFileSearch(rec);
      return false;
    }
  }
  EndFileSearch(rec);
  // The wide name, so that folders whose names the ANSI code page cannot hold go too.
  const WideString target = StripBackslash(folder);
  // A folder already gone counts as removed.
  return platform::RemoveDirectoryW(target.c_str()) != 0 || !IsExistingFolder(folder);
}

// --- Compression maps -------------------------------------------------------------------------

uint8_t ModeForLevel(TZECompressionLevel level) {
  switch (level) {
  case clNone: return 0;
  case clFastest: return 1;
  case clNormal: return 6;
  case clMax: return 9;
  }
  return 0;
}

TZECompressionLevel LevelForMode(uint8_t mode) {
  // Modes 1 to 3 map to clFastest, 4 to 6 to clNormal and 7 to 9 to clMax; 0 and anything above 9
  // map to clNone.
  if (mode == 0 || mode > 9) return clNone;
  if (mode <= 3) return clFastest;
  if (mode <= 6) return clNormal;
  return clMax;
}

int32_t BufferSizeForMode(uint8_t mode) {
  // 512 KiB for modes 1 to 3, 1.5 MiB for modes 7 to 9, and 1 MiB for every other mode, 0 and
  // values above 9 included.
  if (mode >= 1 && mode <= 3) return 524288;
  if (mode >= 7 && mode <= 9) return 1572864;
  return 1048576;
}

uint16_t ZlibHeaderForMode(uint8_t mode) {
  uint8_t second;
  switch (mode) {
  case 0: case 7: case 8: case 9: second = 0xDA; break;
  case 1: case 2: second = 0x01; break;
  case 3: case 4: second = 0x5E; break;
  case 5: case 6: second = 0x9C; break;
  default: return 0;
  }
  // The first header byte sits in the low half, so writing the value little-endian puts it first.
  // Example: mode 6 gives 0x9C78.
  return uint16_t(0x78 | (second << 8));
}

// --- The name index ---------------------------------------------------------------------------

TZEStringHash::TZEStringHash(uint32_t bucketCount)
    : Buckets(std::max<uint32_t>(bucketCount, 1), nullptr), BucketCount(std::max<uint32_t>(bucketCount, 1)) {}

TZEStringHash::~TZEStringHash() { ClearBuckets(); }

uint32_t TZEStringHash::KeyHash(const WideString& key) const {
  uint32_t h = 0;
  // Each unit rotates the hash left by two bits and is XORed in; the bucket is this value modulo
  // BucketCount, which the constructor keeps at 1 or more.
  for (WideChar u : key) h = ((h << 2) | (h >> 30)) ^ uint32_t(u);
  return h;
}

void TZEStringHash::Insert(const WideString& key, int32_t value) {
  THashItem*& head = Buckets[KeyHash(key) % BucketCount];
  // New items go to the chain's head, which is why Lookup finds a repeated key's newest value
  // first.
  head = new THashItem{head, key, value};
}

void TZEStringHash::RemoveKey(const WideString& key) {
  for (THashItem** link = &Buckets[KeyHash(key) % BucketCount]; *link != nullptr; link = &(*link)->Next) {
    if ((*link)->Key != key) continue;
    THashItem* gone = *link;
    *link = gone->Next;
    delete gone;
    return;
  }
}

void TZEStringHash::RemoveKeyValue(const WideString& key, int32_t value) {
  for (THashItem** link = &Buckets[KeyHash(key) % BucketCount]; *link != nullptr; link = &(*link)->Next) {
    if ((*link)->Key != key || (*link)->Value != value) continue;
    THashItem* gone = *link;
    *link = gone->Next;
    delete gone;
    return;
  }
}

int32_t TZEStringHash::Lookup(const WideString& key) const {
  return Lookup(key, [](int32_t) { return true; });
}

int32_t TZEStringHash::Lookup(const WideString& key, const std::function<bool(int32_t)>& accept) const {
  for (const THashItem* item = Buckets[KeyHash(key) % BucketCount]; item != nullptr; item = item->Next)
    if (item->Key == key && accept(item->Value)) return item->Value;
  return -1;
}

void TZEStringHash::ClearBuckets() {
  for (THashItem*& head : Buckets) {
    while (head != nullptr) {
      THashItem* next = head->Next;
      delete head;
      head = next;
    }
  }
}

TZEHashedStringList::~TZEHashedStringList() { DropIndex(); }

WideString TZEHashedStringList::KeyOf(const WideString& text) const {
  return CaseSensitive ? text : ToLowerText(text);
}

void TZEHashedStringList::DropIndex() const {
  delete ValueIndex;
  ValueIndex = nullptr;
  ValueIndexValid = false;
}

int TZEHashedStringList::AddString(const WideString& text) {
  const int position = Count();
  TWideStringList::Insert(position, text);
  // The new string is indexed only while the index is valid; an invalid one is rebuilt in full by
  // the next FindString anyway.
  if (ValueIndex != nullptr && ValueIndexValid) ValueIndex->Insert(KeyOf(text), position);
  // More than five strings per bucket: the next look-up builds a larger index.
  if (ValueIndex != nullptr && uint64_t(Count()) > 5ull * ValueIndex->BucketCount) DropIndex();
  return position;
}

void TZEHashedStringList::Insert(int index, const WideString& value) {
  if (index == Count()) {
    AddString(value);
    return;
  }
  TWideStringList::Insert(index, value);
  ValueIndexValid = false; // positions after it moved
}

void TZEHashedStringList::ReplaceAt(int position, const WideString& text) {
  // The item of this very position goes: with duplicate names, another position's item may
  // come first in the chain.
  if (ValueIndex != nullptr) ValueIndex->RemoveKeyValue(KeyOf(Get(position)), position);
  TWideStringList::Put(position, text);
  if (ValueIndex != nullptr) ValueIndex->Insert(KeyOf(text), position);
}

void TZEHashedStringList::DeleteAt(int position) {
  TWideStringList::Delete(position);
  ValueIndexValid = false;
}

void TZEHashedStringList::ClearAll() {
  TWideStringList::Clear();
  // The emptied index still matches the empty list, so its validity flag stays as it is.
  if (ValueIndex != nullptr) ValueIndex->ClearBuckets();
}

int TZEHashedStringList::FindString(const WideString& text) const {
  return FindString(text, [](int) { return true; });
}

int TZEHashedStringList::FindString(const WideString& text, const std::function<bool(int)>& accept) const {
  if (ValueIndex == nullptr) {
    // At least 1000 buckets, or one per string when the list is larger.
    ValueIndex = new TZEStringHash(uint32_t(std::max(Count(), 1000)));
    ValueIndexValid = false;
  }
  if (!ValueIndexValid) {
    ValueIndex->ClearBuckets();
    for (int i = 0; i < Count(); ++i) ValueIndex->Insert(KeyOf(Get(i)), i);
    ValueIndexValid = true;
  }
  return ValueIndex->Lookup(KeyOf(text), accept);
}

// --- TNullStream ------------------------------------------------------------------------------

int TNullStream::Read(void*, int count) { return count; }
int TNullStream::Write(const void*, int count) { return count; }
int TNullStream::Seek(int, Word) { return 0; }
Int64 TNullStream::Seek(Int64, TSeekOrigin) { return 0; }
void TNullStream::SetSize(int) {}
void TNullStream::SetSize(Int64) {}
