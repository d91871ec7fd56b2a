// The automatic search for the product's drive, shared by the console and the launcher:
// the first drive, in letter order, with the product's volume label and its catalogue.
#pragma once

#include "classlib/System.h"

// Walks drives A: to Z: that are present. The first whose volume label is exactly "VAZORURU"
// or "KORVELLA" (letter case significant) and that holds "QEL_Korvella\DataBase\qel.db" wins:
// DrivePath becomes its root ("K:\") and ProductPath the product folder ("K:\QEL_Korvella\"),
// and the answer is true. A drive whose label cannot be read, or whose examination raises,
// is passed over. Answers false, leaving both texts as they were, when no drive passes.
// Touches no window, so the launcher can run it from its form's constructor.
bool ScanForProductDrive(AnsiString& ProductPath, AnsiString& DrivePath);
