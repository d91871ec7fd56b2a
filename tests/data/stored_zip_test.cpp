// The fixture's archived stored files read back by Info-ZIP: one entry named after the
// archive, holding the bytes whose MD5 the row records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Database.h"
#include "data/Hash_Rsa_Utility.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/Commands.h"
#include "tests/fixture/TempDir.h"

namespace {

using fixture::Capture;

TEST(StoredZip, InfoZipReadsTheArchivedStoredFiles) {
  fixture::TempDir dir("kit-stored");
  // Builds the catalogue in the temporary folder, where the database and the ORI and MOD folders
  // read below live.
  fixture::MakeCatalogue(dir.path());
  CDbConnection db;
  db.open(dir.file("Database/qel.db"));
  struct Row {
    const char* table;
    int id;
  };
  // Gathers every archived original and modified file. The assertion that follows fails if the
  // fixture archives none.
  std::vector<Row> rows;
  for (const auto& o : fixture::Originals())
    if (o.archived)
      rows.push_back({"ORI", o.idOri});
  for (const auto& m : fixture::Modified())
    if (m.archived)
      rows.push_back({"MOD", m.idMod});
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    // The table name goes into both the table and its ID column; for example ORI gives "select
    // NOMEFILE, MD5 from ORI where ID_ORI = ?;".
    CDbQuery q = db.query((std::string("select NOMEFILE, MD5 from ") + r.table + " where ID_" +
                           r.table + " = ?;").c_str(),
                          {r.id});
    ASSERT_FALSE(q.eof());
    const std::string name = q.textField("NOMEFILE", "");
    const std::string md5 = q.textField("MD5", "");
    q.finalize();
    SCOPED_TRACE(name);
    const std::string file = dir.file(std::string("Database/") + r.table + "/" + name);
    // unzip -Z1 prints one name per line, so this requires exactly one entry, named as the row's
    // file.
    EXPECT_EQ(Capture("unzip -Z1 '" + file + "'"), name + "\n");
    EXPECT_NE(Capture("unzip -tq '" + file + "'").find("No errors detected"), std::string::npos);
    const std::string content = Capture("unzip -p '" + file + "' '" + name + "'");
    // The extracted bytes must hash to the MD5 the row stores, in the text form MD5TextOf gives.
    EXPECT_EQ(MD5TextOf(content.data(), static_cast<std::int32_t>(content.size())), md5);
  }
}

} // namespace
