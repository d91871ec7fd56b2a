// Commits over archives of every layout other tools leave: a directory in another order than
// the local entries, records that share one local entry, two entries of one name, prepended
// data whose offsets count from the archive's own start (with folder entries), offsets that
// cannot be right (the ZIP64 marker without a ZIP64 field, beyond the file), and data
// descriptors that do not match their central records. After a replace, a delete and an
// append, every entry that read whole before reads the same bytes for Python's zipfile and
// the engine, and what Info-ZIP's unzip -t and 7-Zip's test accepted they still accept; or the
// archive is byte for byte what it was and the answer is false.
#include "tests/archive/write_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "archive/TavroZip.h"

using namespace writefx;
namespace fs = std::filesystem;

namespace {

const std::string kReplaced = Sample(4321, 8);
const std::string kNew = Sample(1234, 9);

// Python that makes the layouts, behind kPythonSample: archive(members) is what zipfile writes
// for (name, bytes) pairs (a name ending in "/" is a folder); split() and join() take the
// central directory apart and put it back, so that a layout is a few edits of what zipfile
// wrote. Empty files are stored, as Info-ZIP stores them.
constexpr const char* kMakePreamble = R"(import io, struct, sys, warnings, zipfile, zlib
warnings.simplefilter('ignore')
class Pipe:
    def __init__(self): self.b = bytearray()
    def write(self, d): self.b += d; return len(d)
    def flush(self): pass
def archive(members, pipe=False, method=zipfile.ZIP_DEFLATED):
    out = Pipe() if pipe else io.BytesIO()
    with zipfile.ZipFile(out, 'w') as z:
        for n, data in members:
            info = zipfile.ZipInfo(n, (2020, 5, 17, 10, 30, 0))
            if n.endswith('/'):
                info.external_attr = 0o40775 << 16 | 0x10
            if data:
                info.compress_type = method
            z.writestr(info, data)
    return bytes(out.b) if pipe else out.getvalue()
def split(b):
    e = b.rfind(b'PK\x05\x06')
    n, size = struct.unpack('<HI', b[e + 10:e + 16])
    at, recs = e - size, []
    body = b[:at]
    for _ in range(n):
        nl, el, cl = struct.unpack('<HHH', b[at + 28:at + 34])
        recs.append(bytearray(b[at:at + 46 + nl + el + cl]))
        at += 46 + nl + el + cl
    return body, recs, bytearray(b[e:])
def join(body, recs, end):
    cd = b''.join(recs)
    struct.pack_into('<HHII', end, 8, len(recs), len(recs), len(cd), len(body))
    return bytes(body) + cd + bytes(end)
def offset(rec): return struct.unpack_from('<I', rec, 42)[0]
def put(b): open(out, 'wb').write(b)
A, B, C = ('a.txt', sample(3000, 1)), ('b.txt', sample(2000, 2)), ('c.txt', sample(1000, 3))
def nested(outer_size=None):
    # A stored entry outer whose data are the whole local entry of a stored entry inner, whose
    # record points there; outer's record gives outer_size data bytes where given.
    body, recs, _ = split(archive([('inner', sample(20, 5))], method=zipfile.ZIP_STORED))
    outer, orecs, end = split(archive([('outer', body)], method=zipfile.ZIP_STORED))
    struct.pack_into('<I', recs[0], 42, len(outer) - len(body))
    if outer_size is not None:
        struct.pack_into('<I', orecs[0], 20, outer_size)
    return join(outer, [orecs[0], recs[0]], end)
def overstated(zip64=False):
    # x.txt, stored, behind first.txt: its record gives the 3 bytes b'abc', its local header
    # (in its ZIP64 field where asked) the 6 bytes b'abcdef' that stand there, and their CRC-32.
    body, recs, end = split(archive([('first.txt', sample(100, 5)), ('x.txt', b'abc'), B], method=zipfile.ZIP_STORED))
    x, b = offset(recs[1]), offset(recs[2])
    h, n = bytearray(body[x:x + 30]), struct.unpack_from('<H', body, x + 26)[0]
    data, extra = b'abcdef', b''
    struct.pack_into('<III', h, 14, zlib.crc32(data), len(data), len(data))
    if zip64:
        struct.pack_into('<H', h, 4, 45)
        struct.pack_into('<II', h, 18, 0xffffffff, 0xffffffff)
        extra = struct.pack('<HHQQ', 1, 16, len(data), len(data))
    struct.pack_into('<H', h, 28, len(extra))
    local = bytes(h) + body[x + 30:x + 30 + n] + extra + data
    struct.pack_into('<I', recs[2], 42, b + len(local) - (b - x))
    return join(body[:x] + local + body[b:], recs, end)
)";

