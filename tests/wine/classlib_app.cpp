// A program of the class library's own Windows check: one form, loaded from the form text
// below, with the controls the catalogue windows use (a report list view with the two thumb
// images, a hidden column, custom sort and selection events; an edit, a memo, a combo box with
// an edit field, a check box; the open and save dialogs; a message box and a message dialog
// whose text holds a path too long for one line; a hidden panel listed after the list view,
// shown over it as a busy panel is). Each event shows in a label, so the
// UI driver's check (driver-check.sh) sees what the Win32 backend raised and when.
#include <string>

#include "classlib/ComCtrls.h"
#include "classlib/Dialogs.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "classlib/SysUtils.h"

namespace {

// Form text read by LoadFromText in the constructor. Each object name and each On... handler name
// here must match a string passed to Bind or BindHandler there. The Key column has Width 0, so it
// is hidden. SmallImages names ImageList1 before that object appears in the text.
const char kFormText[] = R"(
object KitCheck: TForm
  Caption = 'Kit Controls'
  ClientWidth = 560
  ClientHeight = 300
  Position = poDesigned
  Left = 40
  Top = 40
  object LvFiles: TListView
    Left = 8
    Top = 8
    Width = 300
    Height = 130
    Columns = <
      item
        Caption = 'Name'
        Width = 120
      end
      item
        Caption = 'Size'
        Width = 70
      end
      item
        Caption = 'Key'
        Width = 0
      end>
    HideSelection = False
    ReadOnly = True
    RowSelect = True
    SmallImages = ImageList1
    ViewStyle = vsReport
    OnColumnClick = LvFilesColumnClick
    OnCompare = LvFilesCompare
    OnSelectItem = LvFilesSelectItem
  end
  object LblState: TLabel
    Left = 8
    Top = 146
    Width = 300
    Height = 16
    AutoSize = False
    Caption = 'idle'
  end
  object LblList: TLabel
    Left = 8
    Top = 166
    Width = 540
    Height = 16
    AutoSize = False
    Caption = ''
  end
  object EdName: TEdit
    Left = 320
    Top = 8
    Width = 110
    Height = 21
    Text = 'old'
    OnChange = EdNameChange
  end
  object CbModel: TComboBox
    Left = 440
    Top = 8
    Width = 110
    Height = 21
    OnChange = CbModelChange
  end
  object CkKeep: TCheckBox
    Left = 320
    Top = 40
    Width = 110
    Height = 17
    Caption = 'Keep'
    OnClick = CkKeepClick
  end
  object MmNotes: TMemo
    Left = 320
    Top = 64
    Width = 230
    Height = 74
    ScrollBars = ssVertical
    OnChange = MmNotesChange
  end
  object BtnFill: TButton
    Left = 8
    Top = 192
    Width = 100
    Height = 25
    Caption = 'Fill'
    OnClick = BtnFillClick
  end
  object BtnAdd: TButton
    Left = 116
    Top = 192
    Width = 100
    Height = 25
    Caption = 'Add'
    OnClick = BtnAddClick
  end
  object BtnMark: TButton
    Left = 224
    Top = 192
    Width = 100
    Height = 25
    Caption = 'Mark'
    OnClick = BtnMarkClick
  end
  object BtnProgram: TButton
    Left = 332
    Top = 192
    Width = 100
    Height = 25
    Caption = 'Program'
    OnClick = BtnProgramClick
  end
  object BtnClear: TButton
    Left = 440
    Top = 192
    Width = 100
    Height = 25
    Caption = 'Clear'
    OnClick = BtnClearClick
  end
  object BtnOpen: TButton
    Left = 8
    Top = 228
    Width = 100
    Height = 25
    Caption = 'Open'
    OnClick = BtnOpenClick
  end
  object BtnSave: TButton
    Left = 116
    Top = 228
    Width = 100
    Height = 25
    Caption = 'Save'
    OnClick = BtnSaveClick
  end
  object BtnLongBox: TButton
    Left = 224
    Top = 228
    Width = 100
    Height = 25
    Caption = 'Long box'
    OnClick = BtnLongBoxClick
  end
  object BtnLongAsk: TButton
    Left = 332
    Top = 228
    Width = 100
    Height = 25
    Caption = 'Long question'
    OnClick = BtnLongAskClick
  end
  object BtnBusy: TButton
    Left = 440
    Top = 228
    Width = 100
    Height = 25
    Caption = 'Busy'
    OnClick = BtnBusyClick
  end
  object PnlBusy: TPanel
    Left = 60
    Top = 40
    Width = 200
    Height = 60
    Caption = 'Busy...'
    Color = clRed
    Font.Color = clWhite
    Visible = False
  end
  object ImageList1: TImageList
    Width = 16
    Height = 16
  end
  object OpenDlg: TOpenDialog
  end
  object SaveDlg: TSaveDialog
  end
end
)";

