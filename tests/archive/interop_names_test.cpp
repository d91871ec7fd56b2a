// Names that other tools wrote survive the engine's updates. For every kind of name (UTF-8
// under flag bit 11, inside and outside the code pages; a Unicode path field; a code-page name;
// the engine's own Unicode-name field) an append, a delete and two kinds of update leave
// Python's zipfile, Info-ZIP's unzip and 7-Zip reading the names they read before and the same
// bytes, the engine reading the exact names, and every entry's local header agreeing with its
// central entry. An entry rewritten with UTF-8 name bytes carries flag bit 11, so that every
// reader reads the name the engine read (an Info-ZIP archive from Linux, whose names are UTF-8
// under the Unix host, included). A renamed entry is encoded as its flag says.
#include "tests/archive/write_fixture.h"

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

// Python that makes x.zip, behind kPythonSample: three(name, extra) gives an archive of
// first.txt, the named entry and last.txt, the way Python's zipfile writes them.
constexpr const char* kMakePreamble = R"(import io, struct, zipfile, zlib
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

// Runs a peer in a UTF-8 locale, in which the tools print names as they read them; its
// standard output, and whether it exited with 0.
std::string PeerOutput(const std::string& command, bool& ok) {
  return Capture("LC_ALL=C.UTF-8 " + command + " 2>/dev/null", &ok);
}

std::vector<std::string> NamesIn(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<std::string> names;
  for (const auto& member : members)
    names.push_back(member.first);
  return names;
}

