// Update transactions: begin, end, abandon, and the commit that writes pending entries (into
// the archive file, or entry by entry through temporary files into the volumes of a split
// archive), moves the kept entries that lie behind the first local entry it changes and rolls
// the archive back byte for byte on failure.
#include "archive/ZETransaction.h"

#include <algorithm>
#include <memory>

#include "archive/ZEDirectory.h"
#include "archive/ZELocalHeader.h"
#include "archive/ZEParallel.h"
#include "archive/ZEStreams.h"
#include "archive/ZEUtils.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"
#include "platform/Files.h"

namespace {

// Copies count bytes from source's position to dest's position in large blocks.
void CopyBlocks(TStream& source, TStream& dest, int64_t count) {
  if (count <= 0)
    return;
  std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(std::min(count, kTailCopyBlock))]);
  while (count > 0) {
    const int n = static_cast<int>(std::min<int64_t>(count, kTailCopyBlock));
    source.ReadBuffer(block.get(), size_t(n));
    dest.WriteBuffer(block.get(), size_t(n));
    count -= n;
  }
}

// What a local entry may take besides its data, for the quick test of whether it can reach a
// position without reading it: the header, the longest name and extra field, and the longest
// data descriptor.
constexpr uint64_t kMostLocalEntryOverhead = kLocalHeaderSize + 0xFFFF + 0xFFFF + 24;

// Why an update that would not read back as written is refused (native error 35).
constexpr const char* kCommentHoldsEndRecord =
    "The archive comment holds an end record, which other tools take for the end of the archive: an update "
    "would leave them reading its old directory, so the archive is left as it was";
constexpr const char* kWrittenDirectoryHidden =
    "An old end record in the bytes the update keeps would be read in place of the directory it writes, so the "
    "archive is left as it was";

// Where the data of the entry's local entry at position at of s begin, by its local header;
// false when its local header does not stand there.
bool LocalDataStart(TStream& s, uint64_t at, const TDirItem& entry, uint64_t& dataStart) {
  TLocalHeaderReader reader(s);
  TLocalHeaderImage local;
  if (!LocalHeaderStandsAt(reader, at, entry, local))
    return false;
  dataStart = local.DataStart;
  return true;
}

// Makes the local header in head (its fixed bytes, name and extra fields) give the CRC-32 and
// sizes of the central record that the copy of its entry follows, as other writers copy an
// entry: the sizes where the header holds them, in its 32-bit fields or in its ZIP64 field where
// those hold the marker (in the order the directory reader takes them). A header with flag bit 3
// keeps its fields (zeros, as a rule): the data descriptor that moves with it holds the values.
void AgreeWithCentralRecord(std::vector<uint8_t>& head, uint32_t crc, uint64_t compressed, uint64_t uncompressed) {
  TLocalFileHeader h;
  ReadLocalHeader(head.data(), h);
  if (h.Flags & kFlagDataDescriptor)
    return;
  for (size_t at = kLocalHeaderSize + h.NameLength; head.size() - at >= kExtraHeaderSize;) {
    TZEByteReader field(head.data() + at, kExtraHeaderSize);
    const uint16_t id = field.U16();
    const size_t size = std::min<size_t>(field.U16(), head.size() - at - kExtraHeaderSize);
    at += kExtraHeaderSize;
    if (id != kZip64ExtraId) {
      at += size;
      continue;
    }
    size_t used = 0;
    auto put = [&](uint32_t marked, uint64_t value) {
      if (marked != kZip64Marker32 || size - used < 8)
        return;
      TZEByteWriter(head.data() + at + used).U64(value);
      used += 8;
    };
    put(h.UncompressedSize, uncompressed);
    put(h.CompressedSize, compressed);
    break;
  }
  // A size of 32 bits or more stays where the field has no room for it.
  auto agree = [](uint32_t& field, uint64_t value) {
    if (field != kZip64Marker32 && value < kZip64Marker32)
      field = uint32_t(value);
  };
  agree(h.CompressedSize, compressed);
  agree(h.UncompressedSize, uncompressed);
  h.Crc32 = crc;
  WriteLocalHeader(h, head.data());
}

// Copies the local entry of length bytes at source's position to dest's position, its header
// made to agree with the central record whose data size gave that length: a header that gave
// more data would reach into what follows the copy.
void CopyLocalEntry(TStream& source, TStream& dest, int64_t length, uint32_t crc, uint64_t compressed,
                    uint64_t uncompressed) {
  std::vector<uint8_t> head(kLocalHeaderSize);
  source.ReadBuffer(head.data(), kLocalHeaderSize);
  TLocalFileHeader h;
  ReadLocalHeader(head.data(), h);
  head.resize(kLocalHeaderSize + h.NameLength + h.ExtraLength);
  source.ReadBuffer(head.data() + kLocalHeaderSize, head.size() - kLocalHeaderSize);
  AgreeWithCentralRecord(head, crc, compressed, uncompressed);
  dest.WriteBuffer(head.data(), head.size());
  CopyBlocks(source, dest, length - int64_t(head.size()));
}

// The class library's text for a write that a stream did not take whole.
constexpr const char* kStreamWriteError = "Stream write error";

// A source name the commit refuses before opening it (native error 61).
bool IsOverlongSourceName(const WideString& name) {
  return name.size() > 259 && name.find(u"\\\\?\\") == WideString::npos;
}

