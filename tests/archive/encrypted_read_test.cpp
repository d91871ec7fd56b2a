// Encrypted entries of other tools' archives: Info-ZIP and 7-Zip with the traditional encryption
// and 7-Zip with AES-128/192/256, single and split, extracted byte for byte with the right
// password; the password question asked again after a wrong password, a given-up entry left out
// as a failure, and damaged entries that pass the password check but fail their authentication
// code or CRC-32.
#include "tests/archive/write_fixture.h"

#include <functional>

#include "archive/TavroZip.h"
#include "archive/ZECrc32.h"
#include "archive/ZEEntryCipher.h"
#include "archive/ZERecords.h"
#include "classlib/Interaction.h"
#include "tests/archive/dirreader_fixture.h"

using namespace writefx;

namespace {

namespace fs = std::filesystem;

// The names and sizes of extracted files, for failure messages that stay readable.
std::string Listing(const std::map<std::string, std::string>& files) {
  std::string text;
  for (const auto& [name, bytes] : files)
    text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
  return text.empty() ? "nothing" : text;
}

int Shown(const Interaction& user, Interaction::Kind kind) {
  int n = 0;
  for (const auto& s : user.History())
    n += s.kind == kind ? 1 : 0;
  return n;
}

// Extracts the whole archive into C:\t\out with the password set on the archiver.
void ExtractAll(const std::string& archive, const AnsiString& password) {
  TZipEngine zip;
  zip.SetPassword(password);
  zip.FileName = W(archive);
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t\\out";
  zip.ExtractMatchingFiles(u"*.*", 10431, WideString());
  zip.CloseArchiveFile();
}

// --- Archives of other tools, extracted with the right password ------------------------------

struct PeerCase {
  const char* what;
  const char* command; // run in C:\t\src (which holds d/); writes ../in.zip and its volumes
};

class PeersEncrypt : public Machine, public ::testing::WithParamInterface<PeerCase> {
protected:
  void SetUp() override {
    Machine::SetUp();
    // A small file, an empty one, text that deflates to more than one input chunk and noise
    // that the tools store, longer than a chunk too.
    WriteBytes("C:\\t\\src\\d\\a.txt", "hello\n");
    WriteBytes("C:\\t\\src\\d\\zero.txt", "");
    WriteBytes("C:\\t\\src\\d\\text.txt", Sample(1300000));
    WriteBytes("C:\\t\\src\\d\\sub\\noise.bin", Noise(1300000));
  }
};

TEST_P(PeersEncrypt, ExtractsEveryFileWithThePassword) {
  ASSERT_EQ(Shell("cd '" + Host("C:\\t\\src") + "' && " + GetParam().command), 0) << GetParam().command;
  Interaction user; // nothing scripted: a question would be cancelled and show in the history
  ExtractAll("C:\\t\\in.zip", "PASS");
  const auto extracted = FilesUnder("C:\\t\\out");
  EXPECT_TRUE(extracted == FilesUnder("C:\\t\\src")) << Listing(extracted);
  EXPECT_EQ(Shown(user, Interaction::Kind::InputQuery), 0);
  EXPECT_EQ(Shown(user, Interaction::Kind::MessageDlg), 0);

  // The stream form decodes the same bytes.
  TZipEngine zip;
  zip.SetPassword("PASS");
  zip.FileName = u"C:\\t\\in.zip";
  zip.OpenArchiveFile();
  TMemoryStream m;
  zip.ExtractEntryToStream(u"d/text.txt", &m);
  zip.CloseArchiveFile();
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), size_t(m.Size())), Sample(1300000));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PeersEncrypt,
    ::testing::Values(
        // Info-ZIP writes data descriptors: the header checks against the DOS time.
        PeerCase{"zip_traditional", "zip -qr -P PASS ../in.zip d"},
        PeerCase{"zip_traditional_stored", "zip -qr0 -P PASS ../in.zip d"},
        PeerCase{"zip_traditional_split", "zip -qr -s 256k -P PASS ../in.zip d && test -f ../in.z03"},
        // 7-Zip checks the header against the CRC-32.
        PeerCase{"sevenzip_traditional", "7z a -tzip -bd -pPASS -mem=ZipCrypto ../in.zip d"},
        PeerCase{"sevenzip_aes128", "7z a -tzip -bd -pPASS -mem=AES128 ../in.zip d"},
        PeerCase{"sevenzip_aes192", "7z a -tzip -bd -pPASS -mem=AES192 ../in.zip d"},
        PeerCase{"sevenzip_aes256", "7z a -tzip -bd -pPASS -mem=AES256 ../in.zip d"},
        // Info-ZIP splits 7-Zip's archive, copying the encrypted entries as they are.
        PeerCase{"sevenzip_aes256_split",
                 "7z a -tzip -bd -pPASS -mem=AES256 ../whole.zip d && zip -q -s 256k ../whole.zip --out ../in.zip"
                 " && rm ../whole.zip && test -f ../in.z03"}),
    [](const auto& info) { return std::string(info.param.what); });

