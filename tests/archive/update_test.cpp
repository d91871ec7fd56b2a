// Updating entries from disk through the batch run: the overwrite modes against the ages of
// file and entry, read-only entries, the overwrite question answered both ways, the errors of
// a wrong index and of a missing transaction, names that try to leave the target folder, and
// the committed archive read back by the engine, Info-ZIP and 7-Zip. Damaged archives, and files
// that are no archive, take no change at all.
#include "tests/archive/write_fixture.h"
#include "tests/archive/string_table_fixture.h"
#include "tests/archive/dirreader_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "archive/TavroZip.h"
#include "archive/ZEErrors.h"
#include "classlib/Interaction.h"

using namespace writefx;

namespace {

const std::string kArchive = "C:\\t\\a.zip";
const std::string kSource = "C:\\t\\src\\";
const std::string kOldBytes = Sample(5000, 1);
const std::string kNewBytes = Sample(7000, 2);
const std::string kOtherBytes = Sample(3000, 3);

// The entries' date; the disk files are a few years older or newer.
TDateTime EntryDate() { return EncodeDate(2015, 6, 15) + 0.5; }

// Sets a host file's last-write time to noon of 1 January of the year (local time).
void SetFileYear(const std::string& windowsPath, int year) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const utimbuf times{std::mktime(&t), std::mktime(&t)};
  ASSERT_EQ(::utime(Host(windowsPath).c_str(), &times), 0);
}

class Updating : public Machine {
protected:
  // An archive of doc.txt (first, so that the commit has entries behind it to move) and
  // other.txt, both dated EntryDate(); doc.txt carries the given attributes.
  void MakeArchive(const std::string& docName = "doc.txt", uint32_t docAttributes = 0x20) {
    TZipEngine zip;
    zip.FileName = W(kArchive);
    zip.OpenArchiveFile();
    AddStream(zip, docName, kOldBytes, docAttributes);
    AddStream(zip, "other.txt", kOtherBytes, 0x20);
    zip.CloseArchiveFile();
  }

  static void AddStream(TZipEngine& zip, const std::string& name, const std::string& bytes, uint32_t attributes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    zip.AddStreamEntry(W(name), &s, false, 0, 0, attributes, EntryDate());
  }

  // The batch run of poUpdate over every entry, in one transaction, with the disk files under
  // kSource.
  void UpdateAll(TZipEngine& zip) {
    zip.FileName = W(kArchive);
    zip.BaseDir = W(kSource);
    zip.OpenArchiveFile();
    zip.BeginUpdate();
    zip.MarkMatchingEntries(u"*.*", 0x28BF, WideString());
    zip.ProcessMarkedEntries(poUpdate);
    zip.EndUpdate();
    zip.CloseArchiveFile();
  }
};

TEST_F(Updating, OverwriteModesAgainstTheAgesOfFileAndEntry) {
  struct Row {
    const char* what;
    TZEOverwriteMode mode;
    int fileYear;
    bool replaced;
  } rows[] = {
      {"always, older file", omAlways, 2010, true},    {"always, newer file", omAlways, 2020, true},
      {"never", omNever, 2020, false},                {"if newer, newer file", omIfNewer, 2020, true},
      {"if newer, older file", omIfNewer, 2010, false}, {"if older, older file", omIfOlder, 2010, true},
      {"if older, newer file", omIfOlder, 2020, false},
  };
  for (const Row& r : rows) {
    MakeArchive();
    WriteBytes(kSource + "doc.txt", kNewBytes);
    SetFileYear(kSource + "doc.txt", r.fileYear);
    TZipEngine zip;
    zip.Options().OverwriteMode = r.mode;
    UpdateAll(zip);
    EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed) << r.what;
    EXPECT_EQ(NamesOf(kArchive), (std::vector<std::string>{"doc.txt", "other.txt"})) << r.what;
    const auto contents = ContentsOf(kArchive);
    EXPECT_EQ(contents.at("doc.txt") == kNewBytes, r.replaced) << r.what;
    EXPECT_EQ(contents.at("other.txt"), kOtherBytes) << r.what;
    EXPECT_EQ(TempFilesLeft(), 0) << r.what;
  }
}

