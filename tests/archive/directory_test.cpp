// The in-memory directory (entry array, name index) and the writing of the directory and
// its end records.
#include <gtest/gtest.h>

#include <memory>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

int NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZFException& e) {
    return e.NativeError;
  }
  return -1;
}

// Appends an entry named `name` the way the reader and the transactions do.
void AddNamed(TZEDirArray& array, const WideString& name) {
  const int32_t i = array.Count();
  array.SetCount(i + 1);
  array.SetName(i, name);
}

TEST(DirArray, GrowsByDoublingStepsCappedAtTenThousand) {
  TZEDirArray array;
  std::vector<int32_t> capacities;
  for (int32_t n = 1; n <= 35001; ++n) {
    array.SetCount(n);
    if (capacities.empty() || capacities.back() != array.Capacity())
      capacities.push_back(array.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1000, 3000, 7000, 15000, 25000, 35000, 45000}));
  array.SetCount(0);
  EXPECT_EQ(array.Capacity(), 0);
  array.SetCount(25000); // a count beyond capacity + step is taken whole
  EXPECT_EQ(array.Capacity(), 25000);
}

TEST(DirArray, IndexErrorsNameTheOperation) {
  TZEDirArray array;
  array.SetCount(1);
  TDirItem item;
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
  } cases[] = {
      {"SetItem", [&] { array.SetItem(1, item); }, 1},
      {"GetItem", [&] { array.GetItem(-1, item); }, 2},
      {"ItemPtr", [&] { array.ItemPtr(1); }, 3},
      {"Delete", [&] { array.Delete(5); }, 4},
      {"SetItem beyond the name index", [&] {
         array.SetCount(3);
         array.SetItem(2, item);
       }, 58},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NativeErrorOf(c.call), c.code) << c.what;
}

