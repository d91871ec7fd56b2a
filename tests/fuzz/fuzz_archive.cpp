// libFuzzer target of the extraction road: opens any bytes as an archive, lists and extracts it.
#include "tests/fuzz/ArchiveFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArchiveBytes(data, size);
  return 0;
}
