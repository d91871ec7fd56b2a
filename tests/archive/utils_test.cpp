// Engine utilities: the name index, mask matching, path resolution and stored names, the
// compression maps, TNullStream, and the file routines on the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/ZEUtils.h"
#include "platform/Files.h"
#include "platform/Simulation.h"

namespace {

namespace fs = std::filesystem;

std::string Narrow(const WideString& w) { return WideToAnsi(w); }

// --- The name index ---------------------------------------------------------------------------

TEST(StringHash, KeyHash) {
  // The hash folds a key one UTF-16 unit at a time: the running value is rotated left by two bits,
  // then XORed with the unit, starting from 0.
  TZEStringHash hash(1000);
  struct Case {
    const char16_t* key;
    uint32_t want;
  } cases[] = {{u"", 0}, {u"A", 0x41}, {u"AB", 0x146}, {u"ABC", (0x146u << 2) ^ 0x43u}};
  // Worked through the cases: "" stays 0; "A" gives 0x41; "AB" rotates 0x41 to 0x104 and XORs
  // 0x42, giving 0x146; "ABC" repeats the step with 0x43.
  for (const auto& c : cases) EXPECT_EQ(hash.KeyHash(c.key), c.want) << Narrow(c.key);
  // The rotation wraps: the top bits come back at the bottom.
  uint32_t h = 0;
  // Twenty units of 0xFFFF push the early bits past bit 31, so this reference loop repeats the
  // same 32-bit rotate and XOR to prove those bits wrap to the bottom rather than being lost.
  for (int i = 0; i < 20; ++i) h = ((h << 2) | (h >> 30)) ^ 0xFFFFu;
  EXPECT_EQ(hash.KeyHash(WideString(20, u'\xFFFF')), h);
}

TEST(StringHash, InsertLookupRemove) {
  // A small table of 7 buckets; behaviour must not depend on the bucket count, only speed.
  TZEStringHash hash(7);
  EXPECT_EQ(hash.Lookup(u"a"), -1);
  hash.Insert(u"a", 1);
  hash.Insert(u"b", 2);
  // Duplicate keys are kept side by side, and Lookup returns the most recently inserted value.
  hash.Insert(u"a", 3); // the newest value is found first
  EXPECT_EQ(hash.Lookup(u"a"), 3);
  EXPECT_EQ(hash.Lookup(u"A"), -1); // keys compare exactly
  // RemoveKey drops only the newest entry for the key, so the older value 1 shows again; a second
  // removal empties the key.
  hash.RemoveKey(u"a");
  EXPECT_EQ(hash.Lookup(u"a"), 1);
  hash.RemoveKey(u"a");
  EXPECT_EQ(hash.Lookup(u"a"), -1);
  EXPECT_EQ(hash.Lookup(u"b"), 2);
  hash.ClearBuckets();
  EXPECT_EQ(hash.Lookup(u"b"), -1);
}

// The list builds its index lazily: ValueIndex stays null through AddString until the first
// FindString, which then indexes every string already present.
TEST(HashedStringList, LazyIndexFindsStringsAddedBeforeTheFirstLookup) {
  TZEHashedStringList list;
  list.AddString(u"one");
  list.AddString(u"Two");
  list.AddString(u"three");
  EXPECT_EQ(list.ValueIndex, nullptr);
  EXPECT_EQ(list.FindString(u"one"), 0);
  EXPECT_EQ(list.FindString(u"two"), 1); // keys of a case-insensitive list are lower-cased
  EXPECT_EQ(list.FindString(u"THREE"), 2);
  EXPECT_EQ(list.FindString(u"four"), -1);
  ASSERT_NE(list.ValueIndex, nullptr);
  // The first index gets 1000 buckets regardless of how few strings it holds.
  EXPECT_EQ(list.ValueIndex->BucketCount, 1000u);
  // Added after the index was built: inserted into it at once.
  EXPECT_EQ(list.AddString(u"four"), 3);
  // Once built, AddString inserts into the existing index and the valid flag stays set.
  EXPECT_TRUE(list.ValueIndexValid);
  EXPECT_EQ(list.FindString(u"Four"), 3);
}

// With 1000 buckets, 5000 strings are exactly five per bucket; the 5001st pushes past that limit.
TEST(HashedStringList, IndexIsRebuiltLargerPastFiveStringsPerBucket) {
  TZEHashedStringList list;
  list.AddString(u"s0");
  ASSERT_EQ(list.FindString(u"s0"), 0);
  ASSERT_EQ(list.ValueIndex->BucketCount, 1000u);
  for (int i = 1; i < 5000; ++i) list.AddString(u"s" + AnsiToWide(std::to_string(i)));
  EXPECT_NE(list.ValueIndex, nullptr) << "5000 strings still fit five per bucket";
  list.AddString(u"s5000");
  // Growing past the limit discards the index and clears the flag; nothing is rebuilt until the
  // next lookup.
  EXPECT_EQ(list.ValueIndex, nullptr);
  EXPECT_FALSE(list.ValueIndexValid);
  EXPECT_EQ(list.FindString(u"s4321"), 4321);
  ASSERT_NE(list.ValueIndex, nullptr);
  // The rebuilt index sizes its buckets to the string count, 5001 here.
  EXPECT_EQ(list.ValueIndex->BucketCount, 5001u);
  // Looking up with an upper-case "S" at every seventh position checks that the rebuilt index
  // still lower-cases its keys.
  for (int i = 0; i <= 5000; i += 7) EXPECT_EQ(list.FindString(u"S" + AnsiToWide(std::to_string(i))), i);
}

TEST(HashedStringList, DeleteReplaceAndClearKeepTheIndexTrue) {
  TZEHashedStringList list;
  for (const char16_t* s : {u"a", u"b", u"c"}) list.AddString(s);
  ASSERT_EQ(list.FindString(u"b"), 1);
  // Deleting shifts every later position, so the index is marked invalid and the next FindString
  // rebuilds it, finding "b" at 0.
  list.DeleteAt(0);
  EXPECT_FALSE(list.ValueIndexValid);
  EXPECT_EQ(list.FindString(u"b"), 0);
  EXPECT_EQ(list.FindString(u"a"), -1);

  // ReplaceAt swaps the old key for the new one, so the old name no longer matches.
  list.ReplaceAt(0, u"B2");
  EXPECT_EQ(list.FindString(u"b"), -1);
  EXPECT_EQ(list.FindString(u"b2"), 0);

  list.ClearAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindString(u"c"), -1);
  list.AddString(u"c");
  EXPECT_EQ(list.FindString(u"c"), 0);

