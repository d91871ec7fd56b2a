// Spanned archives on removable disks: a new archive written volume by volume onto the disks
// of one drive (floppy drive A:, buffered in memory, and a removable drive K:), their labels
// and volume names under both namings, the blank-disk, disk-full and insert-disk questions,
// and the set read back disk after disk. Changing the disk is changing the folder behind the
// drive letter, done when the engine asks for it.
#include "tests/archive/string_table_fixture.h"
#include "tests/archive/write_fixture.h"

#include <functional>
#include <regex>

#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "classlib/Interaction.h"
#include "platform/Drives.h"

using namespace writefx;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kDiskCapacity = 100000;

// The source tree: three files that do not compress and cross disk boundaries, small ones, an
// empty one and a folder.
const std::map<std::string, std::string>& SourceFiles() {
  static const std::map<std::string, std::string> files = {
      {"big1.bin", Noise(120000, 1)}, {"big2.bin", Noise(90000, 2)},     {"big3.bin", Noise(65000, 5)},
      {"empty.dat", ""},
      {"docs/a.txt", Sample(3000, 3)}, {"docs/b.txt", Sample(2000, 4)},
  };
  return files;
}

void WriteBytesHost(const std::string& hostPath, const std::string& bytes) {
  std::ofstream(hostPath, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> FileNamesIn(const std::string& hostFolder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(hostFolder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Spanning : public Machine {
protected:
  struct Disk {
    std::string folder; // host folder
    uint64_t capacity = kDiskCapacity;
    std::string label;
  };

  void SetUp() override {
    Machine::SetUp();
    for (const auto& [name, bytes] : SourceFiles())
      WriteBytes("C:\\t\\src\\" + name, bytes);
    noDisk_ = Host("C:\\t") + "/nodisk";
    fs::create_directories(noDisk_);
  }

  // A new disk, blank unless it is given files; answers its number in disks.
  int NewDisk(uint64_t capacity = kDiskCapacity) {
    Disk d;
    d.folder = Host("C:\\t") + "/disks/" + std::to_string(disks.size() + 1);
    d.capacity = capacity;
    fs::create_directories(d.folder);
    disks.push_back(d);
    return int(disks.size()) - 1;
  }

  // Puts disk i into the drive (after the label of the disk taken out is noted on it).
  void Insert(int i) {
    NoteLabel();
    inDrive = i;
    Disk& d = disks[size_t(i)];
    platform::sim::AddDrive({letter, d.folder, platform::DRIVE_REMOVABLE, d.label});
    uint64_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(d.folder))
      used += e.is_regular_file() ? e.file_size() : 0;
    platform::sim::SetFreeSpaceLimit(letter, d.capacity - std::min(used, d.capacity));
  }

  // Leaves the drive without a disk: an empty folder behind it and no label.
  void Eject() {
    NoteLabel();
    inDrive = -1;
    platform::sim::AddDrive({letter, noDisk_, platform::DRIVE_REMOVABLE, ""});
  }

  void NoteLabel() {
    if (inDrive < 0)
      return;
    char label[64] = {};
    ASSERT_TRUE(platform::GetVolumeInformationA(Drive("\\").c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                                                nullptr, 0));
    disks[size_t(inDrive)].label = label;
  }

  std::string Drive(const std::string& rest) const { return std::string(1, letter) + ":" + rest; }
  std::string Archive() const { return Drive("\\backup.zip"); }

  // Answers the engine's disk questions: a new blank disk for every blank-disk question, the
  // disk asked for by number, and the first and last disks; whatever `override_` says first.
  void AnswerDiskQuestions(Interaction& user) {
    user.Responder = [this](const Interaction::Shown& shown, Interaction::Answer& answer) {
      asked.push_back(shown.text);
      if (override_ && override_(shown.text, answer))
        return true;
      std::smatch m;
      const std::string text = shown.text;
      answer.result = mrOk;
      if (disks.size() > 10) { // a question asked again and again: give up
        ADD_FAILURE() << "too many disks asked for";
        answer.result = mrCancel;
        return true;
      }
      if (std::regex_match(text, m, std::regex("Please insert a blank disk #(\\d+)")))
        Insert(NewDisk(capacities.count(std::stoi(m[1])) ? capacities[std::stoi(m[1])] : kDiskCapacity));
      else if (std::regex_match(text, m, std::regex("Please insert disk #(\\d+)")))
        Insert(std::stoi(m[1]) - 1);
      else if (text == "Please insert the first disk")
        Insert(0);
      else if (text == "Please insert the last disk")
        Insert(int(disks.size()) - 1);
      else if (text.rfind("Disk is full.", 0) == 0)
        answer.result = mrOk; // the blank-disk question that follows brings the new disk
      else
        answer.result = mrCancel;
      return true;
    };
  }

  // Writes the source tree as a new spanned archive onto blank disks, starting with an empty
  // drive.
  void WriteSet(TZipEngine& zip, bool advancedNaming) {
    Eject();
    zip.FileName = W(Archive());
    zip.SetSpanningMode(smSpanning);
    zip.SpanningOptions().AdvancedNaming = advancedNaming;
    zip.OpenArchiveFile();
    zip.BaseDir = u"C:\\t\\src\\";
    zip.FileMasks().Add(u"*.*");
    zip.AddMatchingFiles();
    zip.CloseArchiveFile();
  }

  // Extracts the whole set into C:\t\out, opening it with disk `openWith` in the drive.
  TZEBaseArchiver::TZEOutcome ReadSet(int openWith) {
    Insert(openWith);
    TZipEngine zip;
    zip.FileName = W(Archive());
    zip.OpenArchiveFile();
    EXPECT_EQ(zip.SpanningMode(), smSpanning);
    zip.BaseDir = u"C:\\t\\out\\";
    zip.ExtractMatchingFiles(u"*.*", 0x28BF, WideString());
    const auto outcome = zip.LastOutcome;
    zip.CloseArchiveFile();
    return outcome;
  }

  // The disks' files copied side by side as a split set (backup.z01, backup.z02, backup.zip),
  // joined by Info-ZIP and tested by Info-ZIP and 7-Zip.
  bool PeersTestJoinedSet(const std::vector<std::string>& names) const {
    const fs::path dir = fs::path(Host("C:\\t")) / "join";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".z%02d", int(i + 1));
      fs::copy_file(disks[i].folder + "/" + names[i], dir / ("backup" + std::string(ext)));
    }
    fs::copy_file(disks[names.size() - 1].folder + "/" + names.back(), dir / "backup.zip");
    const std::string in = "cd '" + dir.string() + "' && ";
    return Shell(in + "zip -q -s 0 backup.zip --out joined.zip") == 0 && Shell(in + "unzip -tq joined.zip") == 0 &&
           Shell(in + "7z t joined.zip") == 0;
  }

  char letter = 'A';
  std::map<int, uint64_t> capacities; // of the blank disks asked for by number, when not kDiskCapacity
  std::vector<Disk> disks;
  int inDrive = -1;
  std::vector<std::string> asked;
  std::function<bool(const std::string&, Interaction::Answer&)> override_;
  std::string noDisk_;
};

TEST_F(Spanning, SetOverThreeDisksReadBackByteForByte) {
  struct Row {
    char letter;
    bool advancedNaming;
    std::vector<std::string> names; // the file on each disk
  } rows[] = {
      {'A', false, {"backup.zip", "backup.zip", "backup.zip"}},
      {'A', true, {"backup_001.zip", "backup_002.zip", "backup.zip"}},
      {'K', false, {"backup.zip", "backup.zip", "backup.zip"}},
      {'K', true, {"backup_001.zip", "backup_002.zip", "backup.zip"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.letter) + (r.advancedNaming ? " advanced naming" : " plain naming"));
    platform::sim::Reset();
    SetUp();
    disks.clear();
    inDrive = -1;
    asked.clear();
    letter = r.letter;
    Interaction user;
    AnswerDiskQuestions(user);

    TZipEngine zip;
    WriteSet(zip, r.advancedNaming);
    EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed);
    NoteLabel();
    EXPECT_EQ(asked, (std::vector<std::string>{"Please insert a blank disk #1", "Please insert a blank disk #2",
                                               "Please insert a blank disk #3"}));
    ASSERT_EQ(disks.size(), 3u);
    for (size_t i = 0; i < disks.size(); ++i) {
      EXPECT_EQ(FileNamesIn(disks[i].folder), std::vector<std::string>{r.names[i]}) << "disk " << i + 1;
      EXPECT_EQ(disks[i].label, "pkback# 00" + std::to_string(i + 1));
      EXPECT_LE(fs::file_size(disks[i].folder + "/" + r.names[i]), kDiskCapacity);
    }
    EXPECT_GT(fs::file_size(disks[0].folder + "/" + r.names[0]), kDiskCapacity - 1000) << "the first disk is filled";
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_TRUE(PeersTestJoinedSet(r.names));

    // Opened with the first disk in the drive, the last one is asked for (with advanced
    // naming the first disk holds no file of the archive's name, which would start a new one).
    asked.clear();
    EXPECT_EQ(ReadSet(r.advancedNaming ? 2 : 0), TZEBaseArchiver::TZEOutcome::Completed);
    std::vector<std::string> wanted = {"Please insert the first disk", "Please insert disk #2",
                                       "Please insert the last disk"};
    if (!r.advancedNaming)
      wanted.insert(wanted.begin(), "Please insert the last disk");
    EXPECT_EQ(asked, wanted);
    EXPECT_EQ(FilesUnder("C:\\t\\out"), SourceFiles());
  }
}

