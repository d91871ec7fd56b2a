// Extraction and entry decoding: the entry search, marking, the batch run over marked entries
// under the engine lock, extraction into a folder (the path, the folders and the overwrite rules;
// ZEWriteFile.cpp writes the file) or a stream, and the decoding of one entry across volumes
// with its size and CRC-32 checks.
#include "archive/ZEExtract.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/ZECrc32.h"
#include "archive/ZEDecodeAhead.h"
#include "archive/ZEDirectory.h"
#include "archive/ZEEntryCipher.h"
#include "archive/ZEParallel.h"
#include "archive/ZEThreadCache.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"

namespace {

constexpr int64_t kInflateChunk = 1 << 20;
constexpr int64_t kInflateOutput = 1 << 20;
constexpr int64_t kStoredPiece = 65535;
constexpr uint32_t kHiddenSystemVolumeFolder = 0x02 | 0x04 | 0x08 | 0x10;
// Decoding ahead: what the entries read and not yet written may hold together (stored data and
// output), and the most one entry may hold; a larger entry is decoded in its turn, chunk by chunk.
constexpr int64_t kDecodeAheadBudget = int64_t(48) << 20;
constexpr int64_t kDecodeAheadEntryBytes = int64_t(16) << 20;

WideString Slashed(WideString s, WideChar from, WideChar to) {
  for (auto& c : s)
    if (c == from)
      c = to;
  return s;
}

void DecodeAheadJob(TZEDecodeJob& job); // on a helper thread

// An entry's sizes as its directory record gives them.
struct TEntrySizes {
  uint64_t Stored = 0; // the length of its data in the archive
  uint64_t Size = 0;   // the uncompressed size (the progress's 100 %)
  uint64_t Output = 0; // what the decoding must produce; more fails the entry
};

TEntrySizes SizesOf(const TDirItem& entry) {
  TEntrySizes s;
  const bool zip64Sizes = entry.Header.CompressedSize == kZip64Marker32;
  s.Stored = zip64Sizes ? entry.Zip64CompSize : entry.Header.CompressedSize;
  s.Size = zip64Sizes ? entry.Zip64Size : entry.Header.UncompressedSize;
  s.Output = entry.Header.UncompressedSize == kZip64Marker32 ? entry.Zip64Size : s.Size;
  return s;
}

WideString WithoutTrailingSlash(const WideString& name) {
  if (!name.empty() && (name.back() == u'/' || name.back() == u'\\'))
    return name.substr(0, name.size() - 1);
  return name;
}

}  // namespace

uint64_t DecodedSize(const TDirItem& entry) { return SizesOf(entry).Output; }

// --- Masks --------------------------------------------------------------------------------------

bool MaskMatches(const WideString& name, const WideString& mask) {
  if (mask.empty())
    return false;
  WideString working = ReplaceText(mask, u"*.*", u"*", 0);
  const bool noExtension = mask.back() == u'.';
  if (noExtension)
    working.pop_back();
  const WideString compared = !name.empty() && name.back() == u'.' ? name.substr(0, name.size() - 1) : name;
  if (!MatchMask(compared, working, true))
    return false;
  if (!noExtension)
    return true;
  const WideString ext = ExtensionPart(name);
  return ext.empty() || ext == u".";
}

bool AttributesMatch(uint32_t entryAttributes, uint32_t searchAttributes) {
  return (entryAttributes & kHiddenSystemVolumeFolder & ~searchAttributes) == 0;
}

namespace {

// Whether Windows refuses the character in a file name: its reserved punctuation and the
// control characters (CR and LF among them).
bool ForbiddenInFileName(WideChar c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// One component of an entry name as a file name Windows can make: every forbidden character
// becomes "_", and the trailing dots and blanks go, as Windows drops them when it makes the file.
// A device's name ("AUX", "lpt1.log") gets a "_" in front, as careful extractors on Windows
// name it: under its own name the system would open the device, never a file.
WideString FileNameComponent(WideString part) {
  for (WideChar& c : part)
    if (ForbiddenInFileName(c))
      c = u'_';
  while (!part.empty() && (part.back() == u'.' || part.back() == u' '))
    part.pop_back();
  if (IsDeviceName(part))
    part.insert(part.begin(), u'_');
  return part;
}

}  // namespace

WideString SafeRelativeName(const WideString& nameIn) {
  // A drive at the start ("C:", "C:\") names nothing inside the target folder.
  const bool drive = nameIn.size() >= 2 && nameIn[1] == u':' && IsDriveLetter(nameIn[0]);
  const WideString name = drive ? nameIn.substr(2) : nameIn;
  WideString result;
  size_t start = 0;
  const bool folder = !name.empty() && (name.back() == u'\\' || name.back() == u'/');
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == WideString::npos)
      end = name.size();
    const WideString raw = name.substr(start, end - start);
    start = end + 1;
    if (raw == u"." || raw == u"..")
      continue;
    const WideString part = FileNameComponent(raw);
    if (part.empty())
      continue;
    if (!result.empty())
      result += u'\\';
    result += part;
  }
  if (folder && !result.empty())
    result += u'\\';
  return result;
}

// --- The entry search ---------------------------------------------------------------------------

static bool EntryMatches(const TDirItem& entry, const TInternalSearchRec& rec) {
  const WideString name = WithoutTrailingSlash(entry.Name);
  const bool hit = MaskMatches(name, rec.Pattern) || MaskMatches(NamePart(BackslashedName(name)), rec.Pattern);
  return hit && !MaskMatches(name, rec.SkipPattern);
}

