// The console's archive jobs and its other commands on the headless backend, with a real
// worker thread: the progress panel and the messages that drive it, the proposed archive
// names, the outcome shown after a job (success, a failure's text, a full disk), the end of
// the program during a job, and the commands that start programs (recorded by the simulated
// machine) or check the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/TavroZip.h"
#include "catalogue/Dbform.h"
#include "catalogue/Drv_mng.h"
#include "catalogue/fmmsg.h"
#include "classlib/Interaction.h"
#include "classlib/Localizer.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "console/MultiThread.h"
#include "console/Startup.h"
#include "console/main.h"
#include "data/Database.h"
#include "platform/Files.h"
#include "platform/Run.h"
#include "platform/Simulation.h"
#include "tests/console/SimDrives.h"
#include "tests/fixture/Commands.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/SmallDrive.h"

namespace {

namespace fs = std::filesystem;
using Kind = Interaction::Kind;

constexpr const char* kArchiveFilter = "Korvella Backup (*.kbk)|*.KBK";
constexpr int kJobTimeoutMs = 60000;

// What the main window showed right after it handled one message.
struct Handled {
  unsigned msg;
  TWParam wParam;
  bool progressShown;
  int clip;
  int plays;
  bool playing;
  int gauge;
  AnsiString label;
};

// The console's main window with a record of the messages it handles.
class RecordingForm1 : public TForm1 {
public:
  explicit RecordingForm1(TComponent* owner) : TForm1(owner) {}

  void WndProc(TMessage& message) override {
    TForm1::WndProc(message);
    if (message.Msg != OP_COMPRESS && message.Msg != OP_EXTRACT && message.Msg != MSG_PROGRESS)
      return;
    std::lock_guard lock(mutex);
    handled.push_back(Handled{message.Msg, message.WParam, Panel2->Visible, WaitAnimation->ResId,
                              WaitAnimation->PlayCount(), WaitAnimation->Active, ProgressBar->Progress,
                              lbl_Msg->Caption});
  }

  std::vector<Handled> Records() {
    std::lock_guard lock(mutex);
    return handled;
  }

  std::mutex mutex;
  std::vector<Handled> handled;
};

std::string ReadHostFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under a host folder, relative name to content.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = ReadHostFile(entry.path());
  return files;
}

// A pseudo-random file of that size (compresses badly, so the engine reports progress often).
std::string Noise(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return bytes;
}

class JobsTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    platform::sim::SetRegistryFile((fs::path(platform::sim::DefaultCFolder()) / "registry.txt").string());
    platform::sim::SetLocalTime(platform::SYSTEMTIME{2026, 3, 0, 7, 10, 30, 0, 0});
    savedPost_ = CTavroZip::PostProgress;
    drive_ = drives_.Add({'K', platform::DRIVE_REMOVABLE, "KORVELLA"});
    fixture::MakeCatalogue(drive_ / "QEL_Korvella");
    testdrives::Drives::WriteFile(drive_ / "Qel_Korvella.bat", "@echo off\r\nQEL_Korvella\\QELKorvella.exe\r\n");
    testdrives::Drives::WriteFile(drive_ / "Samples" / "noise.bin", Noise(300000, 1));
    fs::create_directories(HostOf("C:\\Backups"));
    user_.Responder = [this](const Interaction::Shown& shown, Interaction::Answer& answer) {
      return Respond(shown, answer);
    };
  }

  void TearDown() override {
    CloseConsole();
    CTavroZip::PostProgress = savedPost_;
    MultiThread::VolumeSize = kJobVolumeSize;
    if (Localizer->CurrentLocale() != LANG_ITALIAN)
      Localizer->SetLanguage(LANG_ITALIAN);
    platform::sim::Reset();
  }

  // Start-up as the program does it, with the recording window as the main form.
  RecordingForm1* StartConsoleWindow() {
    CloseConsole();
    Localizer->Init("", "");
    Application->Initialize();
    Application->Title = "QEL Korvella Maintenance Tools";
    Application->CreateForm(form_);
    Form1 = form_;
    form_->Handle();
    return form_;
  }

  RecordingForm1* StartWithAutomaticDetection() {
    StartConsoleWindow();
    form_->Button6->Click();
    EXPECT_TRUE(form_->Panel1->Visible);
    return form_;
  }

  RecordingForm1* StartWithManualChoice(char letter) {
    StartConsoleWindow();
    form_->Button7->Click();
    form_->CB_Korv->Refresh();
    form_->CB_Korv->SetDrive(letter);
    form_->Button3->Click();
    EXPECT_TRUE(form_->Panel1->Visible);
    return form_;
  }

  void CloseConsole() {
    EndConsole();
    delete Form1;
    Form1 = nullptr;
    form_ = nullptr;
  }

  // File dialogs answer the next scripted file name (or Cancel when it is empty); every
  // message box answers OK.
  bool Respond(const Interaction::Shown& shown, Interaction::Answer& answer) {
    if (shown.kind != Kind::OpenDialog && shown.kind != Kind::SaveDialog)
      return false;
    std::lock_guard lock(filesMutex_);
    if (files_.empty() || files_.front().empty()) {
      answer.accepted = false;
    } else {
      answer.text = files_.front();
      answer.accepted = true;
    }
    if (!files_.empty())
      files_.erase(files_.begin());
    return true;
  }
  void ChooseFile(const std::string& windowsPath) {
    std::lock_guard lock(filesMutex_);
    files_.push_back(windowsPath);
  }
  void CancelDialog() { ChooseFile(""); }

  // Clicks the command and handles messages until the progress panel has gone again.
  void RunJob(TButton* command) {
    command->Click();
    ASSERT_TRUE(Application->ProcessMessagesUntil([this] { return !form_->Panel2->Visible; }, kJobTimeoutMs))
        << "the job did not end";
    WaitUntilNoJobRuns();
  }

  // The worker frees itself right after it posted; it must be gone before the next step. Its
  // going posts nothing, so the look is repeated.
  static void WaitUntilNoJobRuns() {
    for (int waited = 0; MultiThread::RunningJobs() > 0; waited += 10) {
      ASSERT_LT(waited, kJobTimeoutMs) << "the worker did not end";
      Application->ProcessMessagesUntil([] { return MultiThread::RunningJobs() == 0; }, 10);
    }
  }

  std::vector<Interaction::Shown> Shown(Kind kind) const {
    std::vector<Interaction::Shown> shown;
    for (const auto& s : user_.History())
      if (s.kind == kind)
        shown.push_back(s);
    return shown;
  }
  std::vector<AnsiString> Boxes() const {
    std::vector<AnsiString> texts;
    for (const auto& s : Shown(Kind::MessageBox))
      texts.push_back(s.text);
    return texts;
  }

  static fs::path HostOf(const std::string& windowsPath) { return platform::sim::HostPath(windowsPath); }

  // Runs the extract command on an archive with one damaged entry: Ignore answers the one
  // failure question (the entry's check sum), and the one box names the entry not extracted.
  void ExtractIgnoringTheDamage(TButton* command, const std::string& archive, const std::string& entry) {
    user_.Clear();
    user_.PushResult(mrIgnore);
    ChooseFile(archive);
    RunJob(command);
    const auto questions = Shown(Kind::MessageDlg);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].text.find("Invalid size or check sum"), AnsiString::npos) << questions[0].text;
    const std::vector<AnsiString> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("1 entry was not extracted: " + entry + "."), AnsiString::npos) << boxes[0];
  }

  // The backup's entries, extracted through the facade into a fresh folder of C:.
  std::map<std::string, std::string> ArchiveFiles(const std::string& archive) {
    const std::string target = "C:\\Unpacked" + std::to_string(unpacked_++);
    platform::CreateDirectoryA(target.c_str(), nullptr);
    CTavroZip zip;
    EXPECT_TRUE(zip.Open(archive.c_str())) << zip.LastError();
    EXPECT_TRUE(zip.ExtractFiles(AnsiToWide(target.c_str()), u"*.*")) << zip.LastError();
    zip.Close();
    return FilesUnder(HostOf(target));
  }

  Interaction user_;
  testdrives::Drives drives_;
  fs::path drive_;
  RecordingForm1* form_ = nullptr;
  std::mutex filesMutex_;
  std::vector<std::string> files_;
  std::function<void(unsigned, int)> savedPost_;
  int unpacked_ = 0;
};

