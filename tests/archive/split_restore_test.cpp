// Reading a split backup one of whose volumes holds 0 bytes (a copy that was interrupted), is
// missing or has every byte damaged, on a fixed and on a removable drive: a restore through the
// facade answered Abort, Ignore or Retry then Abort, the facade freed after a restore that
// failed, a test, a restore cancelled while the engine stands on the bad volume, and a listing.
// Whatever the road, every file of the set keeps its bytes and its date and no file joins it,
// not even for a while, a restore is told as failed, and with Ignore every file whose entry lies
// outside an empty or a damaged volume is restored with its bytes (a missing volume ends the run
// without a question). Without its last volume the set is no archive: every road fails naming
// that file and makes nothing, as does every read of a name that holds no archive at all.
#include "tests/archive/string_table_fixture.h"
#include "tests/archive/write_fixture.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

#include "archive/TavroZip.h"
#include "archive/ZEExtract.h"
#include "classlib/Interaction.h"

using namespace writefx;

namespace {

namespace fs = std::filesystem;

using TFiles = std::map<std::string, std::string>;

constexpr int32_t kVolumeBytes = 65536;
constexpr const char* kSource = "C:\\t\\src";
constexpr const char* kTarget = "C:\\t\\out";

// Files that do not compress, of many sizes: the set runs over several volumes, each of which
// holds whole entries and the start or the end of one that runs on into the next.
const TFiles& SourceFiles() {
  static const TFiles files = [] {
    TFiles made;
    for (unsigned i = 0; i < 28; ++i)
      made["f" + std::to_string(10 + i) + ".bin"] = Noise(2000 + (i * 7919) % 23000, i + 1);
    made["docs/readme.txt"] = Sample(4000, 3);
    return made;
  }();
  return files;
}

enum class Damage { FirstEmpty, MiddleEmpty, BeforeLastEmpty, LastEmpty, MiddleMissing, MiddleInverted, LastMissing };
enum class Road { Abort, Ignore, RetryThenAbort, FreedAfterAbort, TestAbort, CancelOnBadVolume, Listing };
enum class Drive { Fixed, Removable };

const char* NameOf(Damage d) {
  switch (d) {
  case Damage::FirstEmpty: return "FirstVolumeEmpty";
  case Damage::MiddleEmpty: return "MiddleVolumeEmpty";
  case Damage::BeforeLastEmpty: return "VolumeBeforeTheLastEmpty";
  case Damage::LastEmpty: return "LastVolumeEmpty";
  case Damage::MiddleMissing: return "MiddleVolumeMissing";
  case Damage::MiddleInverted: return "MiddleVolumeWithEveryByteInverted";
  case Damage::LastMissing: return "LastVolumeMissing";
  }
  return "";
}

const char* NameOf(Road r) {
  switch (r) {
  case Road::Abort: return "RestoreAbort";
  case Road::Ignore: return "RestoreIgnore";
  case Road::RetryThenAbort: return "RestoreRetryThenAbort";
  case Road::FreedAfterAbort: return "FacadeFreedAfterAbort";
  case Road::TestAbort: return "TestAbort";
  case Road::CancelOnBadVolume: return "RestoreCancelledOnTheBadVolume";
  case Road::Listing: return "Listing";
  }
  return "";
}

void PrintTo(Damage d, std::ostream* os) { *os << NameOf(d); }
void PrintTo(Road r, std::ostream* os) { *os << NameOf(r); }
void PrintTo(Drive d, std::ostream* os) { *os << (d == Drive::Fixed ? "FixedDrive" : "RemovableDrive"); }

using TRow = std::tuple<Damage, Road, Drive>;

// One file of the set as it was before the run.
struct TKept {
  std::string bytes;
  fs::file_time_type written;
};

// The files of a folder by name, as they are, and the folder itself as ".": its date changes
// when a file is made in it or removed from it, also one that was made and removed again.
std::map<std::string, TKept> KeptFiles(const std::string& folder) {
  std::map<std::string, TKept> files;
  files["."] = {std::string(), fs::last_write_time(Host(folder))};
  for (const auto& e : fs::directory_iterator(Host(folder))) {
    if (e.is_directory()) {
      files[e.path().filename().string()] = {std::string(), fs::last_write_time(e.path())};
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                           fs::last_write_time(e.path())};
  }
  return files;
}

// Gives every file of a folder a date a month back, as a copy of an earlier backup bears it (in
// whole seconds, which the file times hold exactly).
void DateBack(const std::string& folder) {
  const auto earlier =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  for (const auto& e : fs::directory_iterator(Host(folder)))
    fs::last_write_time(e.path(), earlier);
}

class SplitRestore : public Machine, public ::testing::WithParamInterface<TRow> {
protected:
  void SetUp() override {
    Machine::SetUp();
    for (const auto& [name, bytes] : SourceFiles())
      WriteBytes(std::string(kSource) + "\\" + name, bytes);
    const Drive drive = std::get<2>(GetParam());
    folder_ = drive == Drive::Fixed ? "C:\\t\\set" : "K:\\set";
    if (drive == Drive::Removable) {
      MakeFolder("C:\\t\\disk");
      platform::sim::AddDrive({'K', Host("C:\\t\\disk"), platform::DRIVE_REMOVABLE, "KORVELLA"});
    }
    MakeFolder(folder_);
    WriteSet();
  }

