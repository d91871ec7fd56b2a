// Streams on the simulated machine's faults: a full disk, short writes and files that
// cannot be opened reach the stream's callers as the class library reports them.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "classlib/Classes.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Simulation.h"

namespace {

class CoreSimTest : public ::testing::Test {
protected:
  void SetUp() override { platform::sim::Reset(); }
  void TearDown() override { platform::sim::Reset(); }
};

TEST_F(CoreSimTest, FullDiskShortWritesAndLockedFiles) {
  platform::sim::SetFreeSpaceLimit('C', 10000);
  std::vector<char> data(6000, 'd');
  {
    TFileStream s("C:\\full.bin", fmCreate);
    s.WriteBuffer(data.data(), data.size());
    EXPECT_EQ(s.Write(data.data(), int(data.size())), 4000); // what fits
    EXPECT_THROW(s.WriteBuffer(data.data(), 1), EWriteError);
  }
  EXPECT_EQ(std::filesystem::file_size(platform::sim::HostPath("C:\\full.bin")), 10000u);
  platform::sim::ClearFreeSpaceLimit('C');

  platform::sim::ShortWrites("C:\\short.bin", 10);
  TFileStream shortStream("C:\\short.bin", fmCreate);
  EXPECT_EQ(shortStream.Write(data.data(), 100), 10);
  EXPECT_THROW(shortStream.WriteBuffer(data.data(), 100), EWriteError);

  platform::sim::FailOpen("C:\\locked.bin", platform::ERROR_ACCESS_DENIED);
  try {
    TWideFileStream s(u"C:\\locked.bin", fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, "Cannot create file \"C:\\locked.bin\". Access is denied.");
  }
}

TEST_F(CoreSimTest, ProbeOfAReadOnlyArchiveFallsBackToReading) {
  // The archive opening probes read-write with writing denied (0x22), then reads (0x40).
  { TFileStream create("C:\\ro.zip", fmCreate); }
  ASSERT_TRUE(platform::SetFileAttributesA("C:\\ro.zip", platform::FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW(TFileStream("C:\\ro.zip", 0x22), EFOpenError);
  TFileStream reader("C:\\ro.zip", 0x40);
  EXPECT_EQ(reader.Size(), 0);
}

} // namespace