bool TZEBaseArchiver::FindFirstEntry(const WideString& maskIn, TZEArchiveItem& item, uint32_t searchAttributes,
                                     const WideString& exclusionMask) {
  CheckArchiveToRead();
  WideString mask = maskIn;
  if (mask.size() >= 2 && mask[1] == u':' && Options().StorePath != spFullPathWithDrive) {
    mask = mask.substr(2);
    // Stored names never begin with a separator (the drive's root is cut with the drive).
    while (!mask.empty() && (mask[0] == u'\\' || mask[0] == u'/'))
      mask.erase(0, 1);
  }
  mask = Slashed(mask, u'\\', u'/');
  item.Search = TInternalSearchRec();
  if (mask.size() >= TInternalSearchRec::kPatternUnits) // longer than the pattern holds: refused
    return false;
  item.Search.Pattern = mask;
  item.Search.SkipPattern = exclusionMask;
  item.Search.AttrFilter = searchAttributes;
  item.Search.Position = 0;
  return FindEntryFrom(item);
}

bool TZEBaseArchiver::FindNextEntry(TZEArchiveItem& item) {
  ++item.Search.Position;
  return FindEntryFrom(item);
}

bool TZEBaseArchiver::FindEntryFrom(TZEArchiveItem& item) {
  TZEDirArray& current = *DirManager->Current;
  const WideString maskFolder = ToLowerText(FolderPart(BackslashedName(item.Search.Pattern)));
  for (int32_t i = int32_t(item.Search.Position); i < current.Count(); ++i) {
    const TDirItem& e = *current.ItemPtr(i);
    if (!Options().Recurse) {
      const WideString folder = ToLowerText(FolderPart(BackslashedName(WithoutTrailingSlash(e.Name))));
      if (folder != maskFolder)
        continue;
    }
    if (EntryMatches(e, item.Search) && AttributesMatch(e.Header.ExternalAttributes, item.Search.AttrFilter)) {
      item.Search.Position = uint32_t(i);
      return true;
    }
  }
  return false;
}

bool TZipEngine::FindEntryByName(const WideString& name, int32_t& index) {
  if (DirManager->Current->Find(name, index))
    return true;
  TZEArchiveItem item;
  if (!FindFirstEntry(name, item, 0x28BF, WideString())) {
    index = -1;
    return false;
  }
  index = int32_t(item.Search.Position);
  return true;
}

void TZEBaseArchiver::MarkMatchingEntries(const WideString& mask, uint32_t searchAttributes,
                                          const WideString& exclusionMask) {
  TZEDirArray& current = *DirManager->Current;
  current.ClearMarks();
  TZEArchiveItem item;
  for (bool found = FindFirstEntry(mask, item, searchAttributes, exclusionMask); found; found = FindNextEntry(item))
    current.ItemPtr(int32_t(item.Search.Position))->Marked = true;
}

// --- The batch run ------------------------------------------------------------------------------

void TZEBaseArchiver::ProcessMarkedEntries(TZEProcessOperation operation) {
  CheckArchiveToRead();
  EnterEngineLock();
  struct TLockGuard {
    ~TLockGuard() { TZEBaseArchiver::LeaveEngineLock(); }
  } guard;
  TZEDirArray& current = *DirManager->Current;
  RunFinished = 0;
  RunEntries = 0;
  for (int32_t i = 0; i < current.Count(); ++i)
    RunEntries += current.ItemPtr(i)->Marked ? 1 : 0;
  Cancelled = false;
  LastOutcome = TZEOutcome::Completed;
  LastFailureText.clear();
  ClearLeftOut();
  const bool reports = operation == poExtract || operation == poTest;
  // With helpers, the entries that follow the one being written are decoded on them meanwhile.
  std::unique_ptr<TZEDecodeAhead> ahead;
  if (reports && RunEntries > 1 && CompressionHelperCount() > 0)
    if (const int64_t arena = DecodeAheadArenaBytes(); arena > 0)
      ahead = std::make_unique<TZEDecodeAhead>(CompressionHelperCount(), arena, DecodeAheadJob);
  decodeAhead_ = ahead.get();
  aheadNext_ = 0;
  lastFolderMade_.clear();
  replacementNumber_ = 1;
  struct TAheadGuard {
    TZEBaseArchiver& archiver;
    ~TAheadGuard() { archiver.decodeAhead_ = nullptr; } // before its helpers stop
  } aheadGuard{*this};
  bool aborted = false;
  bool cancel = false;
  if (reports)
    DoOverallProgress(0.0, operation, ppStart, cancel);
  if (cancel)
    Cancelled = true;

  int32_t i = 0;
  for (; !Cancelled && !aborted && i < current.Count();) {
    TDirItem* e = current.ItemPtr(i);
    if (!e->Marked) {
      ++i;
      continue;
    }
    e->Operation = operation;
    if (decodeAhead_)
      DecodeAheadFrom(i);
    const int32_t countBefore = current.Count();
    const WideString name = BackslashedName(e->Name);
    // Left out: failed and not retried, or cancelled before its data were whole.
    bool leftOut = false;
    TZEAction action = fxaIgnore;
    do {
      action = fxaIgnore;
      e = current.ItemPtr(i);
      const WideString stored = e->Name;
      try {
        bool confirm = true;
        DoConfirmProcessFile(name, operation, confirm);
        if (!confirm)
          break;
        if (DefaultDir.empty())
          DefaultDir = CurrentFolder();
        const WideString target = JoinBase(BaseDir, DefaultDir);
        if (reports) {
          cancel = false;
          DoFileProgress(stored, 0.0, operation, ppStart, cancel);
          if (cancel) {
            Cancelled = true;
            leftOut = true;
            break;
          }
        }
        CancelHeld = false;
        switch (operation) {
        case poExtract: ExtractEntryToFolder(i, name, target); break;
        case poTest: TestEntry(i, name); break;
        case poDelete: DeleteEntryAt(i); break;
        case poUpdate: UpdateEntryFromDisk(i, name, target); break;
        default: break;
        }
        const bool wasCancelled = Cancelled;
        leftOut = wasCancelled && !CancelHeld; // a cancel held while the file was written came after it
        if (reports) {
          cancel = false;
          DoFileProgress(stored, 100.0, operation, ppEnd, cancel);
          Cancelled = cancel || wasCancelled;
        }
        if (Cancelled)
          break;
        ++RunFinished;
      } catch (const EZFException& error) {
        LastFailureText = error.Message;
        DoProcessFileFailure(name, operation, error.NativeError, error.ErrorCode, error.Message, action);
        if (action == fxaAbort)
          aborted = true;
        leftOut = action != fxaRetry;
      }
    } while (action == fxaRetry);
    if (leftOut && reports)
      NoteLeftOut(name);
    if (current.Count() < countBefore)
      continue; // the following entry moved into this index
    ++i;
  }
  // A run that stops early leaves every marked entry it did not reach out as well.
  if (reports && (Cancelled || aborted))
    for (int32_t j = i; j < current.Count(); ++j)
      if (current.ItemPtr(j)->Marked)
        NoteLeftOut(BackslashedName(current.ItemPtr(j)->Name));

  if (reports) {
    const bool wasCancelled = Cancelled;
    cancel = false;
    DoOverallProgress(100.0, operation, ppEnd, cancel);
    Cancelled = wasCancelled || cancel;
  }
  if (Cancelled || aborted) {
    LastOutcome = aborted ? TZEOutcome::Aborted : TZEOutcome::Cancelled;
    AbandonUpdate();
  }
}

