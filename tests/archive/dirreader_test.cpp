// Reading an existing archive's directory: the end record search, the ZIP64 records, the
// entries' names and extra fields, prepended data, and the rebuild from the local headers.
#include <gtest/gtest.h>

#include <functional>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

using fixture::Entry;

class DirReader : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    platform::CreateDirectoryA("C:\\r", nullptr);
  }

  // Opens the bytes as an archive (read-only); answers the engine's native error, 0 when open.
  int Open(const std::string& bytes, const char* name = "C:\\r\\a.zip") {
    engine.CloseArchiveFile();
    engine.FileName = fixture::PutArchive(name, bytes);
    try {
      engine.OpenInMode(kOpenModeReadOnly);
    } catch (const EZFException& e) {
      return e.NativeError;
    }
    return 0;
  }
  TZEDirManager& Dir() { return *engine.DirManager; }
  const TDirItem& Item(int i) { return *engine.DirManager->Current->ItemPtr(i); }
  int Count() { return engine.DirManager->Current->Count(); }

  TZipEngine engine;
  const std::vector<Entry> two = {{"a.txt", "alpha"}, {"dir/", "", 0x10}, {"dir/b.txt", "bravo bravo"}};
};

TEST_F(DirReader, EndRecordAloneIsAnEmptyArchive) {
  ASSERT_EQ(Open(fixture::Build({}).All()), 0);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Dir().StubSize, 0);
  EXPECT_EQ(Dir().DirectoryOffset, 0);
}

TEST_F(DirReader, EntriesWithNamesAttributesAndComments) {
  const std::string comment(65535, 'c'); // the longest comment still lies in the searched window
  ASSERT_EQ(Open(fixture::Build(two, comment).All()), 0);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Item(0).Name, u"a.txt");
  EXPECT_EQ(Item(1).Header.ExternalAttributes, 0x10u);
  EXPECT_EQ(Item(2).Name, u"dir/b.txt");
  EXPECT_EQ(Item(2).Header.UncompressedSize, 11u);
  EXPECT_EQ(Dir().Comment, comment);
  EXPECT_EQ(Dir().DirectoryOffset, int64_t(fixture::Build(two).entries.size()));
  EXPECT_FALSE(Dir().IsZip64);
}

// A byte after the end record leaves the directory as it is: it still checks out against the
// file. Once its size does not, the directory is rebuilt from the local headers.
TEST_F(DirReader, OneTrailingByteReadsTheDirectoryUnlessItFailsItsCheck) {
  const fixture::Parts p = fixture::Build(two, "note");
  ASSERT_EQ(Open(p.All() + "x"), 0);
  ASSERT_EQ(Count(), 3);
  EXPECT_FALSE(Dir().Rebuilt);
  EXPECT_EQ(Dir().DirectoryOffset, int64_t(p.entries.size()));
  EXPECT_EQ(Dir().Comment, "note");

  std::string end = p.end;
  end[12] = char(end[12] + 1); // the directory size
  ASSERT_EQ(Open(p.entries + p.directory + end + "x"), 0);
  ASSERT_EQ(Count(), 3);
  EXPECT_TRUE(Dir().Rebuilt);
  EXPECT_EQ(Item(0).Header.Signature, 0x02014B50u);
  EXPECT_EQ(Item(0).Header.ExternalAttributes, 0x20u);
  EXPECT_EQ(Item(1).Header.ExternalAttributes, 0x10u); // size 0 without a descriptor: a folder
  EXPECT_EQ(Item(2).Header.LocalHeaderOffset, uint32_t(fixture::Build({two[0], two[1]}).entries.size()));
  EXPECT_EQ(Dir().DirectoryOffset, int64_t(p.All().size() + 1));
  EXPECT_TRUE(Dir().Comment.empty());
}

