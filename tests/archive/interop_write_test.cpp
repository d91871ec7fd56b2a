// Interoperability of what the engine writes and what it reads: archives written through the
// facade (single and split into small volumes) pass the tests of Info-ZIP, 7-Zip, libarchive
// and Python's zipfile and extract to the same bytes; archives those tools write (deflated,
// stored, with data descriptors, split) extract correctly through the facade, and their entries
// that an update moves keep their data descriptors.
#include "tests/archive/write_fixture.h"

#include "archive/TavroZip.h"

using namespace writefx;
namespace fs = std::filesystem;

namespace {

// The host files of a tree, relative path to bytes.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

class Interop : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    CTavroZip::PostProgress = nullptr;
  }

  // A small drive: many small files, empty files, folders, a larger file.
  void MakeTree(bool foreignNames) {
    for (int i = 0; i < 150; ++i)
      WriteBytes("C:\\t\\src\\many\\f" + std::to_string(i) + ".txt", Sample(size_t(i * 37), unsigned(i)));
    WriteBytes("C:\\t\\src\\empty.dat", "");
    WriteBytes("C:\\t\\src\\sub\\empty2.dat", "");
    MakeFolder("C:\\t\\src\\hollow\\deeper");
    WriteBytes("C:\\t\\src\\big.bin", Sample(300000, 99));
    if (foreignNames) {
      WriteBytes("C:\\t\\src\\caf\xC3\xA9 d\xC3\xA9j\xC3\xA0.txt", "accents");
      WriteBytes("C:\\t\\src\\\xCE\xA9\xE6\x97\xA5.txt", "outside both code pages");
    }
  }

  // Writes the tree through the facade; volumeSize 0 for a single file.
  void Backup(const std::string& archive, int32_t volumeSize) {
    CTavroZip zip;
    if (volumeSize)
      zip.SetVolumeSize(volumeSize);
    ASSERT_TRUE(zip.Open(archive));
    ASSERT_TRUE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << zip.LastError();
    ASSERT_TRUE(zip.Close());
  }

  // The single-file form a peer reads: the archive itself, or the volumes joined by zip -s 0
  // (under the lower-case names Info-ZIP looks for).
  std::string SingleFileOf(const std::string& archive, int32_t volumeSize) {
    const fs::path host = Host(archive);
    if (!volumeSize)
      return host.string();
    const fs::path dir = fs::path(Host("C:\\t")) / "join";
    fs::create_directories(dir);
    const std::string base = host.stem().string();
    for (int v = 1;; ++v) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".Z%02d", v);
      const fs::path vol = host.parent_path() / (base + ext);
      if (!fs::exists(vol))
        break;
      std::snprintf(ext, sizeof ext, ".z%02d", v);
      fs::copy_file(vol, dir / (base + ext), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(host, dir / (base + ".zip"), fs::copy_options::overwrite_existing);
    const fs::path joined = dir / "joined.zip";
    EXPECT_EQ(Shell("cd " + Quote(dir.string()) + " && zip -q -s 0 " + base + ".zip --out joined.zip"), 0);
    return joined.string();
  }
};

struct WriteCase {
  const char* what;
  int32_t volumeSize;
  bool foreignNames;
};

class EngineWrites : public Interop, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(EngineWrites, PeersTestAndExtractTheSameBytes) {
  MakeTree(GetParam().foreignNames);
  const std::string archive = "C:\\t\\backup.kbk";
  Backup(archive, GetParam().volumeSize);
  if (GetParam().volumeSize) {
    ASSERT_TRUE(Exists("C:\\t\\backup.Z02")) << "the case must really be split";
  }
  const std::string single = SingleFileOf(archive, GetParam().volumeSize);
  EXPECT_EQ(Shell("unzip -tq " + Quote(single)), 0) << "unzip -t";
  EXPECT_EQ(Shell("7z t " + Quote(single)), 0) << "7z t";
  EXPECT_EQ(Shell("bsdtar -tf " + Quote(single)), 0) << "bsdtar -tf";
  EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                Quote(single)),
            0)
      << "zipfile.testzip()";

  // Extracted by a peer: every file with an ASCII name has the bytes of its source. (Names
  // outside ASCII travel in the engine's own Unicode-name field, which the peers do not read.)
  const fs::path out = fs::path(Host("C:\\t")) / "peer-out";
  fs::create_directories(out);
  ASSERT_EQ(Shell("cd " + Quote(out.string()) + " && unzip -q " + Quote(single)), 0);
  const auto source = TreeOf(Host("C:\\t\\src"));
  const auto extracted = TreeOf(out);
  for (const auto& [name, bytes] : source) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      continue;
    auto it = extracted.find(name);
    ASSERT_NE(it, extracted.end()) << name;
    EXPECT_EQ(it->second, bytes) << name;
  }
  EXPECT_EQ(extracted.size(), source.size());

  // Read back by the engine, every name is exact.
  CTavroZip zip;
  ASSERT_TRUE(zip.Open(archive)) << zip.LastError();
  ASSERT_TRUE(zip.ExtractFiles(u"C:\\t\\own-out", u"*.*")) << zip.LastError();
  EXPECT_EQ(TreeOf(Host("C:\\t\\own-out")), source);
}

