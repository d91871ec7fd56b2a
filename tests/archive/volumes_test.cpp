// Volume sizes, volume numbers, volume file names, free-space checks when a volume is
// created, writing across volume boundaries and the temporary files.
#include <gtest/gtest.h>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

int NativeError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZFException& e) {
    return e.NativeError;
  }
  return -1;
}

// Checks that SetCustomVolumeSize raises small requests, which byte limit VolumeSizeFor gives for
// each size choice, the override for the first volume, and what Assign copies.
TEST(SpanningOptions, VolumeSizes) {
  TZESpanningOptions o;
  EXPECT_EQ(o.CustomVolumeSize, 0); // the constructor bypasses the setter
  o.SetCustomVolumeSize(1000);
  // A request of 1000 bytes comes back as 65536, so the setter keeps a floor of 65536 bytes, while
  // 104857600 passes unchanged.
  EXPECT_EQ(o.CustomVolumeSize, 65536);
  o.SetCustomVolumeSize(104857600);
  EXPECT_EQ(o.CustomVolumeSize, 104857600);

  // vsAutoDetect gives -1 and vsCustom gives the custom size set just above; most sizes named in
  // MB are that many times 1048576 bytes, e.g. vs650MB is 650 × 1048576 = 681574400.
  struct Case {
    TZEVolumeSize size;
    int64_t limit;
  } cases[] = {{vsAutoDetect, -1},       {vsCustom, 104857600},   {vs1_44MB, 1457664},     {vs100MB, 104857600},
               {vs200MB, 209715200},     {vs250MB, 262144000},    {vs600MB, 629145600},    {vs650MB, 681574400},
               {vs700MB, 734003200},     {vs4700MB, 4928307200}};
  for (const Case& c : cases) {
    o.VolumeSize = c.size;
    EXPECT_EQ(o.VolumeSizeFor(3), c.limit) << int(c.size);
  }
  o.VolumeSize = vs100MB;
  // FirstVolumeSize applies only to volume 0; volume 1 falls back to the limit chosen by
  // VolumeSize.
  o.FirstVolumeSize = 5000;
  EXPECT_EQ(o.VolumeSizeFor(0), 5000);
  EXPECT_EQ(o.VolumeSizeFor(1), 104857600);

  TZESpanningOptions copy;
  // The copy's CustomVolumeSize is the value already raised by the setter, not a raw request.
  copy.Assign(o);
  EXPECT_EQ(copy.FirstVolumeSize, 5000);
  EXPECT_EQ(copy.VolumeSize, vs100MB);
  EXPECT_EQ(copy.CustomVolumeSize, 104857600);
}

TEST(VolumeNumberInfo, SameVolume) {
  TZEVolumeNumberInfo first, last, three, other, undetermined;
  first.SetFirst(true);
  // Both last and other end up as the last volume, one by its flag and one by its number matching
  // LastNumber 4, so SameVolume treats them as equal.
  last.LastNumber = 4;
  last.SetLast(true);
  three.SetNumber(3);
  other.SetNumber(4);
  other.LastNumber = 4;
  EXPECT_TRUE(last.IsLast());
  EXPECT_TRUE(other.IsLast()); // numbered, but the last number says so
  EXPECT_TRUE(TZEVolumeNumberInfo::SameVolume(last, other));
  EXPECT_FALSE(TZEVolumeNumberInfo::SameVolume(first, three));
  // An undetermined info never matches a determined one, but two undetermined infos match each
  // other.
  EXPECT_FALSE(TZEVolumeNumberInfo::SameVolume(undetermined, last));
  EXPECT_TRUE(TZEVolumeNumberInfo::SameVolume(undetermined, TZEVolumeNumberInfo()));
}

