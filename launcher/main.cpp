#include "launcher/main.h"

#include "classlib/Dialogs.h"
#include "console/ScanForProductDrive.h"
#include "platform/Files.h"
#include "platform/Run.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  LoadFromResource("TFORM1");
  EndLoad();

  if (ScanForProductDrive(ProductPath, DrivePath))
    StartProductProgram();
  else
    ShowMessage("Korvella not found!");
  Application->Terminate();
}

TForm1::~TForm1() = default;

// The product's program runs with its own folder as current folder, whatever folder the
// launcher was started from. Whether it exists or started is not looked at: the launcher
// ends either way.
void TForm1::StartProductProgram() {
  const AnsiString program = ProductPath + "QELKorvella.exe";
  platform::SetCurrentDirectoryA(ProductPath.c_str());
  platform::spawnlp(platform::P_NOWAIT, program.c_str(), program.c_str(), static_cast<const char*>(nullptr));
}
