// Update transactions: begin, end, abandon, and the commit that writes pending entries (into
// the archive file, or entry by entry through temporary files into the volumes of a split
// archive), copies back the unchanged entries behind the first change and rolls back on failure.
#include "archive/ZETransaction.h"

#include <memory>

#include "archive/ZEDirectory.h"
#include "archive/ZEParallel.h"
#include "archive/ZEStreams.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"
#include "platform/Files.h"

namespace {

// Copies count bytes from source's position to dest's position in large blocks.
void CopyBlocks(TStream& source, TStream& dest, int64_t count) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTailCopyBlock]);
  while (count > 0) {
    const int n = static_cast<int>(std::min<int64_t>(count, kTailCopyBlock));
    source.ReadBuffer(block.get(), size_t(n));
    dest.WriteBuffer(block.get(), size_t(n));
    count -= n;
  }
}

uint64_t LocalOffsetOf(const TDirItem& e) {
  return e.Header.LocalHeaderOffset == kZip64Marker32 ? e.Zip64Offset : e.Header.LocalHeaderOffset;
}

uint64_t CompressedSizeOf(const TDirItem& e) {
  return e.Header.CompressedSize == kZip64Marker32 ? e.Zip64CompSize : e.Header.CompressedSize;
}

// The length of the data descriptor at the tail's position, which follows the data of an entry
// written with flag bit 3 (APPNOTE 4.3.9): 12 bytes, 16 with its optional signature, 20 or 24
// with 64-bit sizes; 0 when the bytes there are not the entry's descriptor. The position stays.
int64_t DataDescriptorLength(TStream& tail, const TDirItem& entry) {
  uint8_t bytes[24] = {};
  const int64_t at = tail.Position();
  const int got = tail.Read(bytes, sizeof bytes);
  tail.SetPosition(at);
  auto describes = [&](size_t from, bool wide) {
    const size_t length = from + 4 + (wide ? 16 : 8);
    if (got < 0 || size_t(got) < length)
      return false;
    TZEByteReader r(bytes + from, length - from);
    const uint32_t crc = r.U32();
    const uint64_t compressed = wide ? r.U64() : r.U32();
    const uint64_t uncompressed = wide ? r.U64() : r.U32();
    return crc == entry.Header.Crc32 && compressed == entry.CompressedSize() &&
           uncompressed == entry.UncompressedSize();
  };
  TZEByteReader signature(bytes, 4);
  if (got >= 4 && signature.U32() == kDataDescriptorSignature) {
    if (describes(4, false))
      return 16;
    if (describes(4, true))
      return 24;
  }
  if (describes(0, false))
    return 12;
  if (describes(0, true))
    return 20;
  return 0;
}

