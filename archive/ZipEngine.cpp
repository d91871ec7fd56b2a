// The archiver component: construction and defaults, the setters and their checks, the
// engine lock, the event dispatchers and the default dialogs.
#include "archive/ZipEngine.h"

#include <algorithm>

#include "archive/ZEDirectory.h"
#include "archive/ZEVolumes.h"
#include "classlib/Dialogs.h"
#include "classlib/StringTable.h"
#include "classlib/SyncObjs.h"

namespace {

// The one engine lock of the process.
TCriticalSection engineLock;

// Takes the name by value and returns the changed copy, so the caller's string stays as it was;
// "docs/a.txt" becomes "docs\a.txt". Handlers and extraction see names in this form.
WideString WithBackslashes(WideString name) {
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

// Undoes WithBackslashes after OnStoreFile, so the stored entry name ends up with forward slashes
// whatever separators the handler wrote.
WideString WithSlashes(WideString name) {
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

// Decimal text with no grouping, used to fill the volume numbers and byte counts into the dialog
// texts.
AnsiString Number(int64_t value) { return std::to_string(value); }

// A confirmation dialog with OK and Cancel; true when the user cancelled.
bool CancelledByUser(const AnsiString& text) {
  // Any result other than mrOk counts as a cancel, including the dialog being closed without a
  // button.
  return MessageDlg(text, mtConfirmation, Buttons(mbOK, mbCancel), 0) != mrOk;
}

} // namespace

// --- TZEOptions -------------------------------------------------------------------------------

void TZEOptions::Assign(const TPersistent& source) {
  // A source of any other type goes to the base class's Assign unchanged.
  const auto* other = dynamic_cast<const TZEOptions*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // ShareMode stays: it belongs to the component that opens the source files.
  StorePath = other->StorePath;
  Recurse = other->Recurse;
  OverwriteMode = other->OverwriteMode;
  CreateDirs = other->CreateDirs;
  ReplaceReadOnly = other->ReplaceReadOnly;
  SetAttributes = other->SetAttributes;
  SearchAttr = other->SearchAttr;
  FlushBuffers = other->FlushBuffers;
  OEMFileNames = other->OEMFileNames;
}

// --- Construction -----------------------------------------------------------------------------

TZEBaseArchiver::TZEBaseArchiver(TComponent* owner) : TComponent(owner) {
  // UpdateNewEntryMethod is virtual, but during this base constructor the call from
  // SetCompressionLevel reaches only the base's empty version; TZipEngine's constructor repeats it
  // once its override is reachable.
  options_ = new TZEOptions();
  SetCompressionLevel(clFastest);
  Active = false;
  fileMasks_ = new TWideStringList();
  exclusionMasks_ = new TWideStringList();
  EncryptionMethod = caPkzipClassic;
  noCompressionMasks_ = new TWideStringList();
  ExtractCorruptedFiles = false;
  RecoverDamaged = true;
  spanningMode_ = smNone;
  spanningOptions_ = new TZESpanningOptions();
  Zip64Mode = zmAuto;
  CurrentVolume = new TZEVolumeNumberInfo();
  UnicodeFilenames = true;
}

TZEBaseArchiver::~TZEBaseArchiver() {
  // Runs first, while CurrentVolume and the option objects it may read still exist; the deletes
  // below follow it.
  CloseArchiveFile();
  delete CurrentVolume;
  delete options_;
  delete fileMasks_;
  delete exclusionMasks_;
  delete noCompressionMasks_;
  delete spanningOptions_;
}

TZipEngine::TZipEngine(TComponent* owner) : TZEBaseArchiver(owner) {
  StandardSignatures = true;
  // Overrides the base default zmAuto: the engine starts with ZIP64 off.
  Zip64Mode = zmDisabled;
  // The call made during base construction could not reach this class's override, so
  // NewEntryMethod is computed here from the mode set there.
  UpdateNewEntryMethod();
}

// --- Setters ----------------------------------------------------------------------------------

void TZEBaseArchiver::SetCompressionLevel(TZECompressionLevel level) {
  compressionLevel_ = level;
  // Level and mode are kept in step in both directions, and NewEntryMethod follows the mode.
  compressionMode_ = ModeForLevel(level);
  UpdateNewEntryMethod();
}

void TZEBaseArchiver::SetCompressionMode(uint8_t mode) {
  // The check runs before any assignment, so a mode of 10 or more raises and leaves level, mode
  // and NewEntryMethod unchanged.
  if (mode > 9) throw EZFException(5, this);
  compressionMode_ = mode;
  compressionLevel_ = LevelForMode(mode);
  UpdateNewEntryMethod();
}

WideString TZEBaseArchiver::CurrentVersion() const {
  // 5.0 with two decimals and a point whatever the locale, a blank, and an empty build text.
  return u"5.00 ";
}

void TZEBaseArchiver::SetPassword(const AnsiString& value) { password_ = value; }

void TZipEngine::SetPassword(const AnsiString& value) {
  // Reads the password before it is replaced. Setting "abc" when none was set resets the method to
  // caPkzipClassic; changing "abc" to "xyz" keeps whatever method was chosen.
  if (Password().empty()) EncryptionMethod = caPkzipClassic;
  TZEBaseArchiver::SetPassword(value);
}

// Mode 0 stores entries; any mode from 1 to 9 deflates them.
void TZipEngine::UpdateNewEntryMethod() { NewEntryMethod = CompressionMode() != 0 ? kMethodDeflated : kMethodStored; }

void TZEBaseArchiver::SetSpanningMode(TZESpanningMode mode) {
  // Only a closed archive takes a new spanning mode; the mask and option setters have no such
  // check.
  if (Active) throw Exception("Cannot set spanning mode on open archive");
  spanningMode_ = mode;
}

void TZEBaseArchiver::SetFileMasks(const TWideStrings& masks) {
  // Passing FileMasks() back in copies nothing.
  if (&masks != fileMasks_) fileMasks_->Assign(masks);
}

void TZEBaseArchiver::SetExclusionMasks(const TWideStrings& masks) {
  if (&masks != exclusionMasks_) exclusionMasks_->Assign(masks);
}

void TZEBaseArchiver::SetNoCompressionMasks(const TWideStrings& masks) {
  if (&masks != noCompressionMasks_) noCompressionMasks_->Assign(masks);
}

// --- Checks and the engine lock ---------------------------------------------------------------

void TZEBaseArchiver::CheckOpen() const {
  if (!Active) throw EZFException(13, this);
}

void TZEBaseArchiver::CheckNotUpdating() const {
  if (IsUpdating()) throw EZFException(26, this);
}

void TZEBaseArchiver::CheckSpanningModify() const {
  // Nothing is checked inside a transaction or for an archive that is not split. A missing
  // DirManager or directory counts as empty; only a split archive with at least one entry raises.
  if (IsUpdating() || spanningMode_ == smNone) return;
  if (DirManager != nullptr && DirManager->Current != nullptr && DirManager->Current->Count() > 0)
    throw EZFException(52, this);
}

void TZEBaseArchiver::EnterEngineLock() { engineLock.Enter(); }

void TZEBaseArchiver::LeaveEngineLock() { engineLock.Leave(); }

// --- Progress and confirmation events ---------------------------------------------------------

void TZEBaseArchiver::DoOverallProgress(double progress, TZEProcessOperation operation, TZEProgressPhase phase,
                                        bool& cancel) {
  // Without a handler, cancel is forced false whatever the caller passed in; with one, the handler
  // sees the caller's value.
  if (OnOverallProgress)
    OnOverallProgress(this, progress, operation, phase, cancel);
  else
    cancel = false;
}

void TZEBaseArchiver::DoFileProgress(const WideString& fileName, double progress, TZEProcessOperation operation,
                                     TZEProgressPhase phase, bool& cancel) {
  // The handler gets a backslash copy, so any change it makes to the name does not reach the
  // caller.
  if (OnFileProgress)
    OnFileProgress(this, WithBackslashes(fileName), progress, operation, phase, cancel);
  else
    cancel = false;
}

void TZEBaseArchiver::DoCopyTempFileProgress(double progress, TZEProgressPhase phase, bool& cancel) {
  // Unlike DoOverallProgress, cancel is cleared before the handler runs, so the handler always
  // starts from false.
  cancel = false;
  if (OnCopyTempFileProgress) OnCopyTempFileProgress(this, progress, phase, cancel);
}

void TZEBaseArchiver::DoConfirmOverwrite(const WideString& sourceFileName, WideString& destFileName, bool& confirm) {
  // AskOverwrite takes the destination as const, so only a handler can rename the target.
  if (OnConfirmOverwrite)
    OnConfirmOverwrite(this, sourceFileName, destFileName, confirm);
  else
    AskOverwrite(sourceFileName, destFileName, confirm);
}

void TZEBaseArchiver::DoConfirmProcessFile(const WideString& fileName, TZEProcessOperation operation, bool& confirm) {
  // Processing is confirmed unless a handler says otherwise.
  confirm = true;
  if (OnConfirmProcessFile) OnConfirmProcessFile(this, fileName, operation, confirm);
}

void TZEBaseArchiver::DoPassword(const WideString& fileName, AnsiString& newPassword, bool& skipFile) {
  if (OnPassword)
    OnPassword(this, fileName, newPassword, skipFile);
  else
    AskPassword(fileName, newPassword, skipFile);
}

void TZEBaseArchiver::DoProcessFileFailure(const WideString& fileName, TZEProcessOperation operation,
                                           int32_t nativeError, int32_t errorCode, const AnsiString& errorMessage,
                                           TZEAction& action) {
  // Ignore stands whenever a handler leaves the action as it found it.
  action = fxaIgnore;
  if (OnProcessFileFailure) {
    OnProcessFileFailure(this, fileName, operation, nativeError, errorCode, errorMessage, action);
    return;
  }
  // A volume that cannot be opened ends the batch without a question.
  if (nativeError == 45) {
    action = fxaAbort;
    return;
  }
  action = AskProcessFailure(nativeError, errorMessage);
}

// --- Volume events ----------------------------------------------------------------------------

void TZEBaseArchiver::DoRequestBlankVolume(int32_t volumeNumber, WideString& volumeFileName, bool& cancel) {
  // A negative volume is treated as volume 0; the handler and the prompt see it 1-based, so -3
  // shows as 1.
  const int32_t volume = std::max(volumeNumber, 0);
  cancel = false;
  // No existence check: this volume is one still to be written.
  VolumeFileName(volumeFileName, volume, false);
  if (OnRequestBlankVolume) {
    OnRequestBlankVolume(this, volume + 1, volumeFileName, cancel);
    return;
  }
  // Only spanned disks get the prompt; a split archive goes on with cancel false.
  if (spanningMode_ == smSpanning)
    cancel = CancelledByUser(ZEFillPlaceholders(LoadStr(kStrBlankDisk), {Number(volume + 1)}));
}

void TZEBaseArchiver::DoRequestFirstVolume(WideString& volumeFileName, bool& cancel) {
  // VolumeFileName rewrites the name in place, so the archive's own name is kept for forming it
  // again.
  const WideString archiveName = volumeFileName;
  cancel = false;
  // The file is looked up under both namings only for the default path; a handler receives the
  // name as first formed.
  VolumeFileName(volumeFileName, 0, !OnRequestFirstVolume);
  if (OnRequestFirstVolume) {
    OnRequestFirstVolume(this, volumeFileName, cancel);
    return;
  }
  if (spanningMode_ == smSpanning) {
    cancel = CancelledByUser(LoadStr(kStrFirstDisk));
    // Another disk may be in the drive now: name its file again.
    volumeFileName = archiveName;
    VolumeFileName(volumeFileName, 0, true);
    return;
  }
  // A missing first volume cancels, except when the archive is being created.
  cancel = !IsExistingFile(volumeFileName) && OpenMode != kOpenModeCreate;
}

void TZEBaseArchiver::DoRequestLastVolume(WideString& volumeFileName, bool& cancel) {
  cancel = false;
  // Volume -1 names the last volume.
  VolumeFileName(volumeFileName, -1, true);
  if (OnRequestLastVolume) {
    OnRequestLastVolume(this, volumeFileName, cancel);
    return;
  }
  if (spanningMode_ == smSpanning) {
    AskLastDisk(volumeFileName, cancel);
    return;
  }
  cancel = !IsExistingFile(volumeFileName);
}

void TZEBaseArchiver::DoRequestMiddleVolume(int32_t volumeNumber, WideString& volumeFileName, bool& cancel) {
  const WideString archiveName = volumeFileName;
  cancel = false;
  // Same pattern as the first volume: the lookup runs only when no handler will answer.
  VolumeFileName(volumeFileName, volumeNumber, !OnRequestMiddleVolume);
  if (OnRequestMiddleVolume) {
    OnRequestMiddleVolume(this, volumeNumber + 1, volumeFileName, cancel);
    return;
  }
  if (spanningMode_ == smSpanning)
    cancel = CancelledByUser(ZEFillPlaceholders(LoadStr(kStrDiskNumber), {Number(int64_t(volumeNumber) + 1)}));
  else
    cancel = !IsExistingFile(volumeFileName);
  // For spanned and split archives alike, the name returned is formed again after the question, so
  // it fits the disk now in the drive.
  volumeFileName = archiveName;
  VolumeFileName(volumeFileName, volumeNumber, true);
}

void TZEBaseArchiver::DoDiskFull(int32_t volumeNumber, const WideString& volumeFileName, bool& cancel) {
  cancel = false;
  if (OnDiskFull) {
    OnDiskFull(this, volumeNumber + 1, volumeFileName, cancel);
    return;
  }
  // Without a handler, a full drive cancels at once unless the set is spanned, because only a
  // spanned set can go on to another disk.
  if (spanningMode_ != smSpanning) {
    cancel = true;
    return;
  }
  const int64_t required = spanningOptions_->VolumeSizeFor(volumeNumber);
  const uint64_t available = DiskFreeBytes(volumeFileName);
  // The prompt shows the volume size the spanning options give for this volume next to the drive's
  // free bytes.
  cancel = CancelledByUser(ZEFillPlaceholders(LoadStr(kStrDiskFull), {Number(required), std::to_string(available)}));
}

// --- Entry name events ------------------------------------------------------------------------

void TZEBaseArchiver::DoStoreFile(WideString& fileName, uint32_t& fileAttr, AnsiString& comment,
                                  const WideString& originalFileName) {
  if (!OnStoreFile) return;
  // The handler sees backslashes and the entry keeps slashes, whichever separators the handler
  // used.
  WideString name = WithBackslashes(fileName);
  OnStoreFile(this, name, fileAttr, comment, originalFileName);
  fileName = WithSlashes(name);
}

void TZEBaseArchiver::DoExtractFile(WideString& fileName, uint32_t& fileAttr, const AnsiString& comment) {
  // Extraction goes on with the backslash form, handler or not.
  fileName = WithBackslashes(fileName);
  if (OnExtractFile) OnExtractFile(this, fileName, fileAttr, comment);
}

// --- Default dialogs --------------------------------------------------------------------------

void TZEBaseArchiver::AskOverwrite(const WideString& sourceFileName, const WideString& destFileName, bool& confirm) {
  const AnsiString text =
      ZEFillPlaceholders(LoadStr(kStrOverwrite), {WideToAnsi(destFileName), WideToAnsi(sourceFileName)});
  // YesToAll and NoToAll also set OverwriteMode, so the option keeps the choice after this answer.
  // Any other result, including closing the dialog, declines.
  switch (MessageDlg(text, mtConfirmation, Buttons(mbYes, mbNo, mbNoToAll, mbYesToAll), 0)) {
  case mrYes:
    confirm = true;
    break;
  case mrYesToAll:
    confirm = true;
    options_->OverwriteMode = omAlways;
    break;
  case mrNoToAll:
    confirm = false;
    options_->OverwriteMode = omNever;
    break;
  default:
    confirm = false;
    break;
  }
}

void TZEBaseArchiver::AskPassword(const WideString& fileName, AnsiString& newPassword, bool& skipFile) {
  const AnsiString caption = ZEFillPlaceholders(LoadStr(kStrPasswordCaption), {WideToAnsi(fileName)});
  // The box starts with the current password text, and newPassword changes only on OK.
  AnsiString value = newPassword;
  // The box hides what is typed: a password is never shown in the clear.
  if (InputQuery(caption, LoadStr(kStrPasswordPrompt), value, true)) {
    newPassword = value;
    skipFile = false;
  } else {
    // A cancelled box skips the file and leaves newPassword as it was.
    skipFile = true;
  }
}

TZEAction TZEBaseArchiver::AskProcessFailure(int32_t nativeError, const AnsiString& errorMessage) {
  // A name too long for the system: retrying cannot help, so only abort or ignore.
  if (nativeError == 61)
    return MessageDlg(errorMessage, mtConfirmation, Buttons(mbAbort, mbIgnore), 0) == mrIgnore ? fxaIgnore : fxaAbort;
  const AnsiString text = ZEFillPlaceholders(LoadStr(kStrProcessFailure), {errorMessage});
  switch (MessageDlg(text, mtConfirmation, Buttons(mbAbort, mbRetry, mbIgnore), 0)) {
  case mrRetry: return fxaRetry;
  case mrIgnore: return fxaIgnore;
  // Abort, or closing the box, ends the batch.
  default: return fxaAbort;
  }
}

void TZEBaseArchiver::AskLastDisk(const WideString& volumeFileName, bool& cancel) {
  cancel = CancelledByUser(LoadStr(kStrLastDisk));
  // Asks again as long as the named file is missing, until the file appears or the user cancels.
  while (!cancel && !IsExistingFile(volumeFileName))
    cancel = CancelledByUser(ZEFillPlaceholders(LoadStr(kStrLastDiskFileMissing), {WideToAnsi(volumeFileName)}));
}

// --- What a run left out ----------------------------------------------------------------------

namespace {

void NoteName(int32_t& count, std::vector<WideString>& names, const WideString& name) {
  // The count goes up for every note, while names stop at kLeftOutNamesKept: seven notes leave a
  // count of 7 and the first five names.
  ++count;
  if (int32_t(names.size()) < TZEBaseArchiver::kLeftOutNamesKept)
    names.push_back(name);
}

}  // namespace

void TZEBaseArchiver::ClearLeftOut() {
  // Both tallies start again from zero, so LeftAnythingOut is false until the next note.
  LeftOutCount = 0;
  LeftOutNames.clear();
  NotUpdatedCount = 0;
  NotUpdatedNames.clear();
}

void TZEBaseArchiver::NoteLeftOut(const WideString& name) { NoteName(LeftOutCount, LeftOutNames, name); }

void TZEBaseArchiver::NoteNotUpdated(const WideString& name) { NoteName(NotUpdatedCount, NotUpdatedNames, name); }
