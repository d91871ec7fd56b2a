// Archives of other tools copied as text, every CRLF turned into LF or every lone LF into CRLF
// over the whole file: the directory may still read while the local headers behind the first
// changed byte stand displaced from where it says. Such an archive takes no update (the file
// stays byte for byte as it was), or every entry Python's zipfile read before reads after with
// the same bytes; its restore recovers every entry Python's zipfile reads, with the same bytes,
// never an entry's bytes read from another place, and tells the archive as damaged. A conversion
// that changes no byte leaves an intact archive, which keeps taking adds.
#include "tests/archive/write_fixture.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <sstream>

#include "archive/TavroZip.h"
#include "classlib/Interaction.h"

using namespace writefx;
namespace fs = std::filesystem;

namespace {

// The folder archived: a text with CRLF line ends, a text with LF line ends and a binary file in
// a sub folder (every byte value but CR and LF, so that it comes through a conversion whole and
// its entry behind the texts is one that a reader can recover).
const std::string kCrlfText = [] {
  std::string text;
  for (int n = 1; n <= 20; ++n)
    text += "line " + std::to_string(n) + " of a text written on Windows\r\n";
  return text;
}();
const std::string kPlainText = "a text written elsewhere\nwith lone line feeds\nand no carriage return\n";
const std::string kBinary = [] {
  std::string bytes;
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 256; ++c)
      if (const int value = (c * 37 + k) & 0xFF; value != '\r' && value != '\n')
        bytes += char(value);
  return bytes;
}();
const std::map<std::string, std::string> kSourceFiles = {
    {"crlf.txt", kCrlfText}, {"plain.txt", kPlainText}, {"sub/data.bin", kBinary}};
const std::string kAdded = Sample(2500, 4);

// Python's zipfile writing the folder src/ (in the order of the names, a folder before its
// files), stored or deflated, into the archive named.
constexpr const char* kPythonWriter = R"(import os, sys, zipfile
method = zipfile.ZIP_STORED if sys.argv[1] == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(sys.argv[2], 'w', method) as z:
    for root, dirs, files in os.walk('src'):
        dirs.sort()
        rel = os.path.relpath(root, 'src')
        if rel != '.':
            z.write(root, rel + '/')
        for f in sorted(files):
            z.write(os.path.join(root, f), os.path.relpath(os.path.join(root, f), 'src'))
)";

// What zipfile reads of each archive named: "F" and the archive's place among the arguments,
// then "M name-hex bytes-hex" for every file entry whose bytes read whole (CRC-32 right).
constexpr const char* kPythonReader = R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
for n, path in enumerate(sys.argv[1:]):
    print('F', n)
    try:
        with zipfile.ZipFile(path) as z:
            for i in z.infolist():
                if i.filename.endswith('/'):
                    continue
                try:
                    print('M', i.filename.encode().hex(), z.read(i).hex() or '-')
                except Exception:
                    pass
    except Exception:
        pass
)";

struct Writer {
  const char* what;
  // Run in C:\t, the archive's name for "@"; src/ is the folder, archived in one order for all.
  const char* command;
};

const Writer kWriters[] = {
    {"Info-ZIP stored", "cd src && zip -q0r ../@ crlf.txt plain.txt sub"},
    {"Info-ZIP deflated", "cd src && zip -qr ../@ crlf.txt plain.txt sub"},
    {"Python stored", "python3 writer.py stored @"},
    {"Python deflated", "python3 writer.py deflated @"},
    {"7-Zip stored", "cd src && 7z a -tzip -mx0 ../@ crlf.txt plain.txt sub"},
    {"7-Zip deflated", "cd src && 7z a -tzip ../@ crlf.txt plain.txt sub"},
};

enum class Conversion { CrlfToLf, LfToCrlf };

// The file as a text-mode transfer leaves it.
std::string Converted(const std::string& bytes, Conversion conversion) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (conversion == Conversion::CrlfToLf && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      continue;
    if (conversion == Conversion::LfToCrlf && bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
      out += '\r';
    out += bytes[i];
  }
  return out;
}

using Members = std::map<std::string, std::string>; // file entry name -> bytes

// What Python's zipfile reads of each archive, in one run.
std::vector<Members> PythonReads(const std::vector<std::string>& windowsPaths) {
  std::vector<Members> reads(windowsPaths.size());
  std::istringstream lines(RunPython(kPythonReader, windowsPaths));
  Members* at = nullptr;
  for (std::string tag; lines >> tag;) {
    if (tag == "F") {
      size_t n = 0;
      lines >> n;
      at = n < reads.size() ? &reads[n] : nullptr;
    } else if (tag == "M" && at) {
      std::string name, bytes;
      lines >> name >> bytes;
      (*at)[FromHex(name)] = bytes == "-" ? "" : FromHex(bytes);
    }
  }
  return reads;
}

