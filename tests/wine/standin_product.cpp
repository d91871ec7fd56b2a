// Stands in for the product's main program on the demo drive. It appends, to "started.txt"
// beside itself, one line with its current folder and one with its command line, so that the
// suite can see how it was started. Started with "wait" it stays, with a hidden window, until
// it is closed or a minute has passed; otherwise it ends at once.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kStayMs = 60 * 1000;

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

void Record() {
  wchar_t cwd[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring text = L"cwd=" + std::wstring(cwd) + L"\r\ncmdline=" + GetCommandLineW() + L"\r\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  utf8.pop_back();
  HANDLE f = CreateFileW((OwnFolder() + L"started.txt").c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(f);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdline, int) {
  Record();
  if (!strstr(cmdline, "wait"))
    return 0;
  HWND hwnd = CreateWindowW(L"STATIC", L"QELKorvella stand-in", WS_OVERLAPPED, 0, 0, 10, 10,
                            nullptr, nullptr, instance, nullptr);
  SetTimer(hwnd, 1, kStayMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER)
      break;
    DispatchMessageW(&msg);
  }
  return 0;
}