// One entry's name as its two records carry it.
struct RawName {
  std::string flag, bytes, pathField;           // central entry
  std::string localFlag, localBytes, localPath; // local header
  bool operator==(const RawName&) const = default;
  friend void PrintTo(const RawName& r, std::ostream* out) {
    *out << "central " << r.flag << " " << r.bytes << " " << r.pathField << ", local " << r.localFlag << " "
         << r.localBytes << " " << r.localPath;
  }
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
  for (const std::string& line : Lines(PeerOutput("python3 " + Quote(dumpScript) + " " + host, ok))) {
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
  v.unzipNames = Lines(PeerOutput("unzip -Z1 " + host, ok));
  v.unzipBytes = PeerOutput("unzip -p " + host, ok);
  PeerOutput("unzip -tq " + host, v.unzipTests);
  bool listed = false;
  for (const std::string& line : Lines(PeerOutput("7z l -slt " + host, ok))) {
    if (line.rfind("----------", 0) == 0)
      listed = true;
    else if (listed && line.rfind("Path = ", 0) == 0)
      v.sevenZipNames.push_back(line.substr(7));
  }
  v.sevenZipBytes = PeerOutput("7z e -so " + host, ok);
  PeerOutput("7z t " + host, v.sevenZipTests);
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
  // The header bytes are UTF-8 without flag bit 11: a rewritten entry gains the flag, and then
  // zipfile, which reads names without it in cp437, reads the name as every other reader does.
  bool utf8WithoutFlag = false;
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
     "\xE4\xB8\x96\xE7\x95\x8C.txt", true},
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
    std::ofstream(Host("C:\\t\\make.py")) << kPythonSample << kMakePreamble << row.script << "\n";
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
      const bool rewritten = o.op == Op::Update || o.op == Op::UpdateFromDisk;
      if (rewritten) {
        want.python[1].second = kReplaced;
        want.engineContents[row.engineName] = kReplaced;
        if (row.utf8WithoutFlag)
          want.python[1].first = row.engineName;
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

      // Every entry that was there before keeps its name bytes, its flag bit 11 (which a
      // rewritten entry of UTF-8 bytes gains) and its Unicode path field, and its local header
      // says the same as its central entry.
      ASSERT_EQ(after.raw.size(), want.python.size());
      std::vector<RawName> kept = before.raw;
      Apply(o.op, kept, after.raw.empty() ? RawName{} : after.raw.back());
      if (rewritten && row.utf8WithoutFlag)
        kept[1].flag = kept[1].localFlag = "2048";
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
      // UTF-8 bytes without the flag stay UTF-8, now under it; the path field belonged to the
      // old bytes and goes.
      {kNameRows[2], "\xE4\xB8\x96\xE7\x95\x8C.TXT", "2048", "e4b896e7958c2e545854"},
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

TEST_F(ForeignNames, AnInfoZipNameFromLinuxKeepsItsNameWhenItsEntryIsReplaced) {
  // Info-ZIP's zip on Linux stores the system's UTF-8 names without flag bit 11, under the Unix
  // host, which is what makes other tools read them as UTF-8. The replaced entry's headers name
  // the MS-DOS host, so that only the flag keeps them reading the name the engine read. The
  // entry behind it moves as it stands, and the kit's own new entry is written as ever.
  const std::string name = "sub/caf\xC3\xA9.txt";
  const std::string moved = "sub/zo\xC3\xAB.txt";
  const std::string own = "neu/\xC3\xBC" "ber.txt";
  const fs::path src = fs::path(Host("C:\\t")) / "zip";
  fs::create_directories(src / "sub");
  std::ofstream(src / name, std::ios::binary) << kNamed;
  std::ofstream(src / moved, std::ios::binary) << kLast;
  bool ok = false;
  PeerOutput("cd " + Quote(src.string()) + " && zip -q ../x.zip sub/ " + Quote(name) + " " + Quote(moved), ok);
  ASSERT_TRUE(ok) << "zip";
  const View before = ViewOf("C:\\t\\x.zip", dumpScript_);
  ASSERT_EQ(before.engineNames, (std::vector<std::string>{"sub/", name, moved}));
  ASSERT_EQ(before.unzipNames, before.engineNames);
  ASSERT_EQ(before.raw.size(), 3u);
  ASSERT_EQ(before.raw[1].flag, "0") << "Info-ZIP flags UTF-8 names now";

  for (const Op op : {Op::Update, Op::UpdateFromDisk}) {
    SCOPED_TRACE(op == Op::Update ? "update" : "update_from_disk");
    fs::copy_file(Host("C:\\t\\x.zip"), Host("C:\\t\\y.zip"), fs::copy_options::overwrite_existing);
    fs::remove_all(Host("C:\\t\\src"));
    Perform(op, name);
    {
      CTavroZip zip;
      ASSERT_TRUE(zip.Open("C:\\t\\y.zip")) << zip.LastError();
      ASSERT_TRUE(AddStream(zip, own, kNew)) << zip.LastError();
      ASSERT_TRUE(zip.Close()) << zip.LastError();
    }
    const View after = ViewOf("C:\\t\\y.zip", dumpScript_);
    const std::string host = Quote(Host("C:\\t\\y.zip"));

    // zipfile reads names without the flag in cp437: the moved entry's as before, the kit's own
    // as the kit wrote it. Of that one unzip and 7-Zip on Linux take another code page, so they
    // are asked only about Info-ZIP's entries.
    using Members = std::vector<std::pair<std::string, std::string>>;
    EXPECT_TRUE(after.python == (Members{{"sub/", ""}, {name, kReplaced}, before.python[2], {own, kNew}}))
        << "zipfile";
    std::vector<std::string> unzipNames = after.unzipNames, sevenZipNames = after.sevenZipNames;
    unzipNames.resize(3);
    sevenZipNames.resize(3);
    EXPECT_EQ(unzipNames, before.unzipNames) << "unzip -Z1";
    EXPECT_EQ(sevenZipNames, before.sevenZipNames) << "7z l";
    EXPECT_NE(PeerOutput("unzip -l " + host, ok).find(" " + name + "\n"), std::string::npos) << "unzip -l";
    EXPECT_TRUE(PeerOutput("unzip -p " + host + " " + Quote(name), ok) == kReplaced && ok) << "unzip -p";
    EXPECT_TRUE(PeerOutput("unzip -p " + host + " " + Quote(moved), ok) == kLast && ok) << "unzip -p";
    EXPECT_TRUE(after.unzipTests && after.sevenZipTests);
    EXPECT_EQ(after.engineNames, (std::vector<std::string>{"sub/", name, moved, own}));
    EXPECT_EQ(after.engineContents.at(name), kReplaced);
    EXPECT_EQ(after.engineContents.at(moved), kLast);

    // The replaced entry carries its UTF-8 bytes under flag bit 11 in both headers; the folder
    // and the moved entry keep theirs as they were; the kit's own goes without the flag, in the
    // code pages.
    ASSERT_EQ(after.raw.size(), 4u);
    const std::string utf8 = before.raw[1].bytes;
    const std::string oem = "6e65752f816265722e747874";
    EXPECT_EQ(after.raw[0], before.raw[0]);
    EXPECT_EQ(after.raw[1], (RawName{"2048", utf8, "-", "2048", utf8, "-"}));
    EXPECT_EQ(after.raw[2], before.raw[2]);
    EXPECT_EQ(after.raw[3], (RawName{"0", oem, "-", "0", oem, "-"}));
  }
}

// Python that flips one bit of one copy of an entry's name in x.zip: argv gives the copy
// ("central" or "local" plain name bytes, "central_unicode" or "local_unicode" for the engine's
// Unicode-name field), the entry's name and the index of the character flipped. A plain byte
// has its lowest bit flipped, a UTF-16 unit its bit 12 (the '3' of a name becomes U+1033).
constexpr const char* kFlipNameBit = R"(import struct, sys
copy, name, k = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3])
b = bytearray(open('x.zip', 'rb').read())
at = b.find(b'PK\x01\x02')
while b[at + 46:at + 46 + len(name)] != name:
    at = b.find(b'PK\x01\x02', at + 4)
