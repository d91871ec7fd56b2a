// Entries decoded ahead of the extraction on helper threads: whatever the number of helpers,
// the files, the events and the questions are those of an extraction on one thread, also for a
// split archive whose entries run on into the next volume, a damaged entry asked about (and
// retried) in its turn, and a cancel in a progress event; no helper outlives the extraction.
#include "tests/archive/parallel_fixture.h"

#include "archive/ZEParallel.h"

using namespace writefx;

namespace {

constexpr const char* kSource = "C:\\t\\src";
constexpr const char* kArchive = "C:\\t\\a.zip";

// The source files, by their path below the source folder.
using TFiles = std::map<std::string, std::string>;

TFiles Corpus() {
  TFiles files{
      {"empty.txt", ""},
      {"stored.jpg", Sample(70000, 4)},
      {"several-outputs.bin", Sample(3000000, 3)},       // inflated in several calls
      {"several-inputs.bin", Noise(1300000, 5)},         // read in several chunks
      {"too-large-to-decode-ahead.bin", Sample(17 << 20, 9)},
  };
  for (int i = 0; i < 40; ++i)
    files["sub\\deep\\f" + std::to_string(i) + ".txt"] = i % 7 ? Sample(100 + 997 * i, 10 + i) : Noise(20000, i);
  return files;
}

class ParallelExtract : public Machine {
protected:
  void TearDown() override {
    SetCompressionHelperCount(-1);
    Machine::TearDown();
  }

  // Backs the files up on one thread (split into volumes of 64 KiB when asked).
  static void MakeArchive(const TFiles& files, bool split) {
    for (const auto& [name, bytes] : files)
      WriteBytes(std::string(kSource) + "\\" + name, bytes);
    SetCompressionHelperCount(0);
    BackUpFolder(kSource, kArchive, split ? 65536 : 0);
  }

  // Extracts the whole archive into target with that many helpers; answers every event, as text,
  // in the order they came. Failures are answered from the front of answers (then Ignore); a
  // cancel is set in the overall progress event numbered cancelAt (0: none).
  static std::vector<std::string> Extract(int32_t helpers, const std::string& target,
                                          std::vector<TZEAction> answers = {}, int cancelAt = 0) {
    SetCompressionHelperCount(helpers);
    std::vector<std::string> events;
    TZipEngine zip;
    zip.OnFileProgress = [&](TObject*, const WideString& name, double p, TZEProcessOperation, TZEProgressPhase phase,
                             bool&) { events.push_back("file " + U(name) + " " + std::to_string(int(phase)) + " " +
                                                       std::to_string(p)); };
    int overall = 0;
    zip.OnOverallProgress = [&](TObject*, double p, TZEProcessOperation, TZEProgressPhase phase, bool& cancel) {
      events.push_back("all " + std::to_string(int(phase)) + " " + std::to_string(p));
      if (++overall == cancelAt)
        cancel = true;
    };
    zip.OnProcessFileFailure = [&](TObject*, const WideString& name, TZEProcessOperation, int32_t, int32_t code,
                                   const AnsiString&, TZEAction& action) {
      events.push_back("failed " + U(name) + " " + std::to_string(code));
      action = fxaIgnore;
      if (!answers.empty()) {
        action = answers.front();
        answers.erase(answers.begin());
      }
    };
    zip.OnRequestFirstVolume = [&](TObject*, WideString&, bool&) { events.push_back("volume first"); };
    zip.OnRequestLastVolume = [&](TObject*, WideString&, bool&) { events.push_back("volume last"); };
    zip.OnRequestMiddleVolume = [&](TObject*, int32_t number, WideString&, bool&) {
      events.push_back("volume " + std::to_string(number));
    };
    zip.FileName = W(kArchive);
    zip.OpenArchiveFile();
    zip.BaseDir = W(target);
    zip.ExtractMatchingFiles(u"*.*", 10431, WideString());
    zip.CloseArchiveFile();
    return events;
  }

  // What lies under the folder, by path below it.
  static TFiles FilesUnder(const std::string& folder) {
    TFiles files;
    const std::filesystem::path root = Host(folder);
    if (!std::filesystem::exists(root))
      return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file()) {
        std::string relative = std::filesystem::relative(e.path(), root).string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        files[relative] = ReadBytes(folder + "\\" + relative);
      }
    return files;
  }

