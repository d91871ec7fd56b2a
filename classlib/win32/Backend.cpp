// The Win32 backend's loop, messages, threads and dialogs. Message boxes are the system's
// MessageBoxA; the button sets MessageBoxA lacks, the input box and nothing else are dialogs
// of our own, made from an in-memory template (class #32770 like every dialog). The text of
// every message box and message dialog is fitted to the screen first: a long path or name
// would make the box wider than the screen.
#include "classlib/win32/Win32.h"

#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "classlib/Menus.h"
#include "classlib/gui/TextFit.h"

namespace backend {
namespace {

// The thread that builds the program's static objects: the one WinMain runs on.
const DWORD uiThread = GetCurrentThreadId();

void Pump(bool wait) {
  MSG msg;
  if (wait) {
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
      Application->Terminated = true;
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      Application->Terminated = true;
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

} // namespace

void Changed(TGuiObject* object, TPropId id) { win32::ApplyChange(object, id); }

void Destroyed(TGuiObject* object) { win32::DestroyObjectWindow(object); }

THandle FormHandle(TForm* form) { return reinterpret_cast<THandle>(win32::CreateFormWindow(form)); }

bool Post(THandle window, const TMessage& message) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  if (!hwnd || !IsWindow(hwnd))
    return false;
  return PostMessageA(hwnd, message.Msg, message.WParam, message.LParam) != 0;
}

void DefaultWndProc(TForm* form, TMessage& message) {
  if (message.Msg == WM_CLOSE)
    form->Close();
}

TModalResult RunModal(TForm* form) {
  win32::AppWindow();
  HWND self = win32::CreateFormWindow(form);
  // The other forms wait while this one is up, as with any modal window.
  std::vector<HWND> disabled;
  for (TForm* other : Application->Forms()) {
    if (other == form)
      continue;
    if (win32::Peer* p = win32::PeerOf(other); p && p->hwnd && IsWindowEnabled(p->hwnd) && IsWindowVisible(p->hwnd)) {
      EnableWindow(p->hwnd, FALSE);
      disabled.push_back(p->hwnd);
    }
  }
  form->Visible = true;
  SetForegroundWindow(self);
  while (form->ModalResult == mrNone && !Application->Terminated)
    Pump(true);
  for (HWND h : disabled)
    if (IsWindow(h))
      EnableWindow(h, TRUE);
  if (Application->Terminated && form->ModalResult == mrNone)
    PostQuitMessage(0);  // the loop outside ends too
  return form->ModalResult;
}

void Release(TForm* form) { PostMessageA(win32::AppWindow(), win32::WM_KIT_RELEASE, 0, reinterpret_cast<LPARAM>(form)); }

void RunLoop() {
  win32::AppWindow();
  while (!Application->Terminated)
    Pump(true);
}

void ProcessMessages() {
  win32::AppWindow();
  Pump(false);
}

bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs) {
  win32::AppWindow();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump(false);
    if (pred())
      return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
      return pred();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left), QS_ALLINPUT);
  }
}

void Wake() {
  if (IsUiThread())
    PostMessageA(win32::AppWindow(), WM_NULL, 0, 0);
  else
    PostThreadMessageA(uiThread, WM_NULL, 0, 0);
}

namespace {
struct Call {
  const std::function<void()>* fn;
  std::exception_ptr error;
  std::promise<void> done;
};
} // namespace

void RunOnUiThread(const std::function<void()>& fn) {
  HWND app = win32::AppWindow();
  if (IsUiThread() || !app) {
    fn();
    return;
  }
  // Posted, not sent: the user-interface thread runs the call from its own loop (or a modal
  // loop, or inside a message box), where a dialog it shows paints and takes input as any
  // other; the asking thread waits meanwhile.
  Call call{&fn, nullptr, {}};
  std::future<void> finished = call.done.get_future();
  if (!PostMessageA(app, win32::WM_KIT_CALL, 0, reinterpret_cast<LPARAM>(&call))) {
    fn();
    return;
  }
  finished.wait();
  if (call.error)
    std::rethrow_exception(call.error);
}

bool IsUiThread() { return GetCurrentThreadId() == uiThread; }

} // namespace backend

