// Pnl_ORI2: completing the registration of an original (its description, pre-filled from the
// older product's files), booking the download of a missing driver, and storing the file
// with its ORI row.
#include "catalogue/Dbform.h"

#include <algorithm>

#include "classlib/IniFiles.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"

namespace {

constexpr int kStrDownloadBooked = 1020;
constexpr int kStrBookingError = 1021;
constexpr int kStrBookingLimit = 1022;
constexpr int kStrRegisterDbError = 1023;
constexpr int kStrRegistered = 1024;
constexpr int kStrHelpDescription = 1026, kStrHelpConfirm = 1027;

// More pending requests than this refuse a new booking: at most six are ever pending.
constexpr int kMaxPendingBeforeBooking = 5;

const char* const kLegacyProfile = "C:\\HALDEN7\\Tabelle\\Systab.ini";
const char* const kLegacyNotesSection = "CA";
const char* const kLegacyDescriptions = "C:\\HALDEN7\\FileDesc\\";
// The profile-file reading of the older product's notes keeps at most this many characters.
constexpr std::size_t kLegacyNoteMax = 2047;

const char* const kOriginalsFolder = "Database\\ORI\\";

// These match the image index and row tag that DriverRows.cpp sets. 0 is the red thumb and 0 is
// kCatalogueDriverTag, so together they pick a catalogue driver whose file is not there.
constexpr int kImageMissing = 0;
constexpr std::intptr_t kTagCatalogueDriver = 0;

void AppendLineUnlessEmpty(TMemo* memo, const AnsiString& line) {
  if (!line.empty())
    memo->Lines->Add(line);
}

} // namespace

// Moves from the search panel to the description panel for the selected driver. A missing
// selection, or the placeholder row with its empty caption, leaves both panels as they are. T_DESC
// is appended to, not cleared, so it relies on BTN_CANCEL_ORIClick having emptied it.
void TForm2::BTN_Reg_oriClick(TObject*) {
  TListItem* driver = DrvList->Selected();
  if (!driver || driver->Caption.empty())
    return;
  Pnl_ORI1->Visible = false;
  Pnl_ORI2->Visible = true;
  T_ORI_FILE_2->Text = TB_ORI_FILE->Text;
  T_DRIVER->Text = driver->Caption;

  // Both lookups in the older product's files use the bare name. For D:\ecu\abc.bin, the key in
  // section CA and the file in the descriptions folder are both abc.bin.
  const AnsiString fileName = ExtractFileName(TB_ORI_FILE->Text);
  AppendLineUnlessEmpty(T_DESC, ReadLegacyNote(fileName));
  AppendLineUnlessEmpty(T_DESC, ReadLegacyDescription(fileName));
  // Cleared first so that reopening the panel does not stack the help lines.
  Memo_ori_2->Lines->Clear();
  Memo_ori_2->Lines->Add(LoadStr(kStrHelpDescription));
  Memo_ori_2->Lines->Add(LoadStr(kStrHelpConfirm));

  const bool missingCatalogueDriver = driver->ImageIndex == kImageMissing && driver->Data == kTagCatalogueDriver;
  if (!missingCatalogueDriver)
    return;
  if (CountPendingDownloads() > kMaxPendingBeforeBooking) {
    ShowMessage(LoadStr(kStrBookingLimit));
    return;
  }
  ShowMessage(LoadStr(kStrDownloadBooked));
  BookDriverDownload();
}

// A missing profile or key gives an empty note, which AppendLineUnlessEmpty then leaves out of
// T_DESC.
AnsiString TForm2::ReadLegacyNote(const AnsiString& fileName) {
  if (!FileExists(kLegacyProfile))
    return AnsiString();
  TIniFile profile(kLegacyProfile);
  AnsiString note = profile.ReadString(kLegacyNotesSection, fileName, "");
  if (note.size() > kLegacyNoteMax)
    note.resize(kLegacyNoteMax);
  return note;
}

AnsiString TForm2::ReadLegacyDescription(const AnsiString& fileName) {
  const AnsiString path = AnsiString(kLegacyDescriptions) + fileName;
  // Emptied first so that a missing or unreadable file leaves no line of an earlier original in
  // DescLine. The read asks for at most DescLineSize - 1 characters, which leaves room for the
  // terminator.
  DescLine[0] = '\0';
  AnsiString line;
  if (!FileExists(path) || !ReadFirstLine(path, DescLineSize - 1, line))
    return AnsiString();
  std::copy(line.begin(), line.end(), DescLine.begin());
  DescLine[line.size()] = '\0';
  return line;
}

