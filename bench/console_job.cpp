// The console's backup job against the facade alone, on one corpus, on the simulated machine:
// the job is "Effettua Backup" of the real main window on the headless backend (its worker
// thread, the facade's progress messages and the window's handling of them); the facade alone
// is the same three steps on a plain thread with no progress posted. Both write 100 MiB
// volumes into the same folder, in turn, --repeat times.
//
// Usage: bench_console_job CORPUS WORK REPEAT
// Last line: "job seconds=J facade seconds=F" (medians).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/TavroZip.h"
#include "classlib/Interaction.h"
#include "classlib/SysUtils.h"
#include "console/MultiThread.h"
#include "console/Startup.h"
#include "console/main.h"
#include "platform/Simulation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kJobArchive = "W:\\job.kbk";
constexpr const char* kFacadeArchive = "W:\\facade.kbk";
constexpr int kJobTimeoutMs = 3600 * 1000;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Removes the archive and its volumes from the host folder of W:.
void RemoveArchives(const fs::path& work) {
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().filename().string().rfind("job.", 0) == 0 || e.path().filename().string().rfind("facade.", 0) == 0)
      fs::remove(e.path());
}

template <typename Work>
double Seconds(Work work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool FacadeAlone() {
  bool ok = false;
  std::thread worker([&ok] {
    CTavroZip zip;
    zip.SetVolumeSize(kJobVolumeSize);
    ok = zip.Open(kFacadeArchive) && zip.AddFiles(u"K:\\", u"*.*") && zip.Close();
    if (!ok)
      std::fprintf(stderr, "bench_console_job: facade: %s\n", zip.LastError().c_str());
  });
  worker.join();
  return ok;
}

bool ConsoleJob(Interaction& user) {
  user.Clear();
  Form1->BTN_Bck->Click();
  if (!Application->ProcessMessagesUntil([] { return !Form1->Panel2->Visible; }, kJobTimeoutMs))
    return false;
  while (MultiThread::RunningJobs() > 0)
    Application->ProcessMessagesUntil([] { return MultiThread::RunningJobs() == 0; }, 5);
  for (const auto& shown : user.History())
    if (shown.kind == Interaction::Kind::MessageBox && shown.text != "Backup Completato.") {
      std::fprintf(stderr, "bench_console_job: job: %s\n", shown.text.c_str());
      return false;
    }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_console_job CORPUS WORK REPEAT\n");
    return 2;
  }
  const fs::path corpus = fs::absolute(argv[1]), work = fs::absolute(argv[2]);
  const int repeat = std::max(1, std::atoi(argv[3]));
  fs::create_directories(work);

  platform::sim::Reset();
  platform::sim::AddDrive({'K', corpus.string(), platform::DRIVE_REMOVABLE, "KORVELLA"});
  platform::sim::AddDrive({'W', work.string(), platform::DRIVE_FIXED, "WORK"});
  platform::sim::SetRegistryFile((work / "registry.txt").string());

  Interaction user;
  user.Responder = [](const Interaction::Shown& shown, Interaction::Answer& answer) {
    if (shown.kind != Interaction::Kind::SaveDialog)
      return false;
    answer.text = kJobArchive;
    return true;
  };
  StartConsole();
  Form1->Handle();
  Form1->DrivePath = "K:\\";
  Form1->ProductPath = "K:\\QEL_Korvella\\";
  Form1->HideAllPanels();
  Form1->Panel1->Visible = true;

  const auto post = CTavroZip::PostProgress;
  std::vector<double> job, facade;
  for (int r = 0; r < repeat; ++r) {
    RemoveArchives(work);
    CTavroZip::PostProgress = nullptr;
    bool ok = true;
    facade.push_back(Seconds([&ok] { ok = FacadeAlone(); }));
    CTavroZip::PostProgress = post;
    RemoveArchives(work);
    job.push_back(Seconds([&] { ok = ok && ConsoleJob(user); }));
    if (!ok)
      return 1;
    std::printf("job run %d: job %.2f s, facade %.2f s\n", r + 1, job.back(), facade.back());
  }
  RemoveArchives(work);
  EndConsole();
  std::printf("job seconds=%.4f facade seconds=%.4f\n", Median(job), Median(facade));
  return 0;
}
