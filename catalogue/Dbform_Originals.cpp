// TForm2, the file-management panel of the originals (PNL_MNG_DB): the originals of a make
// and model, an original's description, its export, the way to its modified files, and its
// deletion once it has none. Exporting a stored ECU file serves both management panels.
#include "catalogue/Dbform.h"

#include <memory>

#include "archive/TavroZip.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"
#include "platform/Files.h"

namespace {

constexpr int kStrTransferError = 1025;
constexpr int kStrHasModified = 1037;
constexpr int kStrRemoved = 1039;
constexpr int kStrFileStays = 1053;

constexpr const char* kOriginalOfId = "select NOMEFILE, NOTE, PATH from ori where id_ori = ?;";
constexpr const char* kCountModified = "select count(*) as NUM_MOD from mod where id_ori = ?;";
constexpr const char* kDeleteOriginal = "delete from ori where id_ori = ?;";

// A stored file beginning with PK, the ZIP signature, is taken as an archive. The size check keeps
// files under two bytes from being read past their end.
bool BeginsWithPK(TMemoryStream& content) {
  const auto* bytes = static_cast<const char*>(content.Memory());
  return content.GetSize() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
}

} // namespace

void TForm2::BTN_DB_EXPORTClick(TObject* /*Sender*/) {
  HidePanels();
  PNL_MNG_DB->Visible = true;
  FillOriBrands();
}

void TForm2::MarcaDBChange(TObject* /*Sender*/) { FillOriModels(MarcaDB, ModelloDB, BTN_db_search); }

void TForm2::BTN_db_searchClick(TObject* /*Sender*/) {
  ListOriginals(DBListORI, PNL_Search_DB, MarcaDB, ModelloDB);
}

// CurIdOri is read from the row's fourth sub-item. It is the key that export, deletion and the
// count of modified files all use afterwards. The placeholder row and a deselection turn the row
// buttons off instead.
void TForm2::OriDBListSelectItem(TObject* /*Sender*/, TListItem* Item, bool Selected) {
  if (!Selected || !Item || Item->Caption.empty()) {
    DisableRowButtons(DBListORI);
    return;
  }
  CurIdOri = Item->SubItems.at(3);
  CDbConnection db;
  OpenCatalogue(db);
  AnsiString storedName, note;
  CDbQuery q = db.query(kOriginalOfId, {CurIdOri});
  const bool found = !q.eof();
  if (found) {
    storedName = q.textField("NOMEFILE");
    note = q.textField("NOTE");
    Btn_Del_Ori->Enabled = true;
  }
  // The cursor is finished before CountModified runs its own query on the same connection.
  q.finalize();
  MemoDesc->Lines->SetText(note);
  BTN_Show_Mod->Enabled = CountModified(db) > 0;
  db.close();
  // Export is offered only when the row was found and its stored copy is in Database\ORI\.
  BTN_Export->Enabled = found && FileExists(ProductFile("Database\\ORI\\" + storedName));
}

void TForm2::BTN_ExportClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  AnsiString storedName, path;
  // The row is read again at the click, so the export uses the current NOMEFILE and PATH rather
  // than those seen at selection.
  CDbQuery q = db.query(kOriginalOfId, {CurIdOri});
  if (!q.eof()) {
    storedName = q.textField("NOMEFILE");
    path = q.textField("PATH");
  }
  q.finalize();
  db.close();
  // A row or stored file gone since the selection: the load below reports it.
  ExportStoredFile(ProductFile("Database\\ORI\\" + storedName), storedName,
                   ShownName(path, kOriginalFolderMarker, storedName));
}

void TForm2::BTN_Show_ModClick(TObject* /*Sender*/) { ShowModifiedFiles(); }

void TForm2::Btn_Del_OriClick(TObject* /*Sender*/) {
  CDbConnection db;
  OpenCatalogue(db);
  // An original with any modified file keeps both its row and its stored file.
  if (CountModified(db) > 0) {
    db.close();
    ShowMessage(LoadStr(kStrHasModified));
    return;
  }
  AnsiString storedName;
  CDbQuery q = db.query(kOriginalOfId, {CurIdOri});
  const bool found = !q.eof();
  if (found)
    storedName = q.textField("NOMEFILE");
  q.finalize();
  // The row goes before its file. When the file cannot be removed, DeleteStoredFile answers its
  // path and ShowRemoved names it. A row that was not found leaves kept empty and gives the plain
  // removed message.
  db.execute(kDeleteOriginal, {CurIdOri});
  const AnsiString kept = found ? DeleteStoredFile(ProductFile("Database\\ORI\\" + storedName)) : AnsiString();
  db.close();
  // The makes are refilled because the deleted original may have been the last of its make.
  ResetOriManagerPanel();
  ShowRemoved(kept);
  FillOriBrands();
}