// Taking an end record with bytes after it is a guess that the record's directory must bear
// out: its first entry's local header must stand where its record says, under the entry's name.
// Its other fields may be damaged (other readers go by the directory), its place may not.
TEST_F(DirReader, AnEndRecordWithBytesAfterItNeedsItsFirstLocalHeader) {
  const fixture::Parts p = fixture::Build(two);
  const struct {
    const char* what;
    std::vector<size_t> at; // the bytes of the first local header that are damaged
    bool rebuilt;
  } rows[] = {
      {"signature", {0}, true},
      {"version needed", {4}, false},
      {"CRC-32", {14}, false},
      {"CRC-32 and name", {14, 30}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string entries = p.entries;
    for (const size_t at : row.at)
      entries[at] = char(entries[at] ^ 1);
    ASSERT_EQ(Open(entries + p.directory + p.end), 0);
    EXPECT_FALSE(Dir().Rebuilt) << "the record that ends the file is the archive's own";
    ASSERT_EQ(Open(entries + p.directory + p.end + "tail"), 0);
    EXPECT_EQ(Dir().Rebuilt, row.rebuilt);
  }
  ASSERT_EQ(Open(p.entries + p.directory + p.end + "tail"), 0);
  EXPECT_FALSE(Dir().Rebuilt);
}

// A comment hides the end records inside it only where it lies in the file: an old end record
// in an entry's data, whose comment length runs past the end of the file, hides nothing of the
// archive written behind it, though that one's own end record has a byte after it and is taken
// only because its directory checks out (as other readers take the last end record).
TEST_F(DirReader, ACommentRunningPastTheEndHidesNoLaterEndRecord) {
  const fixture::Parts old = fixture::Build({two[0]});
  std::string oldEnd = old.end;
  oldEnd.replace(20, 2, "\xFF\xFF"); // the longest comment, of which the file holds a few bytes
  const fixture::Parts p = fixture::Build({two[0], {"old.bin", old.directory + oldEnd}});
  ASSERT_EQ(Open(p.All() + "x"), 0);
  ASSERT_EQ(Count(), 2);
  EXPECT_FALSE(Dir().Rebuilt);
  EXPECT_EQ(Item(1).Name, u"old.bin");
  EXPECT_EQ(Dir().DirectoryOffset, int64_t(p.entries.size()));
}

TEST_F(DirReader, DamagedArchivesEndInEngineErrors) {
  const fixture::Parts p = fixture::Build(two);
  std::string noZip64End = p.entries + p.directory;
  fixture::Put32(noZip64End, 0x07064B50); // a locator that points at nothing
  fixture::Put32(noZip64End, 0);
  fixture::Put64(noZip64End, 3);
  fixture::Put32(noZip64End, 1);
  std::string endNeedingZip64 = p.end;
  endNeedingZip64.replace(16, 4, "\xFF\xFF\xFF\xFF"); // the directory offset is in the ZIP64 record
  noZip64End += endNeedingZip64;
  std::string hostileCount = fixture::Build({}).All();
  hostileCount[8] = hostileCount[10] = char(0xFE); // 65,278 entries in a 22-byte file
  hostileCount[9] = hostileCount[11] = char(0xFF);
  // An end record that names disk 2 and fails its check (a byte behind it), with no volume
  // beside it: taken for a spanned archive, which on a fixed drive is not asked for again.
  std::string spannedLooking = p.All() + "x";
  spannedLooking[p.entries.size() + p.directory.size() + 4] = 2;
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"damaged end record of a later disk", spannedLooking, 44},
      {"0-byte file", "", 35},
      {"no end record and no local header", std::string(500, 'z'), 35},
      {"ZIP64 locator without its record, needed", noZip64End, 40},
      {"entry count beyond the file", hostileCount, 35},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Open(c.bytes), c.code) << c.what;
}

// Other tools write entries with empty names, anywhere in the directory: the directory is read
// whole, from its end record and when it is rebuilt from the local headers.
TEST_F(DirReader, EmptyNamesAnywhereAreRead) {
  const std::vector<Entry> list = {{"", "x"}, {"b", "y"}, {"", "z"}};
  for (const std::string& bytes : {fixture::Build(list).All(), fixture::Build(list).All() + "!"}) {
    ASSERT_EQ(Open(bytes), 0);
    ASSERT_EQ(Count(), 3);
    EXPECT_EQ(Item(0).Name, u"");
    EXPECT_EQ(Item(1).Name, u"b");
    EXPECT_EQ(Item(2).Name, u"");
  }
  const std::string cut = fixture::Build(list).All().substr(0, fixture::Build(list).entries.size());
  ASSERT_EQ(Open(cut), 0);
  EXPECT_EQ(Count(), 3);
  EXPECT_TRUE(Dir().Rebuilt);
}