TEST_F(Updating, ReplacedEntryTakesTheFileTimeSizeAndAttributes) {
  MakeArchive();
  WriteBytes(kSource + "doc.txt", kNewBytes);
  SetFileYear(kSource + "doc.txt", 2020);
  TZipEngine zip;
  UpdateAll(zip);
  const auto entries = EntriesOf(kArchive);
  ASSERT_EQ(entries.size(), 2u);
  const TDirItem& doc = entries[0].item;
  EXPECT_EQ(doc.Header.UncompressedSize, kNewBytes.size());
  EXPECT_EQ(uint32_t(doc.Header.Date) << 16 | doc.Header.Time, uint32_t(FileDosTime(W(kSource + "doc.txt"))));
  EXPECT_EQ(doc.Header.ExternalAttributes, uint32_t(ReadFileAttributes(W(kSource + "doc.txt"))));
  EXPECT_EQ(doc.Header.LocalHeaderOffset, 0u) << "replaced in place, ahead of other.txt";
  EXPECT_GT(entries[1].item.Header.LocalHeaderOffset, 0u);
}

TEST_F(Updating, ReadOnlyEntriesAndTheOverwriteQuestion) {
  struct Row {
    const char* what;
    uint32_t entryAttributes;
    bool replaceReadOnly;
    TZEOverwriteMode mode;
    int answer; // the overwrite question's answer, 0 when none is expected
    bool replaced;
  } rows[] = {
      {"read-only entry kept", 0x21, false, omAlways, 0, false},
      {"read-only entry replaced by default", 0x21, true, omAlways, 0, true},
      {"question answered yes", 0x20, true, omPrompt, mrYes, true},
      {"question answered no", 0x20, true, omPrompt, mrNo, false},
  };
  for (const Row& r : rows) {
    MakeArchive("doc.txt", r.entryAttributes);
    WriteBytes(kSource + "doc.txt", kNewBytes);
    WriteBytes(kSource + "other.txt", kOtherBytes);
    Interaction user;
    // The question for other.txt is answered no, so that only doc.txt can change.
    if (r.answer != 0) {
      user.PushResult(r.answer);
      user.PushResult(mrNo);
    }
    TZipEngine zip;
    zip.Options().OverwriteMode = r.mode;
    zip.Options().ReplaceReadOnly = r.replaceReadOnly;
    UpdateAll(zip);
    EXPECT_EQ(ContentsOf(kArchive).at("doc.txt") == kNewBytes, r.replaced) << r.what;
    const auto shown = user.History();
    ASSERT_EQ(shown.size(), r.answer != 0 ? 2u : 0u) << r.what;
    if (r.answer != 0) {
      EXPECT_EQ(shown[0].text, "Overwrite file \"doc.txt\" with \"" + WideToAnsi(W(kSource + "doc.txt")) + "\"")
          << r.what;
    }
  }
}

TEST_F(Updating, EntriesWithoutAFileFoldersAndNamesLeavingTheTarget) {
  // A folder entry, an entry whose file is missing, and one whose name climbs out of the
  // target folder towards a file that does exist there.
  {
    TZipEngine zip;
    zip.FileName = W(kArchive);
    zip.OpenArchiveFile();
    AddStream(zip, "../secret.txt", kOldBytes, 0x20);
    AddStream(zip, "missing.txt", kOtherBytes, 0x20);
    zip.CloseArchiveFile();
  }
  WriteBytes("C:\\t\\secret.txt", "outside the target folder");
  MakeFolder(kSource + "missing.txt\\"); // a folder of the name is no file
  TZipEngine zip;
  UpdateAll(zip);
  EXPECT_EQ(zip.LastOutcome, TZEBaseArchiver::TZEOutcome::Completed);
  const auto contents = ContentsOf(kArchive);
  EXPECT_EQ(contents.at("../secret.txt"), kOldBytes);
  EXPECT_EQ(contents.at("missing.txt"), kOtherBytes);

  // The same name finds its file inside the target folder.
  WriteBytes(kSource + "secret.txt", kNewBytes);
  TZipEngine again;
  UpdateAll(again);
  EXPECT_EQ(ContentsOf(kArchive).at("../secret.txt"), kNewBytes);
}