  // The base list's operations go through the index too.
  TWideStringList& base = list;
  base.Add(u"d");
  EXPECT_EQ(base.IndexOf(u"D"), 1);
  base.Insert(0, u"z");
  EXPECT_EQ(list.FindString(u"d"), 2);
}

// Two entries of one name (archives written elsewhere may hold them): renaming the older one
// must not take the newer one's place in the index.
TEST(HashedStringList, ReplacingOneOfTwoEqualNamesKeepsTheOther) {
  TZEHashedStringList list;
  list.AddString(u"dup");
  list.AddString(u"dup");
  // Of two equal names FindString answers the later position, the one indexed last.
  ASSERT_EQ(list.FindString(u"dup"), 1);
  list.ReplaceAt(0, u"other");
  // Renaming position 0 must remove only its own index entry; the name still resolves to 1, and
  // renaming that too leaves no match.
  EXPECT_EQ(list.FindString(u"dup"), 1);
  EXPECT_EQ(list.FindString(u"other"), 0);
  list.ReplaceAt(1, u"third");
  EXPECT_EQ(list.FindString(u"dup"), -1);
}

TEST(HashedStringList, CaseSensitiveListKeepsKeysAsTheyAre) {
  TZEHashedStringList list;
  // CaseSensitive is set before any string is added, so keys are stored as given and "name"
  // misses.
  list.CaseSensitive = true;
  list.AddString(u"Name");
  EXPECT_EQ(list.FindString(u"Name"), 0);
  EXPECT_EQ(list.FindString(u"name"), -1);
}

