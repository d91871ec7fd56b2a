// Times the manual driver search of the Database Management window (TForm2::SearchDrivers on
// the headless backend: the query, the rows with their driver-file tests, the messages after
// each row and the sort) against the list of originals of the same window (the "Cerca" of
// the file-management panel), both for the make FIAT of a catalogue the size of a large
// customer's: 6,000 drivers of which 600 are user drivers, 4,000 originals, 8,000 modified
// files, with accented and long texts; FIAT has 1,734 drivers and 1,126 originals. The Driver
// Management list of the 600 user drivers is timed too, for information. The catalogue is made
// once and kept beside the program (a product drive root: it also serves as the product drive of
// the timing under Wine). Prints last "search ratio=R ours=X peer=Y ms/row", R being the
// originals' time per row over the search's. On the headless backend a list has no window, so
// these figures leave out what a list view's window costs per row; bench/search-window.sh
// times the same lists with their windows under Wine.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchCatalogue.h"
#include "catalogue/Dbform.h"
#include "catalogue/Drv_mng.h"
#include "classlib/Classes.h"
#include "data/Database.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/Sequence.h"

namespace {

constexpr int kDrivers = 6000;
constexpr int kUserEvery = 10;       // every tenth driver is a user driver: 600
constexpr int kFiatDrivers = 1734;   // the first drivers are FIAT's
constexpr int kOriginals = 4000;
constexpr int kFiatOriginals = 1126; // the first originals are FIAT's
constexpr int kModifiedPerOriginal = 2;
constexpr int kRounds = 3;
const char* const kMake = "FIAT";
const char* const kCacheVersion = "search-catalogue 3";

const char* const kOtherMakes[] = {"ALFA ROMEO", "AUDI",  "BMW",   "CITROËN", "FORD",    "LANCIA", "MERCEDES",
                                   "OPEL",       "PEUGEOT", "RENAULT", "SEAT",  "ŠKODA",   "VOLKSWAGEN"};
const char* const kEcus[][3] = {{"MARELLI", "IAW 59F", "59F.M5"}, {"BOSCH", "EDC 15C7", "0281010332"},
                                {"BOSCH", "ME 7.3.1", "0261208396"}, {"SIEMENS", "SID 803", "5WS40155"},
                                {"CONTINENTAL", "SID 807", "A2C53374830"}};

using fixture::Sequence;

// The catalogue's texts are the system's ANSI code page (1252): accented letters as one byte.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size()) {
      const unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out += code < 0x100 ? static_cast<char>(code) : code == 0x160 ? '\x8A' : '?';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string MakeOf(int driver) {
  if (driver < kFiatDrivers)
    return kMake;
  return Latin1(kOtherMakes[driver % std::size(kOtherMakes)]);
}

std::string DriverName(int driver) {
  char name[32];
  std::snprintf(name, sizeof name, "%s_%05d", MakeOf(driver).substr(0, 2).c_str(), driver);
  return name;
}

bool IsUserDriver(int driver) { return driver % kUserEvery == 3; }
// Most drivers are downloaded; their files are on the drive.
bool IsDownloaded(int driver) { return driver % 5 != 1; }
// A few drivers of the other makes are suspended, so that the filter has something to pass over.
bool IsSuspended(int driver) { return driver >= kFiatDrivers && driver % 97 == 5 && !IsUserDriver(driver); }

void InsertDrivers(CDbConnection& db) {
  Sequence s(0x5EA2C4u);
  for (int d = 0; d < kDrivers; ++d) {
    const auto& ecu = kEcus[d % std::size(kEcus)];
    const std::string description =
        Latin1("Centralina iniezione " + std::to_string(d % 300) + " – versione più recente, già verificata "
               "sul banco; modalità lettura e scrittura via OBD, attenzione alla tensione di alimentazione") +
        std::string(s.next() % 40, '.');
    const std::int32_t start = static_cast<std::int32_t>(s.next() % 0x40000) & ~0xFFF;
    CDbParams row{DriverName(d), description, MakeOf(d), "MODELLO " + std::to_string(d % 40) + Latin1(" è"),
                  IsDownloaded(d) ? "True" : "False", IsUserDriver(d) ? "True" : "False",
                  IsSuspended(d) ? "True" : "False"};
    // One driver in seven has no identification window; a manual search lists it all the same.
    const bool window = d % 7 != 0;
    if (window)
      row.add(start).add(start + 0x1000).add("0123456789ABCDEF0123456789ABCDEF");
    row.add(ecu[0]).add(ecu[1]).add(std::string(ecu[2]) + "/" + std::to_string(d));
    db.execute(window ? "insert into DRIVERS values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '29F400', 'SI');"
                      : "insert into DRIVERS values (?, ?, ?, ?, ?, ?, ?, null, null, null, ?, ?, ?, '29F400', 'SI');",
               row);
  }
}

// Originals 0 to kFiatOriginals - 1 belong to FIAT drivers, the others to the other makes.
int DriverOfOriginal(int original) {
  if (original < kFiatOriginals)
    return original % kFiatDrivers;
  return kFiatDrivers + original % (kDrivers - kFiatDrivers);
}

void InsertOriginalsAndModified(CDbConnection& db) {
  for (int o = 0; o < kOriginals; ++o) {
    const int id = o + 1;
    // Older rows keep the folder marker instead of the file's name.
    const std::string path = o % 9 == 0 ? "DataBase\\Original\\"
                                        : Latin1("Lettura originale " + std::to_string(id) + " centralina è.bin");
    db.execute("insert into ORI values (?, ?, ?, ?, ?, ?, '2026-11-30 10:15:00');",
               {id, DriverName(DriverOfOriginal(o)), Latin1("Originale letto dal cliente, più note"),
                std::to_string(id) + ".ori", path, "ABCDEF0123456789ABCDEF01234567" + std::to_string(id % 90 + 10)});
    for (int m = 0; m < kModifiedPerOriginal; ++m) {
      const int idMod = o * kModifiedPerOriginal + m + 1;
      db.execute("insert into MOD values (?, ?, ?, ?, ?, ?, '2026-12-01 09:00:00');",
                 {idMod, std::to_string(idMod) + ".mod", id, Latin1("Modifica stage " + std::to_string(m + 1) + " è"),
                  "mod_" + std::to_string(idMod) + ".bin", "FEDCBA9876543210FEDCBA98765432" + std::to_string(m + 10)});
    }
  }
}

void Touch(const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << "PK"; }

void MakeCatalogue(const std::filesystem::path& root) {
  const std::filesystem::path database = root / "QEL_Korvella" / "Database";
  std::filesystem::remove_all(root);
  for (const char* folder : {"DRK", "ORI", "MOD"})
    std::filesystem::create_directories(database / folder);
  CDbConnection db;
  db.open((database / "qel.db").string());
  fixture::CreateCatalogueSchema(db);
  db.execute("begin transaction;");
  InsertDrivers(db);
  InsertOriginalsAndModified(db);
  db.execute("insert into qel_system values ('QK-004217');");
  db.execute("commit transaction;");
  db.close();
  for (int d = 0; d < kDrivers; ++d)
    if (IsDownloaded(d))
      Touch(database / "DRK" / (DriverName(d) + (IsUserDriver(d) ? ".DRU" : ".DRK")));
  for (int o = 1; o <= kOriginals; ++o)
    Touch(database / "ORI" / (std::to_string(o) + ".ori"));
  for (int m = 1; m <= kOriginals * kModifiedPerOriginal; ++m)
    Touch(database / "MOD" / (std::to_string(m) + ".mod"));
  // The file the search is started for; a manual search digests nothing of it.
  std::ofstream(root / "ecu.bin", std::ios::binary) << std::string(0x80000, '\xFF');
  bench::StampCache(root, kCacheVersion);
}

} // namespace

