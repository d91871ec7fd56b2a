// Updates on a drive that fills, a real small file system mapped to T:: the commit is rolled
// back, an existing archive stays byte for byte as it was, and the facade's failure names the
// full drive (the file written, the files to archive and their size, how far the commit got,
// the bytes free once the new archive's files are gone), never a stream error or a cancel. A
// write refused on a drive with room stays a stream write error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/TavroZip.h"
#include "tests/archive/write_fixture.h"
#include "tests/fixture/SmallDrive.h"

using namespace writefx;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDriveBytes = 2 << 20;
constexpr const char* kArchive = "T:\\a.zip";
constexpr const char* kSource = "C:\\t\\src";

using Files = std::vector<std::pair<std::string, size_t>>; // name, bytes of noise

struct FullDriveCase {
  const char* what;
  Files archived;     // the archive's entries before the add, stored, in this order (none: new)
  Files added;        // the files of the folder added
  int32_t volumeSize; // 0: a single file
  const char* named;  // how the file that the text names begins
  std::string needs;  // what the text says the update needs and how far it got ("%s": the bytes free)
};

const std::string kNoFileArchived =
    " before compression, and %s bytes are free: the drive was full before any file was archived";

const FullDriveCase kFullDriveCases[] = {
    // A small first entry in front of a large one, replaced by a file that no longer fits: the
    // entry it keeps behind has no room left.
    {"a replaced entry grows", {{"first.txt", 6}, {"big.bin", 900000}}, {{"first.txt", 1250000}}, 0, "T:\\a.zip\"",
     "room for 1 file of 1250000 bytes before compression, and %s bytes are free: the drive was full after every file "
     "was archived, before the archive was complete"},
    {"an entry added behind", {{"big.bin", 900000}}, {{"second.bin", 1250000}}, 0, "T:\\a.zip\"",
     "room for 1 file of 1250000 bytes" + kNoFileArchived},
    {"a new archive", {}, {{"big.bin", 2500000}}, 0, "T:\\a.zip\"",
     "room for 1 file of 2500000 bytes" + kNoFileArchived},
    {"new volumes", {}, {{"big.bin", 2500000}}, 500000, "T:\\a.Z0",
     "room for 1 file of 2500000 bytes" + kNoFileArchived},
};

// text with its "%s" replaced by the figure.
std::string WithFigure(std::string text, uint64_t figure) {
  return text.replace(text.find("%s"), 2, std::to_string(figure));
}

class FullDrive : public Machine {
protected:
  // The small drive as T:; false (the test skips) where no file system can be mounted.
  bool MapDrive(fixture::SmallDrive& drive) {
    if (!drive.available())
      return false;
    platform::sim::Drive t;
    t.letter = 'T';
    t.hostFolder = drive.path().string();
    platform::sim::AddDrive(t);
    return true;
  }

  static void WriteSources(const Files& files) {
    MakeFolder(kSource);
    unsigned seed = 1;
    for (const auto& [name, size] : files)
      WriteBytes(std::string(kSource) + "\\" + name, Noise(size, seed++));
  }

  // The archive as Python's zipfile writes it: stored entries of noise, in the given order.
  static void WritePythonArchive(const Files& entries) {
    std::string script = "import os, sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
    for (const auto& [name, size] : entries)
      script += "    z.writestr('" + name + "', os.urandom(" + std::to_string(size) + "))\n";
    script += "print('ok')\n";
    ASSERT_EQ(RunPython(script, {kArchive}), "ok\n");
  }
};

TEST_F(FullDrive, AnUpdateThatCannotFitNamesTheFullDriveAndLeavesTheArchiveAsItWas) {
  for (const FullDriveCase& c : kFullDriveCases) {
    SCOPED_TRACE(c.what);
    fixture::SmallDrive drive(kDriveBytes);
    if (!MapDrive(drive))
      GTEST_SKIP() << drive.whyNot();
    fs::remove_all(Host(kSource));
    WriteSources(c.added);
    const bool existing = !c.archived.empty();
    if (existing)
      WritePythonArchive(c.archived);
    const std::string before = existing ? ReadBytes(kArchive) : "";

    CTavroZip zip;
    if (c.volumeSize > 0)
      zip.SetVolumeSize(c.volumeSize);
    ASSERT_TRUE(zip.Open(kArchive)) << zip.LastError();
    EXPECT_FALSE(zip.AddFiles(W(kSource), u"*.*"));
    if (!zip.RemoveIfNewAndEmpty())
      zip.Close();
    // The free bytes are the drive's once the rollback and the removal of a new archive gave
    // back what the update wrote.
    const std::string text = zip.LastError();

    const std::string told = std::string("Error Adding File: The drive is full: \"") + c.named;
    EXPECT_EQ(text.rfind(told, 0), 0u) << text;
    EXPECT_NE(text.find("\" needs " + WithFigure(c.needs, drive.freeBytes())), std::string::npos) << text;
    EXPECT_EQ(text.find("cancelled"), std::string::npos) << text;
    if (existing)
      EXPECT_EQ(ReadBytes(kArchive), before) << "the archive changed";
    else
      EXPECT_TRUE(fs::is_empty(drive.path())) << "a new archive that holds nothing stayed";
  }
}

