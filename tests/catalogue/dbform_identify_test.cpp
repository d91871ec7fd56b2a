// Choosing an original and identifying its driver: the demo samples, the identification
// windows at and past the file's end, empty, reversed and negative windows, lower-case
// digests, a 0-byte file, the manual search, "Interrompi " in the middle of a search, the
// images and tags of the rows, and the refusals (1012, 1017, 1019).
#include "tests/catalogue/DbformFixture.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "classlib/Forms.h"

namespace dbform_test {
namespace {

const std::string kSelect = "<Seleziona>";

class IdentifyTest : public DbformTest {
protected:
  // Writes a file of pseudo-random bytes to the drive's Samples folder; answers its bytes.
  std::vector<std::uint8_t> WriteSample(const std::string& name, std::size_t size, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
    fixture::WriteFile(DriveFolder() / "Samples" / name, bytes);
    return bytes;
  }

  // A catalogue driver of the make "PROVA", downloaded, whose driver file is on the drive.
  void AddDriver(const std::string& name, const std::string& description, std::int64_t start, std::int64_t end,
                 const std::string& md5, const char* make = "PROVA") {
    Catalogue().execute(
        "insert into DRIVERS (NOMEFILE, DESCRIZIONE, MARCA, MODELLO, DOWNLOADED, FLAG_USER, SUSPENDED, START_MD5, "
        "END_MD5, MD5, M_CENTRALINA, V_CENTRALINA, N_CENTRALINA, T_EPROM, CKS) "
        "values (?, ?, ?, 'MODELLO', 'True', 'False', 'False', ?, ?, ?, 'M', 'V', 'N', '29F400', 'SI');",
        {name, description, make, start, end, md5});
    fixture::WriteFile(ProductFolder() / "Database" / "DRK" / (name + ".DRK"), {1});
  }

  // The digest text of bytes [begin, end) of the file, the range clamped to the file.
  static std::string Digest(const std::vector<std::uint8_t>& bytes, std::int64_t begin, std::int64_t end) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    begin = std::clamp<std::int64_t>(begin, 0, size);
    end = std::clamp<std::int64_t>(end, begin, size);
    return fixture::DigestOf(bytes, static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
  }

  // Chooses the file with "Apri ORI" on the original-search panel.
  void OpenOriginal(TForm2* f, const std::string& windowsPath) {
    f->BTN_DB_ORI->Click();
    ChooseFile(windowsPath);
    f->BTN_DB_openori->Click();
  }