// --- Masks ------------------------------------------------------------------------------------

TEST(MatchMask, CaseIgnored) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool want;
  } cases[] = {
      {u"Data.DB", u"data.db", true},   {u"Data.DB", u"*.db", true},     {u"Data.DB", u"*", true},
      {u"Data.DB", u"*.*", true},       {u"Data.DB", u"D?t?.*", true},   {u"Data.DB", u"*.txt", false},
      {u"Data.DB", u"dat", false},      {u"Data.DB", u"Data.DB?", false}, {u"abc", u"a*", true},
      {u"abc", u"*c", true},            {u"abc", u"*b", false},          {u"", u"*", true},
      {u"", u"?", false},               {u"", u"", true},                {u"abc", u"", false},
      {u"a[1].txt", u"a[1].*", true},   {u"ab.c", u"*.*", true},         {u"abc", u"*.*", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*c", false},
      {u"x.tar.gz", u"*.gz", true},     {u"x.tar.gz", u"*.tar", false},  {u"ÄBC", u"äbc", true},
  };
  // In these cases "*" matches any run including none and "?" exactly one character; "*.*" matches
  // names without a dot; an empty mask matches only an empty name; brackets are literal; and case
  // folding reaches beyond ASCII (Ä against ä).
  for (const auto& c : cases)
    EXPECT_EQ(MatchMask(c.name, c.mask, true), c.want) << Narrow(c.name) << " ~ " << Narrow(c.mask);
}

TEST(MatchMask, CaseSensitive) {
  EXPECT_FALSE(MatchMask(u"Data.DB", u"data.db", false));
  EXPECT_TRUE(MatchMask(u"Data.DB", u"Data.D?", false));
}

// --- Paths ------------------------------------------------------------------------------------

TEST(Paths, Parts) {
  // NamePart is what follows the last backslash or colon; FolderPart is everything up to and
  // including it; ExtensionPart takes the last dot of the name part only, so "C:\a.d\b" has none.
  struct Case {
    const char16_t* path;
    const char16_t *name, *folder, *extension;
  } cases[] = {
      {u"C:\\a\\b.txt", u"b.txt", u"C:\\a\\", u".txt"}, {u"C:b.txt", u"b.txt", u"C:", u".txt"},
      {u"b", u"b", u"", u""},                           {u"C:\\a.d\\b", u"b", u"C:\\a.d\\", u""},
      {u"C:\\a\\", u"", u"C:\\a\\", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamePart(c.path), c.name) << Narrow(c.path);
    EXPECT_EQ(FolderPart(c.path), c.folder) << Narrow(c.path);
    EXPECT_EQ(ExtensionPart(c.path), c.extension) << Narrow(c.path);
  }
  // AppendBackslash adds one even to an empty string and never doubles an existing one.
  EXPECT_EQ(AppendBackslash(u""), u"\\");
  EXPECT_EQ(AppendBackslash(u"C:\\x"), u"C:\\x\\");
  EXPECT_EQ(AppendBackslash(u"C:\\x\\"), u"C:\\x\\");
  EXPECT_EQ(StripBackslash(u""), u"");
  EXPECT_EQ(StripBackslash(u"C:\\x\\"), u"C:\\x");
  // JoinBase takes the first argument when it is non-empty, else the second, and ends it with a
  // backslash.
  EXPECT_EQ(JoinBase(u"", u"D:\\d"), u"D:\\d\\");
  EXPECT_EQ(JoinBase(u"E:\\b", u"D:\\d"), u"E:\\b\\");
  // The byte length counts two bytes per UTF-16 unit: three characters give 6.
  EXPECT_EQ(TextByteLength(u"abc"), 6);
}

