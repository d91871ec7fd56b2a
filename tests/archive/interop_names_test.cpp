// Names that other tools wrote survive the engine's updates. For every kind of name (UTF-8
// under flag bit 11, inside and outside the code pages; a Unicode path field; a code-page name;
// the engine's own Unicode-name field) an append, a delete and two kinds of update leave
// Python's zipfile, Info-ZIP's unzip and 7-Zip reading the names they read before and the same
// bytes, the engine reading the exact names, and every entry's local header agreeing with its
// central entry. A renamed entry is encoded as its flag says.
#include "tests/archive/write_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "archive/TavroZip.h"

using namespace writefx;
namespace fs = std::filesystem;

namespace {

const std::string kFirst = Sample(900, 1);
const std::string kNamed = Sample(700, 2);
const std::string kLast = Sample(500, 3);
const std::string kNew = Sample(300, 4);
const std::string kReplaced = Sample(1200, 5);

// Python that makes x.zip: three(name, extra) gives an archive of first.txt, the named entry
// and last.txt, the way Python's zipfile writes them.
constexpr const char* kMakePreamble = R"(import io, struct, zipfile, zlib
def sample(size, seed):
    x = (seed * 2654435761 + 1) & 0xffffffff
    out = bytearray(size)
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xffffffff
        out[i] = 0xff if (i // 512) % 2 else ord('a') + (x >> 16) % 26
    return bytes(out)
def three(name, extra=b'', system=3):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data, x in (('first.txt', sample(900, 1), b''), (name, sample(700, 2), extra),
                           ('last.txt', sample(500, 3), b'')):
            info = zipfile.ZipInfo(n, (2020, 5, 17, 10, 30, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = x
            info.create_system = system
            z.writestr(info, data)
    return out.getvalue()
def put(b):
    open('x.zip', 'wb').write(b)
)";

// Python that prints what an archive holds: "M name-hex bytes-hex" for every member as
// zipfile reads it, then "R" and, for every central entry and its local header, flag bit 11,
// the name bytes and the Unicode path field (hex, "-" when there is none).
constexpr const char* kDumpScript = R"(import struct, sys, zipfile
p = sys.argv[1]
b = open(p, 'rb').read()
with zipfile.ZipFile(p) as z:
    for i in z.infolist():
        print('M', i.filename.encode().hex() or '-', z.read(i).hex() or '-')
def path_field(x):
    at = 0
    while at + 4 <= len(x):
        hid, size = struct.unpack('<HH', x[at:at + 4])
        if hid == 0x7075:
            return x[at + 4:at + 4 + size].hex()
        at += 4 + size
    return '-'
e = b.rfind(b'PK\x05\x06')
n, size, off = struct.unpack('<HII', b[e + 10:e + 20])
at = off
for _ in range(n):
    c = struct.unpack('<IHHHHHHIIIHHHHHII', b[at:at + 46])
    nl, el, cl, lo = c[10], c[11], c[12], c[16]
    name, cx = b[at + 46:at + 46 + nl], b[at + 46 + nl:at + 46 + nl + el]
    at += 46 + nl + el + cl
    l = struct.unpack('<IHHHHHIIIHH', b[lo:lo + 30])
    lname, lx = b[lo + 30:lo + 30 + l[9]], b[lo + 30 + l[9]:lo + 30 + l[9] + l[10]]
    print('R', c[3] & 0x800, name.hex() or '-', path_field(cx), l[2] & 0x800, lname.hex() or '-', path_field(lx))
)";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its standard output, and whether it exited with 0.
std::string Run(const std::string& command, bool& ok) {
  std::string out;
  FILE* pipe = ::popen(("LC_ALL=C.UTF-8 " + command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    ok = false;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  const int rc = ::pclose(pipe);
  ok = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  return out;
}

std::vector<std::string> NamesIn(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<std::string> names;
  for (const auto& member : members)
    names.push_back(member.first);
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-")
    return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One entry's name as its two records carry it.
struct RawName {
  std::string flag, bytes, pathField;           // central entry
  std::string localFlag, localBytes, localPath; // local header
  bool operator==(const RawName&) const = default;
};

// An archive as each peer and the engine see it.
struct View {
  std::vector<std::pair<std::string, std::string>> python; // name, bytes
  std::vector<std::string> unzipNames, sevenZipNames;
  std::string unzipBytes, sevenZipBytes; // every member's bytes in order
  bool unzipTests = false, sevenZipTests = false;
  std::vector<RawName> raw;
  std::vector<std::string> engineNames;
  std::map<std::string, std::string> engineContents;
};

View ViewOf(const std::string& windowsPath, const std::string& dumpScript) {
  View v;
  const std::string host = Quote(Host(windowsPath));
  bool ok = false;
  for (const std::string& line : Lines(Run("python3 " + Quote(dumpScript) + " " + host, ok))) {
    std::istringstream in(line);
    std::string kind, a, b, c, d, e, f;
    in >> kind >> a >> b;
    if (kind == "M") {
      v.python.emplace_back(FromHex(a), FromHex(b));
      continue;
    }
    in >> c >> d >> e >> f;
    v.raw.push_back({a, b, c, d, e, f});
  }
  EXPECT_TRUE(ok) << "zipfile cannot read " << windowsPath;
  v.unzipNames = Lines(Run("unzip -Z1 " + host, ok));
  v.unzipBytes = Run("unzip -p " + host, ok);
  Run("unzip -tq " + host, v.unzipTests);
  bool listed = false;
  for (const std::string& line : Lines(Run("7z l -slt " + host, ok))) {
    if (line.rfind("----------", 0) == 0)
      listed = true;
    else if (listed && line.rfind("Path = ", 0) == 0)
      v.sevenZipNames.push_back(line.substr(7));
  }
  v.sevenZipBytes = Run("7z e -so " + host, ok);
  Run("7z t " + host, v.sevenZipTests);
  v.engineNames = NamesOf(windowsPath);
  v.engineContents = ContentsOf(windowsPath);
  return v;
}

// What an operation does to the entries, seen by any reader: the list of entries before it
// (named as that reader names them) becomes the list after it.
enum class Op { Append, Delete, Update, UpdateFromDisk };

template <typename T>
void Apply(Op op, std::vector<T>& entries, const T& added) {
  if (op == Op::Append)
    entries.push_back(added);
  if (op == Op::Delete)
    entries.erase(entries.begin());
}

struct NameRow {
  const char* what;
  const char* script;      // Python after kMakePreamble, writing x.zip; nullptr: the engine writes it
  const char* engineName;  // the named entry's name as the engine reads it (UTF-8)
};

const NameRow kNameRows[] = {
    {"utf8_flag_inside_code_page", "put(three('\\u00e9t\\u00e9 \\u00fc.txt'))", "\xC3\xA9t\xC3\xA9 \xC3\xBC.txt"},
    {"utf8_flag_outside_code_page", "put(three('\\u4e16\\u754c.txt'))", "\xE4\xB8\x96\xE7\x95\x8C.txt"},
    // UTF-8 header bytes without the flag and a Unicode path field of their CRC-32, as tools
    // that write the local character set do.
    {"unicode_path_field",
     "u = '\\u4e16\\u754c.txt'.encode()\n"
     "put(three('XXXXXX.txt', struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(u)) + u)"
     ".replace(b'XXXXXX.txt', u))",
     "\xE4\xB8\x96\xE7\x95\x8C.txt"},
    // A code-page name as the tools of the system that made it write them (host MS-DOS).
    {"oem_name_without_flag", "put(three('XtX.txt', system=0).replace(b'XtX.txt', b'\\x82t\\x82.txt'))",
     "\xC3\xA9t\xC3\xA9.txt"},
    // The engine's own: code-page bytes (a character outside them as '?') and its Unicode-name
    // field.
    {"engine_unicode_name_field", nullptr, "\xC3\xA9t\xC3\xA9 \xE4\xB8\x96.txt"},
};

struct OpRow {
  const char* what;
  Op op;
};

const OpRow kOps[] = {
    {"append", Op::Append}, {"delete", Op::Delete}, {"update", Op::Update}, {"update_from_disk", Op::UpdateFromDisk}};

class ForeignNames : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    CTavroZip::PostProgress = nullptr;
    dumpScript_ = Host("C:\\t\\dump.py");
    std::ofstream(dumpScript_) << kDumpScript;
  }

  void MakeArchive(const NameRow& row) {
    fs::remove(Host("C:\\t\\x.zip"));
    if (!row.script) {
      CTavroZip zip;
      ASSERT_TRUE(zip.Open("C:\\t\\x.zip"));
      for (const auto& [name, bytes] : {std::pair{std::string("first.txt"), kFirst}, std::pair{std::string(row.engineName), kNamed},
                                        std::pair{std::string("last.txt"), kLast}})
        ASSERT_TRUE(AddStream(zip, name, bytes)) << zip.LastError();
      ASSERT_TRUE(zip.Close());
      return;
    }
    std::ofstream(Host("C:\\t\\make.py")) << kMakePreamble << row.script << "\n";
    ASSERT_EQ(std::system(("cd " + Quote(Host("C:\\t")) + " && python3 make.py").c_str()), 0) << row.what;
  }

  static bool AddStream(CTavroZip& zip, const std::string& name, const std::string& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    return zip.AddStream(W(name), &s);
  }

  // The operation on y.zip, a copy of x.zip.
  void Perform(Op op, const std::string& named) {
    const std::string archive = "C:\\t\\y.zip";
    if (op == Op::Append || op == Op::Update) {
      CTavroZip zip;
      ASSERT_TRUE(zip.Open(archive)) << zip.LastError();
      ASSERT_TRUE(op == Op::Append ? AddStream(zip, "new.txt", kNew) : AddStream(zip, named, kReplaced))
          << zip.LastError();
      ASSERT_TRUE(zip.Close()) << zip.LastError();
      return;
    }
    // The batch run over every entry: the delete, or the update from the one file on disk.
    if (op == Op::UpdateFromDisk) { // host names are UTF-8
      const fs::path file = fs::path(Host("C:\\t")) / "src" / named;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << kReplaced;
    }
    TZipEngine zip;
    zip.FileName = W(archive);
    zip.BaseDir = W("C:\\t\\src\\");
    zip.OpenArchiveFile();
    zip.BeginUpdate();
    zip.MarkMatchingEntries(op == Op::Delete ? u"first.txt" : u"*.*", 0x28BF, WideString());
    zip.ProcessMarkedEntries(op == Op::Delete ? poDelete : poUpdate);
    zip.EndUpdate();
    zip.CloseArchiveFile();
  }

  std::string dumpScript_;
};

TEST_F(ForeignNames, PeersAndTheEngineReadTheSameNamesAfterEachUpdate) {
  for (const NameRow& row : kNameRows) {
    SCOPED_TRACE(row.what);
    MakeArchive(row);
    const View before = ViewOf("C:\\t\\x.zip", dumpScript_);
    ASSERT_EQ(before.engineNames, (std::vector<std::string>{"first.txt", row.engineName, "last.txt"}));
    ASSERT_EQ(before.python.size(), 3u);
    ASSERT_TRUE(before.unzipTests && before.sevenZipTests);

    for (const OpRow& o : kOps) {
      SCOPED_TRACE(o.what);
      fs::copy_file(Host("C:\\t\\x.zip"), Host("C:\\t\\y.zip"), fs::copy_options::overwrite_existing);
      fs::remove_all(Host("C:\\t\\src"));
      Perform(o.op, row.engineName);
      const View after = ViewOf("C:\\t\\y.zip", dumpScript_);

      View want = before;
      if (o.op == Op::Update || o.op == Op::UpdateFromDisk) {
        want.python[1].second = kReplaced;
        want.engineContents[row.engineName] = kReplaced;
      }
      if (o.op == Op::Append)
        want.engineContents["new.txt"] = kNew;
      if (o.op == Op::Delete)
        want.engineContents.erase("first.txt");
      Apply(o.op, want.python, {"new.txt", kNew});
      Apply(o.op, want.unzipNames, std::string("new.txt"));
      Apply(o.op, want.sevenZipNames, std::string("new.txt"));
      Apply(o.op, want.engineNames, std::string("new.txt"));
      std::string all;
      for (const auto& member : want.python)
        all += member.second;

      EXPECT_EQ(NamesIn(after.python), NamesIn(want.python)) << "zipfile";
      EXPECT_TRUE(after.python == want.python) << "zipfile reads other bytes";
      EXPECT_EQ(after.unzipNames, want.unzipNames) << "unzip -Z1";
      EXPECT_EQ(after.sevenZipNames, want.sevenZipNames) << "7z l";
      EXPECT_TRUE(after.unzipTests) << "unzip -t";
      EXPECT_TRUE(after.sevenZipTests) << "7z t";
      EXPECT_TRUE(after.unzipBytes == all) << "unzip -p";
      EXPECT_TRUE(after.sevenZipBytes == all) << "7z e -so";
      EXPECT_EQ(after.engineNames, want.engineNames) << "engine";
      EXPECT_TRUE(after.engineContents == want.engineContents) << "engine contents";

      // Every entry that was there before keeps its name bytes, its flag bit 11 and its
      // Unicode path field, and its local header says the same as its central entry.
      ASSERT_EQ(after.raw.size(), want.python.size());
      std::vector<RawName> kept = before.raw;
      Apply(o.op, kept, after.raw.empty() ? RawName{} : after.raw.back());
      for (size_t i = 0; i < after.raw.size(); ++i) {
        const RawName& r = after.raw[i];
        EXPECT_EQ(r, kept[i]) << "entry " << i;
        EXPECT_EQ(std::tie(r.flag, r.bytes, r.pathField), std::tie(r.localFlag, r.localBytes, r.localPath))
            << "entry " << i << ": local header and central entry";
      }
    }
  }
}

TEST_F(ForeignNames, ARenamedEntryIsEncodedAsItsFlagSays) {
  // The stream added under a name that differs in case replaces the entry and renames it.
  struct Row {
    const NameRow& archive;
    const char* newName;
    const char* wantFlag;
    const char* wantBytes; // hex
  };
  const Row rows[] = {
      {kNameRows[0], "\xC3\x89T\xC3\x89 \xC3\x9C.TXT", "2048", "c38954c38920c39c2e545854"},
      // The path field belonged to the old bytes: it goes, and the code pages hold what they can.
      {kNameRows[2], "\xE4\xB8\x96\xE7\x95\x8C.TXT", "0", "3f3f2e545854"},
      {kNameRows[3], "\xC3\x89T\xC3\x89.TXT", "0", "905490" "2e545854"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive.what);
    MakeArchive(row.archive);
    fs::copy_file(Host("C:\\t\\x.zip"), Host("C:\\t\\y.zip"), fs::copy_options::overwrite_existing);
    Perform(Op::Update, row.newName);
    const View after = ViewOf("C:\\t\\y.zip", dumpScript_);
    ASSERT_EQ(after.raw.size(), 3u);
    const RawName want{row.wantFlag, row.wantBytes, "-", row.wantFlag, row.wantBytes, "-"};
    EXPECT_EQ(after.raw[1], want);
    EXPECT_EQ(after.engineNames, (std::vector<std::string>{"first.txt", row.newName, "last.txt"}));
    EXPECT_TRUE(after.unzipTests && after.sevenZipTests);
  }
}

TEST_F(ForeignNames, ADirectoryRebuiltFromTheLocalHeadersReadsTheirNamesAndTakesNoAppend) {
  // The archive lost its directory: the names come from the local headers, as the directory
  // gave them. A damaged archive takes no change: the append is refused and the file stays.
  for (const NameRow& row : {kNameRows[0], kNameRows[1], kNameRows[2]}) {
    SCOPED_TRACE(row.what);
    MakeArchive(row);
    const View intact = ViewOf("C:\\t\\x.zip", dumpScript_);
    std::string bytes = ReadBytes("C:\\t\\x.zip");
    bytes.resize(bytes.find("PK\x01\x02"));
    WriteBytes("C:\\t\\y.zip", bytes);
    EXPECT_EQ(NamesOf("C:\\t\\y.zip"), intact.engineNames);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\y.zip")) << zip.LastError();
    EXPECT_FALSE(AddStream(zip, "new.txt", kNew));
    EXPECT_NE(zip.LastError().find("The archive is damaged"), AnsiString::npos) << zip.LastError();
    zip.Close();
    EXPECT_TRUE(ReadBytes("C:\\t\\y.zip") == bytes) << "the damaged archive is as it was";
  }
}

}  // namespace
