// TForm1, the launcher's only window: borderless, disabled, 13 by 15 pixels. Its
// constructor does the launcher's whole work: find the product's drive, start the product's
// program from it (or say that it was not found) and ask the application to end.
#pragma once

#include "classlib/Forms.h"

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* Owner);
  ~TForm1() override;

  // Filled by the automatic drive search: "K:\QEL_Korvella\" and "K:\".
  AnsiString ProductPath;
  AnsiString DrivePath;

private:
  void StartProductProgram();
};

extern TForm1* Form1;
