// Extraction and entry decoding: masks and attributes of the entry search, entry names that
// try to leave the target folder, folders, overwriting, attributes and times, an entry that
// continues in the next volume, damaged entries, entries that share or cross their data,
// unsupported methods and the stream form.
#include "tests/archive/write_fixture.h"

#include <zlib.h>

#include "archive/ZEExtract.h"
#include "archive/ZEVolumes.h"
#include "classlib/Interaction.h"
#include "platform/Files.h"

using namespace writefx;

namespace {

// The rows trace the mask rules. *.* also takes names with no dot, and *. takes only names without
// an extension. A trailing dot on the name is ignored, case does not matter and an empty mask
// takes nothing. A star followed by text needs that text at the end, so abc fails *b.
TEST(EntryMasks, SelectAsTheMaskRulesSay) {
  struct Row {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  } rows[] = {
      {u"readme", u"*.*", true},      {u"a/b/c.txt", u"*", true},    {u"dir", u"*.*", true},
      {u"readme", u"*.", true},       {u"read.me", u"*.", false},    {u"name.", u"name", true},
      {u"Data.DB", u"*.db", true},    {u"data.db", u"*.txt", false}, {u"x", u"", false},
      {u"abc", u"a*", true},          {u"abc", u"*b", false},        {u"Data.DB", u"D?t?.*", true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MaskMatches(r.name, r.mask), r.match) << U(r.name) << " / " << U(r.mask);
}

// A zero mask still passes a name whose only bit is 0x20. A hidden bit or a folder bit that is not
// in the mask rejects the entry. The mask 10431, used by every extraction in this file, passes
// each of the tested bits.
TEST(EntryMasks, AttributesFilterHiddenSystemVolumeAndFolders) {
  EXPECT_TRUE(AttributesMatch(0x20, 0));
  EXPECT_FALSE(AttributesMatch(0x22, 0x20));
  EXPECT_FALSE(AttributesMatch(0x10, 0x27));
  for (uint32_t bits : {0x02u, 0x04u, 0x08u, 0x10u, 0x3Fu})
    EXPECT_TRUE(AttributesMatch(bits, 10431));
}

// Names never lead outside the target folder, and each of their components is a name Windows
// can make.
TEST(EntryNames, NeverLeadOutsideTheTargetFolder) {
  struct Row {
    const char16_t* stored;
    const char16_t* relative;
  } rows[] = {
      {u"a\\b.txt", u"a\\b.txt"},       {u"..\\..\\evil.txt", u"evil.txt"}, {u"C:\\Windows\\x.dll", u"Windows\\x.dll"},
      {u"\\\\srv\\share\\x", u"srv\\share\\x"}, {u"\\root.txt", u"root.txt"}, {u"a\\..\\..\\b", u"a\\b"},
      {u"dir\\", u"dir\\"},             {u"..\\", u""},                     {u"a/./b", u"a\\b"},
      {u"x:stream", u"stream"},         {u"ab:c\\d:e", u"ab_c\\d_e"},    {u"what?<>|*\".txt", u"what______.txt"},
      {u"cr\r\nlf\t.txt", u"cr__lf_.txt"}, {u"dots...\\x. ", u"dots\\x"},  {u"...\\. .\\y", u"y"},
  };
  // Drive, UNC and root prefixes are dropped. Each .. or . component is dropped rather than
  // resolved, so a\..\..\b keeps a. Slashes become backslashes. A colon after a single leading
  // letter counts as a drive, while other colons, forbidden characters and control characters
  // become underscores. Trailing dots and spaces are stripped, which removes components made only
  // of them.
  for (const Row& r : rows)
    EXPECT_EQ(U(SafeRelativeName(r.stored)), U(r.relative)) << U(r.stored);
}

// Each helper opens and closes its own engine on one archive at a fixed path, so a test can change
// the file on disk between helper calls.
class Extracting : public Machine {
protected:
  const std::string archive = "C:\\t\\a.zip";

  // Adds the bytes as one entry with attribute 0x20 and the given time.
  void AddStream(TZipEngine& zip, const std::string& name, const std::string& bytes, TDateTime when = 0) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    zip.AddStreamEntry(W(name), &s, false, 0, 0, 0x20, when);
  }

  // Every entry gets the same fixed time, which the timestamp test compares with the stored DOS
  // fields.
  void MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    for (const auto& [name, bytes] : entries)
      AddStream(zip, name, bytes, EncodeDate(2019, 3, 4) + EncodeTime(10, 20, 30, 0));
    zip.CloseArchiveFile();
  }

