// Native build: a host path on the command line names the file through the stand-in's drives.
#include "tests/archive-probe/ProbeListing.h"

#include "archive/ZEUtils.h"
#include "platform/Simulation.h"

WideString ArchivePathArgument(const char* argument) {
  std::string path = argument;
  if (!path.empty() && path[0] == '/')
    path = platform::sim::WindowsPath(path);
  return AnsiToWide(path);
}