void TZEBaseArchiver::DeleteEntryAt(int32_t index) {
  if (index < 0 || index >= DirManager->Current->Count())
    throw EZFException(21, this);
  if (!IsUpdating())
    throw EZFException(22, this);
  DirManager->Current->Delete(index);
}

void TZEBaseArchiver::TestEntry(int32_t index, const WideString& /*name*/) {
  if (DirManager->Current->ItemPtr(index)->IsFolder())
    return;
  TNullStream sink;
  ExtractEntryToStreamAt(index, sink);
}

// --- Extraction into a folder -------------------------------------------------------------------

namespace {

// Whether full names a file inside the target folder under a name the naming rule keeps as it
// is: no device, no way out of the folder. Extraction writes and moves onto no other path,
// whatever name a confirmation handler chose.
bool IsFileInsideTarget(const WideString& full, const WideString& target) {
  if (full.size() <= target.size() || ToLowerText(full.substr(0, target.size())) != ToLowerText(target))
    return false;
  const WideString rest = full.substr(target.size());
  return rest.back() != u'\\' && SafeRelativeName(rest) == rest;
}

// Whether an entry is a file whose stored name leaves no name to write it under.
bool IsNamelessFile(const TDirItem& e) {
  if (e.IsFolderEntry())
    return false;
  const WideString safe = SafeRelativeName(BackslashedName(e.Name));
  return safe.empty() || safe.back() == u'\\';
}

}  // namespace

void TZEBaseArchiver::ExtractEntryToFolder(int32_t index, const WideString& nameIn, const WideString& targetIn) {
  TDirItem& e = *DirManager->Current->ItemPtr(index);
  WideString name = nameIn;
  uint32_t attributes = e.Header.ExternalAttributes;
  DoExtractFile(name, attributes, e.Comment);
  const WideString target = AppendBackslash(targetIn);

  // Every path written lies inside the target folder.
  name = SafeRelativeName(name);
  // An entry with data is a file even when its attributes carry the folder bit (other
  // writers store files so); an empty one with that bit is a folder, also without a "/".
  const bool hasData = e.UncompressedSize() > 0;
  const bool folderEntry = (!e.Name.empty() && e.Name.back() == u'/') || ((attributes & kAttrFolder) && !hasData);
  if (folderEntry && !name.empty() && name.back() != u'\\')
    name += u'\\';
  if (!folderEntry)
    attributes &= ~uint32_t(kAttrFolder);
  if (!folderEntry && (name.empty() || name.back() == u'\\'))
    name += FileNameComponent(NamelessEntryName(index)); // nothing of the name is left to write a file under
  if (!Options().CreateDirs) {
    name = NamePart(name);
  } else {
    // The entries of a folder follow each other: the folder is made, or found, once for them.
    const WideString folder = target + FolderPart(name);
    if (folder != lastFolderMade_) {
      if (!MakeFolderPath(folder))
        throw EZFException::CreateFmt(20, this, folder);
      lastFolderMade_ = folder;
    }
  }
  if (folderEntry)
    return;

  WideString full = target + name;
  const auto checkInside = [&] {
    if (!IsFileInsideTarget(full, target))
      throw EZFException::CreateFmt(19, this, full);
  };
  checkInside();
  const auto isFile = [](int32_t attributes) { return attributes >= 0 && !(attributes & kAttrFolder); };
  int32_t existing = ReadFileAttributes(full);
  if (isFile(existing)) {
    const WideString asked = full;
    if (!OverwriteAllowed(e, name, full, uint32_t(existing)))
      return;
    if (full != asked) { // the confirmation chose another name
      checkInside();
      existing = ReadFileAttributes(full);
    }
  }
  if (!isFile(existing)) {
    // A file that does not exist yet is written straight under its name.
    if (WriteNewFile(index, full, attributes))
      return;
    // The file is there after all, though its attributes cannot be read: it is replaced as
    // any existing file is.
    existing = 0;
    if (!OverwriteAllowed(e, name, full, 0))
      return;
    checkInside();
  }
  if (ReplaceExistingFile(index, full, uint32_t(existing)) && Options().SetAttributes)
    WriteFileAttributes(full, attributes);
}