// Python that prints what zipfile reads of each archive named: "F" and the archive's place
// among the arguments, "D" and where the directory starts in the file, "M name-hex bytes-hex
// offset" per record ("-" for an empty name or no bytes, "!" for bytes that fail to read; the
// local header's position in the file), then "T" and whether testzip() found every entry whole.
constexpr const char* kViewScript = R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
for n, path in enumerate(sys.argv[1:]):
    print('F', n)
    try:
        with zipfile.ZipFile(path) as z:
            print('D', z.start_dir)
            for i in z.infolist():
                try:
                    data = z.read(i).hex() or '-'
                except Exception:
                    data = '!'
                print('M', i.filename.encode().hex() or '-', data, i.header_offset)
            whole = z.testzip() is None
    except Exception:
        whole = False
    print('T', int(whole))
)";

// One record as a reader sees it: its name and its bytes, or none when they did not read whole.
struct Member {
  std::string name;
  std::optional<std::string> bytes;
  uint64_t offset = 0; // zipfile's only
};

// An archive as the peers and the engine see it.
struct View {
  std::vector<Member> python;
  uint64_t directoryStart = 0; // zipfile's
  bool pythonWhole = false;
  int unzipTest = -1, sevenZipTest = -1; // exit codes
  std::vector<Member> engine;            // file entries only
};

std::vector<Member> EngineMembers(const std::string& windowsPath) {
  std::vector<Member> out;
  for (auto& [name, bytes] : FileEntryReads(windowsPath))
    out.push_back({name, std::move(bytes)});
  return out;
}

// The views of the archives: Python's zipfile reads them all in one run (starting Python is
// what takes the time), the test tools and the engine one by one.
std::vector<View> ViewsOf(const std::vector<std::string>& windowsPaths, const std::string& viewScript) {
  std::vector<View> views(windowsPaths.size());
  std::string command = "python3 " + Quote(viewScript);
  for (const std::string& path : windowsPaths)
    command += " " + Quote(Host(path));
  std::istringstream lines(Capture(command + " 2>/dev/null"));
  View* v = nullptr;
  for (std::string kind; lines >> kind;) {
    if (kind == "F") {
      size_t n = 0;
      lines >> n;
      v = n < views.size() ? &views[n] : nullptr;
      continue;
    }
    if (!v)
      break;
    if (kind == "T") {
      int whole = 0;
      lines >> whole;
      v->pythonWhole = whole != 0;
      continue;
    }
    if (kind == "D") {
      lines >> v->directoryStart;
      continue;
    }
    std::string name, bytes;
    uint64_t offset = 0;
    lines >> name >> bytes >> offset;
    v->python.push_back({FromHex(name), bytes == "!" ? std::nullopt : std::optional(FromHex(bytes)), offset});
  }
  for (size_t i = 0; i < windowsPaths.size(); ++i) {
    const std::string host = Quote(Host(windowsPaths[i]));
    views[i].unzipTest = Shell("unzip -tq " + host);
    views[i].sevenZipTest = Shell("7z t " + host);
    views[i].engine = EngineMembers(windowsPaths[i]);
  }
  return views;
}

enum class Op { Replace, Delete, Append };

// What the operation does to the records a reader lists: the last record of the target's name
// takes the new bytes or goes; an append adds new.txt at the end.
std::vector<Member> Expected(std::vector<Member> members, Op op, const std::string& target,
                             const std::string& replacement) {
  if (op == Op::Append) {
    members.push_back({"new.txt", kNew});
    return members;
  }
  for (size_t i = members.size(); i-- > 0;) {
    if (members[i].name != target)
      continue;
    if (op == Op::Delete)
      members.erase(members.begin() + std::ptrdiff_t(i));
    else
      members[i].bytes = replacement;
    break;
  }
  return members;
}

