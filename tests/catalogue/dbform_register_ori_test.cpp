// Registering an original: the registration panel with the older product's note and
// description, the booking of a missing driver within the limit of pending requests, the
// stored ECU file and its ORI row, the keys, the pre-check, and the faults of the store and
// of the insert (the disk full, the folder missing, the database locked by a second
// connection).
#include "tests/catalogue/DbformFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

#include "archive/TavroZip.h"
#include "classlib/Classes.h"

namespace dbform_test {
namespace {

// The demo drivers registered against in these tests, by the sample that finds them.
struct Choice {
  int sample;
  const char* driver;
};
const Choice kPresentDriver = {0, "FI_PUNTO12_IAW59F"};  // downloaded, its file present
const Choice kUserDriver = {0, "USR_PUNTO12_STAGE1"};    // not downloaded, but a user driver
const Choice kMissingDriver = {1, "VW_GOLF4_19TDI_EDC15P"}; // a catalogue driver without its file
const Choice kPendingDriver = {2, "AR_147_19JTD_EDC15C7"};  // missing, and a request is pending

class RegisterOriTest : public DbformTest {
protected:
  // Chooses the sample, selects the driver and opens the registration panel.
  TForm2* OpenRegistration(const Choice& choice) {
    TForm2* f = Form() ? Form() : OpenWindow();
    f->BTN_DB_ORI->Click();
    ChooseFile(SamplePath(choice.sample));
    f->BTN_DB_openori->Click();
    const int row = IndexOf(f->DrvList, choice.driver);
    EXPECT_GE(row, 0) << choice.driver;
    f->DrvList->UserSelect(row);
    f->BTN_Reg_ori->Click();
    return f;
  }

  static int IndexOf(const TListView* list, const std::string& name) {
    for (int i = 0; i < list->Items->Count(); ++i)
      if (list->Items->Item(i)->Caption == name)
        return i;
    return -1;
  }

  int Count(const char* sql) {
    CDbQuery q = Catalogue().query(sql);
    return q.intField(0);
  }
  int PendingRequests() { return Count("select count(*) from DRV_DOWNLOAD where DOWNLOADED = 'False' and ERROR = 'False';"); }
  int Requests() { return Count("select count(*) from DRV_DOWNLOAD;"); }
  int Originals() { return Count("select count(*) from ORI;"); }

  void AddPendingRequests(int n) {
    for (int i = 0; i < n; ++i)
      Catalogue().execute("insert into DRV_DOWNLOAD values (100 + ?, 'OTHER_' || ?, 'False', 'False', '2025-01-01');",
                          {i, i});
    CloseCatalogue();
  }

  std::filesystem::path StoredOriginal(int id) const {
    return ProductFolder() / "Database" / "ORI" / (std::to_string(id) + ".ori");
  }

  // The entry of a stored ECU file, read back through the archive facade.
  static std::vector<std::uint8_t> StoredEntry(const std::filesystem::path& stored, const std::string& entry) {
    CTavroZip zip;
    TMemoryStream out;
    EXPECT_TRUE(zip.Open(platform::sim::WindowsPath(stored.string())));
    EXPECT_TRUE(zip.ExtractEntry(AnsiToWide(entry), &out)) << zip.LastError();
    zip.Close();
    const auto* bytes = static_cast<const std::uint8_t*>(out.Memory());
    return std::vector<std::uint8_t>(bytes, bytes + out.Size());
  }

