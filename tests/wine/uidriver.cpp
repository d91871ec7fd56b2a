// The UI driver of the Windows end-to-end suite: a console program that runs beside the
// programs under test (in the same Wine prefix) and works their windows from outside. It finds
// top-level windows by caption or class, controls by their "KitName" property (a global atom
// naming the control) or by caption, clicks buttons and menu items, picks drop-down entries,
// reads window and message-box texts and answers message boxes; it types into edits, memos
// and combo boxes, reads and selects list-view rows, clicks column headers, sets check boxes,
// tells whether a sibling covers a control (expect-uncovered WIN CTRL), whether every caption
// of a window fits its control (expect-fits WIN), whether the message box up lies within the
// screen with its texts fitting their controls (expect-msgbox-fits), shows a hidden control
// for a screenshot (show WIN CTRL, hide WIN CTRL) and fills the common Open and Save As
// dialogs. Every wait polls with a bounded time-out.
// Texts go in and out as UTF-8.
//
// Usage: uidriver COMMAND ARGS... [";" COMMAND ARGS...]
//   WIN is "caption=TEXT", "caption~PART", "class=NAME" or a bare caption;
//   CTRL is "name=KITNAME", "text=CAPTION" or a bare KitName. SECS defaults to 20.
// Exit status: 0 when every command succeeded, 1 when one failed (a message says why), 2 for
// a usage error. When KIT_UI_PROGRESS names a file, the driver keeps in it the number of
// commands done so far, or "failed" once one has failed, so that a caller can tell a driver
// that Wine ended before its work was done from one that failed.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "tests/wine/uimenu.h"

namespace {

using std::wstring;
using uimenu::FindMenuCommand;
using uimenu::MenuRequest;
using uimenu::SplitPath;
using uimenu::StripAccel;

constexpr double kDefaultSeconds = 20;
constexpr DWORD kPollMs = 100;
constexpr UINT kSendTimeoutMs = 2000;
constexpr int kMsgBoxTextId = 0xFFFF; // the message box's text control on Windows

// ---- UTF-8 in and out ---------------------------------------------------------------------

std::string Utf8(const wstring &w) {
  if (w.empty())
    return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

void Out(const wstring &line) {
  std::string s = Utf8(line) + "\n";
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

void Fail(const wstring &line) {
  std::string s = "uidriver: " + Utf8(line) + "\n";
  fwrite(s.data(), 1, s.size(), stderr);
  fflush(stderr);
}

// ---- window texts and names ---------------------------------------------------------------

// WM_GETTEXT reaches the window's own procedure, so it reads what the control shows even
// when the caption kept by the system differs (combo boxes, custom controls). A window that
// does not answer in time falls back to the system's copy of the caption.
wstring WindowText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &length)) {
    wchar_t buf[1024] = L"";
    GetWindowTextW(hwnd, buf, 1024);
    return buf;
  }
  std::vector<wchar_t> buf(length + 64, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                      SMTO_ABORTIFHUNG, kSendTimeoutMs, &got);
  return wstring(buf.data());
}

wstring ClassName(HWND hwnd) {
  wchar_t buf[256] = L"";
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

wstring KitName(HWND hwnd) {
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(hwnd, L"KitName")));
  if (!atom)
    return {};
  wchar_t buf[256] = L"";
  GlobalGetAtomNameW(atom, buf, 256);
  return buf;
}

// ---- matching -----------------------------------------------------------------------------

struct WindowSpec {
  enum Kind { kCaption, kCaptionPart, kClass } kind = kCaption;
  wstring value;

  bool Matches(HWND hwnd) const {
    switch (kind) {
    case kClass:
      return ClassName(hwnd) == value;
    case kCaptionPart:
      return WindowText(hwnd).find(value) != wstring::npos;
    case kCaption:
      break;
    }
    return WindowText(hwnd) == value;
  }
  wstring Describe() const {
    static const wchar_t *kinds[] = {L"caption=", L"caption~", L"class="};
    return kinds[kind] + value;
  }
};

WindowSpec ParseWindowSpec(const wstring &s) {
  WindowSpec spec;
  auto take = [&](const wchar_t *prefix, WindowSpec::Kind kind) {
    size_t n = wcslen(prefix);
    if (s.compare(0, n, prefix) != 0)
      return false;
    spec.kind = kind;
    spec.value = s.substr(n);
    return true;
  };
  if (!take(L"caption=", WindowSpec::kCaption) && !take(L"caption~", WindowSpec::kCaptionPart) &&
      !take(L"class=", WindowSpec::kClass))
    spec.value = s;
  return spec;
}

struct ControlSpec {
  bool byName = true;
  wstring value;

  bool Matches(HWND hwnd) const {
    if (byName)
      return KitName(hwnd) == value;
    return StripAccel(WindowText(hwnd)) == value;
  }
  wstring Describe() const { return (byName ? L"name=" : L"text=") + value; }
};