// The records after the operation read as expected: the same names in the same order, and the
// same bytes for every record that read whole before.
void ExpectMembers(const std::vector<Member>& after, const std::vector<Member>& want, const char* reader) {
  ASSERT_EQ(after.size(), want.size()) << reader;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(after[i].name, want[i].name) << reader << " record " << i;
    if (want[i].bytes) {
      EXPECT_TRUE(after[i].bytes == want[i].bytes) << reader << " reads other bytes for " << want[i].name;
    }
  }
}

// Where the last record of the name has its local header.
uint64_t FrontOf(const std::vector<Member>& members, const std::string& name) {
  uint64_t at = 0;
  for (const Member& m : members)
    if (m.name == name)
      at = m.offset;
  return at;
}

// A test tool that accepted the archive (0, or 1 for a warning) accepts it still, no worse.
void ExpectAccepted(int after, int before, const char* tool) {
  if (before == 0 || before == 1) {
    EXPECT_LE(after, before) << tool;
  }
}

struct Layout {
  const char* what;
  const char* script; // Python after kMakePreamble, handing the archive to put()
  const char* target; // the entry replaced and deleted
  bool refused;       // every change is refused: the archive's records cannot all be right
};

const Layout kLayouts[] = {
    // The first local entry changes, then the last one (the first in the directory).
    {"directory_unlike_local_order",
     "body, recs, end = split(archive([A, B, C]))\n"
     "put(join(body, [recs[2], recs[0], recs[1]], end))",
     "a.txt", false},
    {"directory_unlike_local_order_last_local_entry",
     "body, recs, end = split(archive([A, B, C]))\n"
     "put(join(body, [recs[2], recs[0], recs[1]], end))",
     "c.txt", false},
    // A second record of b.txt on b.txt's local entry.
    {"records_sharing_a_local_entry",
     "body, recs, end = split(archive([A, B, C]))\n"
     "put(join(body, recs + [recs[1]], end))",
     "b.txt", false},
    {"two_entries_of_one_name", "put(archive([A, ('b.txt', sample(2000, 2)), ('b.txt', sample(2500, 4)), C]))", "a.txt",
     false},
    {"prepended_relative_offsets_with_folders",
     "put(b'J' * 100 + archive([('d/', b''), ('d/a.txt', A[1]), ('e/', b''), B]))", "e/", false},
    {"prepended_relative_offsets_empty_first_entry", "put(b'\\xca\\xfe\\xd0\\x0d' + archive([('empty.txt', b''), A, B]))",
     "a.txt", false},
    {"marker_offset_without_zip64_field",
     "body, recs, end = split(archive([A, B]))\n"
     "struct.pack_into('<I', recs[1], 42, 0xffffffff)\n"
     "put(join(body, recs, end))",
     "a.txt", true},
    {"offset_beyond_the_file",
     "body, recs, end = split(archive([A, B]))\n"
     "struct.pack_into('<I', recs[1], 42, 1 << 20)\n"
     "put(join(body, recs, end))",
     "a.txt", true},
    // b.txt's descriptor (after a.txt's data, before c.txt's header) carries a CRC-32 of its own.
    {"descriptor_unlike_its_central_record",
     "b = bytearray(archive([A, B, C], pipe=True))\n"
     "body, recs, end = split(b)\n"
     "d = b.rfind(b'PK\\x07\\x08', 0, offset(recs[2]))\n"
     "b[d + 4] ^= 0x55\n"
     "put(bytes(b))",
     "a.txt", false},
    // Info-ZIP's zip gives the entry it reads from a pipe ("-", behind a file) ZIP64 local
    // sizes: in a 64-bit data descriptor when it writes to a pipe too, in the local ZIP64 field
    // when it writes to a file.
    {"info_zip_pipe_to_pipe",
     "import subprocess\n"
     "open('first.txt', 'w').write('first\\n')\n"
     "put(subprocess.run('seq 1 2000 | zip -q - first.txt - | cat', shell=True, check=True,"
     " capture_output=True).stdout)",
     "-", false},
    {"info_zip_pipe_to_file",
     "import subprocess\n"
     "open('first.txt', 'w').write('first\\n')\n"
     "subprocess.run('seq 1 2000 | zip -q - first.txt - > piped.zip', shell=True, check=True)\n"
     "put(open('piped.zip', 'rb').read())",
     "-", false},
    // A local header that disagrees with its record (a version needed of 13.8) under a
    // directory that checks out, with bytes after the end record.
    {"damaged_local_header_bytes_after_the_end",
     "b = bytearray(archive([A, B, C]))\n"
     "b[4:6] = struct.pack('<H', 138)\n"
     "put(bytes(b) + b'1234')",
     "b.txt", false},
    // outer's data hold inner's local entry, which the rewrite starts at. Where outer's record
    // gives more data than the file holds, zipfile reads outer all the same (its uncompressed
    // size ends it); it cannot be moved, nor can its bytes be kept from the rewrite.
    {"entry_holding_the_next_data_past_the_end", "put(nested(4096))", "inner", true},
    {"entry_holding_the_next", "put(nested())", "inner", false},
    // x.txt's local header gives other sizes and another CRC-32 than its record, which readers
    // that go by the local header take (unzip, 7-Zip): the archive is damaged, and moving x.txt
    // with either would leave some reader without it.
    {"local_header_giving_more_data_than_its_record", "put(overstated())", "first.txt", true},
    {"local_zip64_field_giving_more_data_than_its_record", "put(overstated(zip64=True))", "first.txt", true},
};

