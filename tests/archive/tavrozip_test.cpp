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

// Every file under a folder, as names relative to it.
std::vector<std::string> FilesUnder(const std::string& windowsFolder) {
  std::vector<std::string> names;
  const std::filesystem::path root = Host(windowsFolder);
  if (std::filesystem::exists(root))
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file())
        names.push_back(std::filesystem::relative(e.path(), root).generic_string());
  return names;
}

// A backup's steps into C:\t\out (split volumes, open, add the source folder), then what the
// console does with a new archive that holds no file entry: it goes with every volume written,
// so that nothing is left in the target folder. An archive that holds files stays, and one that
// was there before keeps its bytes and its date when the add archived no file (folders do not
// count).
TEST_F(Facade, ANewArchiveLeftWithoutEntriesGoesWithEveryVolume) {
  constexpr const char* kArchive = "C:\\t\\out\\b.kbk";
  using TStep = std::function<void(CTavroZip&)>;
  struct Row {
    const char* what;
    int32_t volumeSize;  // 0: one file
    bool existing;       // the archive is there before, made from the source
    TStep before;        // after the open, before the add
    bool adds;           // what the add answers
    bool removed;        // the archive was new and holds no entry: the target folder is empty
    std::vector<std::string> holds; // otherwise, the files the archive holds
    std::string says = {};          // a part of the add's failure text
  };
  const TStep nothing = [](CTavroZip&) {};
  const TStep fillDisk = [](CTavroZip&) { platform::sim::SetFreeSpaceLimit('C', 150000); };
  const TStep cancelAtOnce = [](CTavroZip& zip) {
    zip.Archiver->OnOverallProgress = [](TObject*, double, TZEProcessOperation, TZEProgressPhase, bool& cancel) {
      cancel = true;
    };
  };
  const TStep cancelInThirdVolume = [](CTavroZip& zip) {
    zip.Archiver->OnOverallProgress = [](TObject*, double, TZEProcessOperation, TZEProgressPhase, bool& cancel) {
      cancel = Exists("C:\\t\\out\\b.Z03");
    };
  };
  const TStep emptySource = [](CTavroZip&) { std::filesystem::remove_all(Host("C:\\t\\src")); MakeFolder("C:\\t\\src"); };
  const TStep oneUnreadable = [](CTavroZip&) { platform::sim::FailOpen("C:\\t\\src\\n1.bin"); };
  const TStep everyUnreadable = [](CTavroZip&) {
    for (int i = 0; i < 4; ++i)
      platform::sim::FailOpen("C:\\t\\src\\n" + std::to_string(i) + ".bin");
  };
  const TStep everyUnreadableBesideAFolder = [everyUnreadable](CTavroZip& zip) {
    MakeFolder("C:\\t\\src\\sub");
    everyUnreadable(zip);
  };
  const TStep onlyEmptyFolders = [](CTavroZip&) {
    std::filesystem::remove_all(Host("C:\\t\\src"));
    MakeFolder("C:\\t\\src\\a\\b");
  };
  const TStep sourceGone = [](CTavroZip&) { std::filesystem::remove_all(Host("C:\\t\\src")); };
  const TStep addThenFillDisk = [](CTavroZip& zip) {
    WriteBytes("C:\\t\\first\\kept.txt", "kept");
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\first", u"*.*")) << zip.LastError();
    platform::sim::SetFreeSpaceLimit('C', 150000);
  };
  const std::vector<std::string> none, all = {"n0.bin", "n1.bin", "n2.bin", "n3.bin"};
  const Row rows[] = {
      {"the disk fills before the first commit", 65536, false, fillDisk, false, true, none},
      {"the disk fills, one file", 0, false, fillDisk, false, true, none},
      {"cancelled in the first progress event", 65536, false, cancelAtOnce, false, true, none},
      {"cancelled after two volumes", 65536, false, cancelInThirdVolume, false, true, none},
      {"nothing to add", 65536, false, emptySource, false, true, none, "Error Adding File: there are no files to archive"},
      {"only empty folders to add", 0, false, onlyEmptyFolders, false, true, none,
       "Error Adding File: there are no files to archive"},
      {"every file left out", 65536, false, everyUnreadable, false, true, none},
      {"every file left out beside a folder", 65536, false, everyUnreadableBesideAFolder, false, true, none,
       "4 files are missing from the archive: n0.bin, n1.bin, n2.bin, n3.bin. Nothing was archived. Last failure: "},
      {"every file left out beside a folder, one file", 0, false, everyUnreadableBesideAFolder, false, true, none,
       "4 files are missing from the archive: n0.bin, n1.bin, n2.bin, n3.bin. Nothing was archived. Last failure: "},
      {"one file left out, the others committed", 65536, false, oneUnreadable, false, false,
       {"n0.bin", "n2.bin", "n3.bin"}},
      {"a committed add, then a failed one", 0, false, addThenFillDisk, false, false, {"kept.txt"}},
      {"an archive that was there, cancelled", 0, true, cancelAtOnce, false, false, all},
      {"an archive that was there, every file left out beside a folder", 0, true, everyUnreadableBesideAFolder, false,
       false, all,
       "4 files were not updated: n0.bin, n1.bin, n2.bin, n3.bin; the archive keeps their earlier copies. Nothing "
       "was archived."},
      {"an archive that was there, only empty folders to add", 0, true, onlyEmptyFolders, false, false, all,
       "Error Adding File: there are no files to archive"},
      {"an archive that was there, its folder gone", 0, true, sourceGone, false, false, all,
       "Error Adding File: there are no files to archive"},
      {"a split archive that was there", 65536, true, nothing, false, false, all},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(Host("C:\\t"));
    platform::sim::ClearFaults();
    platform::sim::ClearFreeSpaceLimit('C');
    for (int i = 0; i < 4; ++i)
      WriteBytes("C:\\t\\src\\n" + std::to_string(i) + ".bin", Noise(100000, unsigned(i)));
    MakeFolder("C:\\t\\out");
    std::string before;
    // A day in the past, as an earlier backup bears it (in whole seconds, which the file times of
    // the system, in 100 ns units, hold exactly).
    const auto earlier = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() -
                                                                  std::chrono::hours(24 * 30));
    if (r.existing) {
      CTavroZip zip;
      if (r.volumeSize)
        zip.SetVolumeSize(r.volumeSize);
      ASSERT_TRUE(zip.Open(kArchive));
      ASSERT_TRUE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << zip.LastError();
      zip.Close();
      before = ReadBytes(kArchive);
      std::filesystem::last_write_time(Host(kArchive), earlier);
    }
    Interaction user;
    user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
      answer.result = mrIgnore;
      return true;
    };
    {
      CTavroZip zip;
      if (r.volumeSize)
        zip.SetVolumeSize(r.volumeSize);
      ASSERT_TRUE(zip.Open(kArchive)) << zip.LastError();
      r.before(zip);
      EXPECT_EQ(zip.AddFiles(u"C:\\t\\src", u"*.*"), r.adds) << zip.LastError();
      if (r.removed) { // nothing stays to hold any file
        EXPECT_EQ(zip.LastError().find("every other file"), AnsiString::npos) << zip.LastError();
      }
      EXPECT_NE(zip.LastError().find(r.says), AnsiString::npos) << zip.LastError() << "\nwants " << r.says;
      EXPECT_EQ(zip.RemoveIfNewAndEmpty(), r.removed);
      EXPECT_EQ(zip.Archiver->Active, !r.removed);
      zip.Close();
    }
    platform::sim::ClearFreeSpaceLimit('C');
    EXPECT_EQ(TempFilesLeft(), 0);
    if (r.removed) {
      EXPECT_EQ(FilesUnder("C:\\t\\out"), none);
      continue;
    }
    std::vector<std::string> held;
    for (const auto& [name, bytes] : ContentsOf(kArchive))
      held.push_back(name);
    EXPECT_EQ(held, r.holds);
    if (r.existing) {
      EXPECT_TRUE(ReadBytes(kArchive) == before) << "the archive that was there changed";
      EXPECT_TRUE(std::filesystem::last_write_time(Host(kArchive)) == earlier) << "the archive that was there has a new date";
    }
  }
}

