// The Database Management window's shell: what the form resource builds, the set-up on the
// demo catalogue (make boxes, help memos), the make and model boxes, the panel switching,
// the shared sorting of the four lists and the reset of the original-search panel.
#include "tests/catalogue/DbformFixture.h"

#include "classlib/Graphics.h"

namespace dbform_test {
namespace {

const std::string kSelect = "<Seleziona>";

TEST_F(DbformTest, TheWindowAsTheFormResourceBuildsIt) {
  TForm2* f = OpenWindow();
  EXPECT_EQ(f->Caption.Get(), "Database Management");
  EXPECT_EQ(f->ClientWidth, 762);
  EXPECT_EQ(f->ClientHeight, 386);
  EXPECT_EQ(f->BorderStyle, bsToolWindow);
  EXPECT_EQ(f->BorderIcons, 0u);
  EXPECT_EQ(f->Position, poDesktopCenter);
  EXPECT_EQ(f->Color, clSkyBlue);
  EXPECT_EQ(f->BTN_DB_CLOSE->ModalResult, mrOk);
  EXPECT_EQ(f->PNL_db_Btn->Height, 41);
  EXPECT_EQ(f->PNL_db_Btn->Color, clMoneyGreen);

  // No work panel shows, no busy panel either.
  EXPECT_TRUE(VisiblePanels().empty());
  for (TPanel* busy : {f->Pnl_searching, f->PNL_REG_ORI, f->PNL_search_ori, f->PNL_MOD_WARN, f->PNL_Search_DB})
    EXPECT_FALSE(busy->Visible) << busy->Name();
  for (TPanel* p : {f->Pnl_ORI1, f->Pnl_ORI2, f->PNL_MOD, f->PNL_MOD2, f->PNL_MNG_DB, f->PNL_MNG_DB_MOD}) {
    EXPECT_EQ(p->Left, 0) << p->Name();
    EXPECT_EQ(p->Top, 39) << p->Name();
    EXPECT_EQ(p->Width, 762) << p->Name();
    EXPECT_EQ(p->Height, 347) << p->Name();
  }

  struct ListCase {
    TListView* list;
    std::vector<std::pair<std::string, int>> columns;
  };
  const ListCase lists[] = {
      {f->DrvList, {{"Nome", 90}, {"Descrizione", 260}, {"Centralina", 280}, {"EPROM", 50}, {"CKS", 50}}},
      {f->OriList, {{"Originale", 90}, {"Descrizione", 260}, {"Driver", 150}, {"Ultima Modifica", 150}, {"ID", 0}}},
      {f->DBListORI, {{"Originale", 120}, {"Descrizione", 260}, {"Driver", 150}, {"Ultima Modifica", 150}, {"ID", 0}}},
      {f->MOD_LIST, {{"Modificato", 150}, {"Descrizione", 400}, {"Ultima Modifica", 150}, {"ID", 0}}},
  };
  for (const ListCase& c : lists) {
    std::vector<std::pair<std::string, int>> columns;
    for (int i = 0; i < c.list->Columns->Count(); ++i)
      columns.emplace_back(c.list->Columns->Items(i)->Caption, c.list->Columns->Items(i)->Width);
    EXPECT_EQ(columns, c.columns) << c.list->Name();
    EXPECT_EQ(c.list->ViewStyle, vsReport) << c.list->Name();
    EXPECT_TRUE(c.list->RowSelect) << c.list->Name();
    EXPECT_TRUE(c.list->ReadOnly) << c.list->Name();
    EXPECT_EQ(c.list->SmallImages, f->ImageList1) << c.list->Name();
    EXPECT_EQ(c.list->HideSelection, c.list != f->MOD_LIST) << c.list->Name();
  }
  EXPECT_EQ(f->ImageList1->Count(), 2);

  // The controls that start disabled, and the make boxes of the manual search.
  for (TControl* c : std::initializer_list<TControl*>{f->MarcaCB, f->ModelloCB, f->BTN_Drv_Search, f->BTN_Break,
                                                      f->BTN_Reg_ori, f->MarcaORI, f->ModelloORI})
    EXPECT_FALSE(c->Enabled) << c->Name();
  EXPECT_TRUE(f->MarcaDB->Enabled);
  EXPECT_FALSE(f->CBIgnoreMD5->Checked);
  EXPECT_TRUE(f->ProductPath == kProductPath);
  EXPECT_EQ(f->SortColumn, 0);
  EXPECT_FALSE(f->SortDescending);
  EXPECT_EQ(f->DescLine.size(), 1048576u);
}

TEST_F(DbformTest, TheSetUpFillsTheMakeBoxesAndTheHelpMemos) {
  TForm2* f = OpenWindow();
  const std::vector<std::string> allMakes = {kSelect, "ALFA ROMEO", "BMW", "FIAT", "OPEL", "RENAULT", "VOLKSWAGEN"};
  const std::vector<std::string> originalMakes = {kSelect, "FIAT", "RENAULT", "VOLKSWAGEN"};
  EXPECT_EQ(Entries(f->MarcaCB), allMakes);
  EXPECT_EQ(Entries(f->MarcaORI), originalMakes);
  EXPECT_EQ(Entries(f->MarcaDB), originalMakes);
  for (TComboBox* box : {f->MarcaCB, f->MarcaORI, f->MarcaDB, f->ModelloCB, f->ModelloORI, f->ModelloDB}) {
    EXPECT_EQ(box->ItemIndex, 0) << box->Name();
    EXPECT_EQ(box->Text.Get(), kSelect) << box->Name();
  }
  for (TComboBox* box : {f->ModelloCB, f->ModelloORI, f->ModelloDB})
    EXPECT_EQ(Entries(box), std::vector<std::string>{kSelect}) << box->Name();

  EXPECT_EQ(std::vector<std::string>(f->HelpORI->Lines->List().begin(), f->HelpORI->Lines->List().end()),
            (std::vector<std::string>{Str(1013), Str(1014), Str(1015), Str(1016)}));
  EXPECT_EQ(std::vector<std::string>(f->HelpMOD->Lines->List().begin(), f->HelpMOD->Lines->List().end()),
            (std::vector<std::string>{Str(1028), Str(1029), Str(1030)}));
  EXPECT_EQ(std::vector<std::string>(f->WarnMod->Lines->List().begin(), f->WarnMod->Lines->List().end()),
            (std::vector<std::string>{Str(1033), Str(1034), "", Str(1035)}));
  EXPECT_TRUE(Messages().empty());
}

// A catalogue without drivers, or without originals, leaves "<Seleziona>" alone.
TEST_F(DbformTest, EmptyCataloguesLeaveOnlySelectInTheMakeBoxes) {
  struct Case {
    const char* emptied;
    std::vector<std::string> marcaCB, marcaOriginals;
  };
  const Case cases[] = {
      {"delete from DRIVERS;", {kSelect}, {kSelect}},
      {"delete from ORI;", {kSelect, "ALFA ROMEO", "BMW", "FIAT", "OPEL", "RENAULT", "VOLKSWAGEN"}, {kSelect}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emptied);
    fixture::MakeCatalogue(ProductFolder());
    Catalogue().execute(c.emptied);
    TForm2* f = OpenWindow();
    EXPECT_EQ(Entries(f->MarcaCB), c.marcaCB);
    EXPECT_EQ(Entries(f->MarcaORI), c.marcaOriginals);
    EXPECT_EQ(Entries(f->MarcaDB), c.marcaOriginals);
    EXPECT_EQ(Entries(f->ModelloCB), std::vector<std::string>{kSelect});
  }
}

// Choosing a make lists its models; "<Seleziona>" or a typed make that names no entry leaves
// "<Seleziona>" alone. Selecting from the program runs no change handler.
TEST_F(DbformTest, TheMakeOfTheDriverSearchFillsItsModels) {
  TForm2* f = OpenWindow();
  struct Case {
    const char* make; // chosen from the list, or typed when typed is set
    bool typed;
    std::vector<std::string> models;
  };
  const Case cases[] = {
      {"VOLKSWAGEN", false, {kSelect, "GOLF IV 1.9 TDI"}},
      {"FIAT", false, {kSelect, "BRAVO 1.9 JTD", "PUNTO 1.2 8V"}},
      {"<Seleziona>", false, {kSelect}},
      {"FIA", true, {kSelect}},
      {"FIAT", true, {kSelect, "BRAVO 1.9 JTD", "PUNTO 1.2 8V"}},
  };
  f->MarcaCB->Enabled = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    f->ModelloCB->Items->Add("left over");
    if (c.typed)
      f->MarcaCB->UserSetText(c.make);
    else
      f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf(c.make));
    EXPECT_EQ(Entries(f->ModelloCB), c.models);
    EXPECT_EQ(f->ModelloCB->ItemIndex, 0);
  }
  f->ModelloCB->Items->Add("kept");
  f->MarcaCB->ItemIndex = 3;
  EXPECT_EQ(f->ModelloCB->Items->Count(), 4);
}

