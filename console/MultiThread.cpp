// MultiThread: the job's three facade steps, the completion message, the outcomes the main
// window takes, and the end of running jobs when the program ends.
#include "console/MultiThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "archive/ZEThreadCache.h"
#include "classlib/Forms.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"

namespace {

const WideString kEveryFile = u"*.*";
// The worker's own reasons for a failed job, in the string table.
constexpr int kStrArchiveMissing = 1058;  // %s: the archive's name
constexpr int kStrOutOfMemory = 1059;
constexpr int kStrUnexpectedFailure = 1060;
constexpr int kStrNothingArchived = 1061;
constexpr int kStrNoCatalogue = 1062; // %s: the fault the check found (TCatalogueFault)
// How long EndRunningJobs lets the user-interface thread wait for messages between two looks
// at the running jobs.
constexpr int kEndPollMs = 20;

struct TJobs {
  std::mutex mutex;
  int running = 0;
  std::deque<MultiThread::TJobOutcome> outcomes;
};

TJobs& Jobs() {
  static TJobs* jobs = new TJobs;  // never destroyed: workers may outlive static destruction
  return *jobs;
}

// Set while the program ends: every running job cancels at its engine's next progress report.
std::atomic<bool> endRequested{false};

// The text of string id with the words put in for its %s in turn. The text comes from the
// language data and is not taken as a format; a word's own "%s" stays as it is.
AnsiString StringWithWords(int id, const std::vector<AnsiString>& words) {
  AnsiString text = LoadStr(id);
  size_t from = 0;
  for (const AnsiString& word : words) {
    const size_t at = text.find("%s", from);
    if (at == AnsiString::npos)
      break;
    text.replace(at, 2, word);
    from = at + word.size();
  }
  return text;
}

} // namespace

MultiThread::MultiThread(bool CreateSuspended) : TThread(CreateSuspended), Zip(new CTavroZip) {
  // The facade reports progress to the main window; the worker adds the program's end to it.
  Zip->Archiver->OnOverallProgress = [this](TObject* sender, double progress, TZEProcessOperation operation,
                                            TZEProgressPhase phase, bool& cancel) {
    if (!checking_)
      Zip->ReportProgress(sender, progress, operation, phase, cancel);
    if (endRequested)
      cancel = true;
  };
  std::lock_guard lock(Jobs().mutex);
  ++Jobs().running;
}

MultiThread::~MultiThread() {
  delete Zip;
  std::lock_guard lock(Jobs().mutex);
  --Jobs().running;
}

void MultiThread::SetParameters(std::int32_t operation, const AnsiString& archivePath, const AnsiString& folder) {
  Operation = operation;
  ArchivePath = archivePath;
  Folder = folder;
}

std::int32_t MultiThread::VolumeSize = kJobVolumeSize;

bool MultiThread::CompressFolder() {
  Zip->SetVolumeSize(VolumeSize);
  if (!Zip->Open(ArchivePath))
    return false;
  const bool added = Zip->AddFiles(AnsiToWide(Folder), kEveryFile);
  if (!added && Zip->FoundNoFile())
    failureString_ = kStrNothingArchived;
  // A new archive that holds no file (its commit failed or was cancelled, also by the end of
  // the program, or it archived no file) would stay as an empty archive, or as volumes no tool
  // can open, under the name of a backup: it goes with every volume written. An archive that
  // was there before keeps the state the rollback left, and a committed backup that lacks only
  // the files left out after their failure question holds everything else and stays.
  if (Zip->RemoveIfNewAndEmpty())
    return false;
  return Zip->Close() && added;
}

bool MultiThread::ExtractArchive() {
  // A restore from an archive that is gone fails with the console's own reason, in the chosen
  // language; the facade would tell it in the engine's English.
  if (!FileExists(ArchivePath)) {
    failureString_ = kStrArchiveMissing;
    failureDetail_ = ArchivePath;
    return false;
  }
  // The check reads the open archive: nothing in Folder changes until it has passed.
  return Zip->Open(ArchivePath) && PassesCheck() && Zip->ExtractFiles(AnsiToWide(Folder), kEveryFile) && Zip->Close();
}

bool MultiThread::PassesCheck() {
  if (Check == TArchiveCheck::None)
    return true;
  checking_ = true;
  const bool holds = HoldsCatalogueAtTop(*Zip, fault_);
  checking_ = false;
  if (!holds)
    failureString_ = kStrNoCatalogue;
  return holds;
}

bool MultiThread::RunJob() {
  if (endRequested)
    return false;
  return Operation == OP_COMPRESS ? CompressFolder() : ExtractArchive();
}

void MultiThread::Execute() {
  // The completion message goes out whatever the job did, or the main window would stay on
  // its progress panel for ever.
  bool succeeded = false;
  AnsiString failureText;
  try {
    succeeded = RunJob();
    if (succeeded)
      failureString_ = 0;
    else if (failureString_ != 0 && !failureDetail_.empty())
      failureText = failureDetail_;
    else
      failureText = Zip->LastError();
  } catch (const std::bad_alloc&) {
    failureString_ = kStrOutOfMemory;
  } catch (const Exception& e) {
    failureString_ = 0;
    failureText = e.Message;
  } catch (const std::exception& e) {
    failureString_ = 0;
    failureText = e.what();
  } catch (...) {
    failureString_ = kStrUnexpectedFailure;
  }
  // The engine's working buffers of this thread go before the thread does.
  ReleaseThreadCaches();
  ReportEnd(succeeded, failureString_, failureText);
}

void MultiThread::ReportEnd(bool succeeded, int failureString, const AnsiString& failureText) {
  try {
    std::lock_guard lock(Jobs().mutex);
    Jobs().outcomes.push_back(TJobOutcome{Operation, succeeded, failureString, failureText,
                                          failureString == kStrNoCatalogue ? fault_ : TCatalogueFault{}});
  } catch (...) {
    // Without its outcome the job counts as failed; its completion message still goes.
  }
  if (Application && PostMessage(Application->MainForm, unsigned(Operation), 0, 0))
    return;
  // No main window takes the message: its outcome must not stand for a later job's.
  std::lock_guard lock(Jobs().mutex);
  if (!Jobs().outcomes.empty())
    Jobs().outcomes.pop_back();
}

bool MultiThread::TakeOutcome(TJobOutcome& outcome) {
  std::lock_guard lock(Jobs().mutex);
  if (Jobs().outcomes.empty())
    return false;
  outcome = std::move(Jobs().outcomes.front());
  Jobs().outcomes.pop_front();
  return true;
}

AnsiString MultiThread::FailureReason(const TJobOutcome& outcome) {
  if (outcome.FailureString == 0)
    return outcome.FailureText;
  const AnsiString detail = outcome.Fault.String != 0 ? StringWithWords(outcome.Fault.String, outcome.Fault.Words)
                                                      : outcome.FailureText;
  return StringWithWords(outcome.FailureString, {detail});
}

void MultiThread::DiscardOutcomes() {
  std::lock_guard lock(Jobs().mutex);
  Jobs().outcomes.clear();
}

int MultiThread::RunningJobs() {
  std::lock_guard lock(Jobs().mutex);
  return Jobs().running;
}

void MultiThread::EndRunningJobs() {
  if (RunningJobs() == 0)
    return;
  endRequested = true;
  while (RunningJobs() > 0) {
    if (Application)
      Application->ProcessMessagesUntil([] { return RunningJobs() == 0; }, kEndPollMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kEndPollMs));
  }
  endRequested = false;
}
