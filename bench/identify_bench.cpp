// Times the driver identification of the Database Management window (TForm2::SearchDrivers
// on the headless backend: the query, the window digests, the rows and the sort) against the
// bare digest of every driver's window one after another, over a catalogue of 10,000 drivers
// whose windows lie over a 2 MiB ECU file. The catalogue is made once and kept beside the
// program. Prints last "identify ratio=R ours=X peer=Y s", R being the bare time over ours.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchCatalogue.h"
#include "catalogue/Dbform.h"
#include "classlib/Classes.h"
#include "data/Database.h"
#include "data/Hash_Rsa_Utility.h"
#include "tests/fixture/Sequence.h"

namespace {

constexpr std::int64_t kFileSize = 2 << 20;
constexpr int kDrivers = 10000;
constexpr int kWindows = 400;     // drivers of one ECU family share a window
constexpr int kFittingWindows = 50; // the others lie past the file's end
constexpr int kRounds = 3;
const char* const kCacheVersion = "identify-catalogue 1";

struct Window {
  std::int32_t start, end;
};

using fixture::Sequence;

std::vector<std::uint8_t> EcuFile() {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kFileSize));
  Sequence s(0x1DE471F1u);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(s.next() >> 24);
  return bytes;
}

// Windows from 4 KiB to 512 KiB; the first kFittingWindows inside the file.
std::vector<Window> Windows() {
  std::vector<Window> windows;
  Sequence s(0x57A27u);
  for (int w = 0; w < kWindows; ++w) {
    const std::int32_t size = 4096 << (w % 8);
    const std::int32_t room = static_cast<std::int32_t>(kFileSize) - size;
    const std::int32_t start = w < kFittingWindows
                                   ? static_cast<std::int32_t>(s.next() % static_cast<std::uint32_t>(room / 16 + 1)) * 16
                                   : static_cast<std::int32_t>(kFileSize) + static_cast<std::int32_t>(s.next() % (64u << 20));
    windows.push_back({start, start + size});
  }
  return windows;
}

struct Driver {
  std::string name;
  Window window;
  std::string md5;
};

// The first driver of each family that fits carries its window's digest; the others a digest
// that fits nothing, so the search lists one driver per fitting window.
std::vector<Driver> Drivers(const std::vector<std::uint8_t>& file, const std::vector<Window>& windows) {
  std::vector<Driver> drivers;
  for (int d = 0; d < kDrivers; ++d) {
    const Window w = windows[static_cast<std::size_t>(d % kWindows)];
    char name[32];
    std::snprintf(name, sizeof name, "DRV_%05d", d);
    std::string md5;
    if (d < kWindows && w.end <= kFileSize)
      md5 = MD5TextOf(file.data() + w.start, w.end - w.start);
    else
      md5 = MD5TextOf(name, 9);
    drivers.push_back({name, w, md5});
  }
  return drivers;
}

void MakeCatalogue(const std::filesystem::path& root, const std::vector<std::uint8_t>& file,
                   const std::vector<Driver>& drivers) {
  const std::filesystem::path database = root / "QEL_Korvella" / "Database";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(database);
  std::ofstream(root / "ecu.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), kFileSize);
  CDbConnection db;
  db.open((database / "qel.db").string());
  db.execute(
      "CREATE TABLE DRIVERS (NOMEFILE TEXT PRIMARY KEY, DESCRIZIONE TEXT, MARCA TEXT, MODELLO TEXT, "
      "DOWNLOADED TEXT, FLAG_USER TEXT, SUSPENDED TEXT, START_MD5 INTEGER, END_MD5 INTEGER, MD5 TEXT, "
      "M_CENTRALINA TEXT, V_CENTRALINA TEXT, N_CENTRALINA TEXT, T_EPROM TEXT, CKS TEXT);"
      "CREATE TABLE ORI (ID_ORI INTEGER PRIMARY KEY, ID_DRIVER TEXT, NOTE TEXT, NOMEFILE TEXT, PATH TEXT, "
      "MD5 TEXT, LAST_MOD_DATE TEXT);"
      "CREATE TABLE MOD (ID_MOD INTEGER PRIMARY KEY, NOMEFILE TEXT, ID_ORI INTEGER, NOTE TEXT, PATH TEXT, "
      "MD5 TEXT, LAST_MOD_DATE TEXT);"
      "CREATE TABLE DRV_DOWNLOAD (ID_REQUEST INTEGER PRIMARY KEY, ID_DRV_DOWNLOAD TEXT, DOWNLOADED TEXT, "
      "ERROR TEXT, REQUEST_DATE TEXT);"
      "CREATE TABLE qel_system (ID_CLIENTE TEXT);"
      "begin transaction;");
  for (std::size_t d = 0; d < drivers.size(); ++d) {
    const Driver& v = drivers[d];
    db.execute("insert into DRIVERS values (?, ?, ?, ?, 'True', 'False', 'False', ?, ?, ?, 'BOSCH', 'EDC', ?, "
               "'29F400', 'SI');",
               {v.name, "Centralina famiglia " + std::to_string(d % kWindows), "MARCA " + std::to_string(d % 40),
                "MODELLO " + std::to_string(d % 400), v.window.start, v.window.end, v.md5, std::to_string(d)});
  }
  db.execute("commit transaction;");
  db.close();
  bench::StampCache(root, kCacheVersion);
}

} // namespace

int main() {
  const std::filesystem::path root = KIT_IDENTIFY_CACHE;
  const std::vector<std::uint8_t> file = EcuFile();
  const std::vector<Window> windows = Windows();
  const std::vector<Driver> drivers = Drivers(file, windows);
  if (!bench::CacheIsCurrent(root, kCacheVersion)) {
    std::printf("identify: making the catalogue of %d drivers in %s\n", kDrivers, root.string().c_str());
    MakeCatalogue(root, file, drivers);
  }

  bench::AddProductDrive(root);

  // The bare digest of every window that lies inside the file, one driver after another.
  std::set<std::string> expected;
  const double peer = bench::BestSeconds(kRounds, [&] {
    expected.clear();
    for (const Driver& d : drivers) {
      const Window w = d.window;
      if (w.start < 0 || w.start >= w.end || w.end > kFileSize)
        continue;
      if (MD5TextOf(file.data() + w.start, w.end - w.start) == d.md5)
        expected.insert(d.name);
    }
  });

  TForm2 form(nullptr);
  form.InitForm("K:\\QEL_Korvella\\");
  TMemoryStream content;
  content.LoadFromFile(AnsiString("K:\\ecu.bin"));
  const double ours = bench::BestSeconds(kRounds, [&] { form.SearchDrivers(&content); });

  std::set<std::string> listed;
  for (int i = 0; i < form.DrvList->Items->Count(); ++i)
    listed.insert(form.DrvList->Items->Item(i)->Caption);
  if (listed != expected) {
    std::fprintf(stderr, "identify: the search listed %zu drivers, the bare digests find %zu\n", listed.size(),
                 expected.size());
    return 1;
  }
  std::printf("identify drivers=%d windows=%d fitting=%d listed=%zu\n", kDrivers, kWindows, kFittingWindows,
              listed.size());
  std::printf("identify ratio=%.2f ours=%.4f peer=%.4f s\n", peer / ours, ours, peer);
  return 0;
}