// The bytes a pending entry is to archive, before compression, as its source was sized when it
// was added.
uint64_t PendingBytes(const TDirItem& e) { return e.IsZip64 ? e.Zip64Size : e.Header.UncompressedSize; }

// "1 file of 5 bytes", "3 files of 70 bytes", and the verb that goes with it.
AnsiString FilesText(int32_t files, uint64_t bytes) {
  return std::to_string(files) + (files == 1 ? " file of " : " files of ") + std::to_string(bytes) + " bytes";
}
const char* WasOrWere(int32_t files) { return files == 1 ? " was" : " were"; }

// Whether a pending entry stands for a file or a stream: folders alone archive nothing.
bool HasPendingFile(const TZEDirArray& entries) {
  for (int32_t i = 0; i < entries.Count(); ++i)
    if (entries.ItemPtr(i)->Pending && !entries.ItemPtr(i)->IsFolderEntry())
      return true;
  return false;
}

// The last-write time of the archive's file, 0 for an archive in memory or a time that cannot
// be read; a rollback sets it back, so that an archive left as it was does not carry the date
// of the update that was undone.
uint64_t WriteTimeOf(TStream* stream) {
  auto* file = dynamic_cast<THandleStream*>(stream);
  platform::FILETIME time{};
  if (!file || !platform::GetFileTime(file->Handle(), nullptr, nullptr, &time))
    return 0;
  return platform::FileTimeValue(time);
}

void SetWriteTimeOf(TStream* stream, uint64_t value) {
  auto* file = dynamic_cast<THandleStream*>(stream);
  if (!file || value == 0)
    return;
  const platform::FILETIME time = platform::MakeFileTime(value);
  platform::SetFileTime(file->Handle(), nullptr, nullptr, &time);
}

// Hands an entry read ahead back to the read-ahead when the entry is done with, however it ends.
class TAheadRelease {
public:
  TAheadRelease(TZEPrefetch* prefetch, TZEPrefetchedEntry*& entry) : prefetch_(prefetch), entry_(entry) {}
  ~TAheadRelease() { Release(); }
  TAheadRelease(const TAheadRelease&) = delete;
  TAheadRelease& operator=(const TAheadRelease&) = delete;
  void Release() {
    if (entry_)
      prefetch_->Release(entry_);
    entry_ = nullptr;
  }

private:
  TZEPrefetch* prefetch_;
  TZEPrefetchedEntry*& entry_;
};

}  // namespace

// --- Begin, end, abandon ----------------------------------------------------------------------

void TZEBaseArchiver::BeginUpdate() {
  if (SpanningMode() != smNone && Committed)
    throw EZFException(62, this); // a split archive takes one transaction per opening
  if (UpdateDepth == 0) {
    if (!Active)
      SetActive(true);
    // The first write makes the file of a new archive.
    if (CreatePending)
      MakeArchiveFile();
    if ((OpenMode & 3) == 0)
      throw EZFException(32, this);
    // A directory rebuilt from the local headers is what could be found of a damaged archive:
    // a commit would write it as the whole archive and lose whatever the rebuild missed or
    // misread. The file stays as it is; recovering its entries is the extraction's work.
    if (DirManager->Rebuilt)
      throw EZFException::CreateWithMessage(48, this,
                                            RebuiltDirectoryText(DirManager->Current->Count()) +
                                                " It is not changed: a damaged archive takes no update.");
    // Nor does one whose entries' local headers do not stand where its directory says, or
    // disagree with it in their names, CRC-32s or sizes: a commit would keep records that lead
    // nowhere, move bytes that are not the entries', or cut an entry to its record's size under
    // a local header that readers took its data by. Every entry is kept at this point, and
    // every one is asked before a byte changes.
    if (DirManager->CheckLocalHeaders().Damaged())
      throw EZFException::CreateWithMessage(48, this,
                                            DirManager->LocalDamageText(true) +
                                                " It is not changed: a damaged archive takes no update.");
    TZEDirArray& current = *DirManager->Current;
    for (int32_t i = 0; i < current.Count(); ++i) {
      current.ItemPtr(i)->Pending = false;
      current.ItemPtr(i)->BackupIndex = i;
    }
    DirManager->Backup->Assign(current);
  }
  ++UpdateDepth;
}

void TZEBaseArchiver::EndUpdate() {
  if (UpdateDepth <= 0)
    return;
  if (UpdateDepth > 1) {
    --UpdateDepth;
    return;
  }
  Committed = true;
  CommitUpdate();
  if (SpanningMode() != smNone && OpenMode == kOpenModeCreate)
    OpenMode = kOpenModeReadWrite;
}

void TZEBaseArchiver::AbandonUpdate() {
  if (UpdateDepth <= 0)
    return;
  UpdateDepth = 0;
  DirManager->Current->Assign(*DirManager->Backup);
}

// --- The commit ---------------------------------------------------------------------------------