// Volume indexes are zero-based. Plain splitting uses ".Z" with index + 1 in at least two digits
// (0 gives Z01, 98 gives Z99, 99 gives Z100), and -1 keeps the archive's own name. Advanced naming
// inserts "_" and index + 1 in at least three digits before the extension (0 gives _001, 1233
// gives _1234). With sfx, volume 0 keeps ".exe", later volumes use ".Z", and -1 gives ".ZIP". A
// dot in a folder name is not taken as an extension, and smNone leaves the name as it is.
TEST(VolumeNames, EveryMode) {
  struct Case {
    const char16_t* name;
    TZESpanningMode mode;
    bool advanced, sfx;
    int volume;
    const char16_t* want;
  } cases[] = {
      {u"C:\\b\\20240101_Korvella.kbk", smSplitting, false, false, 0, u"C:\\b\\20240101_Korvella.Z01"},
      {u"C:\\b\\x.kbk", smSplitting, false, false, 98, u"C:\\b\\x.Z99"},
      {u"C:\\b\\x.kbk", smSplitting, false, false, 99, u"C:\\b\\x.Z100"},
      {u"C:\\b\\x.kbk", smSplitting, false, false, -1, u"C:\\b\\x.kbk"},
      {u"C:\\b\\x.kbk", smSplitting, true, false, 0, u"C:\\b\\x_001.kbk"},
      {u"C:\\b\\x.kbk", smSplitting, true, false, 1233, u"C:\\b\\x_1234.kbk"},
      {u"C:\\b\\x.exe", smSplitting, false, true, 0, u"C:\\b\\x.exe"},
      {u"C:\\b\\x.exe", smSplitting, false, true, 1, u"C:\\b\\x.Z02"},
      {u"C:\\b\\x.exe", smSplitting, false, true, -1, u"C:\\b\\x.ZIP"},
      {u"A:x.zip", smSpanning, false, false, 2, u"A:x.zip"},
      {u"A:x.zip", smSpanning, true, false, 2, u"A:x_003.zip"},
      {u"A:x.zip", smSpanning, false, true, 0, u"A:x.exe"},
      {u"A:x.zip", smSpanning, true, false, -1, u"A:x.zip"},
      {u"C:\\b.d\\noext", smSplitting, false, false, 0, u"C:\\b.d\\noext.Z01"},
      {u"C:\\b\\x.kbk", smNone, true, false, 4, u"C:\\b\\x.kbk"},
  };
  // The message narrows each char16_t to a char, which prints these ASCII names correctly.
  for (const Case& c : cases)
    EXPECT_EQ(VolumeNameFor(c.name, c.mode, c.advanced, c.sfx, c.volume), c.want)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " volume " << c.volume;
}

// The last extension is compared case-insensitively, and "exe2" also counts as self-extracting;
// ".exe.bak" and a name without an extension do not.
TEST(VolumeNames, SelfExtractingNames) {
  EXPECT_TRUE(IsSFXName(u"C:\\a\\setup.EXE"));
  EXPECT_TRUE(IsSFXName(u"setup.exe2"));
  EXPECT_FALSE(IsSFXName(u"setup.exe.bak"));
  EXPECT_FALSE(IsSFXName(u"noext"));
}

// Each test starts on a reset simulated machine with folder C:\v. TearDown removes any free-space
// limit on C: so that it cannot carry into the next test.
class Volumes : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    platform::CreateDirectoryA("C:\\v", nullptr);
  }
  void TearDown() override { platform::sim::ClearFreeSpaceLimit('C'); }
  static bool Exists(const char* windowsPath) { return IsExistingFile(AnsiToWide(windowsPath)); }
};

// 65536 free bytes are refused with native error 45 and no a.Z01 is created, while 65537 are
// accepted. Each case uses a fresh engine and deletes both files so that the next case starts from
// an empty folder.
TEST_F(Volumes, ANewVolumeNeedsMoreThan65536FreeBytes) {
  struct Case {
    uint64_t free;
    bool accepted;
  } cases[] = {{65536, false}, {65537, true}};
  for (const Case& c : cases) {
    platform::sim::SetFreeSpaceLimit('C', c.free);
    TZipEngine engine;
    engine.FileName = u"C:\\v\\a.zip";
    engine.SetSpanningMode(smSplitting);
    engine.SpanningOptions().VolumeSize = vs100MB;
    int code = 0;
    try {
      engine.OpenInMode(kOpenModeCreate);
    } catch (const EZFException& e) {
      code = e.NativeError;
    }
    EXPECT_EQ(code, c.accepted ? 0 : 45) << c.free;
    EXPECT_EQ(Exists("C:\\v\\a.Z01"), c.accepted) << c.free;
    engine.CloseArchiveFile();
    RemoveFile(u"C:\\v\\a.zip");
    RemoveFile(u"C:\\v\\a.Z01");
  }
}

// Writes through the volume writer of a new split archive with volumes of 65,536 bytes.
class VolumeWriter : public Volumes {
protected:
  // Creates w.zip as a split archive with custom volumes of 65536 bytes. volume is marked as the
  // first volume to match the newly opened file, and stream is the engine's archive stream that
  // the writer calls receive.
  void Open() {
    engine.FileName = u"C:\\v\\w.zip";
    engine.SetSpanningMode(smSplitting);
    engine.SpanningOptions().VolumeSize = vsCustom;
    engine.SpanningOptions().SetCustomVolumeSize(65536);
    engine.OpenInMode(kOpenModeCreate);
    volume.SetFirst(true);
    stream = engine.ArchiveStream;
  }
  static int64_t SizeOf(const char* windowsPath) {
    return int64_t(fixture::ReadHostFile(platform::sim::HostPath(windowsPath)).size());
  }
  TZipEngine engine;
  TZEVolumeNumberInfo volume;
  TStream* stream = nullptr;
};