  // The configure callback runs before the archive is opened, so the options and handlers it sets
  // apply to both opening and extraction. The target folder is set only after opening.
  void ExtractAll(const std::string& target, const std::function<void(TZipEngine&)>& configure = {}) {
    TZipEngine zip;
    if (configure)
      configure(zip);
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = W(target);
    zip.ExtractMatchingFiles(u"*.*", 10431, WideString());
    zip.CloseArchiveFile();
  }

  // Overwrites bytes of the archive at the offset.
  void Patch(size_t offset, const std::string& bytes) {
    // Replaces bytes without changing the file's length, so the offsets of everything else stay
    // valid.
    std::string b = ReadBytes(archive);
    b.replace(offset, bytes.size(), bytes);
    WriteBytes(archive, b);
  }
  // Finds the central header at the given position by searching for its signature, each search
  // starting just past the previous match.
  size_t CentralOffsetOf(int index) {
    const std::string b = ReadBytes(archive);
    size_t at = 0;
    for (int k = 0; k <= index; ++k)
      at = b.find("PK\x01\x02", k == 0 ? 0 : at + 4);
    return at;
  }
};

// The stored names try to leave the target by .., a drive, a UNC prefix and a root. All four must
// land inside C:\t\out, and the checks after extraction confirm that nothing was written where the
// raw names point.
TEST_F(Extracting, NamesThatTryToEscapeLandInsideTheTarget) {
  MakeArchive({{"../../evil.txt", "e"}, {"C:/Windows/x.dll", "w"}, {"//srv/share/n.txt", "n"}, {"/abs.txt", "a"}});
  ExtractAll("C:\\t\\out");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\evil.txt"), "e");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\Windows\\x.dll"), "w");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\srv\\share\\n.txt"), "n");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\abs.txt"), "a");
  EXPECT_FALSE(Exists("C:\\evil.txt"));
  EXPECT_FALSE(Exists("C:\\t\\evil.txt"));
  EXPECT_FALSE(Exists("C:\\Windows\\x.dll"));
}

// The system's devices, by every name that opens them.
const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",   "COM5",    "COM6",
                                "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",   "LPT6",    "LPT7",
                                "LPT8", "LPT9", "CONIN$", "CONOUT$"};

// Entries named like devices, in any folder of their path, are restored under names that are no
// device, with their bytes: no device is opened, written or moved onto, and nothing else is made.
TEST_F(Extracting, DeviceNamesAreRestoredUnderNamesThatAreNoDevice) {
  // A device name is recognised in any case, with an extension, and with spaces or dots before the
  // extension, and it gets a leading underscore. Trailing dots and spaces of a component are
  // stripped first, so "com3 " becomes _com3. COM10, lpt0 and names that only contain a device
  // name stay as they are.
  struct Row {
    const char* stored;
    const char* restored; // relative to the target
  } rows[] = {
      {"AUX", "_AUX"},
      {"PRN", "_PRN"},
      {"COM1", "_COM1"},
      {"LPT1.log", "_LPT1.log"},
      {"COM1 .txt", "_COM1 .txt"},
      {"NUL", "_NUL"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"Con.ini", "_Con.ini"},
      {"conin$", "_conin$"},
      {"CONOUT$.txt", "_CONOUT$.txt"},
      {"com9..x", "_com9..x"},
      {"lpt2. ", "_lpt2"},
      {"con/x.txt", "_con/x.txt"},
      {"data/aux/Prn.ini", "data/_aux/_Prn.ini"},
      {"com3 /LPT4 .cfg", "_com3/_LPT4 .cfg"},
      {"COM10", "COM10"},
      {"lpt0.txt", "lpt0.txt"},
      {"console.txt", "console.txt"},
      {"x.con", "x.con"},
      {"nul_/auxi", "nul_/auxi"},
  };
  std::vector<std::pair<std::string, std::string>> entries;
  std::map<std::string, std::string> want;
  // Each entry's bytes name its stored path, so the compared map shows which stored entry each
  // restored file came from.
  for (const Row& r : rows) {
    entries.push_back({r.stored, std::string("bytes of ") + r.stored});
    want[r.restored] = std::string("bytes of ") + r.stored;
  }
  MakeArchive(entries);
  // Interaction records every question shown, so an empty history means no entry failed.
  Interaction user; // a failure would ask
  ExtractAll("C:\\t\\out");
  EXPECT_TRUE(user.History().empty()) << user.History()[0].text;
  EXPECT_EQ(FilesUnder("C:\\t\\out"), want);
  // The simulated platform counts the opens and the received bytes of each device, and every
  // device in kDevices must show none.
  for (const char* device : kDevices) {
    EXPECT_EQ(platform::sim::DeviceUseOf(device).opens, 0u) << device;
    EXPECT_EQ(platform::sim::DeviceUseOf(device).received, "") << device;
  }
}