WideString TZEBaseArchiver::NamelessEntryName(int32_t index) const {
  // Such an entry is named after the archive, as other tools name it: the archive's file name
  // without its extension, and from the second such entry of the directory on with "_1", "_2"...
  const WideString archiveName = NamePart(BackslashedName(FileName));
  const WideString base = archiveName.substr(0, archiveName.size() - ExtensionPart(archiveName).size());
  if (base.empty())
    throw EZFException::CreateWithMessage(19, this, "The entry has no name, nor has the archive, to write it under");
  int32_t before = 0;
  for (int32_t j = 0; j < index; ++j)
    before += IsNamelessFile(*DirManager->Current->ItemPtr(j)) ? 1 : 0;
  return before == 0 ? base : base + u"_" + AnsiToWide(std::to_string(before));
}

bool TZEBaseArchiver::OverwriteAllowed(const TDirItem& e, const WideString& name, WideString& full,
                                       uint32_t attributes) {
  if (!Options().ReplaceReadOnly && (attributes & kAttrReadOnly))
    return false;
  const int32_t entryTime = int32_t(uint32_t(e.Header.Date) << 16 | e.Header.Time);
  switch (Options().OverwriteMode) {
  case omPrompt: {
    bool confirm = false;
    DoConfirmOverwrite(name, full, confirm);
    return confirm;
  }
  case omNever: return false;
  case omIfNewer: return FileDosTime(full) < entryTime;
  case omIfOlder: return FileDosTime(full) > entryTime;
  case omAlways: break;
  }
  return true;
}

// --- Extraction into a stream -------------------------------------------------------------------

void TZEBaseArchiver::ExtractMatchingFiles(const WideString& mask, uint32_t searchAttributes,
                                           const WideString& exclusionMask) {
  CheckArchiveToRead();
  CheckNotUpdating();
  // The entries of a damaged archive are found by the names their copies agree on, and read
  // from where their local headers stand.
  DirManager->FollowDisplacedHeaders();
  MarkMatchingEntries(mask, searchAttributes, exclusionMask);
  ProcessMarkedEntries(poExtract);
}

void TZEBaseArchiver::ExtractEntryToStream(const WideString& name, TStream* stream) {
  CheckArchiveToRead();
  CheckNotUpdating();
  const bool savedRecurse = Options().Recurse;
  Options().Recurse = false;
  struct TRestore {
    TZEOptions& options;
    bool recurse;
    ~TRestore() { options.Recurse = recurse; }
  } restore{Options(), savedRecurse};
  Cancelled = false;
  LastOutcome = TZEOutcome::Completed;
  RunFinished = 0;
  bool cancel = false;
  DoOverallProgress(0.0, poExtract, ppStart, cancel);
  DirManager->FollowDisplacedHeaders();
  int32_t index = -1;
  if (!static_cast<TZipEngine*>(this)->FindEntryByName(name, index))
    throw EZFException::CreateFmt(15, this, name);
  RunEntries = 1;
  TDirItem& e = *DirManager->Current->ItemPtr(index);
  const WideString stored = e.Name;
  cancel = false;
  DoFileProgress(stored, 0.0, poExtract, ppStart, cancel);
  e.Operation = poExtract;
  ExtractEntryToStreamAt(index, *stream);
  if (DriveFull)
    throw EZFException(46, this); // the stream took fewer bytes than it was given
  if (Cancelled)
    LastOutcome = TZEOutcome::Cancelled;
  cancel = false;
  DoFileProgress(stored, 100.0, poExtract, ppEnd, cancel);
  cancel = false;
  DoOverallProgress(100.0, poExtract, ppEnd, cancel);
}

void TZEBaseArchiver::ExtractEntryToStreamAt(int32_t index, TStream& stream) {
  EntrySkipped = false; // a decoding that fails before it starts must not carry the last entry's
  DriveFull = false;
  const TZEDecodeJob* decoded = decodeAhead_ ? decodeAhead_->Take(index) : nullptr;
  TDirItem& e = decoded ? *DirManager->Current->ItemPtr(index) : SeekToEntry(index);
  const bool ok = decoded ? WriteDecoded(*decoded, stream, e) : DecodeEntry(*ArchiveStream, stream, e);
  // An encrypted entry whose password was not given is left out like any entry that fails.
  if (EntrySkipped && !Cancelled)
    throw EZFException::CreateWithMessage(8, this,
                                          "No password was given for \"" + WideToAnsi(BackslashedName(e.Name)) +
                                              "\": the entry cannot be decrypted");
  if (!ok && !Cancelled && !DriveFull && !ExtractCorruptedFiles)
    throw EZFException(8, this);
}

TZEVolumeNumberInfo TZEBaseArchiver::VolumeOfEntry(const TDirItem& e) const {
  const bool zip64 = DirManager->IsZip64;
  const int32_t disk = e.Header.DiskNumberStart == kZip64Marker16 ? (zip64 ? int32_t(e.Zip64Disk) : 0)
                                                                   : e.Header.DiskNumberStart;
  const int32_t last = DirManager->EndRecord.ThisDisk == kZip64Marker16
                           ? (zip64 ? int32_t(DirManager->Zip64Locator.TotalDisks) - 1 : 0)
                           : DirManager->EndRecord.ThisDisk;
  TZEVolumeNumberInfo volume;
  volume.LastNumber = last;
  if (disk == last)
    volume.SetLast(true);
  else if (disk == 0)
    volume.SetFirst(true);
  else
    volume.SetNumber(disk);
  return volume;
}