const struct {
  const char* what;
  Op op;
} kOps[] = {{"replace", Op::Replace}, {"delete", Op::Delete}, {"append", Op::Append}};

class CommitLayouts : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    CTavroZip::PostProgress = nullptr;
    viewScript_ = Host("C:\\t\\view.py");
    std::ofstream(viewScript_) << kViewScript;
  }

  static std::string LayoutPath(size_t layout) { return "C:\\t\\L" + std::to_string(layout) + ".zip"; }
  static std::string ResultPath(size_t layout, size_t op) {
    return "C:\\t\\L" + std::to_string(layout) + "_" + std::to_string(op) + ".zip";
  }

  // Every layout, in one run of Python.
  void MakeLayouts() {
    std::ofstream make(Host("C:\\t\\make.py"));
    make << kPythonSample << kMakePreamble;
    for (size_t i = 0; i < std::size(kLayouts); ++i)
      make << "out = " << Quote("L" + std::to_string(i) + ".zip") << "\n" << kLayouts[i].script << "\n";
    make.close();
    ASSERT_EQ(Shell("cd " + Quote(Host("C:\\t")) + " && python3 make.py"), 0);
  }

  // Replace and append add the files of a folder that holds the target (an empty folder for a
  // folder entry) or new.txt; a delete takes the target's last record out. The answer is
  // whether the change was written.
  static bool Perform(const std::string& archive, Op op, const std::string& target) {
    fs::remove_all(Host("C:\\t\\src"));
    MakeFolder("C:\\t\\src");
    if (op == Op::Delete)
      return DeleteLast(archive, target);
    if (op == Op::Append)
      WriteBytes("C:\\t\\src\\new.txt", kNew);
    else if (target.back() == '/')
      MakeFolder("C:\\t\\src\\" + target.substr(0, target.size() - 1));
    else
      WriteBytes("C:\\t\\src\\" + target, kReplaced);
    CTavroZip zip;
    // A folder entry replaced alone is a commit of a folder, which the facade's backups refuse.
    zip.Archiver->RequireFileEntry = false;
    if (!zip.Open(archive))
      return false;
    const bool added = zip.AddFiles(u"C:\\t\\src", u"*.*");
    zip.Close();
    return added;
  }

  static bool DeleteLast(const std::string& archive, const std::string& target) {
    TZipEngine zip;
    zip.FileName = W(archive);
    try {
      zip.OpenArchiveFile();
      TZEDirArray& dir = *zip.DirManager->Current;
      int32_t last = -1;
      for (int32_t i = 0; i < dir.Count(); ++i)
        if (U(dir.ItemPtr(i)->Name) == target)
          last = i;
      zip.BeginUpdate();
      zip.DeleteEntryAt(last);
      zip.EndUpdate();
    } catch (const Exception&) {
      zip.CloseArchiveFile();
      return false;
    }
    zip.CloseArchiveFile();
    return zip.LastOutcome == TZEBaseArchiver::TZEOutcome::Completed;
  }

  std::string viewScript_;
};