void TZEBaseArchiver::CommitUpdate() {
  if (UpdateDepth <= 0)
    return;
  UpdateDepth = 0;
  Cancelled = false;
  TotalBytes = 0;
  DoneBytes = 0;
  LastOutcome = TZEOutcome::Completed;
  LastFailureText.clear();
  ClearLeftOut();
  driveFull_ = false;
  LastDriveFull = {};
  commitFiles_ = archivedFiles_ = leftOutFiles_ = {};
  TZEDirArray& current = *DirManager->Current;
  TZEDirArray& backup = *DirManager->Backup;

  int32_t firstPending = -1;
  for (int32_t i = 0; i < current.Count(); ++i) {
    const TDirItem* e = current.ItemPtr(i);
    if (!e->Pending)
      continue;
    TotalBytes += int64_t(PendingBytes(*e));
    if (!e->IsFolderEntry())
      commitFiles_.Add(PendingBytes(*e));
    if (firstPending < 0)
      firstPending = i;
  }
  const auto operation =
      firstPending >= 0 ? TZEProcessOperation(current.ItemPtr(firstPending)->Operation) : poDelete;

  bool cancel = false;
  DoOverallProgress(0.0, operation, ppStart, cancel);
  if (cancel) {
    current.Assign(backup);
    Cancelled = true;
    LastOutcome = TZEOutcome::Cancelled;
    return;
  }
  if (RequireFileEntry && !HasPendingFile(current)) { // nothing of the archive is touched
    current.Assign(backup);
    LastOutcome = TZEOutcome::NoFileArchived;
    return;
  }

  tailStream_ = nullptr;
  freeEstimate_ = -1; // the drive may have filled since the last commit
  tailFileName_.clear();
  savedEnds_ = {DirManager->DirectoryOffset, DirManager->EndRecord, DirManager->Zip64End, DirManager->Zip64Locator};
  savedWriteTime_ = WriteTimeOf(ArchiveStream);
  try {
    if (DirManager->CommentHoldsEndRecord())
      throw EZFException::CreateWithMessage(35, this, kCommentHoldsEndRecord);
    PlanRewrite();
    SaveTailToTemp();
  } catch (...) { // the archive is untouched yet: only the partial copy goes
    NoteRefusedWrites();
    DeleteTempTail();
    current.Assign(backup);
    RaiseForRefusedWrite(false); // a stream error that is no full drive passes on as it is
    throw;
  }

  // The files of the pending entries are read (and on helper threads deflated) ahead of the
  // loop below, which still writes every entry itself, in its turn.
  std::unique_ptr<TZEPrefetch> prefetch = StartPrefetch(firstPending < 0 ? current.Count() : firstPending);
  prefetch_ = prefetch.get();

  bool aborted = false;
  bool noFileWritten = false;
  try {
    ArchiveStream->SetSize(tailStart_);
    ArchiveStream->SetPosition(tailStart_);
    failureAction_ = fxaIgnore;
    CurrentVolume->SetFirst(true);
    BeginVolumeBuffer();
    // In directory order: each pending entry is written at the end, each kept one behind the
    // tail start is moved there, and the others stay in front of it.
    int32_t filesWritten = 0;
    for (int32_t i = 0; i < current.Count() && !Cancelled;) {
      bool written = false;
      firstAttempt_ = true;
      const bool pendingFile = current.ItemPtr(i)->Pending && !current.ItemPtr(i)->IsFolderEntry();
      const uint64_t pendingBytes = pendingFile ? PendingBytes(*current.ItemPtr(i)) : 0;
      do {
        failureAction_ = fxaIgnore;
        if (current.ItemPtr(i)->Pending) {
          written = CompressEntry(i);
          firstAttempt_ = false;
        } else {
          CopyUnchangedEntry(i);
          written = true;
        }
      } while (failureAction_ == fxaRetry);
      if (failureAction_ == fxaAbort || Cancelled) {
        aborted = failureAction_ == fxaAbort;
        break;
      }
      if (written) {
        filesWritten += pendingFile ? 1 : 0;
        if (pendingFile)
          archivedFiles_.Add(pendingBytes);
        ++i;
        continue;
      }
      if (pendingFile)
        leftOutFiles_.Add(pendingBytes);
      // Skipped: a new entry leaves the directory, a replaced one keeps its old version.
      if (current.ItemPtr(i)->BackupIndex < 0) {
        NoteLeftOut(BackslashedName(current.ItemPtr(i)->Name));
        current.Delete(i);
        continue;
      }
      CopyUnchangedEntry(i);
      NoteNotUpdated(BackslashedName(current.ItemPtr(i)->Name)); // under the name the archive keeps
      ++i;
    }
    // Every file was left out: the folders written so far go again with the rollback.
    noFileWritten = RequireFileEntry && filesWritten == 0 && !aborted && !Cancelled;
    if (!aborted && !Cancelled && !noFileWritten) {
      FlushVolumeBuffer();
      DirManager->WriteDirectory(ArchiveStream);
      // The commit answers for what a fresh open reads. A split archive's volumes are the
      // engine's own bytes alone, written once.
      if (SpanningMode() == smNone && !DirManager->WrittenEndRecordReads())
        throw EZFException::CreateWithMessage(35, this, kWrittenDirectoryHidden);
    }
    if (!aborted && !Cancelled && !noFileWritten) {
      cancel = false;
      DoOverallProgress(100.0, operation, ppEnd, cancel);
      if (cancel)
        Cancelled = true;
    }
  } catch (...) {
    NoteRefusedWrites();
    EndPrefetch(prefetch); // before the rollback: no thread of the commit's is left
    DropEntryTemp();
    DropVolumeBuffer();
    RollbackUpdate();
    RaiseForRefusedWrite(false);
    throw;
  }
  const bool stopped = aborted || Cancelled;
  const bool refused = stopped && NoteRefusedWrites();
  EndPrefetch(prefetch);
  DropEntryTemp();
  DropVolumeBuffer();
  if (stopped || noFileWritten) {
    LastOutcome = noFileWritten ? TZEOutcome::NoFileArchived : aborted ? TZEOutcome::Aborted : TZEOutcome::Cancelled;
    RollbackUpdate();
    RaiseForRefusedWrite(refused && !aborted); // an abort is the answer to a failure question
    return;
  }
  DeleteTempTail();
  if (Options().FlushBuffers)
    if (auto* file = dynamic_cast<THandleStream*>(ArchiveStream))
      platform::FlushFileBuffers(file->Handle());
}

