// The modified-file panels of the Database Management window on the headless backend:
// choosing the file, the make and model of its original, the list of originals, opening
// the registration, and storing the file with its MOD row, with the faults of the drive
// and of the database that must leave nothing behind.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "archive/TavroZip.h"
#include "classlib/StringTable.h"
#include "data/Hash_Rsa_Utility.h"
#include "platform/Files.h"
#include "tests/catalogue/PanelsFixture.h"

namespace {

using dbform_test::PanelsTest;
using dbform_test::ReadHost;
using dbform_test::Row;

// Index into the fixture's samples, used as the file to register: the three MOD rows of the
// fixture leave it unregistered, and a successful registration stores it as ID_MOD 6, 6.mod.
constexpr int kTuned = 5; // the sample that is no registered file yet
// Entry 0 of both the make and the model box; choosing it by index empties the models and disables
// the model box and the search button.
const char* const kSelect = "<Seleziona>";

// An expected OriList row: the caption, four subitems ending with the ID_ORI as text, then the
// image index, which is 1 only when the driver is downloaded and both its file and the stored
// original exist.
Row PuntoRow() {
  return {"punto_rossi.bin", {"Punto 1.2 8V Marelli IAW 59F", "FI_PUNTO12_IAW59F", "2025-03-14 10:22:05", "1"}, 1};
}
// Its driver is a user driver that was never downloaded, so the image is 0; ID_ORI "2" puts it
// between Punto and Clio once the full list is sorted.
Row GolfRow() {
  return {"2.ori", {"Golf IV 1.9 TDI risparmio", "USR_GOLF4_ECO", "2024-11-02 16:40:51", "2"}, 0};
}
// Listed only when no make filters the search, as in the last step of
// ListOfOriginalsFiltersByMakeAndModel.
Row ClioRow() {
  return {"clio15dci_edc15c3.bin", {"Clio II 1.5 dCi 65cv", "RN_CLIO15DCI_EDC15C3", "2025-06-30 09:05:12", "4"}, 1};
}
// The placeholder row with an empty caption and a single subitem; selecting it must not enable
// registration.
Row NoOriginalRow() { return {"", {"Nessun file originale trovato."}, 0}; }

// Expected value of both form_->ModMd5 and the MD5 column, hashed over the whole buffer.
std::string Md5Of(const std::vector<std::uint8_t>& bytes) {
  return MD5TextOf(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Adds to PanelsTest's form_ the steps that reach PNL_MOD2 and a count of MOD rows.
class ModPanelsTest : public PanelsTest {
protected:
  // PNL_MOD2 opened for the tuned sample against the Punto original.
  void OpenRegistration() {
    // Fills PNL_MOD and lists the originals that match the file; only selecting a real row enables
    // BTN_Reg_mod.
    SearchOriginalsFor(SamplePath(kTuned));
    SelectRow(form_->OriList, "punto_rossi.bin");
    form_->BTN_Reg_mod->Click();
  }

  // The fixture holds three MOD rows, so 3 means nothing was written and 4 means exactly one
  // registration succeeded.
  int ModRows() { return Scalar("select count(*) from MOD;"); }
};

// ---- choosing the file --------------------------------------------------------------------

TEST_F(ModPanelsTest, ChoosingTheModifiedFileRefusesOnlyRegisteredModifiedFiles) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"a new file", fixture::SampleBytes(kTuned), true},
      {"a registered modified file", fixture::ModifiedBytes(fixture::Modified()[0]), false},
      {"a registered original", fixture::OriginalBytes(fixture::Originals()[0]), true},
      {"an empty file", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh window for each case, so the path, hash and enabled boxes of one case cannot carry
    // into the next.
    form_ = OpenWindow();
    const std::string file = PutFile("chosen.bin", c.bytes);
    // ChooseFile and CancelFileDialog set the outcome of the open dialog that the next Button2
    // click shows.
    form_->BTN_DB_MOD->Click();
    ChooseFile(file);
    form_->Button2->Click();
    // The hash is taken before the refusal check, so ModMd5 is set even for a refused file and for
    // the empty one.
    EXPECT_EQ(form_->ModMd5, Md5Of(c.bytes));
    // Only a file already registered as modified is refused; a registered original is accepted as
    // a modified file.
    EXPECT_EQ(form_->TB_MOD_FILE->Text.Get(), c.accepted ? file : "");
    EXPECT_EQ(form_->MarcaORI->Enabled, c.accepted);
    EXPECT_EQ(TakeMessages(), c.accepted ? std::vector<std::string>{}
                                         : std::vector<std::string>{Str(1031)});
  }
}

TEST_F(ModPanelsTest, CancellingTheOpenDialogChangesNothing) {
  // Starts from a complete search, so the check covers the path, the hash and the listed rows all
  // at once.
  SearchOriginalsFor(SamplePath(kTuned));
  const std::string md5 = form_->ModMd5;
  CancelFileDialog();
  form_->Button2->Click();
  EXPECT_EQ(form_->TB_MOD_FILE->Text.Get(), SamplePath(kTuned));
  EXPECT_EQ(form_->ModMd5, md5);
  EXPECT_EQ(Rows(form_->OriList), std::vector<Row>{PuntoRow()});
  EXPECT_TRUE(TakeMessages().empty());
}

// ---- make, model and the list of originals ------------------------------------------------

TEST_F(ModPanelsTest, MakeChangeListsTheModelsOfMakesWithOriginals) {
  // Only makes that have originals appear, in this order, after the placeholder.
  ASSERT_EQ(Entries(form_->MarcaORI), (std::vector<std::string>{kSelect, "FIAT", "RENAULT", "VOLKSWAGEN"}));
  struct Case {
    const char* what;
    std::function<void(TComboBox*)> choose;
    std::vector<std::string> models;
    bool enabled;
  } cases[] = {
      {"a listed make", [](TComboBox* b) { b->UserSelect(1); }, {kSelect, "PUNTO 1.2 8V"}, true},
      {"the first entry", [](TComboBox* b) { b->UserSelect(0); }, {kSelect}, false},
      {"a typed make that is listed", [](TComboBox* b) { b->UserSetText("RENAULT"); }, {kSelect, "CLIO II 1.5 DCI"}, true},
      {"a typed make that is not", [](TComboBox* b) { b->UserSetText("OPEL"); }, {kSelect}, true},
  };
  // The panel is opened once and the cases run in order on the same boxes, so each choice replaces
  // the one before it.
  form_->BTN_DB_MOD->Click();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.choose(form_->MarcaORI);
    EXPECT_EQ(Entries(form_->ModelloORI), c.models);
    EXPECT_EQ(form_->ModelloORI->ItemIndex, 0);
    // A typed make that is not listed still enables the model box and the search button, unlike
    // choosing entry 0, which disables both.
    EXPECT_EQ(form_->ModelloORI->Enabled, c.enabled);
    EXPECT_EQ(form_->BTN_Ori_search->Enabled, c.enabled);
  }
}