TEST_F(CommitLayouts, EveryEntryAChangeLeavesReadsAsBeforeOrNothingIsWritten) {
  MakeLayouts();
  // Each operation on its own copy of each layout; then every archive is looked at.
  std::vector<std::string> paths;
  bool written[std::size(kLayouts)][std::size(kOps)] = {};
  for (size_t l = 0; l < std::size(kLayouts); ++l) {
    paths.push_back(LayoutPath(l));
    for (size_t o = 0; o < std::size(kOps); ++o) {
      SCOPED_TRACE(std::string(kLayouts[l].what) + ", " + kOps[o].what);
      fs::copy_file(Host(LayoutPath(l)), Host(ResultPath(l, o)));
      written[l][o] = Perform(ResultPath(l, o), kOps[o].op, kLayouts[l].target);
      EXPECT_EQ(TempFilesLeft(), 0);
      paths.push_back(ResultPath(l, o));
    }
  }
  const std::vector<View> views = ViewsOf(paths, viewScript_);

  for (size_t l = 0; l < std::size(kLayouts); ++l) {
    const Layout& layout = kLayouts[l];
    const View& before = views[l * (std::size(kOps) + 1)];
    ASSERT_FALSE(before.python.empty()) << layout.what;
    const std::string replacement = std::string(layout.target).back() == '/' ? "" : kReplaced;
    for (size_t o = 0; o < std::size(kOps); ++o) {
      SCOPED_TRACE(std::string(layout.what) + ", " + kOps[o].what);
      if (layout.refused) {
        EXPECT_FALSE(written[l][o]);
        EXPECT_TRUE(ReadBytes(ResultPath(l, o)) == ReadBytes(LayoutPath(l)))
            << "a refused change leaves the archive as it was";
        continue;
      }
      EXPECT_TRUE(written[l][o]);
      if (!written[l][o])
        continue;
      const View& after = views[l * (std::size(kOps) + 1) + 1 + o];
      const Op op = kOps[o].op;
      ExpectMembers(after.python, Expected(before.python, op, layout.target, replacement), "zipfile");
      if (before.pythonWhole) {
        EXPECT_TRUE(after.pythonWhole) << "zipfile.testzip()";
      }
      ExpectMembers(after.engine, Expected(before.engine, op, layout.target, replacement), "engine");
      ExpectAccepted(after.unzipTest, before.unzipTest, "unzip -t");
      ExpectAccepted(after.sevenZipTest, before.sevenZipTest, "7z t");
      // What lies in front of the target's local entry (of the old directory, for an append)
      // is not rewritten.
      const uint64_t front = op == Op::Append ? before.directoryStart : FrontOf(before.python, layout.target);
      EXPECT_TRUE(ReadBytes(ResultPath(l, o)).substr(0, front) == ReadBytes(LayoutPath(l)).substr(0, front))
          << "the first " << front << " bytes were rewritten";
    }
  }
}

