// Holds every file under a folder open with no sharing, as another program that has them in use
// does (a second copy of the product, a virus scan), so that opening them fails with a sharing
// violation. Once all are open it writes their number to a mark file; it lets them go when a
// release file appears, or after two minutes.
// Usage: file_holder FOLDER MARK_FILE RELEASE_FILE
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kLongestHoldMs = 120 * 1000;
constexpr DWORD kPollMs = 100;

void HoldFilesUnder(const std::wstring& folder, std::vector<HANDLE>& held) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..")
      continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      HoldFilesUnder(path, held);
      continue;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      held.push_back(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool WriteMark(const std::wstring& mark, size_t count) {
  const std::string text = std::to_string(count) + "\r\n";
  HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  return ok;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4)
    return 2;
  std::vector<HANDLE> held;
  HoldFilesUnder(argv[1], held);
  if (held.empty() || !WriteMark(argv[2], held.size()))
    return 1;
  for (DWORD waited = 0; waited < kLongestHoldMs; waited += kPollMs) {
    if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES)
      break;
    Sleep(kPollMs);
  }
  for (HANDLE file : held)
    CloseHandle(file);
  LocalFree(argv);
  return 0;
}