TEST_F(Spanning, EndRecordThatNoLongerFitsOnTheLastDiskGoesOnANewOne) {
  for (char drive : {'A', 'K'}) {
    SCOPED_TRACE(std::string(1, drive) + ":");
    platform::sim::Reset();
    SetUp();
    letter = drive;
    Interaction user;
    AnswerDiskQuestions(user);
    // Where the set ends on a roomy third disk tells how much of it the directory takes.
    disks.clear();
    inDrive = -1;
    capacities = {{3, 10 * kDiskCapacity}};
    {
      TZipEngine zip;
      WriteSet(zip, false);
    }
    ASSERT_EQ(disks.size(), 3u);
    const uint64_t lastSize = fs::file_size(disks[2].folder + "/backup.zip");

    // A third disk that the directory fills to its last byte: the end record needs a fourth.
    platform::sim::Reset();
    SetUp();
    disks.clear();
    inDrive = -1;
    asked.clear();
    capacities = {{3, lastSize - 22}};
    TZipEngine zip;
    WriteSet(zip, false);
    EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed);
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(fs::file_size(disks[2].folder + "/backup.zip"), lastSize - 22);
    EXPECT_EQ(fs::file_size(disks[3].folder + "/backup.zip"), 22u);
    asked.clear();
    EXPECT_EQ(ReadSet(3), TZEBaseArchiver::TZEOutcome::Completed);
    EXPECT_EQ(FilesUnder("C:\\t\\out"), SourceFiles());
  }
}