// Whatever name a confirmation handler gives, the extraction writes only a file inside its
// target that is no device: any other name is a failure of that entry.
TEST_F(Extracting, AConfirmedNameThatIsADeviceOrOutsideTheTargetIsRefused) {
  // Each chosen path is a device, a device name inside a folder, a file outside the target, a path
  // that climbs out with .., or an existing folder.
  for (const char* chosen : {"C:\\t\\out\\COM2", "C:\\t\\out\\sub\\nul.txt", "C:\\t\\elsewhere.txt",
                             "C:\\t\\out\\..\\up.txt", "C:\\t\\out\\sub"}) {
    SCOPED_TRACE(chosen);
    // The archive, the old file and the folder are remade on each pass, so every choice starts
    // from the same state.
    MakeArchive({{"f.txt", "new"}});
    WriteBytes("C:\\t\\out\\f.txt", "old");
    MakeFolder("C:\\t\\out\\sub");
    Interaction user;
    // One Ignore answer is queued for the single failure question expected, whose text must carry
    // native error 19.
    user.PushResult(mrIgnore);
    ExtractAll("C:\\t\\out", [&](TZipEngine& z) {
      z.Options().OverwriteMode = omPrompt;
      // The handler replaces the full target path and confirms it. The engine must still check
      // that path before writing.
      z.OnConfirmOverwrite = [&](TObject*, const WideString&, WideString& full, bool& confirm) {
        full = W(chosen);
        confirm = true;
      };
    });
    ASSERT_EQ(user.History().size(), 1u);
    EXPECT_NE(user.History()[0].text.find("00019"), std::string::npos) << user.History()[0].text;
    // Only the archive and the untouched old file may exist under C:\t, so nothing of a refused
    // write is left behind.
    EXPECT_EQ(FilesUnder("C:\\t"), (std::map<std::string, std::string>{{"a.zip", ReadBytes(archive)},
                                                                        {"out/f.txt", "old"}}));
    EXPECT_EQ(platform::sim::DeviceUseOf("COM2").opens, 0u);
    EXPECT_EQ(platform::sim::DeviceUseOf("NUL").opens, 0u);
  }
}

TEST_F(Extracting, FoldersAndDeepEntriesCreateTheirFolders) {
  // A file two folders deep and an empty folder are added from disk. Extraction must recreate the
  // intermediate folders and also the folder that holds no files.
  WriteBytes("C:\\t\\src\\one\\two\\deep.txt", "deep");
  MakeFolder("C:\\t\\src\\empty");
  {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    zip.FileMasks().Add(u"*.*");
    zip.AddMatchingFiles();
    zip.CloseArchiveFile();
  }
  ExtractAll("C:\\t\\out");
  EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\t\\out\\empty")));
  EXPECT_EQ(ReadBytes("C:\\t\\out\\one\\two\\deep.txt"), "deep");
}

