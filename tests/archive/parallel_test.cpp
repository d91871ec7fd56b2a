// Entries read and deflated ahead of the commit: whatever the number of helper threads, the
// archive (every volume of a split one) is the bytes of the commit on one thread, the events
// come in the same order, and an Abort, a full disk or a cancel leave the archive as it was
// with no thread of the commit's left behind.
#include "tests/archive/parallel_fixture.h"

#include <sched.h>

#include "archive/ZEParallel.h"
#include "archive/ZEVolumes.h"
#include "classlib/Dialogs.h"
#include "classlib/Interaction.h"
#include "platform/Processes.h"

using namespace writefx;

namespace {

constexpr const char* kSource = "C:\\t\\src";

class Parallel : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    platform::SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 15;
    t.wHour = 9;
    platform::sim::SetLocalTime(t); // folders take the current time
  }
  void TearDown() override {
    SetCompressionHelperCount(-1);
    platform::sim::SetLocalTime(std::nullopt);
    Machine::TearDown();
  }

  // Empty files, stored and deflated entries, a file of several chunks, names outside the code
  // page, folders, a file larger than a split archive's entry held in memory, and
  // incompressible bytes that fill several volumes of a split archive.
  static void WriteCorpus() {
    WriteBytes("C:\\t\\src\\empty.txt", "");
    WriteBytes("C:\\t\\src\\sub\\empty2.dat", "");
    WriteBytes("C:\\t\\src\\big.bin", Sample(1300000, 3)); // three chunks of 512 KiB
    WriteBytes("C:\\t\\src\\stored.jpg", Sample(70000, 4));
    WriteBytes("C:\\t\\src\\noise.bin", Noise(150000, 5));
    // Larger than what a split archive's entry may hold in memory: it goes through the
    // temporary file, and the entries after it through memory again.
    WriteBytes("C:\\t\\src\\spill.bin", Noise(size_t(kEntryInMemoryLimit) + 4096, 8));
    WriteBytes("C:\\t\\src\\" + std::string("\xD0\x9C\xD0\xB8\xD1\x80.txt"), Sample(3000, 6));
    WriteBytes("C:\\t\\src\\sub\\" + std::string("\xE6\x97\xA5\xE6\x9C\xAC.ini"), Sample(500, 7));
    for (int i = 0; i < 30; ++i)
      WriteBytes("C:\\t\\src\\sub\\deep\\f" + std::to_string(i) + ".txt", Sample(100 + 997 * i, 10 + i));
    MakeFolder("C:\\t\\src\\hollow");
  }

  // Backs the corpus up with that many helpers (0: one thread) into C:\t\out\a.zip; answers the
  // archive's files by name.
  static std::map<std::string, std::string> Backup(int32_t helpers, bool split) {
    SetCompressionHelperCount(helpers);
    std::filesystem::remove_all(Host("C:\\t\\out"));
    MakeFolder("C:\\t\\out");
    BackUpFolder(kSource, "C:\\t\\out\\a.zip", split ? 65536 : 0);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Host("C:\\t\\out")))
      files[e.path().filename().string()] = ReadBytes("C:\\t\\out\\" + e.path().filename().string());
    return files;
  }
};

TEST_F(Parallel, EveryVolumeIsTheOneThreadsBytesWhateverTheHelpers) {
  WriteCorpus();
  for (bool split : {false, true}) {
    const auto want = Backup(0, split);
    if (split)
      ASSERT_GE(want.size(), 4u) << "several volumes";
    else
      ASSERT_EQ(want.size(), 1u);
    for (int32_t helpers : {1, 2, 8}) {
      const auto have = Backup(helpers, split);
      ASSERT_EQ(have.size(), want.size()) << helpers;
      for (const auto& [name, bytes] : want) {
        ASSERT_TRUE(have.count(name)) << name;
        EXPECT_TRUE(have.at(name) == bytes) << name << " with " << helpers << " helpers, split " << split;
      }
    }
  }
  const auto contents = ContentsOf("C:\\t\\out\\a.zip");
  EXPECT_EQ(contents.at("big.bin"), Sample(1300000, 3));
  EXPECT_EQ(contents.at("empty.txt"), "");
  EXPECT_EQ(contents.at("spill.bin"), Noise(size_t(kEntryInMemoryLimit) + 4096, 8));
}

// The helpers follow the processors the process may run on, not those of the machine: bound to
// one processor, a commit takes the one-processor road.
TEST_F(Parallel, TheHelpersFollowTheProcessorsTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all))
      cpus.push_back(c);
  SetCompressionHelperCount(-1);
  for (size_t count : {size_t(1), size_t(2)}) {
    if (count > cpus.size())
      continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < count; ++i)
      CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(platform::AvailableProcessorCount(), count);
    EXPECT_EQ(CompressionHelperCount(), count == 1 ? 0 : int32_t(count));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::AvailableProcessorCount(), cpus.size());
}

