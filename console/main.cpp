#include "console/main.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "classlib/Localizer.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "catalogue/Dbform.h"
#include "catalogue/Drv_mng.h"
#include "console/MultiThread.h"
#include "console/ScanForProductDrive.h"
#include "data/Database.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/Run.h"

TForm1* Form1 = nullptr;

namespace {

// String table entries of the main window.
constexpr int kStrPleaseWait = 1000;         // the progress panel while a job prepares
constexpr int kStrAnalysing = 1001;
constexpr int kStrBackupRunning = 1002;      // once a compress job moves data
constexpr int kStrRestoreRunning = 1003;     // once an extract job moves data
constexpr int kStrBackupCompleted = 1004;
constexpr int kStrRestoreCompleted = 1005;
constexpr int kStrProductNotFound = 1006;    // the manual panel's prompt
constexpr int kStrDriveNotCompatible = 1007; // fixed, network and CD-ROM drives
constexpr int kStrDatabaseNotFound = 1008;
constexpr int kStrClientIdMissing = 1009;
constexpr int kStrSoftwareNotFound = 1010;
constexpr int kStrWarning = 1033;
constexpr int kStrProductRunning = 1051;
constexpr int kStrCaption = 1052;
// The first line of the failure box of each job.
constexpr int kStrBackupFailed = 1054;
constexpr int kStrRestoreFailed = 1055;
constexpr int kStrExportFailed = 1056;
constexpr int kStrImportFailed = 1057;

const char* const kProductProgram = "QELKorvella.exe";
const char* const kStartBatch = "Qel_Korvella.bat";
const char* const kServicePackCopy = "ZSP.exe";
const char* const kDatabaseFolder = "Database\\";
const char* const kDatabaseFile = "Database\\qel.db";
const char* const kArchiveFilter = "Korvella Backup (*.kbk)|*.KBK";
const char* const kServicePackFilter = "Korvella Service Pack (*.zsp)|*.ZSP";

// The AVI clips of the progress panel: while a job prepares, and once it moves data.
constexpr int kClipPreparing = 2001;
constexpr int kClipWorking = 2000;

// EnumProcesses fills a buffer of 4096 bytes: the first 1024 identifiers.
constexpr platform::DWORD kProcessIdBufferBytes = 4096;
constexpr platform::DWORD kProcessQueryAccess = platform::PROCESS_QUERY_INFORMATION | platform::PROCESS_VM_READ;

// The process-status calls, looked up in psapi.dll at run time: older systems lack the DLL.
struct TProcessStatus {
  platform::HMODULE library = nullptr;
  platform::GetModuleBaseNameAProc GetModuleBaseNameA = nullptr;
  platform::EnumProcessesProc EnumProcesses = nullptr;
  platform::EnumProcessModulesProc EnumProcessModules = nullptr;

  TProcessStatus() {
    library = platform::LoadLibraryA("psapi.dll");
    if (!library)
      return;
    Look(GetModuleBaseNameA, "GetModuleBaseNameA");
    Look(EnumProcesses, "EnumProcesses");
    Look(EnumProcessModules, "EnumProcessModules");
  }
  ~TProcessStatus() {
    if (library)
      platform::FreeLibrary(library);
  }
  TProcessStatus(const TProcessStatus&) = delete;
  TProcessStatus& operator=(const TProcessStatus&) = delete;

  // GetProcAddress answers a generic procedure; the cast goes through void (*)(), the one
  // function type that converts to any other without a warning.
  template <typename Proc>
  void Look(Proc& proc, const char* name) {
    proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(platform::GetProcAddress(library, name)));
  }

  bool Complete() const { return library && GetModuleBaseNameA && EnumProcesses && EnumProcessModules; }