TEST_F(ModPanelsTest, ListOfOriginalsFiltersByMakeAndModel) {
  struct Case {
    const char* what;
    const char* make; // typed
    int model;        // entry of ModelloORI
    std::vector<Row> rows;
  } cases[] = {
      {"make", "FIAT", 0, {PuntoRow()}},
      {"make and model", "FIAT", 1, {PuntoRow()}},
      {"user driver not downloaded", "VOLKSWAGEN", 0, {GolfRow()}},
      {"typed make without originals", "OPEL", 0, {NoOriginalRow()}},
      {"make in another letter case", "fiat", 0, {NoOriginalRow()}},
  };
  form_->BTN_DB_MOD->Click();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_->MarcaORI->UserSetText(c.make);
    // Set directly rather than by a user selection; entry 1 is the single model listed for FIAT.
    form_->ModelloORI->ItemIndex = c.model;
    form_->BTN_Ori_search->Click();
    EXPECT_EQ(Rows(form_->OriList), c.rows);
    // After each search the progress panel is hidden and no row is selected, so registration stays
    // disabled.
    EXPECT_FALSE(form_->PNL_search_ori->Visible);
    EXPECT_FALSE(form_->BTN_Reg_mod->Enabled);
  }
  // Without a make every original is listed.
  form_->MarcaORI->UserSelect(0);
  // The handler is called directly because choosing entry 0 disables BTN_Ori_search, so a Click
  // could not reach it.
  form_->BTN_Ori_searchClick(form_->BTN_Ori_search);
  auto rows = Rows(form_->OriList);
  // The listing order is not asserted; sorting by the ID_ORI text gives "1" < "2" < "4", which
  // holds only while every id has one digit.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.subItems[3] < b.subItems[3]; });
  EXPECT_EQ(rows, (std::vector<Row>{PuntoRow(), GolfRow(), ClioRow()}));
}