TDirItem& TZEBaseArchiver::SeekToEntry(int32_t index) {
  TZEDirArray& current = *DirManager->Current;
  if (index < 0 || index >= current.Count())
    throw EZFException(16, this);
  // The entries of a damaged archive are read from where their local headers stand.
  DirManager->FollowDisplacedHeaders();
  TDirItem& e = *current.ItemPtr(index);
  TZEVolumeNumberInfo volume = VolumeOfEntry(e);
  OpenVolume(volume);
  ArchiveStream->SetPosition(int64_t(LocalHeaderOffsetOf(e)));
  return e;
}

// --- Decoding -----------------------------------------------------------------------------------

namespace {

// Whether the entry's data, from where its local header puts them, end before the next entry's
// local header and the directory: entries that share or cross their data are refused, so that
// one entry's bytes are never extracted again under other names.
bool DataWithinBound(const TDirItem& entry, uint64_t dataStart, uint64_t stored) {
  return !entry.DataBounded || (dataStart <= entry.DataEnd && stored <= entry.DataEnd - dataStart);
}

// Whether a decoding that produced that output passes the entry's checks. Every entry's CRC-32
// is checked, whatever its version needed says; only an AES entry whose vendor version leaves
// the CRC-32 out rests on its authentication code, which the decoding checked already.
bool OutputPassesChecks(const TDirItem& entry, uint64_t produced, uint64_t expected, uint32_t crc) {
  if (produced != expected)
    return false;
  if (entry.AesStrength == 0 || AesEntryChecksCrc(entry))
    return ~crc == entry.Header.Crc32;
  return true;
}

// Writes decoded bytes. A write the drive refuses (the disk-full answer gave it up) ends the
// entry as one the drive has no room for: the extraction tells it so, never as a cancel.
bool WriteExtracted(TZEBaseArchiver& a, TStream& output, const void* data, int64_t count) {
  if (WriteWithRetry(a, output, data, count))
    return true;
  a.Cancelled = false;
  a.DriveFull = true;
  return false;
}

}  // namespace

uint64_t TZEBaseArchiver::LocalHeaderOffsetOf(const TDirItem& e) {
  return e.Header.LocalHeaderOffset == kZip64Marker32 ? e.Zip64Offset : e.Header.LocalHeaderOffset;
}

uint64_t TZEBaseArchiver::StoredLengthFrom(TStream& archiveStream, int64_t dataStart, uint64_t stored) const {
  if (SpanningMode() != smNone)
    return stored;
  // Data cannot run into the central directory; a larger size is a damaged record.
  const int64_t end = DirManager->DirectoryOffset > 0 ? DirManager->DirectoryOffset : archiveStream.Size();
  if (dataStart > end)
    return 0;
  if (int64_t(stored) > end - dataStart || stored > uint64_t(INT64_MAX))
    return uint64_t(end - dataStart);
  return stored;
}

void TZEBaseArchiver::BeginEntryDecoding(uint64_t size) {
  EntryDoneBytes = 0;
  EntryTotalBytes = size == 0 ? 2 : int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX)));
  EntrySkipped = false;
}

bool TZEBaseArchiver::DecodeEntry(TStream& archiveStream, TStream& output, TDirItem& entry) {
  if (entry.HeaderMissing)
    return false; // whatever stands at its place is not the entry's
  uint8_t fixed[kLocalHeaderSize];
  if (archiveStream.Read(fixed, int(kLocalHeaderSize)) != int(kLocalHeaderSize))
    return false;
  TLocalFileHeader local;
  ReadLocalHeader(fixed, local);
  if (local.Signature != kLocalHeaderSignature)
    return false;
  const int64_t dataStart = archiveStream.Seek(int64_t(local.NameLength) + local.ExtraLength, soCurrent);

  const TEntrySizes sizes = SizesOf(entry);
  const uint64_t compressedSize = StoredLengthFrom(archiveStream, dataStart, sizes.Stored);
  BeginEntryDecoding(sizes.Size);
  if (dataStart < 0 || !DataWithinBound(entry, uint64_t(dataStart), sizes.Stored))
    return false;
  uint32_t crc = 0xFFFFFFFF;
  uint64_t produced = 0;
  switch (entry.Method) {
  case kMethodStored:
  case kMethodDeflated:
    if (!InflateEntry(output, entry, compressedSize, produced, crc))
      return false;
    break;
  case kMethodDeflate64: throw EZFException(55, this);
  default: return false;
  }
  if (EntrySkipped)
    return true;
  return OutputPassesChecks(entry, produced, sizes.Output, crc);
}