void TForm2::BTN_CloseClick(TObject* /*Sender*/) {
  PNL_MNG_DB->Visible = false;
  MarcaDB->ItemIndex = 0;
  ModelloDB->ItemIndex = 0;
  DBListORI->Items->Clear();
  DisableRowButtons(DBListORI);
  MemoDesc->Lines->Clear();
}

void TForm2::ResetOriManagerPanel() {
  ModelloDB->ItemIndex = 0;
  MarcaDB->ItemIndex = 0;
  BTN_db_search->Enabled = false;
  DBListORI->Items->Clear();
  DisableRowButtons(DBListORI);
  MemoDesc->Lines->Clear();
}

int TForm2::CountModified(CDbConnection& db) {
  CDbQuery q = db.query(kCountModified, {CurIdOri});
  // count(*) always yields one row, so the field is read without an eof check.
  const int count = q.intField("NUM_MOD");
  q.finalize();
  return count;
}

// Answers the path only when the file exists and its deletion fails. An absent file counts as
// removed.
AnsiString TForm2::DeleteStoredFile(const AnsiString& storedFile) {
  if (!FileExists(storedFile) || platform::DeleteFileA(storedFile.c_str()))
    return AnsiString();
  return storedFile;
}

void TForm2::ShowRemoved(const AnsiString& keptFile) {
  ShowMessage(keptFile.empty() ? LoadStr(kStrRemoved) : Format(LoadStr(kStrFileStays).c_str(), keptFile.c_str()));
}

void TForm2::ExportStoredFile(const AnsiString& storedFile, const AnsiString& entryName,
                              const AnsiString& proposedName) {
  TMemoryStream content;
  LoadWholeFile(storedFile, content);
  AnsiString failure;
  // An archive is replaced by its entry, named after the stored name. Any other file is exported
  // byte for byte. A failed extraction shows its error before the save dialog opens.
  if (BeginsWithPK(content) && !ExtractStoredEntry(storedFile, entryName, content, failure)) {
    ShowMessage(LoadStr(kStrTransferError) + " " + failure);
    return;
  }
  SD_DB->FileName = proposedName;
  // A cancelled dialog writes nothing.
  if (!SD_DB->Execute())
    return;
  if (!WriteExport(content, SD_DB->FileName, failure))
    ShowMessage(LoadStr(kStrTransferError) + " " + failure);
}

bool TForm2::ExtractStoredEntry(const AnsiString& storedFile, const AnsiString& entryName, TMemoryStream& content,
                                AnsiString& failureText) {
  content.Clear();
  StoreZip = new CTavroZip();
  bool extracted = StoreZip->Open(storedFile) && StoreZip->ExtractEntry(AnsiToWide(entryName), &content);
  if (!extracted)
    failureText = StoreZip->LastError();
  StoreZip->Close();
  delete StoreZip;
  StoreZip = nullptr;
  // On failure the content is emptied, so no partial entry reaches the caller.
  if (!extracted)
    content.Clear();
  return extracted;
}

bool TForm2::WriteExport(TMemoryStream& content, const AnsiString& fileName, AnsiString& failureText) {
  std::unique_ptr<TFileStream> file;
  try {
    // fmCreate creates the file or empties an existing one.
    file = std::make_unique<TFileStream>(fileName, fmCreate);
  } catch (const Exception& e) {
    // Nothing was opened: a file that was there stays as it was.
    failureText = e.Message;
    return false;
  }
  try {
    file->WriteBuffer(content.Memory(), static_cast<std::size_t>(content.Size()));
    return true;
  } catch (const Exception& e) {
    failureText = e.Message;
  }
  // What was written of a failed export is no file the user can use.
  file.reset();
  platform::DeleteFileA(fileName.c_str());
  return false;
}