  static std::vector<std::string> Names(const TListView* list) { return DbformTest::Names(list); }
};

// Every demo sample as "Apri ORI" identifies it: the fitting drivers, sorted by description,
// with their images and tags; a registered sample is refused; an unknown one gets the
// placeholder row and switches the manual search on.
TEST_F(IdentifyTest, TheDemoSamplesFindTheirDrivers) {
  struct Case {
    int sample;
    std::vector<Row> rows;
    std::vector<std::string> messages;
    bool manualAfter;
  };
  const Case cases[] = {
      {0,
       {{"FI_PUNTO12_IAW59F", {"Punto 1.2 8V Marelli IAW 59F", "MARELLI IAW 59F 59F.M5", "27C512", "SI"}, 1, 0},
        {"USR_PUNTO12_STAGE1", {"Punto 1.2 elaborazione utente", "MARELLI IAW 59F 59F.M5", "27C512", "NO"}, 0, 1}},
       {},
       false},
      // Not downloaded, no driver file: image 0 (the suspended twin is never listed).
      {1, {{"VW_GOLF4_19TDI_EDC15P", {"Golf IV 1.9 TDI 101cv", "BOSCH EDC15P 0281010977", "29F400", "SI"}, 0, 0}}, {}, false},
      // Downloaded, but its driver file is missing: image 0.
      {2, {{"AR_147_19JTD_EDC15C7", {"147 1.9 JTD 8V", "BOSCH EDC15C7 0281010455", "29F400", "SI"}, 0, 0}}, {}, false},
      {4, {{"", {Str(1018)}, 0, 0}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    TForm2* f = OpenWindow();
    user_.Clear();
    OpenOriginal(f, SamplePath(c.sample));
    EXPECT_EQ(Rows(f->DrvList), c.rows);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(f->TB_ORI_FILE->Text.Get(), SamplePath(c.sample));
    EXPECT_EQ(f->OriMd5, fixture::DigestOf(fixture::SampleBytes(c.sample), 0, fixture::SampleBytes(c.sample).size()));
    EXPECT_TRUE(f->BTN_Drv_Search->Enabled);
    EXPECT_FALSE(f->BTN_Break->Enabled);
    EXPECT_FALSE(f->Pnl_searching->Visible);
    EXPECT_FALSE(f->BTN_Reg_ori->Enabled);
    EXPECT_EQ(f->CBIgnoreMD5->Checked, c.manualAfter);
    EXPECT_EQ(f->MarcaCB->Enabled, c.manualAfter);
    EXPECT_EQ(f->ModelloCB->Enabled, c.manualAfter);
    EXPECT_EQ(f->SortColumn, 1);
    EXPECT_FALSE(f->SortDescending);
  }
}

// A file already in ORI (the demo's Clio sample is stored as original 4) is refused with
// 1012: its name is removed, and the rows of the earlier search stay.
TEST_F(IdentifyTest, ARegisteredOriginalIsRefused) {
  TForm2* f = OpenWindow();
  OpenOriginal(f, SamplePath(0));
  const std::vector<Row> before = Rows(f->DrvList);
  ASSERT_EQ(before.size(), 2u);
  OpenOriginal(f, SamplePath(3));
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1012)});
  EXPECT_TRUE(f->TB_ORI_FILE->Text.empty());
  EXPECT_EQ(Rows(f->DrvList), before);
  EXPECT_TRUE(f->BTN_Drv_Search->Enabled);
}

// The window [START_MD5, END_MD5) must lie inside the file and not be empty, and its digest
// must equal MD5 exactly. Each driver's MD5 is the digest of the window clamped to the file,
// so a search that clamped instead of passing over would list it.
TEST_F(IdentifyTest, OnlyWindowsInsideTheFileWithTheExactDigestFit) {
  constexpr std::int64_t kSize = 4096;
  const std::vector<std::uint8_t> bytes = WriteSample("edges.bin", kSize);
  struct Case {
    const char* name;
    std::int64_t start, end;
    bool lowerCase;
    bool fits;
  };
  const Case cases[] = {
      {"WHOLE_FILE", 0, kSize, false, true},
      {"ENDS_AT_THE_END", kSize - 16, kSize, false, true},
      {"ONE_BYTE", 100, 101, false, true},
      {"ONE_PAST_THE_END", kSize - 16, kSize + 1, false, false},
      {"EMPTY", 5, 5, false, false},
      {"NEGATIVE_START", -1, 10, false, false},
      {"REVERSED", 10, 5, false, false},
      {"STARTS_AT_THE_END", kSize, kSize + 8, false, false},
      {"LOWER_CASE_DIGEST", 0, 64, true, false},
  };
  std::vector<std::string> fitting;
  for (const Case& c : cases) {
    std::string md5 = Digest(bytes, c.start, c.end);
    if (c.lowerCase)
      std::transform(md5.begin(), md5.end(), md5.begin(), [](char ch) { return char(std::tolower(ch)); });
    // Descriptions sort the rows in table order.
    AddDriver(c.name, std::string("P ") + char('a' + (&c - cases)), c.start, c.end, md5);
    if (c.fits)
      fitting.push_back(c.name);
  }
  TForm2* f = OpenWindow();
  OpenOriginal(f, "K:\\Samples\\edges.bin");
  EXPECT_EQ(Names(f->DrvList), fitting);
  EXPECT_FALSE(f->CBIgnoreMD5->Checked);
}

// A file of 0 bytes fits no window, not even one from 0 to 0.
TEST_F(IdentifyTest, AnEmptyFileFitsNoDriver) {
  WriteSample("empty.bin", 0);
  AddDriver("ZERO_WINDOW", "zero", 0, 0, Digest({}, 0, 0));
  TForm2* f = OpenWindow();
  OpenOriginal(f, "K:\\Samples\\empty.bin");
  EXPECT_EQ(Rows(f->DrvList), (std::vector<Row>{{"", {Str(1018)}, 0, 0}}));
  EXPECT_TRUE(f->CBIgnoreMD5->Checked);
  EXPECT_TRUE(f->MarcaCB->Enabled);
}

// Manual mode lists the non-suspended drivers of the make (and model) without a digest
// test, windowless ones included; without a make it refuses with 1019. A typed make that
// is no entry filters by the typed text.
TEST_F(IdentifyTest, TheManualSearchListsAMakesDrivers) {
  TForm2* f = OpenWindow();
  AddDriver("LANCIA_Y_10", "Y 1.0", -1, -1, "", "LANCIA"); // added after the make box was filled
  CloseCatalogue();
  OpenOriginal(f, SamplePath(4)); // fits nothing: the manual search is switched on
  ASSERT_TRUE(f->CBIgnoreMD5->Checked);
  struct Case {
    const char* make;
    bool typed;
    const char* model; // null: "<Seleziona>"
    std::vector<std::string> names;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"FIAT", false, nullptr, {"FI_BRAVO19_EDC15C7", "FI_PUNTO12_IAW59F", "USR_PUNTO12_STAGE1"}, {}},
      {"FIAT", false, "BRAVO 1.9 JTD", {"FI_BRAVO19_EDC15C7"}, {}},
      {"VOLKSWAGEN", false, nullptr, {"VW_GOLF4_19TDI_EDC15P", "USR_GOLF4_ECO"}, {}},
      {"BMW", false, nullptr, {""}, {}}, // its only driver is suspended
      {"LANCIA", true, nullptr, {"LANCIA_Y_10"}, {}},
      {"<Seleziona>", false, nullptr, {""}, {Str(1019)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.make) + (c.model ? std::string(" ") + c.model : ""));
    user_.Clear();
    if (c.typed)
      f->MarcaCB->UserSetText(c.make);
    else
      f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf(c.make));
    if (c.model)
      f->ModelloCB->UserSelect(f->ModelloCB->Items->IndexOf(c.model));
    f->BTN_Drv_Search->Click();
    EXPECT_EQ(Names(f->DrvList), c.names);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_TRUE(f->CBIgnoreMD5->Checked);
  }
}

