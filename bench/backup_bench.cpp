// The drive backup and restore as the console runs them (through the archive probe, which drives
// the facade CTavroZip), against Info-ZIP, 7-Zip and bsdtar on the same corpus, and the one-worker
// backup against the single-core limit of the format (raw level-1 deflate of the same bytes in
// memory).
//
//   backup:  archive-probe --add CORPUS ours/backup.kbk --volume 104857600
//            vs  zip -r -1 -q -s 100m  and  7z a -tzip -mx=1 -v100m (all its threads)
//   restore: archive-probe --extract OUT ours/backup.kbk
//            vs  unzip -q single.zip, bsdtar -xf single.zip, 7z x single.zip
//   restore over the restored files (every target exists):
//            archive-probe --extract OUT ours/backup.kbk  vs  unzip -o -q single.zip
//   limit:   bench_backup_one --add (every commit on one thread)  vs  bench_rawdeflate CORPUS
//
// Each is run --repeat times (default 3), ours and the peers in turn; the medians give the ratios.
// The last extraction is then compared with the corpus file by file, so a run that restores
// wrong bytes fails the benchmark. Last line:
//   backup ratio=R seven ratio=Z restore ratio=S restore-best ratio=B restore-over ratio=O
//   limit ratio=L peak=M MiB
// R, Z: zip's and 7z's time / our backup time; S, B: unzip's and the fastest extracting peer's
// time / our restore time; O: unzip -o's time / our restore's over the files it restores; L:
// raw-deflate time / our one-worker backup time; M: the largest
// resident set of our processes. The line before it, "job ratio=J", is the facade's time over the
// console job's on the same corpus (bench_console_job). Options: --keep DIR (leave our archive and
// its extraction in DIR), --repeat N,
// --mib N (corpus size, default 1024; smaller corpora are for profiling), --probe PATH.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kVolumeBytes = "104857600";

struct Options {
  fs::path Keep;
  fs::path Probe = KIT_ARCHIVE_PROBE;
  int Repeat = 3;
  uint64_t MiB = 1024;
};

struct RunResult {
  double Seconds = 0;
  double PeakMiB = 0;
  int Status = -1;  // exit code, or 128 + signal
};

// Runs argv in cwd, its standard output to outFile (or /dev/null), and times it from fork to
// reap; the resident peak is the kernel's accounting of that one child.
RunResult Run(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& outFile = {}) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    const int fd = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
      dup2(fd, 1);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "backup_bench: cannot start %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  RunResult r;
  if (pid < 0)
    return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.PeakMiB = double(usage.ru_maxrss) / 1024.0;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Our side is present when the probe's usage names the mode the benchmark needs.
bool ProbeHasAdd(const fs::path& probe, const fs::path& scratch) {
  if (probe.empty() || access(probe.c_str(), X_OK) != 0)
    return false;
  const fs::path usage = scratch / "probe-usage.txt";
  const std::string command = "'" + probe.string() + "' --add >'" + usage.string() + "' 2>&1";
  (void)std::system(command.c_str());
  return Slurp(usage).find("--add") != std::string::npos;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0)
      return false;
  }
  return fa.eof() && fb.eof();
}

// Lists a tree as relative path -> size (folders as -1).
std::map<std::string, long long> Listing(const fs::path& root) {
  std::map<std::string, long long> m;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    m[rel] = e.is_directory() ? -1 : (long long)e.file_size();
  }
  return m;
}

