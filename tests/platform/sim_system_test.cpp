// The rest of the simulated machine: drives and labels, the process list through psapi,
// version information, the registry file, program starts, code pages and time.
#include "SimFixture.h"

#include <stdexcept>
#include <vector>

#include "platform/Drives.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Run.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "platform/Version.h"

namespace {

using namespace platform;

// Two extra drives map onto the test root. labelFails makes GetVolumeInformationA return false for
// M, and examineThrows makes the call throw a std::runtime_error for N instead of returning.
TEST_F(SimTest, DrivesTypesAndLabels) {
  sim::Drive bad;
  bad.letter = 'M';
  bad.hostFolder = root_;
  bad.labelFails = true;
  sim::AddDrive(bad);
  sim::Drive throws = bad;
  // The letter is given in lower case. The later "N:\\" lookups and the drive mask still find it.
  throws.letter = 'n';
  throws.labelFails = false;
  throws.examineThrows = true;
  throws.type = DRIVE_CDROM;
  sim::AddDrive(throws);
  struct Case {
    const char* root;
    UINT type;
  } cases[] = {{"K:\\", DRIVE_REMOVABLE}, {"k:", DRIVE_REMOVABLE}, {"C:\\", DRIVE_FIXED},
               {"N:\\", DRIVE_CDROM},     {"Q:\\", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR}};
  // "k:" without a backslash still names the drive. An unknown letter or an empty string gives
  // DRIVE_NO_ROOT_DIR.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(GetDriveTypeA(c.root), c.type);
  }
  // The "junk" text shows that the successful call overwrites the buffer.
  char label[100] = "junk";
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationA("K:\\", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "KORVELLA");
  EXPECT_FALSE(GetVolumeInformationA("M:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_THROW(GetVolumeInformationA("N:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0), std::runtime_error);
  EXPECT_FALSE(GetVolumeInformationA("Q:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  // A 4-byte buffer cannot hold the label. The call fails with ERROR_BAD_LENGTH instead of cutting
  // the label short.
  char tiny[4];
  EXPECT_FALSE(GetVolumeInformationA("K:\\", tiny, sizeof tiny, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  // The label set here is the one the next GetVolumeInformationA returns, so a label change
  // persists on the drive.
  ASSERT_TRUE(SetVolumeLabelA("K:\\", "KORV_01"));
  ASSERT_TRUE(GetVolumeInformationA("K:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "KORV_01");
  // Both added drives appear in the mask, M included, even though reading its label fails.
  EXPECT_EQ(GetLogicalDrives() & ((1u << ('M' - 'A')) | (1u << ('N' - 'A'))), (1u << ('M' - 'A')) | (1u << ('N' - 'A')));
}

// The way the console looks for a running program: psapi loaded at run time.
std::vector<std::string> ProcessNames(bool* loaded) {
  std::vector<std::string> names;
  *loaded = false;
  // Loading at run time lets a missing library or a missing export be seen; in either case loaded
  // stays false.
  HMODULE psapi = LoadLibraryA("psapi.dll");
  if (!psapi)
    return names;
  auto baseName = ProcAs<GetModuleBaseNameAProc>(GetProcAddress(psapi, "GetModuleBaseNameA"));
  auto enumProcesses = ProcAs<EnumProcessesProc>(GetProcAddress(psapi, "EnumProcesses"));
  auto enumModules = ProcAs<EnumProcessModulesProc>(GetProcAddress(psapi, "EnumProcessModules"));
  // All three exports are needed, and the library is released before the early return.
  if (!baseName || !enumProcesses || !enumModules) {
    FreeLibrary(psapi);
    return names;
  }
  *loaded = true;
  // EnumProcesses reports the bytes it wrote in needed. A full buffer may mean the list was cut
  // off, so the buffer doubles until needed is smaller. Worked example: 1501 processes start at
  // 256 ids (1024 bytes), grow to 512, 1024 and 2048, and stop when needed, 6004 bytes, is under
  // 8192.
  std::vector<DWORD> ids(256);
  DWORD needed = 0;
  for (;;) {
    if (!enumProcesses(ids.data(), DWORD(ids.size() * sizeof(DWORD)), &needed))
      break;
    if (needed < ids.size() * sizeof(DWORD))
      break;
    ids.resize(ids.size() * 2);
  }
  // Trimming to needed drops the unused slots. If EnumProcesses failed, the list may end up empty.
  ids.resize(needed / sizeof(DWORD));
  for (DWORD id : ids) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, 0, id);
    // Processes that cannot be opened are skipped without a name.
    if (!process)
      continue;
    HMODULE module = nullptr;
    DWORD bytes = 0;
    char name[MAX_PATH];
    // A size of one handle asks only for the first module, whose base name is taken as the
    // process's name.
    if (enumModules(process, &module, sizeof module, &bytes) && baseName(process, module, name, MAX_PATH))
      names.push_back(name);
    CloseHandle(process);
  }
  FreeLibrary(psapi);
  return names;
}

TEST_F(SimTest, ProcessListThroughPsapiBeyond1024Entries) {
  std::vector<sim::Process> list;
  for (int i = 0; i < 1500; ++i)
    list.push_back({"svc" + std::to_string(i) + ".exe"});
  // openFails and modulesFail each drop one entry, so the 1501 listed give 1499 names, and the
  // order of the list is kept.
  list[7].openFails = true;
  list[8].modulesFail = true;
  list.push_back({"QELKorvella.exe"});
  sim::SetProcesses(list);
  bool loaded = false;
  std::vector<std::string> names = ProcessNames(&loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(names.size(), 1499u);
  EXPECT_EQ(names.back(), "QELKorvella.exe");
  EXPECT_EQ(std::count(names.begin(), names.end(), "svc7.exe"), 0);

  // With EnumProcessModules passed to SetPsapi, ProcessNames ends with loaded false.
  sim::SetPsapi(true, {"EnumProcessModules"});
  ProcessNames(&loaded);
  EXPECT_FALSE(loaded);
  // With psapi switched off, LoadLibraryA fails with ERROR_MOD_NOT_FOUND.
  sim::SetPsapi(false);
  EXPECT_EQ(LoadLibraryA("psapi.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  sim::SetPsapi(true);
  // SetProcessListFails makes EnumProcesses itself fail, which is the case that breaks the
  // doubling loop in ProcessNames.
  sim::SetProcessListFails(true);
  DWORD ids[4], needed = 0;
  EXPECT_FALSE(EnumProcesses(ids, sizeof ids, &needed));
}

TEST_F(SimTest, VersionInformationPresentOrAbsent) {
  sim::SetModuleFileName("K:\\QEL_Korvella\\qel_tools.exe");
  char module[MAX_PATH];
  // 29 is the length of the path without the terminator.
  ASSERT_EQ(GetModuleFileNameA(nullptr, module, MAX_PATH), 29u);
  EXPECT_STREQ(module, "K:\\QEL_Korvella\\qel_tools.exe");
  DWORD handle = 7;
  // With no version information set, the size is 0 and the handle is reset from 7 to 0.
  EXPECT_EQ(GetFileVersionInfoSizeA(module, &handle), 0u);
  EXPECT_EQ(handle, 0u);

  sim::VersionInfo info;
  info.major = 1;
  info.minor = 10;
  info.release = 3;
  info.build = 4;
  info.productName = "QEL";
  sim::SetVersionInfo(info);
  // The path is matched without regard to case.
  DWORD size = GetFileVersionInfoSizeA("k:\\qel_korvella\\QEL_TOOLS.EXE", &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(module, handle, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high half holds major and the low half minor, so 1 and 10 pack to 0x0001000A. The release
  // and build, 3 and 4, pack to 0x00030004 in the same way.
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 10u);
  EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 4u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", &value, &length));
  EXPECT_STREQ(static_cast<char*>(value), "QEL");
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\Nothing", &value, &length));
  // A 4-byte buffer is too small for the block, so the copy fails.
  EXPECT_FALSE(GetFileVersionInfoA(module, 0, 4, block.data()));
  // Passing nullopt removes the version information again.
  sim::SetVersionInfo(std::nullopt);
  EXPECT_EQ(GetFileVersionInfoSizeA(module, &handle), 0u);
}

TEST_F(SimTest, RegistryFileRoundTrip) {
  std::string file = root_ + "/user.reg";
  sim::SetRegistryFile(file);
  HKEY key = nullptr;
  // No key exists yet. The registry calls return their status as a LONG instead of setting the
  // last error.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kit\\Lang", 0, KEY_READ, &key), LONG(ERROR_FILE_NOT_FOUND));
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kit\\Lang", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            LONG(ERROR_SUCCESS));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  DWORD lcid = 0x0409;
  ASSERT_EQ(RegSetValueExA(key, "Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lcid), sizeof lcid), LONG(ERROR_SUCCESS));
  const char text[] = "tab\there\nnewline";
  // sizeof text includes the terminator, so the stored string carries it. The tab and newline must
  // survive the trip through the file.
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), LONG(ERROR_SUCCESS));
  RegCloseKey(key);

  // A new machine reads the same file.
  sim::SetRegistryFile(file);
  // Opening the key again reads what was saved in the file. Key and value names match without
  // regard to case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\kit\\LANG", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key, "language", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), LONG(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0x0409u);
  // With no data buffer, the call reports only the required size.
  size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
  EXPECT_EQ(size, sizeof text);
  char small[4];
  size = sizeof small;
  // A buffer that is too small gives ERROR_MORE_DATA and sets size to what is needed.
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), LONG(ERROR_MORE_DATA));
  EXPECT_EQ(size, sizeof text);
  char back[64];
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), LONG(ERROR_SUCCESS));
  EXPECT_STREQ(back, text);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteValueA(key, "Text"), LONG(ERROR_SUCCESS));
  // Deleting the same value a second time finds nothing.
  EXPECT_EQ(RegDeleteValueA(key, "Text"), LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
  // A handle that is already closed is rejected with ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(key), LONG(ERROR_INVALID_HANDLE));
  // The key outlives the deletion of its value, so creating it again reports
  // REG_OPENED_EXISTING_KEY.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kit\\Lang", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            LONG(ERROR_SUCCESS));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
}

TEST_F(SimTest, ProgramStartsAndSystemAreRecorded) {
  Put("QEL_Korvella/QELKorvella.exe");
  ASSERT_TRUE(SetCurrentDirectoryA("K:\\QEL_Korvella\\"));
  // Starts are recorded, not waited for, and the returned value is positive.
  std::intptr_t started = spawnlp(P_NOWAIT, "K:\\QEL_Korvella\\QELKorvella.exe", "K:\\QEL_Korvella\\QELKorvella.exe", nullptr);
  EXPECT_GT(started, 0);
  // The drive-relative name is recorded as given. args holds every argument including the first
  // one.
  spawnlp(P_NOWAIT, "k:Qel_Korvella.bat", "k:Qel_Korvella.bat", "one", "two", nullptr);
  auto starts = sim::Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, "K:\\QEL_Korvella\\QELKorvella.exe");
  EXPECT_EQ(starts[0].args, (std::vector<std::string>{"K:\\QEL_Korvella\\QELKorvella.exe"}));
  // The current folder was set with a trailing backslash but is recorded without one.
  EXPECT_EQ(starts[0].currentFolder, "K:\\QEL_Korvella");
  EXPECT_EQ(starts[0].mode, P_NOWAIT);
  EXPECT_EQ(starts[1].args, (std::vector<std::string>{"k:Qel_Korvella.bat", "one", "two"}));

  // platform::system returns the exit code set here and records the command along with the current
  // folder.
  sim::SetSystemExitCode(3);
  EXPECT_EQ(platform::system("chkdsk k: /f /v"), 3);
  auto calls = sim::SystemCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "chkdsk k: /f /v");
  EXPECT_EQ(calls[0].currentFolder, "K:\\QEL_Korvella");
}

TEST_F(SimTest, ProgramsRunOnTheHostInTheirCurrentFolder) {
  std::filesystem::create_directories(K("work"));
  ASSERT_TRUE(SetCurrentDirectoryA("K:\\work"));
  // With running on the host turned on, sh really runs, in the host folder of K:\work. pwd
  // therefore writes that folder's path.
  sim::SetRunOnHost(true);
  std::intptr_t code = spawnlp(P_WAIT, "sh", "sh", "-c", "pwd > here.txt", nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(K("work/here.txt")), K("work") + "\n");
  // A program that does not exist gives -1.
  EXPECT_EQ(spawnlp(P_WAIT, "K:\\work\\missing.exe", "x", nullptr), -1);
}

TEST(SimText, CodePages1252And850) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 850u);
  // "Ça coûte 5 €" in 1252.
  std::string ansi = "\xC7" "a co\xFBte 5 \x80";
  std::u16string wide = AnsiToWide(ansi);
  EXPECT_EQ(wide, u"\u00C7a co\u00FBte 5 \u20AC");
  EXPECT_EQ(WideToAnsi(wide), ansi);
  char oem[32];
  // The buffer calls convert exactly the length given, with no terminator, so the results are
  // compared at that length.
  ASSERT_TRUE(CharToOemBuffA(ansi.data(), oem, DWORD(ansi.size())));
  EXPECT_EQ(std::string(oem, ansi.size()), "\x80" "a co\x96te 5 ?"); // the euro has no OEM byte
  char back[32];
  // The '?' that stood in for the euro stays a '?' on the way back.
  ASSERT_TRUE(OemToCharBuffA(oem, back, DWORD(ansi.size())));
  EXPECT_EQ(std::string(back, ansi.size()), "\xC7" "a co\xFBte 5 ?");
  // Every 1252 byte survives a round trip, the undefined ones included.
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += char(b);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
  // A character outside the page: the default character, and the flag.
  std::u16string cjk = u"a\u65E5b";
  char out[8];
  BOOL usedDefault = 0;
  // The input length is given explicitly, so no terminator is written, and n is the byte count of
  // the output.
  int n = WideCharToMultiByte(CP_ACP, 0, cjk.data(), int(cjk.size()), out, sizeof out, nullptr, &usedDefault);
  EXPECT_EQ(std::string(out, std::size_t(n)), "a?b");
  EXPECT_TRUE(usedDefault);
  // UTF-8 with a surrogate pair, and an invalid sequence.
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80!"), u"\U0001F600!");
  EXPECT_EQ(WideToUtf8(u"\U0001F600!"), "\xF0\x9F\x98\x80!");
  // The cut-off sequence becomes U+FFFD and the '(' after it is kept. With MB_ERR_INVALID_CHARS,
  // the same input makes the call fail and return 0.
  EXPECT_EQ(Utf8ToWide("a\xC3("), u"a\uFFFD(");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", 3, nullptr, 0), 0);
  // Sizes: -1 counts the terminator; too small a buffer fails.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR two[2];
  // Three characters do not fit in two slots, so the call returns 0 with
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, two, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Code page 437 is not supported here, so the call returns 0.
  EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, nullptr, 0), 0);
}