// Each button of the bar shows its own panel alone; a hidden panel keeps what it held, but
// showing the file management refills the make boxes of the modified-file search.
TEST_F(DbformTest, ThePanelsSwitchAndKeepTheirFields) {
  TForm2* f = OpenWindow();
  struct Case {
    TButton* button;
    std::vector<std::string> visible;
  };
  f->Pnl_ORI2->Visible = true;
  const Case cases[] = {
      {f->BTN_DB_ORI, {"Pnl_ORI1"}},
      {f->BTN_DB_MOD, {"PNL_MOD"}},
      {f->BTN_DB_EXPORT, {"PNL_MNG_DB"}},
      {f->BTN_DB_ORI, {"Pnl_ORI1"}},
  };
  for (const Case& c : cases) {
    c.button->Click();
    EXPECT_EQ(VisiblePanels(), c.visible) << c.button->Name();
  }

  f->TB_ORI_FILE->Text = "K:\\Samples\\a.bin";
  f->BTN_Drv_Search->Enabled = true;
  f->DrvList->Items->Add()->Caption = "FI_PUNTO12_IAW59F";
  f->MarcaORI->Enabled = true;
  f->MarcaORI->UserSelect(1);
  f->BTN_DB_MOD->Click();
  f->BTN_DB_ORI->Click();
  EXPECT_EQ(f->TB_ORI_FILE->Text.Get(), "K:\\Samples\\a.bin");
  EXPECT_TRUE(f->BTN_Drv_Search->Enabled);
  EXPECT_EQ(Names(f->DrvList), std::vector<std::string>{"FI_PUNTO12_IAW59F"});

  f->BTN_DB_EXPORT->Click();
  f->BTN_DB_MOD->Click();
  EXPECT_EQ(f->MarcaORI->ItemIndex, 0);
  EXPECT_EQ(f->MarcaORI->Text.Get(), kSelect);
  EXPECT_EQ(Entries(f->ModelloORI), std::vector<std::string>{kSelect});
}