TEST_F(ModPanelsTest, RowImageNeedsTheDownloadedDriverFileAndTheStoredOriginal) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int image;
  } cases[] = {
      {"all present", [] {}, 1},
      {"stored original missing", [this] { std::filesystem::remove(Product("Database/ORI/1.ori")); }, 0},
      {"driver file missing", [this] { std::filesystem::remove(Product("Database/DRK/FI_PUNTO12_IAW59F.DRK")); }, 0},
      {"driver not downloaded", [this] { Execute("update DRIVERS set DOWNLOADED = 'true' where NOMEFILE = 'FI_PUNTO12_IAW59F';"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from Restart and makes exactly one change, so only that change can clear
    // the image.
    Restart();
    c.change();
    SearchOriginalsFor(SamplePath(kTuned));
    // Checked before Item(0) so that an empty list stops the case instead of reading a row that is
    // not there.
    ASSERT_EQ(form_->OriList->Items->Count(), 1);
    EXPECT_EQ(form_->OriList->Items->Item(0)->ImageIndex, c.image);
  }
}

TEST_F(ModPanelsTest, OnlyARealRowEnablesRegistration) {
  SearchOriginalsFor(SamplePath(kTuned));
  SelectRow(form_->OriList, "punto_rossi.bin");
  EXPECT_TRUE(form_->BTN_Reg_mod->Enabled);
  form_->MarcaORI->UserSetText("OPEL");
  form_->BTN_Ori_search->Click();
  EXPECT_FALSE(form_->BTN_Reg_mod->Enabled) << "refilling the list leaves no row selected";
  form_->OriList->UserSelect(0);
  EXPECT_FALSE(form_->BTN_Reg_mod->Enabled) << "the placeholder row is no original";
}

TEST_F(ModPanelsTest, InterrompiStopsTheListAndALeftOverStopDoesNot) {
  // TickingForm gives a hook that runs while each row is processed, so a Stop click can land
  // inside a search.
  auto* form = OpenWindow<dbform_test::TickingForm>();
  form->BTN_DB_MOD->Click();

  // A stop flag left over from an earlier search must not cut the next one short: all three
  // originals are still listed.
  form->StopSearch = true; // left set by an interrupted driver search
  form->BTN_Ori_searchClick(form->BTN_Ori_search);
  EXPECT_EQ(form->OriList->Items->Count(), 3);

  // "Interrompi" pressed while the first row is in.
  form->OnEachProcessing([form](int) {
    // Pressed during the first row; the search ends after that row, as the count of 1 below shows.
    form->BTN_Stop->Click();
    return false;
  });
  form->BTN_Ori_searchClick(form->BTN_Ori_search);
  EXPECT_EQ(form->OriList->Items->Count(), 1);
  // The single row kept is a real original, not the placeholder with its empty caption.
  EXPECT_FALSE(form->OriList->Items->Item(0)->Caption.empty());
  EXPECT_FALSE(form->PNL_search_ori->Visible);
}

TEST_F(ModPanelsTest, AnnullaResetsTheSearchPanel) {
  SearchOriginalsFor(SamplePath(kTuned));
  SelectRow(form_->OriList, "punto_rossi.bin");
  form_->BTN_ANNULLA->Click();
  EXPECT_TRUE(VisiblePanels().empty());
  EXPECT_TRUE(form_->TB_MOD_FILE->Text.empty());
  EXPECT_EQ(form_->MarcaORI->ItemIndex, 0);
  EXPECT_EQ(form_->ModelloORI->ItemIndex, 0);
  // Annulla empties the values but keeps the make box enabled, while the search and registration
  // buttons are disabled.
  EXPECT_TRUE(form_->MarcaORI->Enabled) << "the boxes keep their enabled state";
  EXPECT_FALSE(form_->BTN_Ori_search->Enabled);
  EXPECT_FALSE(form_->BTN_Reg_mod->Enabled);
  EXPECT_EQ(form_->OriList->Items->Count(), 0);
}

// ---- the registration panel ---------------------------------------------------------------

TEST_F(ModPanelsTest, RegistrationPanelStartsFromAnEmptyDescriptionAndTheOlderProductsLines) {
  // The older product's folder on the simulated C: drive; its Systab.ini, section CA keyed by the
  // sample's file name, gives the memo's starting lines.
  const std::filesystem::path legacy = std::filesystem::path(platform::sim::DefaultCFolder()) / "HALDEN7";
  const std::string name = fixture::Samples()[kTuned].fileName;
  std::filesystem::create_directories(legacy / "Tabelle");
  std::ofstream(legacy / "Tabelle" / "Systab.ini") << "[CA]\r\n" << name << "=Nota del vecchio programma\r\n";

  OpenRegistration();
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MOD2"});
  EXPECT_EQ(form_->TE_Mod_Name->Text.Get(), SamplePath(kTuned));
  EXPECT_EQ(form_->TE_OriName->Text.Get(), "punto_rossi.bin");
  // The selected row's ID_ORI, kept as text; the stored MOD row holds it as an integer.
  EXPECT_EQ(form_->CurIdOri, "1");
  const std::vector<std::string> legacyLines{"Nota del vecchio programma"};
  EXPECT_EQ(form_->Memo_MOD->Lines->List(), legacyLines);

  // Annulla keeps both panels as they are; the next opening starts afresh.
  form_->Memo_MOD->Lines->SetText("scritto a mano");
  // Button4 leaves PNL_MOD2 and hides every panel without clearing the memo, as the next check
  // shows.
  form_->Button4->Click();
  EXPECT_TRUE(VisiblePanels().empty());
  EXPECT_EQ(MemoText(form_->Memo_MOD), "scritto a mano");
  form_->BTN_DB_MOD->Click();
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MOD"});
  EXPECT_EQ(form_->TB_MOD_FILE->Text.Get(), SamplePath(kTuned));
  ASSERT_NE(form_->OriList->Selected(), nullptr);
  EXPECT_EQ(form_->OriList->Selected()->Caption, "punto_rossi.bin");
  EXPECT_TRUE(form_->BTN_Reg_mod->Enabled);
  form_->BTN_Reg_mod->Click();
  // Opening the registration again replaces the hand-written text with the older product's lines
  // instead of appending below it.
  EXPECT_EQ(form_->Memo_MOD->Lines->List(), legacyLines);
}

TEST_F(ModPanelsTest, RegisteringStoresTheFileAndInsertsItsRow) {
  OpenRegistration();
  form_->Memo_MOD->Lines->SetText("Stage 2\r\nEGR chiusa");
  form_->BTN_DBMOD->Click();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});

  // typeof(ID_ORI) is read to check that the text of CurIdOri was stored as an integer.
  CDbQuery q = Catalogue().query("select ID_MOD, NOMEFILE, ID_ORI, typeof(ID_ORI) as T, NOTE, PATH, MD5, LAST_MOD_DATE "
                        "from MOD where ID_MOD = 6;");
  ASSERT_FALSE(q.eof());
  EXPECT_STREQ(q.textField("NOMEFILE"), "6.mod");
  EXPECT_EQ(q.intField("ID_ORI"), 1);
  EXPECT_STREQ(q.textField("T"), "integer");
  EXPECT_STREQ(q.textField("NOTE"), "Stage 2\r\nEGR chiusa") << "no line break after the last line";
  // PATH keeps only the file name of the source, not its full path.
  EXPECT_STREQ(q.textField("PATH"), fixture::Samples()[kTuned].fileName);
  EXPECT_EQ(q.textField("MD5"), Md5Of(fixture::SampleBytes(kTuned)));
  // 19 characters is the width of a "YYYY-MM-DD hh:mm:ss" stamp such as "2025-03-14 10:22:05".
  EXPECT_EQ(strlen(q.textField("LAST_MOD_DATE")), 19u);
  q.finalize();

  CTavroZip zip;
  TMemoryStream entry;
  // The stored file is an archive whose single entry has the same name as the file and holds the
  // unchanged bytes of the sample.
  ASSERT_TRUE(zip.Open("K:\\QEL_Korvella\\Database\\MOD\\6.mod"));
  EXPECT_TRUE(zip.ExtractEntry(u"6.mod", &entry)) << zip.LastError();
  zip.Close();
  const auto* bytes = static_cast<const std::uint8_t*>(entry.Memory());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + entry.GetSize()), fixture::SampleBytes(kTuned));

  // Back on the emptied search panel, its make box still enabled.
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MOD"});
  EXPECT_TRUE(form_->TB_MOD_FILE->Text.empty());
  EXPECT_EQ(form_->MarcaORI->ItemIndex, 0);
  EXPECT_TRUE(form_->MarcaORI->Enabled);
  EXPECT_FALSE(form_->BTN_Ori_search->Enabled);
  EXPECT_FALSE(form_->BTN_Reg_mod->Enabled);
  EXPECT_EQ(form_->OriList->Items->Count(), 0);
}

