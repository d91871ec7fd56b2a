// Reading a split backup one of whose volumes holds 0 bytes (a copy that was interrupted), is
// missing or has every byte damaged, on a fixed and on a removable drive: a restore through the
// facade answered Abort, Ignore or Retry then Abort, the facade freed after a restore that
// failed, a test, a restore cancelled while the engine stands on the bad volume, and a listing.
// Whatever the road, every file of the set keeps its bytes and its date and no file joins it, a
// restore is told as failed, and with Ignore every file whose entry lies outside an empty or a
// damaged volume is restored with its bytes (a missing volume ends the run without a question).
#include "tests/archive/string_table_fixture.h"
#include "tests/archive/write_fixture.h"

#include <chrono>
#include <set>
#include <sstream>

#include "archive/TavroZip.h"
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

enum class Damage { FirstEmpty, MiddleEmpty, BeforeLastEmpty, LastEmpty, MiddleMissing, MiddleInverted };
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

  // Damages the volume, then gives every file of the set a date a month back, as a copy of an
  // earlier backup bears it (in whole seconds, which the file times hold exactly).
  void DamageVolume(Damage damage, size_t k) {
    if (damage == Damage::MiddleMissing) {
      fs::remove(Host(Volume(k)));
    } else if (damage == Damage::MiddleInverted) {
      std::string bytes = ReadBytes(Volume(k));
      for (char& c : bytes)
        c = char(~c);
      WriteBytes(Volume(k), bytes);
    } else {
      WriteBytes(Volume(k), "");
    }
    const auto earlier =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    for (const auto& e : fs::directory_iterator(Host(folder_)))
      fs::last_write_time(e.path(), earlier);
  }

  std::map<std::string, TKept> SetAsItIs() const {
    std::map<std::string, TKept> files;
    for (const auto& e : fs::directory_iterator(Host(folder_))) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] = {std::string(std::istreambuf_iterator<char>(in), {}),
                                             fs::last_write_time(e.path())};
    }
    return files;
  }

  size_t VolumeOf(Damage damage) const {
    switch (damage) {
    case Damage::FirstEmpty: return 0;
    case Damage::MiddleEmpty:
    case Damage::MiddleMissing:
    case Damage::MiddleInverted: return volumes_ / 2 - 1;
    case Damage::BeforeLastEmpty: return volumes_ - 2;
    case Damage::LastEmpty: return volumes_ - 1;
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
  if (road == Road::TestAbort) {
    zip.MarkMatchingEntries(u"*.*", 0x28BF, WideString());
    zip.ProcessMarkedEntries(poTest);
  } else if (road != Road::Listing) {
    zip.ExtractMatchingFiles(u"*.*", 0x28BF, WideString());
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

  const std::map<std::string, TKept> after = SetAsItIs();
  EXPECT_EQ(after.size(), before.size()) << "no volume is added or taken away";
  for (const auto& [name, kept] : before) {
    const auto now = after.find(name);
    ASSERT_NE(now, after.end()) << name << " is gone";
    EXPECT_TRUE(now->second.bytes == kept.bytes)
        << name << " holds " << now->second.bytes.size() << " bytes, " << kept.bytes.size() << " before";
    EXPECT_TRUE(now->second.written == kept.written) << name << " was written";
  }
  // A listing reads only the directory, which stands in the last volume.
  if (road != Road::Listing || damage == Damage::LastEmpty) {
    EXPECT_FALSE(told.empty()) << "the run is told as failed";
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
                                                              Damage::MiddleMissing, Damage::MiddleInverted),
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

}  // namespace