void ExpectMessageOrder(const std::vector<Handled>& handled, unsigned completion) {
  ASSERT_GE(handled.size(), 2u);
  EXPECT_EQ(handled.back().msg, completion);
  for (size_t i = 0; i + 1 < handled.size(); ++i)
    EXPECT_EQ(handled[i].msg, MSG_PROGRESS) << "message " << i << " came before the job's progress ended";
  EXPECT_EQ(handled.front().wParam, 0u) << "the first progress report is 0 %";
  EXPECT_EQ(handled[handled.size() - 2].wParam, 100u) << "the last progress report is 100 %";
}

// ---- the progress panel ----------------------------------------------------------------------

TEST_F(JobsTest, BackupShowsItsProgressAndCompletes) {
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  form->BTN_Bck->Click();

  // While the job prepares: the progress panel alone, clip 2001, the gauge at 0, 1000 and 1001.
  EXPECT_FALSE(form->Panel1->Visible);
  EXPECT_TRUE(form->Panel2->Visible);
  EXPECT_EQ(form->WaitAnimation->ResId, 2001);
  EXPECT_TRUE(form->WaitAnimation->Active);
  EXPECT_EQ(form->WaitAnimation->Repetitions, 0);
  EXPECT_EQ(form->ProgressBar->MinValue, 0);
  EXPECT_EQ(form->ProgressBar->MaxValue, 100);
  EXPECT_EQ(form->ProgressBar->Progress, 0);
  EXPECT_EQ(form->Lbl_Wait->Caption, "Attendere Prego ...");
  EXPECT_EQ(form->lbl_Msg->Caption, "Analisi Chiave Korvella in corso");
  EXPECT_EQ(form->CurrentOp, OP_COMPRESS);

  ASSERT_TRUE(Application->ProcessMessagesUntil([form] { return !form->Panel2->Visible; }, kJobTimeoutMs));
  const std::vector<Handled> handled = form->Records();
  ExpectMessageOrder(handled, OP_COMPRESS);
  // From the first report clip 2000 and string 1002; the gauge follows every report.
  EXPECT_EQ(handled.front().clip, 2000);
  EXPECT_TRUE(handled.front().playing);
  EXPECT_EQ(handled.front().label, "Backup in corso");
  for (size_t i = 0; i + 1 < handled.size(); ++i) {
    EXPECT_TRUE(handled[i].progressShown);
    EXPECT_EQ(handled[i].gauge, int(handled[i].wParam));
    if (i > 0) {
      EXPECT_GE(handled[i].wParam, handled[i - 1].wParam);
    }
  }
  // The end: the commands again, the clip stopped, string 1004.
  EXPECT_FALSE(handled.back().progressShown);
  EXPECT_FALSE(handled.back().playing);
  EXPECT_TRUE(form->Panel1->Visible);
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Backup Completato."});

  // The dialog: the archive filter and today's date before "_Korvella.kbk".
  const auto dialogs = Shown(Kind::SaveDialog);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].filter, kArchiveFilter);
  EXPECT_EQ(dialogs[0].text, "20260307_Korvella.kbk");

  // The archive holds every file of the drive under its relative name.
  WaitUntilNoJobRuns();
  EXPECT_EQ(ArchiveFiles("C:\\Backups\\full.kbk"), FilesUnder(drive_));
}

TEST_F(JobsTest, ProgressWhileNoJobRunsChangesOnlyTheHiddenPanel) {
  RecordingForm1* form = StartWithAutomaticDetection();
  const AnsiString labelBefore = form->lbl_Msg->Caption;
  // A catalogue window's own archive step reports progress while the commands are shown.
  form->Perform(MSG_PROGRESS, 0, 0);
  form->Perform(MSG_PROGRESS, 40, 40);
  EXPECT_TRUE(form->Panel1->Visible);
  EXPECT_FALSE(form->Panel2->Visible);
  EXPECT_EQ(form->ProgressBar->Progress, 40);
  // Before any job the label keeps its text: CurrentOp names no operation.
  EXPECT_EQ(form->lbl_Msg->Caption, labelBefore);
  // Each report of 0 % restarts clip 2000; a value beyond 100 fills the gauge.
  const int plays = form->WaitAnimation->PlayCount();
  form->CurrentOp = OP_EXTRACT;
  form->Perform(MSG_PROGRESS, 0, 0);
  EXPECT_EQ(form->WaitAnimation->PlayCount(), plays + 1);
  EXPECT_EQ(form->WaitAnimation->ResId, 2000);
  EXPECT_EQ(form->lbl_Msg->Caption, "Ripristino Backup in corso");
  form->Perform(MSG_PROGRESS, 250, 250);
  EXPECT_EQ(form->ProgressBar->Progress, 100);
  EXPECT_TRUE(Boxes().empty());
  // Any other message goes on to the form's own handling: a close request ends the program.
  form->Perform(WM_CLOSE);
  EXPECT_TRUE(Application->Terminated);
}

// ---- the four commands -----------------------------------------------------------------------

TEST_F(JobsTest, RestoreBringsBackADeletedFile) {
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  const std::map<std::string, std::string> before = FilesUnder(drive_);
  fs::remove(drive_ / "Samples" / "noise.bin");
  fs::remove(drive_ / "QEL_Korvella" / "Database" / "qel.db");

  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Restore);
  EXPECT_EQ(FilesUnder(drive_), before);
  EXPECT_EQ(form->CurrentOp, OP_EXTRACT);
  const std::vector<Handled> handled = form->Records();
  const auto restoreStart = std::find_if(handled.begin(), handled.end(), [](const Handled& h) {
    return h.msg == MSG_PROGRESS && h.label == "Ripristino Backup in corso";
  });
  ASSERT_NE(restoreStart, handled.end());
  EXPECT_EQ(handled.back().msg, unsigned(OP_EXTRACT));
  EXPECT_EQ(Boxes(), (std::vector<AnsiString>{"Backup Completato.", "Restore Completato."}));
  // The open dialog offers the archives and keeps the last file chosen.
  const auto opened = Shown(Kind::OpenDialog);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filter, kArchiveFilter);
}

TEST_F(JobsTest, DatabaseExportAndImport) {
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\db.kbk");
  RunJob(form->Button1);
  const auto saved = Shown(Kind::SaveDialog);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filter, kArchiveFilter);
  EXPECT_EQ(saved[0].text, AnsiString("20260307_DB_") + fixture::ClientId + ".kbk");
  const fs::path database = drive_ / "QEL_Korvella" / "Database";
  const std::map<std::string, std::string> exported = FilesUnder(database);
  // Only the database folder, under names relative to it.
  EXPECT_EQ(ArchiveFiles("C:\\Backups\\db.kbk"), exported);

  fs::remove(database / "qel.db");
  ChooseFile("C:\\Backups\\db.kbk");
  RunJob(form->Button2);
  EXPECT_EQ(FilesUnder(database), exported);
  EXPECT_EQ(Boxes(), (std::vector<AnsiString>{"Backup Completato.", "Restore Completato."}));
}

TEST_F(JobsTest, ExportWithoutClientIdProposesAnEmptyOne) {
  {
    CDbConnection db;
    db.open((drive_ / "QEL_Korvella" / "Database" / "qel.db").string().c_str());
    db.execute("delete from qel_system;");
  }
  RecordingForm1* form = StartWithAutomaticDetection();
  CancelDialog();
  form->Button1->Click();
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Codice Cliente non rilevato, possibile Database corrotto."});
  const auto saved = Shown(Kind::SaveDialog);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text, "20260307_DB_.kbk");
}

TEST_F(JobsTest, ExportWithoutDatabaseShows1008AndNoDialog) {
  RecordingForm1* form = StartWithAutomaticDetection();
  // The catalogue went after the drive was detected.
  fs::remove(drive_ / "QEL_Korvella" / "Database" / "qel.db");
  form->Button1->Click();
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Database Korvella non rilevato."});
  EXPECT_TRUE(Shown(Kind::SaveDialog).empty());
  EXPECT_TRUE(form->Panel1->Visible);
  EXPECT_EQ(form->CurrentOp, 0);
  EXPECT_EQ(MultiThread::RunningJobs(), 0);
}

TEST_F(JobsTest, CancelledDialogStartsNothing) {
  RecordingForm1* form = StartWithAutomaticDetection();
  for (TButton* command : {form->BTN_Bck, form->BTN_Restore, form->Button1, form->Button2}) {
    CancelDialog();
    command->Click();
    EXPECT_TRUE(form->Panel1->Visible) << command->Name();
    EXPECT_FALSE(form->Panel2->Visible) << command->Name();
    EXPECT_EQ(form->CurrentOp, 0) << command->Name();
    EXPECT_EQ(MultiThread::RunningJobs(), 0) << command->Name();
  }
  Application->ProcessMessages();
  EXPECT_TRUE(form->Records().empty());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(FilesUnder(HostOf("C:\\Backups")).empty());
}