namespace {

// The inflate stream and buffers of a thread, kept between entries: inflateReset costs far
// less than allocating a stream and two 1 MiB buffers for every entry.
struct TInflateCache : TZEThreadCacheBase {
  z_stream Zs{};
  bool Ready = false;
  bool Busy = false; // a decoding is running on this thread (the cache is not shared then)
  std::unique_ptr<uint8_t[]> Input{new uint8_t[kInflateChunk]};
  std::unique_ptr<uint8_t[]> Out{new uint8_t[kInflateOutput]};
  ~TInflateCache() override { Drop(); }
  void Drop() {
    if (Ready)
      inflateEnd(&Zs);
    Ready = false;
  }
  // A raw inflate stream at its start, or false.
  bool Start() {
    if (Ready && inflateReset(&Zs) == Z_OK)
      return true;
    Drop();
    Zs = z_stream{};
    if (inflateInit2(&Zs, -MAX_WBITS) != Z_OK)
      return false;
    Ready = true;
    return true;
  }
};

// Marks the thread's cache in use for one entry; a nested decoding gets a cache of its own.
class TInflateLease {
 public:
  TInflateLease() {
    TInflateCache& cache = ThreadCache<TInflateCache>(TZEThreadCacheKind::Inflate);
    if (cache.Busy) {
      own_ = std::make_unique<TInflateCache>();
      c_ = own_.get();
    } else {
      c_ = &cache;
    }
    c_->Busy = true;
  }
  ~TInflateLease() { c_->Busy = false; }
  TInflateLease(const TInflateLease&) = delete;
  TInflateLease& operator=(const TInflateLease&) = delete;
  TInflateCache& operator*() const { return *c_; }

 private:
  std::unique_ptr<TInflateCache> own_;
  TInflateCache* c_ = nullptr;
};

// The state of one entry's decoding, shared by its chunks. Decoded in its turn, it reports
// progress and writes the output as it comes; decoded ahead on a helper thread, it records
// both in its job instead (Archiver, Output and Entry are then not used).
struct TInflateState {
  TZEBaseArchiver* Archiver = nullptr;
  TStream* Output = nullptr;
  TDirItem* Entry = nullptr;
  TZEDecodeJob* Record = nullptr;
  uint64_t Limit = 0;    // the uncompressed size: output beyond it fails the entry
  uint64_t Produced = 0;
  uint32_t Crc = 0xFFFFFFFF;
  z_stream* Zs = nullptr;
  uint8_t* Out = nullptr;
};

// The progress events before a piece or an inflate call, after produced bytes of the entry;
// false when cancelled.
bool ReportDecodeProgress(TZEBaseArchiver& a, const TDirItem& entry, uint64_t produced) {
  a.EntryDoneBytes = int64_t(produced);
  const double share = double(a.EntryDoneBytes) / double(a.EntryTotalBytes);
  // A cancel while the entry is written over the file it replaces waits until the file is whole.
  const auto cancelled = [&a](bool cancel) {
    if (cancel && a.HoldCancel)
      a.CancelHeld = true;
    return cancel && !a.HoldCancel;
  };
  bool cancel = false;
  a.DoFileProgress(entry.Name, share * 100.0, TZEProcessOperation(entry.Operation), ppProcess, cancel);
  if (cancelled(cancel))
    return false;
  cancel = false;
  const int32_t entries = a.RunEntries > 0 ? a.RunEntries : 1;
  a.DoOverallProgress((share + a.RunFinished) / entries * 100.0, TZEProcessOperation(entry.Operation), ppProcess,
                      cancel);
  return !cancelled(cancel);
}

bool ReportDecode(TInflateState& st) {
  if (st.Record) {
    st.Record->Pieces.push_back(TZEDecodedPiece{st.Produced, 0});
    return true;
  }
  return ReportDecodeProgress(*st.Archiver, *st.Entry, st.Produced);
}

bool Emit(TInflateState& st, const uint8_t* data, int64_t count) {
  if (count == 0)
    return true;
  if (st.Produced + uint64_t(count) > st.Limit)
    return false; // more output than the directory announced: never written past it
  Crc32Update(data, count, st.Crc);
  if (st.Record) {
    uint8_t* at = st.Record->Output + st.Produced;
    if (data != at) // the output is mostly made where it stays
      std::memcpy(at, data, size_t(count));
    st.Record->Pieces.back().Length += count; // a report always comes before
    st.Produced += uint64_t(count);
    return true;
  }
  st.Produced += uint64_t(count);
  return WriteExtracted(*st.Archiver, *st.Output, data, count);
}

// Stored data, in pieces of at most 65,535 bytes. False when the entry failed or was cancelled.
bool CopyStoredChunk(TInflateState& st, const uint8_t* input, int64_t n) {
  for (int64_t at = 0; at < n;) {
    const int64_t piece = std::min(kStoredPiece, n - at);
    if (!ReportDecode(st)) {
      st.Archiver->Cancelled = true;
      return false;
    }
    if (!Emit(st, input + at, piece))
      return false;
    at += piece;
  }
  return true;
}

// One inflate call into count bytes at out; zlib's code, the bytes made in made.
int InflateOnce(z_stream& zs, uint8_t* out, int64_t count, int64_t& made) {
  zs.next_out = out;
  zs.avail_out = uInt(count);
  const int rc = inflate(&zs, Z_NO_FLUSH);
  made = count - int64_t(zs.avail_out);
  return rc;
}

// The inflate call of a decoding ahead, straight into the job's output. It makes what a call
// into a window of kInflateOutput bytes makes: when less than that is left of the entry's size,
// the rest of the window is the thread's buffer, and any output there fails the entry (Emit).
int InflateInPlace(TInflateState& st, int64_t& made) {
  z_stream& zs = *st.Zs;
  const int64_t room = int64_t(std::min<uint64_t>(uint64_t(kInflateOutput), st.Limit - st.Produced));
  int rc = InflateOnce(zs, st.Record->Output + st.Produced, room, made);
  if (room < kInflateOutput && made == room && rc >= 0 && rc != Z_STREAM_END) {
    int64_t beyond = 0;
    const int more = InflateOnce(zs, st.Out, kInflateOutput - room, beyond);
    made += beyond;
    if (more != Z_BUF_ERROR) // no progress in the rest of the window leaves the first code
      rc = more;
  }
  return rc;
}

// Deflated data: the entry holds raw deflate data, decoded without a zlib wrapper (the CRC-32
// of the output is the entry's check).
bool InflateChunk(TInflateState& st, uint8_t* input, int64_t length) {
  z_stream& zs = *st.Zs;
  zs.next_in = input;
  zs.avail_in = uInt(length);
  for (;;) {
    if (!ReportDecode(st)) {
      st.Archiver->Cancelled = true;
      return false;
    }
    const uInt before = zs.avail_in;
    int64_t made = 0;
    const int rc = st.Record ? InflateInPlace(st, made) : InflateOnce(zs, st.Out, kInflateOutput, made);
    if (rc < 0 && rc != Z_BUF_ERROR)
      return false;
    if (!Emit(st, st.Record ? st.Record->Output + st.Produced : st.Out, made))
      return false;
    if (rc == Z_STREAM_END)
      return true; // whatever follows the final block is not entry data
    const bool full = made == kInflateOutput;
    if (made == 0 && zs.avail_in == before)
      return true; // no progress possible with this input
    if (zs.avail_in == 0 && !full)
      return true;
  }
}

// Decodes a job's data in the chunks a decoding in turn reads them in, so that its reports
// and pieces are the same.
void DecodeAheadJob(TZEDecodeJob& job) {
  TInflateLease lease;
  TInflateCache& cache = *lease;
  uint8_t* input = job.Input + job.InputOffset;
  if (!job.Deflated)
    job.Output = input; // stored data are their own output
  TInflateState st;
  st.Record = &job;
  st.Limit = job.Limit;
  st.Zs = &cache.Zs;
  st.Out = cache.Out.get();
  bool ok = !job.Deflated || cache.Start();
  for (int64_t consumed = 0; ok && consumed < job.InputLength;) {
    const int64_t n = std::min(kInflateChunk, job.InputLength - consumed);
    ok = job.Deflated ? InflateChunk(st, input + consumed, n) : CopyStoredChunk(st, input + consumed, n);
    consumed += n;
  }
  job.Produced = st.Produced;
  job.Crc = st.Crc;
  job.Ok = ok;
}

}  // namespace