TEST_F(Updating, WrongIndexAndMissingTransaction) {
  MakeArchive();
  WriteBytes(kSource + "doc.txt", kNewBytes);
  TZipEngine zip;
  zip.FileName = W(kArchive);
  zip.BaseDir = W(kSource);
  zip.OpenArchiveFile();
  auto nativeOf = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const EZFException& e) {
      return e.NativeError;
    }
    return -1;
  };
  const WideString file = W(kSource + "doc.txt");
  EXPECT_EQ(nativeOf([&] { zip.ReplaceEntryFromDisk(0, file); }), 25);
  zip.BeginUpdate();
  EXPECT_EQ(nativeOf([&] { zip.ReplaceEntryFromDisk(2, file); }), 24);
  EXPECT_EQ(nativeOf([&] { zip.ReplaceEntryFromDisk(-1, file); }), 24);
  EXPECT_EQ(nativeOf([&] { zip.UpdateEntryFromDisk(2, u"doc.txt", W(kSource)); }), 24);
  zip.AbandonUpdate();

  // Outside a transaction the batch run hands each entry's 25 to the failure event.
  std::vector<int32_t> failures;
  zip.OnProcessFileFailure = [&](TObject*, const WideString&, TZEProcessOperation operation, int32_t native, int32_t,
                                 const AnsiString&, TZEAction& action) {
    EXPECT_EQ(operation, poUpdate);
    failures.push_back(native);
    action = fxaIgnore;
  };
  zip.MarkMatchingEntries(u"doc.txt", 0x28BF, WideString());
  zip.ProcessMarkedEntries(poUpdate);
  EXPECT_EQ(failures, std::vector<int32_t>{25});
  zip.CloseArchiveFile();
  EXPECT_EQ(ContentsOf(kArchive).at("doc.txt"), kOldBytes);
}

TEST_F(Updating, CommittedArchivePassesInfoZipAnd7Zip) {
  MakeArchive();
  WriteBytes(kSource + "doc.txt", kNewBytes);
  TZipEngine zip;
  UpdateAll(zip);
  const std::string host = Host(kArchive);
  EXPECT_EQ(Shell("unzip -t '" + host + "'"), 0);
  EXPECT_EQ(Shell("7z t '" + host + "'"), 0);
  ASSERT_EQ(Shell("unzip -o '" + host + "' doc.txt -d '" + Host("C:\\t\\out") + "'"), 0);
  EXPECT_EQ(ReadBytes("C:\\t\\out\\doc.txt"), kNewBytes);
}

}  // namespace

namespace {

// A local header of an empty stored entry, with the given flags and name length (the name's
// own bytes follow only as far as the caller writes them).
std::string EmptyLocalHeader(uint16_t flags, uint16_t nameLength, uint16_t extraLength) {
  std::string h = std::string("PK\x03\x04", 4) + std::string("\x14\x00", 2);
  auto u16 = [&](uint16_t v) { h += char(v & 0xff); h += char(v >> 8); };
  u16(flags);
  u16(0);                        // stored
  u16(0x6000);                   // time
  u16(0x58AF);                   // date
  h += std::string(12, '\0');    // CRC-32 and both sizes
  u16(nameLength);
  u16(extraLength);
  return h;
}

// What a change answers: empty when it was written, else the text of its failure.
using TChange = std::function<std::string(const std::string& archive)>;

std::string AddStreamThroughTheFacade(const std::string& archive) {
  CTavroZip zip;
  TMemoryStream file;
  file.WriteBuffer(kNewBytes.data(), kNewBytes.size());
  const bool added = zip.Open(archive) && zip.AddStream(u"new.txt", &file);
  zip.Close();
  return added ? "" : zip.LastError();
}

// As the console's backup adds its files.
std::string AddFilesThroughTheFacade(const std::string& archive) {
  WriteBytes("C:\\t\\add\\new.txt", kNewBytes);
  CTavroZip zip;
  const bool added = zip.Open(archive) && zip.AddFiles(u"C:\\t\\add", u"*.*");
  zip.Close();
  return added ? "" : zip.LastError();
}

std::string DeleteFirstEntry(const std::string& archive) {
  TZipEngine zip;
  zip.FileName = W(archive);
  try {
    zip.OpenArchiveFile();
    zip.BeginUpdate();
    if (zip.DirManager->Current->Count() > 0)
      zip.DeleteEntryAt(0);
    zip.EndUpdate();
  } catch (const Exception& e) {
    zip.CloseArchiveFile();
    return e.Message;
  }
  zip.CloseArchiveFile();
  return "";
}

// The changes a damaged archive refuses: an add through the facade, of a stream or of files as
// a backup adds them, and a delete through the engine.
const struct {
  const char* what;
  TChange change;
} kChanges[] = {{"add_stream", AddStreamThroughTheFacade},
                {"add_files", AddFilesThroughTheFacade},
                {"delete", DeleteFirstEntry}};

// Whether the engine reads the file as damaged: it is no archive, or its directory had to be
// rebuilt from the local headers.
bool ReadsAsDamaged(const std::string& archive) {
  TZipEngine zip;
  zip.FileName = W(archive);
  try {
    zip.OpenInMode(kOpenModeReadOnly);
  } catch (const Exception&) {
    return true;
  }
  const bool rebuilt = zip.DirManager->Rebuilt;
  zip.CloseArchiveFile();
  return rebuilt;
}

}  // namespace