void TZEBaseArchiver::NoteDriveFull(const WideString& file, uint64_t lack, bool archive) {
  if (driveFull_)
    return; // the first refusal is the one that ended the commit
  driveFull_ = true;
  driveFullFile_ = file;
  driveFullOfArchive_ = archive;
  driveFullLack_ = std::max<uint64_t>(lack, 1);
}

bool TZEBaseArchiver::NoteRefusedWrites() {
  bool refused = driveFull_;
  for (TStream* stream : {ArchiveStream, tailStream_, entryTemp_}) {
    const auto* file = dynamic_cast<const TZEFileStream*>(stream);
    if (!file || file->RefusedBytes() == 0)
      continue;
    refused = true;
    if (!file->RefusedForRoom())
      continue;
    // What the write lacked beyond the room the drive still had; the rest of the commit
    // needs more still, so this is the least that is missing.
    const uint64_t wanted = uint64_t(file->RefusedBytes());
    const uint64_t free = FreeBytesBesideFile(file->FileName());
    NoteDriveFull(file->FileName(), free < wanted ? wanted - free : wanted, stream == ArchiveStream);
  }
  return refused;
}

TZEBaseArchiver::TZEDriveFull TZEBaseArchiver::DriveFullOfCommit() const {
  TZEDriveFull full;
  full.File = driveFullFile_;
  // The refused write lacked a little, the rest of the commit far more, and the rollback gave
  // back what the commit wrote: the text tells the room the commit's files need, how far it got
  // and what it still had to archive. A commit without files (the directory alone), and a
  // temporary file's drive, tell the room the refused write lacked.
  const int32_t files = commitFiles_.Files - leftOutFiles_.Files;
  if (files <= 0 || !driveFullOfArchive_) {
    full.Need = LackedRoom(driveFullFile_, driveFullLack_);
    return full;
  }
  const uint64_t bytes = commitFiles_.Bytes - leftOutFiles_.Bytes;
  full.Need = "room for " + FilesText(files, bytes) + " before compression";
  const int32_t left = files - archivedFiles_.Files;
  if (archivedFiles_.Files == 0)
    full.Rest = ": the drive was full before any file was archived";
  else if (left <= 0)
    full.Rest = ": the drive was full after every file was archived, before the archive was complete";
  else
    full.Rest = ": the drive was full when " + FilesText(archivedFiles_.Files, archivedFiles_.Bytes) +
                WasOrWere(archivedFiles_.Files) + " archived and " + FilesText(left, bytes - archivedFiles_.Bytes) +
                WasOrWere(left) + " still to archive";
  return full;
}

void TZEBaseArchiver::RaiseForRefusedWrite(bool refused) {
  if (driveFull_) {
    LastDriveFull = DriveFullOfCommit();
    LastDriveFull.Told = LastDriveFull.Text();
    throw EZFException::CreateWithMessage(46, this, LastDriveFull.Told);
  }
  // The disk-full answer gave up a write that the drive did not refuse for room: no cancel.
  if (refused)
    throw EWriteError(kStreamWriteError);
}

bool TZEBaseArchiver::IsPrefetchable(const TDirItem& e) const {
  return e.Pending && !e.SourceStream && !e.IsFolder() && !IsOverlongSourceName(e.SourceFileName);
}

std::unique_ptr<TZEPrefetch> TZEBaseArchiver::StartPrefetch(int32_t first) {
  const TZEDirArray& current = *DirManager->Current;
  std::vector<TZEPrefetchSource> sources;
  for (int32_t i = first; i < current.Count(); ++i) {
    const TDirItem& e = *current.ItemPtr(i);
    if (IsPrefetchable(e))
      sources.push_back({e.SourceFileName, e.Level, e.Method == kMethodStored});
  }
  if (sources.empty())
    return nullptr;
  return std::make_unique<TZEPrefetch>(std::move(sources), uint16_t(fmOpenRead | ShareModeToFileMode()),
                                       CompressionHelperCount());
}

void TZEBaseArchiver::EndPrefetch(std::unique_ptr<TZEPrefetch>& prefetch) {
  prefetch_ = nullptr;
  prefetch.reset();
}

