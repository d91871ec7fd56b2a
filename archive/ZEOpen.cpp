// Opening and closing an archive: the choice between creating, opening for writing and
// opening read-only, the detection of a single, split or spanned archive, and the switch of
// an open archive between memory and file.
#include "archive/ZipEngine.h"

#include <algorithm>
#include <utility>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"

namespace {

// Clears RecoverDamaged while the volumes are detected and restores it on every way out.
class TRecoverDamagedOff {
public:
  explicit TRecoverDamagedOff(TZEBaseArchiver& archiver) : archiver_(archiver), saved_(archiver.RecoverDamaged) {
    archiver_.RecoverDamaged = false;
  }
  ~TRecoverDamagedOff() { archiver_.RecoverDamaged = saved_; }
  TRecoverDamagedOff(const TRecoverDamagedOff&) = delete;
  TRecoverDamagedOff& operator=(const TRecoverDamagedOff&) = delete;

private:
  TZEBaseArchiver& archiver_;
  bool saved_;
};

bool ContainsExe(const WideString& name) { return ToLowerText(name).find(u".exe") != WideString::npos; }

// Whether the folder a file of that name would go in is there (a name without a folder goes in
// the current one).
bool FolderOfNameExists(const WideString& name) {
  const WideString folder = FolderPart(name);
  return folder.empty() || IsExistingFolder(folder);
}

}  // namespace

void TZEBaseArchiver::OpenArchiveFile() {
  Committed = false;
  if (!InMemory() && NamePart(FileName).empty())
    throw EZFException(9, this);
  uint16_t mode = kOpenModeCreate;
  if (!InMemory() && IsExistingFile(FileName)) {
    // A file that others keep open for writing, or that is read-only, is opened for reading.
    // The probe takes the wide name, so that a name outside the ANSI code page is not taken
    // for a file that cannot be written.
    try {
      TWideFileStream probe(FileName, fmOpenReadWrite | fmShareDenyWrite);
      mode = kOpenModeReadWrite;
    } catch (const EStreamError&) {
      mode = kOpenModeReadOnly;
    }
  }
  // A name that holds no archive gets its file from the first write, so that a read of it makes
  // nothing. A folder that is not there takes no file either: trying at once fails the open, as
  // creating always did, and makes nothing.
  OpenAs(mode, mode == kOpenModeCreate && !InMemory() && FolderOfNameExists(FileName));
}

void TZEBaseArchiver::OpenInMode(uint16_t mode) { OpenAs(mode, false); }

void TZEBaseArchiver::OpenAs(uint16_t mode, bool deferCreation) {
  Committed = false;
  if (!InMemory() && NamePart(FileName).empty())
    throw EZFException(10, this);
  if (mode != kOpenModeCreate && !IsExistingFile(FileName) && SpanningMode() != smSpanning &&
      !IsRemovablePath(FileName))
    throw EZFException::CreateFmt(12, this, FileName);
  if (mode != kOpenModeCreate && InMemory())
    throw EZFException::CreateFmt(28, this, FileName);
  CloseArchiveFile();
  IsCustomStream = false;
  OpenMode = mode;
  CreatePending = deferCreation;
  DoOpen();
}

void TZEBaseArchiver::CloseArchiveFile() {
  if (Active) {
    try {
      if (IsUpdating()) {
        UpdateDepth = 1; // closing commits the whole open transaction
        EndUpdate();
      }
      // A new archive to which nothing was added becomes a valid empty archive.
      if (CreatePending)
        MakeArchiveFile();
      if (HoldsNewEmptyArchive())
        DirManager->WriteDirectory(nullptr);
    } catch (...) {
      // Closing never fails: the archive keeps the state the rollback left.
    }
    UpdateDepth = 0;
    Active = false;
  }
  if (!IsCustomStream)
    delete ArchiveStream;
  ArchiveStream = nullptr;
  delete DirManager;
  DirManager = nullptr;
  CreatedFiles.clear();
  CreatePending = false;
}

bool TZEBaseArchiver::HoldsNewEmptyArchive() const {
  if (!ArchiveStream || !DirManager || ArchiveStream->Size() != 0)
    return false;
  // Only the memory image or a file that this opening created is a new archive. A file that
  // was there before is read as it is, even with 0 bytes: such a volume of a split backup (a
  // copy that was interrupted) is no new archive, and writing a directory into it, which
  // then takes the last volume's name, would destroy the set.
  return InMemory() || std::find(CreatedFiles.begin(), CreatedFiles.end(), OpenVolumeName) != CreatedFiles.end();
}

void TZEBaseArchiver::RemoveCreatedArchive() {
  const std::vector<WideString> created = std::move(CreatedFiles);
  // Nothing pending is written, nor the empty directory a new archive gets when it is closed.
  if (IsUpdating())
    AbandonUpdate();
  CreatePending = false;
  Active = false;
  CloseArchiveFile();
  for (const WideString& name : created)
    RemoveFile(name);
}

void TZEBaseArchiver::CheckArchiveToRead() {
  CheckOpen();
  if (!CreatePending)
    return;
  // Opened for a name that holds no archive: there is nothing to read, and the new archive is
  // given up, so that closing makes nothing either.
  RemoveCreatedArchive();
  throw EZFException::CreateFmt(12, this, FileName);
}

void TZEBaseArchiver::SetActive(bool open) {
  if (Active == open)
    return;
  if (open)
    OpenArchiveFile();
  else
    CloseArchiveFile();
}

