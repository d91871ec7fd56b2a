// The file-management panels of the Database Management window on the headless backend:
// the originals and their selection, the export of both stored forms, the modified files of
// an original, the deletions and what each leaves on the drive, and the round trip of a file
// registered as an original and as a modified file and exported again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classlib/StringTable.h"
#include "platform/Files.h"
#include "tests/catalogue/PanelsFixture.h"
#include "tests/fixture/Commands.h"
#include "tests/fixture/StoredFile.h"

namespace {

using dbform_test::PanelsTest;
using fixture::Capture;
using dbform_test::ReadHost;
using dbform_test::Row;

constexpr int kPunto = 0; // samples that are no registered file yet
constexpr int kTuned = 5;

// Helpers that reach the two file-management panels as a user does. Each starts from the button
// that opens its panel, so SelectModified goes through SelectOriginal and leaves both the original
// row and the modified row selected.
class ManagePanelsTest : public PanelsTest {
protected:
  // PNL_MNG_DB listing the originals of the make typed.
  void ListOriginalsOf(const char* make) {
    // BTN_DB_EXPORT brings up PNL_MNG_DB. The make is typed rather than picked, and only then does
    // the search run, so the list holds just that make's originals.
    form_->BTN_DB_EXPORT->Click();
    form_->MarcaDB->UserSetText(make);
    form_->BTN_db_search->Click();
  }
  // SelectRow adds a test failure and selects nothing when no row has the caption. An empty
  // caption selects the placeholder row that a make without originals gets.
  void SelectOriginal(const char* make, const std::string& caption) {
    ListOriginalsOf(make);
    SelectRow(form_->DBListORI, caption);
  }
  // PNL_MNG_DB_MOD of the Punto original with the modified file of that caption selected.
  void SelectModified(const std::string& caption, const char* make = "FIAT", const char* original = "punto_rossi.bin") {
    // The defaults pick the demo's Punto original, whose panel lists two modified files.
    SelectOriginal(make, original);
    form_->BTN_Show_Mod->Click();
    SelectRow(form_->MOD_LIST, caption);
  }
  // Exports through the save dialog into the file K:\out\<name>; answers the name proposed.
  std::string ExportTo(TButton* button, const std::string& name) {
    // The folder is made first because a save into a missing folder fails, which is what the
    // "missing folder" case relies on.
    std::filesystem::create_directories(DriveFolder() / "out");
    // The answer is queued before the click, so the dialog the button shows takes it.
    user_.PushSave("K:\\out\\" + name);
    button->Click();
    std::string proposed;
    // The history is never cleared between exports, so this keeps the text of the last save dialog
    // shown. It stays empty when no dialog came up at all.
    SaveDialogShown(&proposed);
    return proposed;
  }
  std::vector<std::string> EnabledOriginalButtons() const {
    std::vector<std::string> on;
    // The names come in this fixed order, and the expected lists must use the same order.
    for (TButton* b : {form_->BTN_Export, form_->BTN_Show_Mod, form_->Btn_Del_Ori})
      if (b->Enabled)
        on.push_back(b->Name());
    return on;
  }
  // The query goes through Catalogue(), which opens the connection again if OpenWindow closed it.
  // The table name is pasted into the SQL text.
  int RowCount(const char* table) { return Scalar(std::string("select count(*) from ") + table + ";"); }

