// The rows of the catalogue windows' driver lists: one row per driver (its name, description,
// ECU, EPROM and checksum, the thumb that tells whether its file is there, the tag that tells
// a user driver), and the placeholder row of a search that found nothing.
#pragma once

#include "classlib/ComCtrls.h"

class CDbQuery;

// Row tags of a driver list.
constexpr std::intptr_t kCatalogueDriverTag = 0;
constexpr std::intptr_t kUserDriverTag = 1;

// The driver file in driverFolder (which ends with a backslash): NAME.DRU for a user driver,
// NAME.DRK for one of the catalogue.
AnsiString DriverFileName(const AnsiString& driverFolder, const AnsiString& name, bool userDriver);

// Adds the row of the driver at the cursor, which must read NOMEFILE, DESCRIZIONE, DOWNLOADED,
// FLAG_USER, M_CENTRALINA, V_CENTRALINA, N_CENTRALINA, T_EPROM and CKS (NULL reads as ""). Its
// image is the green thumb when the driver is downloaded and its file is in driverFolder.
void AddDriverRow(TListView* list, const AnsiString& driverFolder, CDbQuery& driver);

// Adds the row that stands for no result: no name, the message in the first sub-item, the red
// thumb. A row without a name counts as no selection.
void AddPlaceholderRow(TListView* list, const AnsiString& message);