// A source name the commit refuses before opening it (native error 61).
bool IsOverlongSourceName(const WideString& name) {
  return name.size() > 259 && name.find(u"\\\\?\\") == WideString::npos;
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
    if ((OpenMode & 3) == 0)
      throw EZFException(32, this);
    TZEDirArray& current = *DirManager->Current;
    for (int32_t i = 0; i < current.Count(); ++i) {
      current.ItemPtr(i)->Pending = false;
      current.ItemPtr(i)->OldName.clear();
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

int32_t TZEBaseArchiver::FirstChangedIndex() const {
  const TZEDirArray& backup = *DirManager->Backup;
  const TZEDirArray& current = *DirManager->Current;
  const int32_t n = std::min(backup.Count(), current.Count());
  for (int32_t i = 0; i < n; ++i) {
    const TDirItem* c = current.ItemPtr(i);
    if (c->Pending || c->Name != backup.ItemPtr(i)->Name)
      return i;
  }
  return n;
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
  TZEDirArray& current = *DirManager->Current;
  TZEDirArray& backup = *DirManager->Backup;

  int32_t firstPending = -1;
  for (int32_t i = 0; i < current.Count(); ++i) {
    const TDirItem* e = current.ItemPtr(i);
    if (!e->Pending)
      continue;
    TotalBytes += int64_t(e->IsZip64 ? e->Zip64Size : e->Header.UncompressedSize);
    if (firstPending < 0)
      firstPending = i;
  }
  const int32_t first = FirstChangedIndex();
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

  tailStream_ = nullptr;
  freeEstimate_ = -1; // the drive may have filled since the last commit
  tailFileName_.clear();
  if (backup.Count() > first) {
    tailStart_ = int64_t(LocalOffsetOf(*backup.ItemPtr(first)));
    try {
      SaveTailToTemp(first);
    } catch (...) { // the archive is untouched yet: only the partial copy goes
      DeleteTempTail();
      current.Assign(backup);
      throw;
    }
  } else if (backup.Count() > 0) {
    tailStart_ = DirManager->DirectoryOffset;
  } else {
    tailStart_ = DirManager->StubSize;
  }

  // The files of the pending entries are read (and on helper threads deflated) ahead of the
  // loop below, which still writes every entry itself, in its turn.
  std::unique_ptr<TZEPrefetch> prefetch = StartPrefetch(first);
  prefetch_ = prefetch.get();

  bool aborted = false;
  try {
    ArchiveStream->SetSize(tailStart_);
    ArchiveStream->SetPosition(tailStart_);
    failureAction_ = fxaIgnore;
    CurrentVolume->SetFirst(true);
    BeginVolumeBuffer();
    for (int32_t i = first; i < current.Count() && !Cancelled;) {
      bool written = false;
      firstAttempt_ = true;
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
        ++i;
        continue;
      }
      // Skipped: a new entry leaves the directory, a replaced one keeps its old version.
      if (current.ItemPtr(i)->Operation == poAdd) {
        NoteLeftOut(BackslashedName(current.ItemPtr(i)->Name));
        current.Delete(i);
        continue;
      }
      CopyUnchangedEntry(i);
      NoteNotUpdated(BackslashedName(current.ItemPtr(i)->Name)); // under the name the archive keeps
      ++i;
    }
    if (!aborted && !Cancelled) {
      FlushVolumeBuffer();
      DirManager->WriteDirectory(ArchiveStream);
    }
    if (!aborted && !Cancelled) {
      cancel = false;
      DoOverallProgress(100.0, operation, ppEnd, cancel);
      if (cancel)
        Cancelled = true;
    }
  } catch (...) {
    EndPrefetch(prefetch); // before the rollback: no thread of the commit's is left
    DropEntryTemp();
    DropVolumeBuffer();
    RollbackUpdate();
    throw;
  }
  EndPrefetch(prefetch);
  DropEntryTemp();
  DropVolumeBuffer();
  if (aborted || Cancelled) {
    LastOutcome = aborted ? TZEOutcome::Aborted : TZEOutcome::Cancelled;
    RollbackUpdate();
    return;
  }
  DeleteTempTail();
  if (Options().FlushBuffers)
    if (auto* file = dynamic_cast<THandleStream*>(ArchiveStream))
      platform::FlushFileBuffers(file->Handle());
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

void TZEBaseArchiver::SaveTailToTemp(int32_t /*first*/) {
  tailFileName_ = MakeTempFileName();
  tailStream_ = new TZEFileStream(tailFileName_, fmCreate | fmShareExclusive);
  const int64_t size = ArchiveStream->Size();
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
  DirManager->Current->Assign(*DirManager->Backup);
  if (!ArchiveStream) {
    DeleteTempTail();
    return;
  }
  if (tailStream_) {
    RestoreTailFromTemp();
    return;
  }
  ArchiveStream->SetSize(tailStart_);
  DirManager->WriteDirectory(ArchiveStream);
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
          opened = new TWideFileStream(e.SourceFileName, fmOpenRead | ShareModeToFileMode());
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
    // A replaced entry keeps the name bytes and the flag bit 11 it was read with, so that its
    // local header and its central entry carry the name every other tool read before.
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
  // A replacement under a case variant of the name renamed the entry: its earlier copy bears
  // the name it had.
  const WideString name = e->OldName.empty() ? e->Name : e->OldName;
  int32_t b = -1;
  if (!backup.Find(name, b) || backup.ItemPtr(b)->Name != name)
    throw EZFException(7, this);
  if (!tailStream_)
    throw EZFException(6, this);
  const TDirItem& old = *backup.ItemPtr(b);
  if (e->Pending && e->Operation == poUpdate) { // the replacement was skipped
    TDirItem restored;
    backup.GetItem(b, restored);
    current.SetItem(index, restored);
    e = current.ItemPtr(index);
  }

  const int64_t position = ArchiveStream->Position();
  if (uint64_t(position) >= kZip64Marker32 || e->Header.UncompressedSize == kZip64Marker32) {
    if (uint64_t(position) >= kZip64Marker32)
      e->IsZip64 = true;
    e->Header.LocalHeaderOffset = kZip64Marker32;
    e->Zip64Offset = uint64_t(position);
  } else {
    e->Header.LocalHeaderOffset = uint32_t(position);
  }

  const int64_t from = int64_t(LocalOffsetOf(old)) - tailStart_;
  if (from < 0 || from + int64_t(kLocalHeaderSize) > tailStream_->Size())
    throw EZFException(7, this);
  tailStream_->SetPosition(from);
  uint8_t fixed[kLocalHeaderSize];
  tailStream_->ReadBuffer(fixed, sizeof fixed);
  TLocalFileHeader h;
  ReadLocalHeader(fixed, h);
  ArchiveStream->WriteBuffer(fixed, sizeof fixed);
  CopyBlocks(*tailStream_, *ArchiveStream, int64_t(h.NameLength) + h.ExtraLength + int64_t(CompressedSizeOf(old)));
  // The descriptor moves with the data its local header announces: readers that check the
  // entries' extents (Info-ZIP's unzip) refuse an archive whose descriptor went missing.
  if (h.Flags & kFlagDataDescriptor)
    CopyBlocks(*tailStream_, *ArchiveStream, DataDescriptorLength(*tailStream_, old));
}
