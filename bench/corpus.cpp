// The product-drive corpus. Every byte comes from one seeded generator, so the same spec gives the
// same tree on every machine; the content mimics what deflate meets on a real drive: erased flash
// (0xFF runs), machine code with short repeats, smooth calibration maps, database pages, text.
#include "bench/corpus.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kCorpusVersion = 3;

// splitmix64: fast, good enough for test data, and fixed forever (std:: engines' distributions
// are not portable between library versions).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }

 private:
  uint64_t state_;
};

using Bytes = std::vector<uint8_t>;

// Machine code: a skewed opcode alphabet, literal operands, and back-references of 4 to 24 bytes
// within the last 4 KiB, as compilers' repeated instruction sequences give.
void FillCode(Rng& rng, uint8_t* p, size_t n) {
  static const uint8_t kOpcodes[32] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xE8, 0xFF,
                                       0x3C, 0x4E, 0x75, 0x60, 0x61, 0x22, 0x2F, 0x48, 0x89, 0x8B, 0xC3,
                                       0x90, 0xF0, 0x0F, 0x1F, 0x30, 0x31, 0xB0, 0xB1, 0xD0, 0xD1};
  size_t i = 0;
  while (i < n) {
    const uint64_t r = rng.Next();
    if ((r & 7) < 3 && i >= 64) {
      const size_t len = std::min<size_t>(4 + (r >> 3) % 21, n - i);
      const size_t dist = 1 + (r >> 8) % std::min<size_t>(i, 4096);
      for (size_t k = 0; k < len; ++k, ++i)
        p[i] = p[i - dist];
      continue;
    }
    for (int k = 0; k < 6 && i < n; ++k, ++i) {
      const uint8_t bits = uint8_t(r >> (4 + 10 * k));
      p[i] = (bits & 0xC0) == 0xC0 ? uint8_t(r >> (8 + 10 * k)) : kOpcodes[bits & 31];
    }
  }
}

// Calibration maps: 16-bit big-endian tables that rise smoothly along both axes, with noise.
void FillMap(Rng& rng, uint8_t* p, size_t n) {
  const int cols = int(rng.Between(8, 32));
  const int base = int(rng.Below(20000));
  const int dx = int(rng.Between(1, 200));
  const int dy = int(rng.Between(1, 400));
  for (size_t i = 0; i + 1 < n; i += 2) {
    const int cell = int(i / 2);
    const int v = base + (cell % cols) * dx + (cell / cols % 64) * dy + int(rng.Below(8));
    p[i] = uint8_t(v >> 8);
    p[i + 1] = uint8_t(v);
  }
  if (n % 2)
    p[n - 1] = 0;
}

// An ECU flash dump: erased regions, code and maps in blocks of 2 to 64 KiB.
Bytes EcuDump(Rng& rng, size_t size) {
  Bytes b(size, 0xFF);
  for (size_t at = 0; at < size;) {
    const size_t end = std::min(size, at + size_t(rng.Between(2048, 65536)));
    const uint64_t kind = rng.Below(20);
    if (kind < 9)
      FillCode(rng, b.data() + at, end - at);
    else if (kind < 15)
      FillMap(rng, b.data() + at, end - at);
    at = end;  // else: erased flash stays 0xFF
  }
  return b;
}

const char* const kMakes[] = {"Alfa Romeo", "Audi", "BMW", "Citroen", "Fiat", "Ford", "Iveco", "Lancia",
                              "Mercedes", "Opel", "Peugeot", "Renault", "Seat", "Skoda", "Volkswagen", "Volvo"};
const char* const kEcus[] = {"EDC15C7", "EDC16C34", "EDC17C46", "ME7.5", "MED9.1", "SID803", "MJD6F3", "DCM3.5"};
const char* const kWords[] = {"motore", "centralina", "mappa", "iniezione", "anticipo", "coppia", "giri",
                              "pressione", "turbo", "lambda", "valvola", "sensore", "limitatore", "rail",
                              "EGR", "DPF", "checksum", "originale", "modificato", "driver", "lettura",
                              "scrittura", "errore", "OK", "bar", "Nm", "rpm", "ms", "=", "0x1F40", "1", "0"};

std::string Hex32(Rng& rng) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(32, '0');
  for (auto& c : s)
    c = kHex[rng.Below(16)];
  return s;
}

