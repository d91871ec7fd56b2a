// The fuzz entry shared by the libFuzzer target and the corpus replay test.
#include "tests/fuzz/ArchiveFuzzEntry.h"

#include <fstream>
#include <string>

#include "archive/ZEDirectory.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive-probe/ProbeListing.h"

namespace {

const std::string& FuzzFileHostPath() {
  static const std::string path = [] {
    platform::sim::Reset();
    return platform::sim::HostPath("C:\\fuzz.zip");
  }();
  return path;
}

}  // namespace

void FuzzArchiveBytes(const uint8_t* data, size_t size) {
  {
    std::ofstream out(FuzzFileHostPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  TZipEngine engine;
  RefuseMissingVolumes(engine);
  engine.FileName = u"C:\\fuzz.zip";
  try {
    engine.OpenInMode(kOpenModeReadOnly);
    const TZEDirArray& entries = *engine.DirManager->Current;
    size_t names = 0;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const TDirItem& item = *entries.ItemPtr(i);
      names += Utf8Of(item.Name).size() + item.Extras.size();
      (void)item.CompressedSize();
      (void)item.UncompressedSize();
    }
    (void)names;
    engine.CloseArchiveFile();
  } catch (const Exception&) {
    // A damaged archive ends in one of the engine's (or the stream's) errors.
  }
}