  // A file of the simulated C: drive (the older product's folder lies there).
  static void WriteOnC(const std::string& windowsPath, const std::string& content) {
    const std::filesystem::path host = platform::sim::HostPath(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  static std::vector<std::string> Lines(const TMemo* memo) {
    return std::vector<std::string>(memo->Lines->List().begin(), memo->Lines->List().end());
  }
};

// "OK" stores the file as a one-entry archive named after the next key, inserts its row,
// confirms with 1024 and brings back the emptied search panel.
TEST_F(RegisterOriTest, RegisteringStoresTheFileAndItsRow) {
  TForm2* f = OpenRegistration(kPresentDriver);
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Pnl_ORI2"});
  EXPECT_EQ(f->T_ORI_FILE_2->Text.Get(), SamplePath(0));
  EXPECT_EQ(f->T_DRIVER->Text.Get(), kPresentDriver.driver);
  EXPECT_EQ(Lines(f->Memo_ori_2), (std::vector<std::string>{Str(1026), Str(1027)}));
  EXPECT_TRUE(Messages().empty()); // a present driver books nothing
  f->T_DESC->Lines->Add("Punto cliente Verdi");
  f->T_DESC->Lines->Add("lettura da banco");
  user_.Clear();
  f->BTN_ORI_REG->Click();

  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1024)});
  const std::vector<std::uint8_t> bytes = fixture::SampleBytes(0);
  {
    CDbQuery row = Catalogue().query(
        "select ID_DRIVER, NOTE, NOMEFILE, PATH, MD5, LAST_MOD_DATE from ORI where ID_ORI = 5;");
    ASSERT_FALSE(row.eof());
    EXPECT_STREQ(row.textField("ID_DRIVER"), kPresentDriver.driver);
    EXPECT_STREQ(row.textField("NOTE"), "Punto cliente Verdi\r\nlettura da banco");
    EXPECT_STREQ(row.textField("NOMEFILE"), "5.ori");
    EXPECT_STREQ(row.textField("PATH"), fixture::Samples()[0].fileName);
    EXPECT_EQ(row.textField("MD5"), fixture::DigestOf(bytes, 0, bytes.size()));
    EXPECT_EQ(std::string(row.textField("LAST_MOD_DATE")).size(), 19u);
  }
  EXPECT_EQ(StoredEntry(StoredOriginal(5), "5.ori"), bytes);
  const std::string stored = StoredOriginal(5).string();
  EXPECT_EQ(std::system(("unzip -tqq '" + stored + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system(("unzip -Z1 '" + stored + "' | grep -qx 5.ori").c_str()), 0);
  EXPECT_EQ(std::system(("7z t '" + stored + "' >/dev/null 2>&1").c_str()), 0);

  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Pnl_ORI1"});
  EXPECT_TRUE(f->TB_ORI_FILE->Text.empty());
  EXPECT_EQ(f->DrvList->Items->Count(), 0);
  EXPECT_FALSE(f->BTN_Reg_ori->Enabled);
  EXPECT_FALSE(f->BTN_Drv_Search->Enabled);
  EXPECT_TRUE(f->T_ORI_FILE_2->Text.empty());
  EXPECT_TRUE(f->T_DRIVER->Text.empty());
  EXPECT_EQ(f->T_DESC->Lines->Count(), 0);
  EXPECT_FALSE(f->PNL_REG_ORI->Visible);

  // The file now refuses itself.
  user_.Clear();
  ChooseFile(SamplePath(0));
  f->BTN_DB_openori->Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1012)});
}

