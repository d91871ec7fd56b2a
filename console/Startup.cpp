#include "console/Startup.h"

#include "classlib/Localizer.h"
#include "console/MultiThread.h"

void StartConsole() {
  // Two empty texts select the localizer's defaults: its registry entry for this program
  // and the program's own folder.
  Localizer->Init("", "");
  Application->Initialize();
  Application->Title = "QEL Korvella Maintenance Tools";
  Application->CreateForm(Form1);
}

void EndConsole() { MultiThread::EndRunningJobs(); }
