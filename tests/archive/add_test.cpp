// Adding files and streams: the scan's order and entries, folders, replacing and keeping
// entries of the same name, exclusions, stored masks, the fields taken from the disk, stream
// entries, and a split archive written inside the folder it archives.
#include "tests/archive/write_fixture.h"

#include "archive/ZEAdd.h"
#include "archive/ZEParallel.h"
#include "archive/ZEVolumes.h"
#include "platform/Files.h"

using namespace writefx;

namespace {

class Adding : public Machine {
protected:
  // Adds "*.*" under base into the archive, in one transaction; returns the entries.
  std::vector<Entry> AddFolder(const std::string& base, const std::string& archive,
                               const std::function<void(TZipEngine&)>& configure = {}) {
    TZipEngine zip;
    if (configure)
      configure(zip);
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = W(base);
    zip.FileMasks().Add(u"*.*");
    zip.AddMatchingFiles();
    zip.CloseArchiveFile();
    return EntriesOf(archive);
  }
};

TEST_F(Adding, FilesComeBeforeSubFoldersAndTheArchiveLeavesItselfOut) {
  WriteBytes("C:\\t\\a.txt", "a");
  WriteBytes("C:\\t\\S\\b.txt", "bb");
  const auto entries = AddFolder("C:\\t", "C:\\t\\self.zip");
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "S/", "S/b.txt"}));
  auto contents = ContentsOf("C:\\t\\self.zip");
  EXPECT_EQ(contents["a.txt"], "a");
  EXPECT_EQ(contents["S/b.txt"], "bb");
}