// --- The password question, skipped and damaged entries --------------------------------------

const std::string kAlpha = Sample(3000, 1);
const std::string kBravo = Sample(3000, 2);

// Where the data of an entry begin in an archive's bytes (after its local header).
size_t DataOf(const std::string& zip, const std::string& name) {
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) {
    const size_t nameLength = uint8_t(zip[at + 26]) | uint8_t(zip[at + 27]) << 8;
    const size_t extraLength = uint8_t(zip[at + 28]) | uint8_t(zip[at + 29]) << 8;
    if (zip.compare(at + 30, nameLength, name) == 0)
      return at + 30 + nameLength + extraLength;
  }
  ADD_FAILURE() << name << " not found";
  return 0;
}

struct MethodCase {
  const char* what;
  const char* method; // of 7-Zip's -mem
};

// Whether one of the wrong passwords the tests give ("" is the archiver's own until one is set)
// passes the header check of an entry: the traditional check byte lets one wrong password in 256
// through, and the peer writes random headers, so such an archive is made anew.
bool AWrongPasswordPasses(const std::string& archive) {
  const std::string bytes = ReadBytes(archive);
  for (const Entry& e : EntriesOf(archive)) {
    const std::unique_ptr<TZEEntryCipher> cipher = MakeEntryCipher(e.item);
    const size_t local = e.item.Header.LocalHeaderOffset;
    if (!cipher || local + kLocalHeaderSize > bytes.size())
      continue;
    const auto field = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
    const size_t header = local + kLocalHeaderSize + field(local + 26) + field(local + 28);
    if (header + cipher->HeaderSize() > bytes.size())
      continue;
    for (const char* wrong : {"", "nope", "wrong"})
      if (cipher->Accepts(wrong, reinterpret_cast<const uint8_t*>(bytes.data()) + header))
        return true;
  }
  return false;
}

class AskingForPasswords : public Machine, public ::testing::WithParamInterface<MethodCase> {
protected:
  void SetUp() override {
    Machine::SetUp();
    WriteBytes("C:\\t\\src\\a.txt", kAlpha);
    WriteBytes("C:\\t\\src\\b.txt", kBravo);
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::remove(Host("C:\\t\\in.zip"));
      ASSERT_EQ(Shell("cd '" + Host("C:\\t\\src") + "' && 7z a -tzip -bd -pPASS -mem=" + GetParam().method +
                      " ../in.zip a.txt b.txt"),
                0);
      if (!AWrongPasswordPasses("C:\\t\\in.zip"))
        return;
    }
    FAIL() << "every archive made let a wrong password through";
  }
  std::map<std::string, std::string> Out() const { return FilesUnder("C:\\t\\out"); }
};

TEST_P(AskingForPasswords, WrongPasswordIsAskedAgainUntilOnePasses) {
  Interaction user;
  user.PushText("wrong");
  user.PushText("PASS");
  TZipEngine zip;
  zip.SetPassword("nope");
  zip.FileName = u"C:\\t\\in.zip";
  zip.OpenArchiveFile();
  zip.BaseDir = u"C:\\t\\out";
  zip.ExtractMatchingFiles(u"*.*", 10431, WideString());
  zip.CloseArchiveFile();

  const std::map<std::string, std::string> want{{"a.txt", kAlpha}, {"b.txt", kBravo}};
  EXPECT_TRUE(Out() == want) << Listing(Out());
  // Asked twice for the first entry; the password that passed serves the second.
  const auto history = user.History();
  ASSERT_EQ(Shown(user, Interaction::Kind::InputQuery), 2);
  EXPECT_EQ(history[0].caption, "Password for \"a.txt\"");
  EXPECT_EQ(history[0].text, "Enter password: ");
  EXPECT_EQ(history[0].filter, "") << "the box starts empty, not with the password that failed";
  EXPECT_EQ(zip.Password(), "PASS");
  EXPECT_EQ(Shown(user, Interaction::Kind::MessageDlg), 0);
}

