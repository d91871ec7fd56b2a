// Archives of other writers, intact and damaged, extracted through the facade as a restore does:
// each row makes a small archive with Python's zipfile and byte edits (or Info-ZIP's zip),
// extracts it, and checks the files and folders written (names and bytes) and the facade's
// answer. Names Windows cannot make a file of are written as Python's zipfile writes them there. A damaged archive
// whose directory is rebuilt is never reported as intact; an intact one that other readers read
// whole (with bytes after it, a comment length that is off, data before it, counts that
// disagree) is read whole, as Python's zipfile reads it, with no damage told.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "archive/TavroZip.h"
#include "classlib/Interaction.h"
#include "platform/Simulation.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

// Helpers for the rows' scripts: members(list of (name, data, attributes or None, extra)) gives
// the bytes of an archive (written to a pipe, its entries carry data descriptors; with zip64,
// ZIP64 local fields); put(bytes) writes x.zip.
constexpr const char* kPreamble = R"(import io, struct, zipfile, zlib
class Pipe(io.RawIOBase):
    def __init__(self):
        self.b = bytearray()
    def writable(self):
        return True
    def write(self, d):
        self.b += d
        return len(d)
    def getvalue(self):
        return bytes(self.b)
def members(items, method=zipfile.ZIP_DEFLATED, comment=None, pipe=False, zip64=False):
    out = Pipe() if pipe else io.BytesIO()
    with zipfile.ZipFile(out, 'w', method) as z:
        for m in items:
            name, data = m[0], m[1]
            info = zipfile.ZipInfo(name, (2020, 5, 17, 10, 30, 0))
            info.compress_type = method
            if len(m) > 2 and m[2] is not None:
                info.external_attr = m[2]
            if len(m) > 3:
                info.extra = m[3]
            if len(m) > 4:
                info.comment = m[4]
            if zip64:
                with z.open(info, 'w', force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info, data)
        if comment is not None:
            z.comment = comment
    return out.getvalue()
def put(b):
    open('x.zip', 'wb').write(b)
def end_at(b):
    return b.rfind(b'PK\x05\x06')
three = [('a.txt', b'alpha ' * 50), ('zero.txt', b''), ('d/', b''), ('d/b.txt', b'bravo ' * 40)]
def end_record(entries=0, size=0, offset=0):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, entries, entries, size, offset, 0)
# A backup of a drive whose last entry is a database export, itself an archive, stored.
database = b'SQLite format 3\0' + bytes(range(256)) * 8
def backup(export=None, first=False):
    inner = members([('qel.db', database)]) if export is None else export
    open('export.zip', 'wb').write(inner)
    files = [('QEL_Korvella/Database/qel.db', database), ('QEL_Korvella/QELKorvella.exe', b'MZ program ' * 40),
             ('notes.txt', b'notes ' * 30)]
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        stored = zipfile.ZipInfo('QEL_Korvella/Export/db.zip', (2020, 5, 17, 10, 30, 0))
        if first:
            z.writestr(stored, inner)
        for name, data in files:
            z.writestr(zipfile.ZipInfo(name, (2020, 5, 17, 10, 30, 0)), data, zipfile.ZIP_DEFLATED)
        if not first:
            z.writestr(stored, inner)
    return out.getvalue()
def directory_at(b):
    e = end_at(b)
    return struct.unpack('<I', b[e+16:e+20])[0]
)";

constexpr const char* kDir = "<dir>";

// Python's zipfile extracting x.zip into py/ as it does on Windows (ZipFile._extract_member with
// the Windows path rules), with the control characters, which it leaves to fail there, as "_"
// and the trailing blanks Windows drops dropped.
constexpr const char* kExtractAsOnWindows = R"(import ntpath, os, re, zipfile
z = zipfile.ZipFile('x.zip')
for m in z.infolist():
    arc = ntpath.splitdrive(m.filename.replace('/', '\\'))[1]
    arc = '\\'.join(x for x in arc.split('\\') if x not in ('', '.', '..'))
    arc = zipfile.ZipFile._sanitize_windows_name(arc, '\\')
    arc = re.sub('[\x00-\x1f]', '_', arc)
    parts = [p.rstrip(' .') for p in arc.split('\\') if p.rstrip(' .')]
    path = os.path.join('py', *parts)
    if m.is_dir():
        os.makedirs(path, exist_ok=True)
        continue
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(z.read(m))
)";