  std::string Archive() const { return folder_ + "\\b.kbk"; }
  // Volume k of the set: b.Z01, b.Z02, ..., the last one under the backup's name.
  std::string Volume(size_t k) const { return k + 1 == volumes_ ? Archive() : NumberedVolume(k); }
  std::string NumberedVolume(size_t k) const {
    return folder_ + "\\b.Z" + (k < 9 ? "0" : "") + std::to_string(k + 1);
  }

  // The backup as the console writes it, then the volumes each entry's local header and data
  // lie in, read from the volume files.
  void WriteSet() {
    CTavroZip zip;
    zip.SetVolumeSize(kVolumeBytes);
    ASSERT_TRUE(zip.Open(Archive())) << zip.LastError();
    ASSERT_TRUE(zip.AddFiles(W(kSource), u"*.*")) << zip.LastError();
    zip.Close();
    while (Exists(NumberedVolume(volumes_)))
      ++volumes_;
    ++volumes_; // the last volume, under the backup's name
    ASSERT_GE(volumes_, 5u);
    std::vector<uint64_t> sizes;
    for (size_t k = 0; k < volumes_; ++k)
      sizes.push_back(ReadBytes(Volume(k)).size());
    const auto field16 = [](const std::string& b, size_t at) {
      return uint64_t(uint8_t(b[at])) | uint64_t(uint8_t(b[at + 1])) << 8;
    };
    TZipEngine reader;
    reader.FileName = W(Archive());
    reader.OpenArchiveFile();
    // The directory stands in the last volume alone, so that a volume damaged before it
    // leaves the directory readable.
    ASSERT_EQ(reader.DirManager->EndRecord.DirectoryDisk, volumes_ - 1);
    const TZEDirArray& entries = *reader.DirManager->Current;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const TDirItem& e = *entries.ItemPtr(i);
      if (e.IsFolderEntry())
        continue;
      size_t volume = e.DiskNumberStart();
      const std::string header = ReadBytes(Volume(volume)).substr(size_t(e.LocalHeaderOffset()), 30);
      uint64_t end = e.LocalHeaderOffset() + 30 + field16(header, 26) + field16(header, 28) + e.CompressedSize();
      std::set<size_t>& spans = spans_[U(e.Name)];
      spans.insert(volume);
      for (; end > sizes[volume]; ++volume) {
        end -= sizes[volume];
        spans.insert(volume + 1);
      }
    }
    reader.CloseArchiveFile();
  }

  // Damages the volume, then dates the set back.
  void DamageVolume(Damage damage, size_t k) {
    if (damage == Damage::MiddleMissing || damage == Damage::LastMissing) {
      fs::remove(Host(Volume(k)));
    } else if (damage == Damage::MiddleInverted) {
      std::string bytes = ReadBytes(Volume(k));
      for (char& c : bytes)
        c = char(~c);
      WriteBytes(Volume(k), bytes);
    } else {
      WriteBytes(Volume(k), "");
    }
    DateBack(folder_);
  }

  std::map<std::string, TKept> SetAsItIs() const { return KeptFiles(folder_); }