// The form's fields start as null and are filled by Bind from the components loaded out of
// kFormText.
class TKitCheck : public TForm {
public:
  // Load first, then bind components and handlers, then EndLoad, and only after that add images
  // and combo items.
  explicit TKitCheck(TComponent* owner) : TForm(owner) {
    LoadFromText("KITCHECK", kFormText);
    Bind("LvFiles", LvFiles);
    Bind("LblState", LblState);
    Bind("LblList", LblList);
    Bind("EdName", EdName);
    Bind("CbModel", CbModel);
    Bind("CkKeep", CkKeep);
    Bind("MmNotes", MmNotes);
    Bind("PnlBusy", PnlBusy);
    Bind("ImageList1", ImageList1);
    Bind("OpenDlg", OpenDlg);
    Bind("SaveDlg", SaveDlg);
    // The buttons need no field. Each is bound into a local pointer that is then dropped, and the
    // buttons act only through the click handlers bound below.
    for (const char* name :
         {"BtnFill", "BtnAdd", "BtnMark", "BtnProgram", "BtnClear", "BtnOpen", "BtnSave", "BtnLongBox", "BtnLongAsk", "BtnBusy"}) {
      TButton* button = nullptr;
      Bind(name, button);
    }
    BindHandler("LvFilesColumnClick", &TKitCheck::LvFilesColumnClick);
    BindHandler("LvFilesCompare", &TKitCheck::LvFilesCompare);
    BindHandler("LvFilesSelectItem", &TKitCheck::LvFilesSelectItem);
    BindHandler("EdNameChange", &TKitCheck::EdNameChange);
    BindHandler("CbModelChange", &TKitCheck::CbModelChange);
    BindHandler("CkKeepClick", &TKitCheck::CkKeepClick);
    BindHandler("MmNotesChange", &TKitCheck::MmNotesChange);
    BindHandler("BtnFillClick", &TKitCheck::BtnFillClick);
    BindHandler("BtnAddClick", &TKitCheck::BtnAddClick);
    BindHandler("BtnMarkClick", &TKitCheck::BtnMarkClick);
    BindHandler("BtnProgramClick", &TKitCheck::BtnProgramClick);
    BindHandler("BtnClearClick", &TKitCheck::BtnClearClick);
    BindHandler("BtnOpenClick", &TKitCheck::BtnOpenClick);
    BindHandler("BtnSaveClick", &TKitCheck::BtnSaveClick);
    BindHandler("BtnLongBoxClick", &TKitCheck::BtnLongBoxClick);
    BindHandler("BtnLongAskClick", &TKitCheck::BtnLongAskClick);
    BindHandler("BtnBusyClick", &TKitCheck::BtnBusyClick);
    EndLoad();
    // The order gives THUMB_DOWN index 0 and THUMB_UP index 1, the numbers AddRow passes as image.
    ImageList1->AddResource("THUMB_DOWN");
    ImageList1->AddResource("THUMB_UP");
    CbModel->Items->Add("one");
    CbModel->Items->Add("two");
  }

private:
  TListView* LvFiles = nullptr;
  TLabel *LblState = nullptr, *LblList = nullptr;
  TEdit* EdName = nullptr;
  TComboBox* CbModel = nullptr;
  TCheckBox* CkKeep = nullptr;
  TMemo* MmNotes = nullptr;
  TPanel* PnlBusy = nullptr;
  TImageList* ImageList1 = nullptr;
  TOpenDialog* OpenDlg = nullptr;
  TSaveDialog* SaveDlg = nullptr;
  // Counts of OnChange events per control. added_ numbers the rows BtnAdd makes.
  int editChanges_ = 0, comboChanges_ = 0, memoChanges_ = 0, added_ = 0;
  // Column the last sort used, 0 being Name. LvFilesCompare reads it together with descending_.
  int sortColumn_ = 0;
  bool descending_ = false;