  // Registers the sample as an original against the driver named, through Pnl_ORI1 and Pnl_ORI2.
  void RegisterOriginal(const std::string& file, const std::string& driver) {
    form_->BTN_DB_ORI->Click();
    ChooseFile(file);
    form_->BTN_DB_openori->Click();
    SelectRow(form_->DrvList, driver);
    // A failed ASSERT inside a helper returns only from the helper, so the caller carries on and
    // its own checks then fail.
    ASSERT_TRUE(form_->BTN_Reg_ori->Enabled) << "no driver " << driver;
    form_->BTN_Reg_ori->Click();
    // BTN_Reg_ori moves to the registration panel; BTN_ORI_REG stores the original and shows its
    // message.
    form_->BTN_ORI_REG->Click();
  }
};

// ---- the originals ------------------------------------------------------------------------

TEST_F(ManagePanelsTest, SelectingAnOriginalEnablesWhatItsRowAllows) {
  struct Case {
    const char* what;
    const char* make;
    const char* caption;
    // Runs after the fresh drive is made and before the row is picked, so it can alter what the
    // window finds.
    std::function<void()> change;
    std::vector<std::string> enabled;
    const char* note;
  } cases[] = {
      {"placeholder row", "OPEL", "", [] {}, {}, ""},
      {"without modified files", "RENAULT", "clio15dci_edc15c3.bin", [] {}, {"BTN_Export", "Btn_Del_Ori"},
       "Clio 1.5 dCi, lettura OBD"},
      {"with modified files", "FIAT", "punto_rossi.bin", [] {}, {"BTN_Export", "BTN_Show_Mod", "Btn_Del_Ori"},
       "Punto cliente Rossi, originale"},
      {"stored file missing", "FIAT", "punto_rossi.bin",
       [this] { std::filesystem::remove(Product("Database/ORI/1.ori")); }, {"BTN_Show_Mod", "Btn_Del_Ori"},
       "Punto cliente Rossi, originale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh drive and a new window, so one case's change cannot reach the
    // next.
    Restart();
    c.change();
    SelectOriginal(c.make, c.caption);
    EXPECT_EQ(EnabledOriginalButtons(), c.enabled);
    EXPECT_EQ(MemoText(form_->MemoDesc), c.note);
    // Clearing the selection must disable all three buttons, whatever the row had allowed.
    form_->DBListORI->SetSelected(nullptr);
    EXPECT_TRUE(EnabledOriginalButtons().empty()) << "deselected";
  }
}

TEST_F(ManagePanelsTest, AnOriginalWithModifiedFilesIsNotDeleted) {
  SelectOriginal("FIAT", "punto_rossi.bin");
  form_->Btn_Del_Ori->Click();
  // String 1037 refuses the deletion. The row count, the stored file and the panel all stay as
  // they were.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1037)});
  EXPECT_EQ(RowCount("ORI"), 3);
  EXPECT_TRUE(std::filesystem::exists(Product("Database/ORI/1.ori")));
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MNG_DB"});
}

// Clio is RENAULT's only original. After its deletion, both make boxes lose RENAULT, and the
// originals list and the note are emptied.
TEST_F(ManagePanelsTest, DeletingTheLastOriginalOfAMakeRemovesTheMake) {
  SelectOriginal("RENAULT", "clio15dci_edc15c3.bin");
  form_->Btn_Del_Ori->Click();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1039)});
  EXPECT_EQ(Scalar("select count(*) from ORI where ID_ORI = 4;"), 0);
  EXPECT_FALSE(std::filesystem::exists(Product("Database/ORI/4.ori")));
  const std::vector<std::string> makes{"<Seleziona>", "FIAT", "VOLKSWAGEN"};
  EXPECT_EQ(Entries(form_->MarcaDB), makes);
  EXPECT_EQ(Entries(form_->MarcaORI), makes);
  EXPECT_EQ(form_->DBListORI->Items->Count(), 0);
  EXPECT_TRUE(MemoText(form_->MemoDesc).empty());
  EXPECT_FALSE(form_->BTN_db_search->Enabled);
  EXPECT_TRUE(EnabledOriginalButtons().empty());
}

TEST_F(ManagePanelsTest, DeletingARowWhoseStoredFileCannotGoNamesTheFile) {
  const std::string stored = "K:\\QEL_Korvella\\Database\\ORI\\4.ori";
  SelectOriginal("RENAULT", "clio15dci_edc15c3.bin");
  // A read-only stored file cannot be removed, so the message names its path instead of the
  // success string 1039.
  ASSERT_TRUE(platform::SetFileAttributesA(stored.c_str(), platform::FILE_ATTRIBUTE_READONLY));
  form_->Btn_Del_Ori->Click();
  const auto shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0], Str(1039));
  EXPECT_NE(shown[0].find(stored), std::string::npos) << shown[0];
  // The database row is removed before the file, so here the row is gone while 4.ori stays on the
  // drive.
  EXPECT_EQ(Scalar("select count(*) from ORI where ID_ORI = 4;"), 0) << "the row goes first";
  EXPECT_TRUE(std::filesystem::exists(Product("Database/ORI/4.ori")));
}

TEST_F(ManagePanelsTest, ChiudiEmptiesTheOriginalsPanel) {
  SelectOriginal("FIAT", "punto_rossi.bin");
  // Chiudi hides every panel and sets both boxes back to their first entry.
  form_->BTN_Close->Click();
  EXPECT_TRUE(VisiblePanels().empty());
  EXPECT_EQ(form_->MarcaDB->ItemIndex, 0);
  EXPECT_EQ(form_->ModelloDB->ItemIndex, 0);
  EXPECT_EQ(form_->DBListORI->Items->Count(), 0);
  EXPECT_TRUE(MemoText(form_->MemoDesc).empty());
  EXPECT_TRUE(EnabledOriginalButtons().empty());
}