  size_t VolumeOf(Damage damage) const {
    switch (damage) {
    case Damage::FirstEmpty: return 0;
    case Damage::MiddleEmpty:
    case Damage::MiddleMissing:
    case Damage::MiddleInverted: return volumes_ / 2 - 1;
    case Damage::BeforeLastEmpty: return volumes_ - 2;
    case Damage::LastEmpty:
    case Damage::LastMissing: return volumes_ - 1;
    }
    return 0;
  }

  // The source files whose entries lie wholly outside the volume; none when the volume is the
  // last, which holds the directory.
  TFiles OutsideOf(size_t volume) const {
    TFiles files;
    if (volume + 1 == volumes_)
      return files;
    for (const auto& [name, spans] : spans_)
      if (!spans.count(volume))
        files[name] = SourceFiles().at(name);
    return files;
  }

  std::string folder_;
  size_t volumes_ = 0;
  std::map<std::string, std::set<size_t>> spans_;
};

// Every file (and the folder, ".") as it was before: no file made, removed, renamed or written.
void ExpectAsItWas(const std::map<std::string, TKept>& before, const std::map<std::string, TKept>& after) {
  EXPECT_EQ(after.size(), before.size()) << "no file is added or taken away";
  for (const auto& [name, kept] : before) {
    const auto now = after.find(name);
    ASSERT_NE(now, after.end()) << name << " is gone";
    EXPECT_TRUE(now->second.bytes == kept.bytes)
        << name << " holds " << now->second.bytes.size() << " bytes, " << kept.bytes.size() << " before";
    EXPECT_TRUE(now->second.written == kept.written) << name << " was written";
  }
}

// The failure question answered as scripted, and the last answer for every further one; the
// disk questions a removable drive brings are cancelled.
void AnswerFailures(Interaction& user, std::vector<int> answers, int& failures) {
  user.Responder = [answers, &failures](const Interaction::Shown& shown, Interaction::Answer& answer) {
    if (shown.text.find("File processing error") == AnsiString::npos) {
      answer.result = mrCancel;
      return true;
    }
    answer.result = answers[std::min(size_t(failures), answers.size() - 1)];
    ++failures;
    return true;
  };
}

// A restore through the facade: false, or its failure text, when it is not whole.
AnsiString RestoreThroughFacade(const std::string& archive, bool close) {
  auto* zip = new CTavroZip;
  AnsiString failure;
  if (!zip->Open(archive))
    failure = zip->LastError();
  else if (!zip->ExtractFiles(W(kTarget), u"*.*"))
    failure = zip->LastError();
  if (close)
    zip->Close();
  delete zip; // frees the engine, which closes what is still open
  return failure;
}

// The engine's own run: what it tells of a run that was not whole, or empty.
AnsiString RunOnEngine(const std::string& archive, Road road, const int& failures) {
  TZipEngine zip;
  zip.FileName = W(archive);
  try {
    zip.OpenArchiveFile();
  } catch (const Exception& e) {
    return e.Message;
  }
  if (road == Road::CancelOnBadVolume)
    zip.OnFileProgress = [&](TObject*, const WideString&, double, TZEProcessOperation, TZEProgressPhase phase,
                             bool& cancel) { cancel = phase == ppStart && failures > 0; };
  zip.BaseDir = W(kTarget);
  try {
    if (road == Road::TestAbort) {
      zip.MarkMatchingEntries(u"*.*", 0x28BF, WideString());
      zip.ProcessMarkedEntries(poTest);
    } else if (road == Road::Listing) {
      TZEArchiveItem item;
      for (bool found = zip.FindFirstEntry(u"*.*", item, 0x28BF, WideString()); found; found = zip.FindNextEntry(item))
        ;
    } else {
      zip.ExtractMatchingFiles(u"*.*", 0x28BF, WideString());
    }
  } catch (const Exception& e) {
    zip.CloseArchiveFile();
    return e.Message;
  }
  AnsiString told;
  if (zip.DirManager->Rebuilt)
    told = "rebuilt";
  else if (zip.LastOutcome != TZEBaseArchiver::TZEOutcome::Completed || zip.LeftAnythingOut())
    told = zip.LastFailureText.empty() ? AnsiString("stopped") : zip.LastFailureText;
  zip.CloseArchiveFile();
  return told;
}

