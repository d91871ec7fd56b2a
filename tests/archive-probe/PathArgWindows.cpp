// Windows builds: the command line holds a Windows path already.
#include "tests/archive-probe/ProbeListing.h"

#include "archive/ZEUtils.h"

WideString ArchivePathArgument(const char* argument) { return AnsiToWide(argument); }
