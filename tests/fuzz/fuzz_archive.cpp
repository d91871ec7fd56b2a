// libFuzzer target: opens any bytes as an archive and lists it.
#include "tests/fuzz/ArchiveFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzArchiveBytes(data, size);
  return 0;
}
