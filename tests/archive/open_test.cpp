// Opening and closing: the file mode chosen, the errors of names and missing files, the
// detection of split archives under both namings, and switching between memory and file.
#include <gtest/gtest.h>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/Interaction.h"
#include "platform/Files.h"
#include "platform/Simulation.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

class Open : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    platform::CreateDirectoryA("C:\\o", nullptr);
  }
  int NativeErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EZFException& e) {
      message = e.Message;
      return e.NativeError;
    }
    return 0;
  }
  static size_t SizeOf(const char* windowsPath) {
    return fixture::ReadHostFile(platform::sim::HostPath(windowsPath)).size();
  }
  TZipEngine engine;
  AnsiString message;
};

// The file of a new archive is made by its first write or by the close, not by the open: a
// read of the name finds nothing there and makes nothing.
TEST_F(Open, AMissingFileIsCreatedByTheClose) {
  engine.FileName = u"C:\\o\\new.zip";
  engine.OpenArchiveFile();
  EXPECT_TRUE(engine.Active);
  EXPECT_EQ(engine.OpenMode, kOpenModeCreate);
  EXPECT_FALSE(IsExistingFile(engine.FileName));
  engine.CloseArchiveFile();
  EXPECT_EQ(SizeOf("C:\\o\\new.zip"), 22u);
  engine.OpenArchiveFile();
  EXPECT_EQ(engine.OpenMode, kOpenModeReadWrite);
  EXPECT_EQ(engine.SpanningMode(), smNone);
}

// A new split archive closed with nothing added is the end record alone, under the archive's
// name: its first volume, the only file it made, takes that name.
TEST_F(Open, ANewSplitArchiveClosedEmptyIsTheEndRecordAlone) {
  engine.FileName = u"C:\\o\\b.kbk";
  engine.SetSpanningMode(smSplitting);
  engine.SpanningOptions().VolumeSize = vsCustom;
  engine.SpanningOptions().SetCustomVolumeSize(65536);
  engine.OpenArchiveFile();
  EXPECT_FALSE(IsExistingFile(u"C:\\o\\b.Z01"));
  engine.CloseArchiveFile();
  EXPECT_FALSE(IsExistingFile(u"C:\\o\\b.Z01"));
  EXPECT_EQ(SizeOf("C:\\o\\b.kbk"), 22u);
}

TEST_F(Open, NameAndModeErrors) {
  struct Case {
    const char16_t* name;
    std::function<void(TZipEngine&)> open;
    int code;
  } cases[] = {
      {u"C:\\o\\", [](TZipEngine& e) { e.OpenArchiveFile(); }, 9},
      {u"C:\\o\\", [](TZipEngine& e) { e.OpenInMode(kOpenModeReadOnly); }, 10},
      {u"C:\\o\\missing.zip", [](TZipEngine& e) { e.OpenInMode(kOpenModeReadOnly); }, 12},
  };
  for (const Case& c : cases) {
    engine.FileName = c.name;
    EXPECT_EQ(NativeErrorOf([&] { c.open(engine); }), c.code);
    EXPECT_FALSE(engine.Active);
  }
  EXPECT_NE(message.find("missing.zip"), AnsiString::npos) << message;

  fixture::PutArchive("C:\\o\\mem.zip", fixture::Build({}).All());
  engine.FileName = u"C:\\o\\mem.zip";
  engine.SetInMemory(true);
  EXPECT_EQ(NativeErrorOf([&] { engine.OpenInMode(kOpenModeReadWrite); }), 28);
}

TEST_F(Open, AMissingFileOnARemovableDriveGoesOnToAskForTheDisk) {
  platform::sim::AddDrive({'K', platform::sim::HostPath("C:\\o"), platform::DRIVE_REMOVABLE, "KORVELLA"});
  Interaction user;
  user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
    answer.result = mrCancel;
    return true;
  };
  engine.FileName = u"K:\\missing.zip";
  EXPECT_EQ(NativeErrorOf([&] { engine.OpenInMode(kOpenModeReadOnly); }), 45);
  EXPECT_FALSE(user.History().empty()); // the last disk was asked for
}

TEST_F(Open, AFileLockedForWritingOpensReadOnly) {
  fixture::PutArchive("C:\\o\\held.zip", fixture::Build({{"a", "x"}}).All());
  platform::HANDLE other = platform::CreateFileA("C:\\o\\held.zip", platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                 nullptr, platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, platform::INVALID_HANDLE_VALUE);
  engine.FileName = u"C:\\o\\held.zip";
  engine.OpenArchiveFile();
  EXPECT_EQ(engine.OpenMode, kOpenModeReadOnly);
  EXPECT_EQ(engine.DirManager->Current->Count(), 1);
  engine.CloseArchiveFile();
  platform::CloseHandle(other);

  ASSERT_TRUE(platform::SetFileAttributesA("C:\\o\\held.zip", platform::FILE_ATTRIBUTE_READONLY));
  engine.OpenArchiveFile();
  EXPECT_EQ(engine.OpenMode, kOpenModeReadOnly);
  EXPECT_EQ(engine.DirManager->Current->Count(), 1);
}

TEST_F(Open, SplitArchivesAreFoundUnderEitherNaming) {
  struct Case {
    const char* firstVolume;
    bool advanced;
  } cases[] = {{"C:\\o\\b.Z01", false}, {"C:\\o\\b_001.kbk", true}};
  for (const Case& c : cases) {
    platform::sim::Reset();
    platform::CreateDirectoryA("C:\\o", nullptr);
    const fixture::Parts p = fixture::Build({{"a.txt", "alpha"}});
    fixture::WriteHostFile(platform::sim::HostPath(c.firstVolume), p.entries);
    // Volume 0 holds the entry, the last volume the directory and the end record.
    std::string end = p.end;
    end[4] = 1; // this disk
    end[6] = 1; // the directory's disk, from its start
    end[16] = end[17] = end[18] = end[19] = 0;
    fixture::PutArchive("C:\\o\\b.kbk", p.directory + end);

    TZipEngine e;
    e.FileName = u"C:\\o\\b.kbk";
    e.OpenArchiveFile();
    EXPECT_EQ(e.SpanningMode(), smSplitting) << c.firstVolume;
    EXPECT_EQ(e.SpanningOptions().AdvancedNaming, c.advanced) << c.firstVolume;
    ASSERT_EQ(e.DirManager->Current->Count(), 1);
    EXPECT_EQ(e.DirManager->Current->ItemPtr(0)->Name, u"a.txt");
  }
}

TEST_F(Open, SwitchingBetweenMemoryAndFile) {
  engine.SetInMemory(true);
  engine.OpenArchiveFile();
  EXPECT_EQ(engine.OpenMode, kOpenModeCreate);
  EXPECT_EQ(NativeErrorOf([&] { engine.SetInMemory(false); }), 29);
  EXPECT_TRUE(engine.InMemory());
  engine.FileName = u"C:\\o\\fromMemory.zip";
  engine.SetInMemory(false);
  EXPECT_FALSE(engine.InMemory());
  EXPECT_TRUE(engine.Active);
  EXPECT_EQ(engine.DirManager->Current->Count(), 0);
  EXPECT_EQ(SizeOf("C:\\o\\fromMemory.zip"), 22u);

  engine.SetInMemory(true); // the file stays as it is
  EXPECT_TRUE(engine.Active);
  EXPECT_EQ(SizeOf("C:\\o\\fromMemory.zip"), 22u);
}

}  // namespace