// Counts only the requests still open: those neither downloaded nor failed.
int TForm2::CountPendingDownloads() {
  CDbConnection db;
  OpenCatalogue(db);
  const int pending = db.queryScalar(
      "select count(*) as tot_drv from DRV_DOWNLOAD "
      "where  DOWNLOADED = 'False' and ERROR = 'False';");
  db.close();
  return pending;
}

void TForm2::BookDriverDownload() {
  TListItem* driver = DrvList->Selected();
  if (!driver)
    return;
  const AnsiString name = driver->Caption;
  CDbConnection db;
  OpenCatalogue(db);
  int key = 1;
  bool pending = false;
  {
    // The next request key is the largest one plus one, so 41 gives 42. ifnull makes it 1 on an
    // empty table.
    CDbQuery next = db.query("select ifnull(max(id_request)+1,1) as ID from drv_download;");
    key = next.intField("ID");
  }
  {
    CDbQuery request = db.query(
        "select ID_REQUEST from DRV_DOWNLOAD where ID_DRV_DOWNLOAD = ? and DOWNLOADED = 'False' and ERROR = 'False';",
        {name});
    pending = !request.eof();
  }
  // A driver that already has an open request gets no second row and no message. Only a failed
  // insert is reported.
  if (!pending &&
      !InsertInTransaction(db,
                           "insert into DRV_DOWNLOAD (ID_REQUEST, ID_DRV_DOWNLOAD, DOWNLOADED, ERROR, REQUEST_DATE) "
                           "values (?, ?, 'False', 'False', datetime('now','localtime'));",
                           {key, name}))
    ShowMessage(LoadStr(kStrBookingError));
  db.close();
}

// The stored copy is named after the new ORI key, so key 7 stores Database\ORI\7.ori and the file
// and its row share one number.
void TForm2::BTN_ORI_REGClick(TObject*) {
  CDbConnection db;
  OpenCatalogue(db);
  const int key = db.queryScalar("select ifnull(max(id_ori)+1,1) as id from ori;");
  const AnsiString storedName = IntToStr(key) + ".ori";
  const AnsiString destination = ProductFile(kOriginalsFolder) + storedName;
  const AnsiString source = T_ORI_FILE_2->Text;
  // The wait panel is hidden again on every way out: the rethrow, a failed store, and after the
  // insert.
  PNL_REG_ORI->Visible = true;

  AnsiString failure;
  bool stored = false;
  // An absent source or a destination already taken skips the store. stored then stays false and
  // the failure message is shown.
  if (FileExists(source) && !FileExists(destination)) {
    try {
      stored = StoreEcuFile(source, destination, failure);
    } catch (...) {
      // The chosen file could not be read: the class library's report follows.
      PNL_REG_ORI->Visible = false;
      throw;
    }
  }
  if (!stored) {
    db.close();
    PNL_REG_ORI->Visible = false;
    ShowMessage(TransferErrorText(failure));
    return;
  }

  // NOMEFILE holds the stored name and PATH only the chosen file's name. MD5 is OriMd5, set when
  // the file was picked on the search panel.
  const bool inserted = InsertInTransaction(
      db,
      "insert into ORI (ID_ORI, ID_DRIVER, NOTE, NOMEFILE, PATH, MD5, LAST_MOD_DATE) "
      "values (?, ?, ?, ?, ?, ?, datetime('now','localtime'));",
      {key, T_DRIVER->Text.Get(), T_DESC->Text(), storedName, ExtractFileName(source), OriMd5});
  db.close();
  PNL_REG_ORI->Visible = false;
  if (!inserted) {
    // The stored file belongs to the row that was not written: without its removal every later
    // attempt would find the same name taken.
    RemoveStoredFile(destination);
    ShowMessage(LoadStr(kStrRegisterDbError));
    return;
  }
  ShowMessage(LoadStr(kStrRegistered));
  ResetOriSearchPanel();
  BTN_CANCEL_ORIClick(BTN_CANCEL_ORI);
}

void TForm2::BTN_CANCEL_ORIClick(TObject*) {
  Pnl_ORI2->Visible = false;
  Pnl_ORI1->Visible = true;
  T_ORI_FILE_2->Text = "";
  T_DRIVER->Text = "";
  T_DESC->Lines->Clear();
}