// A damaged archive (its directory rebuilt from the local headers) or a file that is no archive
// takes no update: an add through the facade, of a stream or of files as a backup adds them,
// and a delete through the engine are refused with a text that names the damage, and the file
// stays byte for byte as it was, whatever the rebuild recovered of it. Intact archives of other
// tools take every change.
TEST_F(Updating, DamagedArchivesRefuseEveryChangeAndStayAsTheyWere) {
  // Info-ZIP's zip reading a pipe: ZIP64 local sizes, in a data descriptor when it writes to a
  // pipe as well, in the local ZIP64 field when it writes to a file.
  MakeFolder("C:\\t");
  ASSERT_EQ(Shell("{ seq 1 2000 | zip -q - - | cat > '" + Host("C:\\t\\piped.zip") + "'; }"), 0);
  ASSERT_EQ(Shell("{ seq 1 2000 | zip -q - - > '" + Host("C:\\t\\seekable.zip") + "'; }"), 0);
  const std::string piped = ReadBytes("C:\\t\\piped.zip");
  const std::string seekable = ReadBytes("C:\\t\\seekable.zip");
  MakeArchive();
  const std::string backup = ReadBytes(kArchive);
  // A one-entry stored archive whose sizes (10) hold a line end, sent through a conversion to
  // CRLF as a text-mode transfer makes it.
  std::string converted;
  for (const char c : fixture::Build({{"notes.txt", "notes\nabc\n"}}).All())
    converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A local header whose data would reach past the end of the file.
  std::string overlong = EmptyLocalHeader(0, 5, 0) + "a.txt" + "xyz";
  overlong.replace(18, 4, "\xff\xff\xff\x7f", 4);

  constexpr const char* kNothingRecovered =
      "The archive is damaged: its directory was rebuilt from the local headers and 0 entries were recovered";
  const struct {
    const char* what;
    std::string bytes;
    const char* damage; // a part of the failure text; nullptr for an intact archive
  } rows[] = {
      {"no_end_record_nothing_recoverable", overlong, kNothingRecovered},
      {"line_ends_converted", converted, kNothingRecovered},
      {"backup_cut_before_its_directory", backup.substr(0, backup.find("PK\x01\x02")), "and 2 entries were recovered"},
      {"piped_archive_cut_by_one_byte", piped.substr(0, piped.size() - 1), "and 1 entry was recovered"},
      // The name runs past the end of the file: the entry is nameless, its data start beyond.
      {"name_past_the_end", EmptyLocalHeader(0, 256, 0) + "abc", "and 1 entry was recovered"},
      // The entry's extra field (its data follow a descriptor) holds the next local header.
      {"extra_field_over_the_next_header",
       EmptyLocalHeader(0x08, 1, 40) + "x" + EmptyLocalHeader(0, 5, 0) + "y.txt" + std::string(5, '\0'),
       "and 2 entries were recovered"},
      {"no_archive", "These are notes, not an archive.\r\n", "Invalid archive file"},
      {"piped_archive", piped, nullptr},
      {"piped_archive_written_to_a_file", seekable, nullptr},
  };
  for (const auto& row : rows) {
    for (const auto& change : kChanges) {
      SCOPED_TRACE(std::string(row.what) + ", " + change.what);
      WriteBytes(kArchive, row.bytes);
      ASSERT_EQ(ReadsAsDamaged(kArchive), row.damage != nullptr);
      const std::string failure = change.change(kArchive);
      if (!row.damage) {
        EXPECT_EQ(failure, "");
        continue;
      }
      EXPECT_NE(failure.find(row.damage), std::string::npos) << failure;
      EXPECT_TRUE(ReadBytes(kArchive) == row.bytes) << "a refused change leaves the file as it was";
      EXPECT_EQ(TempFilesLeft(), 0);
    }
  }
  // What the intact archives hold after the add: their entry, and the file added.
  for (const std::string& bytes : {piped, seekable}) {
    WriteBytes(kArchive, bytes);
    ASSERT_EQ(AddStreamThroughTheFacade(kArchive), "");
    const std::map<std::string, std::string> contents = ContentsOf(kArchive);
    EXPECT_EQ(contents.size(), 2u);
    EXPECT_TRUE(contents.count("-") && contents.at("-").substr(0, 10) == "1\n2\n3\n4\n5\n");
    EXPECT_TRUE(contents.count("new.txt") && contents.at("new.txt") == kNewBytes);
  }
}