void TZEBaseArchiver::PlanRewrite() {
  const TZEDirArray& backup = *DirManager->Backup;
  const TZEDirArray& current = *DirManager->Current;
  TStream& file = *ArchiveStream;
  const int64_t size = file.Size();
  moved_.clear();
  if (backup.Count() == 0) {
    tailStart_ = std::clamp<int64_t>(DirManager->StubSize, 0, size);
    return;
  }
  // The volumes of a split archive are written once; the open one is not the archive to cut.
  if (SpanningMode() != smNone)
    throw EZFException(52, this);
  // The local entries that stay referenced, in the order of the file: those of the entries
  // kept as they are (records that share a local entry keep it while one of them stays).
  std::vector<std::pair<uint64_t, int32_t>> kept;
  for (int32_t i = 0; i < current.Count(); ++i)
    if (!current.ItemPtr(i)->Pending)
      kept.emplace_back(current.ItemPtr(i)->LocalHeaderOffset(), i);
  std::sort(kept.begin(), kept.end());
  auto isKept = [&](uint64_t at) {
    const auto it = std::lower_bound(kept.begin(), kept.end(), std::make_pair(at, INT32_MIN));
    return it != kept.end() && it->first == at;
  };
  // The lowest of the others starts the rewrite; a record whose local header does not stand at
  // its offset owns no bytes there. Without one, the rewrite starts where the directory began.
  std::vector<std::pair<uint64_t, int32_t>> released;
  for (int32_t i = 0; i < backup.Count(); ++i)
    if (!isKept(backup.ItemPtr(i)->LocalHeaderOffset()))
      released.emplace_back(backup.ItemPtr(i)->LocalHeaderOffset(), i);
  std::sort(released.begin(), released.end());
  int64_t start = std::clamp<int64_t>(DirManager->DirectoryOffset, 0, size);
  for (const auto& [at, i] : released) {
    if (at >= uint64_t(start))
      break;
    if (LocalHeaderStandsAt(file, at, *backup.ItemPtr(i))) {
      start = int64_t(at);
      break;
    }
  }
  // A kept entry in front whose data or descriptor reach across the start is moved as well.
  // Every kept entry's local header stands where its record says (BeginUpdate refused the
  // archive otherwise), its data within the file.
  for (bool lowered = true; lowered;) {
    lowered = false;
    for (const auto& [at, i] : kept) {
      if (at >= uint64_t(start))
        break;
      const uint64_t room = uint64_t(start) - at;
      const TDirItem& e = *current.ItemPtr(i);
      if (room > kMostLocalEntryOverhead && e.CompressedSize() <= room - kMostLocalEntryOverhead)
        continue;
      const int64_t length = LocalEntryLength(file, int64_t(at), 0, e);
      if (length > int64_t(room)) {
        start = int64_t(at);
        lowered = true;
        break;
      }
    }
  }
  // A written directory bounds each entry's data by the next local entry of the file, the last
  // one's by what the rewrite writes. An entry read under a looser bound (the next entry it was
  // read against recorded beyond the file, or released by this update) whose data start or
  // reach past the new one would no longer read: nothing is written then. Such an entry may
  // read whole now even when the end of the file cuts its data (the reading takes what the file
  // holds), so that is no reason to let it go.
  //
  // An entry with the folder bit bounds none and is read without a bound but the directory,
  // which cuts its data where it begins. Data that reach past there, in front of the start or
  // behind it, would read on into what the update writes: nothing is written then either. The
  // same holds for any entry behind the start: its local entry moves with as many data as its
  // record gives, which the old directory no longer cuts where the copy lands.
  uint64_t following = uint64_t(start); // the next position of an entry with data
  uint64_t group = uint64_t(start);     // the position of the entries looked at last
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const auto& [at, i] = *it;
    const TDirItem& e = *current.ItemPtr(i);
    const uint64_t stored = e.CompressedSize();
    uint64_t dataStart = 0;
    if (e.IsFolder() || at >= uint64_t(start)) {
      if (LocalDataStart(file, at, e, dataStart) && StoredLengthFrom(file, int64_t(dataStart), stored) != stored)
        throw EZFException(35, this);
      continue;
    }
    if (at != group) {
      following = group;
      group = at;
    }
    if (e.DataBounded && e.DataEnd <= following)
      continue;
    if (LocalDataStart(file, at, e, dataStart) && (dataStart > following || stored > following - dataStart))
      throw EZFException(35, this);
  }
  tailStart_ = start;
  // The kept entries behind the start move with their data: each must stand whole in the file
  // where its record says, or nothing is written.
  for (const auto& [at, i] : kept) {
    if (at < uint64_t(start) || (!moved_.empty() && moved_.back().From == at))
      continue;
    const int64_t length = at > uint64_t(size) ? -1 : LocalEntryLength(file, int64_t(at), 0, *current.ItemPtr(i));
    if (length < 0)
      throw EZFException(35, this);
    moved_.push_back(TZEMovedEntry::Of(at, length, *current.ItemPtr(i)));
  }
}

TZEBaseArchiver::TZEMovedEntry TZEBaseArchiver::TZEMovedEntry::Of(uint64_t from, int64_t length,
                                                                 const TDirItem& entry) {
  return {from, length, -1, entry.Header.Crc32, entry.CompressedSize(), entry.UncompressedSize()};
}

TZEBaseArchiver::TZEMovedEntry* TZEBaseArchiver::MovedEntryAt(uint64_t from) {
  const auto it = std::lower_bound(moved_.begin(), moved_.end(), from,
                                   [](const TZEMovedEntry& m, uint64_t at) { return m.From < at; });
  return it != moved_.end() && it->From == from ? &*it : nullptr;
}

