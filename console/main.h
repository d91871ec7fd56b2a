// TForm1, the console's main window: the detection choice, the manual drive choice, the
// progress of an archive job and the commands, one panel at a time, and the paths of the
// product's drive that every command builds on.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/ComCtrls.h"
#include "classlib/Dialogs.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FileCtrl.h"
#include "classlib/Forms.h"
#include "classlib/Gauges.h"
#include "classlib/Menus.h"
#include "classlib/StdCtrls.h"
#include "console/MultiThread.h"
#include "console/Utilities.h"

class TForm2;
class TForm3;

class TForm1 : public TForm {
public:
  // Builds the window from its form resource, fills the language menu, refuses to go on
  // (string 1051, then asks the application to end) while the product's program runs,
  // shows the detection panel and sets the caption with the program's version.
  explicit TForm1(TComponent* Owner);
  ~TForm1() override;

  // Detection choice.
  TPanel* Panel3 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button6 = nullptr;
  TButton* Button7 = nullptr;
  // Manual choice of the drive.
  TPanel* PKorvUnit = nullptr;
  TDriveComboBox* CB_Korv = nullptr;
  TLabel* lblKorvselect = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button5 = nullptr;
  // Progress of an archive job.
  TPanel* Panel2 = nullptr;
  TAnimate* WaitAnimation = nullptr;
  TProgressGauge* ProgressBar = nullptr;
  TLabel* Lbl_Wait = nullptr;
  TLabel* lbl_Msg = nullptr;
  // Commands.
  TPanel* Panel1 = nullptr;
  TButton* BTN_QelRun = nullptr;
  TButton* BTN_DbMng = nullptr;
  TButton* BTN_Bck = nullptr;
  TButton* Button1 = nullptr;
  TButton* BTN_Restore = nullptr;
  TButton* Button2 = nullptr;
  TButton* BTN_Impdrv = nullptr;
  TButton* Button4 = nullptr;
  TButton* BTN_SP = nullptr;
  TButton* BTN_EXIT = nullptr;
  // Menu and file dialogs.
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* F1 = nullptr;
  TMenuItem* Languages = nullptr;
  TMenuItem* Esci1 = nullptr;
  TOpenDialog* OD = nullptr;
  TSaveDialog* SD = nullptr;

  // Product folder and root of the detected drive; empty until a drive is found or chosen.
  // Automatic search: "K:\QEL_Korvella\" and "K:\"; manual choice: "k:\QEL_Korvella\" and
  // "k:" (drive-relative, resolved against the drive's current folder).
  AnsiString ProductPath;
  AnsiString DrivePath;
  // Operation code of the latest archive job (1124 compress, 1125 extract), 0 before any.
  std::int32_t CurrentOp = 0;
  // The catalogue windows of the latest "Gestione Database" and "Driver Utente" clicks.
  TForm2* DatabaseForm = nullptr;
  TForm3* DriverForm = nullptr;
  std::unique_ptr<CUtilities> Utilities;
  // String 1052, a blank and the version text; built once, at construction.
  AnsiString CaptionText;

  // True when a running process's executable bears exactly that base name (letter case
  // significant). Only the first 1024 process identifiers are examined; without the
  // process-status library, or when the process list cannot be read, answers false.
  static bool IsProcessRunning(const AnsiString& name);

  void HideAllPanels();
  // true: the progress panel replaces the commands, clip 2001 plays, the gauge is at 0 and the
  // labels read strings 1000 and 1001. false: the commands return and the clip stops.
  void ShowProgress(bool on);
  // Handles the end of a job (1124, 1125) and its progress (1127); passes every other
  // message on.
  void WndProc(TMessage& message) override;
  void EnableDriveButtons(bool on);
  void DisableDatabaseButtons();
  void BuildCaption();

  // Handlers bound by the form resource.
  void Button6Click(TObject* Sender);
  void Button7Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void BTN_EXITClick(TObject* Sender);
  void Esci1Click(TObject* Sender);
  void Button5Click(TObject* Sender);
  void BTN_BckClick(TObject* Sender);
  void BTN_RestoreClick(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void BTN_QelRunClick(TObject* Sender);
  void BTN_ImpdrvClick(TObject* Sender);
  void BTN_SPClick(TObject* Sender);
  void BTN_DbMngClick(TObject* Sender);
  void Button4Click(TObject* Sender);

private:
  void BindControls();
  void BindHandlers();
  void ShowManualChoice();
  void RefuseWhileProductRuns();
  // The last part of the four archive commands: shows the dialog (with the archive filter)
  // and, unless the user cancels, the progress panel and a worker for the job. failedString
  // is the string-table line that names the job when it fails; check is what the worker makes
  // sure of before it extracts.
  void StartJob(std::int32_t operation, int failedString, TOpenDialog* dialog, const AnsiString& folder,
                TArchiveCheck check = TArchiveCheck::None);
  void ShowJobEnd(unsigned operation);
  // The failure box: the line naming the job, in the chosen language, then why it failed.
  void ShowJobFailure(const AnsiString& reason);
  // The string-table line of the running (or latest) job's failure.
  int failedJobString_ = 0;
  void ShowJobProgress(TWParam percent);
  // The client id of the catalogue's qel_system row; string 1009 and an empty text when the
  // table has no row.
  AnsiString ReadClientId(const AnsiString& databaseFile);
  // Starts the program (or batch file) without waiting, from folder as the current folder,
  // and asks the application to end.
  void StartAndEnd(const AnsiString& program, const AnsiString& folder);
};

extern TForm1* Form1;
