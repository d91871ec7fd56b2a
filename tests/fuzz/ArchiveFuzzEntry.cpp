// The fuzz entry shared by the libFuzzer target and the corpus replay test.
#include "tests/fuzz/ArchiveFuzzEntry.h"

#include <filesystem>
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

// --- Extraction of what opens (ZEExtract) ----------------------------------------------------
// Every entry is extracted into a scratch folder, failures answered with Ignore; archives that
// announce more than a few MiB in all are not extracted, so one input stays cheap (the decoder
// never writes more than an entry announces).
constexpr uint64_t kFuzzOutputCap = 8u << 20;

void ExtractFuzzEntries(TZipEngine& engine) {
  const TZEDirArray& entries = *engine.DirManager->Current;
  uint64_t announced = 0;
  for (int32_t i = 0; i < entries.Count(); ++i)
    announced += entries.ItemPtr(i)->UncompressedSize();
  if (announced > kFuzzOutputCap)
    return;
  engine.OnProcessFileFailure = [](TObject*, const WideString&, TZEProcessOperation, int32_t, int32_t,
                                   const AnsiString&, TZEAction& action) { action = fxaIgnore; };
  engine.Options().FlushBuffers = false;
  // The password of the encrypted seeds, so that their data are decrypted; a header that no
  // longer passes asks the headless backend, which answers Cancel and skips the entry.
  engine.SetPassword("PASS");
  engine.BaseDir = u"C:\\fuzz-out";
  try {
    engine.ExtractMatchingFiles(u"*.*", 0x28BF, WideString());
  } catch (const Exception&) {
    // Stream and zlib errors end the batch; they are expected for damaged data.
  }
  std::error_code ignored;
  std::filesystem::remove_all(platform::sim::HostPath("C:\\fuzz-out"), ignored);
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
    ExtractFuzzEntries(engine);
    engine.CloseArchiveFile();
  } catch (const Exception&) {
    // A damaged archive ends in one of the engine's (or the stream's) errors.
  }
}