TEST_P(SplitRestore, LeavesEveryVolumeAsItWas) {
  const auto [damage, road, drive] = GetParam();
  const size_t volume = VolumeOf(damage);
  DamageVolume(damage, volume);
  const std::map<std::string, TKept> before = SetAsItIs();

  Interaction user;
  int failures = 0;
  std::vector<int> answers{mrAbort};
  if (road == Road::Ignore || road == Road::CancelOnBadVolume)
    answers = {mrIgnore};
  if (road == Road::RetryThenAbort)
    answers = {mrRetry, mrAbort};
  AnswerFailures(user, answers, failures);
  AnsiString told;
  if (road == Road::TestAbort || road == Road::CancelOnBadVolume || road == Road::Listing)
    told = RunOnEngine(Archive(), road, failures);
  else
    told = RestoreThroughFacade(Archive(), road != Road::FreedAfterAbort);

  ExpectAsItWas(before, SetAsItIs());
  // A listing reads only the directory, which stands in the last volume.
  if (road != Road::Listing || damage == Damage::LastEmpty || damage == Damage::LastMissing) {
    EXPECT_FALSE(told.empty()) << "the run is told as failed";
  }
  if (damage == Damage::LastMissing) {
    EXPECT_NE(told.find("\\set\\b.kbk\" not found"), AnsiString::npos) << told;
  }
  const TFiles restored = FilesUnder(kTarget);
  for (const auto& [name, bytes] : restored)
    EXPECT_TRUE(bytes == SourceFiles().at(name)) << name << " is restored with other bytes";
  if (road == Road::Ignore && damage != Damage::MiddleMissing) {
    const TFiles want = OutsideOf(volume);
    EXPECT_EQ(restored.size(), want.size()) << told;
    for (const auto& [name, bytes] : want)
      EXPECT_EQ(restored.count(name), 1u) << name << " lies outside the bad volume and is not restored";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SplitRestore,
                         ::testing::Combine(::testing::Values(Damage::FirstEmpty, Damage::MiddleEmpty,
                                                              Damage::BeforeLastEmpty, Damage::LastEmpty,
                                                              Damage::MiddleMissing, Damage::MiddleInverted,
                                                              Damage::LastMissing),
                                            ::testing::Values(Road::Abort, Road::Ignore, Road::RetryThenAbort,
                                                              Road::FreedAfterAbort, Road::TestAbort,
                                                              Road::CancelOnBadVolume, Road::Listing),
                                            ::testing::Values(Drive::Fixed, Drive::Removable)),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(std::get<0>(info.param), &name);
                           name << '_';
                           PrintTo(std::get<1>(info.param), &name);
                           name << '_';
                           PrintTo(std::get<2>(info.param), &name);
                           return name.str();
                         });

// A split backup of drivers, one of whose directory records has one bit of a copy of its name
// flipped: the plain name (a '3' becoming '2') or the Unicode-name field (the '3' becoming
// U+1033), of an entry whose local header lies in the first volume or in the last. The local
// header in the entry's own volume holds the two other copies, which outvote the damaged one:
// the file is restored under the name the backup holds and nothing under the damaged one, the
// restore is told as failed naming the entry, and every volume keeps its bytes and its date.
class SplitNames : public Machine {
protected:
  static constexpr const char* kDrivers = "C:\\t\\drv";
  static constexpr const char* kSet = "C:\\t\\names";
  static constexpr const char* kFolder = "QEL_Korvella/Driver/EDC16C34/";

  std::string Archive() const { return std::string(kSet) + "\\d.kbk"; }