// The scan's rules for masks, search attributes and recursion on one tree: hidden and system
// files only when asked for, folders listed whatever their attributes, a folder's own entry
// only with the folder bit and a mask it matches, each folder's files before its sub-folders.
// A mask that every name matches lists each folder once; any other mask needs a second listing
// for the sub-folders.
TEST_F(Adding, TheScanFollowsItsMaskAttributesAndRecursion) {
  WriteBytes("C:\\t\\src\\a.txt", "a");
  WriteBytes("C:\\t\\src\\h.txt", "h");
  WriteBytes("C:\\t\\src\\s.dat", "s");
  WriteBytes("C:\\t\\src\\H\\in.txt", "in");
  WriteBytes("C:\\t\\src\\sub\\b.txt", "b");
  WriteBytes("C:\\t\\src\\sub\\c.dat", "c");
  ASSERT_TRUE(platform::SetFileAttributesW(u"C:\\t\\src\\h.txt", 0x22));
  ASSERT_TRUE(platform::SetFileAttributesW(u"C:\\t\\src\\s.dat", 0x24));
  ASSERT_TRUE(platform::SetFileAttributesW(u"C:\\t\\src\\H", 0x12));
  struct Case {
    const char16_t* mask;
    int32_t searchAttr;
    bool recurse;
    std::vector<std::string> names;
    unsigned long long listings;
  };
  const Case cases[] = {
      {u"*.*", 0x28BF, true, {"a.txt", "h.txt", "s.dat", "H/", "H/in.txt", "sub/", "sub/b.txt", "sub/c.dat"}, 3},
      {u"*", 0x28BF, true, {"a.txt", "h.txt", "s.dat", "H/", "H/in.txt", "sub/", "sub/b.txt", "sub/c.dat"}, 3},
      {u"*.*", 0x21, true, {"a.txt", "H/in.txt", "sub/b.txt", "sub/c.dat"}, 3},
      {u"*.*", 0x27, false, {"a.txt", "h.txt", "s.dat"}, 1},
      {u"*.txt", 0x28BF, true, {"a.txt", "h.txt", "H/in.txt", "sub/b.txt"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.mask) + " " + std::to_string(c.searchAttr) + (c.recurse ? " recursive" : ""));
    platform::DeleteFileW(u"C:\\t\\a.zip");
    TZipEngine zip;
    zip.FileName = u"C:\\t\\a.zip";
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    zip.FileMasks().Add(c.mask);
    zip.Options().SearchAttr = c.searchAttr;
    zip.Options().Recurse = c.recurse;
    const unsigned long long before = platform::sim::FolderListingCount();
    zip.AddMatchingFiles();
    EXPECT_EQ(platform::sim::FolderListingCount() - before, c.listings);
    zip.CloseArchiveFile();
    std::vector<std::string> names;
    for (const auto& e : EntriesOf("C:\\t\\a.zip")) {
      names.push_back(e.name);
      if (e.name == "H/") { // the folder's attributes as its parent's listing gave them
        EXPECT_EQ(e.item.Header.ExternalAttributes, 0x12u);
      }
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(Adding, AnEmptyFolderBecomesAFolderEntry) {
  MakeFolder("C:\\t\\src\\E");
  const auto entries = AddFolder("C:\\t\\src", "C:\\t\\a.zip");
  ASSERT_EQ(entries.size(), 1u);
  const TCentralFileHeader& h = entries[0].item.Header;
  EXPECT_EQ(entries[0].name, "E/");
  EXPECT_EQ(h.Method, 0);
  EXPECT_EQ(h.Crc32, 0u);
  EXPECT_EQ(h.Flags, 2);
  EXPECT_EQ(h.UncompressedSize, 0u);
  EXPECT_NE(h.ExternalAttributes & 0x10, 0u);
}

TEST_F(Adding, EmptyAndStoredFilesAreMethodZero) {
  WriteBytes("C:\\t\\src\\empty.dat", "");
  WriteBytes("C:\\t\\src\\raw.bin", Sample(2000));
  WriteBytes("C:\\t\\src\\text.txt", Sample(2000));
  const auto entries = AddFolder("C:\\t\\src", "C:\\t\\a.zip", [](TZipEngine& z) { z.NoCompressionMasks().Add(u"*.bin"); });
  std::map<std::string, TCentralFileHeader> byName;
  for (const auto& e : entries)
    byName[e.name] = e.item.Header;
  EXPECT_EQ(byName["empty.dat"].Method, 0);
  EXPECT_EQ(byName["empty.dat"].Crc32, 0u);
  EXPECT_EQ(byName["raw.bin"].Method, 0);
  EXPECT_EQ(byName["raw.bin"].CompressedSize, 2000u);
  EXPECT_EQ(byName["text.txt"].Method, 8);
  EXPECT_LT(byName["text.txt"].CompressedSize, 2000u);
  EXPECT_EQ(ContentsOf("C:\\t\\a.zip")["raw.bin"], Sample(2000));
}

TEST_F(Adding, AFileKeepsItsAttributesAndLastWriteTime) {
  WriteBytes("C:\\t\\src\\ro.txt", "x");
  ASSERT_TRUE(platform::SetFileAttributesW(u"C:\\t\\src\\ro.txt", 0x21));
  const int32_t dos = FileDosTime(u"C:\\t\\src\\ro.txt");
  const auto entries = AddFolder("C:\\t\\src", "C:\\t\\a.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].item.Header.ExternalAttributes, 0x21u);
  EXPECT_EQ(uint32_t(entries[0].item.Header.Date) << 16 | entries[0].item.Header.Time, uint32_t(dos));
}

// Files of a drive named like the system's devices (a FAT drive holds them) are archived as the
// files they are, with their bytes, attributes and times, on each road that reads them; no
// device is opened.
TEST_F(Adding, FilesNamedLikeDevicesAreArchivedWithTheirBytes) {
  const std::map<std::string, std::string> files{{"nul.txt", "twenty-one bytes here"},
                                                 {"com1.log", "a log of the port"},
                                                 {"CON", "console"},
                                                 {"sub/Aux.ini", "aux"},
                                                 {"sub/LPT1 .cfg", "printer"}};
  for (const auto& [name, bytes] : files)
    WriteBytes("C:\\t\\src\\" + name, bytes);
  const int32_t dos = FileDosTime(u"C:\\t\\src\\nul.txt");
  for (int32_t helpers : {0, 2}) {
    SCOPED_TRACE(helpers);
    SetCompressionHelperCount(helpers);
    const auto entries = AddFolder("C:\\t\\src", "C:\\t\\a.zip");
    SetCompressionHelperCount(-1);
    auto contents = ContentsOf("C:\\t\\a.zip");
    EXPECT_EQ(contents, files);
    for (const Entry& e : entries)
      if (e.name == "nul.txt") {
        EXPECT_EQ(e.item.Header.UncompressedSize, 21u);
        EXPECT_EQ(e.item.Header.ExternalAttributes, 0x20u);
        EXPECT_EQ(uint32_t(e.item.Header.Date) << 16 | e.item.Header.Time, uint32_t(dos));
      }
    for (const char* device : {"NUL", "COM1", "CON", "LPT1"})
      EXPECT_EQ(platform::sim::DeviceUseOf(device).opens, 0u) << device;
    platform::DeleteFileW(u"C:\\t\\a.zip");
  }
}

TEST_F(Adding, AnExcludedFolderIsNotDescendedInto) {
  WriteBytes("C:\\t\\src\\keep\\k.txt", "k");
  WriteBytes("C:\\t\\src\\skip\\s.txt", "s");
  const auto entries =
      AddFolder("C:\\t\\src", "C:\\t\\a.zip", [](TZipEngine& z) { z.ExclusionMasks().Add(u"C:\\t\\src\\skip"); });
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"keep/", "keep/k.txt"}));
}

TEST_F(Adding, AddingAgainReplacesAnEntryInPlaceAndDropsItsExtraFields) {
  WriteBytes("C:\\t\\src\\a.txt", "first");
  WriteBytes("C:\\t\\src\\b.txt", "b");
  AddFolder("C:\\t\\src", "C:\\t\\a.zip");
  WriteBytes("C:\\t\\src\\a.txt", "second, longer");
  TZipEngine zip;
  zip.FileName = u"C:\\t\\a.zip";
  zip.OpenArchiveFile();
  zip.BeginUpdate();
  const int32_t index = zip.AddEntry(u"C:\\t\\src\\a.txt", u"C:\\t\\src", 0.0, 0, true);
  EXPECT_EQ(index, 0);
  const TDirItem& e = *zip.DirManager->Current->ItemPtr(index);
  EXPECT_EQ(e.Operation, poUpdate);
  EXPECT_TRUE(e.Pending);
  EXPECT_TRUE(e.Extras.empty());
  zip.EndUpdate();
  zip.CloseArchiveFile();
  EXPECT_EQ(NamesOf("C:\\t\\a.zip"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ContentsOf("C:\\t\\a.zip")["a.txt"], "second, longer");
}

// Python's zipfile (like Info-ZIP and 7-Zip) keeps names that differ only in case apart. An
// added name replaces the entry of exactly that name; a case variant only when there is none
// (the one stored later), and then the entry takes the added name.
TEST_F(Adding, AnAddedNameReplacesItsExactMatchAndACaseVariantOnlyWithoutOne) {
  using Members = std::vector<std::pair<std::string, std::string>>; // name, bytes, in directory order
  const struct {
    const char* added;
    Members want;
  } rows[] = {
      {"Readme.txt", {{"Readme.txt", "new"}, {"README.TXT", "upper"}, {"zzz.txt", "z"}}},
      {"README.TXT", {{"Readme.txt", "mixed"}, {"README.TXT", "new"}, {"zzz.txt", "z"}}},
      {"readme.txt", {{"Readme.txt", "mixed"}, {"readme.txt", "new"}, {"zzz.txt", "z"}}},
      {"ZZZ.TXT", {{"Readme.txt", "mixed"}, {"README.TXT", "upper"}, {"ZZZ.TXT", "new"}}},
      {"new.txt", {{"Readme.txt", "mixed"}, {"README.TXT", "upper"}, {"zzz.txt", "z"}, {"new.txt", "new"}}},
  };
  ASSERT_EQ(RunPython("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for name, data in (('Readme.txt', 'mixed'), ('README.TXT', 'upper'), ('zzz.txt', 'z')):\n"
                      "        z.writestr(name, data)\n",
                      {"C:\\t\\python.zip"}),
            "");
  std::vector<std::string> archives, python;
  for (const auto& row : rows) {
    const std::string archive = "C:\\t\\" + std::to_string(archives.size()) + ".zip";
    std::filesystem::copy_file(Host("C:\\t\\python.zip"), Host(archive));
    TMemoryStream data;
    data.WriteBuffer("new", 3);
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.AddStreamEntry(W(row.added), &data, false, 0, 0, 0x20, 0);
    zip.CloseArchiveFile();
    std::vector<std::string> names;
    archives.push_back(archive);
    python.emplace_back();
    for (const auto& [name, bytes] : row.want) {
      names.push_back(name);
      python.back() += name + "=" + bytes + "\n";
    }
    EXPECT_EQ(NamesOf(archive), names) << row.added;
    EXPECT_EQ(ContentsOf(archive), (std::map<std::string, std::string>(row.want.begin(), row.want.end())))
        << row.added << ": each name reads its own entry";
  }
  EXPECT_EQ(PythonMembers(archives), python);
}

// Archives of other tools may hold one name twice: when the commit moves such entries (here
// behind a replaced first entry), each keeps its own data.
TEST_F(Adding, EntriesOfOneNameKeepTheirOwnDataWhenTheCommitMovesThem) {
  ASSERT_EQ(RunPython("import sys, warnings, zipfile\n"
                      "warnings.simplefilter('ignore')\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for name, data in (('x.txt', 'old'), ('dup.txt', 'first'), ('dup.txt', 'second, longer')):\n"
                      "        z.writestr(name, data)\n",
                      {"C:\\t\\a.zip"}),
            "");
  TMemoryStream data;
  data.WriteBuffer("new", 3);
  TZipEngine zip;
  zip.FileName = u"C:\\t\\a.zip";
  zip.OpenArchiveFile();
  zip.AddStreamEntry(u"x.txt", &data, false, 0, 0, 0x20, 0);
  zip.CloseArchiveFile();
  EXPECT_EQ(PythonMembers({"C:\\t\\a.zip"}),
            std::vector<std::string>{"x.txt=new\ndup.txt=first\ndup.txt=second, longer\n"});
}

TEST_F(Adding, AStreamUnderAnExistingNameIsKeptWithOverwriteNever) {
  TMemoryStream data;
  data.WriteBuffer("one", 3);
  TZipEngine zip;
  zip.FileName = u"C:\\t\\a.zip";
  zip.OpenArchiveFile();
  zip.AddStreamEntry(u"dir\\x.ori", &data, false, 0, 0, 0x20, 0);
  const std::string before = ReadBytes("C:\\t\\a.zip");
  zip.Options().OverwriteMode = omNever;
  TMemoryStream other;
  other.WriteBuffer("two", 3);
  EXPECT_NO_THROW(zip.AddStreamEntry(u"DIR/X.ORI", &other, false, 0, 0, 0x20, 0));
  zip.CloseArchiveFile();
  EXPECT_EQ(ReadBytes("C:\\t\\a.zip"), before);
  const auto entries = EntriesOf("C:\\t\\a.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "dir/x.ori");
  EXPECT_EQ(entries[0].item.Header.Time, 0) << "date-time 0 gives DOS time and date 0";
  EXPECT_EQ(entries[0].item.Header.Date, 0);
  EXPECT_EQ(entries[0].item.Header.ExternalAttributes, 0x20u);
}

TEST_F(Adding, AStreamCopiedIntoABufferKeepsTheCallersPosition) {
  TMemoryStream data;
  data.WriteBuffer("0123456789", 10);
  data.SetPosition(4);
  TZipEngine zip;
  zip.FileName = u"C:\\t\\a.zip";
  zip.OpenArchiveFile();
  zip.AddStreamEntry(u"part", &data, true, 2, 5, 0x20, EncodeDate(2021, 1, 2));
  EXPECT_EQ(data.Position(), 4);
  zip.CloseArchiveFile();
  EXPECT_EQ(ContentsOf("C:\\t\\a.zip")["part"], "23456");
}

TEST_F(Adding, CopyStreamPartOfAnEmptySourceCopiesNothing) {
  TMemoryStream from, to;
  EXPECT_EQ(CopyStreamPart(to, from, 0), 0);
  EXPECT_EQ(to.Size(), 0);
}

// A backup saved onto the drive it archives: the split archive's volumes lie in the scanned
// folder while they are written, and none of them may be archived into itself.
TEST_F(Adding, ASplitArchiveInsideTheScannedFolderLeavesEveryVolumeOut) {
  WriteBytes("C:\\t\\data.bin", Sample(300000, 4));
  WriteBytes("C:\\t\\base.zip.txt", "a file whose name starts like the archive's");
  WriteBytes("C:\\t\\base.Zebra", "not a volume");
  TZipEngine zip;
  zip.SetSpanningMode(smSplitting);
  zip.SpanningOptions().VolumeSize = vsCustom;
  zip.SpanningOptions().SetCustomVolumeSize(65536);
  zip.FileName = u"C:\\t\\base.kbk";
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t";
  zip.FileMasks().Add(u"*.*");
  zip.AddMatchingFiles();
  zip.CloseArchiveFile();
  EXPECT_TRUE(Exists("C:\\t\\base.Z01"));
  std::vector<std::string> names = NamesOf("C:\\t\\base.kbk");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"base.Zebra", "base.zip.txt", "data.bin"}));
  EXPECT_EQ(ContentsOf("C:\\t\\base.kbk")["data.bin"], Sample(300000, 4));
}

}  // namespace
