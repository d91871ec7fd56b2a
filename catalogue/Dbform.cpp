// The shell of the Database Management window: construction and binding, the set-up, the
// make boxes, the panel switching, the shared sorting of the four lists, and the helpers
// that the panels share (catalogue connection, placeholder rows, stored ECU files).
#include "catalogue/Dbform.h"

#include <memory>

#include "archive/TavroZip.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"
#include "platform/Files.h"

namespace {

// Resource string ids, each read through LoadStr; the help ranges are inclusive, so AddLines adds
// four ORI help lines and three MOD help lines.
constexpr int kStrSelect = 1011;
constexpr int kStrTransferError = 1025;
constexpr int kHelpOriFirst = 1013, kHelpOriLast = 1016;
constexpr int kHelpModFirst = 1028, kHelpModLast = 1030;
constexpr int kStrWarning = 1033, kStrWarningText = 1034, kStrDisclaimer = 1035;

// Joined to ProductPath by plain concatenation in ProductFile, so ProductPath must already end
// with a backslash.
const char* const kCatalogueFile = "Database\\qel.db";

// The sorting's case folding: the letters a to z compare as A to Z, every other byte as it is.
unsigned char FoldForSort(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Only the ASCII letters are folded: 'q' (0x71) compares as 'Q' (0x51), while a byte above 0x7F
  // such as an accented letter keeps its value and so sorts after every ASCII letter.
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Answers -1, 0 or 1 from an unsigned byte comparison of the folded texts; when one text is a
// prefix of the other, the shorter sorts first, e.g. "AB" before "abc".
int CompareForSort(const AnsiString& a, const AnsiString& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = FoldForSort(a[i]), y = FoldForSort(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The text a sort by column compares: the name for column 0, else sub-item column - 1
// (a row lacking that sub-item compares as an empty text).
AnsiString SortText(const TListItem* row, int column) {
  // A negative column is treated like column 0 and compares the caption.
  if (column <= 0)
    return row->Caption;
  const auto index = static_cast<std::size_t>(column - 1);
  // Column 3 reads SubItems[2]; a row with only two sub-items gives an empty text, which sorts
  // before any non-empty one.
  return index < row->SubItems.size() ? row->SubItems[index] : AnsiString();
}

// Appends one memo line per string id, first and last included; nothing clears the memo
// beforehand.
void AddLines(TMemo* memo, int first, int last) {
  for (int id = first; id <= last; ++id)
    memo->Lines->Add(LoadStr(id));
}

} // namespace

// The controls and handlers are bound by name between loading the "TFORM2" resource and EndLoad;
// the two images are added only after loading has ended.
TForm2::TForm2(TComponent* Owner) : TForm(Owner) {
  LoadFromResource("TFORM2");
  BindControls();
  BindHandlers();
  EndLoad();
  ImageList1->AddResource("THUMB_DOWN");
  ImageList1->AddResource("THUMB_UP");
}

TForm2::~TForm2() = default;

// Each name must match a component of the "TFORM2" resource; that component is then assigned to
// the member of the same name.
void TForm2::BindControls() {
  Bind("PNL_db_Btn", PNL_db_Btn);
  Bind("BTN_DB_ORI", BTN_DB_ORI);
  Bind("BTN_DB_MOD", BTN_DB_MOD);
  Bind("BTN_DB_EXPORT", BTN_DB_EXPORT);
  Bind("BTN_DB_CLOSE", BTN_DB_CLOSE);
  Bind("Pnl_ORI1", Pnl_ORI1);
  Bind("Label1", Label1);
  Bind("TB_ORI_FILE", TB_ORI_FILE);
  Bind("BTN_DB_openori", BTN_DB_openori);
  Bind("CBIgnoreMD5", CBIgnoreMD5);
  Bind("HelpORI", HelpORI);
  Bind("Label2", Label2);
  Bind("MarcaCB", MarcaCB);
  Bind("Label3", Label3);
  Bind("ModelloCB", ModelloCB);
  Bind("BTN_Drv_Search", BTN_Drv_Search);
  Bind("BTN_Break", BTN_Break);
  Bind("DrvList", DrvList);
  Bind("BTN_Reg_ori", BTN_Reg_ori);
  Bind("Button1", Button1);
  Bind("Pnl_searching", Pnl_searching);
  Bind("Pnl_ORI2", Pnl_ORI2);
  Bind("Label4", Label4);
  Bind("T_ORI_FILE_2", T_ORI_FILE_2);
  Bind("Label5", Label5);
  Bind("T_DRIVER", T_DRIVER);
  Bind("Label6", Label6);
  Bind("T_DESC", T_DESC);
  Bind("Memo_ori_2", Memo_ori_2);
  Bind("BTN_ORI_REG", BTN_ORI_REG);
  Bind("BTN_CANCEL_ORI", BTN_CANCEL_ORI);
  Bind("PNL_REG_ORI", PNL_REG_ORI);
  Bind("PNL_MOD", PNL_MOD);
  Bind("Label7", Label7);
  Bind("TB_MOD_FILE", TB_MOD_FILE);
  Bind("Button2", Button2);
  Bind("HelpMOD", HelpMOD);
  Bind("Label8", Label8);
  Bind("MarcaORI", MarcaORI);
  Bind("Label9", Label9);
  Bind("ModelloORI", ModelloORI);
  Bind("BTN_Ori_search", BTN_Ori_search);
  Bind("BTN_Stop", BTN_Stop);
  Bind("OriList", OriList);
  Bind("BTN_Reg_mod", BTN_Reg_mod);
  Bind("BTN_ANNULLA", BTN_ANNULLA);
  Bind("PNL_search_ori", PNL_search_ori);
  Bind("PNL_MOD2", PNL_MOD2);
  Bind("Label10", Label10);
  Bind("Label11", Label11);
  Bind("TE_Mod_Name", TE_Mod_Name);
  Bind("Label12", Label12);
  Bind("TE_OriName", TE_OriName);
  Bind("Label13", Label13);
  Bind("Memo_MOD", Memo_MOD);
  Bind("WarnMod", WarnMod);
  Bind("BTN_DBMOD", BTN_DBMOD);
  Bind("Button4", Button4);
  Bind("PNL_MOD_WARN", PNL_MOD_WARN);
  Bind("PNL_MNG_DB", PNL_MNG_DB);
  Bind("Label14", Label14);
  Bind("Label15", Label15);
  Bind("MarcaDB", MarcaDB);
  Bind("Label16", Label16);
  Bind("ModelloDB", ModelloDB);
  Bind("BTN_db_search", BTN_db_search);
  Bind("DBListORI", DBListORI);
  Bind("Label17", Label17);
  Bind("MemoDesc", MemoDesc);
  Bind("BTN_Export", BTN_Export);
  Bind("BTN_Show_Mod", BTN_Show_Mod);
  Bind("Btn_Del_Ori", Btn_Del_Ori);
  Bind("BTN_Close", BTN_Close);
  Bind("PNL_Search_DB", PNL_Search_DB);
  Bind("PNL_MNG_DB_MOD", PNL_MNG_DB_MOD);
  Bind("Label18", Label18);
  Bind("Label19", Label19);
  Bind("TE_DB_MNG_MOD", TE_DB_MNG_MOD);
  Bind("Label20", Label20);
  Bind("TE_DB_MNG_ORI", TE_DB_MNG_ORI);
  Bind("Label21", Label21);
  Bind("TE_DB_MNG_LASTMOD", TE_DB_MNG_LASTMOD);
  Bind("Memo_Desc_ori_Db", Memo_Desc_ori_Db);
  Bind("MOD_LIST", MOD_LIST);
  Bind("BTN_DB_MOD_EXP", BTN_DB_MOD_EXP);
  Bind("BTN_DEL_MOD", BTN_DEL_MOD);
  Bind("Button6", Button6);
  Bind("ImageList1", ImageList1);
  Bind("DB_OD", DB_OD);
  Bind("SD_DB", SD_DB);
}

// Links the handler names of the resource to member functions; DrvListColumnClick and
// DrvListCompare are the sort shared by all four lists.
void TForm2::BindHandlers() {
  BindHandler("BTN_DB_ORIClick", &TForm2::BTN_DB_ORIClick);
  BindHandler("BTN_DB_MODClick", &TForm2::BTN_DB_MODClick);
  BindHandler("BTN_DB_EXPORTClick", &TForm2::BTN_DB_EXPORTClick);
  BindHandler("DrvListColumnClick", &TForm2::DrvListColumnClick);
  BindHandler("DrvListCompare", &TForm2::DrvListCompare);
  BindHandler("MarcaCBChange", &TForm2::MarcaCBChange);
  BindHandler("Button1Click", &TForm2::Button1Click);
  BindHandler("BTN_DB_openoriClick", &TForm2::BTN_DB_openoriClick);
  BindHandler("BTN_Drv_SearchClick", &TForm2::BTN_Drv_SearchClick);
  BindHandler("CBIgnoreMD5Click", &TForm2::CBIgnoreMD5Click);
  BindHandler("BTN_BreakClick", &TForm2::BTN_BreakClick);
  BindHandler("DrvListSelectItem", &TForm2::DrvListSelectItem);
  BindHandler("BTN_Reg_oriClick", &TForm2::BTN_Reg_oriClick);
  BindHandler("BTN_ORI_REGClick", &TForm2::BTN_ORI_REGClick);
  BindHandler("BTN_CANCEL_ORIClick", &TForm2::BTN_CANCEL_ORIClick);
  BindHandler("Button2Click", &TForm2::Button2Click);
  BindHandler("MarcaORIChange", &TForm2::MarcaORIChange);
  BindHandler("BTN_Ori_searchClick", &TForm2::BTN_Ori_searchClick);
  BindHandler("BTN_StopClick", &TForm2::BTN_StopClick);
  BindHandler("OriListSelectItem", &TForm2::OriListSelectItem);
  BindHandler("BTN_Reg_modClick", &TForm2::BTN_Reg_modClick);
  BindHandler("BTN_ANNULLAClick", &TForm2::BTN_ANNULLAClick);
  BindHandler("BTN_DBMODClick", &TForm2::BTN_DBMODClick);
  BindHandler("Button4Click", &TForm2::Button4Click);
  BindHandler("MarcaDBChange", &TForm2::MarcaDBChange);
  BindHandler("BTN_db_searchClick", &TForm2::BTN_db_searchClick);
  BindHandler("OriDBListSelectItem", &TForm2::OriDBListSelectItem);
  BindHandler("BTN_ExportClick", &TForm2::BTN_ExportClick);
  BindHandler("BTN_Show_ModClick", &TForm2::BTN_Show_ModClick);
  BindHandler("Btn_Del_OriClick", &TForm2::Btn_Del_OriClick);
  BindHandler("BTN_CloseClick", &TForm2::BTN_CloseClick);
  BindHandler("MOD_LISTSelectItem2", &TForm2::MOD_LISTSelectItem2);
  BindHandler("BTN_DB_MOD_EXPClick", &TForm2::BTN_DB_MOD_EXPClick);
  BindHandler("BTN_DEL_MODClick", &TForm2::BTN_DEL_MODClick);
  BindHandler("Button6Click", &TForm2::Button6Click);
}

// ---------------------------------------------------------------------------------------------
// Set-up and the make boxes

void TForm2::InitForm(const AnsiString& productPath) {
  // ProductPath is set first because each fill below opens the catalogue through ProductFile.
  ProductPath = productPath;
  FillDriverBrands();
  FillOriBrands();
  FillHelpMemos();
}

// The warning memo gets the warning title, its text, a blank line and then the disclaimer, in that
// order.
void TForm2::FillHelpMemos() {
  AddLines(HelpORI, kHelpOriFirst, kHelpOriLast);
  AddLines(HelpMOD, kHelpModFirst, kHelpModLast);
  WarnMod->Lines->Add(LoadStr(kStrWarning));
  WarnMod->Lines->Add(LoadStr(kStrWarningText));
  WarnMod->Lines->Add("");
  WarnMod->Lines->Add(LoadStr(kStrDisclaimer));
}

// The "select" entry always sits at index 0, so an ItemIndex of 0 or less means no make was
// chosen; the makes follow in alphabetical query order.
void TForm2::FillDriverBrands() {
  CDbConnection db;
  OpenCatalogue(db);
  MarcaCB->Items->Clear();
  MarcaCB->Items->Add(LoadStr(kStrSelect));
  {
    // The braces end the query's lifetime before db.close() runs.
    CDbQuery makes = db.query("select distinct MARCA from drivers order by marca;");
    for (; !makes.eof(); makes.nextRow())
      MarcaCB->Items->Add(makes.textField(0));
  }
  MarcaCB->ItemIndex = 0;
  ResetToSelect(ModelloCB);
  db.close();
}

void TForm2::FillOriBrands() {
  CDbConnection db;
  OpenCatalogue(db);
  for (TComboBox* box : {MarcaORI, MarcaDB}) {
    box->Items->Clear();
    box->Items->Add(LoadStr(kStrSelect));
  }
  {
    // Lists only makes that have at least one original, joining ORI.ID_DRIVER to the driver's
    // NOMEFILE, one row per make; both boxes get the same entries, so their indices match.
    CDbQuery makes = db.query("select MARCA from drivers d, ori o where d.nomefile =o.id_driver group by MARCA;");
    for (; !makes.eof(); makes.nextRow()) {
      const AnsiString make = makes.textField(0);
      MarcaORI->Items->Add(make);
      MarcaDB->Items->Add(make);
    }
  }
  MarcaORI->ItemIndex = 0;
  MarcaDB->ItemIndex = 0;
  ResetToSelect(ModelloORI);
  ResetToSelect(ModelloDB);
  db.close();
}

// The model box is reset even when the make goes back to "select", which leaves it holding only
// the select entry.
void TForm2::MarcaCBChange(TObject*) {
  ResetToSelect(ModelloCB);
  if (MarcaCB->ItemIndex <= 0)
    return;
  CDbConnection db;
  OpenCatalogue(db);
  {
    CDbQuery models =
        db.query("select distinct MODELLO from drivers where MARCA = ? order by MODELLO;", {MarcaCB->Text.Get()});
    for (; !models.eof(); models.nextRow())
      ModelloCB->Items->Add(models.textField(0));
  }
  db.close();
  ModelloCB->ItemIndex = 0;
}

// ---------------------------------------------------------------------------------------------
// Panel switching

void TForm2::HidePanels() {
  // Hides all six content panels, so each panel button can then show just its own.
  for (TPanel* panel : {Pnl_ORI1, Pnl_ORI2, PNL_MOD, PNL_MOD2, PNL_MNG_DB, PNL_MNG_DB_MOD})
    panel->Visible = false;
}

void TForm2::BTN_DB_ORIClick(TObject*) {
  HidePanels();
  Pnl_ORI1->Visible = true;
  Pnl_ORI2->Visible = false;
}

// Index 0 of both boxes is the "select" entry; with no file chosen, the search and register
// buttons stay disabled.
void TForm2::ResetOriSearchPanel() {
  TB_ORI_FILE->Text = "";
  ModelloCB->ItemIndex = 0;
  MarcaCB->ItemIndex = 0;
  BTN_Drv_Search->Enabled = false;
  BTN_Reg_ori->Enabled = false;
  DrvList->Items->Clear();
}

void TForm2::Button1Click(TObject*) {
  ResetOriSearchPanel();
  Pnl_ORI1->Visible = false;
}

// ---------------------------------------------------------------------------------------------
// The shared sorting of the four lists

void TForm2::DrvListColumnClick(TObject* Sender, TListColumn* Column) {
  // Clicking the same column again flips the direction, and a new column starts ascending; for
  // example, column 2 clicked twice gives ascending, then descending. SortColumn and
  // SortDescending are shared by the four lists, so clicking column 2 of one list after column 2
  // of another sorts descending.
  const std::int32_t column = Column->Index();
  SortDescending = column == SortColumn && !SortDescending;
  SortColumn = column;
  // A sender that is not a list view only updates the sort state.
  if (auto* list = dynamic_cast<TListView*>(Sender))
    list->CustomSort();
}

void TForm2::DrvListCompare(TObject*, TListItem* Item1, TListItem* Item2, int, int& Compare) {
  // Descending order swaps the arguments rather than negating the result.
  const AnsiString first = SortText(Item1, SortColumn), second = SortText(Item2, SortColumn);
  Compare = SortDescending ? CompareForSort(second, first) : CompareForSort(first, second);
}

// ---------------------------------------------------------------------------------------------
// Helpers the panels share

void TForm2::OpenCatalogue(CDbConnection& db) const {
  // Opens a fresh connection on every call; each caller closes it itself.
  db.open(platform::DatabaseFileName(ProductFile(kCatalogueFile).c_str()));
}

AnsiString TForm2::ProductFile(const AnsiString& relative) const { return ProductPath + relative; }

void TForm2::ResetToSelect(TComboBox* box) {
  box->Items->Clear();
  box->Items->Add(LoadStr(kStrSelect));
  box->ItemIndex = 0;
}

void TForm2::LoadWholeFile(const AnsiString& fileName, TMemoryStream& content) { content.LoadFromFile(fileName); }

// Reads the whole source file and writes it as a single entry named after the destination's file
// name. On failure, failureText receives the archive's error and the partial destination file is
// deleted; on success failureText is left as it was.
bool TForm2::StoreEcuFile(const AnsiString& source, const AnsiString& destination, AnsiString& failureText) {
  TMemoryStream content;
  LoadWholeFile(source, content);
  const WideString entryName = AnsiToWide(ExtractFileName(destination));
  auto zip = std::make_unique<CTavroZip>();
  StoreZip = zip.get();
  bool stored = zip->Open(destination);
  // The && skips AddStream once Open has failed, but Close below still runs.
  stored = stored && zip->AddStream(entryName, &content);
  // Closing is needed whatever came before, so that the file can be removed afterwards.
  const bool closed = zip->Close();
  stored = stored && closed;
  // The error text is read while the archive object still exists.
  if (!stored)
    failureText = zip->LastError();
  // StoreZip is cleared before the archive is destroyed, so it is never left pointing at a freed
  // object.
  StoreZip = nullptr;
  zip.reset();
  if (!stored)
    RemoveStoredFile(destination);
  return stored;
}

void TForm2::RemoveStoredFile(const AnsiString& destination) {
  // Deletes only a file that exists, so a failed Open that never created one leaves nothing to
  // remove.
  if (FileExists(destination))
    platform::DeleteFileA(destination.c_str());
}

AnsiString TForm2::TransferErrorText(const AnsiString& failureText) {
  const AnsiString text = LoadStr(kStrTransferError);
  // With failureText "disk full", the result is the resource text followed by " disk full"; with
  // an empty failureText, the resource text alone.
  return failureText.empty() ? text : text + " " + failureText;
}

// Returns true only when begin, the statement and commit all succeed. A CDbException or Exception
// from any of the three leads to a rollback and false; other exception types propagate without a
// rollback.
bool TForm2::InsertInTransaction(CDbConnection& db, const char* sql, const CDbParams& values) {
  try {
    db.execute("begin transaction;");
    db.execute(sql, values);
    db.execute("commit transaction;");
    return true;
  } catch (const CDbException&) {
  } catch (const Exception&) {
  }
  try {
    db.execute("rollback transaction;");
  } catch (const CDbException&) {
    // Nothing was begun, or the failure already ended the transaction.
  }
  return false;
}