// What the engine reads whole of each file entry, one by one.
Members EngineReads(const std::string& windowsPath) {
  Members reads;
  for (auto& [name, bytes] : FileEntryReads(windowsPath))
    if (bytes)
      reads[name] = std::move(*bytes);
  return reads;
}

void SetNoonOfMay2020(const fs::path& path) {
  std::tm t{};
  t.tm_year = 120;
  t.tm_mon = 4;
  t.tm_mday = 17;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const utimbuf times{std::mktime(&t), std::mktime(&t)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

class LineEnds : public Machine {
protected:
  void SetUp() override {
    Machine::SetUp();
    for (const auto& [name, bytes] : kSourceFiles)
      WriteBytes("C:\\t\\src\\" + name, bytes);
    for (const char* path : {"src/crlf.txt", "src/plain.txt", "src/sub/data.bin", "src/sub", "src"})
      SetNoonOfMay2020(fs::path(Host("C:\\t")) / path);
    WriteBytes("C:\\t\\writer.py", kPythonWriter);
    WriteBytes("C:\\t\\new\\added.txt", kAdded);
  }

  // The archive of the folder the writer makes, as bytes.
  static std::string Written(const Writer& writer, const std::string& name) {
    std::string command = writer.command;
    command.replace(command.find('@'), 1, name);
    command = "cd " + Quote(Host("C:\\t")) + " && " + command + " >/dev/null";
    EXPECT_EQ(Shell(command), 0) << writer.what;
    return ReadBytes("C:\\t\\" + name);
  }
};

struct Row {
  std::string what;
  std::string path;     // the converted copy (C:\t\<n>.zip)
  std::string bytes;    // its bytes
  bool changed = false; // the conversion changed a byte
};

TEST_F(LineEnds, ConvertedArchivesTakeNoAddThatLosesAnEntryAndRestoreWhatPythonReads) {
  std::vector<Row> rows;
  for (const Writer& writer : kWriters) {
    const std::string original = Written(writer, "w" + std::to_string(rows.size()) + ".zip");
    ASSERT_FALSE(original.empty()) << writer.what;
    for (const Conversion conversion : {Conversion::CrlfToLf, Conversion::LfToCrlf}) {
      Row row;
      row.what = std::string(writer.what) + (conversion == Conversion::CrlfToLf ? ", CRLF to LF" : ", LF to CRLF");
      row.path = "C:\\t\\" + std::to_string(rows.size()) + ".zip";
      row.bytes = Converted(original, conversion);
      row.changed = row.bytes != original;
      WriteBytes(row.path, row.bytes);
      rows.push_back(row);
    }
  }
  // Both directions change something of the stored archives (the texts' line ends).
  ASSERT_TRUE(rows[0].changed && rows[1].changed && rows[4].changed && rows[8].changed);

  std::vector<std::string> paths;
  for (const Row& row : rows)
    paths.push_back(row.path);
  const std::vector<Members> before = PythonReads(paths);

  // The add, on a copy of each.
  std::vector<std::string> added;
  std::vector<bool> answers;
  std::vector<Members> engineBefore;
  for (const Row& row : rows) {
    engineBefore.push_back(EngineReads(row.path));
    const std::string copy = row.path.substr(0, row.path.size() - 4) + "-add.zip";
    WriteBytes(copy, row.bytes);
    CTavroZip zip;
    bool answer = zip.Open(copy);
    answer = answer && zip.AddFiles(u"C:\\t\\new", u"*.*");
    zip.Close();
    added.push_back(copy);
    answers.push_back(answer);
    if (!answer) {
      EXPECT_TRUE(ReadBytes(copy) == row.bytes) << row.what << ": a refused add leaves the file as it was";
    }
    if (!row.changed) {
      EXPECT_TRUE(answer) << row.what << ": an intact archive takes the add: " << zip.LastError();
    }
  }
  const std::vector<Members> after = PythonReads(added);

  Interaction user; // a failed entry is skipped, as Ignore in the failure question does
  user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
    answer.result = mrIgnore;
    return true;
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.what);
    if (!row.changed) {
      EXPECT_EQ(before[r], kSourceFiles) << "nothing changed: Python reads every file";
    }
    if (answers[r]) {
      Members want = before[r];
      want.insert(engineBefore[r].begin(), engineBefore[r].end());
      want["added.txt"] = kAdded;
      for (const auto& [name, bytes] : want) {
        const auto found = after[r].find(name);
        EXPECT_TRUE(found != after[r].end() && found->second == bytes) << name << " no longer reads after the add";
      }
    }

    // The restore.
    const std::string out = "C:\\t\\out" + std::to_string(r);
    CTavroZip zip;
    ASSERT_TRUE(zip.Open(row.path)) << zip.LastError();
    const bool extracted = zip.ExtractFiles(W(out), u"*.*");
    const AnsiString text = zip.LastError();
    zip.Close();
    const Members files = FilesUnder(out);
    for (const auto& [name, bytes] : before[r]) {
      const auto found = files.find(name);
      EXPECT_TRUE(found != files.end() && found->second == bytes) << name << " read by Python is not restored";
    }
    for (const auto& [name, bytes] : files) {
      const auto source = kSourceFiles.find(name);
      EXPECT_TRUE(source != kSourceFiles.end() && source->second == bytes) << name << " restored with other bytes";
    }
    if (row.changed) {
      EXPECT_FALSE(extracted);
      EXPECT_EQ(text.rfind("Error Extracting Files: ", 0), 0u) << text;
      EXPECT_NE(text.find("The archive is damaged"), AnsiString::npos) << text;
    } else {
      EXPECT_TRUE(extracted) << text;
      EXPECT_EQ(files, kSourceFiles);
    }
  }
}