ControlSpec ParseControlSpec(const wstring &s) {
  ControlSpec spec;
  spec.value = s;
  if (s.compare(0, 5, L"name=") == 0) {
    spec.value = s.substr(5);
  } else if (s.compare(0, 5, L"text=") == 0) {
    spec.byName = false;
    spec.value = s.substr(5);
  }
  return spec;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND> *>(lp)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> all;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND FindTopLevel(const WindowSpec &spec) {
  for (HWND hwnd : TopLevelWindows())
    if (IsWindowVisible(hwnd) && spec.Matches(hwnd))
      return hwnd;
  return nullptr;
}

HWND FindControl(HWND top, const ControlSpec &spec) {
  for (HWND hwnd : Descendants(top))
    if (spec.Matches(hwnd))
      return hwnd;
  return nullptr;
}

// The file-name field of a common file dialog: a combo box (cmb13) on Windows, an edit
// (edt1) in Wine's dialog.
constexpr int kFileNameComboId = 0x47c;
constexpr int kFileNameEditId = 0x480;

HWND FileNameField(HWND dialog) {
  if (HWND combo = GetDlgItem(dialog, kFileNameComboId)) {
    if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr))
      return edit;
    return combo;
  }
  return GetDlgItem(dialog, kFileNameEditId);
}

bool IsDialog(HWND hwnd) { return IsWindowVisible(hwnd) && ClassName(hwnd) == L"#32770"; }

// A common Open or Save As dialog: a visible dialog with a file-name field.
HWND FindFileDialog() {
  for (HWND hwnd : TopLevelWindows())
    if (IsDialog(hwnd) && FileNameField(hwnd))
      return hwnd;
  return nullptr;
}

// A message box: a visible top-level dialog of the system's dialog class that is not a file
// dialog (an overwrite question or a refusal shows above its file dialog).
HWND FindMessageBox() {
  for (HWND hwnd : TopLevelWindows())
    if (IsDialog(hwnd) && !FileNameField(hwnd))
      return hwnd;
  return nullptr;
}

// The text of a message box: its text control where the system numbers it so, otherwise every
// non-empty static control but icons, joined by line breaks.
wstring MessageBoxText(HWND box) {
  if (HWND text = GetDlgItem(box, kMsgBoxTextId))
    return WindowText(text);
  wstring out;
  for (HWND hwnd : Descendants(box)) {
    if (ClassName(hwnd) != L"Static" && ClassName(hwnd) != L"STATIC")
      continue;
    if ((GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      continue;
    wstring t = WindowText(hwnd);
    if (t.empty())
      continue;
    if (!out.empty())
      out += L"\n";
    out += t;
  }
  return out;
}

// ---- polling ------------------------------------------------------------------------------

// Calls probe until it answers true or the time is up; answers whether it did.
bool PollUntil(double seconds, const std::function<bool()> &probe) {
  ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if (probe())
      return true;
    if (GetTickCount64() >= deadline)
      return false;
    Sleep(kPollMs);
  }
}

// ---- commands -----------------------------------------------------------------------------

struct Args {
  std::vector<wstring> words;
  size_t next = 0;

  bool Has() const { return next < words.size(); }
  wstring Take(const wchar_t *what) {
    if (!Has())
      throw std::wstring(L"missing ") + what;
    return words[next++];
  }
  double Seconds() {
    if (!Has())
      return kDefaultSeconds;
    wchar_t *end = nullptr;
    double s = wcstod(words[next].c_str(), &end);
    if (end && *end == 0 && s >= 0) {
      ++next;
      return s;
    }
    return kDefaultSeconds;
  }
};

// Waits for the window and one of its controls; a missing one is a failure with its spec.
struct Target {
  HWND top = nullptr;
  HWND control = nullptr;
};

bool WaitTop(const WindowSpec &spec, double seconds, HWND &out) {
  bool found = PollUntil(seconds, [&] { return (out = FindTopLevel(spec)) != nullptr; });
  if (!found)
    Fail(L"no visible window " + spec.Describe());
  return found;
}

bool WaitControl(const WindowSpec &ws, const ControlSpec &cs, double seconds, Target &t) {
  bool found = PollUntil(seconds, [&] {
    t.top = FindTopLevel(ws);
    t.control = t.top ? FindControl(t.top, cs) : nullptr;
    return t.control != nullptr;
  });
  if (!found)
    Fail(L"no control " + cs.Describe() + L" in window " + ws.Describe());
  return found;
}

// A control counts as visible when it and every parent up to its top-level window are.
bool ShownOnScreen(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }

int CmdWait(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  Out(WindowText(top));
  return 0;
}

int CmdGone(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  if (PollUntil(a.Seconds(), [&] { return FindTopLevel(ws) == nullptr; }))
    return 0;
  Fail(L"window " + ws.Describe() + L" is still there");
  return 1;
}

int CmdText(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  Target t;
  if (!WaitControl(ws, cs, a.Seconds(), t))
    return 1;
  Out(WindowText(t.control));
  return 0;
}

int CmdExpectText(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring want = a.Take(L"text");
  double seconds = a.Seconds();
  wstring got;
  bool ok = PollUntil(seconds, [&] {
    HWND top = FindTopLevel(ws);
    HWND c = top ? FindControl(top, cs) : nullptr;
    got = c ? WindowText(c) : L"<no such control>";
    return c && got == want;
  });
  if (ok)
    return 0;
  Fail(cs.Describe() + L" reads \"" + got + L"\", not \"" + want + L"\"");
  return 1;
}

// expect-visible, expect-hidden, expect-enabled, expect-disabled
int CmdExpectState(Args &a, const wstring &which) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  double seconds = a.Seconds();
  std::function<bool(HWND)> test;
  if (which == L"visible")
    test = [](HWND h) { return ShownOnScreen(h); };
  else if (which == L"hidden")
    test = [](HWND h) { return !ShownOnScreen(h); };
  else if (which == L"enabled")
    test = [](HWND h) { return IsWindowEnabled(h) != FALSE; };
  else
    test = [](HWND h) { return IsWindowEnabled(h) == FALSE; };
  bool ok = PollUntil(seconds, [&] {
    HWND top = FindTopLevel(ws);
    HWND c = top ? FindControl(top, cs) : nullptr;
    return c && test(c);
  });
  if (ok)
    return 0;
  Fail(cs.Describe() + L" in " + ws.Describe() + L" is not " + which);
  return 1;
}