// ---- failed jobs -----------------------------------------------------------------------------

// The failure box: a line in the chosen language that names the job, then why it failed: the
// engine's own text (English in every language) or the console's reason in the chosen language.
TEST_F(JobsTest, FailedJobShowsTheFacadesTextInsteadOfCompletion) {
  enum Command { Backup, Restore, Export, Import };
  struct Job {
    Command command;
    const char* archive;
  };
  const Job jobs[] = {
      {Backup, "C:\\NoSuchFolder\\b.kbk"},
      {Restore, "C:\\Backups\\gone.kbk"},
      {Export, "C:\\NoSuchFolder\\e.kbk"},
      {Import, "C:\\Backups\\gone.kbk"},
  };
  constexpr const char* kEngineCannotOpen = "Impossibile opening or creating an Archive ";
  struct Language {
    unsigned locale;
    const char* failed[4];  // the first line, by command
    const char* archiveMissing;
  };
  const Language languages[] = {
      {LANG_ITALIAN,
       {"Backup non riuscito.", "Ripristino Backup non riuscito.", "Esportazione Database non riuscita.",
        "Importazione Database non riuscita."},
       "L'archivio non esiste: C:\\Backups\\gone.kbk"},
      {LANG_ENGLISH_US,
       {"Backup failed.", "Backup restore failed.", "Database export failed.", "Database import failed."},
       "The archive does not exist: C:\\Backups\\gone.kbk"},
      {LANG_PORTUGUESE_BR,
       {"Falha no Backup.", "Falha na restaura\xE7\xE3o do Backup.", "Falha na exporta\xE7\xE3o do Database.",
        "Falha na importa\xE7\xE3o do Database."},
       "O arquivo de backup n\xE3o existe: C:\\Backups\\gone.kbk"},
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  TButton* commands[] = {form->BTN_Bck, form->BTN_Restore, form->Button1, form->Button2};
  for (const Language& language : languages) {
    Localizer->SetLanguage(language.locale);
    for (const Job& job : jobs) {
      SCOPED_TRACE(testing::Message() << "language " << std::hex << language.locale << ", command " << job.command);
      user_.Clear();
      const std::map<std::string, std::string> before = FilesUnder(drive_);
      ChooseFile(job.archive);
      RunJob(commands[job.command]);
      const std::vector<AnsiString> boxes = Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      const AnsiString firstLine = AnsiString(language.failed[job.command]) + "\n";
      ASSERT_EQ(boxes[0].substr(0, firstLine.size()), firstLine) << boxes[0];
      const AnsiString reason = boxes[0].substr(firstLine.size());
      if (job.command == Backup || job.command == Export)
        EXPECT_EQ(reason.substr(0, strlen(kEngineCannotOpen)), kEngineCannotOpen) << reason;
      else
        EXPECT_EQ(reason, language.archiveMissing);
      EXPECT_TRUE(form->Panel1->Visible);
      // Nothing was created: neither the archive nor anything on the drive.
      EXPECT_FALSE(fs::exists(HostOf(job.archive)));
      EXPECT_EQ(FilesUnder(drive_), before);
    }
  }
}

// A file that cannot be opened, answered Ignore: the backup holds every other file and stays,
// and the job ends with the facade's text naming the missing file, not with "Backup Completato.".
TEST_F(JobsTest, BackupThatLeavesAFileOutKeepsTheArchiveAndNamesTheFile) {
  RecordingForm1* form = StartWithAutomaticDetection();
  const std::map<std::string, std::string> drive = FilesUnder(drive_);
  platform::sim::FailOpen("K:\\Samples\\noise.bin");
  user_.PushResult(mrIgnore);
  ChooseFile("C:\\Backups\\partial.kbk");
  RunJob(form->BTN_Bck);
  platform::sim::ClearFaults();
  const auto questions = Shown(Kind::MessageDlg);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].text.find("noise.bin"), AnsiString::npos) << questions[0].text;
  const std::vector<AnsiString> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const AnsiString missing =
      "1 file is missing from the archive: Samples\\noise.bin. The archive holds every other file.";
  EXPECT_NE(boxes[0].find(missing), AnsiString::npos) << boxes[0];
  ASSERT_TRUE(fs::exists(HostOf("C:\\Backups\\partial.kbk"))) << "the backup of every other file was deleted";
  std::map<std::string, std::string> want = drive;
  want.erase("Samples/noise.bin");
  EXPECT_EQ(ArchiveFiles("C:\\Backups\\partial.kbk"), want);
}

TEST_F(JobsTest, FullDiskDuringBackupShowsTheFailureAndLeavesNoArchive) {
  RecordingForm1* form = StartWithAutomaticDetection();
  const fs::path archive = HostOf("C:\\Backups\\full.kbk");
  // The drive fills in the second volume.
  MultiThread::VolumeSize = 65536;
  platform::sim::SetFreeSpaceLimit('C', 100000);
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  std::vector<AnsiString> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].substr(0, 40), "Backup non riuscito.\nError Adding File: ") << boxes[0];
  // Rolled back, and the archive the job had created is gone with its first volume.
  EXPECT_TRUE(FilesUnder(HostOf("C:\\Backups")).empty());
  MultiThread::VolumeSize = kJobVolumeSize;

  // An archive that was there before keeps its content.
  platform::sim::ClearFreeSpaceLimit('C');
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  const std::string before = ReadHostFile(archive);
  testdrives::Drives::WriteFile(drive_ / "Samples" / "more.bin", Noise(300000, 2));
  platform::sim::SetFreeSpaceLimit('C', 100000);
  user_.Clear();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0], "Backup Completato.");
  EXPECT_EQ(ReadHostFile(archive), before);
}

// A backup onto an earlier backup that is damaged changes nothing of what is left of it, and
// the failure box names the damage: one cut inside its directory, and one whose directory still
// reads but whose entries stand displaced from where it says (ten bytes lost in front of the
// second local entry, as a copy in text mode loses them), where the backup would have kept
// records that lead nowhere.
TEST_F(JobsTest, BackupOntoADamagedBackupLeavesItAsItWasAndNamesTheDamage) {
  const struct {
    const char* damage;
    std::function<void(std::string&)> damaged;
    const char* told; // what the damage text says besides its start
  } rows[] = {
      {"cut inside its directory", [](std::string& a) { a.resize(a.find("PK\x01\x02") + 30); },
       "rebuilt from the local headers"},
      {"entries displaced",
       [](std::string& a) {
         const size_t second = a.find("PK\x03\x04", 4);
         ASSERT_NE(second, std::string::npos);
         a.erase(second - 10, 10);
       },
       "not stand where its directory says"},
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    user_.Clear();
    ChooseFile("C:\\Backups\\old.kbk");
    RunJob(form->BTN_Bck);
    std::string archive = ReadHostFile(HostOf("C:\\Backups\\old.kbk"));
    row.damaged(archive);
    std::ofstream(HostOf("C:\\Backups\\old.kbk"), std::ios::binary | std::ios::trunc)
        .write(archive.data(), std::streamsize(archive.size()));
    user_.Clear();
    ChooseFile("C:\\Backups\\old.kbk");
    RunJob(form->BTN_Bck);
    const std::vector<AnsiString> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Backup non riuscito.\nError Adding File: The archive is damaged: ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(row.told), AnsiString::npos) << boxes[0];
    EXPECT_TRUE(ReadHostFile(HostOf("C:\\Backups\\old.kbk")) == archive) << "the damaged backup is as it was";
    fs::remove(HostOf("C:\\Backups\\old.kbk"));
  }
}

