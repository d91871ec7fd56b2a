// The archive facade: its answers and texts, the volume size, the progress message, and the
// operations the engine ends early without raising (which must not answer true).
#include "tests/archive/write_fixture.h"

#include "archive/TavroZip.h"
#include "archive/ZEVolumes.h"
#include "classlib/Interaction.h"

using namespace writefx;

namespace {

class Facade : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    CTavroZip::PostProgress = [this](unsigned msg, int percent) {
      EXPECT_EQ(msg, 1127u);
      posted.push_back(percent);
    };
  }
  void TearDown() override {
    CTavroZip::PostProgress = nullptr;
    Machine::TearDown();
  }
  std::vector<int> posted;
};

TEST_F(Facade, OperationsWithoutAnOpenArchiveAnswerFalse) {
  CTavroZip zip;
  TMemoryStream s;
  EXPECT_FALSE(zip.AddStream(u"x", &s));
  EXPECT_EQ(zip.LastError(), "There is no Archive open.");
  EXPECT_FALSE(zip.AddFiles(u"C:\\t", u"*.*"));
  EXPECT_FALSE(zip.ExtractFiles(u"C:\\t", u"*.*"));
  EXPECT_FALSE(zip.ExtractEntry(u"x", &s));
  EXPECT_TRUE(zip.Close());
  EXPECT_TRUE(posted.empty());
}

TEST_F(Facade, OpeningTwiceKeepsTheFirstArchive) {
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\a.zip"));
  EXPECT_FALSE(zip.Open("C:\\t\\b.zip"));
  EXPECT_EQ(zip.LastError(), "There is an Archive open.");
  EXPECT_EQ(U(zip.Archiver->FileName), "C:\\t\\a.zip");
  EXPECT_TRUE(zip.Close());
  EXPECT_EQ(std::filesystem::file_size(Host("C:\\t\\a.zip")), 22u);
}

TEST_F(Facade, OpeningInAMissingFolderNamesTheFailure) {
  CTavroZip zip;
  EXPECT_FALSE(zip.Open("C:\\t\\missing\\a.zip"));
  EXPECT_EQ(zip.LastError().rfind("Impossibile opening or creating an Archive ", 0), 0u) << zip.LastError();
  EXPECT_GT(zip.LastError().size(), std::string("Impossibile opening or creating an Archive ").size());
  TMemoryStream s;
  EXPECT_FALSE(zip.AddStream(u"x", &s));
  EXPECT_EQ(zip.LastError(), "There is no Archive open.");
}

TEST_F(Facade, AStreamGoesInAndComesBackByNameInAnyCase) {
  TMemoryStream in;
  in.WriteBuffer("ECU", 3);
  {
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\42.ori"));
    ASSERT_TRUE(zip.AddStream(u"42.ori", &in)) << zip.LastError();
    zip.Close();
  }
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\42.ori"));
  TMemoryStream out;
  ASSERT_TRUE(zip.ExtractEntry(u"42.ORI", &out)) << zip.LastError();
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), 3), "ECU");
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.front(), 0);
  EXPECT_EQ(posted.back(), 100);
  EXPECT_FALSE(zip.ExtractEntry(u"41.ori", &out));
  EXPECT_EQ(zip.LastError(), "Error Extracting Files: File \"41.ori\" not found - Native error: 00015");
  const auto entries = EntriesOf("C:\\t\\42.ori");
  EXPECT_EQ(entries[0].item.Header.ExternalAttributes, 0x20u);
}

TEST_F(Facade, VolumeSizesBelowTheMinimumBecome65536) {
  for (auto [asked, got] : {std::pair<int32_t, int64_t>{104857600, 104857600}, {1000, 65536}}) {
    CTavroZip zip;
    zip.SetVolumeSize(asked);
    EXPECT_EQ(zip.Archiver->SpanningMode(), smSplitting);
    EXPECT_EQ(zip.Archiver->SpanningOptions().VolumeSizeFor(1), got);
    EXPECT_EQ(zip.Archiver->SpanningOptions().VolumeSizeFor(0), got);
  }
}

TEST_F(Facade, ProgressIsRoundedToHundredthsAndPostedInWholePercent) {
  struct Row {
    double in;
    double kept;
    int percent;
  } rows[] = {{99.996, 100.0, 100}, {12.3456, 12.35, 12}, {0.0, 0.0, 0}, {50.125, 50.12, 50}};
  CTavroZip zip;
  for (const Row& r : rows) {
    posted.clear();
    bool cancel = false;
    zip.ReportProgress(nullptr, r.in, poAdd, ppProcess, cancel);
    EXPECT_NEAR(zip.Progress, r.kept, 1e-9) << r.in;
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], r.percent) << r.in;
    EXPECT_FALSE(cancel);
  }
}