TEST_F(DirReader, PrependedData) {
  const std::string stub(1234, 's');
  // Prepended after writing: offsets count from the first entry and are moved.
  ASSERT_EQ(Open(stub + fixture::Build(two).All()), 0);
  EXPECT_EQ(Dir().StubSize, 1234);
  EXPECT_EQ(Item(0).Header.LocalHeaderOffset, 1234u);
  EXPECT_EQ(Item(1).Header.LocalHeaderOffset, uint32_t(1234 + fixture::Build({two[0]}).entries.size())); // a folder too
  // Written with the stub: offsets already count it and stay.
  const fixture::Parts with = fixture::Build(two, "", uint32_t(stub.size()));
  ASSERT_EQ(Open(stub + with.All()), 0);
  EXPECT_EQ(Dir().StubSize, 1234);
  EXPECT_EQ(Item(0).Header.LocalHeaderOffset, 1234u);
  EXPECT_EQ(Item(2).Header.LocalHeaderOffset, uint32_t(1234 + fixture::Build({two[0], two[1]}).entries.size()));
  // No stub: positions kept.
  ASSERT_EQ(Open(fixture::Build(two).All()), 0);
  EXPECT_EQ(Dir().StubSize, 0);
  EXPECT_EQ(Item(0).Header.LocalHeaderOffset, 0u);
}

// The bytes in front are found where the first local header stands under its entry's name,
// whatever its other fields say: a date one day off its record, or the local header of 7-Zip
// writing from standard input (version 45, the sizes in its ZIP64 field, 20 and the sizes in
// its record), with or without a name. Every entry's header counts, in the offsets that count
// the bytes in front as in those that do not.
TEST_F(DirReader, PrependedDataFoundUnderTheEntrysName) {
  auto dateOff = [](std::string& local) { local[12] = char(local[12] + 1); };
  auto zip64Local = [](std::string& local) {
    local[4] = 45;
    local.replace(18, 8, std::string(8, char(0xFF)));
  };
  auto zip64Entry = [](const std::string& name, const std::string& data) {
    Entry e{name, data};
    std::string sizes;
    fixture::Put64(sizes, data.size());
    fixture::Put64(sizes, data.size());
    e.localExtra = fixture::Extra(1, sizes);
    return e;
  };
  const struct {
    const char* what;
    std::vector<Entry> list;
    std::function<void(std::string&)> edit; // on each entry's local header and the bytes after it
    size_t stub;
    bool adjusted; // the offsets count the bytes in front
  } rows[] = {
      {"date one day off", {{"one.txt", "one entry\n"}}, dateOff, 64, false},
      {"dates one day off, two entries", {{"one.txt", "one entry\n"}, {"two.txt", "two"}}, dateOff, 64, false},
      {"date one day off, offsets adjusted", {{"one.txt", "one entry\n"}}, dateOff, 64, true},
      {"7-Zip from standard input", {zip64Entry("", "data")}, zip64Local, 160, false},
      {"7-Zip from standard input, named", {zip64Entry("name.txt", "data")}, zip64Local, 160, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fixture::Parts p = fixture::Build(row.list, "", row.adjusted ? uint32_t(row.stub) : 0);
    std::string entries;
    for (const Entry& e : row.list) {
      std::string local = fixture::Build({e}).entries;
      row.edit(local);
      entries += local;
    }
    ASSERT_EQ(Open(std::string(row.stub, 'J') + entries + p.directory + p.end), 0);
    ASSERT_EQ(Count(), int(row.list.size()));
    EXPECT_FALSE(Dir().Rebuilt);
    EXPECT_EQ(Dir().StubSize, int64_t(row.stub));
    EXPECT_EQ(Item(0).Header.LocalHeaderOffset, uint32_t(row.stub));
    for (int i = 0; i < Count(); ++i) {
      TMemoryStream out;
      try {
        engine.ExtractEntryToStreamAt(i, out);
      } catch (const Exception& e) {
        ADD_FAILURE() << "entry " << i << ": " << e.Message;
        continue;
      }
      EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), row.list[size_t(i)].data);
    }
  }
}

