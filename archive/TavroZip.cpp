// CTavroZip: the facade over one TZipEngine, with its failure texts and the progress message.
#include "archive/TavroZip.h"

#include <cfenv>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "archive/ZEDirectory.h"
#include "archive/ZEExtract.h"
#include "archive/ZERecords.h"
#include "archive/ZEUtils.h"
#include "archive/ZEVolumes.h"
#include "classlib/Forms.h"
#include "classlib/Messages.h"

namespace {

constexpr const char* kNoArchive = "There is no Archive open.";
constexpr const char* kArchiveOpen = "There is an Archive open.";
constexpr const char* kOpenFailed = "Impossibile opening or creating an Archive ";
constexpr const char* kAddFileFailed = "Error Adding File: ";
constexpr const char* kAddStreamFailed = "Error Adding Stream: ";
constexpr const char* kExtractFailed = "Error Extracting Files: ";
constexpr const char* kNoEntries = "the archive holds no files";
constexpr const char* kNoFilesToAdd = "there are no files to archive";

constexpr uint32_t kExtractAttributes = 0x28BF;
constexpr uint32_t kStreamEntryAttributes = 0x20;

// The text of the exception being handled: the class library's message, or a plain account of
// anything else thrown, so that no failure leaves the facade without its answer.
AnsiString CurrentExceptionText() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message;
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unexpected failure";
  }
}

// The first names kept, then how many more there were: "a.txt, b.txt and 3 more".
AnsiString NamesText(int32_t count, const std::vector<WideString>& kept) {
  AnsiString names;
  for (const WideString& name : kept)
    names += (names.empty() ? "" : ", ") + WideToAnsi(name);
  if (count > int32_t(kept.size()))
    names += " and " + std::to_string(count - int32_t(kept.size())) + " more";
  return names;
}

// Whether the directory holds an entry of a file: folder entries alone hold nothing to restore,
// and an archive of them is no backup.
bool HoldsFileEntry(const TZEDirManager* directory) {
  if (!directory)
    return false;
  const TZEDirArray& entries = *directory->Current;
  for (int32_t i = 0; i < entries.Count(); ++i)
    if (!entries.ItemPtr(i)->IsFolderEntry())
      return true;
  return false;
}

void PostToMainWindow(unsigned msg, int percent) {
  if (!Application || !Application->MainForm)
    return;
  PostMessage(Application->MainForm, msg, TWParam(percent), TLParam(percent));
}

}  // namespace

std::function<void(unsigned, int)> CTavroZip::PostProgress = PostToMainWindow;

CTavroZip::CTavroZip() : Archiver(new TZipEngine(nullptr)) {
  // An add that would archive folders alone leaves the archive as it was, and answers false.
  Archiver->RequireFileEntry = true;
  Archiver->OnOverallProgress = [this](TObject* sender, double progress, TZEProcessOperation operation,
                                       TZEProgressPhase phase, bool& cancel) {
    ReportProgress(sender, progress, operation, phase, cancel);
  };
}

CTavroZip::~CTavroZip() { delete Archiver; }

bool CTavroZip::CheckOpenArchive() {
  if (Archiver->Active)
    return true;
  ErrorText = kNoArchive;
  return false;
}

bool CTavroZip::Guarded(const char* failureText, TWork work, const std::function<void()>& call) {
  Archiver->LastOutcome = TZEBaseArchiver::TZEOutcome::Completed;
  Archiver->LastFailureText.clear();
  Archiver->ClearLeftOut();
  try {
    call();
  } catch (...) {
    ErrorText = AnsiString(failureText) + CurrentExceptionText();
    return false;
  }
  // The engine ends an operation early without raising when the user aborts or cancels, or a
  // volume is missing: the archive is as before, or only part was extracted. Nor is a run
  // complete that left entries or files out after their failure question. None is a success.
  using TZEOutcome = TZEBaseArchiver::TZEOutcome;
  const TZEOutcome outcome = Archiver->LastOutcome;
  const bool noFile = outcome == TZEOutcome::NoFileArchived;
  // A commit that stops is rolled back: what it left out does not matter then, unless it was
  // all there was to archive.
  const bool leftOut =
      Archiver->LeftAnythingOut() && (work == TWork::Extracting || outcome == TZEOutcome::Completed || noFile);
  if (outcome == TZEOutcome::Completed && !leftOut)
    return true;
  AnsiString text = failureText;
  // The engine raises a full drive as such: a cancel is the user's.
  if (outcome == TZEOutcome::Cancelled)
    text += "the operation was cancelled";
  else if (outcome == TZEOutcome::Aborted)
    text += "the operation was aborted";
  else if (noFile && !leftOut)
    text += kNoFilesToAdd;
  if (leftOut) {
    if (outcome != TZEOutcome::Completed && !noFile)
      text += ". ";
    text += LeftOutText(work);
  }
  if (!Archiver->LastFailureText.empty())
    text += (leftOut ? " Last failure: " : ": ") + Archiver->LastFailureText;
  ErrorText = text;
  return false;
}

