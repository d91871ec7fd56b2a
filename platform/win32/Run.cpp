// Program starts on Windows: the C run time's spawn (which runs batch files through the
// command interpreter) and system.
#include "platform/Run.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

#include <process.h>

namespace platform {

std::intptr_t spawnlp(int mode, const char* program, const char* arg0, ...) {
  std::vector<const char*> argv;
  argv.push_back(arg0);
  if (arg0) {
    va_list list;
    va_start(list, arg0);
    while (const char* arg = va_arg(list, const char*))
      argv.push_back(arg);
    va_end(list);
    argv.push_back(nullptr);
  }
  return ::_spawnvp(mode, program, argv.data());
}

int system(const char* command) { return std::system(command); }

} // namespace platform