// ---- export -------------------------------------------------------------------------------

TEST_F(ManagePanelsTest, ExportWritesTheRegisteredBytesUnderTheRowsName) {
  // Fixture tables of the demo's stored originals and modified files. The expected bytes are what
  // was registered, not the stored form.
  const auto& ori = fixture::Originals();
  const auto& mod = fixture::Modified();
  struct Case {
    const char* what;
    std::function<void()> select;
    bool original; // else a modified file
    // The name the save dialog proposes is the row's caption.
    const char* proposed;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"stored original archive", [this] { SelectOriginal("FIAT", "punto_rossi.bin"); }, true, "punto_rossi.bin",
       fixture::OriginalBytes(ori[0])},
      {"plain stored original, folder marker", [this] { SelectOriginal("VOLKSWAGEN", "2.ori"); }, true, "2.ori",
       fixture::OriginalBytes(ori[1])},
      {"stored modified archive", [this] { SelectModified("punto_rossi_stage1.bin"); }, false,
       "punto_rossi_stage1.bin", fixture::ModifiedBytes(mod[0])},
      {"plain stored modified file", [this] { SelectModified("punto_rossi_lim.bin"); }, false,
       "punto_rossi_lim.bin", fixture::ModifiedBytes(mod[1])},
      {"plain modified file, folder marker", [this] { SelectModified("5.mod", "VOLKSWAGEN", "2.ori"); }, false,
       "5.mod", fixture::ModifiedBytes(mod[2])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    c.select();
    // The button depends on the row's kind: BTN_Export for an original, BTN_DB_MOD_EXP for a
    // modified file.
    EXPECT_EQ(ExportTo(c.original ? form_->BTN_Export : form_->BTN_DB_MOD_EXP, "exported.bin"), c.proposed);
    EXPECT_EQ(ReadHost(DriveFolder() / "out" / "exported.bin"), c.bytes);
    EXPECT_TRUE(TakeMessages().empty());
  }
}

TEST_F(ManagePanelsTest, StoredFileShorterThanTwoBytesIsExportedAsItIs) {
  // A 0-byte file and a 1-byte file holding 'P', the first of the two bytes the "no archive after
  // PK" case starts with. Both must come out unchanged.
  for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'P'}}) {
    SCOPED_TRACE(bytes.size());
    Restart();
    fixture::WriteFile(Product("Database/ORI/4.ori"), bytes);
    SelectOriginal("RENAULT", "clio15dci_edc15c3.bin");
    ExportTo(form_->BTN_Export, "short.bin");
    EXPECT_TRUE(std::filesystem::exists(DriveFolder() / "out" / "short.bin"));
    EXPECT_EQ(ReadHost(DriveFolder() / "out" / "short.bin"), bytes);
  }
}

TEST_F(ManagePanelsTest, CancelledSaveDialogWritesNothing) {
  SelectOriginal("FIAT", "punto_rossi.bin");
  // A cancelled dialog must leave no folder and no message. Because ExportTo is not used here, the
  // "out" folder is never made.
  user_.PushSaveCancel();
  form_->BTN_Export->Click();
  EXPECT_TRUE(SaveDialogShown());
  EXPECT_FALSE(std::filesystem::exists(DriveFolder() / "out"));
  EXPECT_TRUE(TakeMessages().empty());
}