  // The base name of the process's executable (its first module) in name; false when the
  // process cannot be opened or its modules cannot be read.
  bool ExecutableName(platform::DWORD processId, AnsiString& name) const {
    platform::HANDLE process = platform::OpenProcess(kProcessQueryAccess, 0, processId);
    if (!process)
      return false;
    platform::HMODULE module = nullptr;
    platform::DWORD needed = 0;
    const bool listed = EnumProcessModules(process, &module, sizeof module, &needed) != 0;
    if (listed) {
      char baseName[platform::MAX_PATH] = {};
      GetModuleBaseNameA(process, module, baseName, platform::MAX_PATH);
      name.assign(baseName, strnlen(baseName, platform::MAX_PATH));
    }
    platform::CloseHandle(process);
    return listed;
  }
};

// "k:" from a drive-list entry such as "k: [KORVELLA]"; empty when the entry does not begin
// with a drive letter and a colon.
AnsiString DriveOfEntry(const AnsiString& entry) {
  if (entry.size() < 2 || entry[1] != ':')
    return AnsiString();
  const char letter = entry[0];
  if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
    return AnsiString();
  return entry.substr(0, 2);
}

bool IsRefusedDriveType(platform::UINT type) {
  return type == platform::DRIVE_FIXED || type == platform::DRIVE_REMOTE || type == platform::DRIVE_CDROM;
}

// Today's local date as the proposed archive names begin: "yyyymmdd".
AnsiString TodayText() { return FormatDateTime("yyyymmdd", Now()); }

// Plays the clip over and over, from its first frame.
void PlayClip(TAnimate* animation, int clip) {
  animation->Stop();
  animation->ResId = clip;
  animation->Play(0, -1, 0);
}

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  LoadFromResource("TFORM1");
  BindControls();
  BindHandlers();
  EndLoad();

  if (Localizer)
    Localizer->FillLanguageMenu(Languages);
  RefuseWhileProductRuns();
  HideAllPanels();
  Panel3->Visible = true;
  Utilities = std::make_unique<CUtilities>();
  BuildCaption();
  Caption = CaptionText;
}

TForm1::~TForm1() {
  // A job's worker posts to this window until it has ended.
  MultiThread::EndRunningJobs();
  // A worker posts its completion before it frees itself, so the end may leave one unhandled;
  // it goes with this window, and its outcome must not stand for a job of a later one.
  MultiThread::DiscardOutcomes();
  delete DatabaseForm;
  delete DriverForm;
}

void TForm1::BindControls() {
  Bind("Panel3", Panel3);
  Bind("Label1", Label1);
  Bind("Button6", Button6);
  Bind("Button7", Button7);
  Bind("PKorvUnit", PKorvUnit);
  Bind("CB_Korv", CB_Korv);
  Bind("lblKorvselect", lblKorvselect);
  Bind("Button3", Button3);
  Bind("Button5", Button5);
  Bind("Panel2", Panel2);
  Bind("WaitAnimation", WaitAnimation);
  Bind("ProgressBar", ProgressBar);
  Bind("Lbl_Wait", Lbl_Wait);
  Bind("lbl_Msg", lbl_Msg);
  Bind("Panel1", Panel1);
  Bind("BTN_QelRun", BTN_QelRun);
  Bind("BTN_DbMng", BTN_DbMng);
  Bind("BTN_Bck", BTN_Bck);
  Bind("Button1", Button1);
  Bind("BTN_Restore", BTN_Restore);
  Bind("Button2", Button2);
  Bind("BTN_Impdrv", BTN_Impdrv);
  Bind("Button4", Button4);
  Bind("BTN_SP", BTN_SP);
  Bind("BTN_EXIT", BTN_EXIT);
  Bind("MainMenu1", MainMenu1);
  Bind("F1", F1);
  Bind("Languages", Languages);
  Bind("Esci1", Esci1);
  Bind("OD", OD);
  Bind("SD", SD);
}

