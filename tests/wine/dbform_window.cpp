// A program of the catalogue's Windows suite: the Database Management window shown modally
// for the product folder given as the first argument (default "K:\QEL_Korvella\"), as the
// console shows it for the drive it found. Ends when the window is closed.
#include <exception>

#include "catalogue/Dbform.h"
#include "classlib/Forms.h"

int main(int argc, char** argv) {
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