where = at + 46 if copy.startswith('central') else struct.unpack_from('<I', b, at + 42)[0] + 30
if copy.endswith('unicode'):
    b[b.find(b'NUCX', where) + 8 + 2 * k + 1] ^= 0x10
else:
    b[where + k] ^= 0x01
open('x.zip', 'wb').write(bytes(b))
)";

TEST_F(ForeignNames, ADamagedCopyOfANameNeitherBecomesAPathNorCostsTheFile) {
  // The kit writes an entry's name four times: plain and in its Unicode-name field, in the
  // directory and in the local header. One damaged copy is outvoted by the three others. Other
  // tools write the plain names alone: where the two disagree the directory's is taken. Either
  // way the entry is restored whole under that name, and the restore is told as damaged, naming
  // it. A damaged archive takes no update.
  const std::string driver = "QEL_Korvella/Driver/EDC16C34/drv1661.drv";
  const size_t three = driver.find("C34") + 1;
  const struct {
    const char* what;
    bool kit;
    const char* copy;
    std::string restoredAs;
  } rows[] = {
      {"kit, directory's plain name", true, "central", driver},
      {"kit, directory's Unicode-name field", true, "central_unicode", driver},
      {"kit, local plain name", true, "local", driver},
      {"kit, local Unicode-name field", true, "local_unicode", driver},
      {"other tool, directory's name", false, "central", "sub/oamed.txt"},
      {"other tool, local name", false, "local", "sub/named.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = row.kit ? driver : "sub/named.txt";
    MakeArchive(row.kit ? NameRow{"kit", nullptr, driver.c_str()} : NameRow{"python", "put(three('sub/named.txt'))"});
    std::ofstream(Host("C:\\t\\flip.py")) << kFlipNameBit;
    const size_t k = row.kit ? three : 4;
    ASSERT_EQ(std::system(("cd " + Quote(Host("C:\\t")) + " && python3 flip.py " + row.copy + " " + Quote(name) + " " +
                           std::to_string(k))
                              .c_str()),
              0);
    const std::string damaged = ReadBytes("C:\\t\\x.zip");

    fs::remove_all(Host("C:\\t\\out"));
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\x.zip")) << zip.LastError();
    EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*")) << "the restore is told as damaged";
    EXPECT_NE(zip.LastError().find("The archive is damaged: the copies of the name of entry \"" + row.restoredAs +
                                   "\" disagree."),
              AnsiString::npos)
        << zip.LastError();
    const std::map<std::string, std::string> restored = {
        {"first.txt", kFirst}, {row.restoredAs, kNamed}, {"last.txt", kLast}};
    EXPECT_EQ(FilesUnder("C:\\t\\out"), restored);
    EXPECT_FALSE(AddStream(zip, "new.txt", kNew));
    EXPECT_NE(zip.LastError().find("the copies of the name of entry"), AnsiString::npos) << zip.LastError();
    zip.Close();
    EXPECT_TRUE(ReadBytes("C:\\t\\x.zip") == damaged) << "the damaged archive is as it was";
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

// Python that damages the engine's Unicode-name field of entries in one header: argv gives the
// header ("central" or "local"), the damage ("missing": the field taken out, and every record
// behind it moved up; "id", "tag": one bit flipped; "length": the highest bit of its data size
// cleared), the archive's volumes in their order up to "--", then the entries' names.
constexpr const char* kDamageNameField = R"(import struct, sys
where, damage = sys.argv[1], sys.argv[2]
k = sys.argv.index('--')
paths, names = sys.argv[3:k], sys.argv[k + 1:]
vols = [bytearray(open(p, 'rb').read()) for p in paths]
def end():
    e = vols[-1].rfind(b'PK\x05\x06')
    return e, struct.unpack_from('<HHHHII', vols[-1], e + 4)
def records():
    e, (_, cdisk, _, count, _, coff) = end()
    v, at = cdisk, coff
    for _ in range(count):
        if vols[v][at:at + 4] != b'PK\x01\x02':
            v, at = v + 1, 0
        yield v, at
        nl, el, cl = struct.unpack_from('<HHH', vols[v], at + 28)
        at += 46 + nl + el + cl
def own_field(b, start, length):
    at = start
    while start + length - at >= 4:
        hid, size = struct.unpack_from('<HH', b, at)
        if hid == 0x554E:
            return at, size
        at += 4 + size
def own_name(b, start, length):
    at, size = own_field(b, start, length) or (None, 0)
    if at is None or size < 8:
        return None
    n = struct.unpack_from('<I', b, at + 8)[0]
    return b[at + 12:at + 12 + 2 * n].decode('utf-16-le', 'replace')
for name in names:
    for v, at in records():
        nl, el = struct.unpack_from('<HH', vols[v], at + 28)
        if own_name(vols[v], at + 46 + nl, el) == name:
            break
    disk, lo = struct.unpack_from('<H', vols[v], at + 34)[0], struct.unpack_from('<I', vols[v], at + 42)[0]
    if where == 'central':
        b, lengths, area = vols[v], at + 30, at + 46 + nl
    else:
        b, lengths = vols[disk], lo + 28
        area = lo + 30 + struct.unpack_from('<H', b, lo + 26)[0]
    fp, size = own_field(b, area, struct.unpack_from('<H', b, lengths)[0])
    if damage == 'id':
        b[fp] ^= 0x01
    elif damage == 'tag':
        b[fp + 4] ^= 0x01
    elif damage == 'length':
        struct.pack_into('<H', b, fp + 2, size ^ (1 << (size.bit_length() - 1)))
    else:
        cut = 4 + size
        del b[fp:fp + cut]
        struct.pack_into('<H', b, lengths, struct.unpack_from('<H', b, lengths)[0] - cut)
        e, (_, cdisk, _, _, csize, coff) = end()
        if where == 'central':
            struct.pack_into('<I', vols[-1], e + 12, csize - cut)
            continue
        if cdisk == disk and coff > lo:
            struct.pack_into('<I', vols[-1], e + 16, coff - cut)
        for rv, rat in records():
            rdisk, rlo = struct.unpack_from('<H', vols[rv], rat + 34)[0], struct.unpack_from('<I', vols[rv], rat + 42)[0]
            if rdisk == disk and rlo > lo:
                struct.pack_into('<I', vols[rv], rat + 42, rlo - cut)
for p, b in zip(paths, vols):
    open(p, 'wb').write(bytes(b))
)";

TEST_F(ForeignNames, ADamagedUnicodeNameFieldIsOutvotedByTheOtherHeadersOne) {
  // The kit writes every entry's Unicode-name field in both headers. One that is missing or no
  // longer parses leaves the other's standing, which names the file even where the plain names
  // hold the code pages' fallback for it; the restore is told as damaged, naming the entries,
  // and the archive takes no update. So it is in a single archive and in a split one.
  const std::vector<std::string> names = {"drv1661.drv", "\xCE\xA9\xE2\x89\x88\xC3\xA7\xE2\x88\x9A.dat",
                                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"};
  const std::map<std::string, std::string> files = {
      {names[0], Noise(30000, 1)}, {names[1], Noise(40000, 2)}, {names[2], Noise(30000, 3)}};
  struct Row {
    bool split;
    const char* where;
    const char* damage;
  };
  std::vector<Row> rows;
  for (const bool split : {false, true})
    for (const char* where : {"central", "local"})
      for (const char* damage : {"missing", "id", "tag", "length"})
        rows.push_back({split, where, damage});
  MakeFolder("C:\\t\\src");
  for (const auto& [name, bytes] : files) // host names are UTF-8
    std::ofstream(fs::path(Host("C:\\t\\src")) / name, std::ios::binary) << bytes;
  std::ofstream(Host("C:\\t\\damage.py")) << kDamageNameField;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.split ? "split, " : "single, ") + row.where + ", " + row.damage);
    fs::remove_all(Host("C:\\t\\set"));
    MakeFolder("C:\\t\\set");
    const std::string archive = "C:\\t\\set\\b.kbk";
    {
      CTavroZip zip;
      if (row.split)
        zip.SetVolumeSize(65536);
      ASSERT_TRUE(zip.Open(archive)) << zip.LastError();
      ASSERT_TRUE(zip.AddFiles(u"C:\\t\\src", u"*.*")) << zip.LastError();
      ASSERT_TRUE(zip.Close());
    }
    std::vector<std::string> volumes;
    for (int n = 1; Exists("C:\\t\\set\\b.Z0" + std::to_string(n)); ++n)
      volumes.push_back("C:\\t\\set\\b.Z0" + std::to_string(n));
    volumes.push_back(archive);
    ASSERT_EQ(volumes.size() > 1, row.split);
    std::string command = "python3 " + Quote(Host("C:\\t\\damage.py")) + " " + row.where + " " + row.damage;
    for (const std::string& volume : volumes)
      command += " " + Quote(Host(volume));
    command += " --";
    for (const std::string& name : names)
      command += " " + Quote(name);
    ASSERT_EQ(Shell(command), 0);
    const std::map<std::string, std::string> damaged = FilesUnder("C:\\t\\set");

    fs::remove_all(Host("C:\\t\\out"));
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(archive)) << zip.LastError();
    EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*")) << "the restore is told as damaged";
    const AnsiString told = zip.LastError();
    EXPECT_NE(told.find("The archive is damaged: the copies of the names of 3 entries disagree"), AnsiString::npos)
        << told;
    for (const std::string& name : names)
      EXPECT_NE(told.find("\"" + WideToAnsi(W(name)) + "\""), AnsiString::npos) << name << ": " << told;
    const std::map<std::string, std::string> restored = FilesUnder("C:\\t\\out");
    std::vector<std::string> restoredNames;
    for (const auto& [name, bytes] : restored)
      restoredNames.push_back(name);
    EXPECT_EQ(restoredNames, names); // in the order of their bytes
    EXPECT_TRUE(restored == files) << "every file is restored with its bytes";
    EXPECT_FALSE(AddStream(zip, "new.txt", kNew));
    if (!row.split) { // a split archive takes no update at all
      EXPECT_NE(zip.LastError().find("the copies of the names of 3 entries disagree"), AnsiString::npos)
          << zip.LastError();
      EXPECT_NE(zip.LastError().find("Native error: 00048"), AnsiString::npos) << zip.LastError();
    }
    zip.Close();
    EXPECT_TRUE(FilesUnder("C:\\t\\set") == damaged) << "the damaged archive is as it was";
  }
}