TEST_F(Spanning, DiskTooFullIsRefusedWithTheDiskFullQuestion) {
  Interaction user;
  AnswerDiskQuestions(user);
  // The second disk offered already holds 20,000 bytes; the user then puts in a blank one.
  bool offeredFullDisk = false;
  override_ = [&](const std::string& text, Interaction::Answer& answer) {
    if (text != "Please insert a blank disk #2" || offeredFullDisk)
      return false;
    offeredFullDisk = true;
    const int d = NewDisk();
    WriteBytesHost(disks[size_t(d)].folder + "/old.txt", std::string(20000, 'x'));
    Insert(d);
    answer.result = mrOk;
    return true;
  };
  TZipEngine zip;
  zip.SpanningOptions().VolumeSize = vsCustom;
  zip.SpanningOptions().SetCustomVolumeSize(int64_t(kDiskCapacity));
  WriteSet(zip, false);
  EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed);
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(asked[1], "Please insert a blank disk #2");
  EXPECT_EQ(asked[2], "Disk is full. Required free space: 100000 bytes, but available only: 80000 bytes. Clean the "
                      "disk or find another blank disk");
  EXPECT_EQ(asked[3], "Please insert a blank disk #2");
  // The refused disk keeps only what it held; the set continues on the next blank disk.
  EXPECT_EQ(FileNamesIn(disks[1].folder), std::vector<std::string>{"old.txt"});
  disks.erase(disks.begin() + 1);
  asked.clear();
  EXPECT_EQ(ReadSet(int(disks.size()) - 1), TZEBaseArchiver::TZEOutcome::Completed);
  EXPECT_EQ(FilesUnder("C:\\t\\out"), SourceFiles());
}

TEST_F(Spanning, CancelledBlankDiskRollsTheArchiveBack) {
  Interaction user;
  AnswerDiskQuestions(user);
  override_ = [](const std::string& text, Interaction::Answer& answer) {
    if (text != "Please insert a blank disk #2")
      return false;
    answer.result = mrCancel;
    return true;
  };
  TZipEngine zip;
  Eject();
  zip.FileName = W(Archive());
  zip.SetSpanningMode(smSpanning);
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t\\src\\";
  zip.FileMasks().Add(u"*.*");
  zip.AddMatchingFiles(); // returns normally: the commit is aborted and rolled back
  EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Aborted);
  EXPECT_NE(zip.LastFailureText.find("Native error: 00045"), AnsiString::npos) << zip.LastFailureText;
  EXPECT_EQ(zip.DirManager->Current->Count(), 0);
  EXPECT_FALSE(zip.IsUpdating());
  zip.CloseArchiveFile();
  EXPECT_EQ(asked, (std::vector<std::string>{"Please insert a blank disk #1", "Please insert a blank disk #2"}))
      << "a cancelled disk question aborts without the failure question";
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(Spanning, DiskRemovedWhileReadingAsksAgainThenStops) {
  Interaction user;
  AnswerDiskQuestions(user);
  {
    TZipEngine zip;
    WriteSet(zip, false);
  }
  // Asked for the second disk, the user leaves the drive empty, then gives up.
  int secondDiskAsked = 0;
  override_ = [&](const std::string& text, Interaction::Answer& answer) {
    if (text != "Please insert disk #2")
      return false;
    ++secondDiskAsked;
    Eject();
    answer.result = secondDiskAsked == 1 ? mrOk : mrCancel;
    return true;
  };
  asked.clear();
  EXPECT_EQ(ReadSet(2), TZEBaseArchiver::TZEOutcome::Aborted);
  EXPECT_EQ(asked, (std::vector<std::string>{"Please insert the first disk", "Please insert disk #2",
                                             "Please insert disk #2"}))
      << "a missing volume ends the extraction without the failure question";
  EXPECT_FALSE(fs::exists(Host("C:\\t\\out") + "/big1.bin")) << "the entry that needed the second disk";
}

}  // namespace