  // Writes the set, then names the entry whose local header stands first in the first volume
  // and the one whose local header stands last in the last volume.
  void WriteSet(std::string& inFirst, std::string& inLast) {
    for (unsigned i = 0; i < 12; ++i)
      drivers_[kFolder + std::string("drv") + std::to_string(1661 + i) + ".drv"] = Noise(9000 + (i * 7919) % 14000, i + 5);
    for (const auto& [name, bytes] : drivers_) {
      std::string path = std::string(kDrivers) + "\\" + name;
      std::replace(path.begin(), path.end(), '/', '\\');
      WriteBytes(path, bytes);
    }
    MakeFolder(kSet);
    CTavroZip zip;
    zip.SetVolumeSize(kVolumeBytes);
    ASSERT_TRUE(zip.Open(Archive())) << zip.LastError();
    ASSERT_TRUE(zip.AddFiles(W(kDrivers), u"*.*")) << zip.LastError();
    zip.Close();
    // The numbered volumes d.Z01, d.Z02, ..., then the last one under the backup's name.
    volumes_ = 1;
    while (Exists(std::string(kSet) + "\\d.Z" + (volumes_ < 10 ? "0" : "") + std::to_string(volumes_)))
      ++volumes_;
    ASSERT_GE(volumes_, 3u);
    TZipEngine reader;
    reader.FileName = W(Archive());
    reader.OpenArchiveFile();
    const TZEDirArray& entries = *reader.DirManager->Current;
    uint64_t first = UINT64_MAX;
    uint64_t last = 0;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const TDirItem& e = *entries.ItemPtr(i);
      if (e.IsFolderEntry())
        continue;
      if (e.DiskNumberStart() == 0 && e.LocalHeaderOffset() < first) {
        first = e.LocalHeaderOffset();
        inFirst = U(e.Name);
      }
      if (e.DiskNumberStart() + 1 == volumes_ && e.LocalHeaderOffset() >= last) {
        last = e.LocalHeaderOffset();
        inLast = U(e.Name);
      }
    }
    reader.CloseArchiveFile();
    ASSERT_FALSE(inFirst.empty());
    ASSERT_FALSE(inLast.empty()) << "a driver's local header stands in the last volume";
  }

  // Flips one bit of the character at k of the directory's copy of the entry's name: its plain
  // name's lowest bit, or bit 12 of the UTF-16 unit in its Unicode-name field.
  void FlipCentralName(const std::string& name, size_t k, bool unicode) {
    std::string b = ReadBytes(Archive());
    size_t at = b.find("PK\x01\x02");
    while (at != std::string::npos && b.compare(at + 46, name.size(), name) != 0)
      at = b.find("PK\x01\x02", at + 4);
    ASSERT_NE(at, std::string::npos) << name;
    if (unicode) {
      const size_t field = b.find("NUCX", at + 46);
      ASSERT_NE(field, std::string::npos);
      b[field + 8 + 2 * k + 1] = char(b[field + 8 + 2 * k + 1] ^ 0x10);
    } else {
      b[at + 46 + k] = char(b[at + 46 + k] ^ 0x01);
    }
    WriteBytes(Archive(), b);
  }

  std::map<std::string, TKept> SetAsItIs() const { return KeptFiles(kSet); }

  TFiles drivers_;
  size_t volumes_ = 0;
};