// The events of one commit, as text, in the order they came.
std::vector<std::string> EventsOf(int32_t helpers) {
  SetCompressionHelperCount(helpers);
  std::filesystem::remove(Host("C:\\t\\a.zip"));
  std::vector<std::string> events;
  TZipEngine zip;
  zip.FileName = u"C:\\t\\a.zip";
  zip.OnFileProgress = [&](TObject*, const WideString& name, double p, TZEProcessOperation, TZEProgressPhase phase,
                           bool&) { events.push_back("file " + U(name) + " " + std::to_string(int(phase)) + " " +
                                                     std::to_string(p)); };
  zip.OnOverallProgress = [&](TObject*, double p, TZEProcessOperation, TZEProgressPhase phase, bool&) {
    events.push_back("all " + std::to_string(int(phase)) + " " + std::to_string(p));
  };
  zip.OpenArchiveFile();
  zip.BaseDir = W(kSource);
  zip.FileMasks().Add(u"*.*");
  zip.AddMatchingFiles();
  zip.CloseArchiveFile();
  return events;
}

TEST_F(Parallel, TheEventsComeInTheOrderOfTheEntries) {
  WriteCorpus();
  const auto want = EventsOf(0);
  ASSERT_GT(want.size(), 80u);
  EXPECT_EQ(EventsOf(8), want);
  EXPECT_EQ(EventsOf(2), want);
}

// An archive with entries that each fault case must leave byte for byte as it is.
class ParallelFaults : public Parallel {
protected:
  const std::string archive = "C:\\t\\a.zip";
  std::string before;
  int threadsBefore = 0;

  void SetUp() override {
    Parallel::SetUp();
    for (int i = 0; i < 10; ++i)
      WriteBytes("C:\\t\\src\\f" + std::to_string(i) + ".txt", Sample(20000 + 1000 * i, i));
    WriteBytes("C:\\t\\src\\large.bin", Sample(3000000, 42));
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    TMemoryStream old;
    old.WriteBuffer("old", 3);
    zip.AddStreamEntry(u"old.txt", &old, false, 0, 0, 0x20, EncodeDate(2020, 5, 17));
    zip.CloseArchiveFile();
    before = ReadBytes(archive);
    SetCompressionHelperCount(8);
    threadsBefore = ThreadCount();
  }

  // Adds the source folder; the engine is set up by prepare first. Answers the text of the
  // failure the add raised, "" when it ended without one (and then not as completed).
  std::string AddSources(const std::function<void(TZipEngine&)>& prepare) {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = W(kSource);
    zip.FileMasks().Add(u"*.*");
    prepare(zip);
    std::string raised;
    try {
      zip.AddMatchingFiles();
    } catch (const Exception& e) {
      raised = e.Message;
    }
    if (raised.empty()) {
      EXPECT_NE(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed);
    }
    zip.CloseArchiveFile();
    return raised;
  }

  void ExpectUntouched() {
    EXPECT_EQ(ReadBytes(archive), before);
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a helper outlived the commit";
  }
};

TEST_F(ParallelFaults, AbortOnTheThirdOfTenFilesRollsBack) {
  Interaction user;
  user.PushResult(mrAbort);
  std::vector<std::string> asked;
  const std::string raised = AddSources([&](TZipEngine& zip) {
    // The third file the scan lists is the one that cannot be opened.
    zip.OnConfirmProcessFile = [&, n = 0](TObject*, const WideString& name, TZEProcessOperation, bool&) mutable {
      if (++n == 3) {
        platform::sim::FailOpen(U(name));
        asked.push_back(U(name));
      }
    };
  });
  EXPECT_EQ(raised, "");
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(user.History().size(), 1u) << "asked once, in its turn";
  EXPECT_NE(user.History()[0].text.find("00033"), std::string::npos) << user.History()[0].text;
  ExpectUntouched();
}

TEST_F(ParallelFaults, AFullDiskInTheMiddleOfALargeEntryRollsBack) {
  const std::string raised = AddSources([&](TZipEngine& zip) {
    zip.OnFileProgress = [&](TObject*, const WideString& name, double p, TZEProcessOperation, TZEProgressPhase phase,
                             bool&) {
      // Halfway through the large entry only 1000 bytes are left on the drive.
      if (U(name).find("large.bin") != std::string::npos && phase == ppProcess && p > 30.0 && p < 70.0)
        platform::sim::SetFreeSpaceLimit('C', 1000);
    };
  });
  platform::sim::ClearFreeSpaceLimit('C');
  EXPECT_EQ(raised.rfind("The drive is full: \"C:\\t\\a.zip\" needs room for ", 0), 0u) << raised;
  ExpectUntouched();
}

TEST_F(ParallelFaults, ACancelInTheProgressEventRollsBack) {
  const std::string raised = AddSources([&](TZipEngine& zip) {
    zip.OnOverallProgress = [n = 0](TObject*, double, TZEProcessOperation, TZEProgressPhase phase,
                                    bool& cancel) mutable {
      if (phase == ppProcess && ++n == 5)
        cancel = true;
    };
  });
  EXPECT_EQ(raised, "");
  ExpectUntouched();
}

}  // namespace