TEST_F(ModPanelsTest, FirstModifiedFileOfAnEmptyTableGetsIdOne) {
  Execute("delete from MOD;");
  // The folder is emptied too, so that no leftover 1.mod trips the pre-check that refuses a stored
  // name already taken.
  std::filesystem::remove_all(Product("Database/MOD"));
  std::filesystem::create_directories(Product("Database/MOD"));
  OpenRegistration();
  form_->BTN_DBMOD->Click();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});
  EXPECT_EQ(Scalar("select count(*) from MOD where ID_MOD = 1 and NOMEFILE = '1.mod';"), 1);
  EXPECT_TRUE(std::filesystem::exists(Product("Database/MOD/1.mod")));
}

TEST_F(ModPanelsTest, FailedPreCheckWritesNothingAndLeavesNoPanel) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"no file named", [this] { form_->TE_Mod_Name->Text = ""; }},
      {"the file is gone", [this] { std::filesystem::remove(Sample(kTuned)); }},
      {"the stored file exists", [this] { fixture::WriteFile(Product("Database/MOD/6.mod"), {1, 2, 3}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    OpenRegistration();
    c.change();
    // A snapshot taken before the click, so the case that puts three bytes at 6.mod can show that
    // they are left untouched.
    const auto before = ReadHost(Product("Database/MOD/6.mod"));
    form_->BTN_DBMOD->Click();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1025)});
    // A failed pre-check hides every panel, whereas a failed store keeps PNL_MOD2 open.
    EXPECT_TRUE(VisiblePanels().empty());
    EXPECT_FALSE(form_->PNL_MOD_WARN->Visible);
    EXPECT_EQ(ModRows(), 3);
    EXPECT_EQ(ReadHost(Product("Database/MOD/6.mod")), before);
    EXPECT_EQ(form_->TB_MOD_FILE->Text.Get(), SamplePath(kTuned)) << "PNL_MOD is left as it was";
  }
}