  // The names whose bytes differ between two trees ("" when none): failures name files, they
  // do not print them.
  static std::string Differences(const TFiles& have, const TFiles& want) {
    std::string names;
    for (const auto& [name, bytes] : want)
      if (!have.count(name) || have.at(name) != bytes)
        names += " " + name + (have.count(name) ? " (other bytes)" : " (missing)");
    for (const auto& [name, bytes] : have)
      if (!want.count(name))
        names += " " + name + " (extra)";
    return names;
  }

  // Sets the stored CRC-32 of the entry of that name wrong in the central directory.
  static void DamageCrcOf(const std::string& name) {
    std::string b = ReadBytes(kArchive);
    const size_t record = b.rfind("PK\x01\x02", b.find(name, b.find("PK\x01\x02")));
    ASSERT_NE(record, std::string::npos);
    b[record + 16] = char(b[record + 16] ^ 0x55);
    WriteBytes(kArchive, b);
  }
};

TEST_F(ParallelExtract, FilesAndEventsAreTheOneThreadsWhateverTheHelpers) {
  const TFiles corpus = Corpus();
  for (bool split : {false, true}) {
    std::filesystem::remove_all(Host("C:\\t"));
    MakeArchive(corpus, split);
    if (split) {
      ASSERT_TRUE(Exists("C:\\t\\a.Z10")) << "the archive spans many volumes";
    }
    const int threadsBefore = ThreadCount();
    const auto want = Extract(0, "C:\\t\\x0");
    ASSERT_EQ(Differences(FilesUnder("C:\\t\\x0"), corpus), "") << "split " << split;
    for (int32_t helpers : {1, 2, 8}) {
      const std::string target = "C:\\t\\x" + std::to_string(helpers);
      EXPECT_EQ(Extract(helpers, target), want) << helpers << " helpers, split " << split;
      EXPECT_EQ(Differences(FilesUnder(target), corpus), "") << helpers << " helpers, split " << split;
      EXPECT_EQ(ThreadCount(), threadsBefore) << "a helper outlived the extraction";
    }
  }
}

TEST_F(ParallelExtract, ADamagedEntryIsAskedAboutAndRetriedInItsTurn) {
  TFiles corpus = Corpus();
  MakeArchive(corpus, false);
  DamageCrcOf("sub/deep/f12.txt");
  const auto want = Extract(0, "C:\\t\\x0", {fxaRetry, fxaIgnore});
  const auto asked = std::count_if(want.begin(), want.end(),
                                   [](const std::string& e) { return e.rfind("failed sub\\deep\\f12.txt ", 0) == 0; });
  ASSERT_EQ(asked, 2) << "asked, retried, asked";
  corpus.erase("sub\\deep\\f12.txt");
  EXPECT_EQ(Differences(FilesUnder("C:\\t\\x0"), corpus), "");
  for (int32_t helpers : {2, 8}) {
    const std::string target = "C:\\t\\x" + std::to_string(helpers);
    EXPECT_EQ(Extract(helpers, target, {fxaRetry, fxaIgnore}), want) << helpers << " helpers";
    EXPECT_EQ(Differences(FilesUnder(target), corpus), "") << helpers << " helpers";
  }
}

TEST_F(ParallelExtract, ACancelStopsWhereTheOneThreadStops) {
  MakeArchive(Corpus(), false);
  const int threadsBefore = ThreadCount();
  for (int cancelAt : {2, 9, 30}) {
    const auto want = Extract(0, "C:\\t\\x0", {}, cancelAt);
    const TFiles left = FilesUnder("C:\\t\\x0");
    ASSERT_LT(left.size(), Corpus().size());
    const std::string target = "C:\\t\\x8-" + std::to_string(cancelAt);
    EXPECT_EQ(Extract(8, target, {}, cancelAt), want) << "cancelled in event " << cancelAt;
    EXPECT_EQ(Differences(FilesUnder(target), left), "") << "cancelled in event " << cancelAt;
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a helper outlived the extraction";
    std::filesystem::remove_all(Host("C:\\t\\x0"));
  }
}

}  // namespace