TEST_F(Extracting, AnExtractedFileCarriesTheEntrysTimeAndAttributes) {
  MakeArchive({{"f.txt", "x"}});
  ExtractAll("C:\\t\\out");
  const auto entries = EntriesOf(archive);
  // The stored DOS date forms the high 16 bits and the time the low 16 bits, the layout
  // FileDosTime is compared against.
  const uint32_t dos = uint32_t(entries[0].item.Header.Date) << 16 | entries[0].item.Header.Time;
  EXPECT_EQ(uint32_t(FileDosTime(u"C:\\t\\out\\f.txt")), dos);
  // Only the low six attribute bits are compared, and the entry's 0x20 must come back exactly.
  EXPECT_EQ(platform::GetFileAttributesW(u"C:\\t\\out\\f.txt") & 0x3F, 0x20u);
}

TEST_F(Extracting, ReadOnlyAndExistingTargetsFollowTheOptions) {
  MakeArchive({{"f.txt", "new"}});
  struct Row {
    const char* what;
    bool replaceReadOnly;
    TZEOverwriteMode mode;
    std::string want;
  } rows[] = {
      {"defaults replace a read-only file", true, omAlways, "new"},
      {"read-only kept", false, omAlways, "old"},
      {"never overwrite", true, omNever, "old"},
  };
  for (const Row& r : rows) {
    WriteBytes("C:\\t\\out\\f.txt", "old");
    // 0x21 adds the read-only bit to the existing file before each row.
    platform::SetFileAttributesW(u"C:\\t\\out\\f.txt", 0x21);
    ExtractAll("C:\\t\\out", [&](TZipEngine& z) {
      z.Options().ReplaceReadOnly = r.replaceReadOnly;
      z.Options().OverwriteMode = r.mode;
    });
    EXPECT_EQ(ReadBytes("C:\\t\\out\\f.txt"), r.want) << r.what;
    // Clearing the read-only bit lets the next row's WriteBytes replace the file.
    platform::SetFileAttributesW(u"C:\\t\\out\\f.txt", 0x20);
  }
}

TEST_F(Extracting, AnEntryContinuesInTheNextVolume) {
  const std::string big = Sample(400000, 3);
  // A split archive takes one transaction: both entries are written in it.
  {
    TZipEngine zip;
    // Mode 0 stores the 400000 bytes uncompressed. That exceeds six 65536-byte volumes (393216
    // bytes), so the archive spans several parts, and one named a.Z06 must exist.
    zip.SetSpanningMode(smSplitting);
    zip.SpanningOptions().VolumeSize = vsCustom;
    zip.SpanningOptions().SetCustomVolumeSize(65536);
    zip.SetCompressionMode(0);
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.BeginUpdate();
    TMemoryStream a, b;
    a.WriteBuffer("s", 1);
    b.WriteBuffer(big.data(), big.size());
    zip.AddStreamEntry(u"small.txt", &a, false, 0, 0, 0x20, 0);
    zip.AddStreamEntry(u"big.bin", &b, false, 0, 0, 0x20, 0);
    zip.EndUpdate();
    zip.CloseArchiveFile();
  }
  EXPECT_TRUE(Exists("C:\\t\\a.Z06"));
  ExtractAll("C:\\t\\out");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\big.bin"), big);
  EXPECT_EQ(ReadBytes("C:\\t\\out\\small.txt"), "s");
}

TEST_F(Extracting, AWrongCrcAsksAndIgnoreLeavesNoFileOfThatEntry) {
  MakeArchive({{"bad.txt", Sample(1000, 1)}, {"good.txt", Sample(1000, 2)}});
  // Offset 16 of a central header is its CRC-32 field, so the first entry's stored CRC no longer
  // matches its data.
  Patch(CentralOffsetOf(0) + 16, "\x01\x02\x03\x04");
  Interaction user;
  user.PushResult(mrIgnore);
  ExtractAll("C:\\t\\out");
  ASSERT_EQ(user.History().size(), 1u);
  EXPECT_NE(user.History()[0].text.find("00008"), std::string::npos) << user.History()[0].text;
  // After the Ignore answer, no file of the bad entry remains, and the next entry is still
  // extracted.
  EXPECT_FALSE(Exists("C:\\t\\out\\bad.txt"));
  EXPECT_EQ(ReadBytes("C:\\t\\out\\good.txt"), Sample(1000, 2));
}

