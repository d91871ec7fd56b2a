// Whether the captions of a window's controls fit them, measured inside the program that owns
// the window (fonts cannot be used from another process): buttons, check boxes, labels,
// panels and list-view headers, shown or hidden, and shown labels that run into a shown
// control beside them. Used by the UI driver's hook library.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace uifit {

using std::wstring;

// Room a control leaves its caption inside its client area, in pixels on each side: a push
// button's frame and focus rectangle, a panel's bevel. A check box also gives its box and the
// gap after it; a header item its text margins.
constexpr int kButtonMargin = 4;
constexpr int kPanelMargin = 2;
constexpr int kCheckGap = 6;
constexpr int kHeaderMargin = 12;

inline wstring ClassOf(HWND hwnd) {
  wchar_t buf[256] = L"";
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

inline wstring TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(hwnd, buf.data(), n + 1);
  return buf.data();
}

inline wstring NameOf(HWND hwnd) {
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(hwnd, L"KitName")));
  wchar_t buf[256] = L"";
  if (atom)
    GlobalGetAtomNameW(atom, buf, 256);
  return buf;
}

// The size the text takes in the window's font; a width of 0 measures one line, another
// width wraps the text at words to it.
inline SIZE TextSize(HWND hwnd, const wstring &text, int wrapWidth) {
  HDC dc = GetDC(hwnd);
  auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, wrapWidth, 0};
  DrawTextW(dc, text.c_str(), -1, &r,
            DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

inline wstring Needs(SIZE need, int width, int height, const wchar_t *how) {
  return L"needs " + std::to_wstring(need.cx) + L"x" + std::to_wstring(need.cy) + how + L", has " +
         std::to_wstring(width) + L"x" + std::to_wstring(height);
}

// Why the caption of one control does not fit it, or "" when it does.
inline wstring CaptionMisfit(HWND hwnd) {
  wstring cls = ClassOf(hwnd), text = TextOf(hwnd);
  if (text.empty())
    return {};
  RECT client;
  GetClientRect(hwnd, &client);
  int width = client.right, height = client.bottom;
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  bool wraps = false;
  if (cls == L"Button") {
    LONG kind = style & BS_TYPEMASK;
    if (kind == BS_GROUPBOX)
      return {};
    width -= 2 * kButtonMargin;
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
        kind == BS_AUTORADIOBUTTON)
      width -= GetSystemMetrics(SM_CXMENUCHECK) + kCheckGap - kButtonMargin;
    wraps = (style & BS_MULTILINE) != 0;
  } else if (cls == L"Static") {
    LONG kind = style & SS_TYPEMASK;
    if (kind == SS_ICON || kind == SS_BITMAP)
      return {};
    wraps = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
  } else if (cls == L"KitPanel") {
    width -= 2 * kPanelMargin;
    height -= 2 * kPanelMargin;
  } else {
    return {};
  }
  SIZE line = TextSize(hwnd, text, 0);
  if (line.cx <= width && line.cy <= height)
    return {};
  if (!wraps || width <= 0)
    return Needs(line, width, height, L"");
  // A word longer than the width sticks out even when wrapped.
  SIZE wrapped = TextSize(hwnd, text, width);
  if (wrapped.cx <= width && wrapped.cy <= height)
    return {};
  return Needs(wrapped, width, height, L" wrapped");
}

// Why the headers of a list view do not fit their columns, or "". A column of width 0 is
// hidden on purpose.
inline wstring HeaderMisfits(HWND list) {
  auto header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  if (!header)
    return {};
  wstring out;
  int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = L"";
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = text;
    item.cchTextMax = 512;
    if (!SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
      continue;
    if (item.cxy == 0 || text[0] == 0)
      continue;
    SIZE size = TextSize(header, text, 0);
    if (size.cx + kHeaderMargin > item.cxy)
      out += L" column " + std::to_wstring(i) + L" \"" + text + L"\" needs " +
             std::to_wstring(size.cx + kHeaderMargin) + L", has " + std::to_wstring(item.cxy) + L";";
  }
  return out;
}

// Where a label's text lies on the screen: as wide and high as the text is drawn (wrapped to
// the label's width unless it keeps to one line), placed by the label's alignment.
inline RECT LabelTextRect(HWND label) {
  RECT client;
  GetClientRect(label, &client);
  LONG kind = GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK;
  bool wraps = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
  SIZE size = TextSize(label, TextOf(label), wraps ? client.right : 0);
  LONG width = size.cx < client.right ? size.cx : client.right;
  LONG left = kind == SS_CENTER ? (client.right - width) / 2 : kind == SS_RIGHT ? client.right - width : 0;
  RECT text{left, 0, left + width, size.cy < client.bottom ? size.cy : client.bottom};
  MapWindowPoints(label, nullptr, reinterpret_cast<POINT *>(&text), 2);
  return text;
}

// The shown sibling, other than a panel, that the text of a shown label runs into, or null:
// a label that runs into the box it names. A label may lie under its neighbours where it
// holds no text (the confirmation box's message under its buttons).
inline HWND LabelRunsInto(HWND label, RECT &text) {
  if (ClassOf(label) != L"Static" || !IsWindowVisible(label) || TextOf(label).empty())
    return nullptr;
  text = LabelTextRect(label);
  for (HWND h = GetWindow(GetParent(label), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    RECT theirs, both;
    if (h == label || !IsWindowVisible(h) || ClassOf(h) == L"KitPanel")
      continue;
    GetWindowRect(h, &theirs);
    if (IntersectRect(&both, &text, &theirs))
      return h;
  }
  return nullptr;
}

inline BOOL CALLBACK Collect(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND> *>(lp)->push_back(hwnd);
  return TRUE;
}

// One line per control whose caption does not fit; "" when every one does. With neighbours,
// also each shown label that runs into a shown control beside it (the kit's own forms; the
// system lays out its message boxes itself).
inline wstring Misfits(HWND top, bool neighbours = true) {
  std::vector<HWND> all;
  EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&all));
  wstring out;
  for (HWND hwnd : all) {
    wstring why = ClassOf(hwnd) == WC_LISTVIEWW ? HeaderMisfits(hwnd) : CaptionMisfit(hwnd);
    if (!why.empty())
      out += L"\n  " + NameOf(hwnd) + L" \"" + TextOf(hwnd) + L"\" " + why;
    RECT text;
    if (HWND other = neighbours ? LabelRunsInto(hwnd, text) : nullptr) {
      RECT theirs;
      GetWindowRect(other, &theirs);
      out += L"\n  " + NameOf(hwnd) + L" \"" + TextOf(hwnd) + L"\" runs into " + NameOf(other) +
             L" (its text ends at x " + std::to_wstring(text.right) + L", y " + std::to_wstring(text.bottom) +
             L"; " + NameOf(other) + L" begins at x " + std::to_wstring(theirs.left) + L", y " +
             std::to_wstring(theirs.top) + L")";
    }
  }
  return out;
}

} // namespace uifit
