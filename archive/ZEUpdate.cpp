// Updating entries from disk: the batch run's update routine, which replaces an entry by the
// file of the same name under the target folder when the overwrite rules allow, and the
// re-initialisation of the entry from that file, which the commit then writes in its place.
#include "archive/ZEDirectory.h"
#include "archive/ZEExtract.h"
#include "archive/ZipEngine.h"

namespace {

// The DOS date and time of an entry as one signed 32-bit value (date in the high half), the
// form in which the overwrite rules compare it with a file's.
int32_t EntryDosTime(const TDirItem& e) { return int32_t(uint32_t(e.Header.Date) << 16 | e.Header.Time); }

// The size of a file as its folder listing gives it; 0 when it is not found.
int64_t ListedSize(const WideString& path) {
  TZESearchRec rec;
  const bool found = BeginFileSearch(path, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, rec) == 0;
  const int64_t size = found ? rec.Size : 0;
  EndFileSearch(rec);
  return size;
}

}  // namespace

bool TZEBaseArchiver::UpdateAllowed(const TDirItem& e, const WideString& diskFile, const WideString& name) {
  if (!Options().ReplaceReadOnly && (e.Header.ExternalAttributes & kAttrReadOnly))
    return false;
  switch (Options().OverwriteMode) {
  case omPrompt: {
    bool confirm = false;
    WideString dest = name;
    DoConfirmOverwrite(diskFile, dest, confirm);
    return confirm;
  }
  case omAlways: return true;
  case omNever: return false;
  case omIfNewer: return EntryDosTime(e) < FileDosTime(diskFile);
  case omIfOlder: return EntryDosTime(e) > FileDosTime(diskFile);
  }
  return false;
}

void TZEBaseArchiver::UpdateEntryFromDisk(int32_t index, const WideString& name, const WideString& targetFolder) {
  TZEDirArray& current = *DirManager->Current;
  if (index < 0 || index >= current.Count())
    throw EZFException(24, this);
  const TDirItem& e = *current.ItemPtr(index);
  if (e.IsFolder() || (!e.Name.empty() && e.Name.back() == u'/'))
    return;
  // The name comes from the archive: like an extracted file, the file read in its place lies
  // inside the target folder whatever drive, prefix or ".." the name holds.
  const WideString diskFile = ResolvePath(targetFolder, SafeRelativeName(name), DefaultDir);
  if (!IsExistingFile(diskFile) || !UpdateAllowed(e, diskFile, name))
    return;
  const WideString savedDefault = DefaultDir;
  DefaultDir = ResolvePath(BaseDir, WideString(), savedDefault);
  try {
    ReplaceEntryFromDisk(index, diskFile);
  } catch (...) {
    DefaultDir = savedDefault;
    throw;
  }
  DefaultDir = savedDefault;
}

void TZEBaseArchiver::ReplaceEntryFromDisk(int32_t index, const WideString& diskFileName) {
  TZEDirArray& current = *DirManager->Current;
  if (index < 0 || index >= current.Count())
    throw EZFException(24, this);
  if (!IsUpdating())
    throw EZFException(25, this);
  const int32_t attributes = ReadFileAttributes(diskFileName);
  InitNewEntry(index, diskFileName, 0.0, attributes < 0 ? kAttrArchive : uint32_t(attributes), true);
  TDirItem& e = *current.ItemPtr(index);
  e.Operation = poUpdate;
  KeepNameFieldsOnly(e);
  // The expected size is the 100 % of the commit's progress for this entry.
  const int64_t size = ListedSize(diskFileName);
  if (uint64_t(size) >= kZip64Marker32 || Zip64Mode == zmAlways) {
    e.IsZip64 = true;
    e.Header.UncompressedSize = kZip64Marker32;
    e.Zip64Size = uint64_t(size);
  } else {
    e.Header.UncompressedSize = uint32_t(size);
  }
}
