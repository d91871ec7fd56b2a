// MultiThread, the worker of one archive job of the console (backup, restore, database export
// or import): it runs the job's facade steps on its own thread, posts the job's end to the
// main window and frees itself. The main window learns how the job ended from TakeOutcome.
#pragma once

#include <cstdint>

#include "archive/TavroZip.h"
#include "classlib/Messages.h"
#include "classlib/Thread.h"
#include "console/CatalogueArchive.h"

// The two jobs; each is also the number of the message posted to the main window when the job
// has ended (wParam and lParam 0).
constexpr std::int32_t OP_COMPRESS = WM_USER + 100;  // 1124
constexpr std::int32_t OP_EXTRACT = WM_USER + 101;   // 1125

// What an extract job makes sure of before it writes anything into its folder.
enum class TArchiveCheck : std::uint8_t {
  None,           // a restore: the whole drive's backup goes onto the drive as it is
  CatalogueAtTop, // an import: the archive holds the catalogue at its top (HoldsCatalogueAtTop)
};

// Volumes of a backup or an export: 100 MiB.
constexpr std::int32_t kJobVolumeSize = 104857600;

class MultiThread : public TThread {
public:
  // The console always creates the worker suspended: SetParameters, then Resume.
  explicit MultiThread(bool CreateSuspended);
  // Frees the facade, which closes an archive that a failed step left open.
  ~MultiThread() override;

  // Called on the user-interface thread before the thread is resumed.
  void SetParameters(std::int32_t operation, const AnsiString& archivePath, const AnsiString& folder);

  // Split volumes of VolumeSize, open (or create) ArchivePath, add every file under Folder,
  // close. A new archive left without any entry (the adding failed, was cancelled or found
  // nothing) is removed with its volumes; the job then fails.
  bool CompressFolder();
  // Open ArchivePath, make the Check, extract every entry into Folder, close. An archive that
  // does not exist fails at once and nothing is created; one that fails the Check fails before
  // anything is extracted.
  bool ExtractArchive();

  // The size of the volumes of every backup and export: kJobVolumeSize. Tests make it
  // smaller.
  static std::int32_t VolumeSize;

  CTavroZip* Zip = nullptr;
  std::int32_t Operation = 0;
  AnsiString ArchivePath;
  AnsiString Folder;
  // Set on the user-interface thread before the thread is resumed, as the parameters are.
  TArchiveCheck Check = TArchiveCheck::None;

  // How a job ended: its operation, whether every step answered true and, when one did not,
  // why: the facade's text (or an exception's), or a reason of the worker's own, a number of
  // the string table that FailureReason reads in the chosen language with FailureText put in
  // for its %s, or, for an import whose archive failed the check, the check's Fault, read in
  // the chosen language too. The worker records it before it posts its completion message.
  struct TJobOutcome {
    std::int32_t Operation = 0;
    bool Succeeded = false;
    int FailureString = 0;  // 0: FailureText is the reason
    AnsiString FailureText;
    TCatalogueFault Fault;  // String 0: none
  };
  // The reason of a failed job as the user reads it. Call it on the user-interface thread.
  static AnsiString FailureReason(const TJobOutcome& outcome);
  // The outcome of the oldest job whose completion message was not yet handled; false when
  // there is none.
  static bool TakeOutcome(TJobOutcome& outcome);
  // Forgets the outcomes not yet taken: their completion messages went with the main window
  // they were posted to, which never handled them. Call it once no job runs.
  static void DiscardOutcomes();

  // Jobs created and not yet freed.
  static int RunningJobs();
  // The end of the program while jobs run: asks every running job to stop at its engine's next
  // progress report (a backup is rolled back, a restore stops between files) and waits until
  // each has freed itself, handling the user-interface thread's messages meanwhile (a worker
  // may wait for an answer there). Call it on the user-interface thread.
  static void EndRunningJobs();

protected:
  void Execute() override;

private:
  bool RunJob();
  // The Check on the open archive; false, with the reason set, when the archive fails it.
  bool PassesCheck();
  void ReportEnd(bool succeeded, int failureString, const AnsiString& failureText);
  // The worker's own reason for a failed job (0: the facade's text) and what it puts in for
  // the reason's %s: a text, or the fault the check found.
  int failureString_ = 0;
  AnsiString failureDetail_;
  TCatalogueFault fault_;
  // While the archive is checked its reading reports no progress: the panel still says that the
  // job prepares.
  bool checking_ = false;
};