  // Replaces the state label's text, so it shows only the latest event.
  void Report(const AnsiString& text) { LblState->Caption = text; }
  // Appends to the list label with a space between events, so "+alpha" then "-alpha" reads "+alpha
  // -alpha".
  void LogList(const AnsiString& event) {
    LblList->Caption = LblList->Caption.Get().empty() ? event : LblList->Caption.Get() + " " + event;
  }

  // A row whose fields are all set after Add, one Add at a time (no batch).
  void AddRow(const AnsiString& name, const AnsiString& size, const AnsiString& key, int image) {
    TListItem* item = LvFiles->Items->Add();
    item->Caption = name;
    // SubItems[0] is Size and SubItems[1] is Key, in column order. Cell maps column n to
    // SubItems[n-1].
    item->SubItems.push_back(size);
    item->SubItems.push_back(key);
    item->ImageIndex = image;
    item->Update();
  }

  void BtnFillClick(TObject*) {
    // Clears first, so repeated Fill clicks still leave exactly three rows.
    LvFiles->Items->Clear();
    AddRow("alpha", "10", "k1", 0);
    AddRow("beta", "20", "k2", 1);
    AddRow("gamma", "30", "k3", 0);
    Report("filled");
  }
  void BtnAddClick(TObject*) {
    // Pre-increment makes the first added row "extra1", then "extra2". Every added row shares size
    // "5" and key "k9".
    AddRow("extra" + IntToStr(++added_), "5", "k9", 1);
    Report("added");
  }
  void BtnMarkClick(TObject*) {
    // Does nothing when no row is selected. Each click on the same row adds another star, e.g.
    // "alpha**".
    if (TListItem* item = LvFiles->Selected()) {
      item->Caption = item->Caption + "*";
      // Overwrites the Size cell, which a later sort on column 1 then compares as text.
      item->SubItems[0] = "marked";
      item->Update();
    }
  }
  void BtnClearClick(TObject*) { LvFiles->Items->Clear(); }
  void BtnBusyClick(TObject*) { PnlBusy->Visible = !PnlBusy->Visible; }
  // Changes made by the program: none of them raises OnChange, the check box's OnClick runs.
  void BtnProgramClick(TObject*) {
    EdName->Text = "set by program";
    // Index 1 is "two", the second item added in the constructor.
    CbModel->ItemIndex = 1;
    MmNotes->SetText("from\r\nthe program");
    CkKeep->Checked = !CkKeep->Checked;
    // Shows the three OnChange counters after the program's changes. If they match the values from
    // before the click, none of those changes counted.
    LogList("changes " + IntToStr(editChanges_) + " " + IntToStr(comboChanges_) + " " + IntToStr(memoChanges_));
  }

