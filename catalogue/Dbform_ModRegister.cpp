// TForm2, the registration panel of a modified file (PNL_MOD2): the file, its original and
// a description, then the stored file in "Database\MOD\" and its MOD row.
#include "catalogue/Dbform.h"

#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"

namespace {

constexpr int kStrRegistered = 1024;
constexpr int kStrTransferError = 1025;
constexpr int kStrModDatabaseError = 1036;

constexpr const char* kNextModId = "select ifnull(max(id_mod)+1,1) as id from mod;";
constexpr const char* kInsertMod =
    "insert into MOD (ID_MOD, NOMEFILE, ID_ORI, NOTE, PATH, MD5, LAST_MOD_DATE) "
    "values (?, ?, ?, ?, ?, ?, datetime('now','localtime'));";

} // namespace

void TForm2::BTN_Reg_modClick(TObject* /*Sender*/) {
  TListItem* row = OriList->Selected();
  if (!row || row->Caption.empty())
    return;
  HidePanels();
  PNL_MOD2->Visible = true;
  TE_Mod_Name->Text = TB_MOD_FILE->Text;
  TE_OriName->Text = row->Caption;
  CurIdOri = row->SubItems.at(3);
  // Each registration starts from an empty description, then the older product's lines.
  Memo_MOD->Lines->Clear();
  const AnsiString name = ExtractFileName(TE_Mod_Name->Text);
  if (AnsiString note = ReadLegacyNote(name); !note.empty())
    Memo_MOD->Lines->Add(note);
  if (AnsiString description = ReadLegacyDescription(name); !description.empty())
    Memo_MOD->Lines->Add(description);
}

void TForm2::BTN_DBMODClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  const int id = db.queryScalar(kNextModId);
  const AnsiString storedName = IntToStr(id) + ".mod";
  const AnsiString destination = ProductFile("Database\\MOD\\" + storedName);
  const AnsiString source = TE_Mod_Name->Text;
  PNL_MOD_WARN->Visible = true;

  if (!FileExists(source) || FileExists(destination)) {
    PNL_MOD2->Visible = false;
    PNL_MOD_WARN->Visible = false;
    ShowMessage(LoadStr(kStrTransferError));
    db.close();
    return;
  }
  AnsiString failure;
  if (!StoreEcuFile(source, destination, failure)) {
    PNL_MOD_WARN->Visible = false;
    ShowMessage(LoadStr(kStrTransferError) + " " + failure);
    db.close();
    return;
  }
  const CDbParams row{id, storedName, StrToInt64Def(CurIdOri, 0), Memo_MOD->Text(), ExtractFileName(source), ModMd5};
  if (!InsertInTransaction(db, kInsertMod, row)) {
    // Without its row the stored file would block every later attempt, which takes the same id.
    RemoveStoredFile(destination);
    PNL_MOD_WARN->Visible = false;
    ShowMessage(LoadStr(kStrModDatabaseError));
    db.close();
    return;
  }
  db.close();
  PNL_MOD_WARN->Visible = false;
  PNL_MOD2->Visible = false;
  ShowMessage(LoadStr(kStrRegistered));
  ResetModSearchPanel();
  HidePanels();
  PNL_MOD->Visible = true;
}

void TForm2::Button4Click(TObject* /*Sender*/) { HidePanels(); }
