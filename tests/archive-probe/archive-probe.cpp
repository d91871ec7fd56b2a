// archive-probe ARCHIVE: lists an archive the way the engine sees it, one line per entry:
// name, method, compressed size, uncompressed size, CRC-32 and external attributes (both as
// 8 hex digits), tab-separated, names in UTF-8. On a failure it prints the engine's error
// text and exits 1; an archive whose directory had to be rebuilt is listed, then said to be
// damaged, with exit status 1.
#include <cstdio>
#include <iostream>

#include "classlib/System.h"
#include "tests/archive-probe/ProbeListing.h"
#include "tests/archive-probe/ProbeModes.h"  // --extract, --add

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] == '-' && argv[1][1] == '-')
    return RunProbeMode(argc, argv); // --extract DIR ARCHIVE, --add DIR ARCHIVE [--volume BYTES]
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive-probe ARCHIVE\n");
    return 2;
  }
  try {
    const AnsiString damage = ListArchive(ArchivePathArgument(argv[1]), std::cout);
    if (!damage.empty()) {
      std::cout.flush();
      std::fprintf(stderr, "%s\n", damage.c_str());
      return 1;
    }
  } catch (const Exception& e) {
    std::cout.flush();
    std::fprintf(stderr, "%s\n", e.Message.c_str());
    return 1;
  }
  return 0;
}
