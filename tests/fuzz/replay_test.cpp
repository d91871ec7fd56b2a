// Replays every file of the fuzz corpora (the seeds and the crashers found so far) through the
// fuzz entries: on the extraction road each must end in an engine error or a listing, never in
// a crash or a hang; on the update road each must keep the promise of an update.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZipEngine.h"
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

TEST(FuzzUpdateCorpus, EveryInputKeepsThePromiseOfAnUpdate) {
  size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KIT_FUZZ_UPDATE_CORPUS)) {
    if (!entry.is_regular_file())
      continue;
    const std::vector<uint8_t> bytes = ReadCorpusFile(entry.path());
    EXPECT_EQ(FuzzUpdateBytes(bytes.data(), bytes.size()), "") << entry.path().filename().string();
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

namespace {

// What an extraction of a corpus file gives: the files written, the engine's codes of the
// entries that failed, the password questions asked, and whether the directory was rebuilt.
struct ReplayAnswer {
  std::map<std::string, size_t> files; // name -> size
  std::vector<int> failures;
  int questions = 0;
  bool rebuilt = false;
};

ReplayAnswer ExtractCorpusFile(const std::string& name) {
  platform::sim::Reset();
  const std::vector<uint8_t> bytes = ReadCorpusFile(std::filesystem::path(KIT_FUZZ_CORPUS) / name);
  {
    std::ofstream out(platform::sim::HostPath("C:\\replay.zip"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ReplayAnswer answer;
  TZipEngine engine;
  engine.FileName = u"C:\\replay.zip";
  engine.OnProcessFileFailure = [&](TObject*, const WideString&, TZEProcessOperation, int32_t native, int32_t,
                                    const AnsiString&, TZEAction& action) {
    answer.failures.push_back(native);
    action = fxaIgnore;
  };
  engine.OnPassword = [&](TObject*, const WideString&, AnsiString&, bool& skip) {
    ++answer.questions;
    skip = true;
  };
  engine.SetPassword("PASS");
  engine.OpenInMode(kOpenModeReadOnly);
  answer.rebuilt = engine.DirManager->Rebuilt;
  engine.BaseDir = u"C:\\replay-out";
  engine.ExtractMatchingFiles(u"*.*", 0x28BF, WideString());
  engine.CloseArchiveFile();
  const std::filesystem::path out = platform::sim::HostPath("C:\\replay-out");
  if (std::filesystem::exists(out))
    for (const auto& e : std::filesystem::directory_iterator(out))
      answer.files[e.path().filename().string()] = size_t(e.file_size());
  return answer;
}

}  // namespace

// The crafted inputs of the corpus and the answer each must give: a plain entry with an AES
// field and a wrong CRC-32 fails its check; an AES entry of unknown strength fails as an
// unsupported method without a password question; records that share one local entry, or an
// entry whose data hold the next one, give each byte once; bytes after the end record leave
// the directory as it is; a damaged backup whose last entry is a stored archive is rebuilt
// from its own local headers, never read as the archive it holds; an end record in the
// comment is the comment's; data prepended to an archive whose entries carry data
// descriptors, ZIP64 local fields or no data at first leave every entry readable.
TEST(FuzzCorpus, CraftedInputsGiveTheirAnswers) {
  const std::map<std::string, size_t> kBackup = {{"main.db", 2064}, {"notes.txt", 180}, {"db.zip", 415}};
  const std::map<std::string, size_t> kThree = {{"a.txt", 300}, {"zero.txt", 0}, {"b.txt", 240}};
  const struct {
    const char* name;
    std::map<std::string, size_t> files;
    std::vector<int> failures;
    bool rebuilt;
  } rows[] = {
      {"regress_plain_entry_aes_field", {}, {8}, false},
      {"regress_aes_unknown_strength", {}, {8}, false},
      {"regress_shared_local_entry", {{"b0", 1u << 20}}, {8, 8, 8, 8, 8}, false},
      {"regress_entry_holds_the_next", {{"inner", 660}}, {8}, false},
      {"intact_bytes_after_end_record", {{"one.txt", 300}}, {}, false},
      {"regress_backup_holding_archive_cut", kBackup, {}, true},
      {"regress_backup_holding_archive_end_signature", kBackup, {}, true},
      {"regress_comment_holds_end_record", kThree, {}, false},
      {"prepended_descriptors.zip", kThree, {}, false},
      {"prepended_zip64_local.zip", kThree, {}, false},
      {"prepended_empty_first.zip", kThree, {}, false},
  };
  for (const auto& row : rows) {
    const ReplayAnswer got = ExtractCorpusFile(row.name);
    EXPECT_EQ(got.files, row.files) << row.name;
    EXPECT_EQ(got.failures, row.failures) << row.name;
    EXPECT_EQ(got.questions, 0) << row.name;
    EXPECT_EQ(got.rebuilt, row.rebuilt) << row.name;
  }
}