// An archive that holds no entry, as this engine and Python's zipfile write it (the end record
// alone), or folder entries alone: extracting restores nothing, which is no restore. Nothing is
// written.
TEST_F(Facade, ExtractingFromAnEmptyArchiveAnswersFalse) {
  {
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\engine.zip"));
    zip.Close();
  }
  const std::string python = "python3 -c \"import zipfile; zipfile.ZipFile('" + Host("C:\\t\\python.zip") +
                             "', 'w').close()\"";
  ASSERT_EQ(std::system(python.c_str()), 0);
  // The folders of a backup as zipfile writes them (mkdir, writestr), and one known by its name
  // alone, without the folder attribute.
  ASSERT_EQ(RunPython("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.mkdir('Dati')\n"
                      "    z.writestr('QEL_Korvella/', '')\n"
                      "    z.writestr(zipfile.ZipInfo('Vuota/'), '')\n",
                      {"C:\\t\\folders.zip"}),
            "");
  for (const char* archive : {"C:\\t\\engine.zip", "C:\\t\\python.zip", "C:\\t\\folders.zip"}) {
    SCOPED_TRACE(archive);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(archive)) << zip.LastError();
    EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*"));
    EXPECT_EQ(zip.LastError(), "Error Extracting Files: the archive holds no files");
    zip.Close();
    EXPECT_FALSE(Exists("C:\\t\\out"));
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

// The last volume's comment that holds an end record (an empty one, or a copy of the set's own)
// is a comment: the set is read by its own end record and restored whole.
TEST_F(Facade, ASplitBackupWhoseCommentHoldsAnEndRecordRestoresEveryFile) {
  WriteBytes("C:\\t\\drive\\QEL_Korvella\\Database\\qel.db", Noise(150000, 3));
  WriteBytes("C:\\t\\drive\\readme.txt", "r");
  {
    CTavroZip zip;
    zip.SetVolumeSize(65536);
    ASSERT_TRUE(zip.Open("C:\\t\\b.kbk"));
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\drive\\", u"*.*")) << zip.LastError();
    zip.Close();
  }
  ASSERT_TRUE(Exists("C:\\t\\b.Z02"));
  const std::string set = ReadBytes("C:\\t\\b.kbk");
  const size_t end = set.rfind(std::string("PK\x05\x06", 4));
  ASSERT_EQ(end + 22, set.size());
  std::string empty("PK\x05\x06", 4);
  empty.resize(22, '\0');
  for (const std::string& comment : {empty, set.substr(end)}) {
    std::string last = set;
    last[end + 20] = char(comment.size());
    last[end + 21] = 0;
    WriteBytes("C:\\t\\b.kbk", last + comment);
    std::filesystem::remove_all(Host("C:\\t\\out"));
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\b.kbk")) << zip.LastError();
    EXPECT_TRUE(zip.ExtractFiles(u"C:\\t\\out", u"*.*")) << zip.LastError();
    zip.Close();
    EXPECT_EQ(ReadBytes("C:\\t\\out\\QEL_Korvella\\Database\\qel.db"), Noise(150000, 3));
    EXPECT_EQ(ReadBytes("C:\\t\\out\\readme.txt"), "r");
  }
}

}  // namespace
