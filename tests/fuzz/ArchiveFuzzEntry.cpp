// The fuzz entries shared by the libFuzzer targets and the corpus replay test.
#include "tests/fuzz/ArchiveFuzzEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "archive/TavroZip.h"
#include "archive/ZEDirectory.h"
#include "archive/ZEParallel.h"
#include "archive/ZEUtils.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive-probe/ProbeListing.h"

namespace {

// A folder in memory for drive C: when the host has one (/dev/shm): every input writes and
// reads a few files, which on a disk cost more than the engine's own work. It lives as long as
// the program, which removes it at its end; the folders of fuzzing processes that ended without
// (libFuzzer's own exits skip the program's end) go when the next one starts.
constexpr const char* kMemoryRoot = "/dev/shm";
constexpr const char* kMemoryPrefix = "kit-fuzz-";

void RemoveFoldersOfEndedProcesses() {
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(kMemoryRoot, ignored)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kMemoryPrefix, 0) != 0)
      continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + std::strlen(kMemoryPrefix), &end, 10);
    if (pid > 0 && *end == '-' && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(e.path(), ignored);
  }
}

const std::string& FuzzMemoryFolder() {
  static const std::string* folder = [] {
    std::error_code ignored;
    if (!std::filesystem::is_directory(kMemoryRoot, ignored))
      return new std::string();
    RemoveFoldersOfEndedProcesses();
    std::string pattern = std::string(kMemoryRoot) + "/" + kMemoryPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
      return new std::string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzMemoryFolder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

// The machine of the fuzz entries, set up again after a test reset it; answers the host path of
// the archive file on drive C:.
std::string FuzzFileHostPath(const char* archive) {
  static const bool once = [] {
    platform::sim::Reset();
    // One helper decodes ahead: its road is reached without a thread per processor started
    // and stopped for every input.
    SetCompressionHelperCount(1);
    CTavroZip::PostProgress = nullptr;
    return true;
  }();
  (void)once;
  const std::string& memory = FuzzMemoryFolder();
  if (!memory.empty() && platform::sim::HostPath("C:\\") != memory + "/") {
    platform::sim::Drive c;
    c.letter = 'C';
    c.hostFolder = memory;
    c.label = "SYSTEM";
    platform::sim::AddDrive(c);
  }
  return platform::sim::HostPath(archive);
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
    std::ofstream out(FuzzFileHostPath("C:\\fuzz.zip"), std::ios::binary | std::ios::trunc);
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

// --- The update road (the facade's AddStream) -------------------------------------------------
// The entries are read before and after the add by an engine of their own, read-only: the first
// kUpdateEntriesRead of them, as long as what they announce stays within kUpdateBytesRead (the
// decoder never writes more than an entry announces), and after the add every entry of the
// added name; encrypted entries are not read.

namespace {

constexpr const char* kUpdateArchive = "C:\\update.zip";
constexpr int32_t kUpdateEntriesRead = 256;
constexpr uint64_t kUpdateBytesRead = 4u << 20;
constexpr char kAddedBytes[] = "The update road adds this small file to whatever opens as an archive.\n";
constexpr WideChar kFreshName[] = u"fuzz-added.txt";
// What an add may add to an archive besides a copy of every entry: the new entry and its
// directory record, and the name fields the records gain.
constexpr uintmax_t kGrowthAllowed = 64u << 10;

// The host path of the update road's archive, on a machine whose clock stands still: the added
// entry's time, and so its bytes, are the same on every run.
std::string UpdateHostPath() {
  platform::SYSTEMTIME noon{};
  noon.wYear = 2024;
  noon.wMonth = 5;
  noon.wDay = 17;
  noon.wHour = 12;
  platform::sim::SetLocalTime(noon);
  return FuzzFileHostPath(kUpdateArchive);
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An archive as an engine of its own reads it.
struct TReadBack {
  bool opened = false;
  bool rebuilt = false; // the directory was rebuilt from the local headers
  AnsiString openError;
  std::vector<WideString> names; // every entry's, in directory order
  // How many entries of each name and bytes read whole.
  std::map<std::pair<WideString, std::string>, int> whole;
};

TReadBack ReadArchive(const WideString& added = WideString()) {
  uint64_t budget = kUpdateBytesRead;
  TReadBack r;
  TZipEngine engine;
  RefuseMissingVolumes(engine);
  engine.OnPassword = [](TObject*, const WideString&, AnsiString&, bool& skip) { skip = true; };
  engine.FileName = AnsiToWide(kUpdateArchive);
  try {
    engine.OpenInMode(kOpenModeReadOnly);
  } catch (const Exception& e) {
    r.openError = e.Message;
    return r;
  }
  r.opened = true;
  r.rebuilt = engine.DirManager->Rebuilt;
  const TZEDirArray& entries = *engine.DirManager->Current;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TDirItem& item = *entries.ItemPtr(i);
    const WideString name = item.Name;
    r.names.push_back(name);
    if (item.Header.Flags & kFlagEncrypted)
      continue;
    if (name != added) {
      if (i >= kUpdateEntriesRead || item.UncompressedSize() > budget)
        continue;
      budget -= item.UncompressedSize();
    }
    TMemoryStream out;
    engine.Cancelled = false;
    try {
      engine.ExtractEntryToStreamAt(i, out);
    } catch (const Exception&) {
      continue; // damaged: not read whole
    }
    if (!engine.Cancelled)
      ++r.whole[{name, std::string(static_cast<const char*>(out.Memory()), size_t(out.Size()))}];
  }
  engine.CloseArchiveFile();
  return r;
}

// The name of the added file, chosen by the input's size: a name the archive does not hold, the
// exact name of one of its entries (the first, or another), or a case variant of one. Names the
// facade would store otherwise (with "\", a trailing "/" or empty) give way to the new name.
WideString AddedName(const std::vector<WideString>& names, size_t size) {
  const size_t road = size % 4;
  if (road == 0 || names.empty())
    return kFreshName;
  const WideString& chosen = names[road == 1 ? 0 : (size / 4) % names.size()];
  if (chosen.empty() || chosen.back() == u'/' || chosen.find(u'\\') != WideString::npos)
    return kFreshName;
  if (road != 3)
    return chosen;
  WideString variant = chosen;
  for (WideChar& c : variant)
    c = c >= u'a' && c <= u'z' ? WideChar(c - 32) : c >= u'A' && c <= u'Z' ? WideChar(c + 32) : c;
  return variant;
}

std::string Quoted(const WideString& name) { return "\"" + Utf8Of(name) + "\""; }

// After an add that answered true, a fresh open reads the directory the add wrote: its entries,
// in its order, not those of an old end record left in the bytes the add kept.
std::string CheckDirectoryReadBack(const TReadBack& after, const WideString& added,
                                   const std::vector<WideString>& written) {
  if (after.rebuilt)
    return "stale directory: the add of " + Quoted(added) +
           " answered true, and a fresh open finds no directory of its own (rebuilt from the local headers)";
  if (after.names == written)
    return std::string();
  size_t at = 0;
  while (at < after.names.size() && at < written.size() && after.names[at] == written[at])
    ++at;
  return "stale directory: the add of " + Quoted(added) + " answered true and wrote " +
         std::to_string(written.size()) + " entries; a fresh open lists " + std::to_string(after.names.size()) +
         (at < written.size() ? ", without " + Quoted(written[at]) : std::string()) + " at entry " +
         std::to_string(at);
}

// After an add that answered true: the added file reads back under its name, and every entry
// that read whole before still does, under its name with its bytes, but for one entry that the
// added name may replace: its exact match, or a case variant when there is none.
std::string CheckEntriesKept(const std::string& host, size_t inputSize, const TReadBack& before,
                             const WideString& added, const std::vector<WideString>& written) {
  // Nor does an add make the archive much larger than the input and the new entry: a size taken
  // from a damaged record would fill the drive (and reading it back would take long).
  std::error_code ignored;
  const uintmax_t now = std::filesystem::file_size(host, ignored);
  if (now > 2 * inputSize + kGrowthAllowed)
    return "archive grown: the add of " + Quoted(added) + " answered true, and the archive of " +
           std::to_string(inputSize) + " bytes now has " + std::to_string(now);
  TReadBack after = ReadArchive(added);
  if (!after.opened)
    return "archive lost: the add answered true, then the archive does not open: " + after.openError;
  if (std::string stale = CheckDirectoryReadBack(after, added, written); !stale.empty())
    return stale;
  const auto addedEntry = after.whole.find({added, std::string(kAddedBytes)});
  if (addedEntry == after.whole.end() || addedEntry->second == 0)
    return "added file missing: the add of " + Quoted(added) + " answered true, and no entry of that name reads it";
  --addedEntry->second;
  bool exact = false;
  for (const WideString& name : before.names)
    exact = exact || name == added;
  const WideString key = ToLowerText(added);
  int mayGo = 1;
  for (const auto& [entry, count] : before.whole) {
    const auto& [name, bytes] = entry;
    for (int n = 0; n < count; ++n) {
      const auto kept = after.whole.find(entry);
      if (kept != after.whole.end() && kept->second > 0) {
        --kept->second;
        continue;
      }
      if (mayGo > 0 && (exact ? name == added : ToLowerText(name) == key)) {
        --mayGo;
        continue;
      }
      bool listed = false;
      bool readsOther = false;
      for (const WideString& other : after.names)
        listed = listed || other == name;
      for (const auto& [otherEntry, otherCount] : after.whole)
        readsOther = readsOther || (otherEntry.first == name && otherCount > 0);
      const char* kind = !listed ? "entry gone" : readsOther ? "entry changed" : "entry no longer reads";
      return std::string(kind) + ": " + Quoted(name) + " (" + std::to_string(bytes.size()) +
             " bytes) read whole before the add of " + Quoted(added) + ", which answered true";
    }
  }
  return std::string();
}

// After an add that answered false: the archive is the input, byte for byte.
std::string CheckUnchanged(const std::string& host, const std::string& input, const AnsiString& failure) {
  const std::string now = ReadHostFile(host);
  if (now == input)
    return std::string();
  size_t at = 0;
  while (at < now.size() && at < input.size() && now[at] == input[at])
    ++at;
  return "archive changed: the add answered false (" + failure + "), and the archive of " +
         std::to_string(input.size()) + " bytes now has " + std::to_string(now.size()) +
         ", first difference at offset " + std::to_string(at);
}

// The engine's temporary files ("FC...") live only during the operation.
std::string CheckNoTemporaryFiles() {
  std::error_code ignored;
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(platform::sim::HostPath("C:\\Temp"), ignored)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("FC", 0) != 0)
      continue;
    left += (left.empty() ? "" : ", ") + name;
    std::filesystem::remove(e.path(), ignored); // the next input starts without it
  }
  return left.empty() ? left : "temporary file left: " + left + " after the add";
}

}  // namespace

std::string FuzzUpdateBytes(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string host = UpdateHostPath();
  std::ofstream(host, std::ios::binary | std::ios::trunc).write(input.data(), std::streamsize(size));
  const TReadBack before = ReadArchive();
  const WideString name = AddedName(before.names, size);
  bool added = false;
  AnsiString failure;
  std::vector<WideString> written; // the directory the add wrote
  {
    CTavroZip zip;
    RefuseMissingVolumes(*zip.Archiver);
    // A failure question is answered Abort: the add rolls back and answers false.
    zip.Archiver->OnProcessFileFailure = [](TObject*, const WideString&, TZEProcessOperation, int32_t, int32_t,
                                            const AnsiString&, TZEAction& action) { action = fxaAbort; };
    TMemoryStream file;
    file.WriteBuffer(kAddedBytes, sizeof kAddedBytes - 1);
    added = zip.Open(kUpdateArchive) && zip.AddStream(name, &file);
    failure = zip.LastError();
    if (added) {
      const TZEDirArray& entries = *zip.Archiver->DirManager->Current;
      for (int32_t i = 0; i < entries.Count(); ++i)
        written.push_back(entries.ItemPtr(i)->Name);
    }
    zip.Close();
  }
  std::string broken;
  if (added && (!before.opened || before.rebuilt))
    broken = "damaged archive updated: the add of " + Quoted(name) + " answered true to an archive that " +
             (before.opened ? "reads from its local headers" : "does not open (" + before.openError + ")");
  else
    broken = added ? CheckEntriesKept(host, size, before, name, written) : CheckUnchanged(host, input, failure);
  const std::string temporary = CheckNoTemporaryFiles();
  return broken.empty() ? temporary : broken;
}

void RemoveFuzzFolders() {
  std::error_code ignored;
  if (!FuzzMemoryFolder().empty())
    std::filesystem::remove_all(FuzzMemoryFolder(), ignored);
  // The stand-in's own folder (kit-sim-...), which it removes at the program's normal end.
  const std::filesystem::path own = std::filesystem::path(platform::sim::DefaultCFolder()).parent_path();
  if (own.filename().string().rfind("kit-sim-", 0) == 0)
    std::filesystem::remove_all(own, ignored);
}