TEST_F(Extracting, Method9Raises55AndUnknownMethodsFail8) {
  MakeArchive({{"x.bin", Sample(500)}});
  struct Row {
    char method;
    int code;
  } rows[] = {{9, 55}, {12, 8}, {14, 8}};
  for (const Row& r : rows) {
    // Offset 10 of a central header holds the compression method, and only its low byte is
    // replaced. Each row patches the archive and then opens it anew.
    Patch(CentralOffsetOf(0) + 10, std::string(1, r.method));
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    TMemoryStream out;
    try {
      zip.ExtractEntryToStream(u"x.bin", &out);
      ADD_FAILURE() << "method " << int(r.method);
    } catch (const EZFException& e) {
      // Method 9 must fail with its own code 55, while the other unknown methods fail with the
      // generic 8.
      EXPECT_EQ(e.NativeError, r.code) << int(r.method);
    }
    zip.CloseArchiveFile();
  }
}

TEST_F(Extracting, IntoAStreamByNameWithoutRegardToCase) {
  MakeArchive({{"Dir/Stored.ORI", "ecu bytes"}});
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  TMemoryStream out;
  // The lookup ignores case and matches the stored name written with forward slashes.
  zip.ExtractEntryToStream(u"dir/stored.ori", &out);
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), "ecu bytes");
  try {
    zip.ExtractEntryToStream(u"missing.ori", &out);
    ADD_FAILURE();
  } catch (const EZFException& e) {
    // A missing name raises code 15, with the name filled into the message.
    EXPECT_EQ(e.NativeError, 15);
    EXPECT_NE(e.Message.find("missing.ori"), std::string::npos);
  }
  zip.CloseArchiveFile();
}

TEST_F(Extracting, ANameIsNotFoundInAnArchiveWithoutEntries) {
  {
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.OpenArchiveFile();
    zip.CloseArchiveFile();
  }
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  TMemoryStream out;
  EXPECT_THROW(zip.ExtractEntryToStream(u"x", &out), EZFException);
  zip.CloseArchiveFile();
}

TEST_F(Extracting, OutputFarLargerThanItsInputChunkComesOutWhole) {
  // Five mebibytes of zeros deflate to a small input, so decoding must keep producing output long
  // after the input runs out. The empty entry checks that progress still goes from 0 to 100.
  const std::string zeros(5 << 20, '\0');
  const std::string empty;
  MakeArchive({{"zeros.bin", zeros}, {"empty.bin", empty}});
  std::vector<double> progress;
  ExtractAll("C:\\t\\out", [&](TZipEngine& z) {
    z.OnFileProgress = [&](TObject*, const WideString& n, double p, TZEProcessOperation, TZEProgressPhase, bool&) {
      if (U(n) == "empty.bin")
        progress.push_back(p);
    };
  });
  EXPECT_EQ(ReadBytes("C:\\t\\out\\zeros.bin"), zeros);
  EXPECT_TRUE(Exists("C:\\t\\out\\empty.bin"));
  EXPECT_EQ(ReadBytes("C:\\t\\out\\empty.bin"), "");
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.front(), 0.0);
  EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

// --- Entries that share or cross their data -------------------------------------------------

// A hand-made archive: local entries as raw bytes, then central records that may point at any
// of them with any sizes.
struct RawRecord {
  // Offset is the local header's position from the file start. Method, CRC and sizes go into both
  // headers exactly as given, so a record may describe data that do not match.
  std::string name;
  uint32_t offset;
  uint16_t method;
  uint32_t crc;
  uint32_t compressed;
  uint32_t size;
};