// Compares an extraction with the corpus: the same folders and files, byte for byte. Prints
// the first differences and answers how many there were.
size_t CompareTrees(const fs::path& corpus, const fs::path& out, const char* who) {
  const auto want = Listing(corpus), have = Listing(out);
  size_t bad = 0;
  const auto report = [&](const std::string& what, const std::string& rel) {
    if (++bad <= 10)
      std::fprintf(stderr, "backup_bench: %s extraction: %s %s\n", who, what.c_str(), rel.c_str());
  };
  for (const auto& [rel, size] : want) {
    const auto it = have.find(rel);
    if (it == have.end())
      report("missing", rel);
    else if (it->second != size)
      report(size < 0 ? "not a folder:" : "wrong size:", rel);
    else if (size >= 0 && !SameFile(corpus / rel, out / rel))
      report("wrong bytes:", rel);
  }
  for (const auto& [rel, size] : have)
    if (!want.count(rel))
      report("extra", rel);
  return bad;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc)
      return false;
    const char* v = argv[++i];
    if (a == "--keep")
      o.Keep = fs::absolute(v);
    else if (a == "--probe")
      o.Probe = fs::absolute(v);
    else if (a == "--repeat")
      o.Repeat = std::max(1, std::atoi(v));
    else if (a == "--mib")
      o.MiB = uint64_t(std::max(8, std::atoi(v)));
    else
      return false;
  }
  return true;
}

struct Series {
  const char* Name;
  std::vector<double> Seconds;
  double Median() const { return ::Median(Seconds); }
  double Min() const { return *std::min_element(Seconds.begin(), Seconds.end()); }
};