struct Row {
  const char* what;
  const char* script; // python, after the preamble, leaving x.zip
  std::map<std::string, std::string> want; // extracted path (UTF-8, "/") -> bytes, or kDir
  bool answer;                              // the facade's answer to the extraction
  const char* recovered = nullptr;          // the count in the damage text, when rebuilt
  const char* mask = "*.*";
  bool asPython = false; // Python's zipfile extracts the same files and folders
  // What the damage text says of the entries' local headers after "The archive is damaged: ".
  const char* damage = nullptr;
};

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

const std::string kAlpha = Repeat("alpha ", 50);
const std::string kBravo = Repeat("bravo ", 40);
// The stored entry that holds a ZIP64 end record look-alike: 7 entries, 99 bytes at 5.
const std::string kFakeZip64End = [] {
  std::string r;
  fixture::Put32(r, 0x06064B50);
  fixture::Put64(r, 44);
  fixture::Put16(r, 45);
  fixture::Put16(r, 45);
  fixture::Put32(r, 0);
  fixture::Put32(r, 0);
  fixture::Put64(r, 7);
  fixture::Put64(r, 7);
  fixture::Put64(r, 99);
  fixture::Put64(r, 5);
  return r;
}();
const std::map<std::string, std::string> kAllThree = {{"a.txt", kAlpha}, {"zero.txt", ""}, {"d", kDir}, {"d/b.txt", kBravo}};
// What Info-ZIP's zip stores of "seq 1 2000" read from a pipe, in its entry "-".
const std::string kSeq = [] {
  std::string lines;
  for (int n = 1; n <= 2000; ++n)
    lines += std::to_string(n) + "\n";
  return lines;
}();
const std::map<std::string, std::string> kPipedEntry = {{"-", kSeq}};
// The files of the backup the scripts' backup() makes, as a restore must write them; the
// export it holds is the script's export.zip.
constexpr const char* kExport = "<export.zip>";
const std::string kDatabase = [] {
  std::string bytes = std::string("SQLite format 3", 15) + '\0';
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 256; ++c)
      bytes += char(c);
  return bytes;
}();
const std::map<std::string, std::string> kBackupFiles = {{"QEL_Korvella", kDir},
                                                         {"QEL_Korvella/Database", kDir},
                                                         {"QEL_Korvella/Database/qel.db", kDatabase},
                                                         {"QEL_Korvella/QELKorvella.exe", Repeat("MZ program ", 40)},
                                                         {"QEL_Korvella/Export", kDir},
                                                         {"QEL_Korvella/Export/db.zip", kExport},
                                                         {"notes.txt", Repeat("notes ", 30)}};