bool TZEBaseArchiver::DecodableAhead(const TDirItem& e) const {
  if ((e.Method != kMethodStored && e.Method != kMethodDeflated) || (e.Header.Flags & kFlagEncrypted))
    return false;
  if (!e.Name.empty() && e.Name.back() == u'/')
    return false; // a folder: nothing is decoded
  const TEntrySizes sizes = SizesOf(e);
  return sizes.Output > 0 && sizes.Stored <= uint64_t(kDecodeAheadEntryBytes) &&
         sizes.Stored + sizes.Output <= uint64_t(kDecodeAheadEntryBytes);
}

int64_t TZEBaseArchiver::DecodeAheadArenaBytes() const {
  // What the marked entries could hold at once, as far as the budget; the local header's name
  // and extra field are guessed (an entry that does not fit after all is decoded in its turn).
  constexpr int64_t kLocalFieldsGuess = 1024;
  TZEDirArray& current = *DirManager->Current;
  int64_t bytes = 0;
  for (int32_t i = 0; i < current.Count() && bytes < kDecodeAheadBudget; ++i) {
    const TDirItem& e = *current.ItemPtr(i);
    if (e.Marked && DecodableAhead(e)) {
      const TEntrySizes sizes = SizesOf(e);
      bytes += int64_t(sizes.Stored + sizes.Output) + 2 * int64_t(e.Name.size()) + kLocalFieldsGuess;
    }
  }
  return std::min(bytes, kDecodeAheadBudget);
}

void TZEBaseArchiver::DecodeAheadFrom(int32_t head) {
  TZEDecodeAhead& ahead = *decodeAhead_;
  ahead.DropBefore(head);
  TZEDirArray& current = *DirManager->Current;
  for (aheadNext_ = std::max(aheadNext_, head); aheadNext_ < current.Count(); ++aheadNext_) {
    TDirItem& e = *current.ItemPtr(aheadNext_);
    if (!e.Marked || !DecodableAhead(e))
      continue;
    // Only the open volume is read ahead: another is opened in its turn, with its questions.
    const bool onOpenVolume =
        ArchiveStream && (SpanningMode() == smNone || TZEVolumeNumberInfo::SameVolume(*CurrentVolume, VolumeOfEntry(e)));
    if (!onOpenVolume) {
      if (aheadNext_ == head)
        continue;
      return;
    }
    bool noRoom = false;
    if (std::unique_ptr<TZEDecodeJob> job = ReadEntryAhead(aheadNext_, e, noRoom))
      ahead.Submit(std::move(job));
    else if (noRoom)
      return; // taken up again once the entries before it are written
  }
}

