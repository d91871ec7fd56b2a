// A tiny Win32 program that gives the UI driver what the kit's programs give it: a captioned
// top-level window, controls named by a "KitName" property, a main menu with a radio submenu,
// a drop-down list, hidden and disabled controls, and real message boxes. The driver's own
// test runs against it.
#include <windows.h>

#include <string>

namespace {

enum : UINT {
  kIdHello = 101,
  kIdToggle = 102,
  kIdConfirm = 103,
  kIdDrives = 104,
  kIdState = 105,
  kIdSpare = 106,
  kIdEnglish = 201,
  kIdItalian = 202,
  kIdExit = 203,
};

HWND gHello, gToggle, gConfirm, gDrives, gState, gSpare;
HMENU gLanguages;

void Name(HWND hwnd, const char *name) {
  SetPropA(hwnd, "KitName", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA(name))));
}

HWND Child(HWND parent, const char *cls, const char *text, DWORD style, int x, int y, int w, int h,
           UINT id, const char *name) {
  HWND hwnd = CreateWindowA(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  Name(hwnd, name);
  return hwnd;
}

void SetLanguage(bool english) {
  SetWindowTextA(gHello, english ? "Greet" : "Saluta");
  SetWindowTextA(gToggle, english ? "Toggle" : "Cambia");
  CheckMenuRadioItem(gLanguages, kIdEnglish, kIdItalian, english ? kIdEnglish : kIdItalian,
                     MF_BYCOMMAND);
}

void OnCommand(HWND hwnd, UINT id, UINT code) {
  switch (id) {
  case kIdHello:
    MessageBoxA(hwnd, "Hello from the sample", "Sample", MB_OK);
    SetWindowTextA(gState, "greeted");
    break;
  case kIdToggle:
    ShowWindow(gSpare, IsWindowVisible(gSpare) ? SW_HIDE : SW_SHOW);
    EnableWindow(gConfirm, !IsWindowEnabled(gConfirm));
    break;
  case kIdConfirm: {
    char drive[64] = "";
    GetWindowTextA(gDrives, drive, sizeof drive);
    std::string text = std::string("Chosen: ") + drive;
    int answer = MessageBoxA(hwnd, text.c_str(), "Confirm", MB_YESNO);
    SetWindowTextA(gState, answer == IDYES ? "yes" : "no");
    break;
  }
  case kIdDrives:
    if (code == CBN_SELCHANGE)
      SetWindowTextA(gState, "selection changed");
    break;
  case kIdEnglish:
  case kIdItalian:
    SetLanguage(id == kIdEnglish);
    break;
  case kIdExit:
    DestroyWindow(hwnd);
    break;
  }
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_COMMAND:
    OnCommand(hwnd, LOWORD(wp), HIWORD(wp));
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND)
    return SendMessageA(GetParent(hwnd), msg, wp, lp);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HMENU BuildMenu() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  gLanguages = CreatePopupMenu();
  AppendMenuA(gLanguages, MF_STRING, kIdEnglish, "English");
  AppendMenuA(gLanguages, MF_STRING, kIdItalian, "Italiano");
  AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(gLanguages), "&Language");
  AppendMenuA(file, MF_STRING, kIdExit, "E&xit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  return bar;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "KitSampleWindow";
  RegisterClassA(&wc);
  wc.lpfnWndProc = PanelProc;
  wc.lpszClassName = "KitSamplePanel";
  RegisterClassA(&wc);

  HWND main = CreateWindowA("KitSampleWindow", "Kit Sample 1.00",
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 40, 40, 300, 220, nullptr,
                            BuildMenu(), instance, nullptr);
  // Controls live on a panel, as the kit's forms put them; the panel hands their
  // notifications up to the main window.
  HWND panel = Child(main, "KitSamplePanel", "", 0, 0, 0, 300, 200, 0, "Panel");
  gHello = Child(panel, "BUTTON", "Saluta", BS_PUSHBUTTON, 10, 10, 120, 30, kIdHello, "BtnHello");
  gToggle = Child(panel, "BUTTON", "Cambia", BS_PUSHBUTTON, 140, 10, 120, 30, kIdToggle, "BtnToggle");
  gConfirm = Child(panel, "BUTTON", "Conferma", BS_PUSHBUTTON, 140, 50, 120, 30, kIdConfirm, "BtnConfirm");
  gSpare = Child(panel, "BUTTON", "Spare", BS_PUSHBUTTON, 10, 50, 120, 30, kIdSpare, "BtnSpare");
  gDrives = Child(panel, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 10, 90, 120,
                  120, kIdDrives, "CbDrives");
  for (const char *item : {"a: []", "c: [system]", "k: [KORVELLA]"})
    SendMessageA(gDrives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageA(gDrives, CB_SETCURSEL, 0, 0);
  gState = Child(panel, "STATIC", "idle", SS_CENTER, 10, 130, 250, 20, kIdState, "LblState");
  SetLanguage(false);
  ShowWindow(main, show);
  UpdateWindow(main);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