AnsiString CTavroZip::LeftOutText(TWork work) const {
  const int32_t missing = Archiver->LeftOutCount;
  const AnsiString names = NamesText(missing, Archiver->LeftOutNames);
  if (work == TWork::Extracting)
    return std::to_string(missing) + (missing == 1 ? " entry was" : " entries were") + " not extracted: " + names +
           ".";
  AnsiString text;
  if (missing > 0)
    text += std::to_string(missing) + (missing == 1 ? " file is" : " files are") + " missing from the archive: " +
            names + ". ";
  // A replacement left out is no missing file: the archive still holds the file's earlier copy.
  const int32_t kept = Archiver->NotUpdatedCount;
  if (kept > 0)
    text += std::to_string(kept) + (kept == 1 ? " file was" : " files were") + " not updated: " +
            NamesText(kept, Archiver->NotUpdatedNames) + "; the archive keeps " +
            (kept == 1 ? "its earlier copy. " : "their earlier copies. ");
  // Every file left out: there is no other file to speak of, and the archive is as it was.
  const bool nothing = Archiver->LastOutcome == TZEBaseArchiver::TZEOutcome::NoFileArchived ||
                       !HoldsFileEntry(Archiver->DirManager);
  return text + (nothing ? "Nothing was archived." : "The archive holds every other file.");
}

bool CTavroZip::Open(const AnsiString& path) {
  if (Archiver->Active) {
    ErrorText = kArchiveOpen;
    return false;
  }
  try {
    Archiver->FileName = AnsiToWide(path);
    Archiver->OpenArchiveFile();
  } catch (...) {
    ErrorText = AnsiString(kOpenFailed) + CurrentExceptionText();
    Archiver->CloseArchiveFile();
    return false;
  }
  return true;
}

bool CTavroZip::Close() {
  Archiver->CloseArchiveFile();
  return true;
}

bool CTavroZip::RemoveIfNewAndEmpty() {
  const bool created = !Archiver->CreatedFiles.empty() || Archiver->CreatePending;
  if (!Archiver->Active || !created || !Archiver->DirManager || HoldsFileEntry(Archiver->DirManager))
    return false;
  const TZEBaseArchiver::TZEDriveFull full = Archiver->LastDriveFull;
  Archiver->RemoveCreatedArchive();
  if (const size_t at = full.File.empty() ? AnsiString::npos : ErrorText.find(full.Told); at != AnsiString::npos)
    ErrorText.replace(at, full.Told.size(), full.Text());
  return true;
}

bool CTavroZip::AddFiles(const WideString& baseDir, const WideString& mask) {
  if (!CheckOpenArchive())
    return false;
  return Guarded(kAddFileFailed, TWork::Adding, [&] {
    Archiver->BaseDir = baseDir;
    Archiver->FileMasks().Add(mask);
    Archiver->AddMatchingFiles();
  });
}

bool CTavroZip::AddStream(const WideString& name, TMemoryStream* stream) {
  if (!CheckOpenArchive())
    return false;
  return Guarded(kAddStreamFailed, TWork::Adding, [&] {
    Archiver->AddStreamEntry(name, stream, false, 0, 0, kStreamEntryAttributes, Now());
  });
}