TEST_F(Facade, AddingToASplitArchiveAnswersFalseWith52) {
  WriteBytes("C:\\t\\src\\a.bin", Noise(200000));
  {
    CTavroZip zip;
    zip.SetVolumeSize(65536);
    ASSERT_TRUE(zip.Open("C:\\t\\b.kbk"));
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << zip.LastError();
    zip.Close();
  }
  CTavroZip zip;
  zip.SetVolumeSize(65536);
  ASSERT_TRUE(zip.Open("C:\\t\\b.kbk"));
  EXPECT_FALSE(zip.AddFiles(u"C:\\t\\src", u"*.*"));
  EXPECT_NE(zip.LastError().find("Error Adding File: "), std::string::npos);
  EXPECT_NE(zip.LastError().find("00052"), std::string::npos) << zip.LastError();
}

// The engine ends these without an exception; none of them is a completed operation.
TEST_F(Facade, AnAddThatTheDiskCutsShortAnswersFalse) {
  WriteBytes("C:\\t\\src\\big.bin", Noise(400000));
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\a.zip"));
  platform::sim::SetFreeSpaceLimit('C', 50000);
  EXPECT_FALSE(zip.AddFiles(u"C:\\t\\src", u"*.*"));
  EXPECT_EQ(zip.LastError().rfind("Error Adding File: ", 0), 0u) << zip.LastError();
  zip.Close();
  platform::sim::ClearFreeSpaceLimit('C');
  EXPECT_EQ(std::filesystem::file_size(Host("C:\\t\\a.zip")), 22u) << "rolled back to the empty archive";
}

// A file left out after its failure question is missing from the archive: no completed
// backup. Ignore keeps every other file and says which are missing; Abort rolls back.
TEST_F(Facade, AnAddThatLeavesFilesOutAnswersFalseAndNamesThem) {
  const std::string longFolder = "C:\\t\\src\\" + std::string(120, 'd') + "\\" + std::string(125, 'e');
  struct Row {
    const char* what;
    std::vector<std::string> failing; // files under C:\t\src that cannot be opened
    bool overlong;                    // and one whose path is over 260 characters
    int answer;
    std::map<std::string, std::string> archived;
    std::vector<std::string> inText;
  } rows[] = {
      {"cannot be opened, Abort",
       {"locked.txt"},
       false,
       mrAbort,
       {},
       {"Error Adding File: the operation was aborted: ", "00033"}},
      {"cannot be opened, Ignore",
       {"locked.txt"},
       false,
       mrIgnore,
       {{"a.txt", "a"}},
       {"Error Adding File: 1 file is missing from the archive: locked.txt. The archive holds every other file.",
        "Cannot open file \"C:\\t\\src\\locked.txt\"", "00033"}},
      {"name too long, Ignore",
       {},
       true,
       mrIgnore,
       {{"a.txt", "a"}},
       {"1 file is missing from the archive: " + longFolder.substr(9) + "\\long.txt.", "00061"}},
      {"seven cannot be opened, Ignore each",
       {"l1.txt", "l2.txt", "l3.txt", "l4.txt", "l5.txt", "l6.txt", "l7.txt"},
       false,
       mrIgnore,
       {{"a.txt", "a"}},
       {"7 files are missing from the archive: l1.txt, l2.txt, l3.txt, l4.txt, l5.txt and 2 more. The archive "
        "holds every other file."}},
  };
  for (const Row& r : rows) {
    std::filesystem::remove_all(Host("C:\\t"));
    platform::sim::ClearFaults();
    WriteBytes("C:\\t\\src\\a.txt", "a");
    for (const std::string& name : r.failing) {
      WriteBytes("C:\\t\\src\\" + name, "l");
      platform::sim::FailOpen("C:\\t\\src\\" + name);
    }
    if (r.overlong)
      WriteBytes(longFolder + "\\long.txt", "too long");
    Interaction user;
    user.Responder = [&](const Interaction::Shown&, Interaction::Answer& answer) {
      answer.result = r.answer;
      return true;
    };
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\a.zip"));
    EXPECT_FALSE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << r.what;
    zip.Close();
    for (const std::string& part : r.inText)
      EXPECT_NE(zip.LastError().find(part), std::string::npos)
          << r.what << ": " << zip.LastError() << "\nwants " << part;
    EXPECT_EQ(ContentsOf("C:\\t\\a.zip"), r.archived) << r.what << ": folders aside, the archive holds these";
  }
}