// The visible sibling that lies above the control in the z-order and overlaps it, or null.
// Siblings clip one another, so such a sibling hides that part of the control.
HWND CoveringSibling(HWND control) {
  RECT mine;
  GetWindowRect(control, &mine);
  for (HWND h = GetWindow(control, GW_HWNDPREV); h; h = GetWindow(h, GW_HWNDPREV)) {
    RECT theirs, both;
    GetWindowRect(h, &theirs);
    if (IsWindowVisible(h) && IntersectRect(&both, &mine, &theirs))
      return h;
  }
  return nullptr;
}

int CmdExpectUncovered(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  Target t;
  if (!WaitControl(ws, cs, a.Seconds(), t))
    return 1;
  HWND cover = CoveringSibling(t.control);
  if (!cover)
    return 0;
  Fail(cs.Describe() + L" is covered by " + KitName(cover) + L" \"" + WindowText(cover) + L"\"");
  return 1;
}

// Posted, not sent: a click that opens a modal box would otherwise hold the driver until the
// box is closed.
int CmdClick(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  Target t;
  if (!WaitControl(ws, cs, a.Seconds(), t))
    return 1;
  if (!IsWindowEnabled(t.control)) {
    Fail(cs.Describe() + L" is disabled");
    return 1;
  }
  PostMessageW(t.control, BM_CLICK, 0, 0);
  return 0;
}

// Picks the first entry of a drop-down list that begins with PREFIX and tells the parent, as
// the list does when the user picks an entry.
int CmdSelect(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring prefix = a.Take(L"entry");
  Target t;
  if (!WaitControl(ws, cs, a.Seconds(), t))
    return 1;
  DWORD_PTR count = 0;
  SendMessageTimeoutW(t.control, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count);
  wstring entries;
  for (DWORD_PTR i = 0; i < count && static_cast<LONG_PTR>(count) > 0; ++i) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(t.control, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &length);
    if (static_cast<LONG_PTR>(length) < 0)
      continue;
    std::vector<wchar_t> buf(length + 1, L'\0');
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(t.control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
    wstring entry(buf.data());
    entries += L" [" + entry + L"]";
    if (entry.compare(0, prefix.size(), prefix) != 0)
      continue;
    DWORD_PTR r = 0;
    SendMessageTimeoutW(t.control, CB_SETCURSEL, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
    auto id = static_cast<WORD>(GetDlgCtrlID(t.control));
    PostMessageW(GetParent(t.control), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(t.control));
    Out(entry);
    return 0;
  }
  Fail(L"no entry beginning with \"" + prefix + L"\" in " + cs.Describe() + L":" + entries);
  return 1;
}

// ---- sending to the program under test ----------------------------------------------------

// A failure met deep inside a command; main reports it and ends the run with status 1.
struct Failure {
  wstring text;
};

// A message whose answer the command needs: a program that does not answer is a failure.
LRESULT Ask(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r))
    throw Failure{L"the program does not answer (window " + KitName(hwnd) + L")"};
  return static_cast<LRESULT>(r);
}

// A message that the program handles before the command goes on, unless its handler opens a
// modal window (a message box) and so keeps the answer back: then it runs on by itself.
void Deliver(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR r = 0;
  SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
}

// Keyboard focus to a control of another program, as a click into it would give.
void FocusOn(HWND hwnd) {
  DWORD self = GetCurrentThreadId();
  DWORD target = GetWindowThreadProcessId(hwnd, nullptr);
  if (!AttachThreadInput(self, target, TRUE))
    return;
  SetForegroundWindow(GetAncestor(hwnd, GA_ROOT));
  SetFocus(hwnd);
  AttachThreadInput(self, target, FALSE);
}

// List-view and header messages carry pointers, which must point into the process that owns
// the control: their structures and text buffers live in a block allocated there.
class RemoteBlock {
public:
  RemoteBlock(HWND owner, size_t size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
      base_ = static_cast<char *>(
          VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base_)
      throw Failure{L"no memory in the program under test (error " +
                    std::to_wstring(GetLastError()) + L")"};
  }
  ~RemoteBlock() {
    if (base_)
      VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
    if (process_)
      CloseHandle(process_);
  }
  RemoteBlock(const RemoteBlock &) = delete;
  RemoteBlock &operator=(const RemoteBlock &) = delete;