// A backup of several times the room the drive has: the text counts the files of the backup
// and their size as the test wrote them, the files archived when the drive was full (as many
// as it holds) and those still to archive, and the bytes free once the backup's files are gone,
// the same for a single file and for volumes.
TEST_F(FullDrive, ABackupOfManyFilesTellsHowFarItGotAndWhatWasStillToArchive) {
  constexpr uint64_t kFileBytes = 250000;
  constexpr int kFiles = 24; // nearly three times the drive
  Files added;
  for (int i = 0; i < kFiles; ++i)
    added.push_back({"file" + std::to_string(10 + i) + ".bin", kFileBytes});
  fs::remove_all(Host(kSource));
  WriteSources(added);
  for (const int32_t volumeSize : {0, 500000}) {
    SCOPED_TRACE(volumeSize > 0 ? "new volumes" : "a new archive");
    fixture::SmallDrive drive(kDriveBytes);
    if (!MapDrive(drive))
      GTEST_SKIP() << drive.whyNot();
    const uint64_t room = drive.freeBytes();
    CTavroZip zip;
    if (volumeSize > 0)
      zip.SetVolumeSize(volumeSize);
    ASSERT_TRUE(zip.Open(kArchive)) << zip.LastError();
    EXPECT_FALSE(zip.AddFiles(W(kSource), u"*.*"));
    EXPECT_TRUE(zip.RemoveIfNewAndEmpty());
    EXPECT_TRUE(fs::is_empty(drive.path())) << "the new archive stayed";

    const uint64_t archived = room / kFileBytes; // the next one did not fit
    ASSERT_LT(archived, uint64_t(kFiles));
    const std::string told = "\" needs room for " + std::to_string(kFiles) + " files of " +
                             std::to_string(kFiles * kFileBytes) + " bytes before compression, and " +
                             std::to_string(room) + " bytes are free: the drive was full when " +
                             std::to_string(archived) + " files of " + std::to_string(archived * kFileBytes) +
                             " bytes were archived and " + std::to_string(kFiles - archived) + " files of " +
                             std::to_string((kFiles - archived) * kFileBytes) + " bytes were still to archive";
    EXPECT_NE(zip.LastError().find(told), std::string::npos) << zip.LastError() << "\nwants " << told;
  }
}

// A file that takes only part of each write and answers it as done, leaving no error code. On
// a drive with room (a failing drive or share) that is no full drive: the add fails with the
// stream's own error. On a drive without room for the rest, as Wine answers a write that fills
// the drive, it is the full drive. Either way the add is rolled back.
TEST_F(FullDrive, AWriteAnsweredAsDoneWithFewerBytesIsAFullDriveOnlyWithoutRoom) {
  struct Case {
    const char* what;
    const char* archive;
    uint64_t leftFree; // on the small drive T:; 0: the archive is on C:, with the host's room
    const char* told;
  };
  const Case cases[] = {
      {"a drive with room", "C:\\t\\a.zip", 0, "Error Adding File: Stream write error"},
      {"a drive without room for the rest", kArchive, 20000,
       "Error Adding File: The drive is full: \"T:\\a.zip\" needs room for 1 file of 300000 bytes before "
       "compression, and "},
  };
  WriteSources({{"noise.bin", 300000}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::SmallDrive drive(1 << 20);
    if (c.leftFree > 0 && !MapDrive(drive))
      GTEST_SKIP() << drive.whyNot();
    {
      CTavroZip zip;
      TMemoryStream old;
      old.WriteBuffer("old", 3);
      ASSERT_TRUE(zip.Open(c.archive) && zip.AddStream(u"old.txt", &old)) << zip.LastError();
      zip.Close();
    }
    const std::string before = ReadBytes(c.archive);
    if (c.leftFree > 0)
      drive.fillUntilFree(c.leftFree);
    platform::sim::ShortWrites(c.archive, 4096);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(c.archive)) << zip.LastError();
    EXPECT_FALSE(zip.AddFiles(W(kSource), u"*.*"));
    zip.Close();
    platform::sim::ClearFaults();
    EXPECT_EQ(zip.LastError().substr(0, strlen(c.told)), c.told) << zip.LastError();
    EXPECT_EQ(ReadBytes(c.archive), before);
  }
}

}  // namespace