// Python that writes x.zip as a writer does that puts a placeholder name in the local header, a
// code-page one in the directory and the same Unicode path field, of the UTF-8 name, in both:
// four files, the first of an ASCII name. argv[1] damages one path field: "intact", "central" or
// "local" (its version byte). The path field's CRC-32 is of the directory's name, or, for the
// last file, of the local header's.
constexpr const char* kPathFieldArchive = R"(import struct, sys, zlib
files = [('File 1.txt', 'File 1.txt', 'File 1.txt'),
         ('File 2 - \u00f6.txt', 'File 2 - xx.txt', 'File 2 - \x94.txt'),
         ('File 3 - \u00e4.txt', 'File 3 - xx.txt', 'File 3 - \x84.txt'),
         ('File 4 - \u00fc.txt', 'File 4 - xx.txt', 'File 4 - \x81.txt')]
local, central = bytearray(), bytearray()
for n, (name, placeholder, codepage) in enumerate(files):
    data = ('contents of %s\n' % name).encode() * (n + 1)
    u, l, c = name.encode(), placeholder.encode('latin-1'), codepage.encode('latin-1')
    extra = lambda v: struct.pack('<HHBI', 0x7075, 5 + len(u), v, zlib.crc32(l if n == 3 else c)) + u
    version = lambda part: 0 if sys.argv[1] == part and n > 0 else 1
    crc = zlib.crc32(data)
    offset = len(local)
    lx, cx = extra(version('local')), extra(version('central'))
    local += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 0, 0x5000, 0x50B1, crc, len(data), len(data), len(l), len(lx)) + l + lx + data
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 0, 0x5000, 0x50B1, crc, len(data), len(data),
                           len(c), len(cx), 0, 0, 0, 0x20, offset) + c + cx