namespace win32 {

LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KIT_CALL) {
    auto* call = reinterpret_cast<backend::Call*>(lParam);
    try {
      (*call->fn)();
    } catch (...) {
      call->error = std::current_exception();
    }
    call->done.set_value();
    return 0;
  }
  if (msg == WM_KIT_RELEASE) {
    auto* form = reinterpret_cast<TForm*>(lParam);
    const auto& forms = Application->Forms();
    if (std::find(forms.begin(), forms.end(), form) != forms.end())
      delete form;
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND AppWindow() {
  static HWND app = nullptr;
  if (app || !backend::IsUiThread())
    return app;
  WNDCLASSA wc{};
  wc.lpfnWndProc = AppProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KitApplication";
  RegisterClassA(&wc);
  app = CreateWindowExA(0, "KitApplication", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  return app;
}

HWND DialogOwner() {
  HWND active = GetActiveWindow();
  if (active)
    return active;
  if (Application->MainForm)
    if (Peer* p = PeerOf(Application->MainForm); p && p->hwnd && IsWindowVisible(p->hwnd))
      return p->hwnd;
  return nullptr;
}

} // namespace win32

// ---------------------------------------------------------------------------------------
// Dialogs

namespace {

// The text (Windows-1252) as UTF-16, with its terminating zero.
std::vector<wchar_t> Widen(const AnsiString& s) {
  int n = MultiByteToWideChar(1252, 0, s.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> w(size_t(n > 0 ? n : 1), 0);
  if (n > 0)
    MultiByteToWideChar(1252, 0, s.c_str(), -1, w.data(), n);
  return w;
}

// A long word of a box's text takes at most this many lines; a longer one loses its middle.
constexpr int kMaxLinesPerWord = 4;

// The screen's work area: the screen without the task bar.
RECT WorkArea() {
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The widest line of a box's text: half the work area, so that the box with its icon, margins
// and frame stays well within the screen.
int BoxLineWidth() {
  const RECT work = WorkArea();
  return (work.right - work.left) / 2;
}

// The text with its long words broken onto lines of BoxLineWidth in that font (the system's
// font when null).
AnsiString FitToScreen(const AnsiString& text, HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  INT widths[256] = {};
  TEXTMETRICA metrics{};
  const bool measured = GetCharWidth32A(dc, 0, 255, widths) != 0;
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  if (!measured)
    std::fill(std::begin(widths), std::end(widths), std::max<INT>(1, metrics.tmMaxCharWidth));
  return textfit::BreakLongWords(text, BoxLineWidth(), kMaxLinesPerWord, [&](unsigned char c) { return widths[c]; });
}

// The font the system's message boxes write their text in; deleted with the object.
class TMessageFont {
public:
  TMessageFont() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
      font_ = CreateFontIndirectA(&metrics.lfMessageFont);
  }
  ~TMessageFont() {
    if (font_)
      DeleteObject(font_);
  }
  TMessageFont(const TMessageFont&) = delete;
  TMessageFont& operator=(const TMessageFont&) = delete;
  HFONT Get() const { return font_; }

private:
  HFONT font_ = nullptr;
};

// The system's message box, with its text fitted to the screen.
int SystemMessageBox(const AnsiString& text, const AnsiString& caption, UINT flags) {
  const TMessageFont font;
  return MessageBoxA(win32::DialogOwner(), FitToScreen(text, font.Get()).c_str(), caption.c_str(), flags);
}

template <typename F>
auto OnUiThread(F f) -> decltype(f()) {
  if (backend::IsUiThread())
    return f();
  decltype(f()) result{};
  backend::RunOnUiThread([&] { result = f(); });
  return result;
}

// An in-memory dialog template: DLGTEMPLATE, then each item's DLGITEMTEMPLATE, with the
// strings as UTF-16 and every item aligned to four bytes.
class DialogTemplate {
public:
  DialogTemplate(const AnsiString& caption, int width, int height) {
    Align(4);
    DLGTEMPLATE t{};
    t.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = short(width);
    t.cy = short(height);
    Put(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(caption);
    Word(8);
    Text("MS Shell Dlg");
  }
  void Item(DWORD style, int x, int y, int w, int h, WORD id, WORD classAtom, const AnsiString& text) {
    Align(4);
    DLGITEMTEMPLATE it{};
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = short(x);
    it.y = short(y);
    it.cx = short(w);
    it.cy = short(h);
    it.id = id;
    Put(&it, sizeof it);
    Word(0xFFFF);
    Word(classAtom);  // 0x80 button, 0x81 edit, 0x82 static
    Text(text);
    Word(0);  // no creation data
    ++count_;
    reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit = count_;
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
  void Align(size_t n) {
    while (bytes_.size() % n)
      bytes_.push_back(0);
  }
  void Put(const void* p, size_t n) {
    size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, p, n);
  }
  void Word(WORD w) { Put(&w, sizeof w); }
  void Text(const AnsiString& s) {
    const std::vector<wchar_t> w = Widen(s);
    Put(w.data(), w.size() * sizeof(wchar_t));
  }
  std::vector<unsigned char> bytes_;
  WORD count_ = 0;
};

// The text control of a dialog of our own bears the number the system gives the text of its
// message boxes, so that both read alike.
constexpr int kDialogTextId = 0xFFFF;

struct TButtonDialog {
  AnsiString text;
  std::vector<int> ids;  // the buttons, left to right
};

// Sizes the dialog to its text, fitted to the screen and measured in the dialog's own font,
// with the row of buttons centred below it, and centres it on the work area.
void LayOutButtonDialog(HWND dlg, const TButtonDialog& dialog) {
  HWND label = GetDlgItem(dlg, kDialogTextId);
  auto* font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
  const std::vector<wchar_t> text = Widen(FitToScreen(dialog.text, font));
  SetWindowTextW(label, text.data());
  RECT units{8, 4, 200, 0};  // the margin, the gap between buttons and the least width
  MapDialogRect(dlg, &units);
  const int margin = units.left, gap = units.top;
  RECT textRect{0, 0, BoxLineWidth(), 0};
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  DrawTextW(dc, text.data(), -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  int buttonWidth = 0, buttonHeight = 0;
  if (!dialog.ids.empty()) {
    RECT b;
    GetWindowRect(GetDlgItem(dlg, dialog.ids.front()), &b);
    buttonWidth = b.right - b.left;
    buttonHeight = b.bottom - b.top;
  }
  const int count = int(dialog.ids.size());
  const int rowWidth = count * buttonWidth + std::max(0, count - 1) * gap;
  const int clientWidth = std::max({int(textRect.right) + 2 * margin, rowWidth + 2 * margin, int(units.right)});
  const int textHeight = textRect.bottom;
  MoveWindow(label, margin, margin, clientWidth - 2 * margin, textHeight, FALSE);
  const int buttonTop = margin + textHeight + margin;
  int x = (clientWidth - rowWidth) / 2;
  for (int id : dialog.ids) {
    MoveWindow(GetDlgItem(dlg, id), x, buttonTop, buttonWidth, buttonHeight, FALSE);
    x += buttonWidth + gap;
  }
  RECT frame{0, 0, clientWidth, buttonTop + buttonHeight + margin};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongA(dlg, GWL_STYLE)), FALSE, DWORD(GetWindowLongA(dlg, GWL_EXSTYLE)));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const RECT work = WorkArea();
  const int left = std::max(int(work.left), int(work.left + (work.right - work.left - width) / 2));
  const int top = std::max(int(work.top), int(work.top + (work.bottom - work.top - height) / 2));
  SetWindowPos(dlg, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ButtonsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    LayOutButtonDialog(dlg, *reinterpret_cast<const TButtonDialog*>(lParam));
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// A message dialog with any button set: the text above a row of buttons whose ids are the
// modal results. The template gives the controls; the dialog sizes them to its text.
TModalResult ButtonDialog(const AnsiString& text, const AnsiString& caption, TMsgDlgButtons buttons) {
  static const std::pair<TMsgDlgBtn, std::pair<int, const char*>> all[] = {
      {mbYes, {mrYes, "&Yes"}},          {mbNo, {mrNo, "&No"}},           {mbOK, {mrOk, "OK"}},
      {mbCancel, {mrCancel, "Cancel"}},  {mbAbort, {mrAbort, "&Abort"}},  {mbRetry, {mrRetry, "&Retry"}},
      {mbIgnore, {mrIgnore, "&Ignore"}}, {mbAll, {mrAll, "&All"}},        {mbNoToAll, {mrNoToAll, "N&o to All"}},
      {mbYesToAll, {mrYesToAll, "Yes to &All"}}};
  TButtonDialog dialog{text, {}};
  DialogTemplate t(caption, 200, 60);
  t.Item(SS_LEFT | SS_NOPREFIX, 8, 8, 184, 9, WORD(kDialogTextId), 0x82, text);
  bool first = true;
  for (const auto& [button, item] : all) {
    if (!HasButton(buttons, button))
      continue;
    const auto& [id, label] = item;
    t.Item(WS_TABSTOP | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 8, 26, 50, 14, WORD(id), 0x80, label);
    dialog.ids.push_back(id);
    first = false;
  }
  INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), win32::DialogOwner(), ButtonsProc,
                                      reinterpret_cast<LPARAM>(&dialog));
  return r <= 0 ? mrCancel : TModalResult(r);
}

struct InputState {
  AnsiString* value;
};

INT_PTR CALLBACK InputProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(dlg, DWLP_USER, lParam);
    auto* state = reinterpret_cast<InputState*>(lParam);
    SetDlgItemTextA(dlg, 100, state->value->c_str());
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) {
      auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrA(dlg, DWLP_USER));
      char buffer[1024] = {0};
      GetDlgItemTextA(dlg, 100, buffer, sizeof buffer);
      *state->value = buffer;
    }
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  if (msg == WM_CLOSE) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// The MessageBoxA button set that is exactly this set, or -1.
int SystemButtonSet(TMsgDlgButtons b) {
  struct Set {
    TMsgDlgButtons buttons;
    int flags;
  };
  const Set sets[] = {{Buttons(mbOK), MB_OK},
                      {Buttons(mbOK, mbCancel), MB_OKCANCEL},
                      {Buttons(mbAbort, mbRetry, mbIgnore), MB_ABORTRETRYIGNORE},
                      {Buttons(mbYes, mbNo, mbCancel), MB_YESNOCANCEL},
                      {Buttons(mbYes, mbNo), MB_YESNO},
                      {Buttons(mbRetry, mbCancel), MB_RETRYCANCEL}};
  for (const Set& s : sets)
    if (s.buttons == b)
      return s.flags;
  return -1;
}

} // namespace

