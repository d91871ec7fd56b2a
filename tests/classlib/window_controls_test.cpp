// The controls' behaviour the catalogue windows rely on, on the headless backend: check boxes
// whose state the program changes, combo boxes with an edit field, memos, list views in
// report style (selection events, removal of the selected row, sorting, batches), a modal
// tool window with modal results, each kind of question with its own scripted answers, and
// a form's OnDestroy running while the derived form still stands.
#include <gtest/gtest.h>

#include <memory>

#include "classlib/ComCtrls.h"
#include "classlib/Dialogs.h"
#include "classlib/Forms.h"
#include "classlib/Interaction.h"
#include "classlib/StdCtrls.h"

namespace {

// The ID column has width 0 to hide it. BTN_DB_CLOSE's ModalResult of 1 is what a later test
// expects back as mrOk.
const char kCatalogueForm[] = R"(object Catalogue: TForm
  Caption = 'Database Management'
  ClientWidth = 762
  ClientHeight = 386
  BorderStyle = bsToolWindow
  BorderIcons = []
  Position = poDesktopCenter
  OnDestroy = FormDestroy
  object CBIgnoreMD5: TCheckBox
    Caption = 'Ricerca Manuale'
    OnClick = CBIgnoreMD5Click
  end
  object MarcaCB: TComboBox
    Style = csDropDown
    OnChange = MarcaCBChange
  end
  object T_DESC: TMemo
    OnChange = T_DESCChange
  end
  object DrvList: TListView
    ViewStyle = vsReport
    ReadOnly = True
    RowSelect = True
    HideSelection = False
    SmallImages = ImageList1
    Columns = <
      item
        Caption = 'Nome'
        Width = 90
      end
      item
        Caption = 'Descrizione'
        Width = 260
      end
      item
        Caption = 'ID'
        Width = 0
      end>
    OnColumnClick = DrvListColumnClick
    OnCompare = DrvListCompare
    OnSelectItem = DrvListSelectItem
  end
  object ImageList1: TImageList
  end
  object BTN_DB_CLOSE: TButton
    Caption = 'Chiudi'
    ModalResult = 1
  end
  object DB_OD: TOpenDialog
  end
  object SD_DB: TSaveDialog
  end
end
)";

struct Log {
  std::vector<AnsiString> events;
};

// The handlers record events in the log, while Names and TakeEvents let the tests read the list
// and the events.
class CatalogueForm : public TForm {
public:
  TCheckBox* CBIgnoreMD5 = nullptr;
  TComboBox* MarcaCB = nullptr;
  TMemo* T_DESC = nullptr;
  TListView* DrvList = nullptr;
  TImageList* ImageList1 = nullptr;
  TButton* BTN_DB_CLOSE = nullptr;
  TOpenDialog* DB_OD = nullptr;
  TSaveDialog* SD_DB = nullptr;
  // Kept outside the form, so a test can read what the form did while it went away.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  // This is the column the last click sorted by. Together with descending, it decides how
  // DrvListCompare orders rows.
  int sortColumn = 0;
  bool descending = false;

  CatalogueForm() : TForm(nullptr) {
    LoadFromText("CATALOGUE", kCatalogueForm);
    Bind("CBIgnoreMD5", CBIgnoreMD5);
    Bind("MarcaCB", MarcaCB);
    Bind("T_DESC", T_DESC);
    Bind("DrvList", DrvList);
    Bind("ImageList1", ImageList1);
    Bind("BTN_DB_CLOSE", BTN_DB_CLOSE);
    Bind("DB_OD", DB_OD);
    Bind("SD_DB", SD_DB);
    BindHandler("FormDestroy", &CatalogueForm::FormDestroy);
    BindHandler("CBIgnoreMD5Click", &CatalogueForm::CBIgnoreMD5Click);
    BindHandler("MarcaCBChange", &CatalogueForm::MarcaCBChange);
    BindHandler("T_DESCChange", &CatalogueForm::T_DESCChange);
    BindHandler("DrvListColumnClick", &CatalogueForm::DrvListColumnClick);
    BindHandler("DrvListCompare", &CatalogueForm::DrvListCompare);
    BindHandler("DrvListSelectItem", &CatalogueForm::DrvListSelectItem);
    EndLoad();
  }

