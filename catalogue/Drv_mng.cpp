#include "catalogue/Drv_mng.h"

#include "catalogue/DriverRows.h"
#include "catalogue/ListBatch.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"
#include "platform/Files.h"

namespace {

// String table entries of the window.
constexpr int kStrSelect = 1011;          // first entry of every make and model box
constexpr int kStrNoDriverFound = 1018;   // placeholder row of an empty search
constexpr int kStrWarning = 1033;
constexpr int kStrUserDriversOnly = 1040;
constexpr int kStrSearchHelp = 1041;
constexpr int kStrActionHelp = 1042;
constexpr int kStrConfirmDelete = 1043;
constexpr int kStrUsedByOriginal = 1044;
constexpr int kStrDatabaseError = 1045;
constexpr int kStrDriverDeleted = 1046;
constexpr int kStrMakeHelp = 1047;
constexpr int kStrModelHelp = 1048;
constexpr int kStrUpdateHelp = 1049;
constexpr int kStrDriverRecatalogued = 1050;

const char* const kDriverFolder = "Database\\DRK\\";

const char* const kUserMakesSql = "select distinct MARCA from drivers where FLAG_USER='True' order by marca;";
const char* const kAllMakesSql = "select distinct MARCA from drivers order by marca;";
const char* const kUserModelsSql =
    "select distinct MODELLO from drivers where MARCA=? and FLAG_USER='True' order by MODELLO;";
const char* const kAllModelsSql = "select distinct MODELLO from drivers where MARCA=? order by MODELLO;";
const char* const kSearchSql =
    "select NOMEFILE, DESCRIZIONE, DOWNLOADED, FLAG_USER, M_CENTRALINA, V_CENTRALINA, N_CENTRALINA, "
    "T_EPROM, CKS from drivers where SUSPENDED='False' and FLAG_USER='True'";
const char* const kMakeAndModelSql = "select MARCA, MODELLO from drivers where NOMEFILE=?;";
const char* const kRecatalogueSql = "update drivers set MARCA=?, MODELLO=?, DESCRIZIONE=? where NOMEFILE=?;";
const char* const kCountOriginalsSql = "select count(*) as NUM_ORI from ori where ID_DRIVER=?;";
const char* const kDeleteUserDriverSql = "delete from drivers where NOMEFILE=? and FLAG_USER='True';";

// Empties the box, gives it "<Seleziona>" and, with a query, the first column of its rows.
void FillBox(TComboBox* box, CDbConnection* db, const char* sql, const CDbParams& params = {}) {
  box->Items->Clear();
  box->Items->Add(LoadStr(kStrSelect));
  if (!db)
    return;
  for (CDbQuery row = db->query(sql, params); !row.eof(); row.nextRow())
    box->Items->Add(row.textField(0));
  // The cursor is released as it goes, before the caller closes the connection.
}

// Shows the text in a box that lets the user type: as its entry when it has one.
void ShowInBox(TComboBox* box, const AnsiString& text) {
  const int index = box->Items->IndexOf(text);
  box->ItemIndex = index;
  if (index < 0)
    box->Text = text;
}

// Runs the one changing statement of a guarded write; answers the rows it changed, or -1
// when it failed (the caller rolls back and reports).
int RunGuarded(CDbConnection& db, const char* sql, const CDbParams& params) {
  try {
    return db.execute(sql, params);
  } catch (const CDbException&) {
    return -1;
  } catch (const Exception&) {
    return -1;
  }
}

// The number of registered originals identified with the driver.
int CountOriginalsOf(CDbConnection& db, const AnsiString& name) {
  CDbQuery count = db.query(kCountOriginalsSql, {name});
  return count.eof() ? 0 : count.intField("NUM_ORI");
}

} // namespace

TForm3::TForm3(TComponent* Owner) : TForm(Owner) {
  LoadFromResource("TFORM3");
  BindControls();
  BindHandlers();
  EndLoad();
  ImageList1->AddResource("THUMB_DOWN");
  ImageList1->AddResource("THUMB_UP");
}