TEST_F(JobsTest, AnyExceptionInsideAJobEndsItWithItsText) {
  // Out of memory while the engine reports its progress, in the middle of the commit.
  CTavroZip::PostProgress = [](unsigned, int percent) {
    if (percent > 0)
      throw std::bad_alloc();
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Backup non riuscito.\nError Adding File: not enough memory"});
  EXPECT_TRUE(form->Panel1->Visible);
}

// A restore from an archive that holds nothing restores nothing: the failure box, with the job's
// line in the chosen language and the facade's text, instead of "Restore Completato.".
TEST_F(JobsTest, RestoreFromAnEmptyArchiveShowsTheFailure) {
  {
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\Backups\\empty.kbk"));
    zip.Close();
  }
  RecordingForm1* form = StartWithAutomaticDetection();
  const std::map<std::string, std::string> before = FilesUnder(drive_);
  const std::pair<unsigned, const char*> languages[] = {
      {LANG_ITALIAN, "Ripristino Backup non riuscito."},
      {LANG_PORTUGUESE_BR, "Falha na restaura\xE7\xE3o do Backup."},
  };
  for (const auto& [locale, failed] : languages) {
    Localizer->SetLanguage(locale);
    user_.Clear();
    ChooseFile("C:\\Backups\\empty.kbk");
    RunJob(form->BTN_Restore);
    EXPECT_EQ(Boxes(), std::vector<AnsiString>{AnsiString(failed) + "\nError Extracting Files: the archive holds no files"});
  }
  EXPECT_EQ(FilesUnder(drive_), before);
}

// A drive that holds nothing more by the time its backup runs: no empty archive is left under the
// backup's name, and the job says why it failed.
TEST_F(JobsTest, BackupThatFindsNothingLeavesNoArchive) {
  RecordingForm1* form = StartWithAutomaticDetection();
  const std::vector<fs::directory_entry> items(fs::directory_iterator(drive_), fs::directory_iterator{});
  for (const fs::directory_entry& item : items)
    fs::remove_all(item.path());
  ChooseFile("C:\\Backups\\nothing.kbk");
  RunJob(form->BTN_Bck);
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{
                         "Backup non riuscito.\nNon ci sono file da archiviare: nessun archivio \xE8 stato scritto."});
  EXPECT_TRUE(FilesUnder(HostOf("C:\\Backups")).empty());
}

// A backup that archived no file (its folder entries do not count) is a backup of nothing: every
// file of the drive held open by another program and each question answered Ignore, or only
// empty folders left on the drive. A new archive goes, in one volume or in several; one that was
// there before keeps its bytes and its date; the box says that nothing was archived, naming the
// files left out. With one file readable the backup holds it and stays, as any backup that left
// files out.
TEST_F(JobsTest, BackupThatArchivedNoFileChangesNothing) {
  enum Drive { EveryFileHeld, OneFileReadable, OnlyEmptyFolders };
  struct Row {
    const char* what;
    Drive drive;
    std::int32_t volumeSize;
    bool existing; // a backup of the whole drive is there before, under the same name
    const char* says;
  } rows[] = {
      {"into a new archive", EveryFileHeld, kJobVolumeSize, false, "files are missing from the archive: "},
      {"into new volumes", EveryFileHeld, 65536, false, "files are missing from the archive: "},
      {"onto an earlier backup", EveryFileHeld, kJobVolumeSize, true, "files were not updated: "},
      {"only empty folders, onto an earlier backup", OnlyEmptyFolders, kJobVolumeSize, true, nullptr},
      {"one file readable", OneFileReadable, kJobVolumeSize, false, "files are missing from the archive: "},
  };
  const std::string kArchive = "C:\\Backups\\held.kbk";
  const fs::path archive = HostOf(kArchive);
  const std::map<std::string, std::string> drive = FilesUnder(drive_);
  const std::string readable = "Qel_Korvella.bat";
  ASSERT_EQ(drive.count(readable), 1u);
  RecordingForm1* form = StartWithAutomaticDetection();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(HostOf("C:\\Backups"));
    fs::create_directories(HostOf("C:\\Backups"));
    for (const auto& [name, bytes] : drive)
      testdrives::Drives::WriteFile(drive_ / name, bytes);
    std::string before;
    // A day in the past, in whole seconds, which the file times of the system hold exactly.
    const auto earlier = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    if (r.existing) {
      ChooseFile(kArchive);
      RunJob(form->BTN_Bck);
      before = ReadHostFile(archive);
      fs::last_write_time(archive, earlier);
    }
    user_.Clear();
    int held = 0;
    for (const auto& [name, bytes] : drive) {
      if (r.drive == OnlyEmptyFolders)
        fs::remove(drive_ / name);
      else if (r.drive == EveryFileHeld || name != readable)
        platform::sim::FailOpen("K:\\" + fs::path(name).make_preferred().string(), platform::ERROR_SHARING_VIOLATION);
      else
        continue;
      user_.PushResult(mrIgnore);
      ++held;
    }
    if (r.drive == OnlyEmptyFolders)
      held = 0;
    MultiThread::VolumeSize = r.volumeSize;
    ChooseFile(kArchive);
    RunJob(form->BTN_Bck);
    MultiThread::VolumeSize = kJobVolumeSize;
    platform::sim::ClearFaults();

    EXPECT_EQ(Shown(Kind::MessageDlg).size(), size_t(held)) << "one question for each file held open";
    const std::vector<AnsiString> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const AnsiString& box = boxes[0];
    if (r.says) {
      const AnsiString first = "Backup non riuscito.\nError Adding File: " + std::to_string(held) + " " + r.says;
      EXPECT_EQ(box.substr(0, first.size()), first) << box;
    } else {
      EXPECT_EQ(box, "Backup non riuscito.\nNon ci sono file da archiviare: nessun archivio \xE8 stato scritto.");
    }
    if (r.drive == OneFileReadable) {
      EXPECT_NE(box.find("The archive holds every other file."), AnsiString::npos) << box;
      EXPECT_EQ(ArchiveFiles(kArchive), (std::map<std::string, std::string>{{readable, drive.at(readable)}}));
      continue;
    }
    EXPECT_EQ(box.find("every other file"), AnsiString::npos) << box;
    if (r.says) {
      EXPECT_NE(box.find("Nothing was archived. Last failure: Cannot open file"), AnsiString::npos) << box;
    }
    if (!r.existing) {
      EXPECT_TRUE(FilesUnder(HostOf("C:\\Backups")).empty()) << "the backup of nothing left its archive";
      continue;
    }
    EXPECT_EQ(FilesUnder(HostOf("C:\\Backups")).size(), 1u);
    EXPECT_TRUE(ReadHostFile(archive) == before) << "the earlier backup changed";
    EXPECT_TRUE(fs::last_write_time(archive) == earlier) << "the earlier backup bears a new date";
  }
}

// ---- the end of the program during a job -----------------------------------------------------