// "Interrompi " ends the search after the row at hand: the rows found stay, sorted by
// description; when none was found, the placeholder row comes and manual mode goes on.
TEST_F(IdentifyTest, InterruptingTheSearchKeepsWhatWasFound) {
  const std::vector<std::uint8_t> bytes = WriteSample("many.bin", 1024);
  // Drivers come in table order: fits, fits, does not fit, fits.
  AddDriver("D1", "zz first", 0, 100, Digest(bytes, 0, 100));
  AddDriver("D2", "aa second", 0, 200, Digest(bytes, 0, 200));
  AddDriver("D3", "mm third", 0, 300, std::string(32, '0'));
  AddDriver("D4", "bb fourth", 0, 400, Digest(bytes, 0, 400));
  Catalogue().execute("delete from DRIVERS where MARCA <> 'PROVA';");
  struct Case {
    int stopAfterRows;
    std::vector<std::string> names;
    bool manualAfter;
  };
  const Case cases[] = {
      {2, {"D2", "D1"}, false},
      {3, {"D2", "D1"}, false},
      {4, {"D2", "D4", "D1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAfterRows);
    auto* f = OpenWindow<TickingForm>();
    f->BTN_DB_ORI->Click();
    bool breakEnabled = false, busyShown = false;
    f->OnEachProcessing([&](int n) {
      if (n < c.stopAfterRows)
        return true;
      breakEnabled = f->BTN_Break->Enabled;
      busyShown = f->Pnl_searching->Visible;
      f->BTN_Break->Click();
      return false;
    });
    ChooseFile("K:\\Samples\\many.bin");
    f->BTN_DB_openori->Click();
    EXPECT_TRUE(breakEnabled);
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(Names(f->DrvList), c.names);
    EXPECT_EQ(f->CBIgnoreMD5->Checked, c.manualAfter);
    EXPECT_FALSE(f->BTN_Break->Enabled);
    EXPECT_FALSE(f->Pnl_searching->Visible);
  }

  // Stopped before any fitting row: the placeholder, and the manual search.
  Catalogue().execute("update DRIVERS set MD5 = '0' where NOMEFILE = 'D1';");
  auto* f = OpenWindow<TickingForm>();
  f->BTN_DB_ORI->Click();
  f->OnEachProcessing([&](int) {
    f->BTN_Break->Click();
    return false;
  });
  ChooseFile("K:\\Samples\\many.bin");
  f->BTN_DB_openori->Click();
  EXPECT_EQ(Rows(f->DrvList), (std::vector<Row>{{"", {Str(1018)}, 0, 0}}));
  EXPECT_TRUE(f->CBIgnoreMD5->Checked);
  EXPECT_TRUE(f->MarcaCB->Enabled);

  // The next search clears the stop flag and runs to its end.
  f->CBIgnoreMD5->Click();
  Catalogue().execute("update DRIVERS set MD5 = ? where NOMEFILE = 'D1';", {Digest(bytes, 0, 100)});
  CloseCatalogue();
  f->BTN_Drv_Search->Click();
  EXPECT_EQ(Names(f->DrvList), (std::vector<std::string>{"D2", "D4", "D1"}));
}

// "Cerca Driver" searches again the file that "Apri ORI" chose: 1017 when it has gone or
// none was chosen. A cancelled dialog changes nothing.
TEST_F(IdentifyTest, SearchingAgainNeedsTheChosenFile) {
  TForm2* f = OpenWindow();
  f->BTN_DB_ORI->Click();
  CancelFileDialog();
  f->BTN_DB_openori->Click();
  EXPECT_TRUE(f->TB_ORI_FILE->Text.empty());
  EXPECT_FALSE(f->BTN_Drv_Search->Enabled);
  EXPECT_EQ(f->DrvList->Items->Count(), 0);

  OpenOriginal(f, SamplePath(1));
  ASSERT_EQ(Names(f->DrvList), std::vector<std::string>{"VW_GOLF4_19TDI_EDC15P"});
  f->DrvList->UserSelect(0);
  EXPECT_TRUE(f->BTN_Reg_ori->Enabled);
  f->BTN_Drv_Search->Click();
  EXPECT_EQ(Names(f->DrvList), std::vector<std::string>{"VW_GOLF4_19TDI_EDC15P"});
  EXPECT_FALSE(f->BTN_Reg_ori->Enabled); // the list was emptied and filled again
  EXPECT_TRUE(Messages().empty());

  std::filesystem::remove(DriveFolder() / "Samples" / fixture::Samples()[1].fileName);
  f->BTN_Drv_Search->Click();
  f->TB_ORI_FILE->Text = "";
  f->BTN_Drv_Search->Click();
  EXPECT_EQ(Messages(), (std::vector<std::string>{Str(1017), Str(1017)}));
  EXPECT_EQ(Names(f->DrvList), std::vector<std::string>{"VW_GOLF4_19TDI_EDC15P"});
}

// Unchecking "Ricerca Manuale" closes the two boxes and sets them to "<Seleziona>";
// selecting a row with a name enables "Registra Originale", deselecting it disables it.
TEST_F(IdentifyTest, TheManualBoxAndTheSelectionDriveTheButtons) {
  TForm2* f = OpenWindow();
  OpenOriginal(f, SamplePath(0));
  f->CBIgnoreMD5->Click();
  EXPECT_TRUE(f->MarcaCB->Enabled);
  f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf("FIAT"));
  f->ModelloCB->UserSelect(1);
  f->CBIgnoreMD5->Click();
  EXPECT_FALSE(f->MarcaCB->Enabled);
  EXPECT_FALSE(f->ModelloCB->Enabled);
  EXPECT_EQ(f->MarcaCB->ItemIndex, 0);
  EXPECT_EQ(f->ModelloCB->ItemIndex, 0);
  EXPECT_EQ(f->ModelloCB->Text.Get(), kSelect);

  f->DrvList->UserSelect(1);
  EXPECT_TRUE(f->BTN_Reg_ori->Enabled);
  f->DrvList->UserSelect(-1);
  EXPECT_FALSE(f->BTN_Reg_ori->Enabled);
}

} // namespace
} // namespace dbform_test