  void Note(const AnsiString& event) { log->events.push_back(event); }
  // The handler reads the list control and its row count, so it fails if the derived form's
  // controls are already gone when OnDestroy runs.
  void FormDestroy(TObject*) { Note("destroy " + DrvList->Name() + " " + std::to_string(DrvList->Items->Count())); }
  void CBIgnoreMD5Click(TObject*) { Note(CBIgnoreMD5->Checked ? "checked" : "unchecked"); }
  // The text and the index are recorded as they stand when OnChange fires.
  void MarcaCBChange(TObject*) { Note("change " + MarcaCB->Text.Get() + " " + std::to_string(MarcaCB->ItemIndex)); }
  void T_DESCChange(TObject*) { Note("memo"); }
  // A click on the current column flips the direction, and any other column starts ascending. From
  // the start, a click on column 1 gives ascending, and a second click on it gives descending.
  void DrvListColumnClick(TObject*, TListColumn* column) {
    descending = column->Index() == sortColumn && !descending;
    sortColumn = column->Index();
    DrvList->CustomSort();
  }
  void DrvListCompare(TObject*, TListItem* a, TListItem* b, int, int& compare) {
    // Column 0 compares captions, and column n compares sub-item n-1. Every row added by AddRow
    // has two sub-items, so columns 0 to 2 are valid.
    auto text = [this](TListItem* row) { return sortColumn == 0 ? row->Caption : row->SubItems.at(size_t(sortColumn - 1)); };
    // Swapping the operands turns ascending order into descending.
    compare = descending ? text(b).compare(text(a)) : text(a).compare(text(b));
  }
  void DrvListSelectItem(TObject*, TListItem* row, bool selected) {
    Note((selected ? "select " : "leave ") + row->Caption);
  }

  // The tag is stored twice: as text in the hidden ID column and as the row's Data.
  TListItem* AddRow(const AnsiString& name, const AnsiString& description, int image, std::intptr_t tag) {
    TListItem* row = DrvList->Items->Add();
    row->Caption = name;
    row->SubItems.push_back(description);
    row->SubItems.push_back(std::to_string(tag));
    row->ImageIndex = image;
    row->Data = tag;
    return row;
  }
  std::vector<AnsiString> Names() const {
    std::vector<AnsiString> names;
    for (int i = 0; i < DrvList->Items->Count(); ++i)
      names.push_back(DrvList->Items->Item(i)->Caption);
    return names;
  }
  // exchange returns the events gathered so far and leaves the log empty.
  std::vector<AnsiString> TakeEvents() { return std::exchange(log->events, {}); }
};

using Events = std::vector<AnsiString>;

TEST(WindowCheckBox, EveryChangeOfTheStateRaisesOnClickOnce) {
  CatalogueForm form;
  EXPECT_TRUE(form.TakeEvents().empty()) << "loading raises nothing";
  // The events expected are "checked" from this assignment, nothing from the repeat, and
  // "unchecked" from the click. The disabled click adds nothing, and the final assignment adds
  // "checked".
  form.CBIgnoreMD5->Checked = true;   // the program's change
  form.CBIgnoreMD5->Checked = true;   // no change: nothing
  form.CBIgnoreMD5->Click();          // the user's click toggles
  form.CBIgnoreMD5->Enabled = false;
  form.CBIgnoreMD5->Click();          // a disabled box takes no click
  form.CBIgnoreMD5->Checked = true;   // the program may change a disabled box
  EXPECT_EQ(form.TakeEvents(), (Events{"checked", "unchecked", "checked"}));
  EXPECT_TRUE(form.CBIgnoreMD5->Checked);
}