// Writes the low byte first, since zip fields are little-endian.
void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  // Window bits of -15 make zlib write raw deflate data, with no header or trailer, as zip entries
  // store them.
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives enough room for a single Z_FINISH call to finish the stream, after which
  // the buffer is cut to total_out.
  std::string out(deflateBound(&zs, uLong(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

uint32_t CrcOf(const std::string& data) {
  // Starting from 0 gives the plain CRC-32 of the data.
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// The fields a local and a central header share, from the flags to the name length.
void PutRecordFields(std::string& s, const RawRecord& r) {
  Put16(s, 0); // flags
  Put16(s, r.method);
  // Fixed time and date fields, the same in every hand-made entry.
  Put16(s, 0x6000);
  Put16(s, 0x5A21);
  Put32(s, r.crc);
  Put32(s, r.compressed);
  Put32(s, r.size);
  Put16(s, uint32_t(r.name.size()));
}

// The local header and data of one entry as its record describes it.
std::string LocalEntry(const RawRecord& r, const std::string& stored) {
  // Signature, version needed, the 22 shared bytes and the extra length make 30 bytes before the
  // name, which the tests use as 30 plus the name length.
  std::string l;
  Put32(l, 0x04034B50);
  Put16(l, 20);
  PutRecordFields(l, r);
  Put16(l, 0); // extra field length
  return l + r.name + stored;
}

std::string RawArchive(const std::string& locals, const std::vector<RawRecord>& records) {
  std::string c;
  // Each central record is 46 bytes before its name: the signature, the two versions, the shared
  // fields, zero extra and comment lengths, disk and internal attributes, external attributes 0x20
  // and the local offset.
  for (const RawRecord& r : records) {
    Put32(c, 0x02014B50);
    Put16(c, 20);
    Put16(c, 20);
    PutRecordFields(c, r);
    Put32(c, 0); // extra field and comment lengths
    Put32(c, 0); // disk number and internal attributes
    Put32(c, 0x20);
    Put32(c, r.offset);
    c += r.name;
  }
  std::string end;
  // The end record gives disk 0, the record count twice, the directory's size, and its offset
  // right after the local bytes, so offsets count from the file start.
  Put32(end, 0x06054B50);
  Put32(end, 0);
  Put16(end, uint32_t(records.size()));
  Put16(end, uint32_t(records.size()));
  Put32(end, uint32_t(c.size()));
  Put32(end, uint32_t(locals.size()));
  Put16(end, 0);
  return locals + c + end;
}

// A stored entry with one data byte flipped fails its CRC-32 check whatever version needed its
// central record gives; the intact entry passes under every one of them.
TEST_F(Extracting, EveryEntrysCrcIsCheckedWhateverItsVersionNeeded) {
  const std::string data = Sample(600, 7);
  const RawRecord r{"s.txt", 0, 0, CrcOf(data), uint32_t(data.size()), uint32_t(data.size())};
  // Each version value, including 0xFFFF, is written over bytes 6 and 7 of the central record
  // after the archive is built.
  for (const uint16_t version : {uint16_t(20), uint16_t(0x4114), uint16_t(0xFFFF)}) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (damaged ? " damaged" : " intact"));
      std::string bytes = RawArchive(LocalEntry(r, data), {r});
      const size_t central = bytes.find("PK\x01\x02");
      bytes[central + 6] = char(version & 0xFF);
      bytes[central + 7] = char(version >> 8);
      if (damaged)
        bytes[30 + r.name.size() + 100] ^= 0x20;
      WriteBytes(archive, bytes);
      TZipEngine zip;
      zip.FileName = W(archive);
      zip.OpenArchiveFile();
      TMemoryStream out;
      // An intact entry must come out byte for byte, and a damaged one must raise code 8.
      try {
        zip.ExtractEntryToStream(u"s.txt", &out);
        EXPECT_FALSE(damaged) << "a damaged entry extracted as intact";
        EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), data);
      } catch (const EZFException& e) {
        EXPECT_TRUE(damaged) << e.Message;
        EXPECT_EQ(e.NativeError, 8);
      }
      zip.CloseArchiveFile();
    }
  }
}