// Holds the worker at its first progress report after 0 % until released.
class Gate {
public:
  void Arrive() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    signal_.notify_all();
    signal_.wait(lock, [this] { return open_; });
  }
  bool WaitArrival() {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, std::chrono::seconds(60), [this] { return arrived_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    signal_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool arrived_ = false;
  bool open_ = false;
};

// The worker stops at its first progress report between 0 and 100 % (in the middle of its
// commit or extraction) until the gate opens; the reports then go on as before.
std::shared_ptr<Gate> HoldFirstReportMidway(std::function<void(unsigned, int)> post) {
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<std::atomic<bool>>(false);
  CTavroZip::PostProgress = [gate, held, post](unsigned msg, int percent) {
    if (percent > 0 && percent < 100 && !held->exchange(true))
      gate->Arrive();
    post(msg, percent);
  };
  return gate;
}

// Opens the gate from the user-interface thread the next time it handles messages. Started
// right before the program's end, it lets the worker go on only once the end has asked the
// running jobs to stop (the end handles messages while it waits for them); opened earlier, the
// worker could finish its whole job before the end reached it.
std::thread OpenWhenTheEndWaits(const std::shared_ptr<Gate>& gate) {
  return std::thread([gate] { Application->RunOnUiThread([gate] { gate->Open(); }); });
}

// Ends the program (end) while a job is held at gate, and checks that no job outlives the end.
void EndWhileHeld(const std::shared_ptr<Gate>& gate, const std::function<void()>& end) {
  std::thread opener = OpenWhenTheEndWaits(gate);
  end();
  opener.join();
  EXPECT_EQ(MultiThread::RunningJobs(), 0);
}

// Four files of the drive's "Samples" folder, enough for several progress reports.
void WriteBigFiles(const fs::path& drive, unsigned seed) {
  for (unsigned i = 0; i < 4; ++i)
    testdrives::Drives::WriteFile(drive / "Samples" / ("big" + std::to_string(i) + ".bin"), Noise(400000, seed + i));
}

TEST_F(JobsTest, EndingTheProgramDuringABackupLeavesNoHalfWrittenArchive) {
  WriteBigFiles(drive_, 10);
  auto gate = HoldFirstReportMidway(savedPost_);
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  form->BTN_Bck->Click();
  ASSERT_TRUE(gate->WaitArrival());
  // "Esci" while the worker is in the middle of its commit; no question is asked.
  form->Esci1->Click();
  EXPECT_TRUE(Application->Terminated);
  EndWhileHeld(gate, [this] { EndConsole(); });
  // The completion was handled quietly: no text, not even the failure's.
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(fs::exists(HostOf("C:\\Backups\\full.kbk"))) << "the cancelled backup left its archive";
}

// The close box while a backup writes its third volume: the job is cancelled, and every volume
// it wrote is gone before the program ends.
TEST_F(JobsTest, EndingTheProgramDuringABackupIntoVolumesLeavesNoVolume) {
  WriteBigFiles(drive_, 40);
  MultiThread::VolumeSize = 65536;
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<std::atomic<bool>>(false);
  const fs::path third = HostOf("C:\\Backups\\volumes.Z03");
  CTavroZip::PostProgress = [this, gate, held, third](unsigned msg, int percent) {
    if (!held->load() && fs::exists(third) && !held->exchange(true))
      gate->Arrive();
    savedPost_(msg, percent);
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\volumes.kbk");
  form->BTN_Bck->Click();
  ASSERT_TRUE(gate->WaitArrival()) << "the backup never began its third volume";
  EXPECT_TRUE(fs::exists(HostOf("C:\\Backups\\volumes.Z02")));
  form->Perform(WM_CLOSE);
  EXPECT_TRUE(Application->Terminated);
  const auto start = std::chrono::steady_clock::now();
  EndWhileHeld(gate, [this] { EndConsole(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(FilesUnder(HostOf("C:\\Backups")), (std::map<std::string, std::string>{}))
      << "the cancelled backup left volumes";
}

TEST_F(JobsTest, EndingTheProgramDuringARestoreStopsBetweenFiles) {
  WriteBigFiles(drive_, 20);
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  fs::remove_all(drive_ / "Samples");

  auto gate = HoldFirstReportMidway(savedPost_);
  ChooseFile("C:\\Backups\\full.kbk");
  form->BTN_Restore->Click();
  ASSERT_TRUE(gate->WaitArrival());
  // The close box.
  form->Perform(WM_CLOSE);
  EXPECT_TRUE(Application->Terminated);
  EndWhileHeld(gate, [this] { EndConsole(); });
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Backup Completato."});
  // Every file on the drive is whole: the restore stopped between files.
  int restored = 0;
  for (int i = 0; i < 4; ++i) {
    const fs::path file = drive_ / "Samples" / ("big" + std::to_string(i) + ".bin");
    if (!fs::exists(file))
      continue;
    ++restored;
    EXPECT_EQ(ReadHostFile(file), Noise(400000, 20 + unsigned(i))) << file;
  }
  EXPECT_LT(restored, 4);
}

TEST_F(JobsTest, CompletionLeftToAClosedWindowDoesNotStandForALaterJob) {
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\NoSuchFolder\\b.kbk");
  form->BTN_Bck->Click();
  // The failed job ends and its completion waits unhandled while the window goes.
  for (int waited = 0; MultiThread::RunningJobs() > 0; ++waited) {
    ASSERT_LT(waited, kJobTimeoutMs) << "the worker did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CloseConsole();

  form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Backup Completato."});
}

// The engine's files made beside a file it replaces ("FC....tmp") anywhere under a host folder.
std::vector<std::string> ReplacementFilesUnder(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind("FC", 0) == 0 && entry.path().extension() == ".tmp")
      found.push_back(entry.path().string());
  }
  return found;
}

// The close box while a restore is half way through a file that exists on the drive: that file
// stays as it was, and nothing the engine made beside it is left.
TEST_F(JobsTest, EndingTheProgramInTheMiddleOfAFileKeepsTheFileItWouldReplace) {
  const fs::path huge = drive_ / "Samples" / "huge.bin";
  testdrives::Drives::WriteFile(huge, Noise(5 << 20, 30));
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  const std::string users = Noise(5 << 20, 31); // changed since the backup
  testdrives::Drives::WriteFile(huge, users);

  // Held at the first report that finds the engine's new file for huge.bin holding data.
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<std::atomic<bool>>(false);
  const fs::path samples = drive_ / "Samples";
  CTavroZip::PostProgress = [this, gate, held, samples](unsigned msg, int percent) {
    if (!held->load())
      for (const std::string& file : ReplacementFilesUnder(samples))
        if (fs::file_size(file) > 0 && !held->exchange(true))
          gate->Arrive();
    savedPost_(msg, percent);
  };
  ChooseFile("C:\\Backups\\full.kbk");
  form->BTN_Restore->Click();
  ASSERT_TRUE(gate->WaitArrival()) << "the restore never wrote part of huge.bin";
  form->Perform(WM_CLOSE);
  EXPECT_TRUE(Application->Terminated);
  // The worker goes on only once the end of the program has asked the running jobs to stop, so
  // that it meets the request in the middle of huge.bin.
  EndWhileHeld(gate, [this] { EndConsole(); });
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Backup Completato."});
  EXPECT_TRUE(ReadHostFile(huge) == users) << "the file being replaced changed";
  EXPECT_EQ(ReplacementFilesUnder(drive_), std::vector<std::string>{});
}

// Writes a copy of a single-file archive whose entry of that name has sixteen bytes inverted in
// the middle of its stored data; false when the archive has no such entry.
bool WriteDamagedCopy(const fs::path& archiveFile, const std::string& name, const fs::path& copy) {
  std::string archive = ReadHostFile(archiveFile);
  for (size_t p = archive.find("PK\x03\x04"); p != std::string::npos; p = archive.find("PK\x03\x04", p + 4)) {
    const size_t nameLength = uint8_t(archive[p + 26]) | uint8_t(archive[p + 27]) << 8;
    if (archive.compare(p + 30, nameLength, name) != 0)
      continue;
    const size_t extra = uint8_t(archive[p + 28]) | uint8_t(archive[p + 29]) << 8;
    size_t stored = 0;
    for (int k = 3; k >= 0; --k)
      stored = stored << 8 | uint8_t(archive[p + 18 + size_t(k)]);
    const size_t at = p + 30 + nameLength + extra + stored / 2;
    for (size_t k = at; k < at + 16; ++k)
      archive[k] = char(~archive[k]);
    std::ofstream(copy, std::ios::binary | std::ios::trunc).write(archive.data(), std::streamsize(archive.size()));
    return true;
  }
  return false;
}

// A restore from a damaged copy of a backup: Ignore in the failure question leaves the damaged
// entry's file as it was, the other files are restored, and the job ends with the facade's text
// naming the file, not with "Restore Completato.".
TEST_F(JobsTest, RestoreFromADamagedBackupKeepsTheFileAndSaysWhatWasNotRestored) {
  const fs::path database = drive_ / "QEL_Korvella" / "Database" / "qel.db";
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\full.kbk");
  RunJob(form->BTN_Bck);
  // Sixteen bytes inverted in the middle of the catalogue's stored data.
  ASSERT_TRUE(WriteDamagedCopy(HostOf("C:\\Backups\\full.kbk"), "QEL_Korvella/Database/qel.db",
                               HostOf("C:\\Backups\\damaged.kbk")));

  const std::map<std::string, std::string> before = FilesUnder(drive_);
  fs::remove(drive_ / "Qel_Korvella.bat"); // restored from the backup all the same
  ExtractIgnoringTheDamage(form->BTN_Restore, "C:\\Backups\\damaged.kbk", "QEL_Korvella\\Database\\qel.db");
  EXPECT_EQ(FilesUnder(drive_), before) << "every file as it was, the batch file restored";
}

// ---- what the database import takes for the catalogue ----------------------------------------

// Every item under a host folder: a file's bytes and date, or a folder.
struct ItemState {
  bool folder = false;
  std::string bytes;
  fs::file_time_type date;
  bool operator==(const ItemState&) const = default;
};

std::map<std::string, ItemState> ItemsUnder(const fs::path& root) {
  std::map<std::string, ItemState> items;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ItemState& item = items[fs::relative(entry.path(), root).generic_string()];
    item.folder = entry.is_directory();
    if (!item.folder) {
      item.bytes = ReadHostFile(entry.path());
      item.date = entry.last_write_time();
    }
  }
  return items;
}

// The files of a map under lower-case names: Windows names a file in any letter case.
std::map<std::string, std::string> LowerCaseNames(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> lowered;
  for (const auto& [name, bytes] : files)
    lowered[LowerCase(name)] = bytes;
  return lowered;
}

// The import's archives, made by the peer tools from a copy of the drive's Database folder in
// "C:\Staging" (host folder staging()).
class ImportTest : public JobsTest {
protected:
  void SetUp() override {
    JobsTest::SetUp();
    fs::create_directories(staging());
    fs::copy(database(), staging() / "Database", fs::copy_options::recursive);
  }

  fs::path database() const { return drive_ / "QEL_Korvella" / "Database"; }
  static fs::path staging() { return HostOf("C:\\Staging"); }
  fs::path copy() const { return staging() / "Database"; }

  // Runs the command in the host folder; false when it fails.
  static bool Run(const fs::path& folder, const std::string& command) {
    return fixture::Shell("cd " + fixture::Quote(folder.string()) + " && " + command) == 0;
  }
  // The copy's contents at the top of an archive, written by Info-ZIP (options added) or 7-Zip;
  // its Windows name.
  std::string InfoZipOfTheCopy(const std::string& name, const std::string& options = "") const {
    EXPECT_TRUE(Run(copy(), "zip -qr " + options + " ../" + name + " .")) << name;
    return "C:\\Staging\\" + name;
  }
  std::string SevenZipOfTheCopy(const std::string& name, const std::string& type) const {
    EXPECT_TRUE(Run(copy(), "7z a -bd -t" + type + " ../" + name + " '*'")) << name;
    return "C:\\Staging\\" + name;
  }
  // The copy's qel.db replaced by an SQLite database of that schema.
  void ReplaceTheCopysCatalogue(const char* schema) const {
    fs::remove(copy() / "qel.db");
    CDbConnection db;
    db.open((copy() / "qel.db").string().c_str());
    db.execute(schema);
  }
  void ChangeTheCopysCatalogue(const char* statements) const {
    CDbConnection db;
    db.open((copy() / "qel.db").string().c_str());
    db.execute(statements);
  }
};

// The first line of the import's failure box and the refusal's text before its reason, in Italian
// and in Portuguese.
constexpr const char* kImportFailed = "Importazione Database non riuscita.\n";
constexpr const char* kNoCatalogue = "L'archivio non contiene un Database Korvella (il file qel.db nella sua cartella "
                                     "principale): il Database non \xE8 stato modificato. ";
constexpr const char* kImportFailedPt = "Falha na importa\xE7\xE3o do Database.\n";
constexpr const char* kNoCataloguePt = "O arquivo de backup n\xE3o cont\xE9m um Database Korvella (o arquivo qel.db na "
                                       "sua pasta principal): o Database n\xE3o foi alterado. ";

// An archive that does not hold the catalogue at its top is refused before the drive changes: the
// failure box says that the archive holds no catalogue and why, in the chosen language (but for
// the engine's and SQLite's own words), nothing is asked (no failure question, no password), and
// the drive (every file and folder, and every file's date) and the archive are as they were.
TEST_F(ImportTest, AnArchiveWithoutTheCatalogueAtItsTopIsRefusedAndChangesNothing) {
  RecordingForm1* form = StartWithAutomaticDetection();
  const struct Row {
    const char* what;
    std::function<std::string()> archive; // made here; its Windows name
    std::string says;                      // the reason, after the text of the refusal
    std::string saysPt;                    // the same in Portuguese
    bool refused = true;                   // false: the archive cannot be opened at all
  } rows[] = {
      {"a text named qel.db (Info-ZIP)",
       [this] {
         testdrives::Drives::WriteFile(copy() / "qel.db", "This is a text of 48 bytes, not a database file.");
         return InfoZipOfTheCopy("text.kbk");
       },
       "qel.db nell'archivio non si apre come database SQLite: file is not a database",
       "qel.db no arquivo de backup n\xE3o abre como banco de dados SQLite: file is not a database"},
      {"an SQLite qel.db that is no catalogue",
       [this] {
         ReplaceTheCopysCatalogue("create table NOTES (ID integer, NOTE text); insert into NOTES values (1, 'a');");
         return InfoZipOfTheCopy("notes.kbk");
       },
       "In qel.db nell'archivio mancano le tabelle del Database DRIVERS, ORI, MOD, DRV_DOWNLOAD, qel_system.",
       "Em qel.db no arquivo de backup faltam as tabelas do Database DRIVERS, ORI, MOD, DRV_DOWNLOAD, qel_system."},
      {"a catalogue without one of its tables",
       [this] {
         ChangeTheCopysCatalogue("drop table DRV_DOWNLOAD;");
         return InfoZipOfTheCopy("four.kbk");
       },
       "In qel.db nell'archivio mancano le tabelle del Database DRV_DOWNLOAD.",
       "Em qel.db no arquivo de backup faltam as tabelas do Database DRV_DOWNLOAD."},
      {"an archive of the folder itself",
       [] {
         EXPECT_TRUE(Run(staging(), "zip -qr folder.kbk Database"));
         return std::string("C:\\Staging\\folder.kbk");
       },
       "L'archivio contiene Database\\qel.db, non qel.db nella sua cartella principale.",
       "O arquivo de backup cont\xE9m Database\\qel.db, e n\xE3o qel.db na sua pasta principal."},
      {"a backup of the whole drive",
       [this, form] {
         ChooseFile("C:\\Backups\\drive.kbk");
         RunJob(form->BTN_Bck);
         return std::string("C:\\Backups\\drive.kbk");
       },
       "L'archivio contiene QEL_Korvella\\Database\\qel.db, non qel.db nella sua cartella principale.",
       "O arquivo de backup cont\xE9m QEL_Korvella\\Database\\qel.db, e n\xE3o qel.db na sua pasta principal."},
      // No archive to look into: the facade's text says so, in the engine's words.
      {"a 7z archive renamed .kbk", [this] { return SevenZipOfTheCopy("seven.kbk", "7z"); },
       "Impossibile opening or creating an Archive Invalid archive file.",
       "Impossibile opening or creating an Archive Invalid archive file.", false},
      {"an encrypted qel.db (Info-ZIP)", [this] { return InfoZipOfTheCopy("secret.kbk", "-P secret"); },
       "qel.db nell'archivio \xE8 cifrato.", "qel.db no arquivo de backup est\xE1 criptografado."},
      {"a damaged qel.db in the kit's export",
       [this, form] {
         ChooseFile("C:\\Backups\\db.kbk");
         RunJob(form->Button1);
         EXPECT_TRUE(WriteDamagedCopy(HostOf("C:\\Backups\\db.kbk"), "qel.db", HostOf("C:\\Backups\\damaged.kbk")));
         return std::string("C:\\Backups\\damaged.kbk");
       },
       "Impossibile leggere qel.db nell'archivio: Error Extracting Files: ",
       "N\xE3o \xE9 poss\xEDvel ler qel.db no arquivo de backup: Error Extracting Files: "},
  };
  const struct Language {
    unsigned locale;
    const char* failed;
    const char* noCatalogue;
    std::string Row::*reason;
  } languages[] = {{LANG_ITALIAN, kImportFailed, kNoCatalogue, &Row::says},
                   {LANG_PORTUGUESE_BR, kImportFailedPt, kNoCataloguePt, &Row::saysPt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string archive = row.archive();
    const std::string archiveBytes = ReadHostFile(HostOf(archive));
    ASSERT_FALSE(archiveBytes.empty());
    const std::map<std::string, ItemState> before = ItemsUnder(drive_);
    for (const Language& language : languages) {
      SCOPED_TRACE(testing::Message() << "language " << std::hex << language.locale);
      Localizer->SetLanguage(language.locale);
      user_.Clear();
      ChooseFile(archive);
      RunJob(form->Button2);
      EXPECT_TRUE(Shown(Kind::MessageDlg).empty()) << "the import asked a question";
      EXPECT_TRUE(Shown(Kind::InputQuery).empty()) << "the import asked for a password";
      const std::vector<AnsiString> boxes = Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      const AnsiString told =
          AnsiString(language.failed) + (row.refused ? language.noCatalogue : "") + row.*language.reason;
      EXPECT_EQ(boxes[0].substr(0, told.size()), told) << boxes[0];
      EXPECT_TRUE(ItemsUnder(drive_) == before) << "the drive changed";
      EXPECT_TRUE(ReadHostFile(HostOf(archive)) == archiveBytes) << "the archive changed";
      EXPECT_TRUE(form->Panel1->Visible);
    }
    Localizer->SetLanguage(LANG_ITALIAN);
    fs::remove_all(copy());
    fs::copy(database(), copy(), fs::copy_options::recursive);
  }
}

// The refusal in the chosen language, the reason after it.
TEST_F(ImportTest, TheRefusalIsInTheChosenLanguage) {
  const std::pair<unsigned, const char*> languages[] = {
      {LANG_ENGLISH_US, "Database import failed.\nThe archive holds no Korvella Database (the file qel.db at its top): "
                        "the Database was not changed. The archive holds Database\\qel.db, not qel.db at its top."},
      {LANG_PORTUGUESE_BR,
       "Falha na importa\xE7\xE3o do Database.\nO arquivo de backup n\xE3o cont\xE9m um Database Korvella (o arquivo "
       "qel.db na sua pasta principal): o Database n\xE3o foi alterado. O arquivo de backup cont\xE9m "
       "Database\\qel.db, e n\xE3o qel.db na sua pasta principal."},
  };
  ASSERT_TRUE(Run(staging(), "zip -qr folder.kbk Database"));
  RecordingForm1* form = StartWithAutomaticDetection();
  for (const auto& [locale, text] : languages) {
    Localizer->SetLanguage(locale);
    user_.Clear();
    ChooseFile("C:\\Staging\\folder.kbk");
    RunJob(form->Button2);
    EXPECT_EQ(Boxes(), std::vector<AnsiString>{text});
  }
  EXPECT_FALSE(fs::exists(database() / "Database"));
}

// What the import took before it checked the archive it still takes whole: the folder's contents
// archived by 7-Zip and by Info-ZIP, the catalogue under another letter case, and a catalogue in
// write-ahead-log mode. (The kit's own export: DatabaseExportAndImport.)
TEST_F(ImportTest, ArchivesOfTheFoldersContentsStillImport) {
  const struct Row {
    const char* what;
    std::function<std::string()> archive;
  } rows[] = {
      {"7-Zip", [this] { return SevenZipOfTheCopy("seven.kbk", "zip"); }},
      {"Info-ZIP", [this] { return InfoZipOfTheCopy("info.kbk"); }},
      {"QEL.DB",
       [this] {
         fs::rename(copy() / "qel.db", copy() / "QEL.DB");
         return InfoZipOfTheCopy("upper.kbk");
       }},
      {"write-ahead log",
       [this] {
         ChangeTheCopysCatalogue("pragma journal_mode=wal; update qel_system set ID_CLIENTE = 'WAL';");
         const std::string header = ReadHostFile(copy() / "qel.db").substr(18, 2);
         EXPECT_EQ(header, std::string("\x02\x02")) << "the catalogue is not in write-ahead-log mode";
         EXPECT_FALSE(fs::exists(copy() / "qel.db-wal"));
         return InfoZipOfTheCopy("wal.kbk");
       }},
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string archive = row.archive();
    const std::map<std::string, std::string> want = LowerCaseNames(FilesUnder(copy()));
    // The drive's catalogue spoilt and one stored file gone: the import brings both back.
    testdrives::Drives::WriteFile(database() / "qel.db", "spoilt");
    fs::remove(database() / "ORI" / "1.ori");
    user_.Clear();
    ChooseFile(archive);
    RunJob(form->Button2);
    EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Restore Completato."});
    EXPECT_EQ(LowerCaseNames(FilesUnder(database())), want);
    fs::remove_all(copy());
    fs::copy(database(), copy(), fs::copy_options::recursive);
  }
}

// An export damaged in a stored file beside its whole catalogue: the import goes on as it does
// with any damaged archive. Ignore in the failure question keeps the drive's file, the catalogue
// comes back, and the box names the file that was not extracted.
TEST_F(ImportTest, AnExportDamagedBesideItsCatalogueImportsAsBeforeAndTellsTheDamage) {
  RecordingForm1* form = StartWithAutomaticDetection();
  ChooseFile("C:\\Backups\\db.kbk");
  RunJob(form->Button1);
  ASSERT_TRUE(WriteDamagedCopy(HostOf("C:\\Backups\\db.kbk"), "ORI/1.ori", HostOf("C:\\Backups\\damaged.kbk")));
  std::map<std::string, std::string> want = FilesUnder(database());
  testdrives::Drives::WriteFile(database() / "qel.db", "spoilt");
  testdrives::Drives::WriteFile(database() / "ORI" / "1.ori", "kept");
  want["ORI/1.ori"] = "kept";
  ExtractIgnoringTheDamage(form->Button2, "C:\\Backups\\damaged.kbk", "ORI\\1.ori");
  EXPECT_EQ(FilesUnder(database()), want);
}

// ---- the other commands ----------------------------------------------------------------------

struct PathCase {
  const char* name;
  bool manual;
  const char* batch;
  const char* chkdsk;
};

class OtherCommandsTest : public JobsTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(OtherCommandsTest, BatchFileAndDiskCheckUseTheDrivePath) {
  RecordingForm1* form = GetParam().manual ? StartWithManualChoice('k') : StartWithAutomaticDetection();
  form->BTN_Impdrv->Click();
  const auto calls = platform::sim::SystemCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, GetParam().chkdsk);
  EXPECT_FALSE(Application->Terminated);
  EXPECT_TRUE(Boxes().empty());

  form->BTN_QelRun->Click();
  const auto starts = platform::sim::Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, GetParam().batch);
  EXPECT_EQ(starts[0].args, std::vector<std::string>{GetParam().batch});
  EXPECT_EQ(starts[0].mode, platform::P_NOWAIT);
  EXPECT_TRUE(SameText(starts[0].currentFolder.c_str(), "K:\\")) << starts[0].currentFolder;
  EXPECT_TRUE(Application->Terminated);
}

INSTANTIATE_TEST_SUITE_P(DrivePaths, OtherCommandsTest,
                         ::testing::Values(PathCase{"Automatic", false, "K:\\Qel_Korvella.bat", "chkdsk K:\\ /f /v"},
                                           PathCase{"Manual", true, "k:Qel_Korvella.bat", "chkdsk k: /f /v"}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(JobsTest, MissingBatchFileShows1010) {
  fs::remove(drive_ / "Qel_Korvella.bat");
  RecordingForm1* form = StartWithAutomaticDetection();
  form->BTN_QelRun->Click();
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"Errore, Software Korvella non rilevato"});
  EXPECT_TRUE(platform::sim::Starts().empty());
  EXPECT_FALSE(Application->Terminated);
}

TEST_F(JobsTest, ServicePackIsCopiedToZspExeAndStarted) {
  testdrives::Drives::WriteFile(HostOf("C:\\sp1.zsp"), "first service pack");
  testdrives::Drives::WriteFile(HostOf("C:\\sp2.zsp"), "second");
  const fs::path copy = drive_ / "QEL_Korvella" / "ZSP.exe";
  for (const char* pack : {"C:\\sp1.zsp", "C:\\sp2.zsp"}) {
    SCOPED_TRACE(pack);
    RecordingForm1* form = StartWithAutomaticDetection();
    user_.Clear();
    ChooseFile(pack);
    form->BTN_SP->Click();
    const auto opened = Shown(Kind::OpenDialog);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].filter, "Korvella Service Pack (*.zsp)|*.ZSP");
    EXPECT_EQ(ReadHostFile(copy), ReadHostFile(HostOf(pack)));
    const auto starts = platform::sim::Starts();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().program, "K:\\QEL_Korvella\\ZSP.exe");
    EXPECT_EQ(starts.back().args, std::vector<std::string>{"K:\\QEL_Korvella\\ZSP.exe"});
    EXPECT_TRUE(SameText(starts.back().currentFolder.c_str(), "K:\\QEL_Korvella")) << starts.back().currentFolder;
    EXPECT_TRUE(Application->Terminated);
  }
  EXPECT_EQ(platform::sim::Starts().size(), 2u);
}