void TZEBaseArchiver::SaveTailToTemp() {
  const int64_t size = ArchiveStream->Size();
  if (size <= tailStart_)
    return;
  if (size - tailStart_ <= kTailInMemoryLimit) {
    tailStream_ = new TMemoryStream;
  } else {
    tailFileName_ = MakeTempFileName();
    tailStream_ = new TZEFileStream(tailFileName_, fmCreate | fmShareExclusive);
  }
  ArchiveStream->SetPosition(tailStart_);
  CopyBlocks(*ArchiveStream, *tailStream_, size - tailStart_);
}

TStream* TZEBaseArchiver::EntryTemp() {
  if (!entryTemp_) {
    entryTempName_ = MakeTempFileName();
    entryTemp_ = new TZEFileStream(entryTempName_, fmCreate | fmShareExclusive);
  }
  return entryTemp_;
}

void TZEBaseArchiver::DropEntryTemp() {
  delete entryBuffer_;
  entryBuffer_ = nullptr;
  delete entryTemp_;
  entryTemp_ = nullptr;
  if (!entryTempName_.empty())
    RemoveFile(entryTempName_);
  entryTempName_.clear();
}

void TZEBaseArchiver::DeleteTempTail() {
  delete tailStream_;
  tailStream_ = nullptr;
  if (!tailFileName_.empty())
    RemoveFile(tailFileName_);
  tailFileName_.clear();
}

void TZEBaseArchiver::RestoreTailFromTemp() {
  ArchiveStream->SetSize(tailStart_);
  ArchiveStream->SetPosition(tailStart_);
  tailStream_->SetPosition(0);
  CopyBlocks(*tailStream_, *ArchiveStream, tailStream_->Size());
  DeleteTempTail();
}

void TZEBaseArchiver::RollbackUpdate() {
  TZEDirManager& dir = *DirManager;
  dir.Current->Assign(*dir.Backup);
  if (!ArchiveStream) {
    DeleteTempTail();
    return;
  }
  // A new archive gets its directory of no entries again.
  if (dir.Backup->Count() == 0 && !tailStream_) {
    ArchiveStream->SetSize(tailStart_);
    dir.WriteDirectory(ArchiveStream);
    return;
  }
  // Otherwise the archive is put back as it was, whatever its records say: the tail that was
  // saved, or only the cut when nothing lay behind it.
  if (tailStream_)
    RestoreTailFromTemp();
  else
    ArchiveStream->SetSize(tailStart_);
  dir.DirectoryOffset = savedEnds_.DirectoryOffset;
  dir.EndRecord = savedEnds_.EndRecord;
  dir.Zip64End = savedEnds_.Zip64End;
  dir.Zip64Locator = savedEnds_.Zip64Locator;
  SetWriteTimeOf(ArchiveStream, savedWriteTime_);
}

// --- Writing one entry --------------------------------------------------------------------------

uint16_t TZEBaseArchiver::ShareModeToFileMode() const {
  switch (Options().ShareMode) {
  case smShareCompat: return fmShareCompat;
  case smShareExclusive: return fmShareExclusive;
  case smShareDenyWrite: return fmShareDenyWrite;
  case smShareDenyRead: return fmShareDenyRead;
  case smShareDenyNone: return fmShareDenyNone;
  }
  return fmShareDenyNone;
}

void TZEBaseArchiver::FreeEntrySource(TDirItem& entry, TStream*& opened) {
  delete opened;
  opened = nullptr;
  if (!entry.SourceStream)
    return;
  if (entry.OwnsSource) {
    delete entry.SourceStream;
    entry.SourceStream = nullptr;
    entry.OwnsSource = false;
    return;
  }
  entry.SourceStream->SetPosition(entry.SourcePosition);
}

// The local header of entry as the first write (rewrite false) or the rewrite after the data
// gives it (PKWARE APPNOTE 4.3.7). The ZIP64 field is reserved by the first write and filled by
// the rewrite; the name fields (the Unicode-name field, a Unicode path field kept with the
// entry's name bytes) are written once, by the first write.
void TZEBaseArchiver::WriteLocalHeaderTo(TStream& output, const TDirItem& entry, const AnsiString& nameBytes,
                                         bool zip64Reserve, bool rewrite, int64_t headerSize) {
  TLocalFileHeader h;
  h.VersionNeeded = entry.Header.VersionNeeded;
  h.Flags = entry.Header.Flags;
  h.Method = entry.Header.Method;
  h.Time = entry.Header.Time;
  h.Date = entry.Header.Date;
  h.Crc32 = entry.Header.Crc32;
  h.CompressedSize = rewrite ? entry.Header.CompressedSize : 0;
  h.UncompressedSize = entry.Header.UncompressedSize;
  h.NameLength = static_cast<uint16_t>(nameBytes.size());
  h.ExtraLength = static_cast<uint16_t>(headerSize - int64_t(kLocalHeaderSize) - int64_t(nameBytes.size()));
  uint8_t fixed[kLocalHeaderSize];
  WriteLocalHeader(h, fixed);
  std::vector<uint8_t> block(fixed, fixed + kLocalHeaderSize);
  if (rewrite) {
    output.WriteBuffer(block.data(), block.size());
    if (!zip64Reserve)
      return;
    output.Seek(int64_t(nameBytes.size()), soCurrent);
    uint8_t field[kLocalZip64FieldSize];
    WriteLocalZip64Field(entry.Zip64Size, entry.Zip64CompSize, field);
    output.WriteBuffer(field, sizeof field);
    return;
  }
  block.insert(block.end(), nameBytes.begin(), nameBytes.end());
  if (zip64Reserve)
    block.insert(block.end(), kLocalZip64FieldSize, 0);
  for (const TZEExtraField& extra : entry.Extras) {
    if (!IsNameExtraField(extra.HeaderId))
      continue;
    const uint8_t head[4] = {uint8_t(extra.HeaderId), uint8_t(extra.HeaderId >> 8), uint8_t(extra.DataSize),
                             uint8_t(extra.DataSize >> 8)};
    block.insert(block.end(), head, head + 4);
    block.insert(block.end(), extra.Data.begin(), extra.Data.end());
  }
  output.WriteBuffer(block.data(), block.size());
}

