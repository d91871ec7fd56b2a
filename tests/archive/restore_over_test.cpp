// Extraction over existing files: an entry that fails, is retried, ignored, aborted, cut short by
// a full disk, cancelled, fails its authentication code or cannot take the file's place leaves
// that file byte for byte as it was and no temporary file behind, on one thread and with the
// decoding ahead; the facade answers false and names what was not extracted. A drive with room
// for one copy of a file only has the file written over in place once its entry passed its
// checks; a drive without room even for that is told as full, naming the file. A read-only file
// loses its read-only bit only when an intact entry takes its place; files the overwrite rules
// keep, or whose attributes cannot be read, are no failure. On a small drive of its own (a tmpfs,
// which extends a file without reserving its blocks), a file that grows is written over only when
// the drive has the growth free, and one that a failing drive leaves written in part is told as
// damaged.
#include "tests/archive/parallel_fixture.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <regex>

#include "archive/TavroZip.h"
#include "archive/ZEParallel.h"
#include "classlib/Interaction.h"
#include "platform/Files.h"
#include "tests/fixture/SmallDrive.h"

using namespace writefx;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "C:\\t\\out";
constexpr const char* kArchive = "C:\\t\\a.zip";

using TFiles = std::map<std::string, std::string>;

// The entries, in this order: victim.db takes several inflate calls (so a cancel or a full disk
// meets it half written) and may be decoded ahead.
const TFiles kNew{{"before.txt", "new before"}, {"victim.db", Sample(3 << 20, 5)}, {"after.txt", "new after"}};
// What the target folder holds before each extraction.
const TFiles kOld{
    {"before.txt", "old before"}, {"victim.db", "the intact file of the user"}, {"after.txt", "old after"}};
// The same with a victim.db as large as the entry: a drive with 1 MiB free holds it once, not twice.
const TFiles kOldLarge = [] {
  TFiles files = kOld;
  files["victim.db"] = Sample(3 << 20, 6);
  return files;
}();
constexpr uint64_t kOneMebibyte = 1 << 20;

// A row's test name: its description with every character a name cannot hold as "_".
const auto RowName = [](const auto& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
};