TEST_F(JobsTest, ServicePackThatCannotBeCopiedStartsNothing) {
  struct Case {
    const char* name;
    bool unreadable;
    const char* textBegins;
  };
  const Case cases[] = {{"UnreadablePack", true, "Cannot open file \"C:\\sp.zsp\""},
                        {"ReadOnlyCopy", false, "Cannot create file \"K:\\QEL_Korvella\\ZSP.exe\""}};
  testdrives::Drives::WriteFile(HostOf("C:\\sp.zsp"), "service pack");
  const std::string copy = "K:\\QEL_Korvella\\ZSP.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::sim::ClearFaults();
    fs::remove(HostOf(copy));
    if (c.unreadable) {
      platform::sim::FailOpen("C:\\sp.zsp");
    } else {
      testdrives::Drives::WriteFile(HostOf(copy), "old");
      platform::SetFileAttributesA(copy.c_str(), platform::FILE_ATTRIBUTE_READONLY);
    }
    RecordingForm1* form = StartWithAutomaticDetection();
    user_.Clear();
    ChooseFile("C:\\sp.zsp");
    form->BTN_SP->Click();
    // The class library's file error reaches the standard error box.
    const std::vector<AnsiString> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, strlen(c.textBegins)), c.textBegins) << boxes[0];
    EXPECT_TRUE(platform::sim::Starts().empty());
    EXPECT_FALSE(Application->Terminated);
    if (!c.unreadable) {
      platform::SetFileAttributesA(copy.c_str(), platform::FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(ReadHostFile(HostOf(copy)), "old");
    }
  }
}