void TForm1::BindHandlers() {
  BindHandler("Button6Click", &TForm1::Button6Click);
  BindHandler("Button7Click", &TForm1::Button7Click);
  BindHandler("Button3Click", &TForm1::Button3Click);
  BindHandler("BTN_EXITClick", &TForm1::BTN_EXITClick);
  BindHandler("Esci1Click", &TForm1::Esci1Click);
  BindHandler("Button5Click", &TForm1::Button5Click);
  BindHandler("BTN_BckClick", &TForm1::BTN_BckClick);
  BindHandler("BTN_RestoreClick", &TForm1::BTN_RestoreClick);
  BindHandler("Button1Click", &TForm1::Button1Click);
  BindHandler("Button2Click", &TForm1::Button2Click);
  BindHandler("BTN_QelRunClick", &TForm1::BTN_QelRunClick);
  BindHandler("BTN_ImpdrvClick", &TForm1::BTN_ImpdrvClick);
  BindHandler("BTN_SPClick", &TForm1::BTN_SPClick);
  BindHandler("BTN_DbMngClick", &TForm1::BTN_DbMngClick);
  BindHandler("Button4Click", &TForm1::Button4Click);
}

void TForm1::RefuseWhileProductRuns() {
  if (!IsProcessRunning(kProductProgram))
    return;
  ShowMessage(LoadStr(kStrProductRunning));
  Application->Terminate();
}

bool TForm1::IsProcessRunning(const AnsiString& name) {
  TProcessStatus psapi;
  if (!psapi.Complete())
    return false;
  std::vector<platform::DWORD> ids(kProcessIdBufferBytes / sizeof(platform::DWORD));
  platform::DWORD bytesReturned = 0;
  if (!psapi.EnumProcesses(ids.data(), kProcessIdBufferBytes, &bytesReturned))
    return false;
  const platform::DWORD count = bytesReturned / sizeof(platform::DWORD);
  for (platform::DWORD i = 0; i < count && i < ids.size(); ++i) {
    AnsiString executable;
    if (psapi.ExecutableName(ids[i], executable) && executable == name)
      return true;
  }
  return false;
}

void TForm1::HideAllPanels() {
  Panel1->Visible = false;
  Panel2->Visible = false;
  Panel3->Visible = false;
  PKorvUnit->Visible = false;
}

void TForm1::EnableDriveButtons(bool on) {
  BTN_Bck->Enabled = on;
  BTN_DbMng->Enabled = on;
  BTN_QelRun->Enabled = on;
  BTN_Impdrv->Enabled = on;
  BTN_Restore->Enabled = on;
}

void TForm1::DisableDatabaseButtons() {
  BTN_QelRun->Enabled = false;
  BTN_DbMng->Enabled = false;
  BTN_Bck->Enabled = false;
  Button1->Enabled = false;
  Button2->Enabled = false;
  Button4->Enabled = false;
}

void TForm1::BuildCaption() {
  AnsiString version;
  Utilities->GetVersionStrings(version);
  CaptionText = LoadStr(kStrCaption) + " " + version;
}

void TForm1::ShowManualChoice() {
  PKorvUnit->Visible = true;
  lblKorvselect->Caption = LoadStr(kStrProductNotFound);
  EnableDriveButtons(false);
}

void TForm1::Button6Click(TObject* /*Sender*/) {
  try {
    HideAllPanels();
    if (ScanForProductDrive(ProductPath, DrivePath)) {
      EnableDriveButtons(true);
      Panel1->Visible = true;
      return;
    }
    ShowManualChoice();
  } catch (...) {
    HideAllPanels();
    ShowManualChoice();
  }
}

void TForm1::Button7Click(TObject* /*Sender*/) {
  HideAllPanels();
  ShowManualChoice();
}