TListItem* AddRow(TListView* list, const std::string& name, std::vector<std::string> subItems) {
  TListItem* row = list->Items->Add();
  row->Caption = name;
  row->SubItems.assign(subItems.begin(), subItems.end());
  row->Update();
  return row;
}

// The sort by column: a second click on the same column turns the direction, and the column
// and direction are shared by the four lists. Letters a to z compare as A to Z, every other
// byte by its value; a beginning sorts before the longer text; keys sort as text.
TEST_F(DbformTest, TheFourListsShareOneSortingSequence) {
  TForm2* f = OpenWindow();
  AddRow(f->DrvList, "b", {"zeta", "9"});
  AddRow(f->DrvList, "B_", {"Zeta", "10"});
  AddRow(f->DrvList, "a", {"\xe9te", "2"}); // é: byte 0xE9, after every ASCII letter
  AddRow(f->DrvList, "ab", {"alpha", "1"});
  AddRow(f->DBListORI, "x", {"delta"});
  AddRow(f->DBListORI, "y", {"Bravo"});
  AddRow(f->DBListORI, "z", {"charlie"});

  // SortColumn starts at 0, ascending: the first click on column 0 sorts descending.
  f->DrvList->UserColumnClick(0);
  EXPECT_EQ(Names(f->DrvList), (std::vector<std::string>{"B_", "b", "ab", "a"}));
  EXPECT_TRUE(f->SortDescending);
  f->DrvList->UserColumnClick(0);
  EXPECT_EQ(Names(f->DrvList), (std::vector<std::string>{"a", "ab", "b", "B_"}));
  f->DrvList->UserColumnClick(1);
  EXPECT_EQ(Names(f->DrvList), (std::vector<std::string>{"ab", "b", "B_", "a"}));
  EXPECT_FALSE(f->SortDescending);
  // Column 1 of another list continues the direction: descending now.
  f->DBListORI->UserColumnClick(1);
  EXPECT_EQ(Names(f->DBListORI), (std::vector<std::string>{"x", "z", "y"}));
  EXPECT_TRUE(f->SortDescending);
  EXPECT_EQ(f->SortColumn, 1);
  // Keys compare as text: "10" before "2" before "9".
  f->DrvList->UserColumnClick(2);
  EXPECT_EQ(Names(f->DrvList), (std::vector<std::string>{"ab", "B_", "a", "b"}));
}

