// Menu walking shared by the UI driver and its hook library: menu paths, captions without
// access-key marks, and the request block through which the driver asks the hook to click a
// menu item, or to check that the captions fit their controls, inside the program that owns
// the window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uimenu {

using std::wstring;

// Captions carry '&' before their access key; "&&" stands for one '&'.
inline wstring StripAccel(const wstring &s) {
  wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&' && i + 1 < s.size())
      ++i;
    else if (s[i] == L'&')
      continue;
    out += s[i];
  }
  return out;
}

inline std::vector<wstring> SplitPath(const wstring &s) {
  std::vector<wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = s.find(L'/', start);
    parts.push_back(s.substr(start, slash - start));
    if (slash == wstring::npos)
      return parts;
    start = slash + 1;
  }
}

// Walks a menu path such as "File/Lingue/English (United States)" and answers the command id
// of its last item, or -1 with the captions seen at the level where the walk stopped.
inline int FindMenuCommand(HMENU menu, const std::vector<wstring> &path, wstring &seen) {
  for (size_t level = 0; level < path.size(); ++level) {
    int count = GetMenuItemCount(menu);
    if (count < 0) {
      seen = L"<menu not readable>";
      return -1;
    }
    HMENU sub = nullptr;
    int id = -1;
    seen.clear();
    for (int i = 0; i < count; ++i) {
      wchar_t buf[256] = L"";
      GetMenuStringW(menu, static_cast<UINT>(i), buf, 256, MF_BYPOSITION);
      wstring caption = StripAccel(buf);
      seen += L" [" + caption + L"]";
      if (caption != path[level])
        continue;
      sub = GetSubMenu(menu, i);
      id = static_cast<int>(GetMenuItemID(menu, i));
      break;
    }
    if (level + 1 == path.size())
      return sub ? -1 : id;
    if (!sub)
      return -1;
    menu = sub;
  }
  return -1;
}

// What the driver asks of the hook.
constexpr LONG kClickMenu = 0;     // click the menu item at path
constexpr LONG kCheckCaptions = 1; // report the captions that do not fit (uifit.h)
constexpr LONG kCheckBoxTexts = 2; // the same for a message box: its texts, not its layout

constexpr size_t kSeenChars = 16384;

// The request travels in a named shared block: the kind and path in, the captions seen (or
// the captions that do not fit) and a status out; an event says the hook is done.
struct MenuRequest {
  HWND window;
  LONG kind;
  LONG status; // 0 pending, 1 done (clicked, or checked), 2 menu item not found
  wchar_t path[512];
  wchar_t seen[kSeenChars];
};

inline const wchar_t kRequestName[] = L"KitUiDriverMenu";
inline const wchar_t kDoneName[] = L"KitUiDriverMenuDone";

} // namespace uimenu
