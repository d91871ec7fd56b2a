// File functions of the simulated machine: share modes, attributes, searches, moves and
// deletes, the free-space limit, fault injection and temporary names.
#include "SimFixture.h"

#include <sys/stat.h>

#include <cstring>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/Drives.h"
#include "platform/Time.h"

namespace {

using namespace platform;

// CreateFileA with no security attributes and no template; the default OPEN_EXISTING makes a
// missing file fail rather than be created.
HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One-letter and two-letter access and share masks keep the table rows below to one line each.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(SimTest, SecondOpenFollowsShareModes) {
  Put("f.bin", "data");
  // The second open succeeds only when each handle's access is allowed by the other's share mode.
  // For example, {W, SR, R, SR} fails because the first handle writes and the second shares only
  // reads. A handle that asks no access conflicts with nothing, whatever it shares.
  struct Case {
    DWORD access1, share1, access2, share2;
    bool allowed;
  } cases[] = {
      {R, SR, R, SR, true},      // readers sharing reads
      {R, SR, W, SRW, false},    // the first denies writers
      {R, SRW, W, SRW, true},
      {W, SR, R, SR, false},     // the second must let the first write
      {W, SR, R, SRW, true},
      {RW, 0, R, SRW, false},    // exclusive
      {R, 0, 0, 0, true},        // no access asked: never a conflict
      {0, 0, RW, 0, true},
      {RW, SRW, RW, SRW, true},
      {R, SR, RW, SRW, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    HANDLE first = Open("K:\\f.bin", c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The second open spells the name in capitals: names match without regard to case, so both
    // handles reach one file.
    HANDLE second = Open("K:\\F.BIN", c.access2, c.share2);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    else
      CloseHandle(second);
    CloseHandle(first);
  }
  // Closing the handle ends the conflict.
  HANDLE only = Open("K:\\f.bin", RW, 0);
  CloseHandle(only);
  HANDLE again = Open("K:\\f.bin", RW, 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// A handle open on a file blocks its deletion and its move with ERROR_SHARING_VIOLATION. A handle
// that also shares delete lets the move through while it is still open.
TEST_F(SimTest, DeleteAndMoveRespectOpenHandles) {
  Put("open.txt");
  HANDLE h = Open("K:\\open.txt", R, SRW);
  EXPECT_FALSE(DeleteFileA("K:\\open.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA("K:\\open.txt", "K:\\moved.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  HANDLE shared = CreateFileA("K:\\open.txt", R, SRW | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(MoveFileA("K:\\open.txt", "K:\\moved.txt"));
  CloseHandle(shared);
  EXPECT_TRUE(DeleteFileA("K:\\MOVED.txt"));
}

TEST_F(SimTest, CreateDispositionsAndTheirErrors) {
  Put("exists.txt", "old");
  struct Case {
    const char* name;
    DWORD disposition;
    bool ok;
    // The last error is checked after successful opens too. OPEN_ALWAYS on an existing file
    // succeeds and sets ERROR_ALREADY_EXISTS, and the plain OPEN_EXISTING row that follows must
    // read 0, so a plain success clears the error. The drive root, a wildcard name and an unknown
    // drive each fail with the error shown.
    DWORD error; // GetLastError afterwards
  } cases[] = {
      {"K:\\exists.txt", CREATE_NEW, false, ERROR_FILE_EXISTS},
      {"K:\\exists.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"K:\\exists.txt", OPEN_EXISTING, true, 0},
      {"K:\\missing.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"K:\\missing.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"K:\\no\\dir.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
      {"K:\\", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
      {"K:\\wild*.txt", CREATE_ALWAYS, false, ERROR_INVALID_NAME},
      {"Q:\\x.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = Open(c.name, RW, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  }
  // CREATE_ALWAYS on an existing file succeeds, reports ERROR_ALREADY_EXISTS and truncates the old
  // content to nothing.
  HANDLE h = Open("K:\\exists.txt", W, 0, CREATE_ALWAYS);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(Read(K("exists.txt")), ""); // truncated
}

TEST_F(SimTest, ReadWriteSeekAndSize) {
  HANDLE h = Open("K:\\rw.bin", RW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  LONGLONG pos = 0, size = 0;
  // Ten bytes were written, so 4 back from the end is offset 6. Reading 16 bytes from there gets
  // the 4 that remain; the buffer starts zeroed, so STREQ sees a terminated string.
  ASSERT_TRUE(SetFilePointerEx(h, -4, &pos, FILE_END));
  EXPECT_EQ(pos, 6);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buffer, "6789");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr)); // end of file: success, nothing read
  EXPECT_EQ(n, 0u);
  // A seek to a negative offset fails. A seek to 3 followed by SetEndOfFile truncates the file to
  // 3 bytes.
  EXPECT_FALSE(SetFilePointerEx(h, -1, &pos, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetFilePointerEx(h, 3, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size, 3);
  CloseHandle(h);
  // A second close of the same handle fails, and a handle opened only for reading refuses writes
  // with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE reader = Open("K:\\rw.bin", R, SR);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
}

// Every handle moves its own file pointer, also over one file; a write past the end leaves
// zeros before it, and the pointer stays where it was moved even past the end.
TEST_F(SimTest, EachHandleKeepsItsOwnFilePointer) {
  HANDLE a = Open("K:\\p.bin", RW, SRW, CREATE_NEW);
  HANDLE b = Open("K:\\p.bin", RW, SRW);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  LONGLONG pos = -1;
  ASSERT_TRUE(WriteFile(a, "abcdef", 6, &n, nullptr));
  // Trace: a writes "abcdef" and stands at 6. b, still at 0, overwrites the first two bytes and
  // stands at 2, then reads "cde" and stands at 5. Moving 4 on puts b at 9 while the size stays 6.
  // The write of "!" at 9 fills offsets 6 to 8 with zeros, giving 10 bytes.
  ASSERT_TRUE(WriteFile(b, "XY", 2, &n, nullptr)); // b still stands at 0
  ASSERT_TRUE(SetFilePointerEx(a, 0, &pos, FILE_CURRENT));
  EXPECT_EQ(pos, 6);
  ASSERT_TRUE(SetFilePointerEx(b, 0, &pos, FILE_CURRENT));
  EXPECT_EQ(pos, 2);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(b, buffer, 3, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "cde");
  ASSERT_TRUE(SetFilePointerEx(b, 4, &pos, FILE_CURRENT)); // past the end, nothing written yet
  EXPECT_EQ(pos, 9);
  LONGLONG size = 0;
  ASSERT_TRUE(GetFileSizeEx(b, &size));
  EXPECT_EQ(size, 6);
  ASSERT_TRUE(ReadFile(b, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(WriteFile(b, "!", 1, &n, nullptr));
  EXPECT_EQ(Read(K("p.bin")), std::string("XYcdef\0\0\0!", 10));
  // The file now holds 10 bytes, so 3 back from its end is 7, and SetEndOfFile there keeps
  // "XYcdef" and one zero. From 7, moving back 8 would reach -1 and fails; move method 7 is no
  // valid method.
  ASSERT_TRUE(SetFilePointerEx(a, -3, &pos, FILE_END));
  EXPECT_EQ(pos, 7);
  ASSERT_TRUE(SetEndOfFile(a));
  EXPECT_EQ(Read(K("p.bin")), std::string("XYcdef\0", 7));
  ASSERT_TRUE(ReadFile(a, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetFilePointerEx(a, -8, &pos, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(SetFilePointerEx(a, 0, &pos, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(SetFilePointerEx(a, 0, &pos, FILE_CURRENT)); // failed moves leave it be
  EXPECT_EQ(pos, 7);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(SimTest, AttributesReadOnlyOnTheWriteBitOthersKept) {
  Put("a.txt");
  std::filesystem::create_directories(K("dir"));
  // A file made on the host reads as archive only, and a host folder reads as directory only.
  EXPECT_EQ(GetFileAttributesA("K:\\a.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA("K:\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(SetFileAttributesA("K:\\a.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesA("K:\\A.TXT"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // Setting read-only clears the owner's write bit of the host file, while hidden and system are
  // kept by the simulated machine alone.
  struct stat st {};
  ASSERT_EQ(::stat(K("a.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IWUSR);
  // A read-only file cannot be written, truncated or deleted.
  EXPECT_EQ(Open("K:\\a.txt", W, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("K:\\a.txt", R, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("K:\\a.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE reader = Open("K:\\a.txt", R, SR);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  // FILE_ATTRIBUTE_NORMAL clears every bit and reads back as itself; the file can be deleted again
  // only after that.
  ASSERT_TRUE(SetFileAttributesA("K:\\a.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("K:\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA("K:\\a.txt"));
  // A new file carries the archive bit.
  HANDLE h = Open("K:\\new.txt", W, 0, CREATE_NEW);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("K:\\new.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA("K:\\gone.txt"), INVALID_FILE_ATTRIBUTES);
}

// One search result. The DOS date and time come from the last-write time after conversion to local
// time.
struct Found {
  std::string name;
  DWORD attributes;
  ULONGLONG size;
  WORD dosDate, dosTime;
};

// Collects every result. error receives ERROR_NO_MORE_FILES after a full listing, or the reason
// FindFirstFileA failed, in which case there is no handle to close. A null error pointer skips
// both reports.
std::vector<Found> Search(const char* pattern, DWORD* error = nullptr) {
  std::vector<Found> found;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern, &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (error)
      *error = GetLastError();
    return found;
  }
  do {
    FILETIME local{};
    Found f{data.cFileName, data.dwFileAttributes, FindDataSize(data), 0, 0};
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &f.dosDate, &f.dosTime);
    found.push_back(f);
  } while (FindNextFileA(h, &data));
  if (error)
    *error = GetLastError();
  FindClose(h);
  return found;
}

TEST_F(SimTest, FindFirstNextGivesAttributesSizesAndDosTimes) {
  Put("Dir/b.TXT", std::string(70000, 'b'));
  Put("Dir/a.txt", "aa");
  Put("Dir/c.dat", "c");
  std::filesystem::create_directories(K("Dir/Sub"));
  ASSERT_TRUE(SetFileAttributesA("K:\\Dir\\c.dat", FILE_ATTRIBUTE_HIDDEN));
  // 2024-03-05 14:37:42 local time on a.txt.
  SYSTEMTIME t{2024, 3, 0, 5, 14, 37, 42, 0};
  FILETIME local{}, utc{};
  ASSERT_TRUE(SystemTimeToFileTime(&t, &local));
  // Stored as UTC so that Search, which converts back to local time, gets the same fields.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  HANDLE h = Open("K:\\Dir\\a.txt", W, 0);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
  CloseHandle(h);

  DWORD error = 0;
  // The folder is named in lower case and still found. Results come in case-insensitive name order
  // after "." and "..", so "Sub" follows "c.dat".
  std::vector<Found> all = Search("K:\\dir\\*", &error);
  EXPECT_EQ(error, ERROR_NO_MORE_FILES);
  std::vector<std::string> names;
  for (const auto& f : all)
    names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "b.TXT", "c.dat", "Sub"}));
  EXPECT_EQ(all[2].size, 2u);
  // DOS date: years since 1980 in bits 9 to 15, the month in bits 5 to 8, the day in bits 0 to 4.
  // DOS time: the hour in bits 11 to 15, the minute in bits 5 to 10, and the seconds halved in
  // bits 0 to 4, so 42 seconds is stored as 21.
  EXPECT_EQ(all[2].dosDate, WORD(((2024 - 1980) << 9) | (3 << 5) | 5));
  EXPECT_EQ(all[2].dosTime, WORD((14 << 11) | (37 << 5) | 21));
  EXPECT_EQ(all[3].size, 70000u);
  EXPECT_EQ(all[4].attributes, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(all[5].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(all[0].attributes, FILE_ATTRIBUTE_DIRECTORY); // ".", the folder itself
  EXPECT_EQ(all[1].attributes, FILE_ATTRIBUTE_DIRECTORY); // "..", its parent

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    // ERROR_FILE_NOT_FOUND means the folder exists but nothing in it matches; ERROR_PATH_NOT_FOUND
    // means a folder on the way is missing or is a file. "*." matches only names without an
    // extension. "Sub\.." names its parent and answers with the parent's stored spelling.
    DWORD error;
  } cases[] = {
      {"K:\\Dir\\*.txt", {"a.txt", "b.TXT"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\?.dat", {"c.dat"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\*.*", {".", "..", "a.txt", "b.TXT", "c.dat", "Sub"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\*.", {".", "..", "Sub"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\B.txt", {"b.TXT"}, ERROR_NO_MORE_FILES}, // no wildcard: the stored spelling
      {"K:\\Dir\\*.zip", {}, ERROR_FILE_NOT_FOUND},
      {"K:\\NoDir\\*", {}, ERROR_PATH_NOT_FOUND},
      {"K:\\dir\\sub", {"Sub"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\missing.txt", {}, ERROR_FILE_NOT_FOUND},
      {"K:\\NoDir\\a.txt", {}, ERROR_PATH_NOT_FOUND},
      {"K:\\Dir\\a.txt\\x", {}, ERROR_PATH_NOT_FOUND}, // a file for a folder
      {"K:\\Dir\\Sub\\..", {"Dir"}, ERROR_NO_MORE_FILES},
      {"K:\\Dir\\a.txt\\.", {}, ERROR_PATH_NOT_FOUND},
      {"K:\\Dir\\a|b", {}, ERROR_FILE_NOT_FOUND},
      {"K:\\Dir.txt", {}, ERROR_FILE_NOT_FOUND},
      {"K:\\*", {"Dir"}, ERROR_NO_MORE_FILES}, // a root lists no "." or ".."
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> got;
    // Search sets error on both of its ends, so the value left over from the previous case never
    // leaks into this check.
    for (const auto& f : Search(c.pattern, &error))
      got.push_back(f.name);
    EXPECT_EQ(got, c.names);
    EXPECT_EQ(error, c.error);
  }
}

// Handles opened, used and closed on several threads at once each stay their own file's, and a
// closed handle is refused.
TEST_F(SimTest, HandlesOfSeveralThreadsStayTheirOwn) {
  constexpr int kThreads = 8, kRounds = 50;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&wrong, t] {
      const std::string name = "K:\\t" + std::to_string(t) + ".bin";
      for (int r = 0; r < kRounds; ++r) {
        const std::string bytes = std::to_string(t) + ":" + std::to_string(r);
        HANDLE h = Open(name.c_str(), RW, 0, CREATE_ALWAYS);
        DWORD n = 0;
        char back[32] = {};
        const bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr) &&
                        SetFilePointerEx(h, 0, nullptr, FILE_BEGIN) && ReadFile(h, back, sizeof back, &n, nullptr) &&
                        std::string(back, n) == bytes && CloseHandle(h) && !CloseHandle(h) &&
                        GetLastError() == ERROR_INVALID_HANDLE;
        if (!ok)
          ++wrong;
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SimTest, MoveCopyAndFolderErrors) {
  Put("src.txt", "payload");
  Put("other.txt", "other");
  // MoveFileA does not replace and fails with ERROR_ALREADY_EXISTS; MoveFileExW with
  // MOVEFILE_REPLACE_EXISTING overwrites the target.
  EXPECT_FALSE(MoveFileA("K:\\src.txt", "K:\\other.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::u16string from = u"K:\\src.txt", to = u"K:\\other.txt";
  EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(K("other.txt")), "payload");
  // A change of case only renames.
  EXPECT_TRUE(MoveFileA("K:\\other.txt", "K:\\OTHER.TXT"));
  EXPECT_TRUE(std::filesystem::exists(K("OTHER.TXT")));
  EXPECT_FALSE(std::filesystem::exists(K("other.txt")));
  // Across drives (different host folders) a file is copied.
  EXPECT_TRUE(MoveFileA("K:\\OTHER.TXT", "C:\\moved.txt"));
  EXPECT_EQ(Read(sim::DefaultCFolder() + "/moved.txt"), "payload");
  EXPECT_TRUE(CopyFileA("C:\\moved.txt", "K:\\copy.txt", 1));
  // CopyFileA with its fail-if-exists argument set refuses an existing target with
  // ERROR_FILE_EXISTS, a different code from the one MoveFileA gives.
  EXPECT_FALSE(CopyFileA("C:\\moved.txt", "K:\\copy.txt", 1));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileA("C:\\none.txt", "K:\\copy2.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(CreateDirectoryA("K:\\D", nullptr));
  // Folder names also match without case. RemoveDirectoryA refuses a folder that still holds a
  // file, and refuses a file with ERROR_DIRECTORY. After the folder is gone, a name inside it
  // answers ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryA("k:\\d", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("K:\\X\\Y", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Put("D/f.txt");
  EXPECT_FALSE(RemoveDirectoryA("K:\\D"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryA("K:\\D\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileA("K:\\D\\F.TXT"));
  EXPECT_TRUE(RemoveDirectoryA("K:\\d"));
  EXPECT_FALSE(DeleteFileA("K:\\D\\F.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Writes count bytes in blocks; answers the bytes written and the last error.
std::pair<ULONGLONG, DWORD> Fill(const char* name, ULONGLONG count, DWORD block) {
  HANDLE h = Open(name, W, 0, CREATE_ALWAYS);
  // EXPECT rather than ASSERT, because this helper returns a value.
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<char> data(block, 'z');
  ULONGLONG total = 0;
  DWORD error = 0;
  while (total < count) {
    // Each write asks for a block or what remains. For example, 1000 bytes in blocks of 300 are
    // asked as 300, 300, 300 and 100.
    DWORD n = 0, want = DWORD(std::min<ULONGLONG>(block, count - total));
    BOOL ok = WriteFile(h, data.data(), want, &n, nullptr);
    // The count of a failed write is still added, so the total shows what fit before the failure.
    total += n;
    if (!ok) {
      error = GetLastError();
      break;
    }
  }
  CloseHandle(h);
  return {total, error};
}

TEST_F(SimTest, FreeSpaceLimitIsExactToTheByte) {
  sim::SetFreeSpaceLimit('K', 65536);
  ULONGLONG available = 0, total = 0, free = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA("K:\\", &available, &total, &free));
  EXPECT_EQ(available, 65536u);
  EXPECT_EQ(free, 65536u);
  struct Case {
    ULONGLONG write;
    ULONGLONG written;
    DWORD error;
  } cases[] = {
      {65536, 65536, 0},             // exactly fills the drive
      {65537, 65536, ERROR_DISK_FULL}, // one byte too many: what fits, then the failure
      {1000, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    auto [written, error] = Fill("K:\\fill.bin", c.write, 4096);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::filesystem::file_size(K("fill.bin")), c.written);
    ASSERT_TRUE(DeleteFileA("K:\\fill.bin")); // gives the space back
  }
  Fill("K:\\keep.bin", 60000, 60000);
  ASSERT_TRUE(GetDiskFreeSpaceExA("K:\\", &available, nullptr, nullptr));
  // 65536 less the 60000 bytes kept leaves 5536.
  EXPECT_EQ(available, 5536u);
  // Overwriting in place takes no space; growing does.
  HANDLE h = Open("K:\\keep.bin", W, 0);
  DWORD n = 0;
  std::vector<char> data(8000, 'q');
  // The 8000 bytes written from the start overwrite existing ones and cost nothing. Growing the
  // file to 70000 would need 10000 more bytes than the 5536 left, so SetEndOfFile fails.
  EXPECT_TRUE(WriteFile(h, data.data(), 8000, &n, nullptr));
  ASSERT_TRUE(SetFilePointerEx(h, 70000, nullptr, FILE_BEGIN));
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  CloseHandle(h);
  sim::ClearFreeSpaceLimit('K');
  ASSERT_TRUE(GetDiskFreeSpaceExA("K:\\", &available, nullptr, nullptr));
  EXPECT_GT(available, 5536u);
  // A drive that does not exist has no free space to report.
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &available, nullptr, nullptr));
}

TEST_F(SimTest, FaultInjection) {
  Put("locked.txt");
  // The fault matches its path without regard to case.
  sim::FailOpen("k:\\LOCKED.txt", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("K:\\locked.txt", R, SR), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The write reports success but only 100 of the 1000 bytes written.
  sim::ShortWrites("K:\\short.bin", 100);
  HANDLE h = Open("K:\\short.bin", W, 0, CREATE_ALWAYS);
  std::vector<char> data(1000, 's');
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, data.data(), 1000, &n, nullptr));
  EXPECT_EQ(n, 100u);
  CloseHandle(h);

  // The 1500-byte budget counts writes on every drive. C: takes 1000, so K: gets 500 of its 1000
  // in 300-byte blocks before ERROR_DISK_FULL. ClearFaults then lifts the budget and the open
  // fault together.
  sim::DiskFullAfter(1500);
  auto [written, error] = Fill("C:\\a.bin", 1000, 1000);
  EXPECT_EQ(written, 1000u);
  std::tie(written, error) = Fill("K:\\b.bin", 1000, 300);
  EXPECT_EQ(written, 500u);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  sim::ClearFaults();
  std::tie(written, error) = Fill("K:\\b.bin", 1000, 1000);
  EXPECT_EQ(written, 1000u);
  EXPECT_NE(Open("K:\\locked.txt", R, SR), INVALID_HANDLE_VALUE);
}

TEST_F(SimTest, TemporaryNames) {
  char folder[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, folder);
  ASSERT_GT(n, 0u);
  // The temp path ends in a backslash and names a folder that exists.
  EXPECT_EQ(folder[n - 1], '\\');
  EXPECT_NE(GetFileAttributesA(folder), INVALID_FILE_ATTRIBUTES);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    // With 0 for the unique number, each call makes a new empty file named the folder, the prefix,
    // then a part of its own, and ".tmp". The 20 distinct names confirm no name is handed out
    // twice.
    ASSERT_NE(GetTempFileNameA(folder, "FCX", 0, name), 0u);
    std::string s = name;
    EXPECT_EQ(s.rfind(std::string(folder) + "FCX", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 4), ".tmp");
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES); // created, empty
    names.insert(s);
  }
  EXPECT_EQ(names.size(), 20u);
  // The new temp folder is reported with a trailing backslash added. A folder that does not exist
  // makes GetTempFileNameA answer 0 with ERROR_DIRECTORY.
  sim::SetTempFolder("K:\\tmp");
  ASSERT_TRUE(CreateDirectoryA("K:\\tmp", nullptr));
  n = GetTempPathA(MAX_PATH, folder);
  EXPECT_STREQ(folder, "K:\\tmp\\");
  char name[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA("K:\\missing", "FC", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// A path whose last name is a device name names the device, whatever the folder holds; a path in
// the literal form (with the "\\?\" prefix) names the file.
TEST_F(SimTest, DeviceNamesOpenTheDeviceUnlessInTheLiteralForm) {
  Put("d/nul.txt", "twenty-one bytes here");
  // Host files exist under every one of these names, so a device open is told apart by reading no
  // bytes.
  for (const char* name : {"COM1", "aux.log", "Lpt1", "prn.txt", "COM10", "com0", "conx"})
    Put(std::string("d/") + name, "file");
  struct Case {
    const char* path;
    // The device is read from the part of the last name before its first dot, with trailing spaces
    // ignored and case ignored. AUX answers as COM1 and PRN as LPT1; COM10, com0 and conx are
    // plain files. A missing folder or an unknown drive still reaches the device.
    const char* device; // null: the file
  } cases[] = {
      {"K:\\d\\nul.txt", "NUL"},          {"\\\\?\\K:\\d\\nul.txt", nullptr}, {"K:\\d\\COM1", "COM1"},
      {"K:\\d\\aux.log", "COM1"},         {"K:\\D\\lpt1", "LPT1"},           {"K:\\d\\prn.txt", "LPT1"},
      {"K:\\d\\COM1 .txt", "COM1"},       {"K:\\d\\com1. .tar.gz", "COM1"},   {"K:\\d\\LPT9 ", "LPT9"},
      {"K:\\missing\\com3", "COM3"},      {"Q:\\nul", "NUL"},                 {"K:\\d\\COM10", nullptr},
      {"K:\\d\\com0", nullptr},           {"K:\\d\\conx", nullptr},           {"\\\\?\\K:\\d\\COM1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Counted for the expected device, or for NUL when the row names a file, so a file row can
    // show that no NUL open slipped in.
    const sim::DeviceUse before = sim::DeviceUseOf(c.device ? c.device : "NUL");
    HANDLE h = Open(c.path, RW, SRW, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[64];
    DWORD got = 0, put = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_TRUE(WriteFile(h, "abc", 3, &put, nullptr));
    EXPECT_EQ(put, 3u);
    CloseHandle(h);
    // Both a device path and a file path report the archive bit alone.
    EXPECT_EQ(GetFileAttributesA(c.path), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    if (!c.device) {
      EXPECT_GT(got, 0u) << "the file reads its bytes";
      EXPECT_EQ(sim::DeviceUseOf("NUL").opens, before.opens);
      continue;
    }
    EXPECT_EQ(got, 0u) << "a device has nothing to read";
    const sim::DeviceUse after = sim::DeviceUseOf(c.device);
    EXPECT_EQ(after.opens, before.opens + 1);
    // A port records the bytes written to it, while NUL records nothing.
    EXPECT_EQ(after.received, before.received + (std::strcmp(c.device, "NUL") == 0 ? "" : "abc"));
  }
  // The console does not open; a folder of a device's name is no device.
  for (const char* console : {"K:\\d\\CON", "K:\\d\\conin$", "K:\\d\\CONOUT$.txt"}) {
    // The console names are refused even with OPEN_ALWAYS, answering ERROR_INVALID_HANDLE.
    EXPECT_EQ(Open(console, RW, SRW, OPEN_ALWAYS), INVALID_HANDLE_VALUE) << console;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << console;
  }
  // A folder of a device's name is made with a trailing backslash, and files inside it are
  // ordinary files.
  ASSERT_TRUE(CreateDirectoryA("K:\\d\\con\\", nullptr));
  HANDLE inside = Open("K:\\d\\con\\x.txt", W, 0, CREATE_NEW);
  EXPECT_NE(inside, INVALID_HANDLE_VALUE);
  CloseHandle(inside);
  EXPECT_TRUE(std::filesystem::exists(K("d/con/x.txt")));
}

TEST_F(SimTest, DevicesTakeNoFile) {
  Put("d/a.txt", "the file's bytes");
  // A port takes a file moved onto it, which is gone; NUL and the console take none.
  EXPECT_FALSE(MoveFileExW(u"K:\\d\\a.txt", u"K:\\d\\nul", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_BAD_DEV_TYPE);
  EXPECT_FALSE(MoveFileExW(u"K:\\d\\a.txt", u"K:\\d\\Con.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(std::filesystem::exists(K("d/a.txt")));
  // A move onto a port name sends the file's bytes to the port, removes the source and leaves no
  // file of that name.
  EXPECT_TRUE(MoveFileExW(u"K:\\d\\a.txt", u"K:\\d\\lpt2.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(sim::DeviceUseOf("LPT2").received, "the file's bytes");
  EXPECT_FALSE(std::filesystem::exists(K("d/a.txt")));
  EXPECT_FALSE(std::filesystem::exists(K("d/lpt2.txt")));
  // A port cannot be made anew, deleted, nor made a folder.
  EXPECT_EQ(Open("K:\\d\\COM2", W, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(DeleteFileA("K:\\d\\com2"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectoryA("K:\\d\\aux", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(std::filesystem::exists(K("d/aux")));
  // The \\?\ form makes and moves the file of that name.
  HANDLE made = CreateFileW(u"\\\\?\\K:\\d\\COM2", W, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  // No replace flag is needed, since no file named nul exists yet. The port's count of opens stays
  // 0.
  EXPECT_TRUE(MoveFileExW(u"\\\\?\\K:\\d\\COM2", u"\\\\?\\K:\\d\\nul", 0));
  EXPECT_TRUE(std::filesystem::exists(K("d/nul")));
  EXPECT_EQ(sim::DeviceUseOf("COM2").opens, 0u);
}

TEST_F(SimTest, ResetClosesHandlesAndForgetsDrives) {
  Put("h.txt");
  HANDLE h = Open("K:\\h.txt", RW, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  sim::Reset();
  // 'K' - 'A' is 10, so bit 10 of the mask is drive K:. Reset drops the drive and invalidates the
  // handle still open, so closing it fails.
  EXPECT_EQ(GetLogicalDrives() & (1u << ('K' - 'A')), 0u);
  EXPECT_FALSE(CloseHandle(h));
}

} // namespace