// An entry whose password question is given up is left out as a failure: the failure question
// names it, and the facade answers false with its name. Ignore goes on with the next entry;
// a file the entry would replace stays as it was.
TEST_P(AskingForPasswords, SkippedEntryIsLeftOutAsAFailure) {
  struct Row {
    const char* what;
    const char* before; // a.txt in the target before the extraction; null: none
  } rows[] = {{"into an empty folder", nullptr}, {"over the user's own a.txt", "the user's own a.txt"}};
  for (const Row& r : rows) {
    fs::remove_all(Host("C:\\t\\out"));
    if (r.before)
      WriteBytes("C:\\t\\out\\a.txt", r.before);
    Interaction user;
    user.PushText("", false); // Cancel: a.txt is given up
    user.PushResult(mrIgnore);
    user.PushText("PASS");
    CTavroZip zip;
    ASSERT_TRUE(zip.Open("C:\\t\\in.zip"));
    EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*")) << r.what;
    zip.Close();
    std::map<std::string, std::string> want{{"b.txt", kBravo}};
    if (r.before)
      want["a.txt"] = r.before;
    EXPECT_TRUE(Out() == want) << r.what << ": " << Listing(Out());
    EXPECT_EQ(Shown(user, Interaction::Kind::InputQuery), 2) << r.what;
    ASSERT_EQ(Shown(user, Interaction::Kind::MessageDlg), 1) << r.what;
    EXPECT_NE(user.History()[1].text.find("No password was given for \"a.txt\""), AnsiString::npos)
        << user.History()[1].text;
    EXPECT_NE(zip.LastError().find("1 entry was not extracted: a.txt."), AnsiString::npos) << zip.LastError();
  }
}

// What the headless backend answers when nothing is scripted (Cancel, then the failure
// question's first button, Abort), as the fuzz replay meets it: the first entry is asked for
// once, left out, and the run ends; the stream form raises for a given-up entry.
TEST_P(AskingForPasswords, UnansweredQuestionsLeaveTheEntriesOut) {
  Interaction user;
  ExtractAll("C:\\t\\in.zip", "");
  EXPECT_TRUE(Out().empty());
  EXPECT_EQ(Shown(user, Interaction::Kind::InputQuery), 1);
  EXPECT_EQ(Shown(user, Interaction::Kind::MessageDlg), 1);

  TZipEngine zip;
  zip.FileName = u"C:\\t\\in.zip";
  zip.OpenArchiveFile();
  TMemoryStream m;
  try {
    zip.ExtractEntryToStream(u"b.txt", &m);
    ADD_FAILURE() << "a given-up entry raises";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError, 8);
    EXPECT_NE(e.Message.find("b.txt"), AnsiString::npos) << e.Message;
  }
  EXPECT_EQ(m.Size(), 0);
  zip.CloseArchiveFile();
}

// An entry whose local header is damaged, right after an entry whose password was given up,
// fails and is asked about as any damaged entry: the given-up entry's state does not carry over
// to hide the failure.
TEST(GivenUpPassword, DoesNotHideTheNextEntrysFailure) {
  platform::sim::Reset();
  MakeFolder("C:\\t");
  WriteBytes("C:\\t\\src\\a.txt", kAlpha);
  WriteBytes("C:\\t\\src\\b.txt", kBravo);
  const std::string src = Host("C:\\t\\src");
  ASSERT_EQ(Shell("cd '" + src + "' && zip -q -P PASS ../in.zip a.txt && zip -q ../in.zip b.txt"), 0);
  std::string bytes = ReadBytes("C:\\t\\in.zip");
  const size_t second = bytes.find("PK\x03\x04", 4);
  ASSERT_NE(second, std::string::npos);
  bytes[second + 3] = 0x07; // no local header signature any more
  WriteBytes("C:\\t\\in.zip", bytes);

  Interaction user;
  user.PushText("", false); // a.txt given up
  user.PushResult(mrIgnore);
  user.PushResult(mrIgnore); // b.txt's failure
  CTavroZip zip;
  ASSERT_TRUE(zip.Open("C:\\t\\in.zip"));
  EXPECT_FALSE(zip.ExtractFiles(u"C:\\t\\out", u"*.*"));
  zip.Close();
  ASSERT_EQ(Shown(user, Interaction::Kind::MessageDlg), 2);
  const AnsiString asked = user.History().back().text;
  EXPECT_NE(asked.find("Invalid size or check sum"), AnsiString::npos) << asked;
  EXPECT_EQ(asked.find("password"), AnsiString::npos) << asked;
  EXPECT_NE(zip.LastError().find("2 entries were not extracted: a.txt, b.txt."), AnsiString::npos) << zip.LastError();
  platform::sim::Reset();
}

