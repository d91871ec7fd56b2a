// A scratch folder for the class-library tests, in the system's temporary folder (a host
// folder natively, the prefix's temporary folder under Wine), removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "classlib/SysUtils.h"
#include "platform/Files.h"
#include "platform/Processes.h"

// Each test gets a fresh folder in the system's temporary folder, named after the process id and a
// counter, so that two test processes, or two tests in one process, never share a folder; TearDown
// deletes the folder and everything in it.
class CoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    char temp[platform::MAX_PATH];
    platform::GetTempPathA(platform::MAX_PATH, temp);
    static int counter = 0;
    // The temporary path ends in a backslash, so the name joins it directly: with temp "C:\Temp\",
    // process 42 and the first test, dir_ is "C:\Temp\kit-core-42-1\".
    dir_ = Format("%skit-core-%u-%d\\", temp, unsigned(platform::GetCurrentProcessId()), ++counter);
    ASSERT_TRUE(ForceDirectories(dir_)) << dir_;
  }
  void TearDown() override { RemoveTree(dir_); }

  AnsiString Path(const AnsiString& name) const { return dir_ + name; }

  // Expects a folder ending in a backslash. Files go first and subfolders recurse, so the folder
  // is empty when it is removed; the trailing backslash is dropped before RemoveDirectoryA.
  static void RemoveTree(const AnsiString& folder) {
    platform::WIN32_FIND_DATAA data;
    platform::HANDLE h = platform::FindFirstFileA((folder + "*").c_str(), &data);
    if (h != platform::INVALID_HANDLE_VALUE) {
      do {
        AnsiString name = data.cFileName;
        // Without skipping these two entries the walk would recurse into the same folder, or its
        // parent, again.
        if (name == "." || name == "..")
          continue;
        if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(folder + name + "\\");
        } else {
          // Clears a read-only flag so that DeleteFileA can remove the file.
          platform::SetFileAttributesA((folder + name).c_str(), platform::FILE_ATTRIBUTE_NORMAL);
          platform::DeleteFileA((folder + name).c_str());
        }
      } while (platform::FindNextFileA(h, &data));
      platform::FindClose(h);
    }
    platform::RemoveDirectoryA(ExcludeTrailingBackslash(folder).c_str());
  }

  AnsiString dir_;
};