// Each of two names that differ only in case finds its own entry; a name that neither holds
// exactly finds the one stored later. Renaming either keeps the index in step.
TEST(DirArray, NamesDifferingInCaseAreBothKeptAndEachFindsItsOwn) {
  TZEDirArray array;
  AddNamed(array, u"Data/File.TXT");
  AddNamed(array, u"data/file.txt");
  int32_t i = -1;
  ASSERT_TRUE(array.Find(u"DATA/FILE.txt", i));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(array.Count(), 2);
  ASSERT_TRUE(array.Find(u"Data/File.TXT", i));
  EXPECT_EQ(i, 0);
  ASSERT_TRUE(array.Find(u"data/file.txt", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(array.Find(u"other", i));
  EXPECT_EQ(i, -1);
  array.SetName(0, u"DATA/FILE.TXT");
  ASSERT_TRUE(array.Find(u"DATA/FILE.TXT", i));
  EXPECT_EQ(i, 0);
  ASSERT_TRUE(array.Find(u"data/file.txt", i));
  EXPECT_EQ(i, 1);
}

// Other tools write entries with empty names: the entries named after one are named as any.
TEST(DirArray, EntriesAfterOneWithAnEmptyNameAreNamed) {
  TZEDirArray array;
  AddNamed(array, u"");
  AddNamed(array, u"b");
  AddNamed(array, u"");
  array.SetName(1, u"c");
  int32_t i = -1;
  ASSERT_TRUE(array.Find(u"c", i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(array.Find(u"b", i));
  EXPECT_EQ(array.Count(), 3);
}

TEST(DirArray, RenameKeepsTheIndexInStep) {
  TZEDirArray array;
  AddNamed(array, u"a");
  AddNamed(array, u"b");
  array.SetName(0, u"c");
  int32_t i = -1;
  EXPECT_FALSE(array.Find(u"a", i));
  ASSERT_TRUE(array.Find(u"C", i));
  EXPECT_EQ(i, 0);
  array.Delete(0);
  ASSERT_TRUE(array.Find(u"b", i));
  EXPECT_EQ(i, 0);
}

// A stream that reports its destruction.
class TWatchedStream : public TMemoryStream {
public:
  explicit TWatchedStream(bool& freed) : freed_(freed) {}
  ~TWatchedStream() override { freed_ = true; }

private:
  bool& freed_;
};

TEST(DirArray, DeleteFreesOnlyAnOwnedSourceStream) {
  for (bool owns : {true, false}) {
    bool freed = false;
    auto* stream = new TWatchedStream(freed);
    TZEDirArray array;
    AddNamed(array, u"a");
    array.ItemPtr(0)->SourceStream = stream;
    array.ItemPtr(0)->OwnsSource = owns;
    array.Delete(0);
    EXPECT_EQ(freed, owns);
    if (!owns)
      delete stream;
  }
}

TEST(DirArray, AssignMakesAnIndependentCopy) {
  TZEDirArray a;
  AddNamed(a, u"x");
  a.ItemPtr(0)->Extras.push_back(TZEExtraField{0x7777, 2, {1, 2}});
  TZEDirArray b;
  b.Assign(a);
  a.ItemPtr(0)->Extras[0].Data[0] = 9;
  a.SetName(0, u"y");
  a.Clear();
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(b.ItemPtr(0)->Extras[0].Data[0], 1);
  int32_t i = -1;
  EXPECT_TRUE(b.Find(u"x", i));
}

// --- Writing the directory ---------------------------------------------------------------

class DirectoryWrite : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    platform::CreateDirectoryA("C:\\w", nullptr);
  }
  std::string Bytes(const char* windowsPath) { return fixture::ReadHostFile(platform::sim::HostPath(windowsPath)); }
  bool Exists(const char* windowsPath) { return IsExistingFile(AnsiToWide(windowsPath)); }
};

TEST_F(DirectoryWrite, EmptyNewArchiveClosesAsTheEndRecordAlone) {
  TZipEngine engine;
  engine.FileName = u"C:\\w\\empty.zip";
  engine.OpenArchiveFile();
  EXPECT_FALSE(Exists("C:\\w\\empty.zip")) << "the close makes the file";
  engine.CloseArchiveFile();
  const std::string bytes = Bytes("C:\\w\\empty.zip");
  EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  engine.OpenArchiveFile();
  EXPECT_EQ(engine.DirManager->Current->Count(), 0);
  EXPECT_EQ(engine.DirManager->DirectoryOffset, 0);
  EXPECT_EQ(engine.DirManager->StubSize, 0);
}

TEST_F(DirectoryWrite, From65535EntriesTheZip64RecordsAreWrittenWhateverZip64Mode) {
  const int32_t count = 65535;
  {
    TZipEngine engine;
    ASSERT_EQ(engine.Zip64Mode, zmDisabled);
    engine.FileName = u"C:\\w\\many.zip";
    engine.OpenInMode(kOpenModeCreate);
    TZEDirArray& dir = *engine.DirManager->Current;
    for (int32_t i = 0; i < count; ++i) {
      AddNamed(dir, u"f" + AnsiToWide(std::to_string(i)));
      dir.ItemPtr(i)->Header.ExternalAttributes = 0x20;
    }
    engine.DirManager->WriteDirectory(engine.ArchiveStream);
    engine.CloseArchiveFile();
  }
  const std::string bytes = Bytes("C:\\w\\many.zip");
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(fixture::Get32(bytes, end), 0x06054B50u);
  EXPECT_EQ(fixture::Get16(bytes, end + 8), 0xFFFF);
  EXPECT_EQ(fixture::Get16(bytes, end + 10), 0xFFFF);
  EXPECT_EQ(fixture::Get32(bytes, end - 20), 0x07064B50u);
  EXPECT_EQ(fixture::Get32(bytes, end - 76), 0x06064B50u);

  TZipEngine reader;
  reader.FileName = u"C:\\w\\many.zip";
  reader.OpenInMode(kOpenModeReadOnly);
  ASSERT_EQ(reader.DirManager->Current->Count(), count);
  EXPECT_TRUE(reader.DirManager->IsZip64);
  int32_t i = -1;
  ASSERT_TRUE(reader.DirManager->Current->Find(u"F65534", i));
  EXPECT_EQ(i, 65534);
}

// A new split archive that fits one volume: closing it empty writes the end record into the
// first volume, which then takes the archive's name and replaces an older file of that name.
TEST_F(DirectoryWrite, OneVolumeSplitArchiveEndsAsAPlainFileReplacingAnOlderOne) {
  fixture::WriteHostFile(platform::sim::HostPath("C:\\w\\backup.kbk"), "older contents");
  TZipEngine engine;
  engine.FileName = u"C:\\w\\backup.kbk";
  engine.SetSpanningMode(smSplitting);
  engine.SpanningOptions().VolumeSize = vs100MB;
  engine.OpenInMode(kOpenModeCreate);
  EXPECT_TRUE(Exists("C:\\w\\backup.Z01"));
  engine.CloseArchiveFile();
  EXPECT_FALSE(Exists("C:\\w\\backup.Z01"));
  EXPECT_EQ(Bytes("C:\\w\\backup.kbk"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// The first central record does not fit behind the entry data of volume 0: it opens volume 1
// while the end record names where the directory writing began.
TEST_F(DirectoryWrite, CentralRecordThatDoesNotFitOpensTheNextVolume) {
  const int64_t volumeSize = 65536;
  const std::string entryData(65000, 'x');
  const WideString longName(600, u'n');
  {
    TZipEngine engine;
    engine.FileName = u"C:\\w\\s.zip";
    engine.SetSpanningMode(smSplitting);
    engine.SpanningOptions().VolumeSize = vsCustom;
    engine.SpanningOptions().SetCustomVolumeSize(volumeSize);
    engine.OpenInMode(kOpenModeCreate);
    engine.ArchiveStream->WriteBuffer(entryData.data(), entryData.size());
    TZEDirArray& dir = *engine.DirManager->Current;
    AddNamed(dir, longName);
    dir.ItemPtr(0)->Header.ExternalAttributes = 0x20;
    engine.DirManager->WriteDirectory(nullptr);
    engine.CloseArchiveFile();
  }
  EXPECT_EQ(Bytes("C:\\w\\s.Z01").size(), entryData.size());
  const std::string last = Bytes("C:\\w\\s.zip");
  ASSERT_EQ(fixture::Get32(last, 0), 0x02014B50u); // the directory starts the last volume
  const size_t end = last.size() - 22;
  EXPECT_EQ(fixture::Get16(last, end + 4), 1);             // this disk
  EXPECT_EQ(fixture::Get16(last, end + 6), 0);             // directory start disk
  EXPECT_EQ(fixture::Get32(last, end + 16), 65000u);       // where the writing began
  EXPECT_EQ(fixture::Get32(last, end + 12), 46u + 600u);       // the directory's size

  // Reading steps over the empty rest of volume 0.
  TZipEngine reader;
  reader.FileName = u"C:\\w\\s.zip";
  reader.OpenInMode(kOpenModeReadOnly);
  EXPECT_EQ(reader.SpanningMode(), smSplitting);
  ASSERT_EQ(reader.DirManager->Current->Count(), 1);
  EXPECT_EQ(reader.DirManager->Current->ItemPtr(0)->Name, longName);
  // The entry's data may reach to where the directory writing began in volume 0, not merely
  // to where the directory stands in volume 1.
  EXPECT_TRUE(reader.DirManager->Current->ItemPtr(0)->DataBounded);
  EXPECT_EQ(reader.DirManager->Current->ItemPtr(0)->DataEnd, 65000u);
}

}  // namespace
