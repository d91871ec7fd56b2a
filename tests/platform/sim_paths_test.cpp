// Path resolution of the simulated machine: letter case, drive-relative paths, the current
// folder and full-path names.
#include "SimFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/Drives.h"
#include "platform/Text.h"

namespace {

using namespace platform;

// The call returns INVALID_FILE_ATTRIBUTES on a miss, so the tests use it as an existence probe.
// It also leaves GetLastError set for the checks that follow it.
DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Every spelling that is found must resolve to the one host file, spelt in its stored case. The
// misses tell a missing folder along the way apart from a missing final name.
TEST_F(SimTest, ResolvesNamesWithoutRegardToCase) {
  Put("QEL_Korvella/DataBase/qel.db", "db");
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"K:\\QEL_Korvella\\DataBase\\qel.db", true},
      {"k:\\qel_korvella\\database\\QEL.DB", true},
      {"K:/QEL_KORVELLA/Database/qel.db", true},
      {"K:\\QEL_Korvella\\DataBase\\..\\DataBase\\.\\qel.db", true},
      {"K:\\QEL_Korvella\\Data\\qel.db", false},   // a miss in the middle
      {"K:\\QEL_Korvella\\DataBase\\qel.dbx", false}, // a miss at the end
      {"K:\\QEL_Korvella\\DataBase\\QEL.DB", true},  // the folders exact, the name not
      {"K:\\QEL_Korvella\\DataBase\\qel.db\\x", false}, // a file in the middle
      {"Q:\\QEL_Korvella\\DataBase\\qel.db", false}, // no such drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DWORD a = Attributes(c.path);
    // "." and ".." are folded away before the lookup, so the fourth case resolves like the first.
    EXPECT_EQ(a != INVALID_FILE_ATTRIBUTES, c.found);
    if (c.found) {
      // HostPath gives the names as they are stored on the host, not as they were asked for, so
      // each found spelling yields the same host path.
      EXPECT_EQ(sim::HostPath(c.path), K("QEL_Korvella/DataBase/qel.db"));
    }
  }
  // The two misses are repeated outside the loop so that the error code read next comes from that
  // single call. A missing middle folder gives ERROR_PATH_NOT_FOUND, and a missing last name gives
  // ERROR_FILE_NOT_FOUND.
  Attributes("K:\\QEL_Korvella\\Data\\qel.db");
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Attributes("K:\\QEL_Korvella\\DataBase\\qel.dbx");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// After the first misspelt lookup, each check tests that later changes reach the folder's index: a
// create, a write on the host, a delete, a rename and a host removal.
TEST_F(SimTest, MisspeltLookupsFollowChangesToTheFolder) {
  Put("Dir/Seen.txt");
  EXPECT_NE(Attributes("K:\\dir\\SEEN.TXT"), INVALID_FILE_ATTRIBUTES); // indexes the folder
  // Changes through the file functions and on the host both show.
  HANDLE h = CreateFileA("K:\\Dir\\Made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(h);
  EXPECT_NE(Attributes("K:\\DIR\\made.TXT"), INVALID_FILE_ATTRIBUTES);
  Put("Dir/Host.txt");
  EXPECT_NE(Attributes("K:\\dir\\HOST.txt"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(DeleteFileA("K:\\dir\\made.txt"));
  EXPECT_EQ(Attributes("K:\\DIR\\MADE.TXT"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(MoveFileA("K:\\Dir\\Seen.txt", "K:\\Dir\\Renamed.txt"));
  EXPECT_EQ(Attributes("K:\\dir\\seen.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(Attributes("K:\\dir\\RENAMED.TXT"), INVALID_FILE_ATTRIBUTES);
  // This removal goes around the file functions, so the miss that follows depends on host-side
  // changes being noticed.
  std::filesystem::remove(K("Dir/Host.txt"));
  EXPECT_EQ(Attributes("K:\\dir\\host.txt"), INVALID_FILE_ATTRIBUTES);
}

// A name made on the host while the folder kept its modification time (as within one tick of
// a coarse clock) is missing from the folder's index; creating it finds it all the same.
TEST_F(SimTest, CreatingANameTheIndexMissedFindsTheFile) {
  // A disposition of 0 selects CreateDirectoryA instead of CreateFileA. The content field is the
  // file's text after the call, so "" shows that CREATE_ALWAYS truncated the existing file.
  struct Case {
    const char* name;
    DWORD disposition; // 0: CreateDirectory
    bool ok;
    DWORD error;
    const char* content; // afterwards
  } cases[] = {
      {"K:\\Dir\\f.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"K:\\Dir\\f.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"K:\\Dir\\f.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"K:\\Dir\\f.txt", 0, false, ERROR_ALREADY_EXISTS, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    // keep.txt makes the folder exist, so the miss on f.txt indexes a real folder.
    Put("Dir/keep.txt");
    EXPECT_EQ(Attributes(c.name), INVALID_FILE_ATTRIBUTES); // indexes the folder without f.txt
    // The folder's modification time is saved before f.txt is written on the host. utimensat then
    // puts it back, with UTIME_OMIT leaving the access time alone, so the folder looks unchanged.
    struct stat before {};
    ASSERT_EQ(::stat(K("Dir").c_str(), &before), 0);
    Put("Dir/f.txt", "old");
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, K("Dir").c_str(), times, 0), 0);
    // Clearing the error first means the check below sees only what the create call set.
    // OPEN_ALWAYS and CREATE_ALWAYS succeed and still report ERROR_ALREADY_EXISTS.
    SetLastError(0);
    if (c.disposition == 0) {
      EXPECT_EQ(CreateDirectoryA(c.name, nullptr) != 0, c.ok);
    } else {
      HANDLE h = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
      EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
      if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    }
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Read(K("Dir/f.txt")), c.content);
    // Each case starts from a removed folder, so it gets a fresh index and the same "old" content.
    std::filesystem::remove_all(K("Dir"));
  }
}

// Creating through a wrongly cased folder name must reuse the existing host folder.
TEST_F(SimTest, NewFileInMisspelledFolderLandsInTheExistingFolder) {
  Put("QEL_Korvella/keep.txt");
  HANDLE h = CreateFileA("K:\\qel_korvella\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(std::filesystem::exists(K("QEL_Korvella/new.txt")));
  // On a case-sensitive host a lower-case folder would be a separate one, so its absence shows
  // that the parent was matched without regard to case.
  EXPECT_FALSE(std::filesystem::exists(K("qel_korvella")));
}

// Each drive keeps its own current folder, and a "k:name" path resolves against K:'s folder.
TEST_F(SimTest, DriveRelativePathsUseTheDrivesCurrentFolder) {
  Put("Qel_Korvella.bat", "root");
  Put("QEL_Korvella/Qel_Korvella.bat", "product");
  // Without a current folder on K: a drive-relative path starts at its root.
  EXPECT_EQ(sim::HostPath("k:Qel_Korvella.bat"), K("Qel_Korvella.bat"));
  ASSERT_TRUE(SetCurrentDirectoryA("K:\\QEL_Korvella\\"));
  EXPECT_EQ(sim::HostPath("k:Qel_Korvella.bat"), K("QEL_Korvella/Qel_Korvella.bat"));
  EXPECT_EQ(sim::HostPath("Qel_Korvella.bat"), K("QEL_Korvella/Qel_Korvella.bat"));
  // A leading backslash is rooted on the current drive, so the current folder is ignored and the
  // name lands at K:'s root.
  EXPECT_EQ(sim::HostPath("\\Qel_Korvella.bat"), K("Qel_Korvella.bat"));
  // Moving to another drive keeps K:'s folder for K:-relative paths.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(sim::HostPath("k:Qel_Korvella.bat"), K("QEL_Korvella/Qel_Korvella.bat"));
  EXPECT_EQ(sim::HostPath("x.txt"), sim::DefaultCFolder() + "/x.txt");
}

TEST_F(SimTest, CurrentFolderAndItsErrors) {
  Put("A/file.txt");
  char buffer[MAX_PATH];
  ASSERT_TRUE(SetCurrentDirectoryA("k:\\a"));
  // The returned 4 leaves out the terminator. The drive letter comes back in upper case, while the
  // folder keeps the spelling given, not the host's "A".
  ASSERT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 4u);
  EXPECT_STREQ(buffer, "K:\\a");
  // When the buffer is too small, the return is the size needed including the terminator: 4
  // characters + 1 = 5.
  EXPECT_EQ(GetCurrentDirectoryA(3, buffer), 5u); // too small: the size needed
  // A file gives ERROR_DIRECTORY and a missing folder gives ERROR_FILE_NOT_FOUND. An unknown drive
  // only has to fail.
  EXPECT_FALSE(SetCurrentDirectoryA("K:\\A\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("K:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA("Q:\\"));
}

TEST_F(SimTest, FullPathNames) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  ASSERT_TRUE(CreateDirectoryA("C:\\work", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
  struct Case {
    const char* in;
    const char* out;
    const char* filePart;
  } cases[] = {
      {"a.txt", "C:\\work\\a.txt", "a.txt"},
      {"..\\b\\..\\c.txt", "C:\\c.txt", "c.txt"},
      {"\\x\\y", "C:\\x\\y", "y"},
      {"K:sub\\f", "K:\\sub\\f", "f"},
      {"k:\\dir\\", "K:\\dir\\", nullptr},
      {"C:/mixed/seps.", "C:\\mixed\\seps", "seps"},
      {"K:\\..\\..", "K:\\", nullptr},
  };
  // The file part points at the last component in the buffer, or is null when the result ends in a
  // separator. Worked example: "..\\b\\..\\c.txt" from C:\work goes up to C:\, into b and back,
  // giving C:\c.txt. A trailing dot is dropped, and ".." above a root stays at the root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buffer[MAX_PATH];
    char* part = nullptr;
    DWORD n = GetFullPathNameA(c.in, MAX_PATH, buffer, &part);
    // The return value counts characters without the terminator.
    ASSERT_EQ(n, std::strlen(c.out));
    EXPECT_STREQ(buffer, c.out);
    if (c.filePart)
      EXPECT_STREQ(part, c.filePart);
    else
      EXPECT_EQ(part, nullptr);
  }
  char buffer[MAX_PATH];
  // '<' makes the name invalid. The UNC form also returns 0, and its error is left unchecked.
  EXPECT_EQ(GetFullPathNameA("K:\\a<b", MAX_PATH, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetFullPathNameA("\\\\server\\share\\x", MAX_PATH, buffer, nullptr), 0u);
}

TEST_F(SimTest, DefaultDrivesReachTheHost) {
  DWORD mask = GetLogicalDrives();
  // Drive letters are bits counted from A at bit 0, so C is bit 2, K is bit 10 and Z is bit 25.
  EXPECT_TRUE(mask & (1u << ('C' - 'A')));
  EXPECT_TRUE(mask & (1u << ('Z' - 'A')));
  EXPECT_TRUE(mask & (1u << ('K' - 'A')));
  std::string viaZ = sim::WindowsPath(K("f.txt"));
  EXPECT_EQ(viaZ.substr(0, 2), "K:"); // the deepest drive folder wins
  Put("f.txt", "hello");
  // A Z: path is the host's absolute path with slashes turned to backslashes, so the file reached
  // through K: is also visible through Z:.
  std::string zPath = "Z:" + K("f.txt");
  std::replace(zPath.begin(), zPath.end(), '/', '\\');
  EXPECT_NE(Attributes(zPath), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SimTest, WideNamesAreUtf8OnTheHost) {
  std::u16string name = u"K:\\\u00E9t\u00E9 \u65E5\u672C.txt";
  // The UTF-16 name is stored on the host in UTF-8.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(std::filesystem::exists(K("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt")));
  // The upper-case spelling finds it too.
  std::u16string upper = u"K:\\\u00C9T\u00C9 \u65E5\u672C.TXT";
  // Case folding also covers letters outside ASCII, so the accented capitals match the lower-case
  // name stored on the host.
  EXPECT_NE(GetFileAttributesW(upper.c_str()), INVALID_FILE_ATTRIBUTES);
  // ANSI names go through code page 1252.
  HANDLE a = CreateFileA("K:\\\xC9t\xE9.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  // The single-byte ANSI name reaches the host as UTF-8.
  EXPECT_TRUE(std::filesystem::exists(K("\xC3\x89t\xC3\xA9.txt")));
}

} // namespace
