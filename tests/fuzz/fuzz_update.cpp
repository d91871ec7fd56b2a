// libFuzzer target of the update road: adds a small file to any bytes that open as an archive;
// a broken promise of the update is a crash, with its account on the standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/ArchiveFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = FuzzUpdateBytes(data, size);
  if (broken.empty())
    return 0;
  std::fprintf(stderr, "UPDATE PROMISE BROKEN: %s\n", broken.c_str());
  RemoveFuzzFolders(); // the program's end, which the abort skips, would remove them
  std::abort();
}