// Many records that point at one local entry (a small deflate stream of a large output), an
// entry whose stored data hold another entry, and an entry whose data run into the directory:
// the entries whose data another entry's header or the directory cuts are refused, each with
// the failure question of error 8; the first record of a shared entry and every entry whose
// data stand alone are extracted. The kit's own archives, also with data prepended, are read
// as before.
TEST_F(Extracting, EntriesThatShareOrCrossTheirDataAreRefused) {
  const std::string mebibyte(1 << 20, 'z');
  // A mebibyte of one letter deflates to a small stream that expands to the full mebibyte.
  const std::string bomb = RawDeflate(mebibyte);
  const std::string small = Sample(700, 3);
  const std::string deflated = RawDeflate(small);
  struct Row {
    const char* what;
    std::function<void()> make;
    std::map<std::string, std::string> extracted;
    int refused;      // failure questions, each answered Ignore
    int skipped = 0; // password questions given up on; each such entry has its failure question too
  };
  const std::vector<Row> rows = {
      {"16 records of one local entry",
       [&] {
         // All 16 records share offset 0, the CRC and the sizes of the one local entry; only the
         // names differ, from b00 to b15.
         const RawRecord one{"b00", 0, 8, CrcOf(mebibyte), uint32_t(bomb.size()), uint32_t(mebibyte.size())};
         std::vector<RawRecord> records;
         for (int k = 0; k < 16; ++k) {
           RawRecord r = one;
           r.name = "b" + std::string(1, char('0' + k / 10)) + std::string(1, char('0' + k % 10));
           records.push_back(r);
         }
         WriteBytes(archive, RawArchive(LocalEntry(one, bomb), records));
       },
       {{"b00", mebibyte}},
       15},
      {"stored data that hold another entry",
       [&] {
         const RawRecord inner{"inner", 0, 8, CrcOf(small), uint32_t(deflated.size()), uint32_t(small.size())};
         const std::string innerBytes = LocalEntry(inner, deflated);
         const uint32_t n = uint32_t(innerBytes.size());
         const RawRecord outer{"outer", 0, 0, CrcOf(innerBytes), n, n};
         RawRecord moved = inner;
         // 30 + 5 is where outer's data begin, after its header and its 5-byte name. moved
         // therefore points at the inner local entry inside outer's data: outer is refused and
         // inner is extracted.
         moved.offset = 30 + 5;
         WriteBytes(archive, RawArchive(LocalEntry(outer, innerBytes), {outer, moved}));
       },
       {{"inner", small}},
       1},
      {"data that run into the directory",
       [&] {
         const RawRecord honest{"d.txt", 0, 8, CrcOf(small), uint32_t(deflated.size()), uint32_t(small.size())};
         RawRecord longer = honest;
         // Forty extra bytes make the claimed data reach past the local bytes into the central
         // directory.
         longer.compressed += 40;
         WriteBytes(archive, RawArchive(LocalEntry(honest, deflated), {longer}));
       },
       {},
       1},
      {"a record of a shared entry after a skipped encrypted one",
       [&] {
         const RawRecord x{"x.txt", 0, 8, CrcOf(small), uint32_t(deflated.size()), uint32_t(small.size())};
         const std::string xBytes = LocalEntry(x, deflated);
         const std::string sealed(12 + 5, '\x5A'); // an encryption header and 5 bytes
         // e starts right after x's local entry. Its 17 bytes are a 12-byte encryption header plus
         // 5 data bytes.
         RawRecord e{"e.txt", uint32_t(xBytes.size()), 0, 0x00112233, uint32_t(sealed.size()), 5};
         std::string eBytes = LocalEntry(e, sealed);
         // Offset 6 of a local header is the flags field, and bit 0 marks encryption.
         eBytes[6] = 1; // encrypted
         // again keeps x's offset 0, so it shares x's data and must be refused.
         RawRecord again = x;
         again.name = "again.txt";
         std::string bytes = RawArchive(xBytes + eBytes, {x, e, again});
         // 46 + 5 skips x's central record, whose name x.txt has 5 characters, and 8 more bytes
         // reach the flags of e's record.
         bytes[xBytes.size() + eBytes.size() + 46 + 5 + 8] = 1; // e's central flags
         WriteBytes(archive, bytes);
       },
       {{"x.txt", small}},
       2,
       1},
      {"a record of the directory after a skipped encrypted one",
       [&] {
         const RawRecord x{"x.txt", 0, 8, CrcOf(small), uint32_t(deflated.size()), uint32_t(small.size())};
         const std::string xBytes = LocalEntry(x, deflated);
         const std::string sealed(12 + 5, '\x5A');
         RawRecord e{"e.txt", uint32_t(xBytes.size()), 0, 0x00112233, uint32_t(sealed.size()), 5};
         std::string eBytes = LocalEntry(e, sealed);
         eBytes[6] = 1;
         RawRecord stray = x;
         stray.name = "stray.txt";
         // The offset points at the directory instead of a local entry, so stray must be refused.
         stray.offset = uint32_t(xBytes.size() + eBytes.size()); // the first central header
         std::string bytes = RawArchive(xBytes + eBytes, {x, e, stray});
         bytes[xBytes.size() + eBytes.size() + 46 + 5 + 8] = 1;
         WriteBytes(archive, bytes);
       },
       {{"x.txt", small}},
       2,
       1},
      {"the kit's own archive with an empty file",
       [&] { MakeArchive({{"a.txt", small}, {"empty.txt", ""}, {"b.txt", "bravo"}}); },
       {{"a.txt", small}, {"empty.txt", ""}, {"b.txt", "bravo"}},
       0},
      {"the kit's own archive with data prepended",
       [&] {
         MakeArchive({{"a.txt", small}, {"b.txt", "bravo"}});
         // The 777 prepended bytes shift every entry's position, and the archive must still be
         // found and read.
         WriteBytes(archive, std::string(777, 's') + ReadBytes(archive));
       },
       {{"a.txt", small}, {"b.txt", "bravo"}},
       0},
  };
  for (const Row& r : rows) {
    // Removing the output folder and the archive makes each row start empty.
    std::filesystem::remove_all(Host("C:\\t\\out"));
    std::filesystem::remove(Host(archive));
    r.make();
    Interaction user;
    // Ignore answers for the expected failure questions are queued first. Then one empty, given-up
    // text answer is queued for each password question.
    for (int k = 0; k < r.refused; ++k)
      user.PushResult(mrIgnore);
    for (int k = 0; k < r.skipped; ++k)
      user.PushText("", false);
    ExtractAll("C:\\t\\out");
    std::map<std::string, std::string> got;
    // Only the top level of the output folder is read, which is where every expected file lies.
    if (std::filesystem::exists(Host("C:\\t\\out")))
      for (const auto& e : std::filesystem::directory_iterator(Host("C:\\t\\out")))
        got[e.path().filename().string()] = ReadBytes("C:\\t\\out\\" + e.path().filename().string());
    EXPECT_TRUE(got == r.extracted) << r.what << ": " << got.size() << " files";
    // The history must hold exactly the failure and password questions, so no other question was
    // shown.
    ASSERT_EQ(user.History().size(), size_t(r.refused + r.skipped)) << r.what;
    for (const auto& shown : user.History())
      if (shown.kind == Interaction::Kind::MessageDlg) {
        EXPECT_NE(shown.text.find("00008"), std::string::npos) << r.what << ": " << shown.text;
      }
  }
}