// Every update of a converted archive is refused before a byte changes: a stream added, a file
// replaced, an entry deleted, as the add of new files above.
TEST_F(LineEnds, EveryUpdateOfAnArchiveWithDisplacedEntriesIsRefusedAndChangesNothing) {
  const std::string bytes = Converted(Written(kWriters[2], "w.zip"), Conversion::CrlfToLf);
  WriteBytes("C:\\t\\x.zip", bytes);
  WriteBytes("C:\\t\\replace\\plain.txt", kAdded);
  const auto refusedWithTheDamage = [](const AnsiString& text) {
    return text.find("The archive is damaged: 3 entries do not stand where its directory says. It is not "
                     "changed") != AnsiString::npos;
  };

  CTavroZip facade;
  ASSERT_TRUE(facade.Open("C:\\t\\x.zip")) << facade.LastError();
  TMemoryStream stream;
  stream.WriteBuffer(kAdded.data(), kAdded.size());
  EXPECT_FALSE(facade.AddStream(u"stream.txt", &stream));
  EXPECT_TRUE(refusedWithTheDamage(facade.LastError())) << facade.LastError();
  EXPECT_FALSE(facade.AddFiles(u"C:\\t\\replace", u"*.*")) << "plain.txt replaced";
  EXPECT_TRUE(refusedWithTheDamage(facade.LastError())) << facade.LastError();
  facade.Close();
  EXPECT_TRUE(ReadBytes("C:\\t\\x.zip") == bytes);

  TZipEngine zip;
  zip.FileName = W("C:\\t\\x.zip");
  zip.OpenArchiveFile();
  try {
    zip.BeginUpdate();
    ADD_FAILURE() << "the delete's transaction began";
    zip.AbandonUpdate();
  } catch (const EZFException& error) {
    EXPECT_EQ(error.NativeError, 48);
    EXPECT_TRUE(refusedWithTheDamage(error.Message)) << error.Message;
  }
  zip.CloseArchiveFile();
  EXPECT_TRUE(ReadBytes("C:\\t\\x.zip") == bytes);
}

TEST_F(LineEnds, ADisplacedEntryIsReadOnlyFromALocalHeaderOfItsName) {
  // A converted archive whose record of plain.txt names the place of sub/data.bin's local
  // header: where the displacement puts it stands data.bin's header, not one of plain.txt. That
  // entry is left out, and data.bin, found there under its own name, is restored whole.
  std::string bytes = Converted(Written(kWriters[2], "w.zip"), Conversion::CrlfToLf);
  auto record = [&bytes](const std::string& name) {
    size_t at = bytes.find("PK\x01\x02");
    while (at != std::string::npos && bytes.compare(at + 46, name.size(), name) != 0)
      at = bytes.find("PK\x01\x02", at + 4);
    return at;
  };
  ASSERT_NE(record("plain.txt"), std::string::npos);
  ASSERT_NE(record("sub/data.bin"), std::string::npos);
  bytes.replace(record("plain.txt") + 42, 4, bytes, record("sub/data.bin") + 42, 4);
  WriteBytes("C:\\t\\moved.zip", bytes);

  Interaction user; // the entry that fails its check is skipped, as Ignore does
  user.Responder = [](const Interaction::Shown&, Interaction::Answer& answer) {
    answer.result = mrIgnore;
    return true;
  };
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\moved.zip")) << zip.LastError();
  EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*"));
  EXPECT_NE(zip.LastError().find("The archive is damaged"), AnsiString::npos) << zip.LastError();
  zip.Close();
  const Members files = FilesUnder("C:\\t\\out");
  std::vector<std::string> restored;
  for (const auto& [name, bytes] : files)
    restored.push_back(name);
  EXPECT_EQ(restored, std::vector<std::string>{"sub/data.bin"});
  EXPECT_TRUE(files.count("sub/data.bin") && files.at("sub/data.bin") == kBinary) << "data.bin is restored whole";
  EXPECT_TRUE(ReadBytes("C:\\t\\moved.zip") == bytes);
}

}  // namespace