TEST(WindowComboBox, TextAndIndexAgreeAndOnlyTheUserRaisesOnChange) {
  CatalogueForm form;
  TComboBox* box = form.MarcaCB;
  box->Items->Assign({"<Seleziona>", "ALFA", "FIAT"});
  // Index 2 selects "FIAT", and the text follows it.
  box->ItemIndex = 2;
  EXPECT_EQ(box->Text.Get(), "FIAT");
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* text;
    int index;
  };
  const Step steps[] = {
      {"entries replaced: the text follows the index", [&] { box->Items->Assign({"<Seleziona>", "BMW", "OPEL"}); }, "OPEL", 2},
      {"one entry replaced", [&] { box->Items->Put(2, "SAAB"); }, "SAAB", 2},
      {"fewer entries than the index", [&] { box->Items->Assign({"<Seleziona>"}); }, "", -1},
      {"entry 0 chosen by the program", [&] { box->ItemIndex = 0; }, "<Seleziona>", 0},
      {"a text of the list set by the program", [&] { box->Items->Add("VW"); box->Text = "VW"; }, "VW", 1},
      {"a text not in the list", [&] { box->Text = "Lancia"; }, "Lancia", -1},
      {"entries added keep a typed text", [&] { box->Items->Add("SEAT"); }, "Lancia", -1},
      {"emptied", [&] { box->Items->Clear(); }, "", -1},
      {"index out of range", [&] { box->Items->Add("A"); box->ItemIndex = 5; }, "", -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(box->Text.Get(), s.text);
    EXPECT_EQ(box->ItemIndex, s.index);
  }
  // None of the program's changes above may raise OnChange.
  EXPECT_TRUE(form.TakeEvents().empty()) << "the program's changes raise no OnChange";

  box->Items->Assign({"<Seleziona>", "FIAT"});
  // Each typed text raises OnChange with ItemIndex set to the entry it names, or to -1 when it
  // names none.
  box->UserSetText("FI");     // typed, no entry
  box->UserSetText("FIAT");   // typed until it names an entry
  box->UserSelect(0);         // picked from the list
  EXPECT_EQ(form.TakeEvents(), (Events{"change FI -1", "change FIAT 1", "change <Seleziona> 0"}));

  // Without an edit field, typed text is ignored, and a text that is not in the list leaves the
  // box empty with index -1.
  box->Style = csDropDownList;
  box->UserSetText("typed");  // no edit field: nothing
  box->Text = "nothing like it";
  EXPECT_EQ(box->Text.Get(), "");
  EXPECT_EQ(box->ItemIndex, -1);
  EXPECT_TRUE(form.TakeEvents().empty());
}

TEST(WindowMemo, TextJoinsTheLinesWithoutATrailingBreak) {
  CatalogueForm form;
  TMemo* memo = form.T_DESC;
  EXPECT_EQ(memo->Text(), "");
  memo->Lines->Add("Nota di Systab");
  EXPECT_EQ(memo->Text(), "Nota di Systab");
  memo->Lines->Add("");
  memo->Lines->Add("Descrizione");
  EXPECT_EQ(memo->Text(), "Nota di Systab\r\n\r\nDescrizione");
  // Text has no break after the last line, while Lines->Text keeps it.
  EXPECT_EQ(memo->Lines->Text(), "Nota di Systab\r\n\r\nDescrizione\r\n") << "the lines' text is unchanged";
  // SetText also splits on LF, and Text joins the lines back with CRLF.
  memo->SetText("a\nb\r\nc");
  EXPECT_EQ(memo->Lines->Count(), 3);
  EXPECT_EQ(memo->Text(), "a\r\nb\r\nc");
  EXPECT_TRUE(form.TakeEvents().empty()) << "the program's changes raise no OnChange";
  // Only the typed change raises OnChange, and it raises it once.
  memo->UserSetText("typed\r\nby hand");
  EXPECT_EQ(memo->Lines->Count(), 2);
  EXPECT_EQ(form.TakeEvents(), (Events{"memo"}));
  memo->Lines->Clear();
  EXPECT_EQ(memo->Text(), "");
}