// A byte changed inside the data (the password still passes) or in the authentication code
// at the end of an AES entry: the entry fails its check, the failure question comes, Ignore leaves nothing of
// it, and the other entry is extracted.
TEST_P(AskingForPasswords, DamagedEntryFailsItsCheckAndLeavesNothing) {
  std::string bytes = ReadBytes("C:\\t\\in.zip");
  const size_t at = DataOf(bytes, "b.txt");
  const std::string intact = bytes;
  const bool aes = std::string(GetParam().method).rfind("AES", 0) == 0;
  const size_t compressed = size_t(EntriesOf("C:\\t\\in.zip")[1].item.Header.CompressedSize);
  // The last byte of an AES entry is in its authentication code; in deflate data it may be
  // padding that no check sees.
  for (size_t offset : {size_t(40), aes ? compressed - 1 : compressed / 2}) {
    bytes = intact;
    bytes[at + offset] ^= 0x20;
    WriteBytes("C:\\t\\in.zip", bytes);
    fs::remove_all(Host("C:\\t\\out"));
    Interaction user;
    user.PushResult(mrIgnore);
    ExtractAll("C:\\t\\in.zip", "PASS");
    const std::map<std::string, std::string> want{{"a.txt", kAlpha}};
    EXPECT_TRUE(Out() == want) << "byte " << offset << ": " << Listing(Out());
    ASSERT_EQ(Shown(user, Interaction::Kind::MessageDlg), 1) << "byte " << offset;
    EXPECT_NE(user.History().back().text.find("File processing error"), AnsiString::npos) << user.History().back().text;
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, AskingForPasswords,
                         ::testing::Values(MethodCase{"traditional", "ZipCrypto"}, MethodCase{"aes128", "AES128"},
                                           MethodCase{"aes256", "AES256"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Vendor version 1 of the AES field keeps the CRC-32 and is checked by it as well; version 2
// (what 7-Zip writes) stores 0 there.
TEST(AesVendorVersion, VersionOneChecksTheCrc) {
  struct Row {
    const char* what;
    uint16_t version;
    bool rightCrc;
    bool extracted;
  } rows[] = {
      {"version 2, CRC 0", 2, false, true},
      {"version 1, right CRC", 1, true, true},
      {"version 1, CRC 0", 1, false, false},
  };
  for (const Row& r : rows) {
    platform::sim::Reset();
    MakeFolder("C:\\t");
    WriteBytes("C:\\t\\src\\b.txt", kBravo);
    ASSERT_EQ(Shell("cd '" + Host("C:\\t\\src") + "' && 7z a -tzip -bd -pPASS -mem=AES128 ../in.zip b.txt"), 0);
    std::string bytes = ReadBytes("C:\\t\\in.zip");
    const std::string field("\x01\x99\x07\x00\x02\x00" "AE", 8);
    for (size_t at = bytes.find(field); at != std::string::npos; at = bytes.find(field, at + 1))
      bytes[at + 4] = char(r.version);
    if (r.rightCrc) {
      const uint32_t crc = Crc32Of(kBravo.data(), int64_t(kBravo.size()));
      for (size_t at : {bytes.find("PK\x03\x04") + 14, bytes.find("PK\x01\x02") + 16})
        for (int k = 0; k < 4; ++k)
          bytes[at + size_t(k)] = char(crc >> (8 * k));
    }
    WriteBytes("C:\\t\\in.zip", bytes);
    Interaction user;
    user.PushResult(mrIgnore);
    ExtractAll("C:\\t\\in.zip", "PASS");
    EXPECT_EQ(Exists("C:\\t\\out\\b.txt"), r.extracted) << r.what;
    EXPECT_EQ(Shown(user, Interaction::Kind::MessageDlg), r.extracted ? 0 : 1) << r.what;
  }
}

// The AES field decides the cipher and the checks only of an encrypted entry of method 99. On a
// plain entry it is an extra field like any other and the CRC-32 is checked; an AES entry whose
// strength is unknown, or whose field is too short, fails as an unsupported method (error 8,
// with the failure question) without a password question and without another cipher.
TEST(AesField, DecidesOnlyForEncryptedMethod99Entries) {
  const std::string v2Strength3Stored("\x02\0AE\x03\0\0", 7);
  const auto aesEntry = [](const std::string& field) {
    fixture::Entry e{"b.txt", std::string(40, 'x')}; // salt, verifier, data and code of a sort
    e.flags = 1;
    e.method = 99;
    e.centralExtra = e.localExtra = fixture::Extra(0x9901, field);
    return e;
  };
  // 7-Zip's AES-128 entry with its strength byte (in both headers) replaced.
  const auto sevenZipStrength = [](uint8_t strength) {
    std::string bytes = ReadBytes("C:\\t\\seven.zip");
    const std::string field("\x01\x99\x07\x00\x02\x00" "AE", 8);
    for (size_t at = bytes.find(field); at != std::string::npos; at = bytes.find(field, at + 1))
      bytes[at + 8] = char(strength);
    return bytes;
  };
  struct Row {
    const char* what;
    std::function<std::string()> archive;
    bool extracted;
    int failures;  // failure questions, each of error 8
    int questions; // password questions
  };
  const std::vector<Row> rows = {
      {"plain entry, right CRC-32, AES field",
       [&] {
         fixture::Entry e{"b.txt", kBravo};
         e.centralExtra = e.localExtra = fixture::Extra(0x9901, v2Strength3Stored);
         return fixture::Build({e}).All();
       },
       true, 0, 0},
      {"plain entry, wrong CRC-32, AES field",
       [&] {
         fixture::Entry e{"b.txt", kBravo};
         e.centralExtra = e.localExtra = fixture::Extra(0x9901, v2Strength3Stored);
         std::string bytes = fixture::Build({e}).All();
         bytes[bytes.find("PK\x01\x02") + 16] ^= 1;
         return bytes;
       },
       false, 1, 0},
      {"plain entry, wrong CRC-32, no field",
       [&] {
         std::string bytes = fixture::Build({{"b.txt", kBravo}}).All();
         bytes[bytes.find("PK\x01\x02") + 16] ^= 1;
         return bytes;
       },
       false, 1, 0},
      {"method 99 not encrypted, AES field",
       [&] {
         fixture::Entry e = aesEntry(v2Strength3Stored);
         e.flags = 0;
         return fixture::Build({e}).All();
       },
       false, 1, 0},
      {"strength 0", [&] { return fixture::Build({aesEntry(std::string("\x02\0AE\x00\0\0", 7))}).All(); }, false, 1, 0},
      {"strength 4", [&] { return fixture::Build({aesEntry(std::string("\x02\0AE\x04\0\0", 7))}).All(); }, false, 1, 0},
      {"strength 255", [&] { return fixture::Build({aesEntry(std::string("\x02\0AE\xFF\0\0", 7))}).All(); }, false, 1, 0},
      {"field of 6 bytes", [&] { return fixture::Build({aesEntry(std::string("\x02\0AE\x03\0", 6))}).All(); }, false, 1, 0},
      {"no field", [&] { return fixture::Build({aesEntry("")}).All(); }, false, 1, 0},
      {"7-Zip AES-128 as made", [&] { return sevenZipStrength(1); }, true, 0, 0},
      {"7-Zip AES-128, strength 0", [&] { return sevenZipStrength(0); }, false, 1, 0},
      {"7-Zip AES-128, strength 4", [&] { return sevenZipStrength(4); }, false, 1, 0},
      {"7-Zip AES-128, strength 255", [&] { return sevenZipStrength(255); }, false, 1, 0},
  };
  for (const Row& r : rows) {
    platform::sim::Reset();
    MakeFolder("C:\\t");
    WriteBytes("C:\\t\\src\\b.txt", kBravo);
    ASSERT_EQ(Shell("cd '" + Host("C:\\t\\src") + "' && 7z a -tzip -bd -pPASS -mem=AES128 ../seven.zip b.txt"), 0);
    WriteBytes("C:\\t\\in.zip", r.archive());
    Interaction user;
    for (int k = 0; k < r.failures; ++k)
      user.PushResult(mrIgnore);
    ExtractAll("C:\\t\\in.zip", "PASS");
    EXPECT_EQ(Exists("C:\\t\\out\\b.txt"), r.extracted) << r.what;
    if (r.extracted) {
      EXPECT_EQ(ReadBytes("C:\\t\\out\\b.txt"), kBravo) << r.what;
    }
    EXPECT_EQ(Shown(user, Interaction::Kind::InputQuery), r.questions) << r.what;
    ASSERT_EQ(Shown(user, Interaction::Kind::MessageDlg), r.failures) << r.what;
    if (r.failures > 0) {
      EXPECT_NE(user.History().back().text.find("Native error: 00008"), AnsiString::npos)
          << r.what << ": " << user.History().back().text;
    }
  }
}

}  // namespace