// With a reserve of -1 the data may be split. The 65000 bytes leave 536 bytes free in Z01 (volume
// 0).
TEST_F(VolumeWriter, BlocksWithAReserveNeverStraddleVolumesAndDataFillThem) {
  Open();
  const std::string data(65000, 'd');
  EXPECT_EQ(engine.WriteAcrossVolumes(data.data(), int64_t(data.size()), stream, volume, -1, nullptr), 65000);
  const std::string header(100, 'h'); // 100 bytes with no reserve beyond them do not fit in 536
  // 100 bytes plus a reserve of 500 need 600 bytes, more than the 536 left, so the whole header
  // moves to volume 1 (Z02) and Z01 stays at 65000 bytes.
  engine.WriteExact(header.data(), int64_t(header.size()), stream, volume, 500, nullptr);
  EXPECT_EQ(volume.Number, 1);
  const std::string more(70000, 'm'); // data fill volume 1 up to its limit and go on
  // The 70000 bytes fill the 65436 bytes left in Z02 and carry the remaining 4564 into volume 2
  // (Z03).
  engine.WriteExact(more.data(), int64_t(more.size()), stream, volume, -1, nullptr);
  EXPECT_EQ(volume.Number, 2);
  // Deleting the stream closes Z03 before its size is read, and setting the field to null leaves
  // the engine without a dangling pointer.
  delete engine.ArchiveStream;
  engine.ArchiveStream = nullptr;
  EXPECT_EQ(SizeOf("C:\\v\\w.Z01"), 65000);
  EXPECT_EQ(SizeOf("C:\\v\\w.Z02"), 65536);
  EXPECT_EQ(SizeOf("C:\\v\\w.Z03"), 100 + 70000 - 65536);
}

// A reserve of 70000 exceeds even an empty volume of 65536 bytes, so the writer must give up with
// error 46 after opening at most one new volume.
TEST_F(VolumeWriter, ABlockNoVolumeCanHoldRaises46WithoutEndlessVolumes) {
  Open();
  const std::string header(100, 'h');
  EXPECT_EQ(NativeError([&] { engine.WriteExact(header.data(), 100, stream, volume, 70000, nullptr); }), 46);
  EXPECT_LE(volume.Number, 1);
  EXPECT_FALSE(Exists("C:\\v\\w.Z03"));
}

TEST_F(VolumeWriter, CopyToVolumesReportsProgressAndHonoursCancel) {
  Open();
  TMemoryStream source;
  const std::string data(150000, 's');
  source.WriteBuffer(data.data(), data.size());
  std::vector<std::pair<int, double>> seen;
  engine.OnCopyTempFileProgress = [&](TObject*, double progress, TZEProgressPhase phase, bool& cancel) {
    seen.emplace_back(int(phase), progress);
    cancel = false;
  };
  source.SetPosition(0);
  bool cancel = false;
  EXPECT_EQ(engine.CopyToVolumes(&source, stream, volume, cancel, -1, -1, nullptr, true), 150000);
  // ASSERT ends the test before seen is indexed if the number of progress calls is wrong.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(int(ppStart), 0.0));
  EXPECT_EQ(seen[1], std::make_pair(int(ppProcess), 100.0));
  EXPECT_EQ(seen.back(), std::make_pair(int(ppEnd), 100.0));
  // 150000 bytes need three volumes of 65536 bytes (131072 bytes in the first two), and the last
  // of them has the zero-based number 2.
  EXPECT_EQ(volume.Number, 2); // 150,000 bytes over volumes of 65,536

  // Cancelling in the start phase makes CopyToVolumes report 0 copied bytes.
  engine.OnCopyTempFileProgress = [&](TObject*, double, TZEProgressPhase phase, bool& cancel) {
    cancel = phase == ppStart;
  };
  source.SetPosition(0);
  EXPECT_EQ(engine.CopyToVolumes(&source, stream, volume, cancel, 1000, -1, nullptr, true), 0);
}

// The empty folder stands for the default location, so only the "FC" prefix is checked there. Each
// name must exist as an empty file and is then removed, and a folder that does not exist raises
// EFCreateError.
TEST_F(Volumes, TemporaryFilesAreCreatedEmptyWithThePrefixFC) {
  for (const WideString& folder : {WideString(), WideString(u"C:\\v\\")}) {
    const WideString name = MakeTempFileName(folder);
    EXPECT_EQ(NamePart(name).substr(0, 2), u"FC");
    if (!folder.empty()) {
      EXPECT_EQ(FolderPart(name), folder);
    }
    ASSERT_TRUE(IsExistingFile(name));
    EXPECT_EQ(fixture::ReadHostFile(platform::sim::HostPath(WideToAnsi(name))).size(), 0u);
    RemoveFile(name);
  }
  EXPECT_THROW(MakeTempFileName(u"C:\\no such folder\\"), EFCreateError);
}

}  // namespace
