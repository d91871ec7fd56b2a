// The UI driver's message hook. Menus and fonts belong to the process that made them and
// cannot be used from another one under Wine, so the driver sets this hook on the window
// owner's thread and posts it a request message; the hook walks the menu there and posts the
// item's command, or measures the captions of the window's controls in their own fonts.
#include <windows.h>

#include <string>

#include "tests/wine/uifit.h"
#include "tests/wine/uimenu.h"

namespace {

void CheckCaptions(uimenu::MenuRequest *req) {
  std::wstring misfits = uifit::Misfits(req->window, req->kind == uimenu::kCheckCaptions);
  wcsncpy(req->seen, misfits.c_str(), uimenu::kSeenChars - 1);
  req->status = 1;
}

void Answer(uimenu::MenuRequest *req) {
  if (req->kind == uimenu::kCheckCaptions || req->kind == uimenu::kCheckBoxTexts) {
    CheckCaptions(req);
    return;
  }
  HWND top = req->window;
  std::wstring seen;
  int id = -1;
  if (HMENU menu = GetMenu(top))
    id = uimenu::FindMenuCommand(menu, uimenu::SplitPath(req->path), seen);
  else
    seen = L"<the window has no menu>";
  wcsncpy(req->seen, seen.c_str(), 1023);
  if (id >= 0)
    PostMessageW(top, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  req->status = id >= 0 ? 1 : 2;
}

void ServeRequest() {
  HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, uimenu::kRequestName);
  if (!map)
    return;
  if (auto *req = static_cast<uimenu::MenuRequest *>(
          MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(uimenu::MenuRequest)))) {
    if (req->status == 0)
      Answer(req);
    UnmapViewOfFile(req);
  }
  CloseHandle(map);
  if (HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, uimenu::kDoneName)) {
    SetEvent(done);
    CloseHandle(done);
  }
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK KitMenuHook(int code, WPARAM wp, LPARAM lp) {
  static const UINT request = RegisterWindowMessageW(uimenu::kRequestName);
  auto *msg = reinterpret_cast<MSG *>(lp);
  if (code == HC_ACTION && wp == PM_REMOVE && msg->message == request) {
    msg->message = WM_NULL; // the program never sees the request
    ServeRequest();
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}
