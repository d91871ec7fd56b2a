// HoldsCatalogueAtTop: the catalogue's entries of an archive, read into memory and opened there.
#include "console/CatalogueArchive.h"

#include <memory>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "data/Database.h"

namespace {

const char* const kCatalogueFile = "qel.db";
// The check's faults, in the string table.
constexpr int kStrEncrypted = 1063;     // %s: the entry
constexpr int kStrUnreadable = 1064;    // %s: the entry, %s: the engine's text
constexpr int kStrNotADatabase = 1065;  // %s: the entry, %s: SQLite's words
constexpr int kStrLacksTables = 1066;   // %s: the entry, %s: the missing tables
constexpr int kStrNoCatalogueFile = 1067;
constexpr int kStrDeeperCatalogue = 1068; // %s: where the archive keeps its qel.db
// The catalogue's tables, which the catalogue windows and the console read and write.
const char* const kCatalogueTables[] = {"DRIVERS", "ORI", "MOD", "DRV_DOWNLOAD", "qel_system"};

bool IsCatalogueName(const WideString& path) { return SameText(WideToAnsi(path), kCatalogueFile); }

// Where the archive keeps a catalogue deeper down (an archive of the folder itself, a backup of
// the whole drive), for the text that tells what was picked; empty when it keeps none.
AnsiString DeeperCatalogue(const std::vector<CTavroZip::TFileEntry>& files) {
  for (const CTavroZip::TFileEntry& file : files) {
    const size_t slash = file.Target.rfind(u'\\');
    if (slash != WideString::npos && IsCatalogueName(file.Target.substr(slash + 1)))
      return WideToAnsi(file.Target);
  }
  return AnsiString();
}

// The catalogue's tables that the database lacks, joined by ", "; throws CDbException when the
// bytes are no database.
AnsiString MissingTables(CDbConnection& db) {
  AnsiString missing;
  for (const char* table : kCatalogueTables) {
    // SQLite matches table names without regard to case: so does the check.
    CDbQuery found = db.query("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase;",
                              CDbParams{table});
    if (found.intField(0) == 0)
      missing += (missing.empty() ? "" : ", ") + AnsiString(table);
    found.finalize();
  }
  return missing;
}

// Whether one entry written as qel.db is the catalogue; why otherwise.
bool IsCatalogueEntry(CTavroZip& zip, const CTavroZip::TFileEntry& entry, TCatalogueFault& why) {
  const AnsiString name = WideToAnsi(entry.Target);
  // A password box would ask for what no export of the kit holds.
  if (entry.Encrypted) {
    why = {kStrEncrypted, {name}};
    return false;
  }
  auto bytes = std::make_unique<TMemoryStream>();
  // A catalogue that decodes whole is one, even from an archive damaged elsewhere: the
  // extraction then tells that damage as it does for any archive.
  if (!zip.ReadEntry(entry.Name, bytes.get())) {
    why = {kStrUnreadable, {name, zip.LastError()}};
    return false;
  }
  try {
    CDbConnection db;
    db.openImage(bytes->Memory(), size_t(bytes->Size()));
    bytes.reset(); // the connection holds its own copy
    const AnsiString missing = MissingTables(db);
    if (missing.empty())
      return true;
    why = {kStrLacksTables, {name, missing}};
  } catch (const CDbException& e) {
    // SQLite's own words for its code ("file is not a database"), without the wrapper's frame.
    const int code = e.errorCode();
    why = {kStrNotADatabase,
           {name, code != CDbException::DbWrapperError ? sqlite3_errstr(code) : e.errorMessage()}};
  }
  return false;
}

} // namespace

bool HoldsCatalogueAtTop(CTavroZip& zip, TCatalogueFault& why) {
  const std::vector<CTavroZip::TFileEntry> files = zip.FileEntries();
  bool found = false;
  for (const CTavroZip::TFileEntry& file : files) {
    if (!IsCatalogueName(file.Target))
      continue;
    found = true;
    if (!IsCatalogueEntry(zip, file, why))
      return false;
  }
  if (found)
    return true;
  const AnsiString deeper = DeeperCatalogue(files);
  why = deeper.empty() ? TCatalogueFault{kStrNoCatalogueFile, {}} : TCatalogueFault{kStrDeeperCatalogue, {deeper}};
  return false;
}