std::string Text(Rng& rng, size_t size) {
  std::string s;
  s.reserve(size + 32);
  while (s.size() < size) {
    const int words = int(rng.Between(3, 14));
    for (int w = 0; w < words; ++w) {
      s += kWords[rng.Below(32)];
      s += ' ';
    }
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

std::string LogText(Rng& rng, size_t size) {
  std::string s;
  s.reserve(size + 160);
  char line[160];
  while (s.size() < size) {
    std::snprintf(line, sizeof line, "2026-%02d-%02d %02d:%02d:%02d ID_ORI=%u %s %s MD5=%s\r\n",
                  int(rng.Between(1, 12)), int(rng.Between(1, 28)), int(rng.Below(24)), int(rng.Below(60)),
                  int(rng.Below(60)), unsigned(rng.Below(5000)), kMakes[rng.Below(16)], kEcus[rng.Below(8)],
                  Hex32(rng).c_str());
    s += line;
  }
  s.resize(size);
  return s;
}

// Database pages of 4 KiB: a small page header, rows of catalogue text packed from the page's
// end, zeroed free space between; one page in ten is a free page of zeros.
Bytes Database(Rng& rng, size_t size) {
  Bytes b(size, 0);
  for (size_t page = 0; page + 4096 <= size; page += 4096) {
    if (rng.Below(10) == 0)
      continue;
    uint8_t* p = b.data() + page;
    p[0] = 0x0D;
    size_t end = 4096;
    const size_t fill = rng.Between(2400, 3900);
    while (4096 - end < fill) {
      char row[200];
      const int n = std::snprintf(row, sizeof row, "%u%s%s%s%s0281%06u%s.bin2026-0%d-1%d True",
                                  unsigned(rng.Below(90000)), kMakes[rng.Below(16)], kEcus[rng.Below(8)],
                                  Hex32(rng).c_str(), kWords[rng.Below(32)], unsigned(rng.Below(999999)),
                                  kWords[rng.Below(32)], int(rng.Between(1, 9)), int(rng.Below(10)));
      if (n <= 0 || size_t(n) + 16 > end)
        break;
      end -= size_t(n);
      std::copy(row, row + n, p + end);
    }
    p[5] = uint8_t(end >> 8);
    p[6] = uint8_t(end);
  }
  return b;
}

class Writer {
 public:
  explicit Writer(const fs::path& root) : root_(root) {}

  void File(const fs::path& rel, const void* data, size_t size) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out)
      throw std::runtime_error("corpus: cannot write " + p.string());
    summary_.Files++;
    summary_.Bytes += size;
  }
  void File(const fs::path& rel, const Bytes& b) { File(rel, b.data(), b.size()); }
  void File(const fs::path& rel, const std::string& s) { File(rel, s.data(), s.size()); }
  void Folder(const fs::path& rel) { fs::create_directories(root_ / rel); }
  uint64_t Total() const { return summary_.Bytes; }

 private:
  fs::path root_;
  CorpusSummary summary_;
};

std::string StampText(const CorpusSpec& spec) {
  return "corpus " + std::to_string(kCorpusVersion) + " bytes " + std::to_string(spec.Bytes) + " seed " +
         std::to_string(spec.Seed) + "\n";
}

void Generate(const fs::path& root, const CorpusSpec& spec) {
  Rng rng(spec.Seed);
  Writer w(root);
  // Counts of small files scale with the size, so a small corpus keeps the same mix.
  const double scale = double(spec.Bytes) / double(uint64_t(1) << 30);
  const auto scaled = [&](int n) { return std::max(4, int(n * scale)); };
  const fs::path product = "QEL_Korvella";

  {
    Bytes exe(std::max<size_t>(4096, size_t(6 * scale * (1 << 20))));
    FillCode(rng, exe.data(), exe.size());
    w.File(product / "QELKorvella.exe", exe);
  }
  w.File(product / "Qel_Korvella.bat", std::string("@echo off\r\ncd \\QEL_Korvella\r\nstart QELKorvella.exe\r\n"));
  w.File(product / "Database" / "qel.db", Database(rng, std::max<size_t>(65536, size_t(50 * scale * (1 << 20)))));

  // Drivers: make / model / engine / ECU, four levels of folders, small binary files.
  const int drivers = scaled(11000);
  for (int i = 0; i < drivers; ++i) {
    const int make = int(rng.Below(16));
    const fs::path folder = product / "Driver" / kMakes[make] / ("Model " + std::to_string(rng.Below(6))) /
                            ("Engine " + std::to_string(rng.Below(3))) / kEcus[rng.Below(8)];
    Bytes drv(size_t(rng.Between(512, 12288)));
    FillCode(rng, drv.data(), drv.size());
    w.File(folder / ("drv" + std::to_string(i) + ".drv"), drv);
  }
  // Texts: help pages and settings in a few folders; logs one folder per month.
  const int texts = scaled(6000);
  for (int i = 0; i < texts; ++i) {
    const fs::path folder = product / (i % 3 ? "Help" : "Lang") / ("sez" + std::to_string(i % 40));
    w.File(folder / ("t" + std::to_string(i) + (i % 3 ? ".txt" : ".ini")), Text(rng, size_t(rng.Between(100, 6000))));
  }
  const int logs = scaled(2500);
  for (int i = 0; i < logs; ++i)
    w.File(product / "Logs" / ("2026-" + std::to_string(1 + i % 12)) / ("job" + std::to_string(i) + ".log"),
           LogText(rng, size_t(rng.Between(200, 4000))));
  w.Folder(product / "Backup");
  w.Folder(product / "Temp" / "empty");

  // ECU dumps of 256 KiB to 4 MiB, stored originals and modified files, until the size is reached.
  for (int i = 0; w.Total() < spec.Bytes; ++i) {
    const size_t size = std::min<size_t>(size_t(256) << (10 + rng.Below(5)), spec.Bytes - w.Total());
    const bool original = rng.Below(3) != 0;
    w.File(product / "Database" / (original ? "ORI" : "MOD") / (std::to_string(1000 + i) + (original ? ".ori" : ".mod")),
           EcuDump(rng, size));
  }
}

}  // namespace

CorpusSummary SummarizeTree(const fs::path& root) {
  CorpusSummary s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) {
      s.Folders++;
    } else if (e.is_regular_file()) {
      s.Files++;
      s.Bytes += e.file_size();
    }
  }
  return s;
}

CorpusSummary BuildCorpus(const fs::path& root, const CorpusSpec& spec) {
  const fs::path stamp = root.string() + ".stamp";
  const std::string want = StampText(spec);
  {
    std::ifstream in(stamp);
    std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have == want && fs::is_directory(root))
      return SummarizeTree(root);
  }
  fs::remove(stamp);
  fs::remove_all(root);
  std::fprintf(stderr, "building the corpus in %s (once)\n", root.c_str());
  Generate(root, spec);
  std::ofstream(stamp) << want;
  return SummarizeTree(root);
}