bool TZEBaseArchiver::CompressEntry(int32_t index) {
  TDirItem& e = *DirManager->Current->ItemPtr(index);
  const auto operation = TZEProcessOperation(e.Operation);
  const WideString shownName = operation == poUpdate ? e.Name : e.SourceFileName;
  bool cancel = false;
  DoFileProgress(shownName, 0.0, operation, ppStart, cancel);
  if (cancel) {
    Cancelled = true;
    return false;
  }

  TStream* opened = nullptr;
  TStream* source = nullptr;
  TZEPrefetchedEntry* ahead = nullptr; // the file as a reader or helper thread read it
  TAheadRelease aheadRelease(prefetch_, ahead);
  try {
    if (e.SourceStream) {
      source = e.SourceStream;
      e.SourcePosition = source->Position();
    } else if (!e.IsFolder()) {
      if (IsOverlongSourceName(e.SourceFileName))
        throw EZFException::CreateFmt(61, this, e.SourceFileName);
      if (prefetch_ && firstAttempt_)
        ahead = prefetch_->Take(e.SourceFileName);
      try {
        if (!ahead)
          opened = new TWideFileStream(FileItselfPath(e.SourceFileName), fmOpenRead | ShareModeToFileMode());
      } catch (const EStreamError&) {
        throw EZFException::CreateFmt(33, this, e.SourceFileName);
      }
      source = opened;
    }

    const int64_t position = ArchiveStream->Position();
    if (uint64_t(position) >= kZip64Marker32 || Zip64Mode == zmAlways) {
      e.IsZip64 = true;
      e.Header.LocalHeaderOffset = kZip64Marker32;
      e.Zip64Offset = uint64_t(position);
    } else {
      e.Header.LocalHeaderOffset = uint32_t(position);
    }
    const int64_t sourceSize = ahead ? ahead->StartSize() : source ? source->Size() : 0;
    const bool zip64 = e.IsZip64 || uint64_t(sourceSize) >= kZip64Marker32;
    const uint16_t version = zip64 ? kVersionZip64 : (Options().OEMFileNames ? kVersionDefault : kVersionAnsiNames);
    e.Header.VersionMadeBy = version;
    e.Header.VersionNeeded = version;
    if (!source && !ahead) {
      e.Header.UncompressedSize = 0;
    } else if (uint64_t(sourceSize) >= kZip64Marker32 || Zip64Mode == zmAlways) {
      e.Header.UncompressedSize = kZip64Marker32;
      e.Zip64Size = uint64_t(sourceSize);
    } else {
      e.Header.UncompressedSize = uint32_t(sourceSize);
    }
    if (Zip64Mode == zmDisabled && e.IsZip64)
      throw EZFException::CreateFmt(43, this, e.SourceFileName);

    const bool split = SpanningMode() != smNone;
    TStream* output = ArchiveStream;
    if (split) {
      // The entry is written whole before its copy into the volumes, so that its local header
      // can be rewritten: in memory, or beyond kEntryInMemoryLimit in one temporary file that
      // serves every entry of the commit (creating and deleting a file per entry costs more
      // than a small entry's whole data).
      if (!entryBuffer_)
        entryBuffer_ = new TZEEntryBuffer(kEntryInMemoryLimit, [this] { return EntryTemp(); });
      entryBuffer_->Reset();
      output = entryBuffer_;
    }
    // A replaced entry keeps the name bytes it was read with (under flag bit 11 where they are
    // UTF-8), so that its local header and its central entry carry the name the engine read.
    const AnsiString nameBytes = HeaderNameBytes(e, Options().OEMFileNames);
    const bool zip64Reserve = e.Header.UncompressedSize == kZip64Marker32;
    std::erase_if(e.Extras, [](const TZEExtraField& f) { return f.HeaderId == kUnicodeNameExtraId; });
    if (UnicodeFilenames) {
      const std::vector<uint8_t> field = BuildUnicodeNameField(e.Name);
      TZEExtraField extra;
      extra.HeaderId = kUnicodeNameExtraId;
      extra.DataSize = static_cast<uint16_t>(field.size() - kExtraHeaderSize);
      extra.Data.assign(field.begin() + kExtraHeaderSize, field.end());
      e.Extras.push_back(std::move(extra));
    }
    int64_t headerSize = int64_t(kLocalHeaderSize + nameBytes.size()) + (zip64Reserve ? kLocalZip64FieldSize : 0);
    for (const TZEExtraField& f : e.Extras)
      if (IsNameExtraField(f.HeaderId))
        headerSize += int64_t(kExtraHeaderSize) + f.DataSize;
    const int64_t headerAt = output->Position();
    WriteLocalHeaderTo(*output, e, nameBytes, zip64Reserve, false, headerSize);

    const bool compressed =
        ahead ? CompressPrefetched(*ahead, *output, e) : source && CompressStream(*source, *output, e);
    aheadRelease.Release();
    if (compressed) {
      output->SetPosition(headerAt);
      WriteLocalHeaderTo(*output, e, nameBytes, zip64Reserve, true, headerSize);
    }
    if (Cancelled) {
      FreeEntrySource(e, opened);
      return false;
    }
    output->Seek(int64_t(0), soEnd);

    volumeCopyAborted_ = false;
    if (split) {
      entryBuffer_->SetPosition(0);
      CopyToVolumes(entryBuffer_, ArchiveStream, *CurrentVolume, volumeCopyAborted_, headerSize, 0, volumeBuffer_,
                    false);
      e.Header.DiskNumberStart = static_cast<uint16_t>(std::max(0, CurrentVolume->Number));
      const int64_t at = VolumePosition() - headerSize;
      if (uint64_t(at) >= kZip64Marker32 || Zip64Mode == zmAlways) {
        e.IsZip64 = true;
        e.Header.LocalHeaderOffset = kZip64Marker32;
        e.Zip64Offset = uint64_t(at);
      } else {
        e.Header.LocalHeaderOffset = uint32_t(at);
      }
      if (!volumeCopyAborted_)
        CopyToVolumes(entryBuffer_, ArchiveStream, *CurrentVolume, volumeCopyAborted_, -1, -1, volumeBuffer_, true);
      if (Zip64Mode == zmDisabled && e.IsZip64)
        throw EZFException::CreateFmt(43, this, e.SourceFileName);
    }

    FreeEntrySource(e, opened);
    cancel = false;
    DoFileProgress(shownName, 100.0, operation, ppEnd, cancel);
    if (cancel)
      Cancelled = true;
    if (volumeCopyAborted_) {
      failureAction_ = fxaAbort;
      return false;
    }
    return true;
  } catch (const EZFException& error) {
    FreeEntrySource(e, opened);
    LastFailureText = error.Message;
    // A full drive ends the commit without a question: nothing written after it would fit.
    NoteRefusedWrites();
    if (driveFull_) {
      failureAction_ = fxaAbort;
      return false;
    }
    if (!ArchiveStream) { // no volume open: a disk question was cancelled
      failureAction_ = fxaAbort;
      return false;
    }
    // The failed attempt's bytes stay behind, referenced by no entry; the next entry (or the
    // retry) starts at the end.
    ArchiveStream->Seek(int64_t(0), soEnd);
    TZEAction action = fxaIgnore;
    DoProcessFileFailure(shownName, operation, error.NativeError, error.ErrorCode, error.Message, action);
    failureAction_ = action;
    return false;
  } catch (...) {
    FreeEntrySource(e, opened);
    throw;
  }
}