TEST(Paths, ReplaceText) {
  // Flags 0 replace only the first match; kReplaceAll replaces every one; kReplaceIgnoreCase lets
  // "ab" match "Ab".
  EXPECT_EQ(ReplaceText(u"a/b/c", u"/", u"\\", 0), u"a\\b/c");
  EXPECT_EQ(ReplaceText(u"a/b/c", u"/", u"\\", kReplaceAll), u"a\\b\\c");
  EXPECT_EQ(ReplaceText(u"xAbyab", u"ab", u"-", kReplaceAll | kReplaceIgnoreCase), u"x-y-");
  EXPECT_EQ(ReplaceText(u"xAbyab", u"ab", u"-", kReplaceAll), u"xAby-");
}

TEST(Paths, ResolvePath) {
  struct Case {
    const char16_t *base, *name, *defaultDir, *want;
  } cases[] = {
      {u"e:", u"", u"C:\\any\\", u"e:"},
      {u"E:\\base", u"", u"C:\\d\\", u"E:\\base"},
      {u"E:\\base", u"x\\y.txt", u"C:\\d\\", u"E:\\base\\x\\y.txt"},
      {u"E:\\base\\", u"..\\y.txt", u"", u"E:\\y.txt"},
      {u"", u"y.txt", u"C:\\d\\", u"C:\\d\\y.txt"},
      {u"E:\\base", u"D:\\abs.txt", u"", u"D:\\abs.txt"},
      {u"E:\\base", u"\\\\srv\\share\\a.txt", u"", u"\\\\srv\\share\\a.txt"},
  };
  // An empty name returns the base as given ("e:" gains no backslash); a relative name is joined
  // to the base with ".." collapsed; an empty base falls back to the default folder; drive and UNC
  // names are kept whole.
  for (const auto& c : cases)
    EXPECT_EQ(ResolvePath(c.base, c.name, c.defaultDir), c.want) << Narrow(c.base) << " + " << Narrow(c.name);
}

TEST(Paths, RelativePathTo) {
  struct Case {
    const char16_t *base, *path, *want;
  } cases[] = {
      {u"e:\\A\\", u"E:\\a\\b\\c.txt", u"b\\c.txt"},
      {u"E:\\a\\x\\", u"E:\\a\\b\\c.txt", u"..\\b\\c.txt"},
      {u"E:\\", u"E:\\c.txt", u"c.txt"},
      {u"E:\\a\\b\\", u"E:\\c.txt", u"..\\..\\c.txt"},
      {u"D:\\a\\", u"E:\\a\\c.txt", u"E:\\a\\c.txt"},
      {u"\\\\srv\\share\\a\\", u"\\\\SRV\\Share\\a\\f", u"f"},
      {u"\\\\srv\\one\\", u"\\\\srv\\two\\f", u"\\\\srv\\two\\f"},
  };
  // Folders compare case-insensitively; each base folder not shared with the path adds one "..\";
  // a path on another drive or another UNC share comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(RelativePathTo(c.base, c.path), c.want) << Narrow(c.base) << " -> " << Narrow(c.path);
}

TEST(Paths, StoredName) {
  struct Case {
    const char16_t* file;
    const char16_t* base;
    TZEStorePathMode mode;
    const char16_t* want;
  } cases[] = {
      {u"E:\\QEL_Korvella\\Database\\qel.db", u"E:\\", spRelativePath, u"QEL_Korvella/Database/qel.db"},
      {u"E:\\QEL_Korvella\\Database\\qel.db", u"e:", spRelativePath, u"QEL_Korvella/Database/qel.db"},
      {u"D:\\x\\y.txt", u"E:\\", spRelativePath, u"x/y.txt"},
      {u"\\\\srv\\share\\a.txt", u"E:\\", spRelativePath, u"share/a.txt"},
      {u"sub\\f.txt", u"E:\\base", spRelativePath, u"sub/f.txt"},
      {u"E:\\Other\\f.txt", u"E:\\base\\", spRelativePath, u"Other/f.txt"}, // outside the base: absolute
      {u"E:\\dir\\", u"E:\\", spRelativePath, u"dir"},
      {u"E:\\dir\\file.", u"E:\\", spRelativePath, u"dir/file"},
      {u"E:\\", u"E:\\", spRelativePath, u""},
      {u"E:\\x\\y.txt", u"E:\\", spNoPath, u"y.txt"},
      {u"E:\\x\\y.txt", u"E:\\", spFullPath, u"x/y.txt"},
      {u"\\\\srv\\share\\a.txt", u"E:\\", spFullPath, u"share/a.txt"},
      {u"E:\\x\\y.txt", u"E:\\", spFullPathWithDrive, u"E:/x/y.txt"},
  };
  // Stored names use forward slashes and drop the drive: a UNC path keeps its share but not its
  // server, a file outside the base keeps its full folder chain, a trailing backslash or dot is
  // removed and the root itself gives an empty name; spNoPath keeps the name alone and only
  // spFullPathWithDrive keeps "E:".
  for (const auto& c : cases)
    EXPECT_EQ(StoredName(c.file, c.base, c.mode, u"C:\\work\\"), c.want)
        << Narrow(c.file) << " in " << Narrow(c.base) << " mode " << int(c.mode);
}

