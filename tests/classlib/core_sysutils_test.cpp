// The run-time helpers: formatting and numbers, file-name parts, case, dates.
#include "core_fixture.h"

#include <cmath>

#include "classlib/Classes.h"
#include "platform/Time.h"

namespace {

TEST(CoreSysUtils, FormatAndNumbers) {
  // The precision pads the number with zeros, so 2 prints as 02, while 10 already has two digits.
  EXPECT_EQ(Format("%d.%2.2d", 1, 2), "1.02");
  EXPECT_EQ(Format("%d.%2.2d", 1, 10), "1.10");
  EXPECT_EQ(Format("%s-%05lld", "x", 15LL), "x-00015");
  // A 1000-character argument comes back whole, not truncated.
  EXPECT_EQ(Format("%s", AnsiString(1000, 'a').c_str()).size(), 1000u); // beyond the small buffer
  EXPECT_EQ(IntToStr(-42), "-42");
  // The 64-bit overload prints 2 to the 40th power in full.
  EXPECT_EQ(IntToStr(Int64(1) << 40), "1099511627776");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // Surrounding spaces and the "$" and "0x" hex prefixes are accepted. Values past 2147483647,
  // trailing letters, empty text and a lone sign are rejected. No valid case has the value -1, so
  // the default cannot be mistaken for a parsed result.
  struct Case {
    const char* text;
    bool valid;
    int value;
  } cases[] = {{"12", true, 12},           {" -7 ", true, -7},   {"$1F", true, 31},
               {"0x10", true, 16},         {"2147483647", true, 2147483647},
               {"2147483648", false, 0},   {"12a", false, 0},    {"", false, 0},
               {"-", false, 0},            {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // StrToIntDef returns its default, -1, for every invalid text, and StrToInt must throw for the
    // same texts.
    EXPECT_EQ(StrToIntDef(c.text, -1), c.valid ? c.value : -1);
    if (!c.valid) {
      EXPECT_THROW(StrToInt(c.text), EConvertError);
    }
  }
  try {
    StrToInt("abc");
  } catch (const EConvertError& e) {
    // The message quotes the rejected text.
    EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
  }
  EXPECT_THROW(Abort(), EAbort);
}

// Each row gives a name and the expected results of the five extractors.
TEST(CoreSysUtils, FileNameParts) {
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
    const char* drive;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "C:\\a", "b.txt", ".txt", "C:"},
      {"C:\\b.txt", "C:\\", "C:\\", "b.txt", ".txt", "C:"},
      {"k:Qel_Korvella.bat", "k:", "k:", "Qel_Korvella.bat", ".bat", "k:"},
      {"a.b\\c", "a.b\\", "a.b", "c", "", ""},
      {"noext", "", "", "noext", "", ""},
      {"\\\\srv\\share\\f.x.y", "\\\\srv\\share\\", "\\\\srv\\share", "f.x.y", ".y", "\\\\srv\\share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path);
    EXPECT_EQ(ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(ExtractFileName(c.name), c.file);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext);
    EXPECT_EQ(ExtractFileDrive(c.name), c.drive);
  }
  // Only the extension of the file part is replaced or added. The dot in the folder name is left
  // alone.
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\file.zip", ".kbk"), "C:\\a.b\\file.kbk");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\file", ".kbk"), "C:\\a.b\\file.kbk");
  EXPECT_EQ(IncludeTrailingBackslash("K:"), "K:\\");
  EXPECT_EQ(IncludeTrailingBackslash("K:\\"), "K:\\");
  // An empty string becomes a lone backslash.
  EXPECT_EQ(IncludeTrailingBackslash(""), "\\");
  EXPECT_EQ(ExcludeTrailingBackslash("K:\\dir\\"), "K:\\dir");
}

TEST(CoreSysUtils, CaseAndComparison) {
  EXPECT_EQ(UpperCase("abc\xE9"), "ABC\xE9"); // ASCII only
  // UpperCase changes ASCII letters only, while AnsiUpperCase also maps the accented byte, \xE9 to
  // \xC9.
  EXPECT_EQ(AnsiUpperCase("abc\xE9"), "ABC\xC9");
  EXPECT_EQ(LowerCase("KORVELLA"), "korvella");
  EXPECT_TRUE(SameText("Korvella", "KORVELLA"));
  EXPECT_FALSE(SameText("Korvella", "KORVELL"));
  EXPECT_TRUE(AnsiSameText("\xE9t\xE9", "\xC9T\xC9"));
  // CompareText ignores case, so the result comes from c against d.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareStr("b", "a"), 0);
  EXPECT_EQ(Trim("  x y \t"), "x y");
  EXPECT_EQ(WideToAnsi(AnsiToWide("caf\xE9")), "caf\xE9");
  // Both conversions round-trip unchanged, the 8-bit one through the code page and the UTF-8 one
  // through wide text.
  EXPECT_EQ(WideToUtf8(Utf8ToWide("\xE6\x97\xA5")), "\xE6\x97\xA5");
  EXPECT_EQ(WideUpperCase(u"\u00E9a"), u"\u00C9A");
}