void TForm3::BindControls() {
  Bind("PNL_DRV_UTENTE", PNL_DRV_UTENTE);
  Bind("Label3", Label3);
  Bind("Label1", Label1);
  Bind("MarcaCB", MarcaCB);
  Bind("Label2", Label2);
  Bind("ModelloCB", ModelloCB);
  Bind("Button4", Button4);
  Bind("Memo_DRV", Memo_DRV);
  Bind("DrvList", DrvList);
  Bind("Button1", Button1);
  Bind("BTN_RIC", BTN_RIC);
  Bind("BTN_DEL", BTN_DEL);
  Bind("PNL_WAIT_DRV", PNL_WAIT_DRV);
  Bind("PNL_DRV_CAT", PNL_DRV_CAT);
  Bind("Label4", Label4);
  Bind("Driver", Driver);
  Bind("TE_DRV_NAME", TE_DRV_NAME);
  Bind("Label7", Label7);
  Bind("Drv_desc", Drv_desc);
  Bind("Memo_Help", Memo_Help);
  Bind("Label5", Label5);
  Bind("NewMarcaCB", NewMarcaCB);
  Bind("Label6", Label6);
  Bind("NewModelloCB", NewModelloCB);
  Bind("BTN_UPD_DRV", BTN_UPD_DRV);
  Bind("BTN_DEL_DRV", BTN_DEL_DRV);
  Bind("Button6", Button6);
  Bind("ImageList1", ImageList1);
}

void TForm3::BindHandlers() {
  BindHandler("FormDestroy", &TForm3::FormDestroy);
  BindHandler("MarcaCBChange", &TForm3::MarcaCBChange);
  BindHandler("NewMarcaCBChange", &TForm3::NewMarcaCBChange);
  BindHandler("NewModelloCBChange", &TForm3::NewModelloCBChange);
  BindHandler("Button4Click", &TForm3::Button4Click);
  BindHandler("DrvListSelectItem", &TForm3::DrvListSelectItem);
  BindHandler("BTN_RICClick", &TForm3::BTN_RICClick);
  BindHandler("BTN_UPD_DRVClick", &TForm3::BTN_UPD_DRVClick);
  BindHandler("Button6Click", &TForm3::Button6Click);
  BindHandler("BTN_DELClick", &TForm3::BTN_DELClick);
  BindHandler("BTN_DEL_DRVClick", &TForm3::BTN_DEL_DRVClick);
}

AnsiString TForm3::DatabaseFile() const { return ProductPath + "Database\\qel.db"; }

AnsiString TForm3::DriverFolder() const { return ProductPath + kDriverFolder; }

void TForm3::OpenCatalogue(CDbConnection& db) const { db.open(platform::DatabaseFileName(DatabaseFile().c_str())); }

// ---- set-up ---------------------------------------------------------------------------------

void TForm3::InitForm(const AnsiString& productPath) {
  ProductPath = productPath;
  for (int id : {kStrWarning, kStrUserDriversOnly, kStrSearchHelp, kStrActionHelp})
    Memo_DRV->Lines->Add(LoadStr(id));
  for (int id : {kStrMakeHelp, kStrModelHelp, kStrUpdateHelp})
    Memo_Help->Lines->Add(LoadStr(id));
  FillUserBrands();
  FillAllBrands();
  ConfirmForm = new TMsgFm(nullptr);
}

void TForm3::FormDestroy(TObject* /*Sender*/) {
  delete ConfirmForm;
  ConfirmForm = nullptr;
}

void TForm3::FillUserBrands() { FillMakeAndModelBoxes(MarcaCB, ModelloCB, kUserMakesSql); }

void TForm3::FillAllBrands() { FillMakeAndModelBoxes(NewMarcaCB, NewModelloCB, kAllMakesSql); }