  LPARAM At(size_t offset) const { return reinterpret_cast<LPARAM>(base_ + offset); }
  void Write(size_t offset, const void *data, size_t n) {
    if (!WriteProcessMemory(process_, base_ + offset, data, n, nullptr))
      throw Failure{L"cannot write into the program under test"};
  }
  void Read(size_t offset, void *data, size_t n) const {
    if (!ReadProcessMemory(process_, base_ + offset, data, n, nullptr))
      throw Failure{L"cannot read from the program under test"};
  }

private:
  HANDLE process_ = nullptr;
  char *base_ = nullptr;
};

// ---- list views ---------------------------------------------------------------------------

// A whole number of 0 or more given on the command line; anything else is a usage error.
long ParseIndex(const wstring &s, const wchar_t *what) {
  wchar_t *end = nullptr;
  long n = wcstol(s.c_str(), &end, 10);
  if (s.empty() || *end != 0 || n < 0)
    throw wstring(wstring(what) + L" must be a number, not " + s);
  return n;
}

constexpr size_t kCellChars = 2048;

bool IsListView(HWND hwnd) { return ClassName(hwnd) == WC_LISTVIEWW; }

HWND HeaderOf(HWND list) { return reinterpret_cast<HWND>(Ask(list, LVM_GETHEADER, 0, 0)); }

int ColumnCount(HWND list) {
  HWND header = HeaderOf(list);
  int n = header ? static_cast<int>(Ask(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  return n > 0 ? n : 1;
}

using Row = std::vector<wstring>;

// Every row's text in every column, as the list view shows it (also rows whose text the
// program gives only when asked, LVN_GETDISPINFO).
std::vector<Row> ReadRows(HWND list) {
  RemoteBlock mem(list, sizeof(LVITEMW) + kCellChars * sizeof(wchar_t));
  const size_t textAt = sizeof(LVITEMW);
  int rows = static_cast<int>(Ask(list, LVM_GETITEMCOUNT, 0, 0));
  int columns = ColumnCount(list);
  std::vector<Row> out;
  std::vector<wchar_t> buf(kCellChars, L'\0');
  for (int r = 0; r < rows; ++r) {
    Row row;
    for (int c = 0; c < columns; ++c) {
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = reinterpret_cast<LPWSTR>(mem.At(textAt));
      item.cchTextMax = static_cast<int>(kCellChars);
      const wchar_t none = 0;
      mem.Write(0, &item, sizeof item);
      mem.Write(textAt, &none, sizeof none);
      Ask(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), mem.At(0));
      mem.Read(textAt, buf.data(), buf.size() * sizeof(wchar_t));
      buf.back() = L'\0';
      row.emplace_back(buf.data());
    }
    out.push_back(std::move(row));
  }
  return out;
}

wstring RowLine(int index, const Row &row) {
  wstring line = std::to_wstring(index);
  for (const wstring &cell : row)
    line += L"\t" + cell;
  return line;
}

// ROW as given to select-row: a 0-based index, "text=TEXT" (the first column reads TEXT) or
// "text~PART" (any column contains PART). Answers -1 when no row matches.
int FindRow(const std::vector<Row> &rows, const wstring &spec) {
  bool exact = spec.compare(0, 5, L"text=") == 0, part = spec.compare(0, 5, L"text~") == 0;
  if (exact || part) {
    wstring want = spec.substr(5);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (exact && rows[i][0] == want)
        return static_cast<int>(i);
      for (const wstring &cell : rows[i])
        if (part && cell.find(want) != wstring::npos)
          return static_cast<int>(i);
    }
    return -1;
  }
  long index = ParseIndex(spec, L"ROW (an index, text=TEXT or text~PART)");
  return index >= 0 && static_cast<size_t>(index) < rows.size() ? static_cast<int>(index) : -1;
}

wstring DescribeRows(const std::vector<Row> &rows) {
  wstring out;
  for (size_t i = 0; i < rows.size(); ++i)
    out += L"\n  " + RowLine(static_cast<int>(i), rows[i]);
  return rows.empty() ? L" no rows" : out;
}

// Waits for the control and makes sure it is a list view; null (with a message) when absent.
HWND WaitListView(const WindowSpec &ws, const ControlSpec &cs, double seconds) {
  Target t;
  if (!WaitControl(ws, cs, seconds, t))
    return nullptr;
  if (!IsListView(t.control))
    throw Failure{cs.Describe() + L" is a " + ClassName(t.control) + L", not a list view"};
  return t.control;
}

int CmdRows(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  HWND list = WaitListView(ws, cs, a.Seconds());
  if (!list)
    return 1;
  std::vector<Row> rows = ReadRows(list);
  for (size_t i = 0; i < rows.size(); ++i)
    Out(RowLine(static_cast<int>(i), rows[i]));
  return 0;
}

int CmdExpectRows(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring count = a.Take(L"row count");
  long want = ParseIndex(count, L"the row count");
  LRESULT got = -1;
  bool ok = PollUntil(a.Seconds(), [&] {
    HWND top = FindTopLevel(ws);
    HWND c = top ? FindControl(top, cs) : nullptr;
    got = c && IsListView(c) ? Ask(c, LVM_GETITEMCOUNT, 0, 0) : -1;
    return got == want;
  });
  if (ok)
    return 0;
  if (got < 0)
    Fail(L"no list view " + cs.Describe() + L" in window " + ws.Describe());
  else
    Fail(cs.Describe() + L" has " + std::to_wstring(got) + L" rows, not " + count);
  return 1;
}