// Intact archives of other tools, as they wrote them, with bytes put in front (their offsets
// not adjusted) and, where the tool can, adjusted to count them (zip -A). Each is made in a
// folder holding d/ (a text file, a larger file, a file in a subfolder and an empty folder).
const struct {
  const char* what;
  const char* command; // leaves out.zip
  bool adjustable;     // zip -A can make its offsets count bytes put in front
  // unzip -t warns of an entry behind a nameless one ("mismatching local filename"), as it
  // does after Python's zipfile appended to the archive
  bool unzipWarns = false;
} kToolArchives[] = {
    {"info_zip_stored", "zip -qr0 out.zip d", true},
    {"info_zip_deflated", "zip -qr out.zip d", true},
    {"python_zipfile", "python3 ../pyzip.py", false},
    {"python_zipfile_data_descriptors", "python3 ../pyzip.py pipe", false},
    {"python_zipfile_zip64_forced", "python3 ../pyzip.py zip64", false},
    {"info_zip_zip64_forced", "zip -qr -fz out.zip d", false},
    {"info_zip_streamed", "zip -qr - d > out.zip", false},
    {"bsdtar", "bsdtar -a -cf out.zip d", false},
    {"jar", "jar cf out.zip d", false},
    // An office document as the format asks for it: its media type first, stored.
    {"office_document",
     "printf application/vnd.oasis.opendocument.text > mimetype && zip -qX0 out.zip mimetype && zip -qXr out.zip d",
     false},
    {"sevenzip", "7z a -tzip -bd out.zip d", false},
    {"sevenzip_stored", "7z a -tzip -mx0 -bd out.zip d", false},
    {"sevenzip_from_stdin", "printf data | 7z a -tzip -si -bd out.zip", false, true},
    {"sevenzip_from_stdin_named", "printf data | 7z a -tzip -siname.txt -bd out.zip", false},
};

// Python's zipfile archiving d/; "pipe" writes through a stream that cannot seek (the entries
// take data descriptors), "zip64" forces the ZIP64 local fields.
constexpr const char* kPythonZipTree = R"(import io, os, sys, zipfile
class Pipe(io.RawIOBase):
    def __init__(self): self.b = bytearray()
    def writable(self): return True
    def write(self, d): self.b += d; return len(d)
how = sys.argv[1] if len(sys.argv) > 1 else ''
out = Pipe() if how == 'pipe' else open('out.zip', 'wb')
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in sorted(os.walk('d')):
        z.write(folder)
        for f in sorted(files):
            path = os.path.join(folder, f)
            if how != 'zip64':
                z.write(path)
                continue
            with open(path, 'rb') as src, z.open(zipfile.ZipInfo.from_file(path), 'w', force_zip64=True) as dst:
                dst.write(src.read())
if how == 'pipe':
    open('out.zip', 'wb').write(bytes(out.b))
)";

// The entries a peer lists, "name size CRC-32" each, in its order: Info-ZIP's unzip -v, or
// 7-Zip's technical listing (read as a zip archive whatever stands in front of it).
std::vector<std::string> PeerListing(const std::string& hostPath, bool sevenZip) {
  std::vector<std::string> out;
  if (!sevenZip) {
    bool inTable = false;
    for (const std::string& line : Lines(Capture("unzip -v " + Quote(hostPath) + " 2>/dev/null"))) {
      if (line.rfind("--------", 0) == 0) {
        if (inTable)
          break;
        inTable = true;
        continue;
      }
      if (!inTable)
        continue;
      std::istringstream fields(line);
      std::string length, method, size, ratio, date, time, crc, name;
      fields >> length >> method >> size >> ratio >> date >> time >> crc;
      std::getline(fields >> std::ws, name);
      out.push_back(name + " " + length + " " + crc);
    }
    return out;
  }
  bool inEntries = false;
  std::string path, size, crc;
  auto flush = [&] {
    if (!path.empty())
      out.push_back(path + " " + size + " " + crc);
    path = size = crc = "";
  };
  for (const std::string& line : Lines(Capture("7z l -slt -tzip " + Quote(hostPath) + " 2>/dev/null"))) {
    if (line == "----------") {
      inEntries = true;
      continue;
    }
    if (!inEntries)
      continue;
    if (line.rfind("Path = ", 0) == 0) {
      flush();
      path = line.substr(7);
    } else if (line.rfind("Size = ", 0) == 0) {
      size = line.substr(7);
    } else if (line.rfind("CRC = ", 0) == 0) {
      std::string value = line.substr(6);
      std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      crc = value;
    }
  }
  flush();
  return out;
}