std::unique_ptr<TZEDecodeJob> TZEBaseArchiver::ReadEntryAhead(int32_t index, const TDirItem& e, bool& noRoom) {
  // Anything unusual (damage, data that go on in the next volume, a stream that fails) is left
  // to the decoding in turn, which meets and reports it.
  std::unique_ptr<TZEDecodeJob> job;
  try {
    DirManager->FollowDisplacedHeaders();
    if (e.HeaderMissing)
      return nullptr;
    const uint64_t offset = LocalHeaderOffsetOf(e);
    ArchiveStream->SetPosition(int64_t(offset));
    uint8_t fixed[kLocalHeaderSize];
    if (ArchiveStream->Read(fixed, int(kLocalHeaderSize)) != int(kLocalHeaderSize))
      return nullptr;
    TLocalFileHeader local;
    ReadLocalHeader(fixed, local);
    if (local.Signature != kLocalHeaderSignature)
      return nullptr;
    const int64_t skip = int64_t(local.NameLength) + local.ExtraLength;
    const TEntrySizes sizes = SizesOf(e);
    if (!DataWithinBound(e, offset + kLocalHeaderSize + uint64_t(skip), sizes.Stored))
      return nullptr; // refused in its turn
    const int64_t length = int64_t(StoredLengthFrom(*ArchiveStream, int64_t(offset) + kLocalHeaderSize + skip, sizes.Stored));
    const bool deflated = e.Method == kMethodDeflated;
    job = decodeAhead_->NewJob(index, skip + length, deflated ? int64_t(sizes.Output) : 0);
    if (!job) {
      noRoom = true;
      return nullptr;
    }
    // The name and extra field are read with the data: one read rather than a seek and a read.
    if (ArchiveStream->Read(job->Input, int(skip + length)) != int(skip + length))
      return nullptr;
    job->Deflated = e.Method == kMethodDeflated;
    job->InputOffset = skip;
    job->InputLength = length;
    job->Limit = sizes.Output;
  } catch (const Exception&) {
    return nullptr;
  }
  return job;
}

bool TZEBaseArchiver::WriteDecoded(const TZEDecodeJob& job, TStream& output, TDirItem& entry) {
  BeginEntryDecoding(SizesOf(entry).Size);
  for (const TZEDecodedPiece& piece : job.Pieces) {
    if (!ReportDecodeProgress(*this, entry, piece.At)) {
      Cancelled = true;
      return false;
    }
    if (piece.Length > 0 && !WriteExtracted(*this, output, job.Output + piece.At, piece.Length))
      return false;
  }
  return job.Ok && OutputPassesChecks(entry, job.Produced, job.Limit, job.Crc);
}

bool TZEBaseArchiver::ReadAcrossVolumes(uint8_t* buffer, int64_t count) {
  int64_t got = ArchiveStream->Read(buffer, int(count));
  if (got < 0)
    got = 0;
  while (got < count) {
    if (SpanningMode() == smNone)
      return false;
    TZEVolumeNumberInfo next;
    next.LastNumber = CurrentVolume->LastNumber;
    next.SetNumber(CurrentVolume->Number + 1);
    if (next.LastNumber >= 0 && next.Number >= next.LastNumber)
      next.SetLast(true);
    const WideString previous = OpenVolumeName;
    OpenVolume(next);
    if (StillOnVolumeFile(*this, previous))
      return false; // the data cannot go on in the file they started in
    ArchiveStream->SetPosition(0);
    const int n = ArchiveStream->Read(buffer + got, int(count - got));
    if (n <= 0)
      return false;
    got += n;
  }
  return true;
}

bool TZEBaseArchiver::CheckPassword(TDirItem& entry, TZEEntryCipher& cipher) {
  uint8_t header[TZEEntryCipher::kMaxHeaderSize];
  if (!ReadAcrossVolumes(header, int64_t(cipher.HeaderSize())))
    return false;
  if (cipher.Accepts(Password(), header))
    return true;
  for (;;) {
    AnsiString next; // the box starts empty: the password that failed is not shown again
    bool skip = false;
    DoPassword(BackslashedName(entry.Name), next, skip);
    if (skip) {
      EntrySkipped = true;
      return false;
    }
    if (cipher.Accepts(next, header)) {
      // The archive's other entries are tried with it first, so that the user is asked once.
      SetPassword(next);
      return true;
    }
  }
}

bool TZEBaseArchiver::InflateEntry(TStream& output, TDirItem& entry, uint64_t compressedSize, uint64_t& produced,
                                   uint32_t& crc) {
  std::unique_ptr<TZEEntryCipher> cipher;
  if (entry.Header.Flags & kFlagEncrypted) {
    cipher = MakeEntryCipher(entry);
    if (!cipher || compressedSize < cipher->HeaderSize() + cipher->TrailerSize())
      return false;
    if (!CheckPassword(entry, *cipher))
      return false;
    compressedSize -= cipher->HeaderSize() + cipher->TrailerSize();
  }
  TInflateLease lease;
  TInflateCache& cache = *lease;
  TInflateState st;
  st.Archiver = this;
  st.Output = &output;
  st.Entry = &entry;
  st.Limit = SizesOf(entry).Output;
  st.Zs = &cache.Zs;
  st.Out = cache.Out.get();
  const bool deflated = entry.Method == kMethodDeflated;
  uint8_t* input = cache.Input.get();
  if (deflated && !cache.Start())
    return false;
  bool ok = true;
  try {
    for (uint64_t consumed = 0; ok && consumed < compressedSize;) {
      const int64_t n = int64_t(std::min<uint64_t>(uint64_t(kInflateChunk), compressedSize - consumed));
      if (!ReadAcrossVolumes(input, n)) {
        ok = false;
        break;
      }
      if (cipher)
        cipher->Decrypt(input, size_t(n));
      ok = deflated ? InflateChunk(st, input, n) : CopyStoredChunk(st, input, n);
      consumed += uint64_t(n);
    }
  } catch (...) {
    if (deflated)
      cache.Drop(); // the next entry starts a new stream
    throw;
  }
  produced = st.Produced;
  crc = st.Crc;
  if (ok && cipher && cipher->TrailerSize() > 0) {
    uint8_t trailer[TZEEntryCipher::kMaxTrailerSize];
    ok = ReadAcrossVolumes(trailer, int64_t(cipher->TrailerSize())) && cipher->Authentic(trailer);
  }
  return ok;
}