TEST(CoreSysUtils, DatesAndTheirFormats) {
  // A TDateTime holds days in its whole part and the time of day as the fraction. Adding the two
  // encodings combines them.
  TDateTime d = EncodeDate(2026, 12, 15) + EncodeTime(9, 5, 3, 7);
  // The epoch day encodes to 0, and a second known serial fixes the day count. floor is used
  // because the value is a double.
  EXPECT_EQ(std::floor(EncodeDate(1899, 12, 30)), 0.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyymmdd", "20261215"},
      {"yy-m-d", "26-12-15"},
      {"hh:mm:ss.zzz", "09:05:03.007"}, // "mm" after an hour means minutes
      {"h:n:s", "9:5:3"},
      {"dd/mm/yyyy 'at' hh\"h\"", "15/12/2026 at 09h"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, d), c.text) << c.format;
  Word y, m, day;
  // A leap day decodes back unchanged. The same day in a non-leap year, and hour 24, both throw
  // EConvertError.
  DecodeDate(EncodeDate(2024, 2, 29), y, m, day);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(day, 29);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // Now is the platform's local time.
  platform::SYSTEMTIME t{};
  // Only the year is compared, because the two readings are taken at different moments.
  platform::GetLocalTime(&t);
  DecodeDate(Now(), y, m, day);
  EXPECT_EQ(y, t.wYear);
}

class CoreFileTests : public CoreTest {};

TEST_F(CoreFileTests, ExistenceAndFolders) {
  EXPECT_TRUE(DirectoryExists(dir_));
  EXPECT_FALSE(FileExists(dir_));
  // ForceDirectories creates every missing level. DirectoryExists then accepts the path in another
  // case and with a trailing backslash.
  EXPECT_TRUE(ForceDirectories(Path("x\\y\\z")));
  EXPECT_TRUE(DirectoryExists(Path("X\\Y\\Z\\")));
  EXPECT_FALSE(FileExists(Path("x\\f.txt")));
  // The empty file is created straight through the platform call, bypassing the class library.
  platform::HANDLE h = platform::CreateFileA(Path("x\\f.txt").c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                             platform::CREATE_NEW, 0, nullptr);
  platform::CloseHandle(h);
  EXPECT_TRUE(FileExists(Path("x\\f.txt")));
  // FileExists is false for a folder, and DirectoryExists is false for a file.
  EXPECT_FALSE(DirectoryExists(Path("x\\f.txt")));
  // An empty path makes ForceDirectories return false.
  EXPECT_FALSE(ForceDirectories(""));
  AnsiString old = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(Path("x")));
  // The relative name resolves against the current folder. SameText is used because the expanded
  // path may come back in a different case.
  EXPECT_TRUE(SameText(ExpandFileName("f.txt"), Path("x\\f.txt")));
  // The previous current folder is restored so that later tests resolve paths as before.
  SetCurrentDir(old);
}

} // namespace

namespace {

// ReadFirstLine returns at most maxChars characters of the first line and reports whether the file
// could be opened.
TEST_F(CoreFileTests, FirstLineInTextMode) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t maxChars;
    const char* want;
  };
  const std::string longLine(70000, 'x');  // longer than one read of the file
  const Case cases[] = {
      {"crlf", "Centralina Bosch\r\nsecond\r\n", 100, "Centralina Bosch"},
      {"lf", "one\ntwo", 100, "one"},
      {"lone cr stays", "a\rb\r\nc", 100, "a\rb"},
      {"no line end", "only line", 100, "only line"},
      {"empty", "", 100, ""},
      {"ctrl-z ends the text", std::string("ab\x1A" "cd\n", 6), 100, "ab"},
      {"cut at the limit", "abcdefgh\n", 5, "abcde"},
      {"cut exactly before the end", "abcde\r\n", 5, "abcde"},
      {"first line empty", "\r\nsecond", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TFileStream out(Path("desc.txt"), fmCreate);
      // Empty content writes nothing, which leaves the newly created file empty.
      if (!c.content.empty())
        out.WriteBuffer(c.content.data(), c.content.size());
    }
    // Starting from "stale" proves that the output is always overwritten, even for an empty line.
    AnsiString line = "stale";
    EXPECT_TRUE(ReadFirstLine(Path("desc.txt"), c.maxChars, line));
    EXPECT_EQ(line, c.want);
  }
  {
    TFileStream out(Path("long.txt"), fmCreate);
    std::string content = longLine + "\r\nrest";
    out.WriteBuffer(content.data(), content.size());
  }
  AnsiString line;
  EXPECT_TRUE(ReadFirstLine(Path("long.txt"), 1048575, line));
  EXPECT_EQ(line, longLine) << "a line spanning several reads";
  // With a limit below the line's length, exactly 65537 characters are kept.
  EXPECT_TRUE(ReadFirstLine(Path("long.txt"), 65537, line));
  EXPECT_EQ(line.size(), 65537u);
  line = "stale";
  // A missing file returns false and also empties the output.
  EXPECT_FALSE(ReadFirstLine(Path("missing.txt"), 100, line));
  EXPECT_EQ(line, "");
}

} // namespace