// An entry that cannot be extracted: nothing is written, not even over the file chosen
// earlier, the save dialog is not offered, and string 1025 carries the facade's reason.
TEST_F(ManagePanelsTest, EntryThatCannotBeExtractedWritesNothing) {
  const auto bytes = fixture::OriginalBytes(fixture::Originals()[2]);
  auto damaged = fixture::OneEntryZip("4.ori", bytes);
  // One byte is flipped so the archive still opens but its entry data no longer decodes.
  damaged[60] ^= 0x5A; // inside the deflated data
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;
  } cases[] = {
      {"entry of another name", fixture::OneEntryZip("9.ori", bytes)},
      {"damaged entry data", damaged},
      {"no archive after PK", {'P', 'K', 0, 0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    fixture::WriteFile(Product("Database/ORI/4.ori"), c.stored);
    fixture::WriteFile(DriveFolder() / "out" / "kept.bin", {'k', 'e', 'e', 'p'});
    SelectOriginal("RENAULT", "clio15dci_edc15c3.bin");
    // Every MessageDlg is answered with Abort. Returning false hands every other kind of window to
    // the queued answers.
    user_.Responder = [](const Interaction::Shown& shown, Interaction::Answer& answer) {
      if (shown.kind != Interaction::Kind::MessageDlg)
        return false;
      answer.result = mrAbort; // the engine's question on a damaged entry
      return true;
    };
    // A save answer is queued even though no dialog is expected. The earlier kept.bin shows that
    // nothing is written over the file anyway.
    user_.PushSave("K:\\out\\kept.bin");
    form_->BTN_Export->Click();
    // The responder is dropped before the next case so it answers only this export.
    user_.Responder = nullptr;
    std::vector<std::string> boxes;
    // Only MessageBox texts are counted, leaving out the engine's MessageDlg question; the last
    // box must carry 1025.
    for (const auto& shown : Shown())
      if (shown.kind == Interaction::Kind::MessageBox)
        boxes.push_back(shown.text);
    ASSERT_FALSE(boxes.empty());
    const std::string prefix = Str(1025) + " ";
    EXPECT_EQ(boxes.back().substr(0, prefix.size()), prefix);
    // Something must follow the prefix: the reason the facade gives.
    EXPECT_GT(boxes.back().size(), prefix.size());
    EXPECT_FALSE(SaveDialogShown());
    EXPECT_EQ(ReadHost(DriveFolder() / "out" / "kept.bin"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  }
}

TEST_F(ManagePanelsTest, FailedWriteOfTheChosenFileIsReportedAndLeavesNoPart) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* target;
  } cases[] = {
      {"missing folder", [] {}, "K:\\nowhere\\x.bin"},
      {"disk full", [] { platform::sim::SetFreeSpaceLimit('K', 4096); }, "K:\\out\\x.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    std::filesystem::create_directories(DriveFolder() / "out");
    SelectOriginal("FIAT", "punto_rossi.bin");
    c.fault();
    user_.PushSave(c.target);
    form_->BTN_Export->Click();
    // The limit is lifted right after the click, so it touches only this export.
    platform::sim::ClearFreeSpaceLimit('K');
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    const std::string prefix = Str(1025) + " ";
    EXPECT_EQ(shown[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(shown[0].size(), prefix.size());
    // HostPath maps the Windows target to the host file; a failed write must leave not even part
    // of it.
    EXPECT_FALSE(std::filesystem::exists(platform::sim::HostPath(c.target)));
  }
}

// ---- the modified files of an original ----------------------------------------------------

TEST_F(ManagePanelsTest, ModifiedFilesPanelShowsTheOriginalAndItsFiles) {
  struct Case {
    const char* make;
    const char* original;
    const char* driver, *name, *date, *note;
    // driver is "NOMEFILE - DESCRIZIONE" of the original's driver. Each row holds the note, the
    // date and the modified file's id, with image 1 and tag 0.
    std::vector<Row> rows;
  } cases[] = {
      {"FIAT", "punto_rossi.bin", "FI_PUNTO12_IAW59F - Punto 1.2 8V Marelli IAW 59F", "punto_rossi.bin",
       "2025-03-14 10:22:05", "Punto cliente Rossi, originale",
       {{"punto_rossi_stage1.bin", {"Stage 1, +12% coppia", "2025-03-15 11:02:44", "1"}, 1},
        {"punto_rossi_lim.bin", {"Limitatore rimosso", "2025-04-01 18:30:00", "2"}, 1}}},
      {"VOLKSWAGEN", "2.ori", "USR_GOLF4_ECO - Golf IV 1.9 TDI risparmio", "2.ori", "2024-11-02 16:40:51",
       "Golf officina Bianchi", {{"5.mod", {"EGR disattivata", "2024-11-03 08:15:27", "5"}, 1}}},
      {"RENAULT", "clio15dci_edc15c3.bin", "RN_CLIO15DCI_EDC15C3 - Clio II 1.5 dCi 65cv", "clio15dci_edc15c3.bin",
       "2025-06-30 09:05:12", "Clio 1.5 dCi, lettura OBD", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    Restart();
    SelectOriginal(c.make, c.original);
    // The handler is called directly with the button as sender instead of through Click.
    form_->BTN_Show_ModClick(form_->BTN_Show_Mod);
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MNG_DB_MOD"});
    EXPECT_EQ(form_->TE_DB_MNG_MOD->Text.Get(), c.driver);
    EXPECT_EQ(form_->TE_DB_MNG_ORI->Text.Get(), c.name);
    EXPECT_EQ(form_->TE_DB_MNG_LASTMOD->Text.Get(), c.date);
    EXPECT_EQ(MemoText(form_->Memo_Desc_ori_Db), c.note);
    EXPECT_EQ(Rows(form_->MOD_LIST), c.rows);
    // Both buttons wait for a modified row to be selected.
    EXPECT_FALSE(form_->BTN_DB_MOD_EXP->Enabled);
    EXPECT_FALSE(form_->BTN_DEL_MOD->Enabled);
  }
}

TEST_F(ManagePanelsTest, VanishedOriginalKeepsThePanelAsItWas) {
  SelectModified("punto_rossi_lim.bin");
  // Button6 is the modified panel's Chiudi. The original's row is then deleted behind the window's
  // back.
  form_->Button6->Click();
  Execute("delete from ORI where ID_ORI = 1;");
  form_->BTN_Show_Mod->Click();
  // String 1038 reports the vanished original. The panel keeps its earlier texts and both rows.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1038)});
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MNG_DB_MOD"});
  EXPECT_EQ(form_->TE_DB_MNG_ORI->Text.Get(), "punto_rossi.bin");
  EXPECT_EQ(form_->MOD_LIST->Items->Count(), 2);
}

TEST_F(ManagePanelsTest, ModifiedFileWithoutItsStoredFileCanBeNeitherExportedNorDeleted) {
  std::filesystem::remove(Product("Database/MOD/2.mod"));
  SelectModified("punto_rossi_lim.bin");
  // A row whose stored file is missing gets image 0, and neither export nor deletion is offered
  // for it.
  EXPECT_EQ(form_->MOD_LIST->Selected()->ImageIndex, 0);
  EXPECT_FALSE(form_->BTN_DB_MOD_EXP->Enabled);
  EXPECT_FALSE(form_->BTN_DEL_MOD->Enabled);
  SelectRow(form_->MOD_LIST, "punto_rossi_stage1.bin");
  EXPECT_TRUE(form_->BTN_DB_MOD_EXP->Enabled);
  EXPECT_TRUE(form_->BTN_DEL_MOD->Enabled);
  form_->MOD_LIST->SetSelected(nullptr);
  EXPECT_FALSE(form_->BTN_DB_MOD_EXP->Enabled);
  EXPECT_FALSE(form_->BTN_DEL_MOD->Enabled);
}

TEST_F(ManagePanelsTest, DeletingAModifiedFileRemovesRowAndFileAndRefreshesTheList) {
  SelectModified("punto_rossi_lim.bin");
  form_->BTN_DEL_MOD->Click();
  // After 1039 the list is filled again from the database. Only the stage 1 row remains, and
  // nothing is selected, so both buttons are off.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1039)});
  EXPECT_EQ(Scalar("select count(*) from MOD where ID_MOD = 2;"), 0);
  EXPECT_FALSE(std::filesystem::exists(Product("Database/MOD/2.mod")));
  EXPECT_EQ(Rows(form_->MOD_LIST),
            (std::vector<Row>{{"punto_rossi_stage1.bin", {"Stage 1, +12% coppia", "2025-03-15 11:02:44", "1"}, 1}}));
  EXPECT_FALSE(form_->BTN_DB_MOD_EXP->Enabled);
  EXPECT_FALSE(form_->BTN_DEL_MOD->Enabled);
}

TEST_F(ManagePanelsTest, DeletingAModifiedFileWhoseStoredFileCannotGoNamesTheFile) {
  const std::string stored = "K:\\QEL_Korvella\\Database\\MOD\\2.mod";
  SelectModified("punto_rossi_lim.bin");
  ASSERT_TRUE(platform::SetFileAttributesA(stored.c_str(), platform::FILE_ATTRIBUTE_READONLY));
  form_->BTN_DEL_MOD->Click();
  const auto shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(stored), std::string::npos) << shown[0];
  EXPECT_EQ(Scalar("select count(*) from MOD where ID_MOD = 2;"), 0);
  EXPECT_TRUE(std::filesystem::exists(Product("Database/MOD/2.mod")));
  // The list is still refreshed even though the file could not be removed.
  EXPECT_EQ(form_->MOD_LIST->Items->Count(), 1);
}

TEST_F(ManagePanelsTest, ChiudiReturnsToTheOriginalsAsTheyWereLeft) {
  SelectModified("punto_rossi_lim.bin");
  form_->Button6->Click();
  // Back on PNL_MNG_DB, the selection, the buttons and the note are kept as they were left.
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MNG_DB"});
  ASSERT_NE(form_->DBListORI->Selected(), nullptr);
  EXPECT_EQ(form_->DBListORI->Selected()->Caption, "punto_rossi.bin");
  EXPECT_EQ(EnabledOriginalButtons(), (std::vector<std::string>{"BTN_Export", "BTN_Show_Mod", "Btn_Del_Ori"}));
  EXPECT_EQ(MemoText(form_->MemoDesc), "Punto cliente Rossi, originale");
}

// ---- ids and the round trip ---------------------------------------------------------------

TEST_F(ManagePanelsTest, TheHighestModifiedIdIsGivenAgainAfterItsDeletion) {
  for (int round = 0; round < 2; ++round) {
    // The tuned sample is registered as a modified file of punto_rossi.bin. The demo's highest
    // modified id is 5, so it gets 6.
    SearchOriginalsFor(SamplePath(kTuned));
    SelectRow(form_->OriList, "punto_rossi.bin");
    form_->BTN_Reg_mod->Click();
    form_->BTN_DBMOD->Click();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)}) << round;
    EXPECT_EQ(Scalar("select max(ID_MOD) from MOD;"), 6) << round;
    // The modified row takes the sample's own file name as its caption.
    SelectModified(fixture::Samples()[kTuned].fileName);
    form_->BTN_DEL_MOD->Click();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1039)}) << round;
    // Once 6 has been deleted, the second round must be given 6 again.
    EXPECT_FALSE(std::filesystem::exists(Product("Database/MOD/6.mod"))) << round;
  }
}