// A list holding only the placeholder row stays as it is on a header click, and selecting
// that row enables nothing.
TEST_F(DbformTest, ThePlaceholderRowSortsAndSelectsToNothing) {
  TForm2* f = OpenWindow();
  TListItem* row = f->DrvList->Items->Add();
  row->SubItems = {Str(1018)};
  row->ImageIndex = 0;
  row->Update();
  for (int column : {0, 1, 4})
    f->DrvList->UserColumnClick(column);
  EXPECT_EQ(Rows(f->DrvList), (std::vector<Row>{{"", {Str(1018)}, 0, 0}}));
  f->DrvList->UserSelect(0);
  EXPECT_FALSE(f->BTN_Reg_ori->Enabled);
}

// "Annulla" of the driver search empties its file, list and buttons, selects "<Seleziona>"
// in both boxes and hides the panel; the manual-search box and the boxes' entries stay.
TEST_F(DbformTest, CancellingTheDriverSearchClearsItsPanel) {
  TForm2* f = OpenWindow();
  f->BTN_DB_ORI->Click();
  f->CBIgnoreMD5->Click();
  f->MarcaCB->Enabled = true;
  f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf("FIAT"));
  f->ModelloCB->UserSelect(1);
  f->TB_ORI_FILE->Text = "K:\\Samples\\a.bin";
  f->BTN_Drv_Search->Enabled = true;
  f->BTN_Reg_ori->Enabled = true;
  AddRow(f->DrvList, "FI_PUNTO12_IAW59F", {"Punto"});

  f->Button1->Click();
  EXPECT_TRUE(VisiblePanels().empty());
  EXPECT_TRUE(f->TB_ORI_FILE->Text.empty());
  EXPECT_EQ(f->MarcaCB->ItemIndex, 0);
  EXPECT_EQ(f->ModelloCB->ItemIndex, 0);
  EXPECT_EQ(f->ModelloCB->Items->Count(), 3);
  EXPECT_FALSE(f->BTN_Drv_Search->Enabled);
  EXPECT_FALSE(f->BTN_Reg_ori->Enabled);
  EXPECT_EQ(f->DrvList->Items->Count(), 0);
  EXPECT_TRUE(f->CBIgnoreMD5->Checked);
  EXPECT_TRUE(f->MarcaCB->Enabled);
}

// The four lists draw their rows once, when a fill ends: while a loop adds rows and lets the
// window's messages be processed, the list is in a batch update (a list view's window that is
// given its rows one by one scrolls and repaints for each of them), and the batch is over when
// the fill is. The driver search ends its batch after its sort.
TEST_F(DbformTest, TheListsAreDrawnOnceWhenTheyAreFilled) {
  struct Case {
    const char* fill;
    TListView* TForm2::*list;
    std::function<void(TForm2*)> run;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"identification", &TForm2::DrvList,
       [this](TForm2* f) {
         f->BTN_DB_ORI->Click();
         ChooseFile(SamplePath(5));
         f->BTN_DB_openori->Click();
       },
       {"FI_PUNTO12_IAW59F", "USR_PUNTO12_STAGE1"}},
      {"manual search", &TForm2::DrvList,
       [](TForm2* f) {
         f->BTN_DB_ORI->Click();
         f->CBIgnoreMD5->Click();
         f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf("FIAT"));
         f->TB_ORI_FILE->Text = SamplePath(4);
         f->BTN_Drv_SearchClick(f->BTN_Drv_Search);
       },
       {"FI_BRAVO19_EDC15C7", "FI_PUNTO12_IAW59F", "USR_PUNTO12_STAGE1"}},
      {"originals of a modified file", &TForm2::OriList, [](TForm2* f) { f->BTN_Ori_searchClick(f->BTN_Ori_search); },
       {}},
      {"originals", &TForm2::DBListORI, [](TForm2* f) { f->BTN_db_searchClick(f->BTN_db_search); }, {}},
      {"modified files", &TForm2::MOD_LIST,
       [](TForm2* f) {
         f->CurIdOri = "1";
         f->BTN_Show_ModClick(f->BTN_Show_Mod);
       },
       {"punto_rossi_stage1.bin", "punto_rossi_lim.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    auto* f = OpenWindow<TickingForm>();
    TListView* list = f->*c.list;
    int processed = 0, heldBack = 0;
    f->OnEachProcessing([&](int) {
      ++processed;
      heldBack += list->Items->Updating() ? 1 : 0;
      return true;
    });
    c.run(f);
    f->OnEachProcessing(nullptr);
    EXPECT_GT(processed, 1);
    EXPECT_EQ(heldBack, processed) << "rows drawn one by one";
    EXPECT_FALSE(list->Items->Updating());
    if (!c.names.empty())
      EXPECT_EQ(Names(list), c.names);
    else
      EXPECT_EQ(list->Items->Count(), 3);
  }
}

} // namespace
} // namespace dbform_test