const Row kRows[] = {
    {"intact", "put(members(three))", kAllThree, true},
    // Truncated archives: what the local headers hold is recovered, the answer says damaged.
    {"cut before the end record", "b = members(three); put(b[:end_at(b)])", kAllThree, false, "4"},
    {"cut inside the directory", "b = members(three); put(b[:b.find(b'PK\\x01\\x02') + 30])", kAllThree, false, "4"},
    {"cut inside the last entry's data", "b = members(three); put(b[:b.rfind(b'PK\\x03\\x04') + 40])",
     {{"a.txt", kAlpha}, {"zero.txt", ""}, {"d", kDir}}, false, "4"},
    {"directory size damaged", "b = bytearray(members(three)); e = end_at(b); b[e+12] ^= 0x40; put(bytes(b))", kAllThree,
     false, "4"},
    // The end record is found as other readers find it: the last one whose directory checks
    // out against the file, whatever follows it and whatever its comment length or its counts
    // say; the directory it leads to is read whole and the archive is intact.
    {"one byte after the end record", "put(members(three) + b'!')", kAllThree, true, nullptr, "*.*", true},
    {"five bytes after the end record", "put(members(three) + b'12345')", kAllThree, true, nullptr, "*.*", true},
    {"100 zero bytes after the end record", "put(members(three) + bytes(100))", kAllThree, true, nullptr, "*.*", true},
    {"a stray PK after the end record", "put(members(three) + b'PK')", kAllThree, true, nullptr, "*.*", true},
    {"comment length longer than the comment",
     "b = bytearray(members(three, comment=b'hello')); e = end_at(b); b[e+20:e+22] = struct.pack('<H', 8); put(bytes(b))",
     kAllThree, true, nullptr, "*.*", true},
    {"comment length shorter than the comment",
     "b = bytearray(members(three, comment=b'hello')); e = end_at(b); b[e+20:e+22] = struct.pack('<H', 3); put(bytes(b))",
     kAllThree, true, nullptr, "*.*", true},
    {"data prepended", "put(b'S' * 1000 + members(three))", kAllThree, true, nullptr, "*.*", true},
    // Ten bytes inserted in front of b.txt's local entry: the directory and the entries behind
    // stand ten bytes on, which the reading takes for prepended data; a.txt is read where its
    // record puts it. c.txt's local name is damaged: it is read where it stands, under its
    // record's name (its CRC-32 checks).
    {"bytes inserted in front of a local entry, a local name damaged",
     "b = bytearray(members([('a.txt', b'alpha ' * 50), ('b.txt', b'bravo ' * 40), ('c.txt', b'charlie')],"
     " zipfile.ZIP_STORED))\n"
     "h = b.find(b'PK\\x03\\x04', 4); c = b.find(b'PK\\x03\\x04', h + 4); b[c + 30] = ord('x')\n"
     "put(bytes(b[:h]) + b'0123456789' + bytes(b[h:]))",
     {{"a.txt", kAlpha}, {"b.txt", kBravo}, {"c.txt", "charlie"}}, false, nullptr, "*.*", false,
     "1 entry does not stand where its directory says; the copies of the name of entry \"c.txt\" disagree."},
    // A local name that differs from its record's (libzip's incons-local-filename archives): the
    // entry is read under its record's name, never under the local one, which could lead out of
    // the target. Python's zipfile refuses such entries.
    {"local name differs from the record's",
     "b = bytearray(members([('a.txt', b'alpha ' * 50), ('b.txt', b'bravo ' * 40)])); b[30] = ord('q'); put(bytes(b))",
     {{"a.txt", kAlpha}, {"b.txt", kBravo}}, false, nullptr, "*.*", false,
     "the copies of the name of entry \"a.txt\" disagree."},
    {"local name leading out of the target under an innocent record",
     "b = members([('innocent.txt', b'innocent data')], zipfile.ZIP_STORED); d = directory_at(b)\n"
     "loc, cen = b[:d], b[d:end_at(b)]; n = struct.unpack('<H', loc[26:28])[0]\n"
     "loc = loc[:26] + struct.pack('<H', 9) + loc[28:30] + b'../escape' + loc[30 + n:]\n"
     "put(loc + cen + end_record(1, len(cen), len(loc)))",
     {{"innocent.txt", "innocent data"}}, false, nullptr, "*.*", false,
     "the copies of the name of entry \"innocent.txt\" disagree."},
    {"record's name damaged, the local one whole",
     "b = bytearray(members([('a.txt', b'alpha ' * 50), ('b.txt', b'bravo ' * 40)])); d = directory_at(b)\n"
     "b[d + 46] = ord('q'); put(bytes(b))",
     {{"q.txt", kAlpha}, {"b.txt", kBravo}}, false, nullptr, "*.*", false,
     "the copies of the name of entry \"q.txt\" disagree."},
    {"data prepended and bytes after", "put(b'PK\\x05\\x06' + b'S' * 996 + members(three) + b'tail')", kAllThree, true,
     nullptr, "*.*", true},
    {"count lower than the directory holds",
     "b = bytearray(members(three)); e = end_at(b); b[e+8:e+12] = struct.pack('<HH', 2, 2); put(bytes(b))", kAllThree,
     true, nullptr, "*.*", true},
    {"count higher than the directory holds",
     "b = bytearray(members(three)); e = end_at(b); b[e+8:e+12] = struct.pack('<HH', 7, 7); put(bytes(b))", kAllThree,
     true, nullptr, "*.*", true},
    {"count 65,535 for four entries",
     "b = bytearray(members(three)); e = end_at(b); b[e+8:e+12] = struct.pack('<HH', 65535, 65535); put(bytes(b))",
     kAllThree, true, nullptr, "*.*", true},
    // Exactly 65,535 entries with 0xFFFF counts and no ZIP64 records (written by hand, as
    // other tools write them).
    {"65,535 empty members without ZIP64",
     "import sys\n"
     "loc, cen = [], []\n"
     "off = 0\n"
     "for i in range(65535):\n"
     "    n = b'%05d' % i\n"
     "    h = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(n), 0) + n\n"
     "    cen.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, 0, 0, 0, len(n), 0, 0, 0, 0,"
     " 0x20, off) + n)\n"
     "    loc.append(h); off += len(h)\n"
     "c = b''.join(cen)\n"
     "put(b''.join(loc) + c + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xffff, 0xffff, len(c), off, 0))",
     {{"65534", ""}}, true, nullptr, "65534"},
    // The folder bit: data make a file, no data a folder.
    {"data entry with the folder bit", "put(members([('f.txt', b'file data', 0x10)]))", {{"f.txt", "file data"}}, true},
    {"empty entry with the folder bit", "put(members([('g', b'', 0x10), ('h.txt', b'h')]))", {{"g", kDir}, {"h.txt", "h"}},
     true},
    // Names as their writers meant them.
    {"UTF-8 name with the flag", "put(members([('\\u4e16\\u754c.txt', b'world')]))", {{"\xE4\xB8\x96\xE7\x95\x8C.txt", "world"}},
     true},
    {"code-page name without the flag", "put(members([('cafX.txt', b'cp850')]).replace(b'cafX', b'caf\\x82'))",
     {{"caf\xC3\xA9.txt", "cp850"}}, true},
    {"Unicode path field with a matching CRC",
     "u = 'nuovo\\u20ac.txt'.encode()\n"
     "put(members([('old.txt', b'renamed', None, struct.pack('<HHBI', 0x7075, 5 + len(u), 1,"
     " zlib.crc32(b'old.txt')) + u)]))",
     {{"nuovo\xE2\x82\xAC.txt", "renamed"}}, true},
    // A field that holds no name leaves the header's name standing: one with the version and
    // the CRC-32 of the name but no name, one of 3 bytes, one with no data at all.
    {"Unicode path fields without a name",
     "put(members([('a.txt', b'alpha', None, struct.pack('<HHBI', 0x7075, 5, 1, zlib.crc32(b'a.txt'))),"
     " ('b.txt', b'bravo', None, struct.pack('<HH', 0x7075, 3) + b'\\x01ab'),"
     " ('c.txt', b'charlie', None, struct.pack('<HH', 0x7075, 0)), ('d.txt', b'delta')]))",
     {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}, {"d.txt", "delta"}}, true, nullptr, "*.*", true},
    // Entries whose name is empty are written under the archive's name ("x"), the second one
    // with "_1", as 7-Zip names them; the entries after them are read and written as any.
    {"entries without a name",
     "put(members([('', b'first nameless'), ('b.txt', b'bravo'), ('', b'second nameless')]))",
     {{"x", "first nameless"}, {"b.txt", "bravo"}, {"x_1", "second nameless"}}, true},
    {"a Unicode path field without a name on an entry without a name",
     "put(members([('', b'nameless', None, struct.pack('<HHBI', 0x7075, 5, 1, 0)), ('b.txt', b'bravo')]))",
     {{"x", "nameless"}, {"b.txt", "bravo"}}, true},
    // Each character Windows refuses in a file name is written as "_", and every entry after
    // them is extracted.
    {"names with characters Windows forbids",
     "put(members([('a<b>.txt', b'1'), ('what?.txt', b'2'), ('co:lon.txt', b'3'), ('quo\"te.txt', b'4'),"
     " ('pi|pe*.txt', b'5'), ('line\\r\\nbreak.txt', b'6'), ('tab\\tname.txt', b'7'), ('dir?/in.txt', b'8'),"
     " ('trailing dot.', b'9'), ('plain.txt', b'last')]))",
     {{"a_b_.txt", "1"}, {"what_.txt", "2"}, {"co_lon.txt", "3"}, {"quo_te.txt", "4"}, {"pi_pe_.txt", "5"},
      {"line__break.txt", "6"}, {"tab_name.txt", "7"}, {"dir_", kDir}, {"dir_/in.txt", "8"}, {"trailing dot", "9"},
      {"plain.txt", "last"}},
     true, nullptr, "*.*", true},
    // Info-ZIP's zip on Linux stores the system's UTF-8 names without flag bit 11 (and here
    // without a Unicode path field): they are read as UTF-8, as unzip and 7-Zip read them.
    {"UTF-8 names without the flag, as Info-ZIP writes them on Linux",
     "import os, subprocess\n"
     "os.makedirs('src/\\u00fc', exist_ok=True)\n"
     "for n, d in (('\\u00e9t\\u00e9.txt', b'summer'), ('\\u00fc/stra\\u00dfe.txt', b'street'),"
     " ('plain.txt', b'ascii')):\n"
     "    open('src/' + n, 'wb').write(d)\n"
     "subprocess.run('cd src && zip -q -r ../x.zip \\u00e9t\\u00e9.txt \\u00fc plain.txt', shell=True, check=True,"
     " env=dict(os.environ, LC_ALL='C.UTF-8'))\n"
     "assert all(i.flag_bits & 0x800 == 0 for i in zipfile.ZipFile('x.zip').infolist())",
     {{"\xC3\xA9t\xC3\xA9.txt", "summer"}, {"\xC3\xBC", kDir}, {"\xC3\xBC/stra\xC3\x9F" "e.txt", "street"},
      {"plain.txt", "ascii"}},
     true},
    {"Unicode path field with a stale CRC",
     "u = 'nuovo\\u20ac.txt'.encode()\n"
     "put(members([('old.txt', b'kept', None, struct.pack('<HHBI', 0x7075, 5 + len(u), 1,"
     " zlib.crc32(b'older.txt')) + u)]))",
     {{"old.txt", "kept"}}, true},
    // A size of 0xFFFFFFFF without ZIP64 is that size: the 5 bytes stored fail the check
    // (answered Ignore: left out, so no success) instead of making an empty file of an entry
    // whose CRC-32 is 0.
    {"0xFFFFFFFF size without ZIP64",
     "b = bytearray(members([('big.bin', b'12345')], zipfile.ZIP_STORED)); c = b.find(b'PK\\x01\\x02')\n"
     "b[c+16:c+28] = struct.pack('<III', 0, 0xffffffff, 0xffffffff); put(bytes(b))",
     {}, false},
    // Bytes in front of an archive whose offsets count from its own start (a 4-byte header, as
    // module files have): every entry is found, whatever its local header holds.
    {"data prepended, entries with data descriptors", "put(b'JM\\x01\\x00' + members(three, pipe=True))", kAllThree, true,
     nullptr, "*.*", true},
    {"data prepended, ZIP64 local fields", "put(b'JM\\x01\\x00' + members(three, zip64=True))", kAllThree, true, nullptr,
     "*.*", true},
    // Info-ZIP's zip reading a pipe gives its entry ZIP64 local sizes: in a 64-bit data
    // descriptor when it writes to a pipe too, in the local ZIP64 field when it writes to a file.
    // Cut by one byte, the entry is recovered from them, as 7-Zip recovers it.
    {"Info-ZIP writing a pipe to a pipe",
     "import subprocess\n"
     "put(subprocess.run('seq 1 2000 | zip -q - - | cat', shell=True, check=True, capture_output=True).stdout)",
     kPipedEntry, true, nullptr, "*.*", true},
    {"Info-ZIP writing a pipe to a pipe, cut by one byte",
     "import subprocess\n"
     "put(subprocess.run('seq 1 2000 | zip -q - - | cat', shell=True, check=True, capture_output=True).stdout[:-1])",
     kPipedEntry, false, "1"},
    {"Info-ZIP writing a pipe to a file, cut by one byte",
     "import subprocess\n"
     "subprocess.run('seq 1 2000 | zip -q - - > piped.zip', shell=True, check=True)\n"
     "put(open('piped.zip', 'rb').read()[:-1])",
     kPipedEntry, false, "1"},
    // A directory that checks out is the archive's, though a local header disagrees with it
    // (a version needed of 13.8) and bytes follow the end record: other readers go by it.
    {"local header damaged, bytes after the end record",
     "b = bytearray(members(three)); b[4:6] = struct.pack('<H', 138); put(bytes(b) + b'1234')", kAllThree, true,
     nullptr, "*.*", true},
    {"data prepended, first entry empty",
     "put(b'JM\\x01\\x00' + members([three[1], three[0], three[2], three[3]], zipfile.ZIP_STORED))", kAllThree, true,
     nullptr, "*.*", true},
    {"data prepended, first entry empty, descriptors",
     "put(b'S' * 300 + members([three[1], three[0], three[2], three[3]], pipe=True))", kAllThree, true, nullptr, "*.*", true},
    // A backup whose last entry is a database export, an archive stored in it: intact, it is
    // read whole; damaged, the export's end record is never taken for the backup's. The backup
    // is rebuilt from its own local headers (not those inside the export) and told damaged.
    {"backup holding an export", "put(backup())", kBackupFiles, true, nullptr, "*.*", true},
    {"backup cut inside its directory", "b = backup(); put(b[:directory_at(b) + 60])", kBackupFiles, false, "4"},
    {"backup cut where its directory begins", "b = backup(); put(b[:directory_at(b)])", kBackupFiles, false, "4"},
    {"backup with its end signature damaged", "b = bytearray(backup()); b[end_at(b) + 1] ^= 0x20; put(bytes(b))",
     kBackupFiles, false, "4"},
    {"backup whose export has bytes after it, cut inside its directory",
     "b = backup(members([('qel.db', database)]) + b'tail'); put(b[:directory_at(b) + 60])", kBackupFiles, false, "4"},
    {"backup whose first entry is the export, cut inside its directory",
     "b = backup(first=True); put(b[:directory_at(b) + 60])", kBackupFiles, false, "4"},
    {"backup whose first entry is the export, end signature damaged",
     "b = bytearray(backup(first=True)); b[end_at(b)] ^= 0x01; put(bytes(b))", kBackupFiles, false, "4"},
    // An end record in the archive comment is part of the comment.
    {"comment that is an empty end record", "put(members(three, comment=end_record()))", kAllThree, true},
    {"comment that is an end record of entries", "put(members(three, comment=end_record(4, 230, 200)))", kAllThree, true},
    // ZIP64 records that do not check out give way to a consistent end record.
    {"ZIP64 look-alike inside a stored entry",
     "fake = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 7, 7, 99, 5)\n"
     "at = 30 + len('fake.bin')\n"
     "loc = struct.pack('<IIQI', 0x07064b50, 0, at, 1)\n"
     "put(members([('fake.bin', fake), ('z.txt', b'last', None, b'', loc)], zipfile.ZIP_STORED))",
     {{"fake.bin", kFakeZip64End}, {"z.txt", "last"}}, true},
    {"ZIP64 records moved by prepended data",
     "b = members([('h.txt', b'hello zip64')], zipfile.ZIP_STORED); e = end_at(b)\n"
     "n, size, off = struct.unpack('<HII', b[e+10:e+20])\n"
     "z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, size, off)\n"
     "loc = struct.pack('<IIQI', 0x07064b50, 0, e, 1)\n"
     "put(b'S' * 4096 + b[:e] + z64 + loc + b[e:])",
     {{"h.txt", "hello zip64"}}, true},
    {"ZIP64 records and bytes after the end record",
     "b = members([('h.txt', b'hello zip64')], zipfile.ZIP_STORED); e = end_at(b)\n"
     "n, size, off = struct.unpack('<HII', b[e+10:e+20])\n"
     "z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, size, off)\n"
     "loc = struct.pack('<IIQI', 0x07064b50, 0, e, 1)\n"
     "put(b[:e] + z64 + loc + b[e:e+8] + struct.pack('<HH', 0xffff, 0xffff) + b[e+12:] + b'tail')",
     {{"h.txt", "hello zip64"}}, true, nullptr, "*.*", true},
};