bool CTavroZip::ExtractFiles(const WideString& baseDir, const WideString& mask) {
  if (!CheckOpenArchive())
    return false;
  // Extracting nothing from an archive without files (folders alone, or no entry) would pass
  // for a restore. A rebuilt directory that found nothing is told as the damage it is, below,
  // and a name that holds no archive by the engine, which gives the new archive up.
  const TZEDirManager* directory = Archiver->DirManager;
  if (directory && !directory->Rebuilt && !Archiver->CreatePending && !HoldsFileEntry(directory)) {
    ErrorText = AnsiString(kExtractFailed) + kNoEntries;
    return false;
  }
  const bool done = Guarded(kExtractFailed, TWork::Extracting, [&] {
    Archiver->BaseDir = baseDir;
    Archiver->ExtractMatchingFiles(mask, kExtractAttributes, WideString());
  });
  return ReportDamagedArchive(done);
}

bool CTavroZip::ExtractEntry(const WideString& name, TMemoryStream* stream) {
  if (!CheckOpenArchive())
    return false;
  return ReportDamagedArchive(ReadEntry(name, stream));
}

bool CTavroZip::ReadEntry(const WideString& name, TMemoryStream* stream) {
  if (!CheckOpenArchive())
    return false;
  return Guarded(kExtractFailed, TWork::Extracting, [&] { Archiver->ExtractEntryToStream(name, stream); });
}

AnsiString CTavroZip::DamagedArchiveText(int32_t recoveredEntries) { return RebuiltDirectoryText(recoveredEntries); }

bool CTavroZip::ReportDamagedArchive(bool done) {
  // What a rebuilt directory yields is extracted, but files may be missing or cut short: the
  // extraction is no success. Nor is it from an archive whose entries were not all where its
  // directory says, though every one found whole elsewhere was extracted from there.
  const TZEDirManager* directory = Archiver->DirManager;
  const AnsiString found = directory && !directory->Rebuilt ? directory->LocalDamageText(false) : AnsiString();
  if (!directory || (!directory->Rebuilt && found.empty()))
    return done;
  const AnsiString damage = directory->Rebuilt ? DamagedArchiveText(directory->Current->Count()) : found;
  ErrorText = done ? AnsiString(kExtractFailed) + damage : ErrorText + ". " + damage;
  return false;
}

bool CTavroZip::FoundNoFile() const {
  return Archiver->LastOutcome == TZEBaseArchiver::TZEOutcome::NoFileArchived && !Archiver->LeftAnythingOut();
}

std::vector<CTavroZip::TFileEntry> CTavroZip::FileEntries() {
  std::vector<TFileEntry> files;
  if (!Archiver->Active || !Archiver->DirManager)
    return files;
  if (Archiver->CreatePending) {
    Guarded(kExtractFailed, TWork::Extracting, [&] { Archiver->CheckArchiveToRead(); });
    return files;
  }
  const TZEDirArray& entries = *Archiver->DirManager->Current;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TDirItem& entry = *entries.ItemPtr(i);
    if (entry.IsFolderEntry())
      continue;
    // The same rule as the extraction's, so that the target is the file it writes.
    const WideString target = SafeRelativeName(entry.Name);
    if (target.empty() || target.back() == u'\\')
      continue;
    const bool encrypted = (entry.Header.Flags & kFlagEncrypted) != 0 || entry.AesStrength != 0;
    files.push_back(TFileEntry{entry.Name, target, encrypted});
  }
  return files;
}

AnsiString CTavroZip::LastError() { return ErrorText; }

void CTavroZip::SetVolumeSize(int32_t bytes) {
  Archiver->SetSpanningMode(smSplitting);
  TZESpanningOptions& options = Archiver->SpanningOptions();
  options.AdvancedNaming = false;
  options.FirstVolumeSize = 0;
  options.VolumeSize = vsCustom;
  options.SetCustomVolumeSize(int64_t(bytes));
}

void CTavroZip::ReportProgress(TObject* /*sender*/, double progress, TZEProcessOperation /*operation*/,
                               TZEProgressPhase /*phase*/, bool& /*cancel*/) {
  // Two decimals, halves to the even hundredth, as the progress is kept.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  Progress = std::nearbyint(progress / 0.01) * 0.01;
  std::fesetround(saved);
  const int percent = static_cast<int>(std::trunc(Progress));
  if (PostProgress)
    PostProgress(MSG_PROGRESS, percent);
  if (Application && Application->IsUiThread())
    Application->ProcessMessages();
}
