// The drive backup and restore through the facade against Info-ZIP, and the single-core limit
// of the format (raw zlib level-1 deflate of the same bytes in memory).
//
// A corpus like a product drive (about 20,000 files, 1 GiB: many small files, ECU dumps with
// runs of 0xFF, a 50 MB database, text) is built once beside the program and kept. Then:
//   backup:  the facade adds it into 100 MiB volumes   vs  zip -r -1 -q -s 100m
//   restore: the facade extracts that backup            vs  unzip -q of a single-file archive
//   limit:   raw deflate at level 1, sync flush per 512 KiB, of every file in memory
// Last line: backup ratio=R restore ratio=S limit ratio=L peak=M MiB (R, S: peer time / ours;
// L: raw-deflate time / our backup time; M: peak resident memory of our runs).
// --keep DIR leaves our archive and its extraction in DIR.
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/TavroZip.h"
#include "platform/Simulation.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCorpusBytes = uint64_t(1) << 30;
constexpr int kCorpusVersion = 1;

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "backup_bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// An ECU dump: blocks of code-like bytes between erased (0xFF) flash regions.
std::string EcuDump(std::mt19937& rng, size_t size) {
  std::string s(size, char(0xFF));
  for (size_t at = 0; at < size;) {
    const size_t block = 4096 + rng() % 60000;
    const bool erased = rng() % 3 == 0;
    const size_t end = std::min(size, at + block);
    if (!erased) {
      uint8_t prev = 0;
      for (size_t i = at; i < end; ++i) {
        // Code-like: mostly small deltas, sometimes a jump, so it compresses but not trivially.
        prev = rng() % 4 == 0 ? uint8_t(rng()) : uint8_t(prev + rng() % 5);
        s[i] = char(prev);
      }
    }
    at = end;
  }
  return s;
}

std::string Text(std::mt19937& rng, size_t size) {
  static const char* words[] = {"motore", "centralina", "mappa", "iniezione", "anticipo", "coppia", "giri",
                                "pressione", "turbo", "lambda", "valvola", "sensore", "\r\n", "0x", "=", "1"};
  std::string s;
  while (s.size() < size) {
    s += words[rng() % 16];
    s += ' ';
  }
  s.resize(size);
  return s;
}

void BuildCorpus(const fs::path& root) {
  const fs::path stamp = root / ".corpus";
  if (fs::exists(stamp))
    return;
  fs::remove_all(root);
  std::fprintf(stderr, "backup_bench: building the corpus in %s\n", root.c_str());
  std::mt19937 rng(20261215);
  uint64_t total = 0;
  const fs::path product = root / "QEL_Korvella";
  // The catalogue database: 50 MB of pages, partly filled.
  {
    std::string db(50u << 20, '\0');
    for (size_t page = 0; page < db.size(); page += 4096)
      if (rng() % 4)
        for (size_t i = 0; i < 3000; ++i)
          db[page + i] = char("ABCDEF0123456789"[rng() % 16]);
    WriteFile(product / "Database" / "qel.db", db);
    total += db.size();
  }
  // Small files: settings, logs, scripts (about 18,000).
  for (int i = 0; i < 18000; ++i) {
    const std::string text = Text(rng, 200 + rng() % 6000);
    WriteFile(product / "Data" / ("d" + std::to_string(i % 60)) / ("f" + std::to_string(i) + ".txt"), text);
    total += text.size();
  }
  // ECU dumps of 256 KiB to 4 MiB until the corpus holds 1 GiB.
  for (int i = 0; total < kCorpusBytes; ++i) {
    const size_t size = size_t(256 << 10) << (rng() % 5);
    const std::string dump = EcuDump(rng, size);
    WriteFile(product / (i % 2 ? "Database/ORI" : "Driver") / ("ecu" + std::to_string(i) + ".bin"), dump);
    total += dump.size();
  }
  std::ofstream(stamp) << kCorpusVersion << "\n";
}

double RawDeflateSeconds(const fs::path& root) {
  double seconds = 0;
  std::vector<uint8_t> in, out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename() == ".corpus")
      continue;
    const size_t size = size_t(e.file_size());
    in.resize(size);
    std::ifstream(e.path(), std::ios::binary).read(reinterpret_cast<char*>(in.data()), std::streamsize(size));
    out.resize(size + size / 10 + 4096);
    seconds += Seconds([&] {
      z_stream zs{};
      deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      for (size_t at = 0; at < size || at == 0;) {
        const size_t n = std::min<size_t>(524288, size - at);
        zs.next_in = in.data() + at;
        zs.avail_in = uInt(n);
        at += n;
        deflate(&zs, at >= size ? Z_FINISH : Z_SYNC_FLUSH);
        if (size == 0)
          break;
      }
      deflateEnd(&zs);
    });
  }
  return seconds;
}

// The Windows path of a host path through drive Z:, which the stand-in maps to the host root.
std::string OnZ(const fs::path& host) {
  std::string s = "Z:" + host.string();
  for (auto& c : s)
    if (c == '/')
      c = '\\';
  return s;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path keep;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--keep")
      keep = argv[i + 1];
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const fs::path corpus = here / "backup-corpus";
  BuildCorpus(corpus);
  const fs::path work = keep.empty() ? here / "backup-work" : keep;
  fs::remove_all(work);
  fs::create_directories(work);
  CTavroZip::PostProgress = nullptr;

  // Ours: the console's backup (volumes of 100 MiB, every file under the drive root).
  const fs::path ours = work / "ours";
  fs::create_directories(ours);
  bool ok = true;
  const double backup = Seconds([&] {
    CTavroZip zip;
    zip.SetVolumeSize(104857600);
    ok = zip.Open(OnZ(ours / "backup.kbk")) && zip.AddFiles(AnsiToWide(OnZ(corpus) + "\\"), u"*.*");
    if (!ok)
      std::fprintf(stderr, "backup failed: %s\n", zip.LastError().c_str());
    zip.Close();
  });
  const fs::path restored = work / "restored";
  const double restore = Seconds([&] {
    CTavroZip zip;
    ok = ok && zip.Open(OnZ(ours / "backup.kbk")) && zip.ExtractFiles(AnsiToWide(OnZ(restored)), u"*.*");
    if (!ok)
      std::fprintf(stderr, "restore failed: %s\n", zip.LastError().c_str());
    zip.Close();
  });
  const double peak = PeakMiB();

  // The peers, on the same corpus.
  const fs::path peer = work / "peer";
  fs::create_directories(peer);
  const double zipSplit = Seconds([&] {
    Shell("cd '" + corpus.string() + "' && zip -r -1 -q -s 100m '" + (peer / "split.zip").string() + "' . -x .corpus");
  });
  Shell("cd '" + corpus.string() + "' && zip -r -1 -q '" + (peer / "single.zip").string() + "' . -x .corpus");
  const fs::path peerOut = peer / "out";
  fs::create_directories(peerOut);
  const double unzipTime = Seconds([&] { Shell("cd '" + peerOut.string() + "' && unzip -q ../single.zip"); });
  const double limit = RawDeflateSeconds(corpus);

  fs::remove_all(peer);
  if (keep.empty())
    fs::remove_all(work);
  std::printf("ours: backup %.2f s, restore %.2f s; zip -s %.2f s, unzip %.2f s, raw deflate %.2f s\n", backup,
              restore, zipSplit, unzipTime, limit);
  std::printf("backup ratio=%.2f restore ratio=%.2f limit ratio=%.2f peak=%.0f MiB\n", zipSplit / backup,
              unzipTime / restore, limit / backup, peak);
  return ok ? 0 : 1;
}