TFiles FilesIn(const std::string& windowsFolder) {
  TFiles files;
  for (const auto& e : fs::directory_iterator(Host(windowsFolder))) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The names and sizes of files, for failure messages that stay readable.
std::string Listing(const TFiles& files) {
  std::string text;
  for (const auto& [name, bytes] : files)
    text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
  return text.empty() ? "nothing" : text;
}

// Where the stored data of an entry lie in the archive, by its directory record and local header.
std::pair<size_t, size_t> DataOf(const std::string& zip, const std::string& name) {
  const auto field16 = [&](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
  for (const Entry& e : EntriesOf(kArchive))
    if (e.name == name) {
      const size_t at = e.item.Header.LocalHeaderOffset;
      return {at + 30 + field16(at + 26) + field16(at + 28), size_t(e.item.Header.CompressedSize)};
    }
  ADD_FAILURE() << name << " not found";
  return {0, 0};
}

void MakeArchive(bool encrypted) {
  for (const auto& [name, bytes] : kNew)
    WriteBytes(std::string("C:\\t\\src\\") + name, bytes);
  if (!encrypted) {
    SetCompressionHelperCount(0);
    TZipEngine zip;
    zip.FileName = W(kArchive);
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    for (const char* name : {"before.txt", "victim.db", "after.txt"})
      zip.FileMasks().Add(W(name));
    zip.AddMatchingFiles();
    zip.CloseArchiveFile();
    return;
  }
  ASSERT_EQ(std::system(("cd '" + Host("C:\\t\\src") + "' && 7z a -tzip -bd -pPASS -mem=AES256 ../a.zip before.txt " +
                         "victim.db after.txt >/dev/null 2>&1")
                            .c_str()),
            0);
}

enum class Damage { None, Data, AuthenticationCode };

void DamageVictim(Damage damage) {
  if (damage == Damage::None)
    return;
  std::string bytes = ReadBytes(kArchive);
  const auto [start, size] = DataOf(bytes, "victim.db");
  ASSERT_GT(size, 32u);
  // Sixteen bytes inverted in the middle of the data, or the last byte (of the code).
  const size_t from = damage == Damage::Data ? start + size / 2 : start + size - 1;
  for (size_t k = from; k < from + (damage == Damage::Data ? 16 : 1); ++k)
    bytes[k] = char(~bytes[k]);
  WriteBytes(kArchive, bytes);
}

struct Row {
  const char* what;
  bool encrypted = false;
  Damage damage = Damage::Data;
  std::vector<int> answers;          // to the failure questions, in order
  bool victimReadOnly = false;       // victim.db is read-only before
  bool victimLocked = false;         // and held open by someone else while the run lasts
  uint64_t diskFullAfter = 0;        // bytes written before the disk is full; 0: room enough
  bool cancelHalfway = false;        // a file progress event cancels in victim.db's second report
  TFiles want;                       // the target folder afterwards, nothing else in it
  std::vector<std::string> inText;   // parts of the facade's failure text; none: it answers true
  bool victimStillReadOnly = false;
  const TFiles* before = &kOld;      // what the target folder holds before
  uint64_t freeBytes = 0;            // what the drive has free when the run starts; 0: no limit
  bool cancelWhenWritten = false;    // cancels once victim.db's data are being written over it
  bool victimAttributesFail = false; // victim.db's attributes cannot be read
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

TFiles With(TFiles files, std::initializer_list<std::pair<const std::string, std::string>> changes) {
  for (const auto& [name, bytes] : changes)
    files[name] = bytes;
  return files;
}

const std::string kNotExtracted = "1 entry was not extracted: victim.db.";
const std::string kTwoNotExtracted = "2 entries were not extracted: victim.db, after.txt.";

const Row kRows[] = {
    {"damaged, Abort", false, Damage::Data, {mrAbort}, false, false, 0, false,
     With(kOld, {{"before.txt", "new before"}}), {"the operation was aborted", kTwoNotExtracted, "00008"}},
    {"damaged, Retry then Abort", false, Damage::Data, {mrRetry, mrAbort}, false, false, 0, false,
     With(kOld, {{"before.txt", "new before"}}), {"the operation was aborted", kTwoNotExtracted}},
    {"damaged, Ignore", false, Damage::Data, {mrIgnore}, false, false, 0, false,
     With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted, "Last failure: "}},
    {"the disk fills up in the middle of the entry, Ignore", false, Damage::None, {mrIgnore, mrIgnore}, false, false,
     3 << 19, false, With(kOld, {{"before.txt", "new before"}}), {"The drive is full: ", kTwoNotExtracted}},
    {"cancelled in a progress event", false, Damage::None, {}, false, false, 0, true,
     With(kOld, {{"before.txt", "new before"}}), {"cancelled", kTwoNotExtracted}},
    {"encrypted, wrong authentication code, Ignore", true, Damage::AuthenticationCode, {mrIgnore}, false, false, 0,
     false, With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted}},
    {"read-only target, damaged, Ignore", false, Damage::Data, {mrIgnore}, true, false, 0, false,
     With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted}, true},
    {"read-only target, intact", false, Damage::None, {}, true, false, 0, false, kNew, {}},
    {"target held open, Ignore", false, Damage::None, {mrIgnore}, false, true, 0, false,
     With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted, "00019"}},
    {"encrypted, intact, over existing files", true, Damage::None, {}, false, false, 0, false, kNew, {}},
    {"room for one copy only", false, Damage::None, {}, false, false, 0, false, kNew, {}, false, &kOldLarge,
     kOneMebibyte},
    {"room for one copy only, damaged, Ignore", false, Damage::Data, {mrIgnore}, false, false, 0, false,
     With(kOldLarge, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted, "00008"}, false,
     &kOldLarge, kOneMebibyte},
    {"room for one copy only, encrypted, wrong authentication code, Ignore", true, Damage::AuthenticationCode,
     {mrIgnore}, false, false, 0, false, With(kOldLarge, {{"before.txt", "new before"}, {"after.txt", "new after"}}),
     {kNotExtracted}, false, &kOldLarge, kOneMebibyte},
    {"room for one copy only, read-only target", false, Damage::None, {}, true, false, 0, false, kNew, {}, false,
     &kOldLarge, kOneMebibyte},
    {"room for one copy only, cancelled while written", false, Damage::None, {}, false, false, 0, false,
     With(kNew, {{"after.txt", "old after"}}), {"cancelled", "1 entry was not extracted: after.txt."}, false,
     &kOldLarge, kOneMebibyte, true},
    {"no room for the entry itself, Ignore", false, Damage::None, {mrIgnore}, false, false, 0, false,
     With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}),
     {"The drive is full: \"C:\\t\\out\\victim.db\" needs ", kNotExtracted}, false, &kOld, kOneMebibyte},
    {"attributes unreadable, damaged, Ignore", false, Damage::Data, {mrIgnore}, false, false, 0, false,
     With(kOld, {{"before.txt", "new before"}, {"after.txt", "new after"}}), {kNotExtracted}, false, &kOld, 0, false,
     true},
    {"attributes unreadable, intact", false, Damage::None, {}, false, false, 0, false, kNew, {}, false, &kOld, 0,
     false, true},
};

