// TForm2, the search panel of a modified file (PNL_MOD): choosing the file, the make and
// model of its original and the list of originals; the make change and the list also serve
// the file-management panel (Dbform_Originals.cpp).
#include "catalogue/Dbform.h"

#include <vector>

#include "catalogue/DriverRows.h"
#include "catalogue/ListBatch.h"
#include "classlib/Forms.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"
#include "data/Hash_Rsa_Utility.h"

namespace {

// First entry of every make and model box; index 0 means "no filter" to ListOriginals and
// FillOriModels.
constexpr int kStrSelect = 1011;
constexpr int kStrModRegistered = 1031;
constexpr int kStrNoOriginalFound = 1032;
// The kind IsFileRegistered takes to look in MOD rather than ORI.
constexpr int kKindModified = 1;

// The originals with their drivers; the make and model conditions follow.
constexpr const char* kOriginalsQuery =
    "select ORI.ID_ORI as ID_ORI, ORI.NOMEFILE as ORI_NOMEFILE, ORI.ID_DRIVER as ID_DRIVER, "
    "ORI.LAST_MOD_DATE as LAST_MOD_DATE, ORI.MD5 as MD5, DRIVERS.MARCA as MARCA, "
    "DRIVERS.MODELLO as MODELLO, DRIVERS.NOMEFILE as DRIVERS_NOMEFILE, "
    "DRIVERS.DESCRIZIONE as DESCRIZIONE, DRIVERS.DOWNLOADED as DOWNLOADED, "
    "DRIVERS.FLAG_USER as FLAG_USER, ORI.PATH as PATH "
    "from ORI inner join DRIVERS on ORI.ID_DRIVER = DRIVERS.NOMEFILE";

// The models of the drivers of one make that have registered originals.
constexpr const char* kOriModelsQuery =
    "select d.MODELLO as MODELLO from drivers d, ori o where d.nomefile = o.id_driver "
    "and d.marca = ? group by d.MODELLO order by d.MODELLO;";

// Shows a busy panel for the lifetime of the object: it is hidden however the work ends.
class TBusyPanel {
public:
  // The panel is hidden in the destructor, so it disappears even when OpenCatalogue or a query
  // throws inside ListOriginals.
  explicit TBusyPanel(TPanel* busy) : busy_(busy) { busy_->Visible = true; }
  ~TBusyPanel() { busy_->Visible = false; }
  TBusyPanel(const TBusyPanel&) = delete;
  TBusyPanel& operator=(const TBusyPanel&) = delete;

private:
  TPanel* busy_;
};

} // namespace

// Shows the search panel with whatever it held before; only BTN_ANNULLAClick and a completed
// registration reset it.
void TForm2::BTN_DB_MODClick(TObject* /*Sender*/) {
  HidePanels();
  PNL_MOD->Visible = true;
}

void TForm2::Button2Click(TObject* /*Sender*/) {
  // A cancelled dialog changes nothing. A chosen file is hashed whole, and an already registered
  // one is rejected by clearing the file box, leaving MarcaORI as it was.
  if (!DB_OD->Execute())
    return;
  TB_MOD_FILE->Text = DB_OD->FileName;
  TMemoryStream content;
  LoadWholeFile(TB_MOD_FILE->Text, content);
  // This text is what BTN_DBMODClick later stores in the MD5 column of the new MOD row.
  ModMd5 = MD5TextOf(content.Memory(), static_cast<std::int32_t>(content.GetSize()));
  if (IsFileRegistered(ModMd5, kKindModified)) {
    ShowMessage(LoadStr(kStrModRegistered));
    TB_MOD_FILE->Text = "";
    return;
  }
  MarcaORI->Enabled = true;
}

void TForm2::MarcaORIChange(TObject* /*Sender*/) { FillOriModels(MarcaORI, ModelloORI, BTN_Ori_search); }

void TForm2::BTN_Ori_searchClick(TObject* /*Sender*/) {
  ListOriginals(OriList, PNL_search_ori, MarcaORI, ModelloORI);
}

// Read by the ListOriginals loop between rows; its ProcessMessages call is what lets this click
// run during the search.
void TForm2::BTN_StopClick(TObject* /*Sender*/) { StopSearch = true; }

// Deselecting, or a row without a caption, disables registration again.
void TForm2::OriListSelectItem(TObject* /*Sender*/, TListItem* Item, bool Selected) {
  BTN_Reg_mod->Enabled = Selected && Item && !Item->Caption.empty();
}

void TForm2::BTN_ANNULLAClick(TObject* /*Sender*/) {
  ResetModSearchPanel();
  HidePanels();
}

