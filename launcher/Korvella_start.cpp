// Entry point of Korvella_start, the launcher. Reads no arguments.
#include "classlib/Forms.h"
#include "launcher/main.h"

int main() {
  try {
    Application->Initialize();
    Application->Title = "Start Qel Korvellu";
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(&e);
  } catch (...) {
    // Something that is no exception object: shown as an exception without a text.
    Application->ShowException(nullptr);
  }
  return 0;
}