namespace backend {

int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
  return OnUiThread([&] { return SystemMessageBox(text, caption.empty() ? Application->Title : caption, flags); });
}

TModalResult MessageDlg(const AnsiString& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  return OnUiThread([&]() -> TModalResult {
    AnsiString caption = DialogCaption(type);
    int set = SystemButtonSet(buttons);
    if (set < 0)
      return ButtonDialog(message, caption, buttons);
    const UINT icons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, 0};
    return SystemMessageBox(message, caption, UINT(set) | icons[type]);
  });
}

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool password) {
  return OnUiThread([&] {
    DialogTemplate t(caption, 220, 62);
    t.Item(SS_LEFT | SS_NOPREFIX, 8, 6, 204, 10, 0xFFFF, 0x82, prompt);
    t.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0), 8, 18, 204, 12, 100, 0x81, "");
    t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 108, 40, 50, 14, IDOK, 0x80, "OK");
    t.Item(WS_TABSTOP | BS_PUSHBUTTON, 162, 40, 50, 14, IDCANCEL, 0x80, "Cancel");
    AnsiString edited = value;
    InputState state{&edited};
    INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), win32::DialogOwner(), InputProc,
                                        reinterpret_cast<LPARAM>(&state));
    if (r != IDOK)
      return false;
    value = edited;
    return true;
  });
}

