// Moving a file onto another (MoveFileExW with MOVEFILE_REPLACE_EXISTING), as extraction puts a
// decoded file in the place of the one it replaces: the same answers on the stand-in and on
// Windows (this program also runs under Wine), through the platform's calls only.
#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"

namespace {

using namespace platform;

std::u16string TempFolder() {
  WCHAR buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  return std::u16string(buffer, n) + u"kit-replace\\";
}

void Put(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// The file's bytes, or "<missing>".
std::string Get(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return "<missing>";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ReadFile(h, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(h);
  bytes.resize(read);
  return bytes;
}

enum class Target { Missing, Plain, ReadOnly, Hidden, HeldOpen, Folder };
enum class Source { Closed, HeldOpen };

TEST(ReplacingAFile, AnswersAsWindowsDoes) {
  struct Row {
    const char* what;
    Target target;
    Source source;
    DWORD flags;
    bool moved;
    DWORD error; // when not moved
  } rows[] = {
      {"onto nothing", Target::Missing, Source::Closed, MOVEFILE_REPLACE_EXISTING, true, 0},
      {"onto a file", Target::Plain, Source::Closed, MOVEFILE_REPLACE_EXISTING, true, 0},
      {"onto a hidden file", Target::Hidden, Source::Closed, MOVEFILE_REPLACE_EXISTING, true, 0},
      // Windows refuses this, and so does the call everywhere (Wine 8 by itself replaces the
      // file). Extraction clears the read-only bit before it moves.
      {"onto a read-only file", Target::ReadOnly, Source::Closed, MOVEFILE_REPLACE_EXISTING, false,
       ERROR_ACCESS_DENIED},
      {"onto a file held open", Target::HeldOpen, Source::Closed, MOVEFILE_REPLACE_EXISTING, false,
       ERROR_ACCESS_DENIED},
      {"onto a folder", Target::Folder, Source::Closed, MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
      {"onto a file, not allowed to replace", Target::Plain, Source::Closed, 0, false, ERROR_ALREADY_EXISTS},
      {"a file held open", Target::Plain, Source::HeldOpen, MOVEFILE_REPLACE_EXISTING, false, ERROR_SHARING_VIOLATION},
  };
  const std::u16string folder = TempFolder();
  const std::u16string from = folder + u"new.tmp", to = folder + u"target.db";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(to.c_str());
    RemoveDirectoryW(to.c_str());
    DeleteFileW(from.c_str());
    RemoveDirectoryW(folder.c_str());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    Put(from, "decoded");
    // The new file's time is set before it is moved: the move keeps it.
    HANDLE h = CreateFileW(from.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME when{0x12345678u, 0x01D00000u};
    SetFileTime(h, nullptr, nullptr, &when);
    CloseHandle(h);

    if (r.target == Target::Folder)
      ASSERT_TRUE(CreateDirectoryW(to.c_str(), nullptr));
    else if (r.target != Target::Missing)
      Put(to, "intact");
    if (r.target == Target::ReadOnly)
      SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_READONLY);
    if (r.target == Target::Hidden)
      SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_HIDDEN);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (r.target == Target::HeldOpen)
      held = CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (r.source == Source::HeldOpen)
      held = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);

    SetLastError(0);
    const BOOL moved = MoveFileExW(from.c_str(), to.c_str(), r.flags);
    const DWORD error = GetLastError();
    if (held != INVALID_HANDLE_VALUE)
      CloseHandle(held);

    EXPECT_EQ(moved != 0, r.moved);
    if (!r.moved) {
      EXPECT_EQ(error, r.error);
      EXPECT_EQ(Get(from), "decoded") << "the new file stays";
      if (r.target != Target::Folder) {
        EXPECT_EQ(Get(to), "intact") << "the file stays as it was";
      }
      continue;
    }
    EXPECT_EQ(Get(to), "decoded");
    EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
    HANDLE in = CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written{};
    GetFileTime(in, nullptr, nullptr, &written);
    CloseHandle(in);
    EXPECT_EQ(written.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(written.dwHighDateTime, when.dwHighDateTime);
    EXPECT_EQ(GetFileAttributesW(to.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u)
        << "the new file's attributes, not the old one's";
  }
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(to.c_str());
  RemoveDirectoryW(to.c_str());
  DeleteFileW(from.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