void TZEBaseArchiver::SetInMemory(bool value) {
  if (value == inMemory_)
    return;
  if (!Active) {
    inMemory_ = value;
    return;
  }
  if (!value) {
    if (FileName.empty())
      throw EZFException(29, this);
    // An empty memory archive gets its end record first; a 0-byte file could not be opened.
    if (HoldsNewEmptyArchive())
      DirManager->WriteDirectory(nullptr);
    {
      TWideFileStream file(FileName, fmCreate);
      ArchiveStream->SetPosition(0);
      file.CopyFrom(ArchiveStream, ArchiveStream->Size());
    }
    CloseArchiveFile();
    inMemory_ = false;
    OpenArchiveFile();
    return;
  }
  CloseArchiveFile();
  inMemory_ = true;
  OpenArchiveFile();
}

void TZEBaseArchiver::DoOpen() {
  if (OpenMode == kOpenModeCreate || InMemory()) {
    CreateArchive();
  } else {
    spanningMode_ = smNone; // an existing archive's layout is what its files show
    CurrentVolume->Reset();
    EndRecordFound = false;
    if (IsSFXName(FileName))
      OpenSFXArchive();
    else
      OpenSingleArchive();
    if (!EndRecordFound && !RecoverDamaged) {
      if (!IsCustomStream)
        delete ArchiveStream;
      ArchiveStream = nullptr;
      throw EZFException(48, this);
    }
    DirManager->ReadDirectory();
  }
  Active = true;
  DoAfterOpen();
}

void TZEBaseArchiver::CreateArchive() {
  delete DirManager;
  DirManager = nullptr;
  if (InMemory()) {
    if (!IsCustomStream)
      delete ArchiveStream;
    ArchiveStream = new TMemoryStream;
    DirManager = new TZEDirManager(ArchiveStream, this, true);
  } else if (CreatePending) {
    // Until the file is made, the directory is an empty one over no stream.
    DirManager = new TZEDirManager(nullptr, this, false);
  } else {
    MakeArchiveFile();
  }
}

void TZEBaseArchiver::MakeArchiveFile() {
  TZEVolumeNumberInfo first;
  first.SetFirst(true);
  OpenVolume(first);
  CreatePending = false;
  delete DirManager;
  DirManager = nullptr;
  DirManager = new TZEDirManager(ArchiveStream, this, true);
}

void TZEBaseArchiver::OpenSingleArchive() {
  TRecoverDamagedOff recoverOff(*this);
  for (;;) {
    delete DirManager;
    DirManager = nullptr;
    CurrentVolume->Reset();
    TZEVolumeNumberInfo last;
    last.SetLast(true);
    if (!IsExistingFile(FileName) && IsRemovablePath(FileName))
      spanningMode_ = smSpanning;
    OpenVolume(last);
    DirManager = new TZEDirManager(ArchiveStream, this, false);
    EndRecordFound = DirManager->HasEndRecord();
    DetectSpanningMode();
    // Only a spanned archive on a removable drive can change by asking again for the last
    // disk; on a fixed drive the same file would come back for ever. A split or spanned
    // archive whose end record is damaged goes on to the directory reader, which refuses to
    // rebuild it.
    if (EndRecordFound || SpanningMode() != smSpanning || !IsRemovablePath(FileName))
      return;
  }
}

void TZEBaseArchiver::OpenSFXArchive() {
  TRecoverDamagedOff recoverOff(*this);
  delete DirManager;
  DirManager = nullptr;
  CurrentVolume->Reset();
  TZEVolumeNumberInfo last;
  last.SetLast(true);
  OpenVolume(last);
  DirManager = new TZEDirManager(ArchiveStream, this, false);
  EndRecordFound = DirManager->HasEndRecord();
  if (EndRecordFound) {
    DetectSpanningMode();
    return;
  }
  // A self-extractor without an end record may be the first volume of a split archive whose
  // last volume is base.ZIP.
  const WideString zipName = FolderPart(FileName) + NamePart(FileName).substr(0, NamePart(FileName).rfind(u'.')) + u".ZIP";
  if (!IsExistingFile(zipName))
    return;
  OpenVolumeStream(zipName);
  spanningMode_ = smNone;
  for (;;) {
    delete DirManager;
    DirManager = nullptr;
    DirManager = new TZEDirManager(ArchiveStream, this, false);
    EndRecordFound = DirManager->HasEndRecord();
    DetectSpanningMode();
    if (EndRecordFound || SpanningMode() != smSpanning || !IsRemovablePath(FileName))
      return;
    CurrentVolume->Reset();
    TZEVolumeNumberInfo again;
    again.SetLast(true);
    OpenVolume(again);
  }
}

void TZEBaseArchiver::DetectSpanningMode() {
  const TEndOfCentralDir& end = DirManager->EndRecord;
  if (end.Signature != kEndRecordSignature) {
    spanningMode_ = IsRemovablePath(FileName) ? smSpanning : smNone;
    return;
  }
  const int d = end.ThisDisk;
  if (EndRecordFound && d == 0) {
    spanningMode_ = smNone;
    return;
  }
  spanningMode_ = smSplitting;
  auto previousVolumeExists = [&] {
    WideString name = FileName;
    VolumeFileName(name, d - 1, false);
    return IsExistingFile(name);
  };
  TZESpanningOptions& options = SpanningOptions();
  bool found = previousVolumeExists();
  if (!found) {
    options.AdvancedNaming = !options.AdvancedNaming;
    found = previousVolumeExists();
  }
  if (found) {
    spanningMode_ = d == 0 ? smNone : smSplitting;
    return;
  }
  options.AdvancedNaming = !options.AdvancedNaming;
  if (ContainsExe(FileName) || (d == 0 && !IsRemovablePath(FileName)))
    spanningMode_ = smNone;
  else
    spanningMode_ = smSpanning;
}

void TZEBaseArchiver::DoAfterOpen() {
  if (AfterOpen)
    AfterOpen(this);
}