TEST_F(JobsTest, CancelledServicePackDialogChangesNothing) {
  RecordingForm1* form = StartWithAutomaticDetection();
  CancelDialog();
  form->BTN_SP->Click();
  EXPECT_FALSE(fs::exists(drive_ / "QEL_Korvella" / "ZSP.exe"));
  EXPECT_TRUE(platform::sim::Starts().empty());
  EXPECT_FALSE(Application->Terminated);
}

// ---- the catalogue windows ------------------------------------------------------------------

// What a modal visit of a catalogue window saw: the window, its product folder, how many live
// windows of its kind (and confirmation boxes) there were, and the state a fresh window shows.
struct Visit {
  TForm* form = nullptr;
  AnsiString productPath;
  int liveWindows = 0;
  int liveConfirmBoxes = 0;
  AnsiString leftOverField;
  int helpLines = 0;
};

template <typename Window>
int LiveWindows() {
  int n = 0;
  for (TForm* f : Application->Forms())
    n += dynamic_cast<Window*>(f) != nullptr;
  return n;
}

// One console button that opens a catalogue window: the window's field where the test leaves
// something behind, its help lines, and the console's member that keeps it.
struct CatalogueWindowCase {
  const char* name;
  TButton* TForm1::*button;
  int confirmBoxes; // the window's own
  std::function<TForm*(TForm*)> asWindow;
  std::function<Visit(TForm*)> look;
  std::function<void(TForm*)> leaveBehind;
  std::function<TForm*(RecordingForm1*)> kept;
};