namespace {

// Python that damages argv[1] as argv[2] says, in place.
constexpr const char* kDamageLocalEntries = R"(import struct, sys
p, how = sys.argv[1], sys.argv[2]
b = bytearray(open(p, 'rb').read())
e = b.rfind(b'PK\x05\x06')
d = struct.unpack_from('<I', b, e + 16)[0]
last = b.rfind(b'PK\x01\x02', d, e)
if how == 'insert':
    at = b.rfind(b'PK\x03\x04', 0, d)
    b[at:at] = b'#'
elif how == 'past_end':
    struct.pack_into('<I', b, last + 20, len(b) + 1000)
elif how in ('fewer', 'more'):
    size = struct.unpack_from('<I', b, last + 20)[0]
    struct.pack_into('<I', b, last + 20, size - 3 if how == 'fewer' else size + 3)
elif how == 'crc':
    b[last + 16] ^= 0x01
open(p, 'wb').write(bytes(b))
)";

}  // namespace

// An archive whose directory reads but whose local headers do not all stand where it says, or
// give other sizes or another CRC-32 than it, takes no update either: a commit would move bytes
// that are not the entry's, or cut the entry to its record's size under a local header that the
// readers who go by it (unzip, 7-Zip) took its data by. One such entry among many is enough.
TEST_F(Updating, ArchivesWhoseLocalHeadersDisagreeWithTheirDirectoryRefuseEveryChange) {
  for (int i = 0; i < 40; ++i)
    WriteBytes("C:\\t\\f\\f" + std::to_string(100 + i) + ".txt", "file " + std::to_string(i) + " " + Sample(200, i));
  const std::string folder = Quote(Host("C:\\t"));
  // Python's zipfile writing to a pipe: flag bit 3, the sizes in data descriptors.
  std::ofstream(Host("C:\\t\\piped.py")) << "import io, zipfile\n"
                                            "class Pipe(io.RawIOBase):\n"
                                            "    def __init__(self): self.b = bytearray()\n"
                                            "    def writable(self): return True\n"
                                            "    def write(self, d): self.b += d; return len(d)\n"
                                            "o = Pipe()\n"
                                            "with zipfile.ZipFile(o, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                            "    for n in ('a', 'b', 'c'): z.writestr(n + '.txt', n * 300)\n"
                                            "open('piped.zip', 'wb').write(bytes(o.b))\n";
  ASSERT_EQ(Shell("cd " + folder + " && zip -q0rD forty.zip f && zip -qD three.zip f/f100.txt f/f101.txt f/f102.txt && "
                  "python3 piped.py"),
            0);
  std::ofstream(Host("C:\\t\\damage.py")) << kDamageLocalEntries;
  const struct {
    const char* what;
    const char* source;
    const char* how;
    const char* damage;
  } rows[] = {
      {"one byte in front of the last of 40 local headers", "forty.zip", "insert",
       "The archive is damaged: 1 entry does not stand where its directory says."},
      // Its local header (flag bit 3) holds no sizes: only its data, which cannot stand in the
      // file, tell that it is not where its record says.
      {"a record giving more data than the file holds, behind a data descriptor", "piped.zip", "past_end",
       "The archive is damaged: 1 entry does not stand where its directory says."},
      {"a record giving fewer bytes than its local header", "three.zip", "fewer",
       "The archive is damaged: the local header of entry \"f/f102.txt\" gives another CRC-32 or other sizes than its "
       "directory record."},
      {"a record giving more bytes than its local header", "three.zip", "more",
       "the local header of entry \"f/f102.txt\" gives another CRC-32"},
      {"a record's CRC-32 damaged", "three.zip", "crc",
       "the local header of entry \"f/f102.txt\" gives another CRC-32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string intact = ReadBytes("C:\\t\\" + std::string(row.source));
    WriteBytes(kArchive, intact);
    ASSERT_EQ(AddStreamThroughTheFacade(kArchive), "") << "the intact archive takes an add";
    WriteBytes(kArchive, intact);
    ASSERT_EQ(Shell("cd " + folder + " && python3 damage.py a.zip " + row.how), 0);
    const std::string damaged = ReadBytes(kArchive);
    ASSERT_FALSE(ReadsAsDamaged(kArchive)) << "the directory reads";
    for (const auto& change : kChanges) {
      SCOPED_TRACE(change.what);
      const std::string failure = change.change(kArchive);
      EXPECT_NE(failure.find(row.damage), std::string::npos) << failure;
      EXPECT_NE(failure.find("It is not changed: a damaged archive takes no update."), std::string::npos) << failure;
      EXPECT_TRUE(ReadBytes(kArchive) == damaged) << "a refused change leaves the file as it was";
      EXPECT_EQ(TempFilesLeft(), 0);
    }
  }
}

namespace {

// Python that writes the archives of old end records: argv[1], one entry whose archive comment
// is an end record of no entries; with stale(path, length), one entry and behind it a stored
// one whose data end in a copy of the first entry's directory and end record (as an archive of
// that entry alone ends), the copy's comment length the one given.
constexpr const char* kOldEndRecords = R"(import io, struct, sys, zipfile
def archive(members, comment=b''):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2020, 5, 17, 10, 30, 0)), data)
        z.comment = comment
    return out.getvalue()