// --- Maps and the null stream -----------------------------------------------------------------

// A full drive path whose last name is a device name opens the file only in the literal form;
// a path that form would read otherwise is left as it is.
TEST(Paths, FileItselfPath) {
  struct Case {
    const char16_t* path;
    const char16_t* want;
  } cases[] = {
      {u"K:\\d\\nul.txt", u"\\\\?\\K:\\d\\nul.txt"}, {u"k:\\COM1 .log", u"\\\\?\\k:\\COM1 .log"},
      {u"K:\\con\\x.txt", u"K:\\con\\x.txt"},        {u"K:\\d\\COM10", u"K:\\d\\COM10"},
      {u"K:\\d\\..\\nul.txt", u"K:\\d\\..\\nul.txt"}, {u"K:\\.\\aux", u"K:\\.\\aux"},
      {u"K:\\d\\\\aux", u"K:\\d\\\\aux"},            {u"K:/d/aux", u"K:/d/aux"},
      {u"nul.txt", u"nul.txt"},                      {u"K:nul.txt", u"K:nul.txt"},
      {u"\\\\?\\K:\\prn", u"\\\\?\\K:\\prn"},
  };
  // Only a full drive path written with single backslashes and ending in a device name gains the
  // literal prefix; a device name as a middle folder, "COM10", "." or "..", doubled or forward
  // slashes, relative and drive-relative paths, and an already prefixed path are returned
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(Narrow(FileItselfPath(c.path)), Narrow(c.want)) << Narrow(c.path);
}

TEST(CompressionMaps, Table) {
  struct Case {
    uint8_t mode;
    TZECompressionLevel level;
    int32_t buffer;
    uint16_t header;
  } cases[] = {
      {0, clNone, 1048576, 0xDA78},   {1, clFastest, 524288, 0x0178}, {2, clFastest, 524288, 0x0178},
      {3, clFastest, 524288, 0x5E78}, {4, clNormal, 1048576, 0x5E78}, {5, clNormal, 1048576, 0x9C78},
      {6, clNormal, 1048576, 0x9C78}, {7, clMax, 1572864, 0xDA78},    {8, clMax, 1572864, 0xDA78},
      {9, clMax, 1572864, 0xDA78},    {10, clNone, 1048576, 0},       {255, clNone, 1048576, 0},
  };
  // Modes 1–3 map to fastest with a 512 KiB buffer, 4–6 to normal with 1 MiB, 7–9 to max with 1.5
  // MiB; mode 0 and anything above 9 map to clNone with 1 MiB, but only mode 0 keeps a non-zero
  // header.
  for (const auto& c : cases) {
    EXPECT_EQ(LevelForMode(c.mode), c.level) << int(c.mode);
    EXPECT_EQ(BufferSizeForMode(c.mode), c.buffer) << int(c.mode);
    EXPECT_EQ(ZlibHeaderForMode(c.mode), c.header) << int(c.mode);
  }
  // The reverse map picks one representative mode per level and answers 0 for a level value it
  // does not know.
  EXPECT_EQ(ModeForLevel(clNone), 0);
  EXPECT_EQ(ModeForLevel(clFastest), 1);
  EXPECT_EQ(ModeForLevel(clNormal), 6);
  EXPECT_EQ(ModeForLevel(clMax), 9);
  EXPECT_EQ(ModeForLevel(TZECompressionLevel(7)), 0);
}