TEST(WindowListView, SelectionEventsAndRemovalOfTheSelectedRow) {
  CatalogueForm form;
  TListView* list = form.DrvList;
  // A column described with width 0 keeps that width after loading.
  EXPECT_EQ(list->Columns->Items(2)->Width, 0) << "a hidden column keeps its width 0";
  EXPECT_FALSE(list->HideSelection);
  EXPECT_TRUE(list->RowSelect);
  EXPECT_EQ(list->SmallImages, form.ImageList1);

  form.AddRow("EDC15", "Bosch diesel", 1, 0);
  form.AddRow("ME7", "Bosch benzina", 0, 1);
  // This row with an empty caption is the placeholder, and it shows up later as the event "select
  // ".
  form.AddRow("", "Nessun Driver trovato.", 0, 0);
  EXPECT_EQ(list->Items->Item(1)->ImageIndex, 0);
  EXPECT_EQ(list->Items->Item(1)->Data, 1);
  // Changing the selection first reports the row being left, then the new one.
  list->UserSelect(1);
  list->UserSelect(0);
  // Deleting a row that is not selected raises nothing. Deleting the selected row raises its
  // "leave" and clears Selected.
  list->Items->Delete(1);  // not the selected row: nothing
  list->Items->Delete(0);  // the selected row
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(form.TakeEvents(), (Events{"select ME7", "leave ME7", "select EDC15", "leave EDC15"}));

  list->UserSelect(0);
  list->Items->Clear();
  // After the two deletions only the placeholder remains, at index 0.
  EXPECT_EQ(form.TakeEvents(), (Events{"select ", "leave "})) << "the placeholder row, then the clear";
  list->Items->Clear();  // nothing selected: nothing to tell
  form.AddRow("X", "x", 0, 0)->SetSelected(true);
  // Clearing the selection raises the "leave", so the Clear that follows has nothing left to
  // report.
  list->SetSelected(nullptr);
  list->Items->Clear();
  EXPECT_EQ(form.TakeEvents(), (Events{"select X", "leave X"}));
}

TEST(WindowListView, ColumnClicksSortWithTheCustomCompare) {
  CatalogueForm form;
  TListView* list = form.DrvList;
  // The three rows are added as a batch, in the order b, a, c.
  list->Items->BeginUpdate();
  form.AddRow("b", "2 due", 0, 10);
  form.AddRow("a", "3 tre", 0, 9);
  form.AddRow("c", "1 uno", 0, 8);
  list->Items->EndUpdate();
  // "a" is selected so the final checks can show that the selection follows its row through every
  // sort.
  list->UserSelect(1);
  struct Click {
    int column;
    std::vector<AnsiString> want;
  };
  const Click clicks[] = {
      {1, {"c", "b", "a"}},  // by the description, ascending
      {1, {"a", "b", "c"}},  // the same column again: descending
      {0, {"a", "b", "c"}},  // another column: ascending
      {2, {"b", "c", "a"}},  // keys sort as text: "10" < "8" < "9"
      {7, {"b", "c", "a"}},  // no such column: nothing
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.column);
    list->UserColumnClick(c.column);
    EXPECT_EQ(form.Names(), c.want);
  }
  EXPECT_EQ(list->Selected()->Caption, "a") << "sorting keeps the selected row";
  // After the last sort, "a" stands at index 2.
  EXPECT_EQ(list->ItemIndex(), 2);
}

TEST(WindowModal, AToolWindowEndsWithItsButtonsResult) {
  Interaction ui;
  CatalogueForm form;
  EXPECT_EQ(form.BorderStyle, bsToolWindow);
  EXPECT_EQ(form.BorderIcons, 0u) << "no system menu, no close box";
  // The first display runs the callback, whose button click ends it with ModalResult 1, which is
  // mrOk. The second display takes the queued mrNo.
  ui.PushModal([](TForm* f) { static_cast<CatalogueForm*>(f)->BTN_DB_CLOSE->Click(); });
  ui.PushModalResult(mrNo);
  EXPECT_EQ(form.ShowModal(), mrOk);
  // The form is hidden again once each modal display ends.
  EXPECT_FALSE(form.Visible) << "the modal display hides the form at its end";
  EXPECT_EQ(form.ShowModal(), mrNo);
  EXPECT_EQ(form.ShowModal(), mrCancel) << "nothing scripted: the display ends at once";
  // Each display is recorded with its kind, the form's caption and the form itself.
  auto shown = ui.History();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, Interaction::Kind::ShowModal);
  EXPECT_EQ(shown[0].caption, "Database Management");
  EXPECT_EQ(shown[0].form, &form);
}

