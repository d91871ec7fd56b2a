// TForm2, the panel of an original's modified files (PNL_MNG_DB_MOD): the original with its
// driver, the list of its modified files, and the export and deletion of one of them.
#include "catalogue/Dbform.h"

#include "catalogue/ListBatch.h"
#include "classlib/Forms.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"

namespace {

constexpr int kStrNoOriginalInfo = 1038;

constexpr const char* kOriginalWithDriver =
    "select ORI.NOMEFILE as ORIFILENAME, ORI.NOTE as ORIDESC, ORI.PATH as PATH, "
    "DRV.NOMEFILE as DRVFILENAME, DRV.DESCRIZIONE as DRVDESC, ORI.LAST_MOD_DATE as LAST_MOD_ORI "
    "from ORI inner join DRIVERS DRV on DRV.NOMEFILE = ORI.ID_DRIVER where ORI.ID_ORI = ?;";
constexpr const char* kModifiedOfOriginal =
    "select ID_MOD, NOMEFILE, NOTE, PATH, LAST_MOD_DATE from mod where id_ori = ?;";
constexpr const char* kModifiedOfId = "select NOMEFILE, PATH from mod where id_mod = ?;";
constexpr const char* kDeleteModified = "delete from mod where id_mod = ?;";

} // namespace

// The panel is switched before the query. When the original is missing, the panel stays shown with
// its fields and list as they were.
void TForm2::ShowModifiedFiles() {
  HidePanels();
  PNL_MNG_DB_MOD->Visible = true;
  CDbConnection db;
  OpenCatalogue(db);
  CDbQuery q = db.query(kOriginalWithDriver, {CurIdOri});
  if (q.eof()) {
    q.finalize();
    db.close();
    ShowMessage(LoadStr(kStrNoOriginalInfo));
    return;
  }
  TE_DB_MNG_MOD->Text = AnsiString(q.textField("DRVFILENAME")) + " - " + q.textField("DRVDESC");
  Memo_Desc_ori_Db->Lines->SetText(q.textField("ORIDESC"));
  TE_DB_MNG_ORI->Text = ShownName(q.textField("PATH"), kOriginalFolderMarker, q.textField("ORIFILENAME"));
  TE_DB_MNG_LASTMOD->Text = q.textField("LAST_MOD_ORI");
  q.finalize();

  // The first query is finalized before the handle is reused for the modified files.
  q = db.query(kModifiedOfOriginal, {CurIdOri});
  MOD_LIST->Items->Clear();
  // The list is rebuilt with nothing selected, so the export and delete buttons start disabled.
  DisableRowButtons(MOD_LIST);
  TListBatch batch(MOD_LIST);
  // Unlike ListOriginals, no placeholder row is added when the original has no modified files.
  for (; !q.eof(); q.nextRow()) {
    AddModifiedRow(q);
    Application->ProcessMessages();
  }
  q.finalize();
  db.close();
}

void TForm2::AddModifiedRow(CDbQuery& row) {
  const AnsiString storedName = row.textField("NOMEFILE");
  TListItem* item = MOD_LIST->Items->Add();
  item->Caption = ShownName(row.textField("PATH"), kModifiedFolderMarker, storedName);
  // ID_MOD must stay at index 2: MOD_LISTSelectItem2 reads SubItems.at(2).
  item->SubItems = {row.textField("NOTE"), row.textField("LAST_MOD_DATE"), row.textField("ID_MOD")};
  item->ImageIndex = FileExists(ProductFile("Database\\MOD\\" + storedName)) ? 1 : 0;
  item->Update();
}

// Buttons go off first, so a deselection, a vanished row or a missing stored file leaves them
// disabled. CurIdMod keeps the last selected id after a deselection.
void TForm2::MOD_LISTSelectItem2(TObject* /*Sender*/, TListItem* Item, bool Selected) {
  DisableRowButtons(MOD_LIST);
  if (!Selected || !Item)
    return;
  CurIdMod = Item->SubItems.at(2);
  CDbConnection db;
  OpenCatalogue(db);
  CDbQuery q = db.query(kModifiedOfId, {CurIdMod});
  const bool present = !q.eof() && FileExists(ProductFile(AnsiString("Database\\MOD\\") + q.textField("NOMEFILE")));
  q.finalize();
  db.close();
  BTN_DB_MOD_EXP->Enabled = present;
  BTN_DEL_MOD->Enabled = present;
}

// The row is read again by CurIdMod. When the row or its stored file is gone, it returns without a
// message.
void TForm2::BTN_DB_MOD_EXPClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  CDbQuery q = db.query(kModifiedOfId, {CurIdMod});
  if (q.eof()) {
    q.finalize();
    db.close();
    return;
  }
  const AnsiString storedName = q.textField("NOMEFILE");
  const AnsiString proposed = ShownName(q.textField("PATH"), kModifiedFolderMarker, storedName);
  q.finalize();
  db.close();
  const AnsiString storedFile = ProductFile("Database\\MOD\\" + storedName);
  if (!FileExists(storedFile))
    return;
  // The entry name is the stored name, since StoreEcuFile names the archive's single entry after
  // the destination file.
  ExportStoredFile(storedFile, storedName, proposed);
}

// The row is deleted before its stored file. When no row was found, nothing is deleted from disk,
// the kept name stays empty and string 1039 is shown.
void TForm2::BTN_DEL_MODClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  CDbQuery q = db.query(kModifiedOfId, {CurIdMod});
  const bool found = !q.eof();
  const AnsiString storedName = found ? AnsiString(q.textField("NOMEFILE")) : AnsiString();
  q.finalize();
  db.execute(kDeleteModified, {CurIdMod});
  const AnsiString kept = found ? DeleteStoredFile(ProductFile("Database\\MOD\\" + storedName)) : AnsiString();
  db.close();
  ShowRemoved(kept);
  // Rebuilds the panel so the deleted row disappears and the buttons are disabled again.
  ShowModifiedFiles();
}

// Returns to the originals panel without refreshing DBListORI.
void TForm2::Button6Click(TObject* /*Sender*/) {
  HidePanels();
  PNL_MNG_DB->Visible = true;
}