end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 4, 4, len(central), len(local), 0)
open('x.zip', 'wb').write(bytes(local + central + end))
)";

TEST_F(ForeignNames, UnicodePathFieldsThatAgreeNameTheEntryWhateverThePlainNamesBesideThem) {
  // The plain names disagree in every header but the first file's, the path fields agree: the
  // archive is intact for the kit (other readers warn of the plain names), restores every file
  // under its name and takes an add. A path field that
  // one header holds damaged disagrees with the other's, which names the file.
  const std::map<std::string, std::string> want = [] {
    std::map<std::string, std::string> files;
    const char* names[] = {"File 1.txt", "File 2 - \xC3\xB6.txt", "File 3 - \xC3\xA4.txt", "File 4 - \xC3\xBC.txt"};
    for (int n = 0; n < 4; ++n) {
      std::string data;
      for (int k = 0; k <= n; ++k)
        data += std::string("contents of ") + names[n] + "\n";
      files[names[n]] = data;
    }
    return files;
  }();
  std::ofstream(Host("C:\\t\\paths.py")) << kPathFieldArchive;
  for (const char* damaged : {"intact", "central", "local"}) {
    SCOPED_TRACE(damaged);
    ASSERT_EQ(Shell("cd " + Quote(Host("C:\\t")) + " && python3 paths.py " + damaged), 0);
    const std::string bytes = ReadBytes("C:\\t\\x.zip");
    fs::remove_all(Host("C:\\t\\out"));
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\x.zip")) << zip.LastError();
    const bool restored = zip.ExtractFiles(u"C:\\t\\out", u"*.*");
    EXPECT_EQ(FilesUnder("C:\\t\\out"), want);
    if (std::string(damaged) != "intact") {
      EXPECT_FALSE(restored);
      EXPECT_NE(zip.LastError().find("The archive is damaged: the copies of the names of 3 entries disagree"),
                AnsiString::npos)
          << zip.LastError();
      EXPECT_FALSE(AddStream(zip, "new.txt", kNew));
      zip.Close();
      EXPECT_TRUE(ReadBytes("C:\\t\\x.zip") == bytes) << "the damaged archive is as it was";
      continue;
    }
    EXPECT_TRUE(restored) << zip.LastError();
    EXPECT_TRUE(AddStream(zip, "new.txt", kNew)) << zip.LastError();
    ASSERT_TRUE(zip.Close()) << zip.LastError();
    std::map<std::string, std::string> added = want;
    added["new.txt"] = kNew;
    EXPECT_EQ(ContentsOf("C:\\t\\x.zip"), added);
    // The add wrote behind the entries, which keep their headers as the writer made them.
    const size_t entriesEnd = bytes.find("PK\x01\x02");
    EXPECT_EQ(ReadBytes("C:\\t\\x.zip").compare(0, entriesEnd, bytes, 0, entriesEnd), 0);
  }
}

}  // namespace