// An add to each keeps every entry: Python's zipfile, Info-ZIP's unzip and 7-Zip list every
// entry they listed before, with the same bytes (zipfile's read, the peers' sizes and CRC-32s
// under their tests), and the new file behind them, as the engine reads them too.
TEST_F(CommitLayouts, IntactArchivesOfOtherToolsKeepEveryEntryThroughAnAdd) {
  const fs::path t = Host("C:\\t");
  WriteBytes("C:\\t\\w\\d\\a.txt", "a text file\nof two lines\n");
  WriteBytes("C:\\t\\w\\d\\r.bin", Sample(30000, 5));
  WriteBytes("C:\\t\\w\\d\\sub\\b.txt", Sample(700, 6));
  MakeFolder("C:\\t\\w\\d\\empty");
  std::ofstream(t / "pyzip.py") << kPythonZipTree;
  std::ofstream(t / "stub.bin", std::ios::binary) << "MZ a stub in front " << std::string(141, 'J');
  MakeFolder("C:\\t\\before");
  MakeFolder("C:\\t\\after");

  struct Made {
    std::string what, before, after;
    bool unzipWarns;
  };
  std::vector<Made> made;
  for (const auto& tool : kToolArchives) {
    const std::string make =
        "cd " + Quote((t / "w").string()) + " && rm -f out.zip && (" + tool.command + ") >/dev/null";
    const std::string prepend = " && cat ../stub.bin out.zip > p.zip && mv p.zip out.zip";
    std::vector<std::pair<std::string, std::string>> variants = {{"", ""}, {"_prepended", prepend}};
    if (tool.adjustable)
      variants.push_back({"_prepended_adjusted", prepend + " && zip -qA out.zip"});
    for (const auto& [suffix, then] : variants) {
      const std::string name = std::to_string(made.size()) + ".zip";
      made.push_back({tool.what + suffix, "C:\\t\\before\\" + name, "C:\\t\\after\\" + name, tool.unzipWarns});
      ASSERT_EQ(Shell(make + then + " && cp out.zip " + Quote(Host(made.back().before))), 0) << made.back().what;
    }
  }
  std::vector<std::string> paths;
  for (const Made& m : made) {
    SCOPED_TRACE(m.what);
    fs::copy_file(Host(m.before), Host(m.after));
    EXPECT_TRUE(Perform(m.after, Op::Append, "")) << "the add answers true";
    paths.push_back(m.before);
    paths.push_back(m.after);
  }
  const std::vector<View> views = ViewsOf(paths, viewScript_);

  for (size_t k = 0; k < made.size(); ++k) {
    SCOPED_TRACE(made[k].what);
    const View& before = views[2 * k];
    const View& after = views[2 * k + 1];
    // Every row is looked at: a failure goes on to the next one.
    if (before.python.empty() || before.engine.empty()) {
      ADD_FAILURE() << "zipfile and the engine read the archive's entries";
      continue;
    }
    for (const Member& m : before.engine)
      EXPECT_TRUE(m.bytes.has_value()) << "the engine reads " << m.name;
    ExpectMembers(after.python, Expected(before.python, Op::Append, "", ""), "zipfile");
    EXPECT_TRUE(after.pythonWhole) << "zipfile.testzip()";
    ExpectMembers(after.engine, Expected(before.engine, Op::Append, "", ""), "engine");
    for (const bool sevenZip : {false, true}) {
      const char* peer = sevenZip ? "7-Zip" : "unzip";
      const std::vector<std::string> listed = PeerListing(Host(made[k].before), sevenZip);
      const std::vector<std::string> now = PeerListing(Host(made[k].after), sevenZip);
      EXPECT_FALSE(listed.empty()) << peer;
      EXPECT_EQ(now.size(), listed.size() + 1) << peer;
      if (listed.empty() || now.size() != listed.size() + 1)
        continue;
      EXPECT_TRUE(std::equal(listed.begin(), listed.end(), now.begin())) << peer << " lists other entries";
      EXPECT_EQ(now.back().rfind("new.txt ", 0), 0u) << peer << ": " << now.back();
    }
    EXPECT_EQ(Shell("unzip -tq " + Quote(Host(made[k].after))), made[k].unzipWarns ? 1 : 0) << "unzip -t";
    EXPECT_EQ(Shell("7z t -tzip " + Quote(Host(made[k].after))), 0) << "7z t";
  }
}

}  // namespace
