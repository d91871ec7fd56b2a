// Archives written by other tools open and list as those tools' own reader (Python's zipfile)
// sees them: Info-ZIP zip (single and split), 7-Zip, bsdtar and Python, with and without data
// descriptors, ZIP64, comments and prepended data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZipEngine.h"
#include "platform/Simulation.h"
#include "tests/archive-probe/ProbeListing.h"
#include "tests/archive/dirreader_fixture.h"

namespace {

// Lists an archive the way the probe does, through Python's zipfile, with the archive comment
// on a last line of its own.
constexpr const char* kPythonListing =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "for i in z.infolist():\n"
    "    print('%s\\t%d\\t%d\\t%d\\t%08x\\t%08x' % (i.filename, i.compress_type, i.compress_size, i.file_size,"
    " i.CRC, i.external_attr))\n"
    "print('comment:' + z.comment.decode('latin-1'))\n";

struct ToolCase {
  const char* name;
  // Run in a folder holding d/ (a small file, a 300 KB file of random bytes, an empty file and
  // an empty folder); must leave the archive to open in out.zip (or the file `open`) and the
  // archive for Python in ref.zip.
  const char* script;
  const char* open = "out.zip";
};

const ToolCase kCases[] = {
    {"zip", "zip -qr out.zip d && cp out.zip ref.zip"},
    {"zip_stored", "zip -qr0 out.zip d && cp out.zip ref.zip"},
    {"zip_comment", "zip -qr out.zip d && printf 'a comment\\n' | zip -qz out.zip && cp out.zip ref.zip"},
    {"zip_zip64", "zip -qr -fz out.zip d && cp out.zip ref.zip"},
    {"zip_stdin_descriptor", "head -c 5000 d/r.bin | zip -q out.zip - && cp out.zip ref.zip"},
    {"zip_split", "zip -qr -s 64k out.zip d && zip -q -s 0 out.zip --out ref.zip && test -f out.z01"},
    // Volume names compare without regard to case: the engine asks for out.Z01 and finds OUT.Z01.
    {"zip_split_upper_case", "zip -qr -s 64k out.zip d && zip -q -s 0 out.zip --out ref.zip"
                             " && for f in out.z0*; do mv $f $(echo $f | tr a-z A-Z); done && test -f OUT.Z01"},
    {"sevenzip", "7z a -tzip -bd out.zip d >/dev/null && cp out.zip ref.zip"},
    {"bsdtar", "bsdtar --format zip -cf out.zip d && cp out.zip ref.zip"},
    {"bsdtar_stored", "bsdtar --format zip --options zip:compression=store -cf out.zip d && cp out.zip ref.zip"},
    {"python_descriptors",
     "python3 -c \"import sys,zipfile\nz=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED)\n"
     "z.write('d/a.txt')\nz.write('d/r.bin')\nz.close()\" > out.zip && cp out.zip ref.zip"},
    {"python_zip64",
     "python3 -c \"import zipfile\nz=zipfile.ZipFile('out.zip','w',zipfile.ZIP_DEFLATED)\n"
     "[z.writestr('n/%05d' % i, str(i)) for i in range(65536)]\nz.close()\" && cp out.zip ref.zip"},
    {"prepended_after", "zip -qr p.zip d && head -c 4096 d/r.bin > out.zip && cat p.zip >> out.zip && cp out.zip ref.zip"},
    {"prepended_adjusted", "zip -qr p.zip d && head -c 4096 d/r.bin > out.zip && cat p.zip >> out.zip && zip -qA out.zip"
                           " && cp out.zip ref.zip"},
};

class InteropRead : public ::testing::TestWithParam<ToolCase> {
protected:
  void SetUp() override {
    platform::sim::Reset();
    folder = platform::sim::DefaultCFolder() + "/interop";
    const std::string make = "rm -rf '" + folder + "' && mkdir -p '" + folder + "/d/empty' && cd '" + folder +
                             "' && printf 'hello\\n' > d/a.txt && head -c 300000 /dev/urandom > d/r.bin"
                             " && : > d/zero.txt";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  std::string Run(const std::string& script) {
    const std::string out = folder + "/.out";
    const std::string command = "cd '" + folder + "' && (" + script + ") > '" + out + "' 2>&1";
    const int rc = std::system(command.c_str());
    std::string text = fixture::ReadHostFile(out);
    EXPECT_EQ(rc, 0) << script << "\n" << text;
    return text;
  }
  std::string folder;
};

TEST_P(InteropRead, ListsAsPythonsZipfileDoes) {
  const ToolCase& c = GetParam();
  Run(c.script);
  fixture::WriteHostFile(folder + "/list.py", kPythonListing);
  const std::string want = Run("python3 list.py ref.zip");

  std::ostringstream got;
  TZipEngine engine;
  RefuseMissingVolumes(engine);
  engine.FileName = AnsiToWide("C:\\interop\\" + std::string(c.open));
  try {
    ListArchive(engine.FileName, got);
    engine.OpenInMode(kOpenModeReadOnly);
    got << "comment:" << engine.DirManager->Comment << '\n';
  } catch (const Exception& e) {
    FAIL() << c.name << ": " << e.Message;
  }
  EXPECT_EQ(got.str(), want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tools, InteropRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
