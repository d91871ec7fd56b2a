// A small form with the controls the programs use, for looking at the Win32 backend under
// Wine (not shipped): panels, labels, buttons, a drive list, a combo box, a list view with
// images, a gauge fed by posted messages from a worker, the animation clip and a menu.
#include <thread>

#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FileCtrl.h"
#include "classlib/Forms.h"
#include "classlib/Gauges.h"
#include "classlib/Localizer.h"
#include "classlib/Menus.h"
#include "classlib/Resources.h"
#include "classlib/StdCtrls.h"

namespace {

// The description is parsed by LoadFromText. Every object name must match a Bind call in the
// constructor, and every On... value must match a BindHandler name.
const char kDemoForm[] = R"(object DemoForm: TForm
  Caption = 'Kit demo'
  ClientWidth = 420
  ClientHeight = 300
  BorderStyle = bsToolWindow
  BorderIcons = [biSystemMenu]
  Position = poDesktopCenter
  Color = clSkyBlue
  Font.Name = 'Tahoma'
  Font.Height = -11
  Menu = MainMenu1
  object Top: TPanel
    Align = alTop
    Height = 41
    Color = clMoneyGreen
    object Title: TLabel
      Left = 8
      Top = 12
      Width = 200
      Height = 16
      Caption = 'Rilevamento QEL KORVELLA'
      Font.Color = clNavy
      Font.Style = [fsBold]
    end
    object Ask: TButton
      Left = 300
      Top = 4
      Width = 113
      Height = 33
      Caption = 'Chiedi dal thread'
      WordWrap = True
      OnClick = AskClick
    end
  end
  object Work: TPanel
    Left = 8
    Top = 48
    Width = 404
    Height = 244
    Color = clMoneyGreen
    object Clip: TAnimate
      Left = 8
      Top = 8
      Width = 120
      Height = 32
      Color = clWhite
    end
    object Gauge: TProgressGauge
      Left = 136
      Top = 16
      Width = 260
      Height = 17
      ForeColor = clNavy
    end
    object Msg: TLabel
      Left = 8
      Top = 48
      Width = 388
      Height = 28
      Alignment = taCenter
      WordWrap = True
      Caption = 'Attendere Prego ...'
      Font.Color = clRed
    end
    object Drives: TDriveComboBox
      Left = 8
      Top = 84
      Width = 145
      Height = 21
    end
    object Makes: TComboBox
      Left = 160
      Top = 84
      Width = 145
      Height = 21
      Items.Strings = (
        '<Seleziona>'
        'FIAT'
        'LANCIA')
      ItemIndex = 0
    end
    object Rows: TListView
      Left = 8
      Top = 112
      Width = 388
      Height = 84
      SmallImages = Images
      Columns = <
        item
          Caption = 'Nome'
          Width = 90
        end
        item
          Caption = 'Descrizione'
          Width = 260
        end>
      OnColumnClick = RowsColumnClick
    end
    object Check: TCheckBox
      Left = 8
      Top = 204
      Width = 150
      Height = 17
      Caption = 'Ricerca Manuale'
    end
    object Run: TButton
      Left = 283
      Top = 202
      Width = 113
      Height = 33
      Caption = 'Avvia'
      OnClick = RunClick
    end
  end
  object Images: TImageList
  end
  object MainMenu1: TMainMenu
    object F1: TMenuItem
      Caption = 'File'
      object Languages: TMenuItem
        Caption = 'Lingue'
      end
      object Esci1: TMenuItem
        Caption = 'Esci'
        OnClick = EsciClick
      end
    end
  end
end
)";

// This message carries a progress percentage in WParam from the worker thread to the form.
constexpr unsigned kProgress = WM_USER + 103;

class DemoForm : public TForm {
public:
  TPanel *Top = nullptr, *Work = nullptr;
  TLabel *Title = nullptr, *Msg = nullptr;
  TButton *Ask = nullptr, *Run = nullptr;
  TAnimate* Clip = nullptr;
  TProgressGauge* Gauge = nullptr;
  TDriveComboBox* Drives = nullptr;
  TComboBox* Makes = nullptr;
  TListView* Rows = nullptr;
  TCheckBox* Check = nullptr;
  TImageList* Images = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem *F1 = nullptr, *Languages = nullptr, *Esci1 = nullptr;
  // The flag flips on each column click and selects the sort direction.
  bool descending = false;