TEST_F(SplitNames, ADamagedCopyOfANameInTheDirectoryIsOutvotedByTheLocalHeaderInItsVolume) {
  const struct {
    const char* what;
    bool unicode;
    bool lastVolume;
  } rows[] = {
      {"plain name, entry in the first volume", false, false},
      {"plain name, entry in the last volume", false, true},
      {"Unicode-name field, entry in the first volume", true, false},
      {"Unicode-name field, entry in the last volume", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(Host("C:\\t"));
    drivers_.clear();
    std::string inFirst;
    std::string inLast;
    WriteSet(inFirst, inLast);
    if (HasFatalFailure())
      return;
    const std::string name = row.lastVolume ? inLast : inFirst;
    FlipCentralName(name, name.find("C34") + 1, row.unicode);
    DateBack(kSet);
    const std::map<std::string, TKept> before = SetAsItIs();

    {
      CTavroZip zip;
      ASSERT_TRUE(zip.Open(Archive())) << zip.LastError();
      EXPECT_FALSE(zip.ExtractFiles(W(kTarget), u"*.*")) << "the restore is told as failed";
      EXPECT_NE(zip.LastError().find("The archive is damaged: the copies of the name of entry \"" + name + "\" disagree."),
                AnsiString::npos)
          << zip.LastError();
      zip.Close();
    }
    // Every driver under the name the backup holds with its bytes, none under another name.
    const TFiles restored = FilesUnder(kTarget);
    std::vector<std::string> names;
    for (const auto& [file, bytes] : restored) {
      names.push_back(file);
      EXPECT_TRUE(!drivers_.count(file) || drivers_.at(file) == bytes) << file << " is restored with other bytes";
    }
    std::vector<std::string> want;
    for (const auto& [file, bytes] : drivers_)
      want.push_back(file);
    EXPECT_EQ(names, want);

    const std::map<std::string, TKept> after = SetAsItIs();
    ASSERT_EQ(after.size(), before.size()) << "no volume is added or taken away";
    for (const auto& [file, kept] : before) {
      ASSERT_EQ(after.count(file), 1u) << file << " is gone";
      EXPECT_TRUE(after.at(file).bytes == kept.bytes) << file << " was changed";
      EXPECT_TRUE(after.at(file).written == kept.written) << file << " was written";
    }
  }
}

// A read of a name that holds no archive, in a folder that is there and in one that is not, on a
// fixed and on a removable drive: through the facade (a restore, one entry, the list of files)
// and on the engine opened by SetActive (an extraction, a test run, an entry search). Each fails
// naming the file and makes nothing: the folder keeps its files, names and dates, and a missing
// folder stays missing.
class MissingArchive : public Machine {};

TEST_F(MissingArchive, AReadOfANameThatHoldsNoArchiveMakesNothing) {
  using TRead = std::function<AnsiString(const std::string& archive)>;
  const auto throughFacade = [](std::function<bool(CTavroZip&)> read) -> TRead {
    return [read](const std::string& archive) {
      CTavroZip zip;
      const bool done = zip.Open(archive) && read(zip);
      const AnsiString told = done ? AnsiString() : zip.LastError();
      zip.Close();
      return told;
    };
  };
  const auto onEngine = [](std::function<void(TZipEngine&)> read) -> TRead {
    return [read](const std::string& archive) {
      TZipEngine zip;
      zip.FileName = W(archive);
      zip.BaseDir = W(kTarget);
      AnsiString told;
      try {
        zip.SetActive(true);
        read(zip);
      } catch (const Exception& e) {
        told = e.Message;
      }
      zip.SetActive(false);
      return told;
    };
  };
  const struct {
    const char* what;
    TRead read;
  } reads[] = {
      {"restore", throughFacade([](CTavroZip& zip) { return zip.ExtractFiles(W(kTarget), u"*.*"); })},
      {"one entry", throughFacade([](CTavroZip& zip) {
         TMemoryStream entry;
         return zip.ExtractEntry(u"qel.db", &entry);
       })},
      {"list of files", throughFacade([](CTavroZip& zip) { return !zip.FileEntries().empty(); })},
      {"engine extraction", onEngine([](TZipEngine& zip) { zip.ExtractMatchingFiles(u"*.*", 0x28BF, WideString()); })},
      {"engine test run", onEngine([](TZipEngine& zip) { zip.ProcessMarkedEntries(poTest); })},
      {"engine entry search", onEngine([](TZipEngine& zip) {
         TZEArchiveItem item;
         zip.FindFirstEntry(u"*.*", item, 0x28BF, WideString());
       })},
  };
  MakeFolder("C:\\t\\disk");
  platform::sim::AddDrive({'K', Host("C:\\t\\disk"), platform::DRIVE_REMOVABLE, "KORVELLA"});
  for (const char* folder : {"C:\\t\\d", "K:\\d"}) {
    MakeFolder(folder);
    WriteBytes(std::string(folder) + "\\notes.txt", "kept");
    MakeFolder(std::string(folder) + "\\sub");
    DateBack(folder);
    for (const std::string place : {"\\gone.kbk", "\\none\\gone.kbk"}) {
      const std::string archive = folder + place;
      for (const auto& r : reads) {
        SCOPED_TRACE(archive + ", " + r.what);
        const std::map<std::string, TKept> before = KeptFiles(folder);
        const AnsiString told = r.read(archive);
        EXPECT_NE(told.find(archive.substr(2) + "\""), AnsiString::npos) << "the failure names the file: " << told;
        ExpectAsItWas(before, KeptFiles(folder));
        EXPECT_FALSE(Exists(kTarget));
      }
    }
  }
}

}  // namespace
