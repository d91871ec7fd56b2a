// The probe's --extract and --add modes over CTavroZip.
#include "tests/archive-probe/ProbeModes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/TavroZip.h"
#include "classlib/SysUtils.h"
#include "tests/archive-probe/ProbeListing.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: archive-probe --extract DIR ARCHIVE\n"
                       "       archive-probe --add DIR ARCHIVE [--volume BYTES]\n");
  return 2;
}

// Prints the facade's error text before closing, and answers exit status 1.
int Fail(CTavroZip& zip) {
  std::fprintf(stderr, "%s\n", zip.LastError().c_str());
  zip.Close();
  return 1;
}

}  // namespace

int RunProbeMode(int argc, char** argv) {
  // The caller guarantees argv[1] exists; the mode is checked first, so an unknown mode is a usage
  // error whatever the argument count.
  const std::string mode = argv[1];
  if ((mode != "--extract" && mode != "--add") || argc < 4)
    return Usage();
  const WideString folder = ArchivePathArgument(argv[2]);
  const WideString archive = ArchivePathArgument(argv[3]);
  CTavroZip zip;
  // The facade's static progress hook is cleared before any open, extract or add.
  CTavroZip::PostProgress = nullptr;
  if (mode == "--extract") {
    if (argc != 4)
      return Usage();
    if (!zip.Open(WideToAnsi(archive)) || !zip.ExtractFiles(folder, u"*.*"))
      return Fail(zip);
    zip.Close();
    return 0;
  }
  // The volume option is taken only as exactly the fourth and fifth arguments.
  if (argc == 6 && std::string(argv[4]) == "--volume") {
    char* end = nullptr;
    const long bytes = std::strtol(argv[5], &end, 10);
    // The value is rejected if it has trailing characters (as in "64k"), is zero or negative, or
    // does not fit int32_t.
    if (!end || *end || bytes <= 0 || bytes > 0x7FFFFFFF)
      return Usage();
    zip.SetVolumeSize(int32_t(bytes));
  } else if (argc != 4) {
    return Usage();
  }
  if (!zip.Open(WideToAnsi(archive)))
    return Fail(zip);
  // As the console's backup: a new archive left without files goes with every volume written.
  const bool added = zip.AddFiles(folder, u"*.*");
  zip.RemoveIfNewAndEmpty();
  // When no file matched, a fixed message is printed instead of the facade's error text.
  if (!added && zip.FoundNoFile()) {
    std::fprintf(stderr, "There are no files to archive: no archive was written.\n");
    return 1;
  }
  if (!added)
    return Fail(zip);
  zip.Close();
  return 0;
}
