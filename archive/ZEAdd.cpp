// Adding files and streams: the folder scan under BaseDir with its masks and exclusions, the
// entries it creates or replaces, and entries whose data come from a stream.
#include "archive/ZEAdd.h"

#include <cmath>
#include <memory>

#include "archive/ZEDirectory.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"
#include "platform/Time.h"

namespace {

bool HasWildcard(const WideString& s) { return s.find_first_of(u"*?") != WideString::npos; }
bool IsSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

WideString Lower(const WideString& s) { return ToLowerText(s); }

bool StartsWith(const WideString& s, const WideString& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Empty text is no number, so a volume name with nothing after its prefix is never taken as a
// volume.
bool AllDigits(const WideString& s) {
  if (s.empty())
    return false;
  for (WideChar c : s)
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

// The same found item with the folder bit of a directory search.
bool IsFolderItem(const TZESearchRec& rec) { return (rec.Attr & kAttrFolder) != 0; }

// A name part that the system's search matches with every name of a folder.
bool MatchesEveryName(const WideString& name) { return name == u"*" || name == u"*.*"; }

// Whether the file pass takes a listed file, for the attributes it asks for (0: none): hidden
// and system files only when those are asked for, then a file that shares an attribute with
// them, or one with no attribute at all when archive, read-only, hidden and system all are.
bool FilePassTakes(uint32_t attr, uint32_t asked) {
  // The listing's hidden and system files are judged here rather than by the search, so both
  // passes can list them and still leave them out.
  constexpr uint32_t kAnyFile = kAttrArchive | kAttrReadOnly | kAttrHidden | kAttrSystem;
  // A hidden or system bit that was not asked for rejects the file, whatever other bits it shares.
  if ((attr & (kAttrHidden | kAttrSystem) & ~asked) != 0)
    return false;
  const bool shares = (attr & asked) != 0;
  // A file with no bit but the normal one shares nothing with asked, so it passes only when all
  // four bits are asked; with asked 0, as in the folder-only listing, no file passes.
  const bool plain = (attr & ~kAttrNormal) == 0 && (asked & kAnyFile) == kAnyFile;
  return shares || plain;
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------------------

int64_t CopyStreamPart(TStream& destination, TStream& source, int64_t count) {
  // A count of zero means the whole source: it rewinds to the start and takes the full size, so
  // any position the caller set is ignored then.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Copies through a fixed block on the stack: a count of 25,000 goes as 10,000, 10,000 and 5,000;
  // the answer is the count copied, the full size when 0 was passed.
  constexpr int64_t kBlock = 10000;
  uint8_t block[kBlock];
  for (int64_t left = count; left > 0;) {
    const int n = static_cast<int>(std::min(left, kBlock));
    source.ReadBuffer(block, size_t(n));
    destination.WriteBuffer(block, size_t(n));
    left -= n;
  }
  return count;
}

// Makes a full path from a mask against folder, and sets relative only for a plain relative name:
// mask sub\*.txt gives folderPath + sub\*.txt, relative true.
WideString ResolveMaskPath(const WideString& mask, const WideString& folder, const WideString& defaultDir,
                           bool& relative) {
  // An empty mask gives an empty path and leaves relative as the caller set it; the callers take
  // the empty path as nothing to match.
  if (mask.empty())
    return WideString();
  const WideString folderPath = AppendBackslash(ResolvePath(folder, WideString(), defaultDir));
  // A lone separator stands for the folder itself.
  if (mask.size() == 1 && IsSeparator(mask[0])) {
    relative = false;
    return folderPath;
  }
  // Two leading separators are taken as a network path that stands as it is.
  if (mask.size() >= 2 && IsSeparator(mask[0]) && IsSeparator(mask[1])) {
    relative = false;
    return mask;
  }
  // One leading separator is read against folder, not the drive root: \sub\*.txt becomes
  // folderPath + sub\*.txt.
  if (IsSeparator(mask[0])) {
    relative = false;
    return folderPath + mask.substr(1);
  }
  // Only the backslash form of the same-folder prefix is stripped here.
  if (StartsWith(mask, u".\\")) {
    relative = false;
    return folderPath + mask.substr(2);
  }
  // A drive colon or a parent step anywhere means the mask names its own place, so it is used
  // unchanged.
  if (mask.find(u':') != WideString::npos || mask.find(u"..\\") != WideString::npos ||
      mask.find(u"../") != WideString::npos) {
    relative = false;
    return mask;
  }
  relative = true;
  return folderPath + mask;
}

WideString ParentFolderName(const WideString& path) { return NamePart(StripBackslash(path)); }

// Packs the date into the high 16 bits and the time into the low; 0 for a value that is not finite
// or a year outside 1980..2107, the range the DOS date field holds.
uint32_t DateTimeToDos(TDateTime value) {
  if (!std::isfinite(value))
    return 0;
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  if (year < 1980 || year > 2107)
    return 0;
  return uint32_t(DosDateOf(year, month, day)) << 16 | DosTimeOf(hour, minute, second);
}

// The same packing from the local clock, with no range check.
uint32_t NowDos() {
  platform::SYSTEMTIME t{};
  platform::GetLocalTime(&t);
  return uint32_t(DosDateOf(t.wYear, t.wMonth, t.wDay)) << 16 | DosTimeOf(t.wHour, t.wMinute, t.wSecond);
}

// --- Adding files -------------------------------------------------------------------------------

void TZEBaseArchiver::AddMatchingFiles() {
  // The archive must be open and modifiable before the update begins; a scan that raises abandons
  // the update and passes the exception on, so EndUpdate runs only after a clean scan.
  CheckOpen();
  CheckSpanningModify();
  BeginUpdate();
  TWideStringList exclusions;
  try {
    exclusions.AddStrings(ExclusionMasks());
    // The archive's own file is an exclusion, so scanning the folder that holds it never adds it
    // to itself.
    exclusions.Add(ResolvePath(WideString(), FileName, DefaultDir));
    CollectFiles(FileMasks(), uint32_t(Options().SearchAttr), Options().Recurse, poAdd, exclusions);
    EndUpdate();
  } catch (...) {
    AbandonUpdate();
    throw;
  }
}

void TZEBaseArchiver::CollectFiles(const TWideStrings& masks, uint32_t searchAttributes, bool recurse,
                                   TZEProcessOperation /*operation*/, const TWideStrings& exclusions) {
  // Puts DefaultDir, the exclusions and the attributes into members for the recursive scan and
  // restores them on both exits; the lock is left on every path.
  EnterEngineLock();
  const WideString savedDefault = DefaultDir;
  const TWideStrings* savedExclusions = scanExclusions_;
  const uint32_t savedAttributes = scanAttributes_;
  try {
    // Each mask is scanned from the same base, which serves as the folder, the base folder and the
    // default directory.
    const WideString base = ResolvePath(BaseDir, WideString(), savedDefault);
    DefaultDir = base;
    scanExclusions_ = &exclusions;
    scanAttributes_ = searchAttributes;
    for (int m = 0; m < masks.Count(); ++m)
      ScanFolder(base, base, masks[m], base, recurse);
  } catch (...) {
    DefaultDir = savedDefault;
    scanExclusions_ = savedExclusions;
    scanAttributes_ = savedAttributes;
    LeaveEngineLock();
    throw;
  }
  DefaultDir = savedDefault;
  scanExclusions_ = savedExclusions;
  scanAttributes_ = savedAttributes;
  LeaveEngineLock();
}

// Runs a file pass and, when folders are wanted or recursion is on, a folder pass for one mask in
// one folder, then calls itself for each sub-folder.
void TZEBaseArchiver::ScanFolder(const WideString& folder, const WideString& baseFolder, WideString mask,
                                 const WideString& defaultDir, bool recurse) {
  bool relative = false;
  const WideString path = ResolveMaskPath(mask, folder, DefaultDir, relative);
  if (path.empty())
    return;
  // ResolveMaskPath returns the mask unchanged only for its absolute forms; without wildcards that
  // is one file, looked up and added alone, with no recursion.
  if (path == mask && !HasWildcard(mask)) { // one file named by its path
    TZESearchRec rec;
    if (BeginFileSearch(path, 0, rec) == 0)
      AddFoundFile(rec, FolderPart(path), baseFolder, defaultDir);
    EndFileSearch(rec);
    return;
  }

  // The file pass never asks for the folder bit; the folder pass runs for folder entries or for
  // recursion.
  const uint32_t fileAttributes = scanAttributes_ & ~kAttrFolder;
  const bool folderPass = (scanAttributes_ & kAttrFolder) != 0 || recurse;
  WideString dir = FolderPart(path);
  // For a relative mask whose folder does not contain the current folder (case ignored), the
  // folder pass lists the current folder instead.
  if (folderPass && relative &&
      Lower(ResolvePath(dir, WideString(), DefaultDir)).find(Lower(StripBackslash(folder))) == WideString::npos)
    dir = AppendBackslash(folder);
  std::vector<TZESearchRec> folders;
  if (folderPass && dir == FolderPart(path) && MatchesEveryName(NamePart(path))) {
    // The file pass would list every name of the folder that the folder pass lists: one
    // listing serves both, its files taken as they come and its sub-folders after them.
    folders = ListFolder(dir + u"*", kAttrHidden | kAttrSystem | kAttrFolder, fileAttributes, baseFolder, defaultDir);
  } else {
    // Separate listings: the mask for files, then every name of dir for sub-folders, where taken 0
    // lets no file through a second time.
    ListFolder(path, fileAttributes, fileAttributes, baseFolder, defaultDir);
    if (!folderPass)
      return;
    folders = ListFolder(dir + u"*", kAttrHidden | kAttrSystem | kAttrFolder, 0, baseFolder, defaultDir);
  }

  // Each sub-folder that no exclusion covers is either added as an entry when folders are asked
  // for and it matches, also tried with a trailing dot, or scanned when recursing.
  for (const TZESearchRec& found : folders) {
    const WideString sub = dir + found.Name;
    bool excluded = false;
    for (int x = 0; x < scanExclusions_->Count() && !excluded; ++x)
      excluded = IsExcluded(sub, (*scanExclusions_)[x], true);
    if (excluded)
      continue;
    if (scanAttributes_ & kAttrFolder) {
      if (MatchMask(sub, path, true) || MatchMask(sub + u".", path, true)) {
        TZESearchRec item;
        item.Name = found.Name;
        item.Attr = found.Attr | kAttrFolder; // the listing's attributes: the folder is not looked at again
        // A folder that AddFoundFile refuses is not descended into; an added one is scanned with
        // the mask's name part.
        if (AddFoundFile(item, dir, baseFolder, defaultDir))
          ScanFolder(sub, baseFolder, NamePart(mask), defaultDir, true);
        continue;
      }
    }
    if (!recurse)
      continue;
    // A mask with a folder part recurses only when it has a wildcard, and then by its name part
    // alone, so the folder part is not applied again below.
    if (mask.find_first_of(u"/\\") != WideString::npos) {
      if (HasWildcard(mask))
        ScanFolder(sub, baseFolder, NamePart(path), defaultDir, true);
      continue;
    }
    ScanFolder(sub, baseFolder, mask, defaultDir, true);
  }
}

// Adds the files that taken lets pass while the search runs, and returns the sub-folders without .
// and .. for the caller to visit once the search is closed.
std::vector<TZESearchRec> TZEBaseArchiver::ListFolder(const WideString& pattern, uint32_t listed, uint32_t taken,
                                                      const WideString& baseFolder, const WideString& defaultDir) {
  std::vector<TZESearchRec> folders;
  TZESearchRec rec;
  for (int rc = BeginFileSearch(pattern, listed, rec); rc == 0; rc = NextFileSearch(rec)) {
    if (IsFolderItem(rec)) {
      if (rec.Name != u"." && rec.Name != u"..")
        folders.push_back(rec);
    } else if (FilePassTakes(rec.Attr, taken)) {
      AddFoundFile(rec, FolderPart(pattern), baseFolder, defaultDir);
    }
  }
  EndFileSearch(rec);
  // The returned copies would otherwise carry the handle of the search that EndFileSearch closed.
  for (TZESearchRec& f : folders)
    f.Handle = nullptr;
  return folders;
}

// Builds the full name from folder and DefaultDir, with a trailing backslash for a folder so
// folder exclusions match; false when an exclusion or the volume rule keeps it out, true once
// AddFoundFileEntry was called, even if that entry was then declined.
bool TZEBaseArchiver::AddFoundFile(const TZESearchRec& found, const WideString& folder, const WideString& baseFolder,
                                   const WideString& /*defaultDir*/) {
  const bool isFolder = IsFolderItem(found);
  WideString fullName = JoinBase(ResolvePath(folder, WideString(), DefaultDir), DefaultDir) + found.Name;
  if (isFolder)
    fullName = AppendBackslash(fullName);
  for (int x = 0; x < scanExclusions_->Count(); ++x)
    if (IsExcluded(fullName, (*scanExclusions_)[x], isFolder))
      return false;
  // Only files are checked against the archive's volume names.
  if (!isFolder && IsOwnVolumeFile(fullName))
    return false;
  AddFoundFileEntry(fullName, baseFolder, found);
  return true;
}

// A split archive written inside the folder being added has its volume files (base.Z01, ...
// or base_001.ext, ...) beside it: none of them may become an entry of the archive itself.
bool TZEBaseArchiver::IsOwnVolumeFile(const WideString& fullName) const {
  // Only a spanned archive has volumes, and only names in the archive's folder are compared,
  // lower-cased. For backup.zip with extension .zip the base is backup: backup.z01 and
  // backup_003.zip match, backup.zip and backup_a.zip do not.
  if (SpanningMode() == smNone)
    return false;
  const WideString archive = Lower(ResolvePath(WideString(), FileName, DefaultDir));
  const WideString candidate = Lower(fullName);
  if (FolderPart(candidate) != FolderPart(archive))
    return false;
  const WideString archiveName = NamePart(archive);
  const WideString ext = ExtensionPart(archiveName);
  const WideString base = archiveName.substr(0, archiveName.size() - ext.size());
  const WideString name = NamePart(candidate);
  if (StartsWith(name, base + u".z") && AllDigits(name.substr(base.size() + 2)))
    return true;
  const WideString numbered = base + u"_";
  // The name must be longer than prefix plus extension, so that a digit run is left between them.
  if (StartsWith(name, numbered) && name.size() > numbered.size() + ext.size() &&
      name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    return AllDigits(name.substr(numbered.size(), name.size() - numbered.size() - ext.size()));
  // A self-extracting archive's .exe beside it is also kept out.
  return IsSelfExtracting() && name == base + u".exe";
}

void TZEBaseArchiver::AddFoundFileEntry(const WideString& fullName, const WideString& baseFolder,
                                        const TZESearchRec& found) {
  bool confirm = true;
  // The confirm handler may decline the file; AddEntry answers -1 when an existing entry is kept,
  // and then nothing more is set.
  DoConfirmProcessFile(fullName, poAdd, confirm);
  if (!confirm)
    return;
  const int32_t index = AddEntry(fullName, baseFolder, 0.0, 0, true, &found);
  if (index < 0)
    return;
  TDirItem& e = *DirManager->Current->ItemPtr(index);
  // The first no-compression mask that matches stores the entry uncompressed.
  for (int x = 0; x < NoCompressionMasks().Count(); ++x) {
    if (IsExcluded(fullName, NoCompressionMasks()[x], IsFolderItem(found))) {
      e.Level = 0;
      e.Method = kMethodStored;
      e.Header.Method = kMethodStored;
      break;
    }
  }
  if (IsFolderItem(found))
    return;
  // A size at or past the 32-bit marker, or any size in always mode, goes in the Zip64 field with
  // the marker in the header.
  const uint64_t size = uint64_t(found.Size);
  if (size >= kZip64Marker32 || Zip64Mode == zmAlways) {
    e.IsZip64 = true;
    e.Header.UncompressedSize = kZip64Marker32;
    e.Zip64Size = size;
  } else {
    e.Header.UncompressedSize = uint32_t(size);
  }
}

// --- Entries ------------------------------------------------------------------------------------

namespace {

// What a disk item's listing says, or one look at the disk when there is no listing.
int32_t DiskAttributes(const WideString& fileName, const TZESearchRec* found) {
  return found ? int32_t(found->Attr) : ReadFileAttributes(fileName);
}
int32_t DiskDosTime(const WideString& fileName, const TZESearchRec* found) {
  if (!found)
    return FileDosTime(fileName);
  // A listed folder has no file time (-1), and InitNewEntry then dates it now.
  return (found->Attr & kAttrFolder) ? -1 : int32_t(found->Time);
}

}  // namespace

// Finds or makes the directory entry for a disk item or a named stream and returns its index, or
// -1 when the overwrite mode keeps an existing entry.
int32_t TZEBaseArchiver::AddEntry(const WideString& fileName, const WideString& baseFolder, TDateTime dateTime,
                                  uint32_t attributes, bool fromDisk, const TZESearchRec* listing) {
  WideString stored;
  uint32_t attr = attributes;
  // From disk, StoredName makes the stored name, a folder gets a trailing slash, and a failed
  // attribute read (negative) becomes the archive bit.
  if (fromDisk) {
    stored = StoredName(fileName, baseFolder, Options().StorePath, DefaultDir);
    const int32_t a = DiskAttributes(fileName, listing);
    if (a >= 0 && (a & kAttrFolder) && (stored.empty() || stored.back() != u'/'))
      stored += u'/';
    attr = a < 0 ? kAttrArchive : uint32_t(a);
  } else {
    // A stream name loses one trailing backslash and has its backslashes turned to slashes:
    // dir\a.txt is stored as dir/a.txt.
    stored = fileName;
    if (!stored.empty() && stored.back() == u'\\')
      stored.pop_back();
    for (auto& c : stored)
      if (c == u'\\')
        c = u'/';
  }
  AnsiString comment;
  DoStoreFile(stored, attr, comment, fileName);

  TZEDirArray& current = *DirManager->Current;
  int32_t index = -1;
  if (current.Find(stored, index)) {
    TDirItem& found = *current.ItemPtr(index);
    // The date sits in the high half, so comparing the packed values orders by date, then by time.
    const uint32_t entryTime = uint32_t(found.Header.Date) << 16 | found.Header.Time;
    const uint32_t sourceTime = fromDisk ? uint32_t(DiskDosTime(fileName, listing)) : DateTimeToDos(dateTime);
    bool replace = false;
    switch (Options().OverwriteMode) {
    case omPrompt: {
      // Under the prompt mode the handler's answer starts as no, so a handler that sets nothing
      // keeps the entry.
      bool confirm = false;
      DoConfirmOverwrite(fileName, stored, confirm);
      replace = confirm;
      break;
    }
    case omAlways: replace = true; break;
    case omNever: replace = false; break;
    case omIfNewer: replace = int32_t(entryTime) < int32_t(sourceTime); break;
    case omIfOlder: replace = int32_t(entryTime) > int32_t(sourceTime); break;
    }
    if (!replace)
      return -1;
    // A replaced entry keeps its place and becomes a pending update; a new one is appended,
    // cleared, as a pending add.
    found.Pending = true;
    found.SourceFileName = fromDisk ? fileName : WideString();
    found.Operation = poUpdate;
  } else {
    index = current.Count();
    current.SetCount(index + 1);
    *current.ItemPtr(index) = TDirItem();
    current.ItemPtr(index)->Operation = poAdd;
  }

  // InitNewEntry resets the header but keeps the name length, which is then set from the stored
  // name.
  InitNewEntry(index, fileName, dateTime, attr, fromDisk, listing);
  current.SetName(index, stored);
  TDirItem& e = *current.ItemPtr(index);
  // The lengths are cut to the 16 bits the header holds.
  e.Header.NameLength = static_cast<uint16_t>(stored.size());
  e.Header.ExternalAttributes = attr;
  e.Comment = comment;
  e.Header.CommentLength = static_cast<uint16_t>(comment.size());
  KeepNameFieldsOnly(e);
  return index;
}

// Fills entry index for a file, folder or stream; the name is left to the caller, which keeps
// the directory's name index in step (TZEDirArray::SetName).
void TZEBaseArchiver::InitNewEntry(int32_t index, const WideString& fileName, TDateTime dateTime, uint32_t attributes,
                                   bool fromDisk, const TZESearchRec* found) {
  TDirItem& e = *DirManager->Current->ItemPtr(index);
  const int32_t diskAttributes = fromDisk ? DiskAttributes(fileName, found) : -1;
  const bool isFolder = diskAttributes >= 0 && (diskAttributes & kAttrFolder);
  uint32_t dos = 0;
  if (!fromDisk) {
    dos = DateTimeToDos(dateTime);
  } else {
    const int32_t fileTime = isFolder ? -1 : DiskDosTime(fileName, found);
    // A folder, or a file whose time cannot be read (-1), is dated now.
    dos = fileTime == -1 ? NowDos() : uint32_t(fileTime);
  }
  e.Pending = true;
  e.SourceFileName = fromDisk ? fileName : WideString();
  // Folders are always stored, at level 0.
  e.Level = isFolder ? 0 : CompressionMode();
  e.Method = isFolder ? kMethodStored : NewEntryMethod;
  e.IsZip64 = false;
  e.Zip64Size = e.Zip64CompSize = e.Zip64Offset = 0;
  e.Zip64Disk = 0;
  const uint16_t nameLength = e.Header.NameLength;
  // A replaced entry's name keeps the encoding it was read in, under flag bit 11 where that
  // is UTF-8 (a new entry has none yet).
  const uint16_t nameEncoding = NameBytesAreUtf8(e) ? kFlagUtf8Names : 0;
  e.Header = TCentralFileHeader();
  e.Header.Signature = kCentralHeaderSignature;
  e.Header.VersionMadeBy = e.Header.VersionNeeded = Options().OEMFileNames ? kVersionDefault : kVersionAnsiNames;
  e.Header.Flags = uint16_t((isFolder ? kFlagFolder : 0) | nameEncoding);
  e.Header.Method = e.Method;
  e.Header.Time = uint16_t(dos);
  e.Header.Date = uint16_t(dos >> 16);
  e.Header.Crc32 = isFolder ? 0 : 0xFFFFFFFF;
  e.Header.NameLength = nameLength;
  e.Header.ExternalAttributes = attributes;
}

// The mask *.* excludes everything. A relative mask is compared with the path relative to
// DefaultDir, or only its name when the mask has no folder part, then as a path relative to
// BaseDir; an absolute mask matches in its own folder, or anything beneath that folder in its *.*
// form.
bool TZEBaseArchiver::IsExcluded(const WideString& pathIn, const WideString& maskIn, bool isFolder) const {
  if (maskIn == u"*.*")
    return true;
  WideString path = pathIn;
  WideString mask = maskIn;
  if (isFolder) {
    path = JoinBase(path, DefaultDir);
    // A folder mask that does not end in * gets a backslash, to match the folder names that
    // AddFoundFile ends with one.
    if (!mask.empty() && mask.back() != u'*')
      mask = AppendBackslash(mask);
  }
  bool relative = false;
  const WideString full = mask.find(u':') != WideString::npos ? mask : ResolveMaskPath(mask, DefaultDir, DefaultDir, relative);
  if (full.empty())
    return false;
  if (relative) {
    WideString rel = RelativePathTo(AppendBackslash(DefaultDir), path);
    if (mask.find_first_of(u"/\\") == WideString::npos)
      rel = NamePart(rel);
    const WideString pattern = NamePart(full);
    // A path equal to DefaultDir has an empty relative name, so its own folder name is matched
    // instead.
    if (rel.empty())
      rel = ParentFolderName(path);
    if (MatchMask(rel, pattern, true))
      return true;
    return MatchMask(rel, RelativePathTo(JoinBase(BaseDir, DefaultDir), full), true);
  }
  const WideString pathFolder = Lower(FolderPart(path));
  const WideString fullFolder = Lower(FolderPart(full));
  if (pathFolder == fullFolder)
    return MatchMask(path, full, true);
  if (NamePart(full) == u"*.*")
    return StartsWith(pathFolder, fullFolder);
  return false;
}

// --- Adding streams -----------------------------------------------------------------------------

void TZEBaseArchiver::AddStreamEntry(const WideString& name, TStream* stream, bool copyToBuffer, int64_t position,
                                     int64_t count, uint32_t attributes, TDateTime dateTime) {
  // A stream given here is never owned by the entry.
  AddStreamEntryEx(name, stream, copyToBuffer, false, position, count, attributes, dateTime);
}

void TZEBaseArchiver::AddStreamEntryEx(const WideString& name, TStream* stream, bool copyToBuffer, bool ownsStream,
                                       int64_t position, int64_t count, uint32_t attributes, TDateTime dateTime) {
  CheckOpen();
  CheckSpanningModify();
  BeginUpdate();
  try {
    // -1 means an existing entry of that name was kept, and the stream is not used.
    const int32_t index = AddEntry(name, WideString(), dateTime, attributes, false);
    if (index >= 0) {
      TDirItem& e = *DirManager->Current->ItemPtr(index);
      e.Header.ExternalAttributes = attributes;
      // A zero date leaves the packed time that AddEntry set.
      if (dateTime != 0) {
        const uint32_t dos = DateTimeToDos(dateTime);
        e.Header.Time = uint16_t(dos);
        e.Header.Date = uint16_t(dos >> 16);
      }
      // Without a copy the entry holds the caller's stream, to be read at the commit.
      if (!copyToBuffer) {
        e.SourceStream = stream;
        e.OwnsSource = ownsStream;
      } else {
        // The copy takes count bytes from position, or the whole stream from its start when count
        // is 0, into a memory stream the entry owns; the caller's position is put back afterwards.
        const int64_t saved = stream->Position();
        auto copy = std::make_unique<TMemoryStream>();
        stream->SetPosition(position);
        CopyStreamPart(*copy, *stream, count);
        if (e.OwnsSource)
          delete e.SourceStream;
        e.SourceStream = copy.release();
        e.OwnsSource = true;
        stream->SetPosition(saved);
      }
      const uint64_t size = uint64_t(stream->Size());
      if (size >= kZip64Marker32 || Zip64Mode == zmAlways) {
        e.IsZip64 = true;
        e.Header.UncompressedSize = kZip64Marker32;
        e.Zip64Size = size;
      } else {
        e.Header.UncompressedSize = uint32_t(size);
      }
    }
  } catch (...) {
    AbandonUpdate();
    EndUpdate();
    throw;
  }
  EndUpdate();
}
