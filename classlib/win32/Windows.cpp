// The Win32 backend's control windows: each object's window made when its form is first
// shown (or its handle asked for), property changes sent to the window, and notifications
// turned back into the controls' events. Every window carries the property "KitName", an
// atom holding the control's name, by which the end-to-end driver finds it.
#include "classlib/win32/Win32.h"

#include <algorithm>

#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FileCtrl.h"
#include "classlib/Gauges.h"
#include "classlib/Menus.h"
#include "classlib/StdCtrls.h"

namespace win32 {
namespace {

// Holds the TGuiObject pointer. Our own classes store it at WM_NCCREATE; SetName sets it for every
// window. ObjectOf reads it back.
const char kObjectProp[] = "KitObject";
// Holds a global atom with the control's name. DestroyObjectWindow removes the property and
// deletes the atom.
const char kNameProp[] = "KitName";

// Gives null for a null handle or for a window without the property, such as one this code did not
// make.
TGuiObject* ObjectOf(HWND hwnd) { return hwnd ? static_cast<TGuiObject*>(GetPropA(hwnd, kObjectProp)) : nullptr; }

template <typename T>
T* As(TGuiObject* o) {
  return dynamic_cast<T*>(o);
}

// Height is passed as the logical height, and width 0 lets the font mapper choose. The caller owns
// the font; RefreshGdi and ~Peer delete it.
HFONT MakeFont(const TFont& f) {
  return CreateFontA(f.Height, 0, 0, 0, f.Bold() ? FW_BOLD : FW_NORMAL, (f.Style & FontStyle(fsItalic)) != 0,
                     (f.Style & FontStyle(fsUnderline)) != 0, (f.Style & FontStyle(fsStrikeOut)) != 0,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, f.Name.c_str());
}

// Room a push button keeps around its caption on each side: its raised edge and the focus
// rectangle inside it. A caption drawn closer to the border is clipped by them.
constexpr int kButtonTextMargin = 4;

// A word-wrapped button whose caption fits on one line shows it on one line, as Windows
// breaks such a caption only where it must. The version 6 buttons under Wine break a centred
// caption well before the button's edge, so the break is asked for only when it is needed:
// when the caption is wider than the room inside the button's frame.
void FitButtonLines(TControl* c, Peer& p) {
  auto* button = As<TButton>(c);
  if (!button || !button->WordWrap || !p.hwnd)
    return;
  HDC dc = GetDC(p.hwnd);
  HGDIOBJ old = SelectObject(dc, p.font ? p.font : GetStockObject(DEFAULT_GUI_FONT));
  RECT text{0, 0, 0, 0};
  // The caption is measured as one line in the button's font, and text.right is then its width.
  DrawTextA(dc, c->Caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(p.hwnd, dc);
  RECT client;
  GetClientRect(p.hwnd, &client);
  // Example: a client area 75 wide keeps 75 - 2 * 4 = 67 for the caption, so a caption 60 wide
  // stays on one line and one 70 wide gets BS_MULTILINE.
  bool oneLine = text.right <= client.right - 2 * kButtonTextMargin;
  LONG_PTR style = GetWindowLongPtrA(p.hwnd, GWL_STYLE);
  LONG_PTR want = oneLine ? style & ~LONG_PTR(BS_MULTILINE) : style | BS_MULTILINE;
  // When the style already matches, the button is neither restyled nor repainted.
  if (want == style)
    return;
  SetWindowLongPtrA(p.hwnd, GWL_STYLE, want);
  InvalidateRect(p.hwnd, nullptr, TRUE);
}

// An auto-sized label takes the size of its caption in its font, its top left corner kept: a
// word-wrapped one keeps its width and takes the height of the wrapped lines. The window
// changes, the control's bounds stay as the form gives them.
void FitLabelSize(TControl* c, Peer& p) {
  auto* label = As<TLabel>(c);
  if (!label || !label->AutoSize || !p.hwnd || c->Caption.empty())
    return;
  HDC dc = GetDC(p.hwnd);
  HGDIOBJ old = SelectObject(dc, p.font ? p.font : GetStockObject(DEFAULT_GUI_FONT));
  // A word-wrapped label is measured with its own width, so DT_CALCRECT wraps within it and
  // returns the height. Otherwise the width is 0 and each line is measured unwrapped.
  RECT text{0, 0, label->WordWrap ? c->Width.Get() : 0, 0};
  DrawTextA(dc, c->Caption.c_str(), -1, &text, DT_CALCRECT | DT_NOPREFIX | (label->WordWrap ? DT_WORDBREAK : 0));
  SelectObject(dc, old);
  ReleaseDC(p.hwnd, dc);
  int width = label->WordWrap ? c->Width.Get() : int(text.right - text.left);
  // SWP_NOMOVE keeps the top left corner. Width and Height of the control are not written back.
  SetWindowPos(p.hwnd, nullptr, 0, 0, width, int(text.bottom - text.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The old font and brush are deleted before new ones are built from the control's Font and Color.
// The brush later serves OnControlColor and WM_ERASEBKGND. The caption's size depends on the font,
// so the button and label are fitted again afterwards.
void RefreshGdi(TControl* c, Peer& p) {
  if (p.font)
    DeleteObject(p.font);
  if (p.brush)
    DeleteObject(p.brush);
  p.font = MakeFont(c->Font);
  p.brush = CreateSolidBrush(ColorRef(c->Color));
  if (p.hwnd)
    SendMessageA(p.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(p.font), TRUE);
  FitButtonLines(c, p);
  FitLabelSize(c, p);
}

void SetName(HWND hwnd, TGuiObject* object) {
  SetPropA(hwnd, kObjectProp, object);
  // A global atom lets a process other than this one read the name. Each call adds a reference to
  // the atom.
  ATOM atom = GlobalAddAtomA(object->Name().c_str());
  SetPropA(hwnd, kNameProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
}

void SetText(Peer& p, const AnsiString& text) {
  // While syncing is set, the change notifications SetWindowTextA raises are ignored by OnCommand,
  // so a change made by the program is not reported as the user's edit.
  p.syncing = true;
  SetWindowTextA(p.hwnd, text.c_str());
  p.syncing = false;
}

// ---------------------------------------------------------------------------------------
// Content of the windows

void FillCombo(TComboBox* combo, Peer& p) {
  // The list is rebuilt from Items, with its notifications suppressed. CB_SETCURSEL with -1 clears
  // the selection. An editable combo with no selected item then shows Text in its edit field.
  p.syncing = true;
  SendMessageA(p.hwnd, CB_RESETCONTENT, 0, 0);
  for (const AnsiString& s : combo->Items->List())
    SendMessageA(p.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  SendMessageA(p.hwnd, CB_SETCURSEL, WPARAM(combo->ItemIndex.Get()), 0);
  if (combo->ItemIndex < 0 && combo->Style != csDropDownList)
    SetWindowTextA(p.hwnd, combo->Text.c_str());
  p.syncing = false;
}

// The images with a mask taken from their alpha, so that they show on any background also
// where the image list draws without alpha blending.
HIMAGELIST MakeImageList(TImageList* images) {
  // Each image is w*h ARGB values in rows, top row first, read at index y*w+x.
  const int w = images->Width, h = images->Height;
  HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, images->Count(), 1);
  // Example: w 16 gives 2 bytes per row and w 20 gives (35/16)*2 = 4 bytes.
  const int stride = (w + 15) / 16 * 2;  // monochrome rows are padded to 16 bits
  for (int i = 0; i < images->Count(); ++i) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // An image whose bitmap cannot be made is skipped.
    if (!bmp)
      continue;
    std::vector<BYTE> mask(size_t(stride) * size_t(h), 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    const auto& image = images->Image(i);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t argb = image[size_t(y) * size_t(w) + size_t(x)];
        // Alpha below 0x80 counts as transparent: the pixel is zeroed and its mask bit set. Alpha
        // from 0x80 up keeps the pixel as it is.
        bool clear = (argb >> 24) < 0x80;
        px[y * w + x] = clear ? 0 : argb;
        if (clear)
          mask[size_t(y) * size_t(stride) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
      }
    HBITMAP maskBmp = CreateBitmap(w, h, 1, 1, mask.data());
    // ImageList_Add copies both bitmaps, so they are deleted right after.
    ImageList_Add(list, bmp, maskBmp);
    DeleteObject(maskBmp);
    DeleteObject(bmp);
  }
  return list;
}

void FillColumns(TListView* list, Peer& p) {
  // Column 0 is deleted until the call fails, which empties the header whatever it held.
  while (SendMessageA(p.hwnd, LVM_DELETECOLUMN, 0, 0))
    ;
  for (int i = 0; i < list->Columns->Count(); ++i) {
    TListColumn* c = list->Columns->Items(i);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = c->Alignment == taCenter ? LVCFMT_CENTER : c->Alignment == taRightJustify ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = c->Width;
    col.pszText = const_cast<char*>(c->Caption.c_str());
    SendMessageA(p.hwnd, LVM_INSERTCOLUMNA, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
}

void SelectRow(TListView* list, Peer& p) {
  // Index -1 clears selected and focused on every row. Then only ItemIndex, if there is one, is
  // selected and scrolled into view. syncing keeps the LVN_ITEMCHANGED notifications this raises
  // from being reported.
  p.syncing = true;
  LVITEMA clear{};
  clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(p.hwnd, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&clear));
  if (int index = list->ItemIndex(); index >= 0) {
    LVITEMA on{};
    on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    on.state = on.stateMask;
    SendMessageA(p.hwnd, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&on));
    SendMessageA(p.hwnd, LVM_ENSUREVISIBLE, WPARAM(index), FALSE);
  }
  p.syncing = false;
}

void ShowImages(TListView* list, Peer& p) {
  // The image list is rebuilt only when there is none yet or its count differs from SmallImages.
  // The view was made with LVS_SHAREIMAGELISTS, so the Peer owns the list and destroys the old one
  // after the new one is set.
  if (!list->SmallImages || (p.images && p.imageCount == list->SmallImages->Count()))
    return;
  HIMAGELIST old = p.images;
  p.images = MakeImageList(list->SmallImages);
  p.imageCount = list->SmallImages->Count();
  SendMessageA(p.hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(p.images));
  if (old)
    ImageList_Destroy(old);
}

// The window's rows hold no text or image of their own: the list view asks for them
// (LVN_GETDISPINFO) when it paints, so a row always shows its item's fields as they are now,
// also when they were set after Items->Add(). Syncing only matches the number of rows (one
// insert for an Add, deletions from the end for removed rows) and redraws.
void SyncRows(TListView* list, Peer& p) {
  ShowImages(list, p);
  p.syncing = true;
  int have = int(SendMessageA(p.hwnd, LVM_GETITEMCOUNT, 0, 0));
  const int want = list->Items->Count();
  // Emptying the list takes one call instead of one per row.
  if (want == 0 && have > 0) {
    SendMessageA(p.hwnd, LVM_DELETEALLITEMS, 0, 0);
    have = 0;
  }
  // Rows are removed from the end: with 5 rows and 3 wanted, rows 4 and 3 are deleted.
  while (have > want)
    SendMessageA(p.hwnd, LVM_DELETEITEM, WPARAM(--have), 0);
  const int columns = list->Columns->Count();
  // Redrawing is suspended only while more than one row is added.
  bool many = want - have > 1;
  if (many)
    SendMessageA(p.hwnd, WM_SETREDRAW, FALSE, 0);
  for (; have < want; ++have) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = have;
    item.pszText = LPSTR_TEXTCALLBACKA;
    item.iImage = I_IMAGECALLBACK;
    SendMessageA(p.hwnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // Each sub-item is set to the callback too, so the view asks for columns 1 and up as well.
    for (int k = 1; k < columns; ++k) {
      LVITEMA sub{};
      sub.iSubItem = k;
      sub.pszText = LPSTR_TEXTCALLBACKA;
      SendMessageA(p.hwnd, LVM_SETITEMTEXTA, WPARAM(have), reinterpret_cast<LPARAM>(&sub));
    }
  }
  if (many)
    SendMessageA(p.hwnd, WM_SETREDRAW, TRUE, 0);
  p.syncing = false;
  // When the window's first selected row differs from ItemIndex, for example because a selected
  // row was deleted, the selection is applied again.
  if (int(SendMessageA(p.hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) != list->ItemIndex())
    SelectRow(list, p);
  InvalidateRect(p.hwnd, nullptr, FALSE);
}

// Every row is removed and inserted again, so each row gets callback sub-items for every current
// column.
void RebuildRows(TListView* list, Peer& p) {
  p.syncing = true;
  SendMessageA(p.hwnd, LVM_DELETEALLITEMS, 0, 0);
  p.syncing = false;
  SyncRows(list, p);
}

// A row's text or image, asked for by the list view.
const AnsiString* RowText(TListView* list, int row, int column) {
  // A row out of range gives null, and the caller then leaves the request unanswered.
  if (row < 0 || row >= list->Items->Count())
    return nullptr;
  TListItem* item = list->Items->Item(row);
  if (column == 0)
    return &item->Caption;
  if (column > 0 && size_t(column - 1) < item->SubItems.size())
    return &item->SubItems[size_t(column - 1)];
  // A column beyond the item's sub-items shows an empty cell.
  static const AnsiString none;
  return &none;
}

void AnswerDisplayInfo(TListView* list, NMHDR* hdr) {
  // The ANSI request is copied truncated to cchTextMax. The image is given only for column 0, from
  // the item's ImageIndex.
  if (hdr->code == LVN_GETDISPINFOA) {
    LVITEMA& item = reinterpret_cast<NMLVDISPINFOA*>(hdr)->item;
    const AnsiString* text = RowText(list, item.iItem, item.iSubItem);
    if (!text)
      return;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
      lstrcpynA(item.pszText, text->c_str(), item.cchTextMax);
    if ((item.mask & LVIF_IMAGE) && item.iSubItem == 0)
      item.iImage = list->Items->Item(item.iItem)->ImageIndex;
    return;
  }
  LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(hdr)->item;
  const AnsiString* text = RowText(list, item.iItem, item.iSubItem);
  if (!text)
    return;
  if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    // The wide request converts from the ANSI code page. When the text does not fit, the
    // conversion fails and writes no terminator, so the last slot is set to zero.
    int n = MultiByteToWideChar(CP_ACP, 0, text->c_str(), -1, item.pszText, item.cchTextMax);
    if (n == 0)
      item.pszText[item.cchTextMax - 1] = 0;
  }
  if ((item.mask & LVIF_IMAGE) && item.iSubItem == 0)
    item.iImage = list->Items->Item(item.iItem)->ImageIndex;
}

void PlayAnimation(TAnimate* a, Peer& p) {
  // An inactive animation is only stopped. An active one opens the AVI resource ResId from the
  // executable and plays from frame 0 to its end. Repetitions of 0 or less become -1, which
  // repeats without end.
  if (!a->Active) {
    SendMessageA(p.hwnd, ACM_STOP, 0, 0);
    return;
  }
  SendMessageA(p.hwnd, ACM_OPENA, reinterpret_cast<WPARAM>(GetModuleHandleA(nullptr)),
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(a->ResId.Get())));
  UINT repeat = a->Repetitions > 0 ? UINT(a->Repetitions) : UINT(-1);
  SendMessageA(p.hwnd, ACM_PLAY, repeat, MAKELPARAM(0, 0xFFFF));
}

// Combo boxes' windows include their drop-down list.
int WindowHeight(TControl* c) {
  if (auto* combo = As<TComboBox>(c))
    return c->Height + std::max(combo->DropDownCount, 1) * 16;
  return c->Height;
}

// ---------------------------------------------------------------------------------------
// Painting our own classes

void PaintPanel(TPanel* panel, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  // BF_ADJUST shrinks r after each edge, so the inner bevel lies inside the outer one and the
  // caption inside both.
  if (panel->BevelOuter != bvNone)
    DrawEdge(dc, &r, panel->BevelOuter == bvRaised ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  if (panel->BevelInner != bvNone)
    DrawEdge(dc, &r, panel->BevelInner == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
  if (!panel->Caption.empty()) {
    Peer* p = PeerOf(panel);
    HGDIOBJ old = SelectObject(dc, p && p->font ? p->font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorRef(panel->Font.Get().Color));
    UINT align = panel->Alignment == taCenter ? DT_CENTER : panel->Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawTextA(dc, panel->Caption.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

void PaintGauge(TProgressGauge* g, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  RECT done = r;
  // The multiplication comes before the division: a width of 200 at 37 percent gives 7400 / 100 =
  // 74 filled pixels.
  done.right = r.left + (r.right - r.left) * g->PercentDone() / 100;
  RECT rest = r;
  rest.left = done.right;
  HBRUSH fore = CreateSolidBrush(ColorRef(g->ForeColor));
  HBRUSH back = CreateSolidBrush(ColorRef(g->BackColor));
  FillRect(dc, &done, fore);
  FillRect(dc, &rest, back);
  if (g->ShowText) {
    char text[8];
    wsprintfA(text, "%d%%", g->PercentDone());
    Peer* p = PeerOf(g);
    HGDIOBJ old = SelectObject(dc, p && p->font ? p->font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // The text shows in the bar's colour over the empty part and in the background's over
    // the filled part.
    for (int part = 0; part < 2; ++part) {
      // The percentage is drawn twice over the whole bar, each time clipped to one part, so a
      // figure that straddles the boundary changes colour where the bar ends.
      RECT clip = part == 0 ? done : rest;
      HRGN rgn = CreateRectRgnIndirect(&clip);
      SelectClipRgn(dc, rgn);
      SetTextColor(dc, ColorRef(part == 0 ? g->BackColor : g->ForeColor));
      DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectClipRgn(dc, nullptr);
      DeleteObject(rgn);
    }
    SelectObject(dc, old);
  }
  // Both brushes are made for each paint and deleted before EndPaint.
  DeleteObject(fore);
  DeleteObject(back);
  EndPaint(hwnd, &ps);
}

// ---------------------------------------------------------------------------------------
// Notifications from the controls, received by their parent (a form or a panel)

void OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // lParam 0 means a menu or accelerator command. Only HIWORD 0, a menu, is handled: the id minus
  // kFirstMenuId indexes menuItems in the order AppendMenuItems filled it, and ids out of range
  // are ignored.
  if (lParam == 0) {
    // A menu command: the form's table of items by command id.
    TForm* form = As<TForm>(ObjectOf(hwnd));
    Peer* p = form ? PeerOf(form) : nullptr;
    UINT id = LOWORD(wParam);
    if (p && HIWORD(wParam) == 0 && id >= kFirstMenuId && id - kFirstMenuId < p->menuItems.size())
      p->menuItems[id - kFirstMenuId]->Click();
    return;
  }
  TGuiObject* object = ObjectOf(reinterpret_cast<HWND>(lParam));
  Peer* p = object ? PeerOf(object) : nullptr;
  // Controls without a peer, and notifications raised while the program itself changes the window,
  // are ignored.
  if (!p || p->syncing)
    return;
  WORD code = HIWORD(wParam);
  if (auto* combo = As<TComboBox>(object)) {
    if (code == CBN_SELCHANGE) {
      combo->UserSelect(int(SendMessageA(p->hwnd, CB_GETCURSEL, 0, 0)));
    } else if (code == CBN_EDITCHANGE) {
      // A combo's text longer than the 1023 characters this buffer holds is cut.
      char text[1024] = {0};
      GetWindowTextA(p->hwnd, text, sizeof text);
      // syncing is held during UserSetText, so the Text change it raises is not written back into
      // the window by ApplyChange.
      p->syncing = true;
      combo->UserSetText(text);
      p->syncing = false;
    }
  } else if (auto* edit = As<TEdit>(object)) {
    if (code == EN_CHANGE) {
      std::vector<char> text(size_t(GetWindowTextLengthA(p->hwnd)) + 1, 0);
      GetWindowTextA(p->hwnd, text.data(), int(text.size()));
      p->syncing = true;
      edit->UserSetText(text.data());
      p->syncing = false;
    }
  } else if (auto* memo = As<TMemo>(object)) {
    if (code == EN_CHANGE) {
      std::vector<char> text(size_t(GetWindowTextLengthA(p->hwnd)) + 1, 0);
      GetWindowTextA(p->hwnd, text.data(), int(text.size()));
      p->syncing = true;
      memo->UserSetText(text.data());
      p->syncing = false;
    }
  } else if (auto* control = As<TControl>(object)) {
    // Any other control that sends BN_CLICKED, such as a button or a check box, gets Click.
    if (code == BN_CLICKED)
      control->Click();
  }
}

LRESULT OnNotify(LPARAM lParam) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Only list views are answered; every other notification returns 0.
  auto* list = As<TListView>(ObjectOf(hdr->hwndFrom));
  Peer* p = list ? PeerOf(list) : nullptr;
  if (!p)
    return 0;
  if (hdr->code == LVN_GETDISPINFOA || hdr->code == LVN_GETDISPINFOW) {
    AnswerDisplayInfo(list, hdr);  // also while syncing: the rows are drawn from it
    return 0;
  }
  if (p->syncing)
    return 0;
  if (hdr->code == LVN_ITEMCHANGED) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
    // A row that becomes selected is reported with its index. Losing a selection is reported as -1
    // only when no row is selected any more.
    bool was = nm->uOldState & LVIS_SELECTED, is = nm->uNewState & LVIS_SELECTED;
    if (is && !was)
      list->UserSelect(nm->iItem);
    else if (was && !is && SendMessageA(p->hwnd, LVM_GETSELECTEDCOUNT, 0, 0) == 0)
      list->UserSelect(-1);
  } else if (hdr->code == LVN_COLUMNCLICK) {
    list->UserColumnClick(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem);
  }
  return 0;
}

// Colours of the standard controls come from their parent.
LRESULT OnControlColor(WPARAM wParam, LPARAM lParam, bool* handled) {
  // The colours are set only when the control has a brush. Otherwise handled stays false and the
  // default colours apply.
  auto* control = As<TControl>(ObjectOf(reinterpret_cast<HWND>(lParam)));
  Peer* p = control ? PeerOf(control) : nullptr;
  if (!p || !p->brush)
    return 0;
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, ColorRef(control->Font.Get().Color));
  SetBkColor(dc, ColorRef(control->Color));
  *handled = true;
  return reinterpret_cast<LRESULT>(p->brush);
}

LRESULT ContainerMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (msg) {
  case WM_COMMAND:
    OnCommand(hwnd, wParam, lParam);
    return 0;
  case WM_NOTIFY:
    return OnNotify(lParam);
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORLISTBOX: {
    *handled = false;
    return OnControlColor(wParam, lParam, handled);
  }
  // The parent's own brush fills its client area, and returning 1 tells Windows the background is
  // erased.
  case WM_ERASEBKGND: {
    auto* control = As<TControl>(ObjectOf(hwnd));
    Peer* p = control ? PeerOf(control) : nullptr;
    if (!p || !p->brush)
      break;
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(reinterpret_cast<HDC>(wParam), &r, p->brush);
    return 1;
  }
  default:
    break;
  }
  *handled = false;
  return 0;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The TForm passed to CreateWindowExA is stored before any later message, so ObjectOf finds it
  // from the start.
  if (msg == WM_NCCREATE)
    SetPropA(hwnd, kObjectProp, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  auto* form = As<TForm>(ObjectOf(hwnd));
  // WM_CLOSE and every message from WM_USER up go to the form's WndProc inside Application->Guard.
  // The reply is m.Result, and such messages skip ContainerMessage and DefWindowProcA.
  if (form && (msg == WM_CLOSE || msg >= WM_USER)) {
    TMessage m{msg, wParam, lParam, 0};
    Application->Guard([&] { form->WndProc(m); });
    return m.Result;
  }
  bool handled;
  LRESULT r = ContainerMessage(hwnd, msg, wParam, lParam, &handled);
  if (handled)
    return r;
  // WM_NCDESTROY is the last message, so the property is removed only then.
  if (msg == WM_NCDESTROY)
    RemovePropA(hwnd, kObjectProp);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE)
    SetPropA(hwnd, kObjectProp, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  // Panels draw their own bevels and caption, and they also parent controls, so ContainerMessage
  // handles their children's notifications and colours.
  if (msg == WM_PAINT) {
    if (auto* panel = As<TPanel>(ObjectOf(hwnd))) {
      PaintPanel(panel, hwnd);
      return 0;
    }
  }
  // The font its caption is drawn in, as a standard control tells it.
  if (msg == WM_GETFONT) {
    TGuiObject* object = ObjectOf(hwnd);
    Peer* p = object ? PeerOf(object) : nullptr;
    // Gives null when the panel has no peer or font yet.
    return reinterpret_cast<LRESULT>(p ? p->font : nullptr);
  }
  bool handled;
  LRESULT r = ContainerMessage(hwnd, msg, wParam, lParam, &handled);
  if (handled)
    return r;
  if (msg == WM_NCDESTROY)
    RemovePropA(hwnd, kObjectProp);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK GaugeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE)
    SetPropA(hwnd, kObjectProp, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  if (msg == WM_PAINT) {
    if (auto* gauge = As<TProgressGauge>(ObjectOf(hwnd))) {
      PaintGauge(gauge, hwnd);
      return 0;
    }
  }
  // PaintGauge fills the whole client area, so the background is never erased first.
  if (msg == WM_ERASEBKGND)
    return 1;
  if (msg == WM_NCDESTROY)
    RemovePropA(hwnd, kObjectProp);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterClasses() {
  // Registration runs only once in the process. Only the form class gets an icon: resource 1 of
  // the executable.
  static bool done = false;
  if (done)
    return;
  done = true;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE inst = GetModuleHandleA(nullptr);
  struct {
    const char* name;
    WNDPROC proc;
  } classes[] = {{"KitForm", FormProc}, {"KitPanel", PanelProc}, {"KitGauge", GaugeProc}};
  for (const auto& c : classes) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = c.proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hIcon = c.proc == FormProc ? LoadIconA(inst, MAKEINTRESOURCEA(1)) : nullptr;
    wc.lpszClassName = c.name;
    RegisterClassA(&wc);
  }
}

// ---------------------------------------------------------------------------------------
// Making the windows

void AppendMenuItems(HMENU menu, TMenuItem* parent, Peer& formPeer) {
  // Ids are given depth-first in the order items are pushed, so id - kFirstMenuId indexes
  // menuItems. Example: File 0x4000, its Open 0x4001 and Exit 0x4002, then Help 0x4003. Invisible
  // items, and their sub-items, get no id.
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible)
      continue;
    MENUITEMINFOA mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE;
    mi.fType = MFT_STRING | (item->RadioItem ? MFT_RADIOCHECK : 0);
    mi.fState = (item->Checked ? MFS_CHECKED : 0) | (item->Enabled ? 0 : MFS_DISABLED);
    mi.wID = UINT(kFirstMenuId + formPeer.menuItems.size());
    mi.dwTypeData = const_cast<char*>(item->Caption.c_str());
    formPeer.menuItems.push_back(item);
    if (item->Count() > 0) {
      mi.fMask |= MIIM_SUBMENU;
      mi.hSubMenu = CreatePopupMenu();
      AppendMenuItems(mi.hSubMenu, item, formPeer);
    }
    InsertMenuItemA(menu, UINT(GetMenuItemCount(menu)), TRUE, &mi);
  }
}

void BuildMenu(TForm* form, Peer& p) {
  // The whole menu is rebuilt and ids start again at kFirstMenuId. The new menu is set on the
  // window before the old one is destroyed.
  HMENU old = p.menu;
  p.menu = nullptr;
  p.menuItems.clear();
  if (form->Menu) {
    p.menu = CreateMenu();
    AppendMenuItems(p.menu, form->Menu->Items, p);
  }
  SetMenu(p.hwnd, p.menu);
  if (old)
    DestroyMenu(old);
  DrawMenuBar(p.hwnd);
}

DWORD ControlStyle(TControl* c, const char** cls, DWORD* ex) {
  // Returns the style and writes the window class and extended style. A type not matched below
  // becomes a plain STATIC window.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (c->Visible ? WS_VISIBLE : 0) | (c->Enabled ? 0 : WS_DISABLED);
  *ex = 0;
  if (As<TPanel>(c)) {
    *cls = "KitPanel";
    return style | WS_CLIPCHILDREN;
  }
  if (auto* b = As<TButton>(c)) {
    *cls = "BUTTON";
    return style | WS_TABSTOP | BS_PUSHBUTTON | (b->WordWrap ? BS_MULTILINE : 0);
  }
  if (auto* b = As<TCheckBox>(c)) {
    *cls = "BUTTON";
    return style | WS_TABSTOP | BS_CHECKBOX | (b->Alignment == taLeftJustify ? BS_LEFTTEXT : 0) |
           (b->WordWrap ? BS_MULTILINE : 0);
  }
  if (auto* l = As<TLabel>(c)) {
    *cls = "STATIC";
    // Centre and right alignment take precedence. A left-aligned label wraps only with WordWrap.
    DWORD align = l->Alignment == taCenter ? SS_CENTER : l->Alignment == taRightJustify ? SS_RIGHT
                  : l->WordWrap                 ? SS_LEFT
                                                : SS_LEFTNOWORDWRAP;
    return style | SS_NOPREFIX | align;
  }
  if (auto* e = As<TEdit>(c)) {
    *cls = "EDIT";
    *ex = WS_EX_CLIENTEDGE;
    return style | WS_TABSTOP | ES_AUTOHSCROLL | (e->ReadOnly ? ES_READONLY : 0) | (e->PasswordChar ? ES_PASSWORD : 0);
  }
  if (auto* m = As<TMemo>(c)) {
    *cls = "EDIT";
    *ex = WS_EX_CLIENTEDGE;
    DWORD scroll = (m->ScrollBars == ssVertical || m->ScrollBars == ssBoth ? WS_VSCROLL : 0) |
                   (m->ScrollBars == ssHorizontal || m->ScrollBars == ssBoth ? WS_HSCROLL : 0);
    DWORD align = m->Alignment == taCenter ? ES_CENTER : m->Alignment == taRightJustify ? ES_RIGHT : ES_LEFT;
    // ES_AUTOHSCROLL is set only without WordWrap, so a wrapping memo breaks its lines at its
    // width.
    return style | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | scroll | align |
           (m->WordWrap ? 0 : ES_AUTOHSCROLL) | (m->ReadOnly ? ES_READONLY : 0);
  }
  if (auto* cb = As<TComboBox>(c)) {
    *cls = "COMBOBOX";
    DWORD kind = cb->Style == csDropDownList ? CBS_DROPDOWNLIST : cb->Style == csSimple ? CBS_SIMPLE : CBS_DROPDOWN;
    return style | WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL | kind;
  }
  if (As<TAnimate>(c)) {
    *cls = ANIMATE_CLASSA;
    return style | ACS_CENTER | ACS_TRANSPARENT;
  }
  if (As<TProgressGauge>(c)) {
    *cls = "KitGauge";
    return style;
  }
  if (auto* lv = As<TListView>(c)) {
    *cls = WC_LISTVIEWA;
    *ex = WS_EX_CLIENTEDGE;
    DWORD view = lv->ViewStyle == vsReport ? LVS_REPORT : lv->ViewStyle == vsList ? LVS_LIST
                 : lv->ViewStyle == vsSmallIcon ? LVS_SMALLICON
                                                : LVS_ICON;
    return style | WS_TABSTOP | view | LVS_SHAREIMAGELISTS | (lv->MultiSelect ? 0 : LVS_SINGLESEL) |
           (lv->HideSelection ? 0 : LVS_SHOWSELALWAYS) | (lv->ReadOnly ? 0 : LVS_EDITLABELS);
  }
  *cls = "STATIC";
  return style;
}

void FillContent(TControl* c, Peer& p) {
  // The control's current state is pushed into a window that already exists. A list view gets its
  // full-row style, then its columns, then all its rows.
  if (auto* combo = As<TComboBox>(c))
    FillCombo(combo, p);
  else if (auto* edit = As<TEdit>(c))
    SetText(p, edit->Text);
  else if (auto* memo = As<TMemo>(c))
    SetText(p, memo->Text());
  else if (auto* check = As<TCheckBox>(c))
    SendMessageA(p.hwnd, BM_SETCHECK, check->Checked ? BST_CHECKED : BST_UNCHECKED, 0);
  else if (auto* anim = As<TAnimate>(c))
    PlayAnimation(anim, p);
  else if (auto* list = As<TListView>(c)) {
    if (list->RowSelect)
      SendMessageA(p.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    FillColumns(list, p);
    RebuildRows(list, p);
  }
}

// Siblings lie in the order the form lists them, the first lowest and the last on top, as a
// form is drawn: a control listed after another lies over it where they overlap (a busy panel
// over the list of its work panel). Windows links a new child window below its siblings, so
// each window is raised to the top as it is made. Every child clips its siblings, so the one
// on top is the one the user sees.
void RaiseToTop(HWND hwnd) {
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// A label is drawn on its parent beneath every windowed control, wherever the form lists it:
// its window goes to the bottom of its siblings, so the buttons, edits and panels it overlaps
// stay on top. Labels keep their order among themselves, the first one lowest.
void LowerLabels(TWinControl* parent) {
  const auto& children = parent->Controls();
  // Walking from the last label to the first, each is sent to the bottom, so the first ends
  // lowest. Example: with labels A then B, B goes down first and A then goes below it.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Peer* p = As<TLabel>(*it) ? PeerOf(*it) : nullptr;
    if (p && p->hwnd)
      SetWindowPos(p->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
}

void CreateChildren(TWinControl* parent, HWND parentWindow) {
  for (TControl* c : parent->Controls()) {
    const char* cls;
    DWORD ex;
    DWORD style = ControlStyle(c, &cls, &ex);
    Peer& p = EnsurePeer(c);
    // Only these windows take their caption at creation; the others get their text from
    // FillContent.
    bool textWindow = !As<TPanel>(c) && !As<TComboBox>(c) && !As<TEdit>(c) && !As<TMemo>(c) && !As<TListView>(c) &&
                      !As<TAnimate>(c);
    // The control is passed as the creation parameter, so the panel and gauge procedures store it
    // at WM_NCCREATE.
    p.hwnd = CreateWindowExA(ex, cls, textWindow ? c->Caption.c_str() : "", style, c->Left, c->Top, c->Width,
                             WindowHeight(c), parentWindow, nullptr, GetModuleHandleA(nullptr), c);
    // A window that cannot be made is skipped, and its children are not made either.
    if (!p.hwnd)
      continue;
    RaiseToTop(p.hwnd);
    SetName(p.hwnd, c);
    RefreshGdi(c, p);
    FillContent(c, p);
    // Children are made after the parent's font and content are set.
    if (auto* container = As<TWinControl>(c))
      CreateChildren(container, p.hwnd);
  }
  // Labels are lowered only after every sibling exists, so that they go below all of them.
  LowerLabels(parent);
}

void PlaceForm(TForm* form, Peer& p) {
  DWORD style = DWORD(GetWindowLongPtrA(p.hwnd, GWL_STYLE));
  DWORD ex = DWORD(GetWindowLongPtrA(p.hwnd, GWL_EXSTYLE));
  RECT r{0, 0, form->ClientWidth, form->ClientHeight};
  // A client size, if either dimension is given, becomes the frame size, with the menu bar
  // counted. Otherwise Width and Height are taken as the outer size.
  if (form->ClientWidth > 0 || form->ClientHeight > 0)
    AdjustWindowRectEx(&r, style, p.menu != nullptr, ex);
  else
    r = RECT{0, 0, form->Width, form->Height};
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = form->Left, y = form->Top;
  // Desktop and screen centring, and main-form centring when there is no main form, all centre the
  // window on the work area.
  if (form->Position == poDesktopCenter || form->Position == poScreenCenter ||
      (form->Position == poMainFormCenter && !Application->MainForm)) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  } else if (form->Position == poMainFormCenter) {
    RECT main{};
    if (Peer* mp = PeerOf(Application->MainForm); mp && mp->hwnd)
      GetWindowRect(mp->hwnd, &main);
    x = main.left + (main.right - main.left - w) / 2;
    y = main.top + (main.bottom - main.top - h) / 2;
  } else if (form->Position == poDefault) {
    x = y = CW_USEDEFAULT;
  }
  SetWindowPos(p.hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormStyle(TForm* form, DWORD* style, DWORD* ex) {
  *ex = 0;
  unsigned icons = form->BorderIcons;
  // The minimize and maximize boxes come only with the system menu.
  bool sys = icons & BorderIcon(biSystemMenu);
  switch (form->BorderStyle.Get()) {
  // A borderless form is a bare popup, with no caption or frame.
  case bsNone:
    *style = WS_POPUP;
    return;
  case bsToolWindow:
  case bsSizeToolWin:
    *style = WS_OVERLAPPED | WS_CAPTION | (sys ? WS_SYSMENU : 0) | (form->BorderStyle == bsSizeToolWin ? WS_THICKFRAME : 0);
    *ex = WS_EX_TOOLWINDOW;
    return;
  case bsDialog:
    *style = WS_OVERLAPPED | WS_CAPTION | DS_MODALFRAME | (sys ? WS_SYSMENU : 0);
    *ex = WS_EX_DLGMODALFRAME;
    return;
  default:
    *style = WS_OVERLAPPED | WS_CAPTION | (sys ? WS_SYSMENU : 0) |
             (form->BorderStyle == bsSizeable ? WS_THICKFRAME : 0) |
             (sys && (icons & BorderIcon(biMinimize)) ? WS_MINIMIZEBOX : 0) |
             (sys && (icons & BorderIcon(biMaximize)) ? WS_MAXIMIZEBOX : 0);
    return;
  }
}

} // namespace

// Releases the GDI objects, and the menu only while it is still a menu. The window itself is
// destroyed by DestroyObjectWindow, not here.
Peer::~Peer() {
  if (font)
    DeleteObject(font);
  if (brush)
    DeleteObject(brush);
  if (images)
    ImageList_Destroy(images);
  if (menu && IsMenu(menu))
    DestroyMenu(menu);
}

// A peer of another type gives null.
Peer* PeerOf(TGuiObject* object) { return object ? dynamic_cast<Peer*>(object->Peer.get()) : nullptr; }

Peer& EnsurePeer(TGuiObject* object) {
  if (Peer* p = PeerOf(object))
    return *p;
  // The object's peer is replaced whenever it is null or not a win32 Peer.
  object->Peer = std::make_unique<Peer>();
  return *PeerOf(object);
}

COLORREF ColorRef(TColor c) {
  // For a system colour, the low byte is the GetSysColor index. For any other colour, the low 24
  // bits are the COLORREF.
  if (IsSystemColor(c))
    return GetSysColor(int(c & 0xFF));
  return COLORREF(c & 0xFFFFFF);
}

// Each form gets one window, and later calls return the existing one.
HWND CreateFormWindow(TForm* form) {
  Peer& p = EnsurePeer(form);
  if (p.hwnd)
    return p.hwnd;
  RegisterClasses();
  AppWindow();
  DWORD style, ex;
  FormStyle(form, &style, &ex);
  HWND owner = nullptr;
  // A form other than the main form is owned by the main form's window when that window exists, so
  // it stays above it.
  if (Application->MainForm && Application->MainForm != form)
    if (Peer* mp = PeerOf(Application->MainForm); mp && mp->hwnd)
      owner = mp->hwnd;
  // The window starts at 100x100 at 0,0. PlaceForm sizes and places it only after the menu is
  // built, because the menu bar changes the frame's height.
  p.hwnd = CreateWindowExA(ex, "KitForm", form->Caption.c_str(), style | WS_CLIPCHILDREN | (form->Enabled ? 0 : WS_DISABLED),
                           0, 0, 100, 100, owner, nullptr, GetModuleHandleA(nullptr), form);
  if (!p.hwnd)
    return nullptr;
  SetName(p.hwnd, form);
  RefreshGdi(form, p);
  BuildMenu(form, p);
  CreateChildren(form, p.hwnd);
  PlaceForm(form, p);
  return p.hwnd;
}

void DestroyObjectWindow(TGuiObject* object) {
  Peer* p = PeerOf(object);
  if (!p || !p->hwnd)
    return;
  // hwnd is cleared before DestroyWindow, so calls made while the window is being destroyed see no
  // window. The properties go first, so late messages no longer reach the object. The Peer and its
  // GDI objects stay.
  HWND hwnd = p->hwnd;
  p->hwnd = nullptr;
  if (IsWindow(hwnd)) {
    RemovePropA(hwnd, kObjectProp);
    if (ATOM atom = ATOM(reinterpret_cast<UINT_PTR>(RemovePropA(hwnd, kNameProp))))
      GlobalDeleteAtom(atom);
    DestroyWindow(hwnd);
  }
}

void ApplyChange(TGuiObject* object, TPropId id) {
  // A change to any menu item rebuilds the whole menu of the form that owns it, unless that form's
  // peer is syncing.
  if (auto* item = As<TMenuItem>(object)) {
    TForm* form = item->OwnerForm();
    if (Peer* fp = form ? PeerOf(form) : nullptr; fp && fp->hwnd && !fp->syncing)
      BuildMenu(form, *fp);
    return;
  }
  auto* form = As<TForm>(object);
  // Showing a form makes its window on the first show. Hiding it only hides the window.
  if (form && id == TPropId::Visible) {
    if (form->Visible) {
      HWND hwnd = CreateFormWindow(form);
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
    } else if (Peer* fp = PeerOf(form); fp && fp->hwnd) {
      ShowWindow(fp->hwnd, SW_HIDE);
    }
    return;
  }
  Peer* p = PeerOf(object);
  auto* c = As<TControl>(object);
  if (!p || !p->hwnd || !c)
    return;
  switch (id) {
  case TPropId::Caption:
    // A panel draws its caption itself, so it is only repainted. Edits, combo boxes and memos keep
    // their text apart from Caption.
    if (As<TPanel>(c))
      InvalidateRect(p->hwnd, nullptr, TRUE);
    else if (!As<TEdit>(c) && !As<TComboBox>(c) && !As<TMemo>(c))
      SetText(*p, c->Caption);
    FitButtonLines(c, *p);
    FitLabelSize(c, *p);
    return;
  case TPropId::Visible:
    ShowWindow(p->hwnd, c->Visible ? SW_SHOWNA : SW_HIDE);
    return;
  case TPropId::Enabled:
    EnableWindow(p->hwnd, c->Enabled);
    return;
  case TPropId::Bounds:
    // A form is placed again from its size and position. A control is moved, with a combo box's
    // drop-down height counted.
    if (form)
      PlaceForm(form, *p);
    else
      MoveWindow(p->hwnd, c->Left, c->Top, c->Width, WindowHeight(c), TRUE);
    FitButtonLines(c, *p);
    FitLabelSize(c, *p);
    return;
  case TPropId::Color:
  case TPropId::Font:
    RefreshGdi(c, *p);
    InvalidateRect(p->hwnd, nullptr, TRUE);
    return;
  case TPropId::Items:
  case TPropId::ItemIndex:
  case TPropId::Text:
  case TPropId::Lines:
  case TPropId::Checked:
  case TPropId::Active:
  case TPropId::ResId:
    // While syncing, the change came from the window itself, so it is not written back.
    if (!p->syncing)
      FillContent(c, *p);
    return;
  case TPropId::ReadOnly:
    SendMessageA(p->hwnd, EM_SETREADONLY, As<TEdit>(c) ? As<TEdit>(c)->ReadOnly.Get() : As<TMemo>(c)->ReadOnly.Get(), 0);
    return;
  case TPropId::Progress:
  case TPropId::Range:
    // The gauge repaints from the current values without erasing, since PaintGauge covers the
    // whole area.
    InvalidateRect(p->hwnd, nullptr, FALSE);
    return;
  case TPropId::Columns:
    if (auto* list = As<TListView>(c)) {
      FillColumns(list, *p);
      RebuildRows(list, *p);  // the new columns' sub-items are asked for too
    }
    return;
  case TPropId::Rows:
    if (auto* list = As<TListView>(c))
      SyncRows(list, *p);
    return;
  case TPropId::Selection:
    if (auto* list = As<TListView>(c))
      SelectRow(list, *p);
    return;
  default:
    InvalidateRect(p->hwnd, nullptr, TRUE);
    return;
  }
}

} // namespace win32