// An archive updated in the same session is extracted from its new layout.
TEST_F(Extracting, EntriesReadAfterAnUpdateInTheSameSession) {
  MakeArchive({{"a.txt", Sample(900, 4)}, {"b.txt", "bravo"}});
  TZipEngine zip;
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BeginUpdate();
  // a.txt is deleted and c.txt is added within one transaction.
  zip.MarkMatchingEntries(u"a.txt", 10431, WideString());
  zip.ProcessMarkedEntries(poDelete);
  TMemoryStream c; // read when the transaction ends
  const std::string cBytes = Sample(2000, 5);
  c.WriteBuffer(cBytes.data(), cBytes.size());
  zip.AddStreamEntry(u"c.txt", &c, false, 0, 0, 0x20, 0);
  zip.EndUpdate();
  // d.txt is added after the transaction has ended, on the same open engine.
  AddStream(zip, "d.txt", "delta");
  zip.BaseDir = u"C:\\t\\out";
  Interaction user;
  // Extraction must follow the layout left by both changes without raising a failure question.
  zip.ExtractMatchingFiles(u"*.*", 10431, WideString());
  zip.CloseArchiveFile();
  EXPECT_TRUE(user.History().empty());
  EXPECT_FALSE(Exists("C:\\t\\out\\a.txt"));
  EXPECT_EQ(ReadBytes("C:\\t\\out\\b.txt"), "bravo");
  EXPECT_EQ(ReadBytes("C:\\t\\out\\c.txt"), Sample(2000, 5));
  EXPECT_EQ(ReadBytes("C:\\t\\out\\d.txt"), "delta");
}

}  // namespace