void PrintTo(const CatalogueWindowCase& c, std::ostream* os) { *os << c.name; }

template <typename Window>
CatalogueWindowCase CatalogueWindow(const char* name, TButton* TForm1::*button, int confirmBoxes, TEdit* Window::*field,
                                    TMemo* Window::*help, Window* TForm1::*kept) {
  return {name,
          button,
          confirmBoxes,
          [](TForm* f) -> TForm* { return dynamic_cast<Window*>(f); },
          [field, help](TForm* f) {
            auto* w = static_cast<Window*>(f);
            return Visit{w, w->ProductPath, LiveWindows<Window>(), LiveWindows<TMsgFm>(), (w->*field)->Text,
                         (w->*help)->Lines->Count()};
          },
          [field](TForm* f) { (static_cast<Window*>(f)->*field)->Text = "left over"; },
          [kept](RecordingForm1* console) -> TForm* { return console->*kept; }};
}

class CatalogueWindowTest : public JobsTest, public ::testing::WithParamInterface<CatalogueWindowCase> {};

TEST_P(CatalogueWindowTest, EveryClickShowsAFreshWindow) {
  const CatalogueWindowCase& c = GetParam();
  RecordingForm1* form = StartWithAutomaticDetection();
  std::vector<Visit> visits;
  user_.OnShowModal = [&](TForm* shown) {
    ASSERT_NE(c.asWindow(shown), nullptr) << "another window was shown";
    visits.push_back(c.look(shown));
    // What the user leaves behind must not be there on the next visit.
    c.leaveBehind(shown);
  };
  (form->*c.button)->Click();
  (form->*c.button)->Click();
  ASSERT_EQ(visits.size(), 2u);
  for (const Visit& v : visits) {
    EXPECT_EQ(v.productPath, "K:\\QEL_Korvella\\");
    EXPECT_EQ(v.liveWindows, 1) << "the window of the earlier click is still there";
    EXPECT_EQ(v.liveConfirmBoxes, c.confirmBoxes) << "the confirmation box of the earlier window is still there";
    EXPECT_EQ(v.leftOverField, "");
    EXPECT_EQ(v.helpLines, visits[0].helpLines);
  }
  EXPECT_GT(visits[0].helpLines, 0);
  EXPECT_EQ(c.kept(form), visits[1].form);
  EXPECT_TRUE(form->Panel1->Visible);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, CatalogueWindowTest,
    ::testing::Values(CatalogueWindow<TForm2>("DatabaseManagement", &TForm1::BTN_DbMng, 0, &TForm2::TB_ORI_FILE,
                                              &TForm2::HelpORI, &TForm1::DatabaseForm),
                      CatalogueWindow<TForm3>("DriverManagement", &TForm1::Button4, 1, &TForm3::TE_DRV_NAME,
                                              &TForm3::Memo_Help, &TForm1::DriverForm)),
    [](const ::testing::TestParamInfo<CatalogueWindowCase>& info) { return std::string(info.param.name); });

// ---- a target drive that fills ---------------------------------------------------------------

// A backup onto a small drive of its own (a file system mapped to T:) that fills: the box names
// the full drive in the engine's words after its first line in the chosen language (what the
// backup needs, and the room free once its files are gone), asks nothing and says nothing of a
// cancel; a new archive goes, an existing one stays as it was.
TEST_F(JobsTest, BackupOntoADriveThatFillsNamesTheFullDrive) {
  struct Case {
    const char* what;
    std::int32_t volumeSize;
    bool existing; // onto a backup made while the drive had room
    unsigned locale;
    const char* firstLine;
  };
  const Case cases[] = {
      {"new single archive", kJobVolumeSize, false, LANG_ITALIAN, "Backup non riuscito.\n"},
      {"new single archive, in English", kJobVolumeSize, false, LANG_ENGLISH_US, "Backup failed.\n"},
      {"new volumes", 65536, false, LANG_ITALIAN, "Backup non riuscito.\n"},
      {"existing archive", kJobVolumeSize, true, LANG_ITALIAN, "Backup non riuscito.\n"},
  };
  RecordingForm1* form = StartWithAutomaticDetection();
  const fs::path more = drive_ / "Samples" / "more.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_.Clear();
    fixture::SmallDrive target(2 << 20);
    if (!target.available())
      GTEST_SKIP() << target.whyNot();
    platform::sim::Drive t;
    t.letter = 'T';
    t.hostFolder = target.path().string();
    platform::sim::AddDrive(t);
    Localizer->SetLanguage(c.locale);
    MultiThread::VolumeSize = c.volumeSize;
    std::string before;
    if (c.existing) {
      ChooseFile("T:\\b.kbk");
      RunJob(form->BTN_Bck);
      ASSERT_EQ(Boxes(), std::vector<AnsiString>{"Backup Completato."}) << "the first backup did not fit";
      before = ReadHostFile(target.path() / "b.kbk");
    }
    testdrives::Drives::WriteFile(more, Noise(1200000, 3)); // more than the drive holds
    user_.Clear();
    ChooseFile("T:\\b.kbk");
    RunJob(form->BTN_Bck);
    fs::remove(more);
    const uint64_t free = target.freeBytes();
    platform::sim::RemoveDrive('T');

    EXPECT_TRUE(Shown(Kind::MessageDlg).empty()) << "a full drive asks nothing";
    const std::vector<AnsiString> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const AnsiString told = AnsiString(c.firstLine) + "Error Adding File: The drive is full: \"T:\\";
    EXPECT_EQ(boxes[0].substr(0, told.size()), told) << boxes[0];
    EXPECT_NE(boxes[0].find("\" needs room for "), AnsiString::npos) << boxes[0];
    // The room the drive has once the backup's own files are gone, not while its volumes stood.
    EXPECT_NE(boxes[0].find(", and " + std::to_string(free) + " bytes are free: the drive was full "), AnsiString::npos)
        << boxes[0];
    EXPECT_EQ(boxes[0].find("cancel"), AnsiString::npos) << boxes[0];
    if (c.existing)
      EXPECT_EQ(ReadHostFile(target.path() / "b.kbk"), before) << "the earlier backup changed";
    else
      EXPECT_TRUE(fs::is_empty(target.path())) << "the new archive stayed";
  }
}

} // namespace