TEST_F(ManagePanelsTest, RoundTripGivesBackTheRegisteredBytes) {
  // Registering the Punto sample gives original id 5, stored as "5.ori". The tuned sample is then
  // registered against it as modified id 6.
  RegisterOriginal(SamplePath(kPunto), "FI_PUNTO12_IAW59F");
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});
  ASSERT_EQ(Scalar("select count(*) from ORI where ID_ORI = 5 and NOMEFILE = '5.ori';"), 1);

  SearchOriginalsFor(SamplePath(kTuned));
  SelectRow(form_->OriList, fixture::Samples()[kPunto].fileName);
  form_->BTN_Reg_mod->Click();
  form_->BTN_DBMOD->Click();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});
  ASSERT_EQ(Scalar("select count(*) from MOD where ID_MOD = 6 and ID_ORI = 5;"), 1);

  SelectOriginal("FIAT", fixture::Samples()[kPunto].fileName);
  EXPECT_EQ(ExportTo(form_->BTN_Export, "ori.bin"), fixture::Samples()[kPunto].fileName);
  // Both exports must match the sample files byte for byte.
  EXPECT_EQ(ReadHost(DriveFolder() / "out" / "ori.bin"), ReadHost(Sample(kPunto)));
  form_->BTN_Show_Mod->Click();
  SelectRow(form_->MOD_LIST, fixture::Samples()[kTuned].fileName);
  EXPECT_EQ(ExportTo(form_->BTN_DB_MOD_EXP, "mod.bin"), fixture::Samples()[kTuned].fileName);
  EXPECT_EQ(ReadHost(DriveFolder() / "out" / "mod.bin"), ReadHost(Sample(kTuned)));

  for (const char* stored : {"Database/ORI/5.ori", "Database/MOD/6.mod"}) {
    const std::string file = Product(stored).string();
    SCOPED_TRACE(file);
    // Capture runs a shell command and answers its output. Two independent archive tools must
    // accept each stored file.
    EXPECT_NE(Capture("unzip -t '" + file + "' 2>&1").find("No errors detected"), std::string::npos);
    EXPECT_NE(Capture("7z t '" + file + "' 2>&1").find("Everything is Ok"), std::string::npos);
    const std::string name = std::filesystem::path(file).filename().string();
    // unzip -Z1 lists one entry name per line, so each stored archive must hold exactly one entry
    // named like the stored file.
    EXPECT_EQ(Capture("unzip -Z1 '" + file + "'"), name + "\n");
  }
}

} // namespace
