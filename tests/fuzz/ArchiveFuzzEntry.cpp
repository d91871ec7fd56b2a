// The fuzz entry shared by the libFuzzer target and the corpus replay test.
#include "tests/fuzz/ArchiveFuzzEntry.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/ZEDirectory.h"
#include "archive/ZEParallel.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive-probe/ProbeListing.h"

namespace {

const std::string& FuzzFileHostPath() {
  static const std::string path = [] {
    platform::sim::Reset();
    // One helper decodes ahead: its road is reached without a thread per processor started
    // and stopped for every input.
    SetCompressionHelperCount(1);
    return platform::sim::HostPath("C:\\fuzz.zip");
  }();
  return path;
}

// --- Extraction of what opens (ZEExtract) ----------------------------------------------------
// Every road of the extraction is reached by a few entries of an input, while one input of
// hundreds of encrypted entries would pay a key derivation and a password question for each:
// so only the first entries are extracted, two of them encrypted (the second meets the password
// the first left, or the file the first wrote), and the password question is answered at most
// once with a password. Archives that announce more than a few MiB in all are
// not extracted (the decoder never writes more than an entry announces).
constexpr uint64_t kFuzzOutputCap = 8u << 20;
constexpr int32_t kFuzzEntriesExtracted = 16;
constexpr int32_t kFuzzEncryptedExtracted = 2;

// The engine of one input. The password of the encrypted seeds ("PASS") and the answers to the
// password question vary with the input, so that each road of the check is reached: the
// password passes; it fails and the default dialog is given up (the headless backend's answer);
// it fails and a wrong answer is asked again, then given up; an empty password fails and the
// answer passes and becomes the password. An input costs at most three key derivations.
class TFuzzEngine : public TZipEngine {
public:
  explicit TFuzzEngine(size_t inputSize) : mode_(inputSize % 3) {}

  void StartPassword() { SetPassword(mode_ == 2 ? AnsiString() : AnsiString("PASS")); }

  void DoPassword(const WideString& fileName, AnsiString& newPassword, bool& skipFile) override {
    const int question = questions_++;
    if (question == 0 && mode_ == 0) {
      TZipEngine::DoPassword(fileName, newPassword, skipFile);
      return;
    }
    skipFile = question > 0;
    newPassword = mode_ == 1 ? "WRONG" : "PASS";
  }

private:
  size_t mode_;
  int questions_ = 0;
};

// Marks every entry as an extraction of "*.*" would, then keeps the first of them only.
void MarkFuzzEntries(TZipEngine& engine) {
  engine.MarkMatchingEntries(u"*.*", 0x28BF, WideString());
  TZEDirArray& entries = *engine.DirManager->Current;
  int32_t kept = 0;
  int32_t encrypted = 0;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TDirItem& item = *entries.ItemPtr(i);
    if (!item.Marked)
      continue;
    const bool isEncrypted = (item.Header.Flags & kFlagEncrypted) != 0;
    item.Marked = kept < kFuzzEntriesExtracted && (!isEncrypted || encrypted < kFuzzEncryptedExtracted);
    kept += item.Marked ? 1 : 0;
    encrypted += item.Marked && isEncrypted ? 1 : 0;
  }
}

void ExtractFuzzEntries(TFuzzEngine& engine) {
  const TZEDirArray& entries = *engine.DirManager->Current;
  uint64_t announced = 0;
  for (int32_t i = 0; i < entries.Count(); ++i)
    announced += entries.ItemPtr(i)->UncompressedSize();
  if (announced > kFuzzOutputCap)
    return;
  engine.OnProcessFileFailure = [](TObject*, const WideString&, TZEProcessOperation, int32_t, int32_t,
                                   const AnsiString&, TZEAction& action) { action = fxaIgnore; };
  engine.Options().FlushBuffers = false;
  engine.StartPassword();
  engine.BaseDir = u"C:\\fuzz-out";
  try {
    MarkFuzzEntries(engine);
    engine.ProcessMarkedEntries(poExtract);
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
  TFuzzEngine engine(size);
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