  explicit DemoForm(TComponent* owner) : TForm(owner) {
    // The code after EndLoad uses Localizer, Images, Rows and Clip, so the Bind and BindHandler
    // calls must come before it.
    LoadFromText("DEMO", kDemoForm);
    Bind("Top", Top);
    Bind("Work", Work);
    Bind("Title", Title);
    Bind("Msg", Msg);
    Bind("Ask", Ask);
    Bind("Run", Run);
    Bind("Clip", Clip);
    Bind("Gauge", Gauge);
    Bind("Drives", Drives);
    Bind("Makes", Makes);
    Bind("Rows", Rows);
    Bind("Check", Check);
    Bind("Images", Images);
    Bind("MainMenu1", MainMenu1);
    Bind("F1", F1);
    Bind("Languages", Languages);
    Bind("Esci1", Esci1);
    BindHandler("AskClick", &DemoForm::AskClick);
    BindHandler("RunClick", &DemoForm::RunClick);
    BindHandler("EsciClick", &DemoForm::EsciClick);
    BindHandler("RowsColumnClick", &DemoForm::RowsColumnClick);
    EndLoad();
    Localizer->FillLanguageMenu(Languages);
    // The images take indexes 0 and 1 in the order they are added. AddRow's image argument refers
    // to these indexes.
    Images->AddResource("THUMB_DOWN");
    Images->AddResource("THUMB_UP");
    AddRow("ECU-1", "Centralina di prova", 1);
    AddRow("ECU-2", "Driver mancante", 0);
    Clip->ResId = 2001;
    Clip->Play(0, -1, 0);
  }

  // The caption becomes the first column and the description the first sub-item, then Update
  // refreshes the row.
  void AddRow(const char* name, const char* description, int image) {
    TListItem* row = Rows->Items->Add();
    row->Caption = name;
    row->SubItems.push_back(description);
    row->ImageIndex = image;
    row->Update();
  }

  // The clip is switched to another resource, then a detached worker posts 21 progress messages, 0
  // to 100 in steps of 5, one every 100 ms. Only the window handle is captured, so the controls
  // are changed by WndProc on the form's own thread.
  void RunClick(TObject*) {
    Clip->ResId = 2000;
    Clip->Play(0, -1, 0);
    THandle self = Handle();
    std::thread([self] {
      for (int p = 0; p <= 100; p += 5) {
        PostMessage(self, kProgress, TWParam(p), p);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }).detach();
  }
  // main replaces these buttons with three when the argument is "ask3", before the loop starts.
  TMsgDlgButtons askButtons = Buttons(mbAbort, mbIgnore);
  // The question is asked on a worker thread, and the answer goes back to the form as WM_USER + 1.
  // The lambda captures this, so the form must outlive the thread.
  void AskClick(TObject*) {
    std::thread([this] {
      TModalResult r = MessageDlg("disk.bin. File processing error, possibly disk is full", mtConfirmation,
                                  askButtons, 0);
      PostMessage(this, WM_USER + 1, TWParam(r), 0);
    }).detach();
  }
  void EsciClick(TObject*) { Close(); }
  void RowsColumnClick(TObject*, TListColumn*) {
    descending = !descending;
    // The compare is reinstalled with the flipped direction and orders rows by caption only.
    Rows->OnCompare = [this](TObject*, TListItem* a, TListItem* b, int, int& c) {
      c = descending ? b->Caption.compare(a->Caption) : a->Caption.compare(b->Caption);
    };
    Rows->CustomSort();
  }

  void WndProc(TMessage& m) override {
    if (m.Msg == kProgress) {
      // The percentage travels in WParam, and the gauge and the label both show it.
      Gauge->Progress = int(m.WParam);
      Msg->Caption = "Backup in corso " + std::to_string(m.WParam) + "%";
      return;
    }
    // WM_USER + 2 is posted by main once per argument. A WParam of 2 asks on this thread, 1 clicks
    // Ask and 0 clicks Run.
    if (m.Msg == WM_USER + 2) {
      if (m.WParam == 2)
        MessageDlg("asked on the user-interface thread", mtConfirmation, askButtons, 0);
      else
        (m.WParam ? Ask : Run)->Click();
      return;
    }
    if (m.Msg == WM_USER + 1) {
      // This shows the worker's modal result as a number.
      Msg->Caption = "Risposta: " + std::to_string(m.WParam);
      return;
    }
    TForm::WndProc(m);
  }
};

} // namespace

// Arguments "run" and "ask" press the buttons of the same name once the loop runs, so that
// a screenshot shows the gauge moving or a worker's question.
int main(int argc, char** argv) {
  // Any std::exception thrown during setup or from the loop is shown by the application instead of
  // escaping main.
  try {
    Localizer->Init("", "");
    Application->Initialize();
    Application->Title = "Kit demo";
    DemoForm* form = nullptr;
    // CreateForm fills in the form pointer, which the loop below uses.
    Application->CreateForm(form);
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg == "ask3")
        form->askButtons = Buttons(mbAbort, mbRetry, mbIgnore);
      // "run" posts 0 and "askui" posts 2. Every other argument, "ask" and "ask3" included, posts
      // 1. The messages are handled once Run starts the loop.
      PostMessage(form->Handle(), WM_USER + 2, arg == "run" ? 0 : arg == "askui" ? 2 : 1, 0);
    }
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(&e);
  }
  return 0;
}
