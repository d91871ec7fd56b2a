// A Windows test program that opens the Driver Management window as the console's "Driver
// Utente" does: a new window without owner, set up for the product folder on drive K: and
// shown modally in the language chosen in the console; the program ends when the window ends.
// Reads no arguments.
#include <exception>

#include "catalogue/Drv_mng.h"
#include "classlib/Forms.h"
#include "classlib/Localizer.h"

// The console keeps the language chosen in its "Lingue" menu under this key; the window
// follows it as it does when the console opens it.
constexpr const char* kConsoleLanguageKey = "Software\\Korvella\\qel_tools\\Localizer";

int main() {
  try {
    Localizer->Init(kConsoleLanguageKey, "");
    Application->Initialize();
    Application->Title = "QEL Korvella Maintenance Tools";
    TForm3* window = new TForm3(nullptr);
    window->InitForm("K:\\QEL_Korvella\\");
    window->ShowModal();
    delete window;
  } catch (const std::exception& e) {
    Application->ShowException(&e);
  } catch (...) {
    Application->ShowException(nullptr);
  }
  return 0;
}