  void LvFilesSelectItem(TObject*, TListItem* item, bool selected) {
    // A "+" marks a selection and a "-" a deselection. A null item is logged as "?".
    LogList((selected ? "+" : "-") + (item ? item->Caption : AnsiString("?")));
  }
  void LvFilesColumnClick(TObject*, TListColumn* column) {
    // A click on the current column flips the order, and any other column starts ascending.
    // Because sortColumn_ starts at 0, the very first click on Name sorts descending: 0 == 0 turns
    // false into true.
    descending_ = column->Index() == sortColumn_ ? !descending_ : false;
    sortColumn_ = column->Index();
    // The sort state must be set before CustomSort, since CustomSort calls LvFilesCompare, which
    // reads it.
    LvFiles->CustomSort();
    LogList("c" + IntToStr(column->Index()));
  }
  static const AnsiString& Cell(TListItem* item, int column) {
    // at() throws std::out_of_range if a row has fewer subitems than the column needs. Rows made
    // by AddRow always have two.
    return column == 0 ? item->Caption : item->SubItems.at(size_t(column - 1));
  }
  void LvFilesCompare(TObject*, TListItem* a, TListItem* b, int, int& compare) {
    // Cells compare as text, so Size "5" sorts after "30" in ascending order because '5' is
    // greater than '3'.
    compare = Cell(a, sortColumn_).compare(Cell(b, sortColumn_));
    // Negating the result reverses the order without a second compare.
    if (descending_)
      compare = -compare;
  }

  // The count is incremented before it is shown, so the first change reads "edit 1: ...".
  void EdNameChange(TObject*) { Report("edit " + IntToStr(++editChanges_) + ": " + EdName->Text.Get()); }
  void CbModelChange(TObject*) {
    Report("combo " + IntToStr(++comboChanges_) + ": " + CbModel->Text.Get() + " at " + IntToStr(CbModel->ItemIndex));
  }
  void MmNotesChange(TObject*) {
    // Reports the memo's line count, so a two-line text shows "2 lines".
    Report("memo " + IntToStr(++memoChanges_) + ": " + IntToStr(MmNotes->Lines->Count()) + " lines");
  }
  // Reads Checked after the click has changed it.
  void CkKeepClick(TObject*) { Report(CkKeep->Checked ? "keep on" : "keep off"); }

  void BtnOpenClick(TObject*) {
    // The filter holds description|pattern pairs, two of them here.
    OpenDlg->Filter = "Sample data (*.bin)|*.BIN|All files (*.*)|*.*";
    // OR adds the flag and keeps the other options. Repeated clicks leave it set once.
    OpenDlg->Options = OpenDlg->Options | OpenOption(ofFileMustExist);
    // FileName is read only when Execute returns true. Otherwise the cancel text is shown.
    Report(OpenDlg->Execute() ? "opened: " + OpenDlg->FileName : AnsiString("open cancelled"));
  }
  void BtnSaveClick(TObject*) {
    SaveDlg->Filter = "Sample data (*.bin)|*.BIN";
    // Set on every click, so each Save again proposes "proposed.bin" rather than the last name
    // chosen.
    SaveDlg->FileName = "proposed.bin";
    SaveDlg->Options = SaveDlg->Options | OpenOption(ofOverwritePrompt);
    Report(SaveDlg->Execute() ? "saved: " + SaveDlg->FileName : AnsiString("save cancelled"));
  }

  // A path of 320 characters without a blank, in a box (the system's message box) and in a
  // question whose buttons the system's box lacks (a dialog of the class library's own).
  static AnsiString LongPath() {
    // Length 25 + 140 + 1 + 140 + 14 = 320.
    return "K:\\QEL_Korvella\\Database\\" + std::string(140, 'a') + "\\" + std::string(140, 'b') +
           "\\qel-export.db";
  }
  void BtnLongBoxClick(TObject*) {
    // The "\n" keeps the first line short. The path itself has no blank to break at.
    ShowMessage("Backup non riuscito.\nError Adding File: 1 file is missing from the archive: " + LongPath() +
                ". The archive holds every other file.");
    Report("long box closed");
  }
  void BtnLongAskClick(TObject*) {
    const TModalResult answer =
        MessageDlg("File name is too long: " + LongPath(), mtConfirmation, Buttons(mbAbort, mbIgnore));
    // Any result other than mrIgnore is reported as abort.
    Report(answer == mrIgnore ? "long question: ignore" : "long question: abort");
  }
};

}  // namespace

int main() {
  // Initialize runs before the form is created, and Run processes events until the application
  // ends.
  Application->Initialize();
  Application->Title = "Kit Controls";
  TKitCheck* form = nullptr;
  Application->CreateForm(form);
  Application->Run();
  return 0;
}
