/*
 * Builds driver-list rows from the query's current row. The caption is the driver's name, and the
 * sub-items hold the description, ECU text, EPROM and checksum. The image is the green thumb only
 * for a downloaded driver whose NAME.DRK or NAME.DRU file exists. Data carries the user or
 * catalogue tag that BTN_Reg_oriClick checks before booking a download.
 */
#include "catalogue/DriverRows.h"

#include "classlib/SysUtils.h"
#include "data/Database.h"

namespace {

// Images of the windows' ImageList1.
constexpr int kImageMissing = 0; // red thumb down
constexpr int kImagePresent = 1; // green thumb up

} // namespace

AnsiString DriverFileName(const AnsiString& driverFolder, const AnsiString& name, bool userDriver) {
  return driverFolder + name + (userDriver ? ".DRU" : ".DRK");
}

void AddDriverRow(TListView* list, const AnsiString& driverFolder, CDbQuery& driver) {
  const AnsiString name = driver.textField("NOMEFILE");
  const bool userDriver = driver.boolField("FLAG_USER");
  const bool present = driver.boolField("DOWNLOADED") && FileExists(DriverFileName(driverFolder, name, userDriver));
  TListItem* row = list->Items->Add();
  row->Caption = name;
  row->SubItems = {driver.textField("DESCRIZIONE"),
                   AnsiString(driver.textField("M_CENTRALINA")) + " " + driver.textField("V_CENTRALINA") + " " +
                       driver.textField("N_CENTRALINA"),
                   driver.textField("T_EPROM"), driver.textField("CKS")};
  row->ImageIndex = present ? kImagePresent : kImageMissing;
  row->Data = userDriver ? kUserDriverTag : kCatalogueDriverTag;
  row->Update();
}

void AddPlaceholderRow(TListView* list, const AnsiString& message) {
  TListItem* row = list->Items->Add();
  row->SubItems = {message};
  row->ImageIndex = kImageMissing;
  row->Update();
}