// An entry's name alone does not move the entries where their headers stand in place under
// their names: the last entry holds an older archive of the same names and sizes, whose headers
// stand exactly where a directory offset smaller than its place would move them, while two of
// the entries in place differ from their records in a field (their version needed).
TEST_F(DirReader, NamesFurtherOnDoNotOutvoteHeadersInPlace) {
  const std::vector<Entry> older = {{"a.txt", "ALPHA"}, {"b.txt", "BRAVO"}, {"c.txt", "CHARLIE"}};
  const std::string inner = fixture::Build(older).All();
  const std::vector<Entry> list = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}, {"old.zip", inner}};
  fixture::Parts p = fixture::Build(list);
  const size_t b = fixture::Build({list[0]}).entries.size();
  const size_t c = fixture::Build({list[0], list[1]}).entries.size();
  p.entries[b + 4] = p.entries[c + 4] = 45;
  const size_t innerAt = fixture::Build({list[0], list[1], list[2]}).entries.size() + 30 + 7;
  ASSERT_EQ(p.entries.substr(innerAt, 4), "PK\x03\x04");
  std::string recorded; // the directory's offset, smaller by the older archive's place
  fixture::Put32(recorded, fixture::Get32(p.end, 16) - uint32_t(innerAt));
  p.end.replace(16, 4, recorded);
  ASSERT_EQ(Open(p.All()), 0);
  ASSERT_EQ(Count(), 4);
  EXPECT_FALSE(Dir().Rebuilt);
  EXPECT_EQ(Dir().OffsetShift, 0);
  EXPECT_EQ(Item(1).Header.LocalHeaderOffset, uint32_t(b));
  TMemoryStream out;
  engine.ExtractEntryToStreamAt(2, out);
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), "charlie");
}

TEST_F(DirReader, ExtraFields) {
  std::string shortZip64; // the image marks both sizes, the field holds one
  fixture::Put64(shortZip64, 0x123456789ULL);
  Entry zip64 = {"big", "data"};
  zip64.centralExtra = fixture::Extra(1, shortZip64);
  Entry unicode = {"?.txt", "u"};
  unicode.centralExtra = fixture::Extra(0x7855, "unix") + fixture::UnicodeNameExtra(u"\u20AC.txt");
  Entry badUnicode = {"keep.txt", "k"};
  badUnicode.centralExtra = fixture::Extra(0x554E, std::string("NUCX\x09\0\0\0ab", 10));
  Entry zeroByte = {std::string("cut\0tail", 8), "z"};
  Entry aes = {"secret", "e"};
  aes.flags = 1;
  aes.method = 99;
  aes.centralExtra = fixture::Extra(0x9901, std::string("\x02\0AE\x03\x08\0", 7));
  Entry plainWithAes = {"plain", "p"}; // the field means nothing on an entry that is not AES
  plainWithAes.centralExtra = aes.centralExtra;
  fixture::Parts p = fixture::Build({zip64, unicode, badUnicode, zeroByte, aes, plainWithAes});
  // Mark both sizes of the first entry as held by the ZIP64 field.
  const size_t sizes = 20;
  for (size_t k = 0; k < 8; ++k)
    p.directory[sizes + k] = char(0xFF);
  ASSERT_EQ(Open(p.All()), 0);
  ASSERT_EQ(Count(), 6);
  EXPECT_TRUE(Item(0).IsZip64);
  EXPECT_EQ(Item(0).UncompressedSize(), 0x123456789ULL);
  EXPECT_EQ(Item(0).Zip64CompSize, 0u);
  EXPECT_EQ(Item(1).Name, u"\u20AC.txt");
  EXPECT_EQ(Item(1).Extras.size(), 2u);
  EXPECT_EQ(Item(2).Name, u"keep.txt");
  EXPECT_EQ(Item(3).Name, u"cut");
  EXPECT_EQ(Item(4).AesStrength, 3);
  EXPECT_EQ(Item(4).Method, 8);
  EXPECT_EQ(Item(5).AesStrength, 0);
  EXPECT_EQ(Item(5).Method, 0);
  EXPECT_EQ(Item(5).Extras.size(), 1u);
}

TEST_F(DirReader, ADamagedSplitArchiveIsNotRebuilt) {
  fixture::WriteHostFile(platform::sim::HostPath("C:\\r\\s.Z01"), fixture::Build({{"a", "x"}}).entries);
  fixture::Parts last = fixture::Build({{"a", "x"}});
  std::string end = last.end;
  end[4] = 1;                     // this disk: 1
  end[16] = char(0x70);           // a directory offset beyond the volume
  EXPECT_EQ(Open(last.directory + end, "C:\\r\\s.zip"), 44);
}

}  // namespace