void TForm1::Button3Click(TObject* /*Sender*/) {
  const AnsiString drive = DriveOfEntry(CB_Korv->Text);
  // An empty list has no entry to stand for a drive; it is refused like an unsuitable one.
  if (drive.empty() || IsRefusedDriveType(platform::GetDriveTypeA(drive.c_str()))) {
    ShowMessage(LoadStr(kStrDriveNotCompatible));
    return;
  }
  DrivePath = drive;
  ProductPath = drive + "\\QEL_Korvella\\";
  if (FileExists(ProductPath + "Database\\qel.db")) {
    EnableDriveButtons(true);
  } else {
    ShowMessage(LoadStr(kStrWarning) + " " + LoadStr(kStrDatabaseNotFound));
    EnableDriveButtons(true);
    DisableDatabaseButtons();
  }
  HideAllPanels();
  Panel1->Visible = true;
}

void TForm1::BTN_EXITClick(TObject* /*Sender*/) { Application->Terminate(); }

void TForm1::Esci1Click(TObject* /*Sender*/) { Application->Terminate(); }

void TForm1::Button5Click(TObject* /*Sender*/) { Application->Terminate(); }

// ---- archive jobs and progress ---------------------------------------------------------------

void TForm1::ShowProgress(bool on) {
  if (!on) {
    Panel1->Visible = true;
    Panel2->Visible = false;
    WaitAnimation->Stop();
    return;
  }
  Panel1->Visible = false;
  Panel2->Visible = true;
  PlayClip(WaitAnimation, kClipPreparing);
  ProgressBar->MinValue = 0;
  ProgressBar->MaxValue = 100;
  ProgressBar->Progress = 0;
  Lbl_Wait->Caption = LoadStr(kStrPleaseWait);
  lbl_Msg->Caption = LoadStr(kStrAnalysing);
}

void TForm1::WndProc(TMessage& message) {
  switch (message.Msg) {
  case OP_COMPRESS:
  case OP_EXTRACT:
    ShowJobEnd(message.Msg);
    return;
  case MSG_PROGRESS:
    ShowJobProgress(message.WParam);
    return;
  default:
    TForm::WndProc(message);
  }
}

void TForm1::ShowJobEnd(unsigned operation) {
  ShowProgress(false);
  MultiThread::TJobOutcome outcome;
  const bool known = MultiThread::TakeOutcome(outcome);
  // The program ends (the job was cancelled for it): nothing more to tell the user.
  if (Application->Terminated)
    return;
  if (known && outcome.Succeeded) {
    ShowMessage(LoadStr(operation == unsigned(OP_COMPRESS) ? kStrBackupCompleted : kStrRestoreCompleted));
    return;
  }
  // A job whose outcome was lost (no memory to record it) failed all the same; a completion
  // message without any job started is not ours to tell.
  if (known || failedJobString_ != 0)
    ShowJobFailure(known ? MultiThread::FailureReason(outcome) : AnsiString());
}

void TForm1::ShowJobFailure(const AnsiString& reason) {
  AnsiString text = LoadStr(failedJobString_);
  if (!reason.empty())
    text += "\n" + reason;
  ShowMessage(text);
}

void TForm1::ShowJobProgress(TWParam percent) {
  if (percent == 0) {
    PlayClip(WaitAnimation, kClipWorking);
    if (CurrentOp == OP_COMPRESS)
      lbl_Msg->Caption = LoadStr(kStrBackupRunning);
    else if (CurrentOp == OP_EXTRACT)
      lbl_Msg->Caption = LoadStr(kStrRestoreRunning);
  }
  // The gauge keeps its value within 0..100; a wider value must not wrap on the way there.
  ProgressBar->Progress = static_cast<int>(std::min<TWParam>(percent, 100));
}

void TForm1::StartJob(std::int32_t operation, int failedString, TOpenDialog* dialog, const AnsiString& folder,
                      TArchiveCheck check) {
  dialog->Filter = kArchiveFilter;
  if (!dialog->Execute())
    return;
  failedJobString_ = failedString;
  auto worker = std::make_unique<MultiThread>(true);
  worker->FreeOnTerminate = true;
  worker->SetParameters(operation, dialog->FileName, folder);
  worker->Check = check;
  CurrentOp = operation;
  ShowProgress(true);
  // From here on the worker frees itself; the window keeps no reference to it.
  worker.release()->Resume();
}