INSTANTIATE_TEST_SUITE_P(Archives, EngineWrites,
                         ::testing::Values(WriteCase{"single", 0, false}, WriteCase{"single_foreign_names", 0, true},
                                           WriteCase{"split_64k", 65536, false},
                                           WriteCase{"split_64k_foreign_names", 65536, true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct ReadCase {
  const char* what;
  const char* command; // run in the source folder's parent; writes ../in.zip (or its volumes)
};

class PeersWrite : public Interop, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PeersWrite, TheFacadeExtractsWhatTheyWrote) {
  MakeTree(false);
  const fs::path t = Host("C:\\t");
  ASSERT_EQ(Shell("cd " + Quote((t / "src").string()) + " && " + GetParam().command), 0) << GetParam().command;
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\in.zip")) << zip.LastError();
  ASSERT_TRUE(zip.ExtractFiles(u"C:\\t\\out", u"*.*")) << zip.LastError();
  zip.Close();
  auto source = TreeOf(t / "src");
  auto extracted = TreeOf(t / "out");
  // Peers differ in whether they record folders; the files must all be there, byte for byte.
  for (const auto& [name, bytes] : source) {
    if (name.back() == '/')
      continue;
    auto it = extracted.find(name);
    ASSERT_NE(it, extracted.end()) << name;
    EXPECT_EQ(it->second, bytes) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, PeersWrite,
    ::testing::Values(ReadCase{"zip_deflated", "zip -q -r ../in.zip ."}, ReadCase{"zip_stored", "zip -q -0 -r ../in.zip ."},
                      ReadCase{"zip_split", "zip -q -r -s 64k ../in.zip ."},
                      ReadCase{"python_data_descriptors",
                               "python3 -c \"import os, sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
                               "for d, _, fs in os.walk('.'):\n"
                               "  for f in fs: z.write(os.path.join(d, f))\n"
                               "z.close()\" | cat > ../in.zip && unzip -tq ../in.zip"},
                      ReadCase{"bsdtar_zip", "bsdtar -a -cf ../in.zip ."}),
    [](const auto& info) { return std::string(info.param.what); });

// Entries that peers wrote with data descriptors (flag bit 3), moved by an update of the entry
// before them: each takes its descriptor along, and the peers' tests still pass.
class PeersDescriptors : public Interop, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PeersDescriptors, EntriesMovedByAnUpdateKeepTheirDescriptors) {
  const std::map<std::string, std::string> files = {{"a.txt", Sample(3000, 1)}, {"b.txt", Sample(2000, 2)},
                                                    {"c.txt", Sample(100, 3)}};
  for (const auto& [name, bytes] : files)
    WriteBytes("C:\\t\\src\\" + name, bytes);
  const fs::path t = Host("C:\\t");
  ASSERT_EQ(Shell("cd " + Quote((t / "src").string()) + " && " + GetParam().command), 0) << GetParam().command;
  const std::string replaced = Sample(5000, 4);
  {
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\in.zip")) << zip.LastError();
    TMemoryStream s;
    s.WriteBuffer(replaced.data(), replaced.size());
    ASSERT_TRUE(zip.AddStream(u"a.txt", &s)) << zip.LastError();
    ASSERT_TRUE(zip.Close()) << zip.LastError();
  }
  const std::string single = (t / "in.zip").string();
  EXPECT_EQ(Shell("unzip -tq " + Quote(single)), 0) << "unzip -t";
  EXPECT_EQ(Shell("7z t " + Quote(single)), 0) << "7z t";
  EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                  Quote(single)),
            0)
      << "zipfile.testzip()";
  auto want = files;
  want["a.txt"] = replaced;
  EXPECT_TRUE(ContentsOf("C:\\t\\in.zip") == want);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, PeersDescriptors,
    ::testing::Values(ReadCase{"python_to_a_pipe",
                               "python3 -c \"import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
                               "for f in ('a.txt', 'b.txt', 'c.txt'): z.write(f)\n"
                               "z.close()\" | cat > ../in.zip && true"},
                      ReadCase{"zip_to_a_pipe", "zip -q - a.txt b.txt c.txt | cat > ../in.zip && true"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