class RestoreOver : public Machine, public ::testing::WithParamInterface<Row> {
protected:
  void TearDown() override {
    SetCompressionHelperCount(-1);
    Machine::TearDown();
  }
};

TEST_P(RestoreOver, LeavesTheFileAsItWasUnlessTheEntryIsWhole) {
  const Row& r = GetParam();
  MakeArchive(r.encrypted);
  DamageVictim(r.damage);
  const std::string victim = std::string(kTarget) + "\\victim.db";
  for (int32_t helpers : {0, 4}) {
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    fs::remove_all(Host(kTarget));
    for (const auto& [name, bytes] : *r.before)
      WriteBytes(std::string(kTarget) + "\\" + name, bytes);
    if (r.victimReadOnly)
      platform::SetFileAttributesW(W(victim).c_str(), 0x21);
    SetCompressionHelperCount(helpers);

    Interaction user;
    for (int answer : r.answers)
      user.PushResult(answer);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(kArchive)) << zip.LastError();
    if (r.encrypted)
      zip.Archiver->SetPassword("PASS");
    int victimReports = 0;
    double lastShare = 0;
    if (r.cancelHalfway)
      zip.Archiver->OnFileProgress = [&](TObject*, const WideString& name, double, TZEProcessOperation,
                                         TZEProgressPhase phase, bool& cancel) {
        cancel = U(name) == "victim.db" && phase == ppProcess && ++victimReports == 2;
      };
    // The entry is decoded and checked first, then decoded again over the file: its progress
    // starts again from 0 when its data are being written.
    if (r.cancelWhenWritten)
      zip.Archiver->OnFileProgress = [&](TObject*, const WideString& name, double share, TZEProcessOperation,
                                         TZEProgressPhase phase, bool& cancel) {
        if (U(name) != "victim.db" || phase != ppProcess)
          return;
        cancel = share < lastShare;
        lastShare = share;
      };
    platform::HANDLE held = platform::INVALID_HANDLE_VALUE;
    if (r.victimLocked)
      held = platform::CreateFileW(W(victim).c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING, 0,
                                   nullptr);
    if (r.diskFullAfter > 0)
      platform::sim::DiskFullAfter(r.diskFullAfter);
    if (r.victimAttributesFail)
      platform::sim::FailAttributes(victim);
    if (r.freeBytes > 0)
      platform::sim::SetFreeSpaceLimit('C', r.freeBytes);
    const bool answer = zip.ExtractFiles(W(kTarget), u"*.*");
    platform::sim::ClearFreeSpaceLimit('C');
    platform::sim::ClearFaults();
    if (held != platform::INVALID_HANDLE_VALUE)
      platform::CloseHandle(held);
    zip.Close();

    const TFiles files = FilesIn(kTarget);
    EXPECT_TRUE(files == r.want) << r.what << ": " << Listing(files);
    const auto victimFile = files.find("victim.db");
    ASSERT_NE(victimFile, files.end()) << r.what;
    EXPECT_EQ(victimFile->second, r.want.at("victim.db")) << r.what;
    EXPECT_EQ(user.History().size(), r.answers.size()) << r.what;
    EXPECT_EQ(answer, r.inText.empty()) << r.what << ": " << zip.LastError();
    for (const std::string& part : r.inText)
      EXPECT_NE(zip.LastError().find(part), std::string::npos)
          << r.what << ": " << zip.LastError() << "\nwants " << part;
    const bool readOnly = platform::GetFileAttributesW(W(victim).c_str()) & 0x01;
    EXPECT_EQ(readOnly, r.victimStillReadOnly) << r.what;
    if (victimFile->second == kNew.at("victim.db")) {
      // The file in place carries the entry's time and attributes.
      const TDirItem entry = EntriesOf(kArchive)[1].item;
      EXPECT_EQ(uint32_t(FileDosTime(W(victim))), uint32_t(entry.Header.Date) << 16 | entry.Header.Time) << r.what;
      EXPECT_EQ(platform::GetFileAttributesW(W(victim).c_str()) & 0x3F, entry.Header.ExternalAttributes & 0x3F)
          << r.what;
    }
    platform::SetFileAttributesW(W(victim).c_str(), 0x20);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreOver, ::testing::ValuesIn(kRows), RowName);

