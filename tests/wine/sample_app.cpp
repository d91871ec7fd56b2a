// A tiny Win32 program that gives the UI driver what the kit's programs give it: a captioned
// top-level window, controls named by a "KitName" property, a main menu with a radio submenu,
// a drop-down list, hidden and disabled controls, real message boxes (one of them with a path
// too long for the screen, as the system shows it), a report list view, an
// edit, a memo, a combo box with an edit field, a check box and the common Open and Save As
// dialogs. Each notification the controls send shows in a label, so the driver's own test
// (driver-check.sh) sees that its input reached the program as a user's would.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

namespace {

enum : UINT {
  kIdHello = 101,
  kIdToggle = 102,
  kIdConfirm = 103,
  kIdDrives = 104,
  kIdState = 105,
  kIdSpare = 106,
  kIdRows = 107,
  kIdName = 108,
  kIdModel = 109,
  kIdKeep = 110,
  kIdNotes = 111,
  kIdOpen = 112,
  kIdSave = 113,
  kIdListLog = 114,
  kIdLong = 115,
  kIdEnglish = 201,
  kIdItalian = 202,
  kIdExit = 203,
};

HWND gHello, gToggle, gConfirm, gDrives, gState, gSpare;
HWND gRows, gName, gModel, gKeep, gNotes, gListLog;
HMENU gLanguages;
int gNameChanges = 0, gKeepClicks = 0;
std::wstring gListEvents; // "+N" for a row selected, "-N" deselected, "cN" a column clicked

struct SampleRow {
  const wchar_t *name, *size, *hidden;
};
std::vector<SampleRow> gRowData = {
    {L"alpha", L"10", L"first"}, {L"beta", L"20", L"second"}, {L"gamma", L"30", L"third"}};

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

std::wstring TextOf(HWND hwnd) {
  std::vector<wchar_t> buf(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  GetWindowTextW(hwnd, buf.data(), int(buf.size()));
  return buf.data();
}

void Report(const std::wstring &text) { SetWindowTextW(gState, text.c_str()); }

void LogListEvent(const std::wstring &event) {
  gListEvents += (gListEvents.empty() ? L"" : L" ") + event;
  SetWindowTextW(gListLog, gListEvents.c_str());
}

void FillRows() {
  SendMessageW(gRows, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < gRowData.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = int(i);
    item.pszText = const_cast<wchar_t *>(gRowData[i].name);
    SendMessageW(gRows, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const wchar_t *subs[] = {gRowData[i].size, gRowData[i].hidden};
    for (int k = 0; k < 2; ++k) {
      LVITEMW sub{};
      sub.iSubItem = k + 1;
      sub.pszText = const_cast<wchar_t *>(subs[k]);
      SendMessageW(gRows, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
    }
  }
}

// Three columns, the last one hidden (width 0), as the kit's lists hide their key columns.
void MakeColumns() {
  const struct {
    const wchar_t *caption;
    int width;
  } columns[] = {{L"Name", 110}, {L"Size", 80}, {L"Key", 0}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = columns[i].width;
    col.pszText = const_cast<wchar_t *>(columns[i].caption);
    SendMessageW(gRows, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
}

void OnListNotify(const NMHDR *hdr) {
  if (hdr->code == LVN_ITEMCHANGED) {
    auto *nm = reinterpret_cast<const NMLISTVIEW *>(hdr);
    bool was = nm->uOldState & LVIS_SELECTED, is = nm->uNewState & LVIS_SELECTED;
    if (was != is)
      LogListEvent((is ? L"+" : L"-") + std::to_wstring(nm->iItem));
  } else if (hdr->code == LVN_COLUMNCLICK) {
    // A column click turns the rows round, so a reader sees that it came before its answer.
    LogListEvent(L"c" + std::to_wstring(reinterpret_cast<const NMLISTVIEW *>(hdr)->iSubItem));
    std::vector<SampleRow> reversed(gRowData.rbegin(), gRowData.rend());
    gRowData = reversed;
    FillRows();
  }
}

// The file dialogs start in the current folder with a filter and, for Save As, a proposed name
// and the overwrite question; what the user chose shows in the state label.
void ChooseFile(HWND owner, bool save) {
  wchar_t file[MAX_PATH] = L"";
  if (save)
    wcscpy(file, L"proposed.bin");
  wchar_t folder[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, folder);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = L"Sample data (*.bin)\0*.bin\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder;
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY |
              (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
  BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ok)
    Report(save ? L"save cancelled" : L"open cancelled");
  else
    Report(std::wstring(save ? L"saved: " : L"opened: ") + file);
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
  case kIdLong: {
    // A path of 320 characters without a blank: the system's box grows as wide as the line.
    const std::string path = "K:\\QEL_Korvella\\Database\\" + std::string(140, 'a') + "\\" +
                             std::string(140, 'b') + "\\qel-export.db";
    MessageBoxA(hwnd, ("Cannot open file \"" + path + "\"").c_str(), "Sample", MB_OK);
    SetWindowTextA(gState, "long box closed");
    break;
  }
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
  case kIdName:
    if (code == EN_CHANGE)
      Report(L"edit " + std::to_wstring(++gNameChanges) + L": " + TextOf(gName));
    break;
  case kIdNotes:
    if (code == EN_CHANGE)
      Report(L"memo: " + std::to_wstring(SendMessageW(gNotes, EM_GETLINECOUNT, 0, 0)) + L" lines");
    break;
  case kIdModel:
    if (code == CBN_EDITCHANGE)
      Report(L"combo typed: " + TextOf(gModel));
    else if (code == CBN_SELCHANGE)
      Report(L"combo picked");
    break;
  case kIdKeep:
    if (code == BN_CLICKED)
      Report(L"keep " + std::to_wstring(++gKeepClicks) + L": " +
             (SendMessageW(gKeep, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"on" : L"off"));
    break;
  case kIdOpen:
  case kIdSave:
    ChooseFile(hwnd, id == kIdSave);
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
  case WM_NOTIFY:
    if (reinterpret_cast<NMHDR *>(lp)->idFrom == kIdRows)
      OnListNotify(reinterpret_cast<NMHDR *>(lp));
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND || msg == WM_NOTIFY)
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
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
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
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 40, 40, 560, 340, nullptr,
                            BuildMenu(), instance, nullptr);
  // Controls live on a panel, as the kit's forms put them; the panel hands their
  // notifications up to the main window.
  HWND panel = Child(main, "KitSamplePanel", "", 0, 0, 0, 560, 320, 0, "Panel");
  gHello = Child(panel, "BUTTON", "Saluta", BS_PUSHBUTTON, 10, 10, 120, 30, kIdHello, "BtnHello");
  gToggle = Child(panel, "BUTTON", "Cambia", BS_PUSHBUTTON, 140, 10, 120, 30, kIdToggle, "BtnToggle");
  gConfirm = Child(panel, "BUTTON", "Conferma", BS_PUSHBUTTON, 140, 50, 120, 30, kIdConfirm, "BtnConfirm");
  gSpare = Child(panel, "BUTTON", "Spare", BS_PUSHBUTTON, 10, 50, 120, 30, kIdSpare, "BtnSpare");
  gDrives = Child(panel, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL, 10, 90, 120,
                  120, kIdDrives, "CbDrives");
  for (const char *item : {"a: []", "c: [system]", "k: [KORVELLA]"})
    SendMessageA(gDrives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageA(gDrives, CB_SETCURSEL, 0, 0);
  gState = Child(panel, "STATIC", "idle", SS_CENTER | SS_NOPREFIX, 10, 130, 250, 20, kIdState,
                 "LblState");
  gRows = Child(panel, WC_LISTVIEWA, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER,
                280, 10, 260, 110, kIdRows, "LvRows");
  SendMessageW(gRows, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  MakeColumns();
  FillRows();
  gListLog = Child(panel, "STATIC", "", SS_LEFT | SS_NOPREFIX, 280, 130, 260, 20, kIdListLog,
                   "LblList");
  gName = Child(panel, "EDIT", "old", ES_AUTOHSCROLL | WS_BORDER, 10, 160, 120, 22, kIdName,
                "EdName");
  gModel = Child(panel, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 140, 160, 120,
                 120, kIdModel, "CbModel");
  for (const char *item : {"one", "two"})
    SendMessageA(gModel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  gKeep = Child(panel, "BUTTON", "Keep", BS_AUTOCHECKBOX, 280, 160, 120, 20, kIdKeep, "CkKeep");
  gNotes = Child(panel, "EDIT", "", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_BORDER, 10,
                 190, 250, 60, kIdNotes, "MmNotes");
  Child(panel, "BUTTON", "Apri", BS_PUSHBUTTON, 280, 190, 120, 30, kIdOpen, "BtnOpen");
  Child(panel, "BUTTON", "Salva", BS_PUSHBUTTON, 410, 190, 120, 30, kIdSave, "BtnSave");
  Child(panel, "BUTTON", "Lungo", BS_PUSHBUTTON, 280, 230, 120, 30, kIdLong, "BtnLong");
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