// The console's backup job (its worker, the facade's progress messages, the main window's
// handling of them) against the facade alone on the same corpus, through bench_console_job:
// facade time / job time, or -1 when it fails. The job's archives go to work, removed after.
double MeasureJobRatio(const fs::path& corpus, const fs::path& work, int repeat) {
  const fs::path out = work.string() + ".txt";
  const RunResult r = Run({KIT_CONSOLE_JOB, corpus.string(), work.string(), std::to_string(repeat)},
                          corpus.parent_path(), out);
  const std::string text = Slurp(out);
  std::fputs(text.c_str(), stdout);
  fs::remove_all(work);
  fs::remove(out);
  double job = 0, facade = 0;
  const size_t at = text.rfind("job seconds=");
  if (r.Status != 0 || at == std::string::npos ||
      std::sscanf(text.c_str() + at, "job seconds=%lf facade seconds=%lf", &job, &facade) != 2 || job <= 0)
    return -1;
  return facade / job;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress lines reach a log as they happen
  Options opt;
  if (!ParseOptions(argc, argv, opt)) {
    std::fprintf(stderr, "usage: backup_bench [--keep DIR] [--repeat N] [--mib N] [--probe PATH]\n");
    return 2;
  }
  // The corpus is cached in the benchmark build folder (the parent of this program's folder).
  const fs::path buildDir = fs::canonical("/proc/self/exe").parent_path().parent_path();
  const fs::path corpus = buildDir / ("backup-corpus-" + std::to_string(opt.MiB) + "MiB");
  CorpusSpec spec;
  spec.Bytes = opt.MiB << 20;
  CorpusSummary sum;
  try {
    sum = BuildCorpus(corpus, spec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backup_bench: %s\n", e.what());
    return 1;
  }
  std::printf("corpus: %llu files, %llu folders, %.1f MiB in %s\n", (unsigned long long)sum.Files,
              (unsigned long long)sum.Folders, double(sum.Bytes) / 1048576.0, corpus.c_str());

  const fs::path work = opt.Keep.empty() ? buildDir / "backup-work" : opt.Keep;
  fs::create_directories(work);
  const fs::path ours = work / "ours", restored = work / "restored";
  const fs::path peer = work / "peer", unzipped = work / "peer-out";
  const fs::path ourArchive = ours / "backup.kbk";
  const bool haveOurs = ProbeHasAdd(opt.Probe, work);
  Fresh(peer);
  // The single-file archive that unzip extracts is made once, untimed.
  if (Run({"zip", "-r", "-1", "-q", (peer / "single.zip").string(), "."}, corpus).Status != 0) {
    std::fprintf(stderr, "backup_bench: zip of the corpus failed\n");
    return 1;
  }

  Series ourBackup{"backup (ours)", {}}, zipSplit{"zip -r -1 -s 100m", {}};
  Series sevenSplit{"7z a -mx=1 -v100m", {}}, ourOne{"backup, 1 worker", {}};
  Series ourRestore{"restore (ours)", {}}, unzipTime{"unzip -q", {}}, limit{"raw deflate", {}};
  Series bsdtarTime{"bsdtar -xf", {}}, sevenX{"7z x", {}};
  Series ourOver{"restore over (ours)", {}}, unzipOver{"unzip -o -q", {}};
  const fs::path oneWorker = KIT_BACKUP_ONE;
  const fs::path oursOne = work / "ours-one", sevenOut = work / "seven";
  double peak = 0;
  bool ok = true;
  for (int r = 0; r < opt.Repeat && ok; ++r) {
    if (haveOurs) {
      Fresh(ours);
      const RunResult b = Run({opt.Probe.string(), "--add", corpus.string(), ourArchive.string(), "--volume",
                               kVolumeBytes}, work);
      Fresh(restored);
      const RunResult x = Run({opt.Probe.string(), "--extract", restored.string(), ourArchive.string()}, work);
      // Once more over what it restored: every file is replaced.
      const RunResult o = Run({opt.Probe.string(), "--extract", restored.string(), ourArchive.string()}, work);
      if (b.Status != 0 || x.Status != 0 || o.Status != 0) {
        std::fprintf(stderr, "backup_bench: our %s failed (exit %d)\n",
                     b.Status ? "backup" : x.Status ? "restore" : "restore over the files",
                     b.Status ? b.Status : x.Status ? x.Status : o.Status);
        ok = false;
      }
      ourBackup.Seconds.push_back(b.Seconds);
      ourRestore.Seconds.push_back(x.Seconds);
      ourOver.Seconds.push_back(o.Seconds);
      peak = std::max({peak, b.PeakMiB, x.PeakMiB, o.PeakMiB});
      Fresh(oursOne);
      const RunResult one = Run({oneWorker.string(), "--add", corpus.string(), (oursOne / "backup.kbk").string(),
                                 "--volume", kVolumeBytes}, work);
      if (one.Status != 0) {
        std::fprintf(stderr, "backup_bench: our one-worker backup failed (exit %d)\n", one.Status);
        ok = false;
      }
      ourOne.Seconds.push_back(one.Seconds);
      peak = std::max(peak, one.PeakMiB);
    }
    fs::remove_all(peer / "split");
    fs::create_directories(peer / "split");
    const RunResult z = Run({"zip", "-r", "-1", "-q", "-s", "100m", (peer / "split" / "split.zip").string(), "."},
                            corpus);
    Fresh(sevenOut);
    const RunResult sa = Run({"7z", "a", "-tzip", "-mx=1", "-v100m", (sevenOut / "split.zip").string(), "."}, corpus);
    Fresh(unzipped);
    const RunResult bt = Run({"bsdtar", "-xf", (peer / "single.zip").string()}, unzipped);
    Fresh(unzipped);
    const RunResult sx = Run({"7z", "x", "-y", (peer / "single.zip").string()}, unzipped);
    Fresh(unzipped);
    const RunResult u = Run({"unzip", "-q", (peer / "single.zip").string()}, unzipped);
    const RunResult uo = Run({"unzip", "-o", "-q", (peer / "single.zip").string()}, unzipped);
    const fs::path rawOut = work / "rawdeflate.txt";
    const RunResult d = Run({KIT_RAWDEFLATE, corpus.string()}, work, rawOut);
    double rawSeconds = 0;
    if (z.Status != 0 || u.Status != 0 || uo.Status != 0 || d.Status != 0 || sa.Status != 0 || bt.Status != 0 ||
        sx.Status != 0 || std::sscanf(Slurp(rawOut).c_str(), "rawdeflate seconds=%lf", &rawSeconds) != 1) {
      std::fprintf(stderr,
                   "backup_bench: a peer failed (zip %d, 7z a %d, unzip %d, unzip -o %d, bsdtar %d, 7z x %d, "
                   "raw deflate %d)\n",
                   z.Status, sa.Status, u.Status, uo.Status, bt.Status, sx.Status, d.Status);
      return 1;
    }
    unzipOver.Seconds.push_back(uo.Seconds);
    sevenSplit.Seconds.push_back(sa.Seconds);
    bsdtarTime.Seconds.push_back(bt.Seconds);
    sevenX.Seconds.push_back(sx.Seconds);
    zipSplit.Seconds.push_back(z.Seconds);
    unzipTime.Seconds.push_back(u.Seconds);
    limit.Seconds.push_back(rawSeconds);
    if (haveOurs)
      std::printf("run %d: backup %.2f s, zip %.2f s, 7z %.2f s, restore %.2f s, unzip %.2f s, bsdtar %.2f s, "
                  "7z x %.2f s, restore over %.2f s, unzip -o %.2f s, one-worker backup %.2f s, raw deflate %.2f s\n",
                  r + 1, ourBackup.Seconds.back(), z.Seconds, sa.Seconds, ourRestore.Seconds.back(), u.Seconds,
                  bt.Seconds, sx.Seconds, ourOver.Seconds.back(), uo.Seconds, ourOne.Seconds.back(), rawSeconds);
    else
      std::printf("run %d: zip %.2f s, unzip %.2f s, raw deflate %.2f s\n", r + 1, z.Seconds, u.Seconds, rawSeconds);
  }

  // The peer's extraction proves the comparison itself; ours proves the engine.
  if (CompareTrees(corpus, unzipped, "unzip's") != 0) {
    std::fprintf(stderr, "backup_bench: unzip's extraction differs from the corpus: the harness is wrong\n");
    return 1;
  }
  size_t wrong = 0;
  if (haveOurs && ok) {
    wrong = CompareTrees(corpus, restored, "our");
    std::printf("verify: our extraction %s the corpus (%zu differences)\n", wrong ? "DIFFERS FROM" : "equals",
                wrong);
  }

  const double mib = double(sum.Bytes) / 1048576.0;
  for (const Series* s : {&ourBackup, &zipSplit, &sevenSplit, &ourOne, &ourRestore, &unzipTime, &bsdtarTime, &sevenX,
                          &ourOver, &unzipOver, &limit})
    if (!s->Seconds.empty())
      std::printf("%-18s median %7.2f s  min %7.2f s  %7.1f MiB/s\n", s->Name, s->Median(), s->Min(),
                  mib / s->Median());

  fs::remove_all(peer);
  fs::remove_all(unzipped);
  fs::remove_all(sevenOut);
  fs::remove_all(oursOne);
  fs::remove(work / "rawdeflate.txt");
  fs::remove(work / "probe-usage.txt");
  if (opt.Keep.empty())
    fs::remove_all(work);

  if (!haveOurs) {
    std::printf("archive-probe lacks --add (looked for %s)\n", opt.Probe.c_str());
    return 3;
  }
  if (!ok || wrong)
    return 1;
  const double jobRatio = MeasureJobRatio(corpus, buildDir / "job-work", opt.Repeat);
  if (jobRatio < 0) {
    std::fprintf(stderr, "backup_bench: the console's job failed\n");
    return 1;
  }
  std::printf("job ratio=%.2f\n", jobRatio);
  const double bestRestore = std::min({unzipTime.Median(), bsdtarTime.Median(), sevenX.Median()});
  std::printf("backup ratio=%.2f seven ratio=%.2f restore ratio=%.2f restore-best ratio=%.2f "
              "restore-over ratio=%.2f limit ratio=%.2f peak=%.0f MiB\n",
              zipSplit.Median() / ourBackup.Median(), sevenSplit.Median() / ourBackup.Median(),
              unzipTime.Median() / ourRestore.Median(), bestRestore / ourRestore.Median(),
              unzipOver.Median() / ourOver.Median(), limit.Median() / ourOne.Median(), peak);
  return 0;
}