TEST(NullStream, SwallowsEverything) {
  TNullStream s;
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(s.Write(buffer, 4), 4);
  // A gigabyte written from a four-byte buffer proves Write reports the count without reading the
  // bytes.
  EXPECT_EQ(s.Write(buffer, 1 << 30), 1 << 30); // the bytes are never touched
  // Read reports the full count yet leaves the buffer untouched, as the 'a' below shows.
  EXPECT_EQ(s.Read(buffer, 3), 3);
  EXPECT_EQ(buffer[0], 'a');
  // Seeks always land on 0 and SetSize is ignored, so size and position stay 0.
  EXPECT_EQ(s.Seek(Int64(100), soBeginning), 0);
  EXPECT_EQ(s.Seek(5, soFromCurrent), 0);
  s.SetSize(Int64(1000));
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

// --- Files on the simulated machine -----------------------------------------------------------

class FileRoutines : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    root_ = fs::path(platform::sim::DefaultCFolder());
  }
  // Resetting again after each test keeps its drives and files from reaching the next test.
  void TearDown() override { platform::sim::Reset(); }

  void MakeFile(const std::string& relative, const std::string& content = "x") {
    // Parent folders are created on the host first so a nested relative path can be written in one
    // call.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << content;
  }
  void MakeFolder(const std::string& relative) { fs::create_directories(root_ / relative); }
  bool HostExists(const std::string& relative) const { return fs::exists(root_ / relative); }

  fs::path root_;
};