AnsiString TForm1::ReadClientId(const AnsiString& databaseFile) {
  CDbConnection db;
  db.open(platform::DatabaseFileName(databaseFile.c_str()).c_str());
  CDbQuery query = db.query("select id_cliente from qel_system;");
  AnsiString clientId;
  if (query.eof())
    ShowMessage(LoadStr(kStrClientIdMissing));
  else
    clientId = query.textField("ID_CLIENTE");
  query.finalize();
  return clientId;
}

void TForm1::BTN_BckClick(TObject* /*Sender*/) {
  SD->FileName = TodayText() + "_Korvella.kbk";
  StartJob(OP_COMPRESS, kStrBackupFailed, SD, DrivePath);
}

void TForm1::BTN_RestoreClick(TObject* /*Sender*/) { StartJob(OP_EXTRACT, kStrRestoreFailed, OD, DrivePath); }

void TForm1::Button1Click(TObject* /*Sender*/) {
  const AnsiString databaseFile = ProductPath + kDatabaseFile;
  const AnsiString date = TodayText();
  if (!FileExists(databaseFile)) {
    ShowMessage(LoadStr(kStrDatabaseNotFound));
    return;
  }
  SD->FileName = date + "_DB_" + ReadClientId(databaseFile) + ".kbk";
  StartJob(OP_COMPRESS, kStrExportFailed, SD, ExtractFilePath(databaseFile));
}

// The import replaces the catalogue: the worker extracts nothing from an archive that does not
// hold one at its top (a text under the catalogue's name, an archive of the folder itself, a
// backup of the whole drive).
void TForm1::Button2Click(TObject* /*Sender*/) {
  StartJob(OP_EXTRACT, kStrImportFailed, OD, ProductPath + kDatabaseFolder, TArchiveCheck::CatalogueAtTop);
}

// ---- the other commands ----------------------------------------------------------------------

void TForm1::StartAndEnd(const AnsiString& program, const AnsiString& folder) {
  platform::SetCurrentDirectoryA(folder.c_str());
  platform::spawnlp(platform::P_NOWAIT, program.c_str(), program.c_str(), static_cast<const char*>(nullptr));
  Application->Terminate();
}

void TForm1::BTN_QelRunClick(TObject* /*Sender*/) {
  const AnsiString batch = DrivePath + kStartBatch;
  if (!FileExists(batch)) {
    ShowMessage(LoadStr(kStrSoftwareNotFound));
    return;
  }
  StartAndEnd(batch, DrivePath);
}

void TForm1::BTN_ImpdrvClick(TObject* /*Sender*/) {
  const AnsiString command = "chkdsk " + DrivePath + " /f /v";
  platform::system(command.c_str());
}

void TForm1::BTN_SPClick(TObject* /*Sender*/) {
  OD->Filter = kServicePackFilter;
  if (!OD->Execute())
    return;
  const AnsiString copy = ProductPath + kServicePackCopy;
  {
    TMemoryStream servicePack;
    servicePack.LoadFromFile(OD->FileName);
    servicePack.SaveToFile(copy);
  }
  StartAndEnd(copy, ProductPath);
}

namespace {

// Each visit starts from a fresh window: the one of the last click goes (with whatever it
// left behind) before a new one without owner is set up on the product folder and shown
// modally. A window whose set-up failed stays in its slot until the next click or the end.
template <typename Window>
void ShowFreshWindow(Window*& window, const AnsiString& productPath) {
  delete window;
  window = nullptr;
  window = new Window(nullptr);
  window->InitForm(productPath);
  window->ShowModal();
}

} // namespace

void TForm1::BTN_DbMngClick(TObject* /*Sender*/) { ShowFreshWindow(DatabaseForm, ProductPath); }

void TForm1::Button4Click(TObject* /*Sender*/) { ShowFreshWindow(DriverForm, ProductPath); }