void TZEBaseArchiver::CopyUnchangedEntry(int32_t index) {
  TZEDirArray& current = *DirManager->Current;
  TZEDirArray& backup = *DirManager->Backup;
  TDirItem* e = current.ItemPtr(index);
  if (e->Pending) { // the replacement was skipped: the entry's earlier version stands again
    if (e->BackupIndex < 0 || e->BackupIndex >= backup.Count())
      throw EZFException(7, this);
    TDirItem restored;
    backup.GetItem(e->BackupIndex, restored);
    current.SetItem(index, restored);
    e = current.ItemPtr(index);
  }
  const uint64_t from = e->LocalHeaderOffset();
  if (from < uint64_t(tailStart_))
    return; // in front of the rewrite, where it stays
  if (!tailStream_)
    throw EZFException(6, this);
  TZEMovedEntry* moved = MovedEntryAt(from);
  if (!moved) { // a skipped replacement's earlier version, which the plan did not move
    const int64_t at = from > uint64_t(INT64_MAX) ? -1 : int64_t(from) - tailStart_;
    const int64_t length = at < 0 ? -1 : LocalEntryLength(*tailStream_, at, tailStart_, *e);
    if (length < 0)
      throw EZFException(7, this);
    const auto it = std::lower_bound(moved_.begin(), moved_.end(), from,
                                     [](const TZEMovedEntry& m, uint64_t position) { return m.From < position; });
    moved = &*moved_.insert(it, TZEMovedEntry::Of(from, length, *e));
  }
  // Records that share a local entry share its one copy.
  if (moved->To < 0) {
    moved->To = ArchiveStream->Position();
    tailStream_->SetPosition(int64_t(from) - tailStart_);
    CopyLocalEntry(*tailStream_, *ArchiveStream, moved->Length, moved->Crc32, moved->CompressedSize,
                   moved->UncompressedSize);
  }
  e->SetLocalHeaderOffset(uint64_t(moved->To), e->Header.UncompressedSize == kZip64Marker32);
}
