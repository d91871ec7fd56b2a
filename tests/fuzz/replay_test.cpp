// Replays every file of the fuzz corpus (the seeds and the crashers found so far) through the
// fuzz entry: each must end in an engine error or a listing, never in a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/ArchiveFuzzEntry.h"

TEST(FuzzCorpus, EveryInputEndsCleanly) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KIT_FUZZ_CORPUS)) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    FuzzArchiveBytes(bytes.data(), bytes.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}
