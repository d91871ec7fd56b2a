// Replays every file of the fuzz corpus (the seeds and the crashers found so far) through the
// fuzz entry: each must end in an engine error or a listing, never in a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ZEErrors.h"
#include "platform/Simulation.h"
#include "tests/archive-probe/ProbeListing.h"
#include "tests/fuzz/ArchiveFuzzEntry.h"

namespace {

std::vector<uint8_t> ReadCorpusFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FuzzCorpus, EveryInputEndsCleanly) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KIT_FUZZ_CORPUS)) {
    if (!entry.is_regular_file())
      continue;
    const std::vector<uint8_t> bytes = ReadCorpusFile(entry.path());
    SCOPED_TRACE(entry.path().filename().string());
    FuzzArchiveBytes(bytes.data(), bytes.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u);
}

// Records that name a high disk number (64,512) of a spanned-looking archive on a fixed drive,
// whose every volume is the one file: opening and extracting must not open that file once for
// every volume number below the one named.
TEST(FuzzCorpus, HighDiskNumbersCostAFewFileOpens) {
  const struct {
    const char* name;
    int openError; // the engine's answer to opening it: 0 opens
  } inputs[] = {
      {"regress_high_disk_number_directory", 44},  // end record: directory on disk 0 of 64,513
      {"regress_high_disk_number_tiny", 44},       // an end record alone, smaller than one of its 1,400 entries
      {"regress_high_disk_number_entry_data", 0},  // an entry whose data would run on to the last disk
  };
  constexpr unsigned long long kMaxOpens = 24;
  for (const auto& input : inputs) {
    const std::vector<uint8_t> bytes = ReadCorpusFile(std::filesystem::path(KIT_FUZZ_CORPUS) / input.name);
    ASSERT_FALSE(bytes.empty()) << input.name;
    const unsigned long long before = platform::sim::FileOpenCount();
    FuzzArchiveBytes(bytes.data(), bytes.size()); // opens and extracts
    EXPECT_LE(platform::sim::FileOpenCount() - before, kMaxOpens) << input.name;

    int error = 0;
    std::ostringstream listing;
    try {
      ListArchive(u"C:\\fuzz.zip", listing); // the file the fuzz entry wrote
    } catch (const EZFException& e) {
      error = e.NativeError;
    }
    EXPECT_EQ(error, input.openError) << input.name;
  }
}