// The file made beside the one replaced never takes the name of a file of the folder (the run
// tries FC1.tmp first).
TEST_F(RestoreOver, TheFileMadeBesideTakesNoNameTheFolderHolds) {
  MakeArchive(false);
  for (const auto& [name, bytes] : kOld)
    WriteBytes(std::string(kTarget) + "\\" + name, bytes);
  TFiles want = kNew;
  for (int k = 0; k < 300; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "FC%X.tmp", k);
    WriteBytes(std::string(kTarget) + "\\" + name, "the user's");
    want[name] = "the user's";
  }
  CTavroZip zip;
  ASSERT_TRUE(zip.Open(kArchive));
  ASSERT_TRUE(zip.ExtractFiles(W(kTarget), u"*.*")) << zip.LastError();
  zip.Close();
  EXPECT_TRUE(FilesIn(kTarget) == want);
}

// A new file the drive has no room for is told as a full drive, naming it, after the question
// (answered Ignore); nothing of it is left, and the files that fit are extracted.
TEST_F(RestoreOver, ANewFileWithoutRoomIsToldAsAFullDrive) {
  MakeArchive(false);
  MakeFolder(kTarget);
  Interaction user;
  user.PushResult(mrIgnore);
  CTavroZip zip;
  ASSERT_TRUE(zip.Open(kArchive));
  platform::sim::SetFreeSpaceLimit('C', kOneMebibyte);
  EXPECT_FALSE(zip.ExtractFiles(W(kTarget), u"*.*"));
  platform::sim::ClearFreeSpaceLimit('C');
  zip.Close();
  EXPECT_TRUE(FilesIn(kTarget) == TFiles({{"before.txt", "new before"}, {"after.txt", "new after"}}))
      << Listing(FilesIn(kTarget));
  ASSERT_EQ(user.History().size(), 1u);
  const std::string told = "The drive is full: \"C:\\t\\out\\victim.db\" needs 3145728 bytes, plus 65536 bytes kept "
                          "free for the file system, and ";
  EXPECT_NE(user.History()[0].text.find(told), std::string::npos) << user.History()[0].text;
  EXPECT_NE(zip.LastError().find(told), std::string::npos) << zip.LastError();
  EXPECT_NE(zip.LastError().find(kNotExtracted), std::string::npos) << zip.LastError();
}

// Files the overwrite rules keep are no failure: the facade answers true and they stay.
TEST_F(RestoreOver, FilesTheOverwriteRulesKeepAreNoFailure) {
  struct Rule {
    const char* what;
    std::function<void(TZipEngine&)> set;
    int confirmation; // the answer to the overwrite question (omPrompt), or 0
  } rules[] = {
      {"never overwrite", [](TZipEngine& z) { z.Options().OverwriteMode = omNever; }, 0},
      {"read-only kept", [](TZipEngine& z) { z.Options().ReplaceReadOnly = false; }, 0},
      {"asked, No to each", [](TZipEngine& z) { z.Options().OverwriteMode = omPrompt; }, mrNo},
  };
  MakeArchive(false);
  for (const Rule& r : rules) {
    fs::remove_all(Host(kTarget));
    for (const auto& [name, bytes] : kOld) {
      WriteBytes(std::string(kTarget) + "\\" + name, bytes);
      platform::SetFileAttributesW(W(std::string(kTarget) + "\\" + name).c_str(), 0x21);
    }
    Interaction user;
    for (int k = 0; r.confirmation && k < 3; ++k)
      user.PushResult(r.confirmation);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(kArchive));
    r.set(*zip.Archiver);
    EXPECT_TRUE(zip.ExtractFiles(W(kTarget), u"*.*")) << r.what << ": " << zip.LastError();
    zip.Close();
    EXPECT_TRUE(FilesIn(kTarget) == kOld) << r.what << ": " << Listing(FilesIn(kTarget));
    for (const auto& [name, bytes] : kOld)
      platform::SetFileAttributesW(W(std::string(kTarget) + "\\" + name).c_str(), 0x20);
  }
}