TEST(SimText, CaseMappingAndComparison) {
  std::u16string text = u"\u00C0bc\u0130\u03A3\u0416";
  // The Latin-1, Greek and Cyrillic capitals are lowered. The character at index 3 is not checked.
  CharLowerBuffW(text.data(), DWORD(text.size()));
  EXPECT_EQ(text.substr(0, 3), u"\u00E0bc");
  EXPECT_EQ(text.substr(4), u"\u03C3\u0436");
  char ansi[] = "\xE9t\xE9";
  CharUpperBuffA(ansi, 3);
  EXPECT_STREQ(ansi, "\xC9T\xC9");
  // Without NORM_IGNORECASE, the letter decides first and case breaks ties, with lower case first.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    DWORD flags;
    int result;
  } cases[] = {
      {u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL},
      {u"abc", u"ABC", 0, CSTR_LESS_THAN}, // lower case first
      {u"a", u"B", 0, CSTR_LESS_THAN},     // letters before case
      {u"ab", u"a", NORM_IGNORECASE, CSTR_GREATER_THAN},
      {u"\u00E9", u"\u00C9", NORM_IGNORECASE, CSTR_EQUAL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, -1, c.b, -1), c.result);
}

TEST(SimTime, DosDateTimeAndFileTimeConversions) {
  // date packs year-1980 shifted by 9, the month shifted by 5, and the day. time packs the hour
  // shifted by 11, the minute shifted by 5, and the seconds halved. Worked example: 2024-02-29
  // 12:30:15 gives year 44 and seconds 15/2 = 7. The 2107 case is the top of the range; 1979 lies
  // below it and fails.
  struct Case {
    SYSTEMTIME t;
    WORD date, time;
    bool ok;
  } cases[] = {
      {{1980, 1, 0, 1, 0, 0, 0, 0}, WORD((0 << 9) | (1 << 5) | 1), 0, true},
      {{2107, 12, 0, 31, 23, 59, 58, 0}, WORD((127 << 9) | (12 << 5) | 31), WORD((23 << 11) | (59 << 5) | 29), true},
      {{2024, 2, 0, 29, 12, 30, 15, 0}, WORD((44 << 9) | (2 << 5) | 29), WORD((12 << 11) | (30 << 5) | 7), true},
      {{1979, 12, 0, 31, 23, 59, 59, 0}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t.wYear);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.t, &ft));
    WORD date = 0, time = 0;
    EXPECT_EQ(FileTimeToDosDateTime(&ft, &date, &time) != 0, c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    FILETIME back{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
    SYSTEMTIME s{};
    ASSERT_TRUE(FileTimeToSystemTime(&back, &s));
    EXPECT_EQ(s.wYear, c.t.wYear);
    EXPECT_EQ(s.wDay, c.t.wDay);
    // Two-second resolution brings 15 seconds back as 14.
    EXPECT_EQ(s.wSecond, c.t.wSecond & ~1);
  }
  FILETIME ft{};
  EXPECT_FALSE(DosDateTimeToFileTime(WORD((44 << 9) | (13 << 5) | 1), 0, &ft)); // month 13
  SYSTEMTIME epoch{1970, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  // The value counts 100-nanosecond intervals from 1601 to 1970-01-01.
  EXPECT_EQ(FileTimeValue(ft), 116444736000000000ULL);
  SYSTEMTIME s{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &s));
  // FileTimeToSystemTime fills in the weekday, even though the input left it 0.
  EXPECT_EQ(s.wDayOfWeek, 4); // a Thursday
}

TEST_F(SimTest, FixedLocalClock) {
  SYSTEMTIME t{2026, 12, 0, 15, 9, 5, 1, 0};
  // With local time fixed, converting the UTC clock to local must give back the same hour and
  // minute, so the two clocks agree.
  sim::SetLocalTime(t);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2026);
  EXPECT_EQ(now.wDay, 15);
  FILETIME utc{}, local{};
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  SYSTEMTIME back{};
  FileTimeToSystemTime(&local, &back);
  EXPECT_EQ(back.wHour, 9);
  EXPECT_EQ(back.wMinute, 5);
  // Passing nullopt returns to the real clock, so only a loose lower bound on the year is checked.
  sim::SetLocalTime(std::nullopt);
  GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2024);
}

} // namespace
