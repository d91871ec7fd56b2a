// Internal to the Win32 backend: the window each object owns, and the calls between the
// backend's two halves (the loop and dialogs in Backend.cpp, the control windows in
// Windows.cpp).
#pragma once

#include <windows.h>
#include <commctrl.h>

// <windows.h> names these as macros for its A/W pairs; the class library's own functions
// carry the plain names.
#undef PostMessage
#undef MessageBox
#undef CreateWindow
#undef DrawText
#undef GetObject
// The class library declares these two itself, with the same values.
#undef WM_USER
#undef WM_CLOSE

#include "classlib/Menus.h"
#include "classlib/gui/Backend.h"

namespace win32 {

// The window (and the GDI objects) of one object.
struct Peer : TGuiObject::TPeer {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
  HMENU menu = nullptr;
  HIMAGELIST images = nullptr;
  int imageCount = 0;                 // images of the list view's image list shown
  std::vector<TMenuItem*> menuItems;  // command id - kFirstMenuId -> item
  bool syncing = false;               // the program is changing the window: no notifications
  ~Peer() override;
};

Peer* PeerOf(TGuiObject* object);  // null while the object has no window
Peer& EnsurePeer(TGuiObject* object);

// The form's window and its controls' windows, made when first needed.
HWND CreateFormWindow(TForm* form);
void DestroyObjectWindow(TGuiObject* object);
void ApplyChange(TGuiObject* object, TPropId id);

// The application's hidden window, which runs calls marshalled from other threads.
HWND AppWindow();
// The window that owns dialogs now: the active form's, else the main form's, else none.
HWND DialogOwner();

constexpr UINT WM_KIT_CALL = WM_APP + 0x100;
constexpr UINT WM_KIT_RELEASE = WM_APP + 0x101;
constexpr UINT kFirstMenuId = 0x4000;

COLORREF ColorRef(TColor c);

} // namespace win32