// The archive step fails: no row, no stored file, the facade's reason after string 1025, and
// the panel keeps its fields; once the fault is gone the same id is stored.
TEST_F(ModPanelsTest, FailedStoreInsertsNoRowAndLeavesNoStoredFile) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<void()> mend;
  } cases[] = {
      {"disk full", [] { platform::sim::SetFreeSpaceLimit('K', 2048); }, [] { platform::sim::ClearFreeSpaceLimit('K'); }},
      {"folder missing", [this] { std::filesystem::remove_all(Product("Database/MOD")); },
       [this] { std::filesystem::create_directories(Product("Database/MOD")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    OpenRegistration();
    form_->Memo_MOD->Lines->SetText("da tenere");
    // The fault is applied after the registration is opened, so only the store meets it.
    c.fault();
    form_->BTN_DBMOD->Click();
    const auto shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // The message is string 1025, a space, then the archive facade's own reason, which must not be
    // empty.
    const std::string prefix = Str(1025) + " ";
    EXPECT_EQ(shown[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(shown[0].size(), prefix.size()) << "the facade's failure text follows";
    EXPECT_EQ(ModRows(), 3);
    EXPECT_FALSE(std::filesystem::exists(Product("Database/MOD/6.mod")));
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MOD2"});
    EXPECT_FALSE(form_->PNL_MOD_WARN->Visible);
    EXPECT_EQ(MemoText(form_->Memo_MOD), "da tenere");

    // With the fault removed, the same click stores id 6, so the failed attempt used up no key.
    c.mend();
    form_->BTN_DBMOD->Click();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});
    EXPECT_TRUE(std::filesystem::exists(Product("Database/MOD/6.mod")));
    EXPECT_EQ(ModRows(), 4);
  }
}

// A second connection that holds the write lock: in shared-cache mode the insert is refused
// at once (SQLITE_LOCKED) instead of after the busy timeout.
TEST_F(ModPanelsTest, InsertRefusedByALockLeavesNoStoredFile) {
  // Shared-cache mode makes the locked insert fail at once; it is process-wide, so it is turned
  // off again below.
  ASSERT_EQ(sqlite3_enable_shared_cache(1), SQLITE_OK);
  OpenRegistration();
  {
    // The scope closes the second connection before shared cache is disabled.
    CDbConnection other;
    other.open(platform::DatabaseFileName("K:\\QEL_Korvella\\Database\\qel.db"));
    // An immediate transaction takes the write lock and holds it until the rollback that follows
    // the click.
    other.execute("begin immediate transaction;");
    form_->BTN_DBMOD->Click();
    other.execute("rollback transaction;");
  }
  sqlite3_enable_shared_cache(0);
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1036)});
  EXPECT_EQ(ModRows(), 3);
  // The stored file written before the refused insert is removed, so no stored file is left
  // without its row.
  EXPECT_FALSE(std::filesystem::exists(Product("Database/MOD/6.mod")));
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PNL_MOD2"});

  // With the lock gone, the same registration succeeds and takes id 6.
  form_->BTN_DBMOD->Click();
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Str(1024)});
  EXPECT_TRUE(std::filesystem::exists(Product("Database/MOD/6.mod")));
  EXPECT_EQ(ModRows(), 4);
}

} // namespace
