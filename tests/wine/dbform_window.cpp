// A program of the catalogue's Windows suite: the Database Management window shown modally
// for the product folder given as the first argument (default "K:\QEL_Korvella\"), as the
// console shows it for the drive it found, in the language chosen in the console. Ends when
// the window is closed.
#include <exception>

#include "catalogue/Dbform.h"
#include "classlib/Forms.h"
#include "classlib/Localizer.h"

// The console keeps the language chosen in its "Lingue" menu under this key; the window
// follows it as it does when the console opens it.
constexpr const char* kConsoleLanguageKey = "Software\\Korvella\\qel_tools\\Localizer";

int main(int argc, char** argv) {
  Localizer->Init(kConsoleLanguageKey, "");
  Application->Initialize();
  Application->Title = "QEL Korvella Maintenance Tools";
  TForm2* form = nullptr;
  try {
    form = new TForm2(nullptr);
    form->InitForm(argc > 1 ? argv[1] : "K:\\QEL_Korvella\\");
    form->ShowModal();
  } catch (const std::exception& e) {
    Application->ShowException(&e);
  }
  delete form;
  return 0;
}