void TForm3::FillMakeAndModelBoxes(TComboBox* makes, TComboBox* models, const char* makesSql) {
  CDbConnection db;
  OpenCatalogue(db);
  FillBox(makes, &db, makesSql);
  db.close();
  makes->ItemIndex = 0;
  FillBox(models, nullptr, nullptr);
  models->ItemIndex = 0;
}

void TForm3::FillNewModels() {
  CDbConnection db;
  OpenCatalogue(db);
  NewModelloCB->Enabled = true;
  FillBox(NewModelloCB, &db, kAllModelsSql, {NewMarcaCB->Text.Get()});
  db.close();
}

// ---- make and model boxes -------------------------------------------------------------------

void TForm3::MarcaCBChange(TObject* /*Sender*/) {
  // Index 0 is "<Seleziona>"; -1 a typed make: neither has models to offer.
  if (MarcaCB->ItemIndex <= 0) {
    FillBox(ModelloCB, nullptr, nullptr);
    ModelloCB->Enabled = false;
  } else {
    CDbConnection db;
    OpenCatalogue(db);
    ModelloCB->Enabled = true;
    FillBox(ModelloCB, &db, kUserModelsSql, {MarcaCB->Text.Get()});
    db.close();
  }
  ModelloCB->ItemIndex = 0;
}

void TForm3::NewMarcaCBChange(TObject* /*Sender*/) {
  if (NewMarcaCB->ItemIndex <= 0) {
    FillBox(NewModelloCB, nullptr, nullptr);
    NewModelloCB->Enabled = false;
  } else {
    FillNewModels();
  }
  // Chosen by the program: the buttons below keep the state the user's last choice gave.
  NewModelloCB->ItemIndex = 0;
}

void TForm3::NewModelloCBChange(TObject* /*Sender*/) {
  const bool chosen = NewModelloCB->ItemIndex > 0;
  BTN_UPD_DRV->Enabled = chosen;
  BTN_DEL_DRV->Enabled = chosen;
}

// ---- the list of user drivers ---------------------------------------------------------------

void TForm3::Button4Click(TObject* /*Sender*/) { SearchUserDrivers(); }

void TForm3::SearchUserDrivers() {
  CDbConnection db;
  OpenCatalogue(db);
  // A typed make or model (index -1) filters as well; only "<Seleziona>" does not.
  AnsiString sql = kSearchSql;
  CDbParams params;
  if (MarcaCB->ItemIndex != 0) {
    sql += " and MARCA=?";
    params.add(MarcaCB->Text.Get());
  }
  if (ModelloCB->ItemIndex != 0) {
    sql += " and MODELLO=?";
    params.add(ModelloCB->Text.Get());
  }
  sql += ";";
  CDbQuery row = db.query(sql.c_str(), params);
  // The refilled list has no row selected, so the row buttons have nothing to act on.
  DrvList->Items->Clear();
  BTN_RIC->Enabled = false;
  BTN_DEL->Enabled = false;
  int found = 0;
  {
    TListBatch batch(DrvList);
    const AnsiString driverFolder = DriverFolder();
    for (; !row.eof(); ++found) {
      AddDriverRow(DrvList, driverFolder, row);
      row.nextRow();
      Application->ProcessMessages();
    }
  }
  row.finalize();
  db.close();
  if (found == 0)
    AddPlaceholderRow(DrvList, LoadStr(kStrNoDriverFound));
}

// The selected row that names a driver; null for none or the placeholder row.
TListItem* TForm3::SelectedDriverRow() const {
  TListItem* item = DrvList->Selected();
  return item && !item->Caption.empty() ? item : nullptr;
}

void TForm3::DrvListSelectItem(TObject* /*Sender*/, TListItem* Item, bool Selected) {
  const bool driver = Selected && Item && !Item->Caption.empty();
  BTN_RIC->Enabled = driver;
  BTN_DEL->Enabled = driver;
}

// ---- panels ---------------------------------------------------------------------------------

void TForm3::ShowListPanel() {
  PNL_DRV_CAT->Visible = false;
  PNL_DRV_UTENTE->Visible = true;
}