first = ('first.txt', b'the first entry\n' * 20)
alone = archive([first])
copy = bytearray(alone[alone.rfind(b'PK\x01\x02'):])
open(sys.argv[1], 'wb').write(archive([first], b'PK\x05\x06' + bytes(18)))
def stale(path, length):
    struct.pack_into('<H', copy, len(copy) - 2, length)
    open(path, 'wb').write(archive([first, ('tail.bin', bytes(copy))]))
)";

}  // namespace

// An add answers true only when the archive, opened afresh, reads the directory it wrote, for
// the engine as for Python's zipfile and Info-ZIP; otherwise it is refused and the archive
// stays as it was. An old end record kept in an entry's data whose comment length reaches past
// the end of the file hides nothing; one whose comment would reach exactly to the end of the
// written archive would be read in place of the new directory. A comment that holds an end
// record is what other readers take for the archive's end.
TEST_F(Updating, AnAddAnswersTrueOnlyWhenAFreshOpenReadsItsDirectory) {
  const std::string comment = "C:\\t\\comment.zip", past = "C:\\t\\past.zip", exact = "C:\\t\\exact.zip";
  auto make = [&](int exactLength) {
    return RunPython(std::string(kOldEndRecords) + "stale(sys.argv[2], 65535)\nstale(sys.argv[3], " +
                         std::to_string(exactLength) + ")\n",
                     {comment, past, exact});
  };
  auto add = [](const std::string& archive, std::string& failure) {
    CTavroZip zip;
    TMemoryStream file;
    file.WriteBuffer(kNewBytes.data(), kNewBytes.size());
    const bool added = zip.Open(archive) && zip.AddStream(u"new.txt", &file);
    failure = zip.LastError();
    zip.Close();
    return added;
  };
  ASSERT_EQ(make(0), "");
  const std::vector<std::string> both = {"first.txt", "tail.bin"};
  EXPECT_EQ(NamesOf(past), both) << "the old end record's comment lies beyond the file";

  std::string failure;
  ASSERT_TRUE(add(past, failure)) << failure;
  const std::vector<std::string> three = {"first.txt", "tail.bin", "new.txt"};
  EXPECT_EQ(NamesOf(past), three);
  EXPECT_EQ(ContentsOf(past).at("new.txt"), kNewBytes);
  EXPECT_EQ(RunPython("import sys, zipfile\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "print(','.join(z.namelist()), z.testzip())\n",
                      {past}),
            "first.txt,tail.bin,new.txt None\n");
  EXPECT_EQ(Shell("unzip -tq " + Host(past)), 0);
  EXPECT_EQ(Shell("7z t " + Host(past)), 0);

  // The same layout with the old record's comment reaching exactly to where the add would end.
  const std::string layout = ReadBytes(exact);
  const size_t oldRecordAt = layout.rfind(std::string("PK\x05\x06", 4), layout.size() - 23);
  ASSERT_EQ(make(int(ReadBytes(past).size() - oldRecordAt - 22)), "");
  const struct {
    const char* what;
    std::string archive;
    const char* text;
  } refused[] = {
      {"comment holding an end record", comment, "The archive comment holds an end record"},
      {"old end record reaching the new end", exact, "An old end record in the bytes the update keeps"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string before = ReadBytes(r.archive);
    EXPECT_FALSE(add(r.archive, failure));
    EXPECT_NE(failure.find(r.text), std::string::npos) << failure;
    EXPECT_TRUE(ReadBytes(r.archive) == before) << "a refused add leaves the archive as it was";
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}