void SetRowState(HWND list, RemoteBlock &mem, int row, UINT state, UINT mask) {
  LVITEMW item{};
  item.stateMask = mask;
  item.state = state;
  mem.Write(0, &item, sizeof item);
  Deliver(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), mem.At(0));
}

// As a click on the row, once the list shows it (within SECS): the list view takes the focus,
// every other selected row is deselected, then the row is selected and focused; each change
// reaches the program as LVN_ITEMCHANGED. A click on the only selected row changes nothing.
int CmdSelectRow(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring spec = a.Take(L"row");
  double seconds = a.Seconds();
  HWND list = WaitListView(ws, cs, seconds);
  if (!list)
    return 1;
  if (!IsWindowEnabled(list))
    throw Failure{cs.Describe() + L" is disabled"};
  // A list that a search is still filling gets the row in a while.
  std::vector<Row> rows;
  int row = -1;
  PollUntil(seconds, [&] {
    rows = ReadRows(list);
    row = FindRow(rows, spec);
    return row >= 0;
  });
  if (row < 0)
    throw Failure{L"no row " + spec + L" in " + cs.Describe() + L":" + DescribeRows(rows)};
  FocusOn(list);
  RemoteBlock mem(list, sizeof(LVITEMW));
  for (int i = -1; (i = static_cast<int>(Ask(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                              LVNI_SELECTED))) >= 0;) {
    if (i == row)
      continue;
    SetRowState(list, mem, i, 0, LVIS_SELECTED);
  }
  SetRowState(list, mem, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Deliver(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  Out(RowLine(row, rows[static_cast<size_t>(row)]));
  return 0;
}

// A press and release of the left button in the middle of the column's header item, as the
// mouse gives them: the header reports the click to the list view, which tells the program
// (LVN_COLUMNCLICK).
int CmdColumn(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring which = a.Take(L"column index");
  long index = ParseIndex(which, L"the column index");
  HWND list = WaitListView(ws, cs, a.Seconds());
  if (!list)
    return 1;
  HWND header = HeaderOf(list);
  long count = header ? static_cast<long>(Ask(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  if (index >= count)
    throw Failure{cs.Describe() + L" has " + std::to_wstring(count) + L" columns, no column " +
                  which};
  RemoteBlock mem(header, sizeof(RECT));
  RECT r{};
  mem.Write(0, &r, sizeof r);
  Ask(header, HDM_GETITEMRECT, static_cast<WPARAM>(index), mem.At(0));
  mem.Read(0, &r, sizeof r);
  // The header takes a press near an item's edge as the start of a resize.
  constexpr LONG kMinClickWidth = 12;
  if (r.right - r.left < kMinClickWidth)
    throw Failure{L"column " + which + L" of " + cs.Describe() + L" is too narrow to click (" +
                  std::to_wstring(r.right - r.left) + L" pixels)"};
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  Deliver(header, WM_MOUSEMOVE, 0, at);
  Deliver(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  Deliver(header, WM_LBUTTONUP, 0, at);
  return 0;
}

// ---- check boxes --------------------------------------------------------------------------

bool IsChecked(HWND box) { return Ask(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Clicks the box when its state differs from the one asked for (the program gets BN_CLICKED),
// then waits for the state.
int CmdCheck(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring state = a.Take(L"on|off");
  if (state != L"on" && state != L"off")
    throw wstring(L"the state must be on or off, not " + state);
  bool want = state == L"on";
  double seconds = a.Seconds();
  Target t;
  if (!WaitControl(ws, cs, seconds, t))
    return 1;
  if (IsChecked(t.control) == want)
    return 0;
  if (!IsWindowEnabled(t.control))
    throw Failure{cs.Describe() + L" is disabled"};
  PostMessageW(t.control, BM_CLICK, 0, 0);
  if (PollUntil(seconds, [&] { return IsChecked(t.control) == want; }))
    return 0;
  Fail(cs.Describe() + L" stayed " + (want ? L"unchecked" : L"checked") + L" after a click");
  return 1;
}

int CmdExpectChecked(Args &a, bool want) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  bool ok = PollUntil(a.Seconds(), [&] {
    HWND top = FindTopLevel(ws);
    HWND c = top ? FindControl(top, cs) : nullptr;
    return c && IsChecked(c) == want;
  });
  if (ok)
    return 0;
  Fail(cs.Describe() + L" in " + ws.Describe() + L" is not " + (want ? L"checked" : L"unchecked"));
  return 1;
}

// ---- typing -------------------------------------------------------------------------------

// The edit field that takes the typing: the control itself, or a combo box's edit child.
HWND EditField(HWND control) {
  if (ClassName(control) == L"Edit" || ClassName(control) == L"EDIT")
    return control;
  return FindWindowExW(control, nullptr, L"Edit", nullptr);
}

// Focus, select all, then the text as typed characters: the program gets EN_CHANGE (a combo
// box's parent CBN_EDITCHANGE) for each, as from a user. Waits until the field reads TEXT.
int CmdType(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  wstring text = a.Take(L"text");
  double seconds = a.Seconds();
  Target t;
  if (!WaitControl(ws, cs, seconds, t))
    return 1;
  HWND field = EditField(t.control);
  if (!field)
    throw Failure{cs.Describe() + L" (" + ClassName(t.control) + L") has no edit field"};
  LONG style = GetWindowLongW(field, GWL_STYLE);
  if (style & ES_READONLY)
    throw Failure{cs.Describe() + L" is read-only"};
  if (!IsWindowEnabled(t.control))
    throw Failure{cs.Describe() + L" is disabled"};
  bool multiline = (style & ES_MULTILINE) != 0;
  wstring shown; // what the field reads once typed: Enter makes a CR LF pair
  for (wchar_t ch : text) {
    if (ch == L'\n' && !multiline)
      throw Failure{cs.Describe() + L" takes one line only"};
    shown += ch == L'\n' ? wstring(L"\r\n") : wstring(1, ch);
  }
  FocusOn(field);
  Ask(field, EM_SETSEL, 0, -1);
  if (text.empty())
    PostMessageW(field, WM_CHAR, VK_BACK, 1); // deletes the selection
  for (wchar_t ch : text)
    PostMessageW(field, WM_CHAR, ch == L'\n' ? VK_RETURN : ch, 1);
  wstring got;
  if (PollUntil(seconds, [&] { return (got = WindowText(field)) == shown; }))
    return 0;
  Fail(cs.Describe() + L" reads \"" + got + L"\" after typing \"" + text + L"\"");
  return 1;
}

// ---- common file dialogs ------------------------------------------------------------------

// A message box that the file dialog shows over itself: an overwrite question or a refusal.
HWND OwnedMessageBox(HWND dialog) {
  for (HWND hwnd : TopLevelWindows())
    if (hwnd != dialog && IsDialog(hwnd) && GetWindow(hwnd, GW_OWNER) == dialog)
      return hwnd;
  return nullptr;
}

HWND WaitFileDialog(double seconds) {
  HWND dialog = nullptr;
  PollUntil(seconds, [&] {
    dialog = FindFileDialog();
    return dialog && IsWindowEnabled(dialog);
  });
  if (!dialog)
    throw Failure{L"no file dialog"};
  return dialog;
}

// Puts PATH into the dialog's file-name field and presses its Open (Save) button. The dialog
// then closes, or refuses with a message box of its own, or (Save As) asks whether to replace
// an existing file: that question stays for `answer`.
int CmdFileDialog(Args &a, bool save) {
  wstring path = a.Take(L"path");
  HWND dialog = WaitFileDialog(a.Seconds());
  HWND button = GetDlgItem(dialog, IDOK);
  wstring kind = StripAccel(WindowText(button));
  if (kind == (save ? L"Open" : L"Save"))
    throw Failure{save ? L"the file dialog up is an Open dialog, not a Save As dialog"
                       : L"the file dialog up is a Save As dialog, not an Open dialog"};
  HWND field = FileNameField(dialog);
  DWORD_PTR r = 0;
  SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                      SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
  if (WindowText(field) != path)
    throw Failure{L"the file dialog's name field reads \"" + WindowText(field) + L"\""};
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  HWND box = nullptr;
  bool ended = PollUntil(kDefaultSeconds, [&] {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog))
      return true;
    return (box = OwnedMessageBox(dialog)) != nullptr;
  });
  if (!ended)
    throw Failure{L"the file dialog stayed open after " + path};
  if (!box || (save && GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO)))
    return 0;
  throw Failure{L"the file dialog refused " + path + L": " + MessageBoxText(box)};
}

int CmdCancelFile(Args &a) {
  HWND dialog = WaitFileDialog(a.Seconds());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  if (PollUntil(kDefaultSeconds, [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }))
    return 0;
  Fail(L"the file dialog stayed open after Cancel");
  return 1;
}

// ---- menus --------------------------------------------------------------------------------

// The menu of another process is read in that process: a message hook from uihook.dll runs
// there, walks the menu and posts the command (see uihook.cpp).
// Has the hook library do a request inside the program that owns the window (see uimenu.h);
// answers 0 when it was done, with what the hook reports in seen.
int AskHook(HWND top, LONG kind, const wstring &path, wstring &seen);

// ---- texts that fit ------------------------------------------------------------------------

// expect-fits WIN [SECS]: every caption of the window's controls, shown or hidden (buttons,
// check boxes, labels, panels, list headers) fits its control in the control's font, and no
// shown label runs into a shown control beside it. Lists each one that does not. Fonts belong
// to the process that made them, so the hook measures there.
int CmdExpectFits(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  wstring faults;
  if (AskHook(top, uimenu::kCheckCaptions, L"", faults) != 0) {
    Fail(L"captions of " + ws.Describe() + L" not checked: " + faults);
    return 1;
  }
  if (faults.empty())
    return 0;
  Fail(L"captions of " + ws.Describe() + L" that do not fit:" + faults);
  return 1;
}

// show WIN CTRL and hide WIN CTRL: show a control the program keeps hidden until its work runs
// (a busy panel) for a screenshot, and hide it again. The program's own idea of the control
// stays as it was, and so does its place among its siblings: the screenshot and expect-uncovered
// see it where the program's own showing puts it.
int CmdShowOrHide(Args &a, bool show) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  ControlSpec cs = ParseControlSpec(a.Take(L"control"));
  Target t;
  if (!WaitControl(ws, cs, a.Seconds(), t))
    return 1;
  ShowWindow(t.control, show ? SW_SHOWNA : SW_HIDE);
  RedrawWindow(GetParent(t.control), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return 0;
}

int CmdMenu(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  wstring path = a.Take(L"menu path");
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  wstring seen;
  HMENU menu = GetMenu(top);
  if (menu && GetMenuItemCount(menu) >= 0) {
    int id = FindMenuCommand(menu, SplitPath(path), seen);
    if (id >= 0) {
      PostMessageW(top, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return 0;
    }
  } else if (AskHook(top, uimenu::kClickMenu, path, seen) == 0) {
    return 0;
  }
  Fail(L"no menu item " + path + L" in " + ws.Describe() + L"; last level:" + seen);
  return 1;
}

// ---- message boxes ------------------------------------------------------------------------

int CmdMsgBox(Args &a) {
  HWND box = nullptr;
  if (!PollUntil(a.Seconds(), [&] { return (box = FindMessageBox()) != nullptr; })) {
    Fail(L"no message box");
    return 1;
  }
  Out(WindowText(box));
  Out(MessageBoxText(box));
  return 0;
}

int CmdExpectMsgBox(Args &a) {
  wstring want = a.Take(L"text");
  wstring got = L"<no message box>";
  bool ok = PollUntil(a.Seconds(), [&] {
    HWND box = FindMessageBox();
    if (box)
      got = MessageBoxText(box);
    return box && got == want;
  });
  if (ok)
    return 0;
  Fail(L"message box reads \"" + got + L"\", not \"" + want + L"\"");
  return 1;
}

// expect-msgbox-fits [SECS]: the message box up lies wholly within the screen, and its texts
// fit their controls (measured by the hook in the program's own fonts, as expect-fits does).
// Prints the box's place and size and the screen's size.
int CmdExpectMsgBoxFits(Args &a) {
  HWND box = nullptr;
  if (!PollUntil(a.Seconds(), [&] { return (box = FindMessageBox()) != nullptr && IsWindowVisible(box); })) {
    Fail(L"no message box");
    return 1;
  }
  RECT r;
  GetWindowRect(box, &r);
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  wchar_t place[160];
  swprintf(place, 160, L"box %ld %ld %ld %ld on a screen of %d x %d", r.left, r.top, r.right - r.left,
           r.bottom - r.top, width, height);
  Out(place);
  if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) {
    Fail(L"the message box reaches beyond the screen: " + wstring(place));
    return 1;
  }
  wstring faults;
  if (AskHook(box, uimenu::kCheckBoxTexts, L"", faults) != 0) {
    Fail(L"texts of the message box not checked: " + faults);
    return 1;
  }
  if (faults.empty())
    return 0;
  Fail(L"texts of the message box that do not fit:" + faults);
  return 1;
}

int CmdAnswer(Args &a) {
  ControlSpec cs;
  cs.byName = false;
  cs.value = a.Take(L"button caption");
  HWND box = nullptr, button = nullptr;
  bool ok = PollUntil(a.Seconds(), [&] {
    box = FindMessageBox();
    button = box ? FindControl(box, cs) : nullptr;
    return button != nullptr;
  });
  if (!ok) {
    Fail(box ? L"the message box has no button " + cs.value : L"no message box");
    return 1;
  }
  // The dialog's own command, as the button would send it.
  auto id = static_cast<WORD>(GetDlgCtrlID(button));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  if (PollUntil(kDefaultSeconds, [&] { return !IsWindow(box) || !IsWindowVisible(box); }))
    return 0;
  Fail(L"the message box stayed open after " + cs.value);
  return 1;
}

// ---- geometry and the rest ----------------------------------------------------------------

int CmdRect(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  RECT r;
  GetWindowRect(top, &r);
  wchar_t buf[128];
  swprintf(buf, 128, L"%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  Out(buf);
  return 0;
}

// Waits until the window's thread has taken every message sent or posted so far and has
// painted, so that a screenshot shows the state just reached.
int CmdSettle(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  DWORD_PTR r = 0;
  SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
  return 0;
}

int CmdClose(Args &a) {
  WindowSpec ws = ParseWindowSpec(a.Take(L"window"));
  HWND top;
  if (!WaitTop(ws, a.Seconds(), top))
    return 1;
  PostMessageW(top, WM_CLOSE, 0, 0);
  return 0;
}

void DumpTree(HWND hwnd, int depth) {
  wchar_t head[64];
  RECT r;
  GetWindowRect(hwnd, &r);
  swprintf(head, 64, L"%*s%p ", depth * 2, L"", static_cast<void *>(hwnd));
  Out(head + ClassName(hwnd) + L" name=" + KitName(hwnd) + L" text=\"" + WindowText(hwnd) +
      L"\"" + (IsWindowVisible(hwnd) ? L" visible" : L" hidden") +
      (IsWindowEnabled(hwnd) ? L"" : L" disabled"));
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    DumpTree(child, depth + 1);
}

int CmdList(Args &) {
  for (HWND hwnd : TopLevelWindows())
    if (IsWindowVisible(hwnd))
      DumpTree(hwnd, 0);
  return 0;
}

int Run(const wstring &cmd, Args &a) {
  if (cmd == L"wait")
    return CmdWait(a);
  if (cmd == L"gone")
    return CmdGone(a);
  if (cmd == L"text")
    return CmdText(a);
  if (cmd == L"expect-text")
    return CmdExpectText(a);
  if (cmd == L"expect-uncovered")
    return CmdExpectUncovered(a);
  if (cmd == L"expect-fits")
    return CmdExpectFits(a);
  if (cmd == L"show")
    return CmdShowOrHide(a, true);
  if (cmd == L"hide")
    return CmdShowOrHide(a, false);
  for (const wchar_t *which : {L"visible", L"hidden", L"enabled", L"disabled"})
    if (cmd == wstring(L"expect-") + which)
      return CmdExpectState(a, which);
  if (cmd == L"click")
    return CmdClick(a);
  if (cmd == L"select")
    return CmdSelect(a);
  if (cmd == L"menu")
    return CmdMenu(a);
  if (cmd == L"msgbox")
    return CmdMsgBox(a);
  if (cmd == L"expect-msgbox")
    return CmdExpectMsgBox(a);
  if (cmd == L"expect-msgbox-fits")
    return CmdExpectMsgBoxFits(a);
  if (cmd == L"answer")
    return CmdAnswer(a);
  if (cmd == L"rect")
    return CmdRect(a);
  if (cmd == L"settle")
    return CmdSettle(a);
  if (cmd == L"close")
    return CmdClose(a);
  if (cmd == L"list")
    return CmdList(a);
  if (cmd == L"type")
    return CmdType(a);
  if (cmd == L"rows")
    return CmdRows(a);
  if (cmd == L"expect-rows")
    return CmdExpectRows(a);
  if (cmd == L"select-row")
    return CmdSelectRow(a);
  if (cmd == L"column")
    return CmdColumn(a);
  if (cmd == L"check")
    return CmdCheck(a);
  if (cmd == L"expect-checked")
    return CmdExpectChecked(a, true);
  if (cmd == L"expect-unchecked")
    return CmdExpectChecked(a, false);
  if (cmd == L"open-file")
    return CmdFileDialog(a, false);
  if (cmd == L"save-file")
    return CmdFileDialog(a, true);
  if (cmd == L"cancel-file")
    return CmdCancelFile(a);
  throw wstring(L"unknown command " + cmd);
}

// ---- menus of another process -------------------------------------------------------------

int AskHook(HWND top, LONG kind, const wstring &path, wstring &seen) {
  HMODULE hook = LoadLibraryW(L"uihook.dll");
  auto proc = hook ? reinterpret_cast<HOOKPROC>(
                         reinterpret_cast<void *>(GetProcAddress(hook, "KitMenuHook"))) : nullptr;
  if (!proc) {
    seen = L"<uihook.dll not loaded>";
    return 1;
  }
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(MenuRequest), uimenu::kRequestName);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, uimenu::kDoneName);
  auto *req = map ? static_cast<MenuRequest *>(
                        MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(MenuRequest)))
                  : nullptr;
  int rc = 1;
  if (req && done) {
    ZeroMemory(req, sizeof *req);
    req->window = top;
    req->kind = kind;
    wcsncpy(req->path, path.c_str(), 511);
    ResetEvent(done);
    DWORD thread = GetWindowThreadProcessId(top, nullptr);
    HHOOK h = SetWindowsHookExW(WH_GETMESSAGE, proc, hook, thread);
    UINT msg = RegisterWindowMessageW(uimenu::kRequestName);
    if (h) {
      PostMessageW(top, msg, 0, 0);
      DWORD wait = WaitForSingleObject(done, static_cast<DWORD>(kDefaultSeconds * 1000));
      UnhookWindowsHookEx(h);
      if (wait == WAIT_OBJECT_0 && req->status == 1)
        rc = 0;
      seen = wait == WAIT_OBJECT_0 ? wstring(req->seen, wcsnlen(req->seen, uimenu::kSeenChars))
                                   : L"<the hook did not run>";
    } else {
      seen = L"<the hook could not be set>";
    }
  }
  if (req)
    UnmapViewOfFile(req);
  if (map)
    CloseHandle(map);
  if (done)
    CloseHandle(done);
  return rc;
}

// The progress file of KIT_UI_PROGRESS, rewritten after each command.
void Progress(const std::string &what) {
  static const wstring path = [] {
    wchar_t buf[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"KIT_UI_PROGRESS", buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? wstring(buf, n) : wstring();
  }();
  if (path.empty())
    return;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(file, what.data(), static_cast<DWORD>(what.size()), &written, nullptr);
  CloseHandle(file);
}

} // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int argc = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) {
    Fail(L"usage: uidriver COMMAND ARGS... [\";\" COMMAND ARGS...]");
    Progress("failed");
    return 2;
  }
  // Commands separated by ";" run in turn; the first failure ends the run.
  std::vector<wstring> words(argv + 1, argv + argc);
  size_t start = 0;
  for (int done = 0; start < words.size(); ++done) {
    size_t end = start;
    while (end < words.size() && words[end] != L";")
      ++end;
    Args a;
    a.words.assign(words.begin() + static_cast<long>(start) + 1,
                   words.begin() + static_cast<long>(end));
    int rc = 0;
    try {
      rc = Run(words[start], a);
    } catch (const wstring &usage) {
      Fail(words[start] + L": " + usage);
      rc = 2;
    } catch (const Failure &failure) {
      Fail(failure.text);
      rc = 1;
    }
    if (rc) {
      Progress("failed");
      return rc;
    }
    Progress(std::to_string(done + 1));
    start = end + 1;
  }
  return 0;
}