void TForm3::ShowRecataloguePanel() {
  PNL_DRV_UTENTE->Visible = false;
  PNL_DRV_CAT->Visible = true;
}

void TForm3::Button6Click(TObject* /*Sender*/) { ShowListPanel(); }

// ---- recatalogue ----------------------------------------------------------------------------

void TForm3::BTN_RICClick(TObject* /*Sender*/) {
  TListItem* item = SelectedDriverRow();
  if (!item)
    return;
  ShowRecataloguePanel();
  const AnsiString name = item->Caption;
  TE_DRV_NAME->Text = name;
  Drv_desc->Lines->SetText(item->SubItems.empty() ? AnsiString() : item->SubItems[0]);

  CDbConnection db;
  OpenCatalogue(db);
  CDbQuery row = db.query(kMakeAndModelSql, {name});
  if (!row.eof()) {
    const AnsiString make = row.textField("MARCA");
    const AnsiString model = row.textField("MODELLO");
    ShowInBox(NewMarcaCB, make);
    FillNewModels();
    ShowInBox(NewModelloCB, model);
    NewModelloCB->Enabled = true;
  }
  row.finalize();
  db.close();
}

void TForm3::BTN_UPD_DRVClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  db.execute("begin transaction;");
  const int changed = RunGuarded(db, kRecatalogueSql,
                                 {NewMarcaCB->Text.Get(), NewModelloCB->Text.Get(), Drv_desc->Text(),
                                  TE_DRV_NAME->Text.Get()});
  if (changed < 0) {
    db.execute("rollback transaction;");
    ShowMessage(LoadStr(kStrDatabaseError));
    db.close();
    return;
  }
  db.execute("commit transaction;");
  db.close();
  ShowMessage(LoadStr(kStrDriverRecatalogued));
}

// ---- deletion -------------------------------------------------------------------------------

void TForm3::BTN_DELClick(TObject* /*Sender*/) { DeleteSelectedDriver(); }

void TForm3::BTN_DEL_DRVClick(TObject* /*Sender*/) {
  if (DeleteSelectedDriver())
    ShowListPanel();
}

bool TForm3::ConfirmDeletion() {
  if (!ConfirmForm)
    return false;
  ConfirmForm->SetMessage(LoadStr(kStrConfirmDelete));
  return ConfirmForm->ShowModal() != mrCancel;
}

// Deletes the driver of the selected row after the confirmation, unless an original uses it,
// then its driver file, and refills the list; answers whether the driver went.
bool TForm3::DeleteSelectedDriver() {
  TListItem* item = SelectedDriverRow();
  if (!item)
    return false;
  const AnsiString name = item->Caption;
  if (!ConfirmDeletion())
    return false;
  PNL_WAIT_DRV->Visible = true;
  if (!DeleteUserDriverRow(name)) {
    PNL_WAIT_DRV->Visible = false;
    return false;
  }
  const AnsiString driverFile = DriverFileName(DriverFolder(), name, true);
  if (FileExists(driverFile))
    platform::DeleteFileA(driverFile.c_str());
  SearchUserDrivers();
  PNL_WAIT_DRV->Visible = false;
  ShowMessage(LoadStr(kStrDriverDeleted));
  return true;
}

bool TForm3::DeleteUserDriverRow(const AnsiString& name) {
  CDbConnection db;
  OpenCatalogue(db);
  if (CountOriginalsOf(db, name) != 0) {
    ShowMessage(LoadStr(kStrUsedByOriginal));
    return false;
  }
  db.execute("begin transaction;");
  // No row removed: since the list was filled the driver became a catalogue driver or went;
  // its file stays with it.
  if (RunGuarded(db, kDeleteUserDriverSql, {name}) <= 0) {
    db.execute("rollback transaction;");
    ShowMessage(LoadStr(kStrDatabaseError));
    return false;
  }
  db.execute("commit transaction;");
  return true;
}