TEST_F(FileRoutines, ExistenceAttributesAndTimes) {
  MakeFile("dir/f.txt", "hello");
  // Folder and file checks ignore case and accept a trailing backslash, and each answers false for
  // the other kind.
  EXPECT_TRUE(IsExistingFolder(u"C:\\dir"));
  EXPECT_TRUE(IsExistingFolder(u"c:\\DIR\\"));
  EXPECT_FALSE(IsExistingFolder(u"C:\\dir\\f.txt"));
  EXPECT_TRUE(IsExistingFile(u"C:\\dir\\F.TXT"));
  EXPECT_FALSE(IsExistingFile(u"C:\\dir"));
  EXPECT_FALSE(IsExistingFile(u"C:\\dir\\missing"));
  // A missing path gives attributes -1; FileDosTime gives -1 both for a missing file and for a
  // folder.
  EXPECT_EQ(ReadFileAttributes(u"C:\\missing"), -1);
  EXPECT_NE(ReadFileAttributes(u"C:\\dir") & int32_t(kAttrFolder), 0);
  EXPECT_EQ(FileDosTime(u"C:\\dir"), -1);
  EXPECT_EQ(FileDosTime(u"C:\\none.txt"), -1);
  int32_t dos = FileDosTime(u"C:\\dir\\f.txt");
  ASSERT_NE(dos, -1);
  // The DOS year is stored in the top seven bits as an offset from 1980, hence the shift by 25.
  EXPECT_GE((uint32_t(dos) >> 25) + 1980, 2020u); // the year of a file written now
  EXPECT_TRUE(WriteFileAttributes(u"C:\\dir\\f.txt", kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(ReadFileAttributes(u"C:\\dir\\f.txt") & 0x21, 0x21);
  // Read-only is cleared again before the rename and removal.
  EXPECT_TRUE(WriteFileAttributes(u"C:\\dir\\f.txt", kAttrArchive));
  EXPECT_TRUE(RenameFilePath(u"C:\\dir\\f.txt", u"C:\\dir\\g.txt"));
  EXPECT_TRUE(HostExists("dir/g.txt"));
  EXPECT_TRUE(RemoveFile(u"C:\\dir\\g.txt"));
  // Removing a file that is already gone answers false.
  EXPECT_FALSE(RemoveFile(u"C:\\dir\\g.txt"));
}

TEST_F(FileRoutines, SearchSkipsHiddenSystemAndFoldersUnlessAsked) {
  MakeFile("s/a.txt", "12345");
  MakeFile("s/h.txt");
  MakeFolder("s/sub");
  ASSERT_TRUE(WriteFileAttributes(u"C:\\s\\h.txt", kAttrHidden));
  auto names = [](uint32_t attributes) {
    std::vector<std::string> found;
    TZESearchRec rec;
    for (int r = BeginFileSearch(u"C:\\s\\*", attributes, rec); r == 0; r = NextFileSearch(rec))
      found.push_back(WideToAnsi(rec.Name));
    EndFileSearch(rec);
    return found;
  };
  // With no attribute bits the search returns plain files only; the hidden file needs kAttrHidden.
  EXPECT_EQ(names(0), std::vector<std::string>({"a.txt"}));
  EXPECT_EQ(names(kAttrHidden), std::vector<std::string>({"a.txt", "h.txt"}));
  // Asking for folders adds ".", ".." and "sub" but still leaves out the hidden file.
  EXPECT_EQ(names(kAttrFolder), std::vector<std::string>({".", "..", "a.txt", "sub"}));

  TZESearchRec rec;
  ASSERT_EQ(BeginFileSearch(u"C:\\s\\a.txt", 0, rec), 0);
  EXPECT_EQ(rec.Size, 5);
  EXPECT_EQ(rec.Attr & kAttrFolder, 0u);
  // A search for one exact name finds it once; the next step answers non-zero.
  EXPECT_NE(NextFileSearch(rec), 0);
  EndFileSearch(rec);
  // A failed search still needs EndFileSearch on its record.
  EXPECT_NE(BeginFileSearch(u"C:\\s\\none*", 0, rec), 0);
  EndFileSearch(rec);
}

TEST_F(FileRoutines, MakeFolderPath) {
  // Every missing level is created, with or without a trailing backslash, and an existing folder
  // or a bare drive also answers true.
  EXPECT_TRUE(MakeFolderPath(u"C:\\m\\n\\o\\"));
  EXPECT_TRUE(HostExists("m/n/o"));
  EXPECT_TRUE(MakeFolderPath(u"C:\\m\\n"));
  EXPECT_TRUE(MakeFolderPath(u"C:"));
  MakeFile("blocker");
  // A file standing where a folder should be makes the call fail, while an empty path throws
  // instead.
  EXPECT_FALSE(MakeFolderPath(u"C:\\blocker\\sub"));
  EXPECT_THROW(MakeFolderPath(u""), EInOutError);
}

TEST_F(FileRoutines, RemoveFolderTreeKeepsFiles) {
  // A file directly in the folder: its empty sub-folders go, the folder stays.
  MakeFile("t1/f.txt");
  MakeFolder("t1/e1");
  MakeFolder("t1/e2/e3");
  // The walk removes empty sub-folders but answers false because a file remains in t1.
  EXPECT_FALSE(RemoveFolderTree(u"C:\\t1\\"));
  EXPECT_TRUE(HostExists("t1/f.txt"));
  EXPECT_FALSE(HostExists("t1/e1"));
  EXPECT_FALSE(HostExists("t1/e2"));

  // A file deeper down: the walk (in name order) stops at the first folder it cannot remove.
  MakeFolder("t2/a/a1");
  MakeFile("t2/b/c/f.txt");
  MakeFolder("t2/d");
  // In name order "a" goes, "b" fails on its file and stops the walk, so the later "d" is never
  // reached.
  EXPECT_FALSE(RemoveFolderTree(u"C:\\t2\\"));
  EXPECT_FALSE(HostExists("t2/a"));
  EXPECT_TRUE(HostExists("t2/b/c/f.txt"));
  EXPECT_TRUE(HostExists("t2/d"));

  // An empty tree goes entirely, hidden folders included.
  MakeFolder("t3/x/y");
  MakeFolder("t3/z");
  ASSERT_TRUE(WriteFileAttributes(u"C:\\t3\\z", kAttrFolder | kAttrHidden));
  // A tree with no files is removed entirely, the hidden folder included.
  EXPECT_TRUE(RemoveFolderTree(u"C:\\t3\\"));
  EXPECT_FALSE(HostExists("t3"));
  EXPECT_TRUE(RemoveFolderTree(u"C:\\t3\\")); // gone already counts as success
}

TEST_F(FileRoutines, FullPathAndCurrentFolder) {
  MakeFolder("cur");
  ASSERT_TRUE(platform::SetCurrentDirectoryW(u"C:\\cur"));
  EXPECT_EQ(CurrentFolder(), u"C:\\cur");
  // FullPathOf collapses "..", and a leading backslash means the root of the current drive.
  EXPECT_EQ(FullPathOf(u"x\\..\\y.txt"), u"C:\\cur\\y.txt");
  EXPECT_EQ(FullPathOf(u"\\z.txt"), u"C:\\z.txt");
  // With neither base nor default folder, ResolvePath and StoredName fall back to the current
  // folder.
  EXPECT_EQ(ResolvePath(u"", u"f.txt", u""), u"C:\\cur\\f.txt");
  EXPECT_EQ(StoredName(u"C:\\cur\\in\\f.txt", u"", spRelativePath, u""), u"in/f.txt");
  WideString longName = u"C:\\cur\\" + WideString(300, u'n');
  // A name of over 300 characters comes back unchanged.
  EXPECT_EQ(FullPathOf(longName), longName);
}

TEST_F(FileRoutines, DriveTests) {
  fs::path removableHost = root_ / "stick";
  fs::create_directories(removableHost);
  platform::sim::Drive stick;
  stick.letter = 'K';
  stick.hostFolder = removableHost.string();
  stick.type = platform::DRIVE_REMOVABLE;
  // K: is registered as a removable drive backed by a host folder, so drive-type queries on it
  // reach the simulation.
  platform::sim::AddDrive(stick);
  struct Case {
    const char16_t* path;
    bool floppy, removable;
  } cases[] = {
      {u"a:\\x.zip", true, true}, {u"B:x.zip", true, true},      {u"K:\\backup.kbk", false, true},
      {u"k:x", false, true},      {u"C:\\x.zip", false, false},  {u"x.zip", false, false},
  };
  // A: and B: count as floppy and removable; K: is removable only; C: and a path without a drive
  // are neither.
  for (const auto& c : cases) {
    EXPECT_EQ(IsFloppyPath(c.path), c.floppy) << Narrow(c.path);
    EXPECT_EQ(IsRemovablePath(c.path), c.removable) << Narrow(c.path);
  }
}

TEST(CodePages, OemRoundTrip) {
  // é is 0xE9 in 1252 and 0x82 in 850.
  const AnsiString ansi = WideToAnsi(u"caf\u00E9");
  ASSERT_EQ(ansi, "caf\xE9");
  EXPECT_EQ(AnsiToOem(ansi), "caf\x82");
  EXPECT_EQ(OemToAnsi("caf\x82"), ansi);
  EXPECT_EQ(ToUpperText(u"caf\u00E9"), u"CAF\u00C9");
  EXPECT_EQ(ToLowerText(u"CAF\u00C9"), u"caf\u00E9");
  EXPECT_LT(CompareTextWide(u"a", u"b", 1), 0);
  EXPECT_EQ(CompareTextWide(u"ax", u"ay", 1), 0);
  // The ignore-case flag makes "ABC" equal "abc"; without it they differ.
  EXPECT_EQ(CompareTextAnsi(u"ABC", u"abc", kCompareIgnoreCase), 0);
  EXPECT_NE(CompareTextAnsi(u"ABC", u"abc", 0), 0);
}

} // namespace