// Clears the list and disables BTN_Reg_mod through DisableRowButtons; MarcaORI and ModelloORI keep
// their enabled state.
void TForm2::ResetModSearchPanel() {
  TB_MOD_FILE->Text = "";
  ModelloORI->ItemIndex = 0;
  MarcaORI->ItemIndex = 0;
  BTN_Ori_search->Enabled = false;
  OriList->Items->Clear();
  DisableRowButtons(OriList);
}

void TForm2::FillOriModels(TComboBox* make, TComboBox* model, TButton* search) {
  CDbConnection db;
  OpenCatalogue(db);
  model->Items->Clear();
  model->Items->Add(LoadStr(kStrSelect));
  // Only a listed make (index above 0) queries models. A typed make (index -1) leaves the model
  // box with "<Seleziona>" alone, yet enabled, and ListOriginals still filters on the typed text.
  if (make->ItemIndex > 0) {
    for (CDbQuery q = db.query(kOriModelsQuery, {make->Text.Get()}); !q.eof(); q.nextRow())
      model->Items->Add(q.textField("MODELLO"));
  }
  model->ItemIndex = 0;
  // A typed make that matches no entry (index -1) filters the list too.
  const bool filtering = make->ItemIndex != 0;
  model->Enabled = filtering;
  search->Enabled = filtering;
  db.close();
}

void TForm2::ListOriginals(TListView* list, TPanel* busy, TComboBox* make, TComboBox* model) {
  // Cleared before the loop, so a stop pressed before this search began does not end it.
  StopSearch = false;
  TBusyPanel busyPanel(busy);
  CDbConnection db;
  OpenCatalogue(db);
  list->Items->Clear();
  DisableRowButtons(list);

  // Each condition is added only when its box is off index 0. For example, make at index 2 and
  // model at 0 give "... where DRIVERS.MARCA = ?;" with one parameter; both set give "where ...
  // and DRIVERS.MODELLO = ?".
  AnsiString sql = kOriginalsQuery;
  CDbParams params;
  const char* join = " where ";
  if (make->ItemIndex != 0) {
    sql += AnsiString(join) + "DRIVERS.MARCA = ?";
    params.add(make->Text.Get());
    join = " and ";
  }
  if (model->ItemIndex != 0) {
    sql += AnsiString(join) + "DRIVERS.MODELLO = ?";
    params.add(model->Text.Get());
  }
  sql += ";";

  CDbQuery q = db.query(sql.c_str(), params);
  TListBatch batch(list);
  int added = 0;
  // The rows added before a stop stay in the list.
  while (!q.eof() && !StopSearch) {
    AddOriginalRow(list, q);
    ++added;
    q.nextRow();
    Application->ProcessMessages();
  }
  // The placeholder also appears when a stop comes before the first row.
  if (added == 0)
    AddPlaceholderRow(list, LoadStr(kStrNoOriginalFound));
  q.finalize();
  db.close();
}

void TForm2::AddOriginalRow(TListView* list, CDbQuery& row) {
  const AnsiString storedName = row.textField("ORI_NOMEFILE");
  const AnsiString driver = row.textField("DRIVERS_NOMEFILE");
  // A row shows as present (image 1) only when the driver is marked downloaded, its .DRU or .DRK
  // file exists and the stored original exists in "Database\ORI\".
  const bool present = row.boolField("DOWNLOADED") && FileExists(DriverFile(driver, row.boolField("FLAG_USER"))) &&
                       FileExists(ProductFile("Database\\ORI\\" + storedName));
  TListItem* item = list->Items->Add();
  item->Caption = ShownName(row.textField("PATH"), kOriginalFolderMarker, storedName);
  // ID_ORI must stay at index 3: BTN_Reg_modClick reads SubItems.at(3) into CurIdOri.
  item->SubItems = {row.textField("DESCRIZIONE"), driver, row.textField("LAST_MOD_DATE"), row.textField("ID_ORI")};
  item->ImageIndex = present ? 1 : 0;
  item->Update();
}

// Exact comparison: a PATH equal to the marker shows the stored file's name instead; any other
// PATH is shown unchanged.
AnsiString TForm2::ShownName(const AnsiString& path, const char* marker, const AnsiString& storedName) {
  return path == marker ? storedName : path;
}

AnsiString TForm2::DriverFile(const AnsiString& name, bool userDriver) const {
  return ProductFile("Database\\DRK\\" + name + (userDriver ? ".DRU" : ".DRK"));
}

// A list other than these three changes no button.
void TForm2::DisableRowButtons(TListView* list) {
  std::vector<TButton*> buttons;
  if (list == OriList)
    buttons = {BTN_Reg_mod};
  else if (list == DBListORI)
    buttons = {BTN_Export, BTN_Show_Mod, Btn_Del_Ori};
  else if (list == MOD_LIST)
    buttons = {BTN_DB_MOD_EXP, BTN_DEL_MOD};
  for (TButton* button : buttons)
    button->Enabled = false;
}