// The key is the largest ID_ORI plus one: 1 in an empty table, and the key of a deleted
// highest row is given again.
TEST_F(RegisterOriTest, TheNewKeyIsTheLargestPlusOne) {
  struct Case {
    const char* before;
    std::vector<int> storedRemoved; // the stored files of the deleted rows
    int key;
  };
  const Case cases[] = {{"delete from ORI;", {1, 2, 4}, 1}, {"delete from ORI where ID_ORI = 4;", {4}, 3}, {"", {}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    CloseCatalogue();
    fixture::MakeCatalogue(ProductFolder());
    for (int id : c.storedRemoved)
      std::filesystem::remove(StoredOriginal(id));
    Catalogue().execute(c.before);
    OpenWindow();
    TForm2* f = OpenRegistration(kPresentDriver);
    f->BTN_ORI_REG->Click();
    EXPECT_EQ(Messages().back(), Str(1024));
    const std::string name = std::to_string(c.key) + ".ori";
    EXPECT_EQ(StoredEntry(StoredOriginal(c.key), name), fixture::SampleBytes(0));
    CDbQuery row = Catalogue().query("select NOMEFILE from ORI where ID_ORI = ?;", {c.key});
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(row.textField(0), name);
  }
}

// A missing catalogue driver is booked after 1020 unless a request of it is pending; more
// than five pending requests refuse with 1022. A present driver or a user driver books
// nothing and shows nothing. "Cancel" keeps the booking.
TEST_F(RegisterOriTest, AMissingDriverIsBookedWithinTheLimit) {
  struct Case {
    const char* name;
    Choice choice;
    int morePending; // added to the demo's one pending request
    std::vector<std::string> messages;
    bool booked;
  };
  const Case cases[] = {
      {"missing", kMissingDriver, 0, {Str(1020)}, true},
      {"five pending", kMissingDriver, 4, {Str(1020)}, true},
      {"six pending", kMissingDriver, 5, {Str(1022)}, false},
      {"already pending", kPendingDriver, 0, {Str(1020)}, false},
      {"present", kPresentDriver, 0, {}, false},
      {"user driver", kUserDriver, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::MakeCatalogue(ProductFolder());
    AddPendingRequests(c.morePending);
    const int requestsBefore = Requests(), pendingBefore = PendingRequests();
    CloseCatalogue();
    OpenWindow();
    user_.Clear();
    TForm2* f = OpenRegistration(c.choice);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(Requests(), requestsBefore + (c.booked ? 1 : 0));
    EXPECT_EQ(PendingRequests(), pendingBefore + (c.booked ? 1 : 0));
    if (c.booked) {
      CDbQuery request = Catalogue().query(
          "select ID_REQUEST, DOWNLOADED, ERROR, REQUEST_DATE from DRV_DOWNLOAD where ID_DRV_DOWNLOAD = ?;",
          {c.choice.driver});
      ASSERT_FALSE(request.eof());
      EXPECT_EQ(request.intField(0), c.morePending > 0 ? 100 + c.morePending : 4);
      EXPECT_STREQ(request.textField(1), "False");
      EXPECT_STREQ(request.textField(2), "False");
      EXPECT_EQ(std::string(request.textField(3)).size(), 19u);
    }
    CloseCatalogue();
    f->BTN_CANCEL_ORI->Click();
    EXPECT_EQ(Requests(), requestsBefore + (c.booked ? 1 : 0));
    EXPECT_EQ(Originals(), 3);
    CloseCatalogue();
  }
}

// The older product's note (Systab.ini, section CA) and description (the first line of its
// description file) are appended to the description; a long line is cut to 1,048,575
// characters. Leaving the panel by the top bar and opening it again appends below.
TEST_F(RegisterOriTest, TheOlderProductsNoteAndDescriptionFillTheDescription) {
  const std::string sample = fixture::Samples()[0].fileName;
  const std::string profile = "C:\\HALDEN7\\Tabelle\\Systab.ini";
  const std::string description = "C:\\HALDEN7\\FileDesc\\" + sample;
  const std::string longLine(1048577, 'x');
  struct Case {
    const char* name;
    const char* note;        // null: no profile file
    const char* descFile;    // null: no description file
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"both", "Nota del vecchio archivio", "Centralina smontata\r\nseconda riga\r\n",
       {"Nota del vecchio archivio", "Centralina smontata"}},
      {"note only", "Solo nota", nullptr, {"Solo nota"}},
      {"description only", nullptr, "Solo descrizione", {"Solo descrizione"}},
      {"empty description file", nullptr, "", {}},
      {"neither", nullptr, nullptr, {}},
      {"long line", nullptr, longLine.c_str(), {std::string(1048575, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(platform::sim::HostPath("C:\\HALDEN7"));
    if (c.note)
      WriteOnC(profile, "[AB]\r\n" + sample + "=altra\r\n[CA]\r\nsconosciuta.bin=no\r\n" + sample + "=" + c.note + "\r\n");
    if (c.descFile)
      WriteOnC(description, c.descFile);
    OpenWindow();
    TForm2* f = OpenRegistration(kPresentDriver);
    EXPECT_EQ(Lines(f->T_DESC), c.lines);
  }

  // Away through the top bar and back: the lines come again below what was left.
  WriteOnC(profile, "[CA]\r\n" + sample + "=Nota\r\n");
  std::filesystem::remove(platform::sim::HostPath(description));
  TForm2* f = Form();
  f->T_DESC->Lines->Add("scritta a mano");
  f->BTN_DB_MOD->Click();
  f->DrvList->UserSelect(IndexOf(f->DrvList, kPresentDriver.driver));
  f->BTN_DB_ORI->Click();
  f->BTN_Reg_ori->Click();
  ASSERT_GE(f->T_DESC->Lines->Count(), 3);
  EXPECT_EQ(Lines(f->T_DESC).back(), "Nota");
  EXPECT_EQ(Lines(f->T_DESC)[f->T_DESC->Lines->Count() - 2], "scritta a mano");
}

// Before anything is written the chosen file must exist and the stored name be free: else
// 1025, no row, and the panel keeps its fields.
TEST_F(RegisterOriTest, ThePreCheckRefusesAGoneFileOrATakenName) {
  struct Case {
    const char* name;
    bool removeSource;
    bool occupyDestination;
  };
  for (const Case& c : {Case{"file gone", true, false}, Case{"name taken", false, true}}) {
    SCOPED_TRACE(c.name);
    fixture::MakeDemoDrive(DriveFolder());
    OpenWindow();
    TForm2* f = OpenRegistration(kPresentDriver);
    f->T_DESC->Lines->Add("descrizione");
    if (c.removeSource)
      std::filesystem::remove(DriveFolder() / "Samples" / fixture::Samples()[0].fileName);
    if (c.occupyDestination)
      fixture::WriteFile(StoredOriginal(5), {'k', 'e', 'e', 'p'});
    user_.Clear();
    f->BTN_ORI_REG->Click();
    EXPECT_EQ(Messages(), std::vector<std::string>{Str(1025)});
    EXPECT_EQ(Originals(), 3);
    CloseCatalogue();
    EXPECT_EQ(std::filesystem::exists(StoredOriginal(5)), c.occupyDestination);
    if (c.occupyDestination) {
      EXPECT_EQ(std::filesystem::file_size(StoredOriginal(5)), 4u);
    }
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Pnl_ORI2"});
    EXPECT_EQ(f->T_DRIVER->Text.Get(), kPresentDriver.driver);
    EXPECT_EQ(Lines(f->T_DESC), std::vector<std::string>{"descrizione"});
    EXPECT_FALSE(f->PNL_REG_ORI->Visible);
  }
}

// A store that fails (the drive full, the folder missing) inserts no row, leaves no stored
// file and says 1025 with the archive's failure text; the panel keeps its fields and a later
// attempt succeeds.
TEST_F(RegisterOriTest, AFailedStoreWritesNoRowAndNoFile) {
  struct Case {
    const char* name;
    std::function<void()> fault, mend;
  };
  const std::filesystem::path folder = ProductFolder() / "Database" / "ORI";
  const Case cases[] = {
      {"disk full", [] { platform::sim::SetFreeSpaceLimit('K', 200); },
       [] { platform::sim::ClearFreeSpaceLimit('K'); }},
      {"folder missing", [&] { std::filesystem::rename(folder, folder.string() + ".away"); },
       [&] { std::filesystem::rename(folder.string() + ".away", folder); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWindow();
    TForm2* f = OpenRegistration(kPresentDriver);
    user_.Clear();
    c.fault();
    f->BTN_ORI_REG->Click();
    c.mend();
    // The archive engine may first have asked about the write error; the report comes last.
    const std::vector<std::string> shown = Messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind(Str(1025) + " ", 0), 0u) << shown.back();
    EXPECT_GT(shown.back().size(), Str(1025).size() + 1);
    EXPECT_EQ(Originals(), 3);
    CloseCatalogue();
    EXPECT_FALSE(std::filesystem::exists(StoredOriginal(5)));
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Pnl_ORI2"});
    EXPECT_EQ(f->T_DRIVER->Text.Get(), kPresentDriver.driver);
    EXPECT_EQ(f->StoreZip, nullptr);

    user_.Clear();
    f->BTN_ORI_REG->Click();
    EXPECT_EQ(Messages(), std::vector<std::string>{Str(1024)});
    EXPECT_EQ(StoredEntry(StoredOriginal(5), "5.ori"), fixture::SampleBytes(0));
    Catalogue().execute("delete from ORI where ID_ORI = 5;");
    CloseCatalogue();
    std::filesystem::remove(StoredOriginal(5));
  }
}

// A second connection takes the write lock while the file is stored: the insert fails with
// 1023 and the stored file of that attempt is removed, so the next attempt, once the lock is
// gone, takes the same key and succeeds. (A shared cache makes the lock answer at once
// instead of after the connection's busy timeout.)
TEST_F(RegisterOriTest, ALockedDatabaseLeavesNoStoredFileBehind) {
  ASSERT_EQ(sqlite3_enable_shared_cache(1), SQLITE_OK);
  TForm2* f = OpenRegistration(kPresentDriver);
  CDbConnection second;
  second.open((ProductFolder() / "Database" / "qel.db").string());
  bool locked = false;
  auto previousPost = CTavroZip::PostProgress;
  CTavroZip::PostProgress = [&](unsigned, int) {
    if (!locked)
      second.execute("begin immediate transaction; insert into qel_system values ('altro programma');");
    locked = true;
  };
  user_.Clear();
  f->BTN_ORI_REG->Click();
  CTavroZip::PostProgress = previousPost;
  ASSERT_TRUE(locked);
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1023)});
  EXPECT_FALSE(std::filesystem::exists(StoredOriginal(5)));
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Pnl_ORI2"});
  EXPECT_FALSE(f->PNL_REG_ORI->Visible);

  second.execute("rollback transaction;");
  second.close();
  user_.Clear();
  f->BTN_ORI_REG->Click();
  sqlite3_enable_shared_cache(0);
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1024)});
  EXPECT_EQ(StoredEntry(StoredOriginal(5), "5.ori"), fixture::SampleBytes(0));
  EXPECT_EQ(Originals(), 4);
}

} // namespace
} // namespace dbform_test
