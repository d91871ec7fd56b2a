// Entry point of qel_tools, the maintenance console. Reads no arguments.
#include "classlib/Forms.h"
#include "console/Startup.h"

int main() {
  try {
    StartConsole();
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(&e);
  } catch (...) {
    // Something that is no exception object: shown as an exception without a text.
    Application->ShowException(nullptr);
  }
  EndConsole();
  return 0;
}
