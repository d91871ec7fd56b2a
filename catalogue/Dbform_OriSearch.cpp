// Pnl_ORI1: choosing an original ECU file, refusing one already registered, and identifying
// its driver by the digests of the drivers' byte windows (or listing a make's drivers in
// manual mode).
#include "catalogue/Dbform.h"

#include <map>
#include <utility>

#include "catalogue/DriverRows.h"
#include "catalogue/ListBatch.h"
#include "classlib/StringTable.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"
#include "data/Hash_Rsa_Utility.h"

namespace {

constexpr int kStrAlreadyRegistered = 1012;
constexpr int kStrOriginalNotFound = 1017;
constexpr int kStrNoDriverFound = 1018;
constexpr int kStrManualNeedsMake = 1019;

const char* const kDriverFolder = "Database\\DRK\\";

// The column "Descrizione", by which a search leaves the list sorted.
constexpr int kDescriptionColumn = 1;

// The digest texts of the identification windows computed during one search: drivers of one
// ECU family share a window, which is digested once.
class TWindowDigests {
public:
  TWindowDigests(const void* bytes, Int64 size) : bytes_(static_cast<const std::uint8_t*>(bytes)), size_(size) {}

  // Whether the window [start, end) lies inside the file and is not empty.
  bool Fits(Int64 start, Int64 end) const { return 0 <= start && start < end && end <= size_; }

  const AnsiString& Of(std::int32_t start, std::int32_t end) {
    auto [it, added] = digests_.try_emplace({start, end});
    if (added)
      it->second = MD5TextOf(bytes_ + start, end - start);
    return it->second;
  }

private:
  const std::uint8_t* bytes_;
  Int64 size_;
  std::map<std::pair<std::int32_t, std::int32_t>, AnsiString> digests_;
};

AnsiString DriverSelection(bool manual, bool byMake, bool byModel) {
  AnsiString sql =
      "select NOMEFILE, DESCRIZIONE, DOWNLOADED, FLAG_USER, START_MD5, END_MD5, MD5, M_CENTRALINA, "
      "V_CENTRALINA, N_CENTRALINA, T_EPROM, CKS from DRIVERS where SUSPENDED = 'False'";
  if (!manual)
    sql += " and MD5 is not null and START_MD5 is not null and END_MD5 is not null";
  if (byMake)
    sql += " and MARCA = ?";
  if (byModel)
    sql += " and MODELLO = ?";
  return sql + ";";
}

// The driver at the cursor fits when its window lies inside the file and the window's digest
// equals its MD5 text exactly (letter case counts).
bool DriverFits(CDbQuery& driver, TWindowDigests& windows) {
  const std::int32_t start = driver.intField("START_MD5"), end = driver.intField("END_MD5");
  if (!windows.Fits(start, end))
    return false;
  return windows.Of(start, end) == driver.textField("MD5");
}

} // namespace

void TForm2::BTN_DB_openoriClick(TObject*) {
  if (!DB_OD->Execute())
    return;
  const AnsiString fileName = DB_OD->FileName;
  TB_ORI_FILE->Text = fileName;
  TMemoryStream content;
  LoadWholeFile(fileName, content);
  OriMd5 = MD5TextOf(content.Memory(), static_cast<std::int32_t>(content.Size()));
  if (IsFileRegistered(OriMd5, 0)) {
    ShowMessage(LoadStr(kStrAlreadyRegistered));
    TB_ORI_FILE->Text = "";
    return;
  }
  BTN_Drv_Search->Enabled = true;
  SearchDrivers(&content);
}

bool TForm2::IsFileRegistered(const AnsiString& md5, int kind) {
  const char* sql = kind == 0 ? "select ID_ORI from ORI where MD5 = ?;" : "select ID_MOD from MOD where MD5 = ?;";
  CDbConnection db;
  OpenCatalogue(db);
  bool found = false;
  {
    CDbQuery rows = db.query(sql, {md5});
    found = !rows.eof();
  }
  db.close();
  return found;
}

void TForm2::SearchDrivers(TMemoryStream* content) {
  StopSearch = false;
  BTN_Break->Enabled = true;
  CDbConnection db;
  OpenCatalogue(db);
  const bool manual = CBIgnoreMD5->Checked;
  const bool byMake = MarcaCB->ItemIndex != 0, byModel = ModelloCB->ItemIndex != 0;
  DrvList->Items->Clear();
  BTN_Reg_ori->Enabled = false;

  int found = 0;
  try {
    if (manual && !byMake) {
      ShowMessage(LoadStr(kStrManualNeedsMake));
    } else {
      CDbParams filter;
      if (byMake)
        filter.add(MarcaCB->Text.Get());
      if (byModel)
        filter.add(ModelloCB->Text.Get());
      CDbQuery drivers = db.query(DriverSelection(manual, byMake, byModel).c_str(), filter);
      Pnl_searching->Visible = true;
      // The rows are drawn once, sorted, when the search ends; the messages processed after
      // each row keep the window responsive and let "Interrompi" stop it.
      TListBatch batch(DrvList);
      TWindowDigests windows(content->Memory(), content->Size());
      const AnsiString driverFolder = ProductFile(kDriverFolder);
      while (!drivers.eof() && !StopSearch) {
        if (manual || DriverFits(drivers, windows)) {
          AddDriverRow(DrvList, driverFolder, drivers);
          ++found;
        }
        drivers.nextRow();
        Application->ProcessMessages();
      }
      SortColumn = -1;
      SortDescending = false;
      DrvListColumnClick(DrvList, DrvList->Columns->Items(kDescriptionColumn));
    }
  } catch (...) {
    // The failure goes on to the application's report; the panel is left usable.
    Pnl_searching->Visible = false;
    BTN_Break->Enabled = false;
    throw;
  }
  db.close();
  Pnl_searching->Visible = false;
  if (found == 0) {
    AddPlaceholderRow(DrvList, LoadStr(kStrNoDriverFound));
    // A change of state runs CBIgnoreMD5Click, which opens the boxes for a manual search.
    CBIgnoreMD5->Checked = true;
  }
  BTN_Break->Enabled = false;
}

void TForm2::BTN_Drv_SearchClick(TObject*) {
  const AnsiString fileName = TB_ORI_FILE->Text;
  if (fileName.empty() || !FileExists(fileName)) {
    ShowMessage(LoadStr(kStrOriginalNotFound));
    return;
  }
  TMemoryStream content;
  LoadWholeFile(fileName, content);
  SearchDrivers(&content);
}

void TForm2::CBIgnoreMD5Click(TObject*) {
  const bool manual = CBIgnoreMD5->Checked;
  MarcaCB->Enabled = manual;
  ModelloCB->Enabled = manual;
  if (manual)
    return;
  ModelloCB->ItemIndex = 0;
  MarcaCB->ItemIndex = 0;
}

void TForm2::BTN_BreakClick(TObject*) { StopSearch = true; }

void TForm2::DrvListSelectItem(TObject*, TListItem* Item, bool Selected) {
  BTN_Reg_ori->Enabled = Selected && Item && !Item->Caption.empty();
}