// --- On a small drive of its own ----------------------------------------------------------------

// A 2 MiB drive K: holds big.bin (1,000,000 bytes) and 700,000 bytes of other files, so that it
// holds one copy of big.bin, never two; the archive on C: holds a stored big.bin of another size.
constexpr uint64_t kSmallDriveBytes = 2 << 20;
constexpr const char* kBigOnDrive = "K:\\big.bin";
const std::string kOldBig = Sample(1000000, 7);
const std::string kOtherFiles = Sample(700000, 8);
// The old big.bin's time and the entry's, far from each other and from today's.
const fs::file_time_type kOldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
const fs::file_time_type kEntryTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 200);

struct SizeRow {
  const char* what;
  size_t entryBytes;           // big.bin in the archive
  bool replaced;               // big.bin is the entry's afterwards, whole; else as it was or told damaged
  std::vector<std::string> inText; // parts of the failure text; none: the facade answers true
  bool readOnly = false;       // big.bin is read-only before (and stays so unless replaced)
  uint64_t diskFullAfter = 0;  // a failing drive: writes fail after that many bytes; 0: none
  bool archiveFailsOnRead = false; // the entry's data read otherwise once the file is written to
};

void PrintTo(const SizeRow& row, std::ostream* os) { *os << row.what; }

const std::string kIsFull = "The drive is full: \"K:\\big.bin\" needs ";
const std::string kAsItWas = "the file is as it was";
const std::string kDamaged = "\"K:\\big.bin\" was written over only in part and is damaged";

const SizeRow kSizeRows[] = {
    {"grows within what is free", 1200000, true, {}},
    {"grows beyond what is free", 1500000, false,
     {kIsFull + "500000 bytes more than the file it replaces holds, plus 65536 bytes kept free for the file "
                "system, and 393216 bytes are free: 172320 bytes are lacking",
      kAsItWas}},
    // Less than is free, but more than that less the slack the drive keeps.
    {"grows into the slack kept free", 1350000, false,
     {kIsFull + "350000 bytes more than the file it replaces holds, plus 65536 bytes kept free for the file "
                "system, and 393216 bytes are free: 22320 bytes are lacking",
      kAsItWas}},
    {"grows beyond what is free, read-only", 1500000, false, {kIsFull + "500000 bytes more", kAsItWas}, true},
    {"shrinks", 800000, true, {}},
    {"same size", 1000000, true, {}},
    // The file made beside it takes what the drive gives; the file is then not written to at all.
    {"shrinks, the drive fails before a byte of the file is written", 800000, false,
     {kIsFull + "no more room than the file it replaces holds", kAsItWas}, false, 300000},
    {"grows within what is free, read-only, the drive fails part way", 1200000, false, {kDamaged}, true, 600000},
    {"shrinks, the drive fails part way", 800000, false, {kDamaged}, false, 900000},
    // The archive's drive fails in its turn: the entry passed its checks, then fails them.
    {"grows within what is free, the archive fails while the file is written", 1200000, false,
     {kDamaged + ": Invalid size or check sum"}, false, 0, true},
};

class RestoreOnSmallDrive : public Machine, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(RestoreOnSmallDrive, TheFileIsTheEntryOrAsItWasOrToldDamaged) {
  const SizeRow& r = GetParam();
  fixture::SmallDrive drive(kSmallDriveBytes);
  if (!drive.available())
    GTEST_SKIP() << drive.whyNot();
  platform::sim::Drive k;
  k.letter = 'K';
  k.hostFolder = drive.path().string();
  k.type = platform::DRIVE_REMOVABLE;
  k.label = "KORVELLA";
  platform::sim::AddDrive(k);
  const std::string entryBig = Sample(r.entryBytes, 9);
  WriteBytes("C:\\t\\src\\big.bin", entryBig);
  fs::last_write_time(Host("C:\\t\\src\\big.bin"), kEntryTime);
  {
    TZipEngine zip;
    zip.FileName = W(kArchive);
    zip.NoCompressionMasks().Add(u"*.bin");
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src";
    zip.FileMasks().Add(u"big.bin");
    zip.AddMatchingFiles();
    zip.CloseArchiveFile();
  }
  WriteBytes(kBigOnDrive, kOldBig);
  WriteBytes("K:\\other.bin", kOtherFiles);
  fs::last_write_time(Host(kBigOnDrive), kOldTime);
  if (r.readOnly)
    platform::SetFileAttributesW(W(kBigOnDrive).c_str(), 0x21);
  ASSERT_LT(drive.freeBytes(), kOldBig.size()) << "the drive must hold one copy of big.bin only";

