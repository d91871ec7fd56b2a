// A small simulated machine for the tests of adding, committing and extracting: a scratch
// folder on drive C:, files written and read by their Windows paths, and an archive read back
// entry by entry through the engine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/ZEDirectory.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"
#include "platform/Simulation.h"
#include "tests/fixture/Commands.h"

namespace writefx {

// The peer tools' shell helpers, for the tests that read archives back with them.
using fixture::Capture;
using fixture::FromHex;
using fixture::Lines;
using fixture::Quote;
using fixture::Shell;

inline WideString W(const std::string& utf8) { return Utf8ToWide(utf8); }
inline std::string U(const WideString& wide) { return WideToUtf8(wide); }

inline std::string Host(const std::string& windowsPath) { return platform::sim::HostPath(windowsPath); }

inline void WriteBytes(const std::string& windowsPath, const std::string& bytes) {
  const std::filesystem::path p = Host(windowsPath);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::string& windowsPath) {
  std::ifstream in(Host(windowsPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& windowsPath) { return std::filesystem::exists(Host(windowsPath)); }

inline void MakeFolder(const std::string& windowsPath) { std::filesystem::create_directories(Host(windowsPath)); }

// The files below a Windows folder, by relative path with "/", with their bytes; none when the
// folder is missing.
inline std::map<std::string, std::string> FilesUnder(const std::string& windowsFolder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path root = Host(windowsFolder);
  if (!std::filesystem::exists(root))
    return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files[std::filesystem::relative(e.path(), root).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
  return files;
}

// Bytes that deflate has some work with.
inline std::string Sample(size_t size, unsigned seed = 7) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = (i / 512) % 2 ? char(0xFF) : char('a' + (x >> 16) % 26);
  }
  return s;
}

// Sample() in Python, for the scripts that make archives of the same bytes.
inline constexpr const char* kPythonSample = R"(def sample(size, seed):
    x = (seed * 2654435761 + 1) & 0xffffffff
    out = bytearray(size)
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xffffffff
        out[i] = 0xff if (i // 512) % 2 else ord('a') + (x >> 16) % 26
    return bytes(out)
)";

// Bytes that do not compress, so that an archive of them really spans several volumes.
inline std::string Noise(size_t size, unsigned seed = 11) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = char(x >> 24);
  }
  return s;
}

// The temporary files of the engine ("FC...") left in the temporary folder.
inline int TempFilesLeft() {
  int n = 0;
  const std::filesystem::path temp = Host("C:\\Temp\\");
  if (!std::filesystem::exists(temp))
    return 0;
  for (const auto& e : std::filesystem::directory_iterator(temp))
    n += e.path().filename().string().rfind("FC", 0) == 0 ? 1 : 0;
  return n;
}

// Each test starts on a fresh simulated machine with a scratch folder C:\t\.
class Machine : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    MakeFolder("C:\\t");
    MakeFolder("C:\\Temp");
  }
  void TearDown() override { platform::sim::Reset(); }
};

struct Entry {
  std::string name;
  TDirItem item;
};

// The entries of an archive as the engine reads its directory.
inline std::vector<Entry> EntriesOf(const std::string& windowsPath) {
  TZipEngine zip;
  zip.FileName = W(windowsPath);
  zip.OpenArchiveFile();
  std::vector<Entry> out;
  TZEDirArray& dir = *zip.DirManager->Current;
  for (int32_t i = 0; i < dir.Count(); ++i)
    out.push_back({U(dir.ItemPtr(i)->Name), *dir.ItemPtr(i)});
  zip.CloseArchiveFile();
  return out;
}

inline std::vector<std::string> NamesOf(const std::string& windowsPath) {
  std::vector<std::string> names;
  for (const Entry& e : EntriesOf(windowsPath))
    names.push_back(e.name);
  return names;
}

// Every entry's bytes, extracted into memory through the engine.
inline std::map<std::string, std::string> ContentsOf(const std::string& windowsPath) {
  TZipEngine zip;
  zip.FileName = W(windowsPath);
  zip.OpenArchiveFile();
  std::map<std::string, std::string> out;
  TZEDirArray& dir = *zip.DirManager->Current;
  for (int32_t i = 0; i < dir.Count(); ++i) {
    const std::string name = U(dir.ItemPtr(i)->Name);
    if (!name.empty() && name.back() == '/')
      continue;
    TMemoryStream m;
    zip.ExtractEntryToStream(dir.ItemPtr(i)->Name, &m);
    out[name] = std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
  }
  zip.CloseArchiveFile();
  return out;
}

// Every file entry of an archive, in directory order, with its bytes as the engine extracts
// them into memory, or none where the extraction fails; no entry when the archive does not open.
inline std::vector<std::pair<std::string, std::optional<std::string>>> FileEntryReads(const std::string& windowsPath) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  TZipEngine zip;
  zip.FileName = W(windowsPath);
  try {
    zip.OpenArchiveFile();
  } catch (const Exception&) {
    return out;
  }
  TZEDirArray& dir = *zip.DirManager->Current;
  for (int32_t i = 0; i < dir.Count(); ++i) {
    const std::string name = U(dir.ItemPtr(i)->Name);
    if (!name.empty() && name.back() == '/')
      continue;
    out.emplace_back(name, std::nullopt);
    try {
      TMemoryStream m;
      zip.ExtractEntryToStreamAt(i, m);
      out.back().second = std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
    } catch (const Exception&) {
    }
  }
  zip.CloseArchiveFile();
  return out;
}

// Runs a Python script (written to C:\t\script.py) with the host paths of the archives as its
// arguments; its standard output, or "python failed" when it did not exit with 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& windowsPaths) {
  const std::string file = Host("C:\\t\\script.py");
  std::ofstream(file) << script;
  std::string command = "python3 " + Quote(file);
  for (const std::string& path : windowsPaths)
    command += " " + Quote(Host(path));
  bool ok = false;
  const std::string out = Capture(command + " 2>&1", &ok);
  return ok ? out : "python failed: " + out;
}

// Every member of each archive as Python's zipfile reads it, in directory order: one
// "name=bytes" line each (for names and bytes of plain text). One run of Python for all.
inline std::vector<std::string> PythonMembers(const std::vector<std::string>& windowsPaths) {
  const std::string out = RunPython("import sys, zipfile\n"
                                    "for p in sys.argv[1:]:\n"
                                    "    with zipfile.ZipFile(p) as z:\n"
                                    "        for i in z.infolist():\n"
                                    "            print(i.filename + '=' + z.read(i).decode())\n"
                                    "    print('--')\n",
                                    windowsPaths);
  if (out.rfind("python failed", 0) == 0)
    return {out};
  std::vector<std::string> members(1);
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line == "--\n")
      members.emplace_back();
    else
      members.back() += line;
  }
  members.pop_back(); // after the last archive's "--"
  return members;
}

} // namespace writefx
