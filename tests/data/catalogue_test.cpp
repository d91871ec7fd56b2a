// The catalogue database as the system uses it, on the fixture's product folder: declared
// names, integer ids, new keys, flags, and the fixture's own promises (stored files, driver
// files, sample windows that identify their drivers).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/Database.h"
#include "data/Hash_Rsa_Utility.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes through stream-buffer iterators, so nothing is translated or
// skipped; a file that cannot be read gives an empty vector.
std::vector<std::uint8_t> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the digest text in the form MD5TextOf produces, the same form the MD5 columns are compared
// against; the size is passed as a 32-bit count.
std::string Md5(const std::vector<std::uint8_t>& bytes) {
  return MD5TextOf(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

class CatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The catalogue must exist before open, because opening a missing file creates an empty
    // database.
    fixture::MakeCatalogue(product);
    db.open((product / "Database" / "qel.db").string());
  }

  fixture::TempDir dir{"kit-catalogue"};
  // Derived from dir, so it must stay declared after dir: members are initialised in declaration
  // order.
  fs::path product = dir.path() / "QEL_Korvella";
  CDbConnection db;
};

// Each table is queried by its lower-case name, and its columns must come back in order under
// their upper-case declared names, because fieldIndex matches names exactly.
TEST_F(CatalogueTest, TablesDeclareTheUpperCaseColumnNames) {
  const struct {
    const char* table;
    std::vector<std::string> columns;
  } cases[] = {
      {"DRIVERS",
       {"NOMEFILE", "DESCRIZIONE", "MARCA", "MODELLO", "DOWNLOADED", "FLAG_USER", "SUSPENDED",
        "START_MD5", "END_MD5", "MD5", "M_CENTRALINA", "V_CENTRALINA", "N_CENTRALINA", "T_EPROM",
        "CKS"}},
      {"ORI", {"ID_ORI", "ID_DRIVER", "NOTE", "NOMEFILE", "PATH", "MD5", "LAST_MOD_DATE"}},
      {"MOD", {"ID_MOD", "NOMEFILE", "ID_ORI", "NOTE", "PATH", "MD5", "LAST_MOD_DATE"}},
      {"DRV_DOWNLOAD", {"ID_REQUEST", "ID_DRV_DOWNLOAD", "DOWNLOADED", "ERROR", "REQUEST_DATE"}},
      {"qel_system", {"ID_CLIENTE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Statements spell names in any case; the result names are the declared ones.
    std::string lower = c.table;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    CDbQuery q = db.query(("select * from " + lower + ";").c_str());
    // Asserted rather than expected, because with another column count the index checks below
    // would compare the wrong positions.
    ASSERT_EQ(q.fieldCount(), static_cast<int>(c.columns.size()));
    for (std::size_t i = 0; i < c.columns.size(); ++i)
      EXPECT_EQ(q.fieldIndex(c.columns[i].c_str()), static_cast<int>(i));
  }
  // Reads back the client id the fixture wrote into the single-column system table.
  CDbQuery q = db.query("select id_cliente from qel_system;");
  EXPECT_STREQ(q.textField("ID_CLIENTE", ""), fixture::ClientId);
}

// Each id is bound as a text value, and the counts show it still finds the integer-stored rows;
// for example "1" finds both MOD rows of original 1.
TEST_F(CatalogueTest, IdsBoundAsTextMatchTheStoredIntegers) {
  const struct {
    const char* sql;
    const char* id;
    int want;
  } cases[] = {
      {"select count(*) as N from ORI where ID_ORI = ?;", "4", 1},
      {"select count(*) as N from MOD where ID_ORI = ?;", "1", 2},
      {"select count(*) as N from MOD where ID_MOD = ?;", "5", 1},
      {"select count(*) as N from DRV_DOWNLOAD where ID_REQUEST = ?;", "3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    CDbQuery q = db.query(c.sql, {c.id});
    EXPECT_EQ(q.intField("N", -1), c.want);
  }
  // Confirms every ID_ORI is stored as an integer, so the matches above were not text against
  // text.
  EXPECT_EQ(db.queryScalar("select count(*) from ORI where typeof(ID_ORI) <> 'integer';"), 0);
}

// The next id is max+1 whatever the insertion order: {7, 2, 1} gives 8, just as {1, 2, 7} does.
TEST_F(CatalogueTest, NewIdIsLargestPlusOne) {
  const struct {
    std::vector<int> ids;
    int want;
  } cases[] = {
      {{}, 1}, {{1}, 2}, {{1, 2, 7}, 8}, {{7, 2, 1}, 8}, {{3}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Both tables are emptied for each case, so an empty list gives max = NULL and ifnull turns
    // that into 1.
    db.execute("delete from ORI; delete from DRV_DOWNLOAD;");
    for (int id : c.ids) {
      db.execute("insert into ORI (ID_ORI, NOMEFILE) values (?, ?);", {id, std::to_string(id) + ".ori"});
      db.execute("insert into DRV_DOWNLOAD (ID_REQUEST) values (?);", {id});
    }
    EXPECT_EQ(db.queryScalar("select ifnull(max(id_ori)+1,1) as id from ori;"), c.want);
    // The same expression, read here through a named intField instead of queryScalar.
    CDbQuery q = db.query("select ifnull(max(id_request)+1,1) as ID from drv_download;");
    EXPECT_EQ(q.intField("ID", 0), c.want);
  }
  // The id of a deleted last row is given again.
  db.execute("delete from ORI; insert into ORI (ID_ORI) values (1), (2), (7);"
             "delete from ORI where ID_ORI = 7;");
  // After 7 is deleted the max is 2, so 3 comes back; max+1 keeps no memory of ids already used.
  EXPECT_EQ(db.queryScalar("select ifnull(max(id_ori)+1,1) as id from ori;"), 3);
  // MOD is untouched in this test, so the fixture's largest ID_MOD, 5, gives 6.
  EXPECT_EQ(db.queryScalar("select ifnull(max(id_mod)+1,1) as id from mod;"), 6);
}

TEST_F(CatalogueTest, FlagsMatchOnlyTheExactTexts) {
  // Drivers suspended, with a NULL SUSPENDED or with "false" are all out of the searches.
  int searchable = 0;
  // A null pointer stands for a NULL column and short-circuits before any string is built; only
  // the exact text "False" counts.
  for (const auto& d : fixture::Drivers())
    searchable += d.suspended && std::string(d.suspended) == "False";
  // Requires at least three fixture drivers outside the search, so the exact-text match below is
  // really exercised.
  EXPECT_LE(searchable, static_cast<int>(fixture::Drivers().size()) - 3);
  EXPECT_EQ(db.queryScalar("select count(*) from DRIVERS where SUSPENDED = 'False';"), searchable);
  // Exactly one download request is still pending, with both flags holding the exact text "False".
  EXPECT_EQ(db.queryScalar("select count(*) from DRV_DOWNLOAD where DOWNLOADED = 'False' and "
                           "ERROR = 'False';"),
            1);
  CDbQuery q = db.query("select DOWNLOADED, FLAG_USER from DRIVERS where NOMEFILE = ?;",
                        {"USR_PUNTO12_STAGE1"});
  EXPECT_FALSE(q.boolField("DOWNLOADED"));
  EXPECT_TRUE(q.boolField("FLAG_USER"));
}

// What the driver search does: every non-suspended driver whose window lies inside the
// file and is not empty is tested by the digest of the window.
std::vector<std::string> IdentifyDrivers(CDbConnection& db, const std::vector<std::uint8_t>& file) {
  std::vector<std::string> found;
  CDbQuery q = db.query("select NOMEFILE, START_MD5, END_MD5, MD5 from DRIVERS where "
                        "SUSPENDED = 'False' and START_MD5 is not null order by rowid;");
  for (; !q.eof(); q.nextRow()) {
    // A missing END_MD5 reads as 0, which makes the window empty and skips the driver below.
    const int start = q.intField("START_MD5", 0), end = q.intField("END_MD5", 0);
    // Skips a negative start, an empty or reversed window, and an end past the file. The end is
    // exclusive, so end == file.size() is still read.
    if (start < 0 || start >= end || static_cast<std::size_t>(end) > file.size())
      continue;
    // Bytes from start up to end are digested and compared as text with the stored MD5. Every
    // match is kept in rowid order, so one file can name several drivers.
    if (MD5TextOf(file.data() + start, end - start) == q.textField("MD5", ""))
      found.emplace_back(q.textField("NOMEFILE", ""));
  }
  return found;
}

TEST_F(CatalogueTest, SampleWindowsIdentifyTheirDrivers) {
  for (std::size_t i = 0; i < fixture::Samples().size(); ++i) {
    const auto& sample = fixture::Samples()[i];
    SCOPED_TRACE(sample.fileName);
    // Samples() and SampleBytes share the same index.
    const auto bytes = fixture::SampleBytes(static_cast<int>(i));
    ASSERT_EQ(bytes.size(), sample.size);
    EXPECT_EQ(IdentifyDrivers(db, bytes), sample.identifiedBy);
    // A sample is registered when its whole-file digest matches an ORI row; no matching row gives
    // 0.
    CDbQuery q = db.query("select ID_ORI from ORI where MD5 = ?;", {Md5(bytes)});
    EXPECT_EQ(q.eof() ? 0 : q.intField("ID_ORI", 0), sample.registeredAs);
  }
}

TEST_F(CatalogueTest, StoredAndDriverFilesAreWhereTheRowsSay) {
  const fs::path database = product / "Database";
  // Finds the row by ID_<table>, reads the file named in NOMEFILE from the folder named after the
  // table, and checks it is an archive exactly when the fixture says so.
  const auto checkStored = [&](const char* table, int id, bool archived) {
    SCOPED_TRACE(std::string(table) + " " + std::to_string(id));
    CDbQuery q = db.query((std::string("select NOMEFILE, MD5 from ") + table + " where ID_" +
                           table + " = ?;").c_str(),
                          {id});
    ASSERT_FALSE(q.eof());
    const auto bytes = ReadFile(database / table / q.textField("NOMEFILE", ""));
    // At least four bytes keeps the header check below in range.
    ASSERT_GE(bytes.size(), 4u);
    // An archive begins with a local header; older stored files are the bytes themselves.
    EXPECT_EQ(bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4, archived);
    // Only plain stored files are compared with the row's MD5, since an archive's bytes are not
    // the stored content.
    if (!archived) {
      EXPECT_EQ(Md5(bytes), q.textField("MD5", ""));
    }
  };
  for (const auto& o : fixture::Originals())
    checkStored("ORI", o.idOri, o.archived);
  for (const auto& m : fixture::Modified())
    checkStored("MOD", m.idMod, m.archived);
  for (const auto& d : fixture::Drivers()) {
    SCOPED_TRACE(d.nomeFile);
    // Drivers whose FLAG_USER is exactly "True" are looked for with .DRU, all others with .DRK,
    // both inside the DRK folder.
    const std::string ext = std::string(d.flagUser) == "True" ? ".DRU" : ".DRK";
    // driverFile sets whether the file must exist, so a file the fixture never wrote must be
    // absent.
    EXPECT_EQ(fs::exists(database / "DRK" / (std::string(d.nomeFile) + ext)), d.driverFile);
  }
  // Every ORI row names an existing driver; every MOD row an existing original.
  EXPECT_EQ(db.queryScalar("select count(*) from ORI where ID_DRIVER not in "
                           "(select NOMEFILE from DRIVERS);"),
            0);
  EXPECT_EQ(db.queryScalar("select count(*) from MOD where ID_ORI not in (select ID_ORI from ORI);"),
            0);
}

// A table declared with lower-case columns reports them in lower case. SQL accepts the upper-case
// spelling, but name lookup in the wrapper does not.
TEST(CatalogueSchema, LowerCaseDeclaredColumnsCannotBeReadByName) {
  fixture::TempDir dir("kit-catalogue");
  CDbConnection db;
  db.open(dir.file("qel.db"));
  db.execute("create table drivers (nomefile text, marca text);"
             "insert into drivers values ('FI_PUNTO', 'FIAT');");
  CDbQuery q = db.query("select NOMEFILE, MARCA from DRIVERS where MARCA = ?;", {"FIAT"});
  ASSERT_FALSE(q.eof());
  try {
    q.textField("MARCA", "");
    ADD_FAILURE() << "read a column by a name it was not declared with";
  } catch (const CDbException& e) {
    EXPECT_STREQ(e.errorMessage(), "DBWRAPPER_ERROR[1000]: Invalid field name requested");
  }
  // The same value is readable under the spelling it was declared with.
  EXPECT_STREQ(q.textField("marca", ""), "FIAT");
}

TEST(DemoDrive, HoldsTheProductFolderAndTheSamples) {
  fixture::TempDir dir("kit-demo");
  fixture::MakeDemoDrive(dir.path());
  EXPECT_TRUE(fs::exists(dir.path() / "QEL_Korvella" / "Database" / "qel.db"));
  // The console starts the product's program through it: without it "Lancia QEL Korvella" fails.
  EXPECT_TRUE(fs::exists(dir.path() / "Qel_Korvella.bat"));
  // Sample files are checked by size only.
  for (const auto& s : fixture::Samples())
    EXPECT_EQ(fs::file_size(dir.path() / "Samples" / s.fileName), s.size) << s.fileName;
  // Making it again over the old one starts from a fresh database.
  fixture::MakeDemoDrive(dir.path());
  CDbConnection db;
  db.open((dir.path() / "QEL_Korvella" / "Database" / "qel.db").string());
  // Three is the number of originals the fixture writes, so any rows left from the first build
  // would change the count.
  EXPECT_EQ(db.queryScalar("select count(*) from ORI;"), 3);
}

} // namespace