  Interaction user;
  user.PushResult(mrIgnore);
  CTavroZip zip;
  ASSERT_TRUE(zip.Open(kArchive)) << zip.LastError();
  if (r.archiveFailsOnRead) {
    // The entry's data are read twice, checked and then written: when the second reading starts
    // (its progress starts again from 0), the last bytes of the data are inverted.
    const auto [start, length] = DataOf(ReadBytes(kArchive), "big.bin");
    zip.Archiver->OnFileProgress = [&, at = start + length - 16, lastShare = 0.0](
                                       TObject*, const WideString&, double share, TZEProcessOperation,
                                       TZEProgressPhase phase, bool&) mutable {
      if (phase != ppProcess || share >= lastShare || at == 0) {
        lastShare = share;
        return;
      }
      std::fstream archive(Host(kArchive), std::ios::binary | std::ios::in | std::ios::out);
      archive.seekp(std::streamoff(at));
      archive.write(std::string(16, '\xA5').data(), 16);
      at = 0;
    };
  }
  if (r.diskFullAfter > 0)
    platform::sim::DiskFullAfter(r.diskFullAfter);
  const bool answer = zip.ExtractFiles(u"K:\\", u"*.*");
  platform::sim::ClearFaults();
  zip.Close();

  const std::string big = ReadBytes(kBigOnDrive);
  EXPECT_EQ(answer, r.inText.empty()) << zip.LastError();
  for (const std::string& part : r.inText)
    EXPECT_NE(zip.LastError().find(part), std::string::npos) << zip.LastError() << "\nwants " << part;
  // A text that says bytes are lacking names each figure they come from, and they add up.
  if (const std::string text = zip.LastError(); text.find("bytes are lacking") != std::string::npos) {
    static const std::regex kFigures(R"(needs (\d+) bytes more than the file it replaces holds, )"
                                     R"(plus (\d+) bytes kept free for the file system, )"
                                     R"(and (\d+) bytes are free: (\d+) bytes are lacking)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, kFigures)) << text;
    EXPECT_EQ(std::stoull(m[1]) + std::stoull(m[2]) - std::stoull(m[3]), std::stoull(m[4])) << text;
  }
  EXPECT_EQ(ReadBytes("K:\\other.bin"), kOtherFiles);
  TFiles onDrive;
  for (const auto& e : fs::directory_iterator(drive.path()))
    onDrive[e.path().filename().string()] = "";
  EXPECT_TRUE(onDrive == TFiles({{"big.bin", ""}, {"other.bin", ""}})) << Listing(onDrive);
  const uint32_t attributes = platform::GetFileAttributesW(W(kBigOnDrive).c_str());
  const TDirItem entry = EntriesOf(kArchive)[0].item;
  const uint32_t entryDosTime = uint32_t(entry.Header.Date) << 16 | entry.Header.Time;
  const bool entryTime = uint32_t(FileDosTime(W(kBigOnDrive))) == entryDosTime;
  if (r.replaced) {
    EXPECT_TRUE(big == entryBig) << "big.bin holds " << big.size() << " bytes";
    EXPECT_TRUE(entryTime);
    EXPECT_EQ(attributes & 0x3F, entry.Header.ExternalAttributes & 0x3F);
  } else {
    // The old file, or one written in part: either keeps its own time and its read-only bit,
    // never taking the look of the entry's.
    if (r.inText.back() == kAsItWas) {
      EXPECT_TRUE(big == kOldBig) << "big.bin holds " << big.size() << " bytes";
      EXPECT_TRUE(fs::last_write_time(Host(kBigOnDrive)) == kOldTime);
    }
    EXPECT_FALSE(entryTime);
    EXPECT_EQ(bool(attributes & 0x01), r.readOnly);
  }
  platform::SetFileAttributesW(W(kBigOnDrive).c_str(), 0x20);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RestoreOnSmallDrive, ::testing::ValuesIn(kSizeRows), RowName);

}  // namespace