TEST(WindowInteraction, EachKindOfQuestionTakesItsOwnAnswers) {
  Interaction ui;
  CatalogueForm form;
  // Scripted out of the order they are asked in: each question still gets its own.
  ui.PushSave("C:\\export\\1.ori");
  ui.PushOpen("K:\\ecu\\ori.bin");
  ui.PushText("descrizione");
  ui.PushResult(mrNo);
  ui.PushOpenCancel();
  ui.PushModalResult(mrOk);
  // The open queue holds the path and the Cancel. The message queue holds only mrNo.
  EXPECT_EQ(ui.Pending(Interaction::Kind::OpenDialog), 2);
  EXPECT_EQ(ui.Pending(Interaction::Kind::MessageBox), 1) << "boxes and message dialogs share one queue";

  // MessageBox takes mrNo from the queue it shares with MessageDlg.
  EXPECT_EQ(MessageBox("1020", "QEL", 4 /* MB_YESNO */), mrNo);
  EXPECT_TRUE(form.DB_OD->Execute());
  EXPECT_EQ(form.DB_OD->FileName, "K:\\ecu\\ori.bin");
  EXPECT_EQ(InputBox("c", "p", "default"), "descrizione");
  EXPECT_EQ(form.ShowModal(), mrOk);
  // The proposed file name is recorded in the history as the dialog's text and is then replaced by
  // the scripted path.
  form.SD_DB->FileName = "proposed.ori";
  EXPECT_TRUE(form.SD_DB->Execute());
  EXPECT_EQ(form.SD_DB->FileName, "C:\\export\\1.ori");
  EXPECT_FALSE(form.DB_OD->Execute()) << "the scripted Cancel";
  // A cancelled dialog leaves FileName as the previous answer set it.
  EXPECT_EQ(form.DB_OD->FileName, "K:\\ecu\\ori.bin");
  EXPECT_FALSE(form.SD_DB->Execute()) << "nothing left: Cancel";
  EXPECT_EQ(MessageDlg("?", mtConfirmation, Buttons(mbYes, mbNo)), mrYes) << "nothing left: the first button";
  for (auto kind : {Interaction::Kind::MessageDlg, Interaction::Kind::InputQuery, Interaction::Kind::OpenDialog,
                    Interaction::Kind::SaveDialog, Interaction::Kind::ShowModal})
    EXPECT_EQ(ui.Pending(kind), 0);

  auto shown = ui.History();
  // The history holds, in order: the box, open, input, modal, save, the cancelled open, the empty
  // save and the final message dialog.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown[4].kind, Interaction::Kind::SaveDialog);
  EXPECT_EQ(shown[4].text, "proposed.ori");
  ui.PushResult(mrOk);
  ui.PushModalResult(mrOk);
  // Clear empties both the history and the answers still queued.
  ui.Clear();
  EXPECT_TRUE(ui.History().empty());
  EXPECT_EQ(ui.Pending(Interaction::Kind::MessageDlg) + ui.Pending(Interaction::Kind::ShowModal), 0);
}

TEST(WindowForms, OnDestroySeesTheWholeFormWhenItIsFreed) {
  // The handler reads a control and a member of the derived form: freed by delete, by the
  // form's owner and by Release, the form still stands when it runs.
  auto* form = new CatalogueForm;
  form->AddRow("a", "b", 0, 0);
  // The test keeps its own reference to the log so it can be read after the form is freed.
  std::shared_ptr<Log> log = form->log;
  // Deleting the form directly runs OnDestroy while its one row is still present.
  delete form;
  EXPECT_EQ(std::exchange(log->events, {}), (Events{"destroy DrvList 1"}));
  {
    TComponent owner(nullptr);
    form = new CatalogueForm;
    // The new form writes to the shared log, so the test can read what it did after it is freed.
    form->log = log;
    // The owner is destroyed at the end of the block, and it frees the form along with it.
    owner.InsertComponent(form);
  }
  EXPECT_EQ(std::exchange(log->events, {}), (Events{"destroy DrvList 0"}));
  form = new CatalogueForm;
  form->log = log;
  // Release only schedules the free, and it happens when the queued messages are processed.
  form->Release();
  EXPECT_TRUE(log->events.empty()) << "released, not freed yet";
  Application->ProcessMessages();
  EXPECT_EQ(log->events, (Events{"destroy DrvList 0"}));
}

} // namespace