int main() {
  const std::filesystem::path root = KIT_SEARCH_CACHE;
  if (!bench::CacheIsCurrent(root, kCacheVersion)) {
    std::printf("search: making the catalogue of %d drivers in %s\n", kDrivers, root.string().c_str());
    MakeCatalogue(root);
  }

  bench::AddProductDrive(root);

  TForm2 form(nullptr);
  form.InitForm("K:\\QEL_Korvella\\");
  TMemoryStream content;
  content.LoadFromFile(AnsiString("K:\\ecu.bin"));
  form.CBIgnoreMD5->Checked = true;
  form.MarcaCB->ItemIndex = form.MarcaCB->Items->IndexOf(kMake);
  form.MarcaDB->ItemIndex = form.MarcaDB->Items->IndexOf(kMake);
  if (form.MarcaCB->ItemIndex <= 0 || form.MarcaDB->ItemIndex <= 0) {
    std::fprintf(stderr, "search: the make %s is missing from the make boxes\n", kMake);
    return 1;
  }

  const double ours = bench::BestSeconds(kRounds, [&] { form.SearchDrivers(&content); });
  const int searchRows = form.DrvList->Items->Count();
  const double peer = bench::BestSeconds(kRounds, [&] { form.BTN_db_searchClick(nullptr); });
  const int originalRows = form.DBListORI->Items->Count();
  if (searchRows != kFiatDrivers || originalRows != kFiatOriginals) {
    std::fprintf(stderr, "search: %d drivers and %d originals listed, %d and %d expected\n", searchRows,
                 originalRows, kFiatDrivers, kFiatOriginals);
    return 1;
  }

  TForm3 drivers(nullptr);
  drivers.InitForm("K:\\QEL_Korvella\\");
  const double userList = bench::BestSeconds(kRounds, [&] { drivers.Button4Click(nullptr); });
  const int userRows = drivers.DrvList->Items->Count();

  const double oursPerRow = ours * 1e3 / searchRows, peerPerRow = peer * 1e3 / originalRows;
  std::printf("search manual %s: %d drivers in %.4f s (%.4f ms/row)\n", kMake, searchRows, ours, oursPerRow);
  std::printf("search originals %s: %d rows in %.4f s (%.4f ms/row)\n", kMake, originalRows, peer, peerPerRow);
  std::printf("search user drivers: %d rows in %.4f s (%.4f ms/row)\n", userRows, userList,
              userList * 1e3 / std::max(userRows, 1));
  std::printf("search ratio=%.2f ours=%.4f peer=%.4f ms/row\n", peerPerRow / oursPerRow, oursPerRow, peerPerRow);
  return 0;
}