bool FileDialog(TOpenDialog* dialog, bool save) {
  return OnUiThread([&] {
    // "description|mask|..." becomes the double-zero-terminated list the dialog takes.
    AnsiString filter = dialog->Filter;
    for (char& c : filter)
      if (c == '|')
        c = '\0';
    filter.append(2, '\0');
    std::vector<char> file(32768, 0);
    dialog->FileName.copy(file.data(), std::min(dialog->FileName.size(), file.size() - 1));
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win32::DialogOwner();
    ofn.lpstrFilter = dialog->Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = DWORD(dialog->FilterIndex);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = dialog->InitialDir.empty() ? nullptr : dialog->InitialDir.c_str();
    ofn.lpstrTitle = dialog->Title.empty() ? nullptr : dialog->Title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
    const std::pair<TOpenOption, DWORD> flags[] = {
        {ofReadOnly, OFN_READONLY},         {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
        {ofHideReadOnly, OFN_HIDEREADONLY}, {ofNoChangeDir, OFN_NOCHANGEDIR},
        {ofPathMustExist, OFN_PATHMUSTEXIST}, {ofFileMustExist, OFN_FILEMUSTEXIST},
        {ofNoValidate, OFN_NOVALIDATE},     {ofAllowMultiSelect, OFN_ALLOWMULTISELECT}};
    for (const auto& [option, flag] : flags)
      if (dialog->Options & OpenOption(option))
        ofn.Flags |= flag;
    BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!ok)
      return false;
    dialog->FileName = file.data();
    dialog->FilterIndex = int(ofn.nFilterIndex);
    return true;
  });
}

} // namespace backend
