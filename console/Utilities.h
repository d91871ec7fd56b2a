// CUtilities: the console's small helpers; today the version text of the running program,
// shown in the main window's caption.
#pragma once

#include "classlib/System.h"

class CUtilities : public TObject {
public:
  // Writes "major.minor" of the running program's file version ("%d.%2.2d": 1.2 gives
  // "1.02") into version, or "Not specified" when the program carries no version
  // information or it cannot be read.
  void GetVersionStrings(AnsiString& version);
};