// An update onto an archive that Python's zipfile wrote, whose files cannot be read and are
// answered Ignore: a file new to the archive is missing from it, while one that the archive
// held keeps its earlier copy and is named as not updated, also when its name in the archive
// differs in case.
TEST_F(Facade, AnUpdateLeftOutIsNamedAsNotUpdatedAndANewFileAsMissing) {
  struct Row {
    const char* what;
    std::vector<std::string> failing; // under C:\t\src, beside a readable a.txt
    std::string text;                 // after "Error Adding File: "
  } rows[] = {
      {"a replacement",
       {"b.txt"},
       "1 file was not updated: b.txt; the archive keeps its earlier copy. The archive holds every other file."},
      {"a new file",
       {"c.txt"},
       "1 file is missing from the archive: c.txt. The archive holds every other file."},
      {"a replacement under a case variant of the name",
       {"readme.txt"},
       "1 file was not updated: README.TXT; the archive keeps its earlier copy. The archive holds every other file."},
      {"two of each",
       {"b.txt", "c.txt", "d.txt", "readme.txt"},
       "2 files are missing from the archive: c.txt, d.txt. 2 files were not updated: b.txt, README.TXT; the "
       "archive keeps their earlier copies. The archive holds every other file."},
  };
  ASSERT_EQ(RunPython("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for name, data in (('a.txt', 'old a'), ('b.txt', 'old b'), ('README.TXT', 'old readme')):\n"
                      "        z.writestr(name, data)\n",
                      {"C:\\t\\python.zip"}),
            "");
  Interaction user;
  user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
    answer.result = mrIgnore;
    return true;
  };
  std::vector<std::string> archives;
  for (const Row& r : rows) {
    std::filesystem::remove_all(Host("C:\\t\\src"));
    platform::sim::ClearFaults();
    WriteBytes("C:\\t\\src\\a.txt", "new a");
    for (const std::string& name : r.failing) {
      WriteBytes("C:\\t\\src\\" + name, "new");
      platform::sim::FailOpen("C:\\t\\src\\" + name);
    }
    const std::string archive = "C:\\t\\" + std::to_string(archives.size()) + ".zip";
    std::filesystem::copy_file(Host("C:\\t\\python.zip"), Host(archive));
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(archive));
    EXPECT_FALSE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << r.what;
    zip.Close();
    const std::string expected = "Error Adding File: " + r.text + " Last failure: ";
    EXPECT_EQ(zip.LastError().substr(0, expected.size()), expected) << r.what;
    archives.push_back(archive);
  }
  // As Python's zipfile reads each archive afterwards: every other file, and the earlier copies.
  EXPECT_EQ(PythonMembers(archives),
            std::vector<std::string>(archives.size(), "a.txt=new a\nb.txt=old b\nREADME.TXT=old readme\n"));
}

TEST_F(Facade, ARestoreWithAMissingVolumeAnswersFalse) {
  WriteBytes("C:\\t\\src\\big.bin", Noise(300000, 2));
  WriteBytes("C:\\t\\src\\z.txt", "last");
  {
    CTavroZip zip;
    zip.SetVolumeSize(65536);
    ASSERT_TRUE(zip.Open("C:\\t\\b.kbk"));
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << zip.LastError();
    zip.Close();
  }
  ASSERT_TRUE(Exists("C:\\t\\b.Z02"));
  std::filesystem::remove(Host("C:\\t\\b.Z02"));
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\b.kbk")) << zip.LastError();
  EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*"));
  EXPECT_NE(zip.LastError().find("00045"), std::string::npos) << zip.LastError();
  EXPECT_FALSE(Exists("C:\\t\\out\\big.bin")) << "a partly written file is deleted";
}

TEST_F(Facade, ABackupRoundTripsThroughVolumes) {
  WriteBytes("C:\\t\\drive\\QEL_Korvella\\Database\\qel.db", Sample(150000, 1));
  WriteBytes("C:\\t\\drive\\QEL_Korvella\\Driver\\e1.bin", Sample(90000, 2));
  WriteBytes("C:\\t\\drive\\readme.txt", "r");
  MakeFolder("C:\\t\\drive\\empty");
  {
    CTavroZip zip;
    zip.SetVolumeSize(65536);
    ASSERT_TRUE(zip.Open("C:\\t\\drive\\20260101_Korvella.kbk"));
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\drive\\", u"*.*")) << zip.LastError();
    zip.Close();
  }
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\drive\\20260101_Korvella.kbk")) << zip.LastError();
  ASSERT_TRUE(zip.ExtractFiles(u"C:\\t\\restored", u"*.*")) << zip.LastError();
  EXPECT_EQ(ReadBytes("C:\\t\\restored\\QEL_Korvella\\Database\\qel.db"), Sample(150000, 1));
  EXPECT_EQ(ReadBytes("C:\\t\\restored\\QEL_Korvella\\Driver\\e1.bin"), Sample(90000, 2));
  EXPECT_EQ(ReadBytes("C:\\t\\restored\\readme.txt"), "r");
  EXPECT_TRUE(std::filesystem::is_directory(Host("C:\\t\\restored\\empty")));
  EXPECT_FALSE(Exists("C:\\t\\restored\\20260101_Korvella.Z01")) << "no volume archived into itself";
}

}  // namespace