class ForeignRead : public ::testing::TestWithParam<Row> {
protected:
  void SetUp() override {
    platform::sim::Reset();
    folder = platform::sim::DefaultCFolder() + "/t";
    std::filesystem::create_directories(folder);
    CTavroZip::PostProgress = nullptr;
  }
  // The files and folders under out/, by UTF-8 path with "/".
  std::map<std::string, std::string> Extracted(const std::string& under = "out") const {
    std::map<std::string, std::string> found;
    const std::filesystem::path out = folder + "/" + under;
    if (!std::filesystem::exists(out))
      return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
      const std::string rel = std::filesystem::relative(e.path(), out).generic_string();
      found[rel] = e.is_directory() ? std::string(kDir) : fixture::ReadHostFile(e.path().string());
    }
    return found;
  }
  std::string folder;
};

TEST_P(ForeignRead, ExtractsWhatTheWriterMeantAndTellsDamage) {
  const Row& row = GetParam();
  fixture::WriteHostFile(folder + "/make.py", std::string(kPreamble) + row.script + "\n");
  ASSERT_EQ(std::system(("cd '" + folder + "' && python3 make.py").c_str()), 0) << row.what;

  Interaction user; // a failed entry is skipped, as Ignore in the failure question does
  user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
    answer.result = mrIgnore;
    return true;
  };
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\x.zip")) << row.what << ": " << zip.LastError();
  const bool answer = zip.ExtractFiles(u"C:\\t\\out", AnsiToWide(row.mask));
  zip.Close();

  std::map<std::string, std::string> want = row.want;
  for (auto& [path, bytes] : want)
    if (bytes == kExport)
      bytes = fixture::ReadHostFile(folder + "/export.zip");
  EXPECT_EQ(Extracted(), want) << row.what;
  EXPECT_EQ(answer, row.answer) << row.what << ": " << zip.LastError();
  if (row.asPython) {
    fixture::WriteHostFile(folder + "/extract.py", kExtractAsOnWindows);
    ASSERT_EQ(std::system(("cd '" + folder + "' && python3 extract.py").c_str()), 0) << row.what;
    EXPECT_EQ(Extracted(), Extracted("py")) << row.what;
    EXPECT_EQ(zip.LastError(), "") << row.what;
  }
  if (row.damage) {
    const AnsiString text = zip.LastError();
    EXPECT_NE(text.find(std::string("The archive is damaged: ") + row.damage), AnsiString::npos) << text;
  }
  if (row.recovered) {
    const AnsiString text = zip.LastError();
    EXPECT_EQ(text.rfind("Error Extracting Files: ", 0), 0u) << text;
    EXPECT_NE(text.find("damaged"), AnsiString::npos) << text;
    EXPECT_NE(text.find("rebuilt"), AnsiString::npos) << text;
    EXPECT_NE(text.find(std::string(" ") + row.recovered + " entr"), AnsiString::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ForeignRead, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
