// Window messages: the message record a form's WndProc receives, and PostMessage, which any
// thread may call to queue a message for a form; the user-interface thread dispatches it.
#pragma once

#include <cstdint>

class TForm;

// A window handle as the programs see it: the form's HWND in the Windows builds, a number
// the headless backend hands out otherwise. 0 is no window.
using THandle = std::uintptr_t;
using TWParam = std::uintptr_t;
using TLParam = std::intptr_t;

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_CLOSE = 0x0010;

struct TMessage {
  unsigned Msg = 0;
  TWParam WParam = 0;
  TLParam LParam = 0;
  TLParam Result = 0;
};

// Queues a message for the form whose handle is given. Answers false when the handle names
// no live form (the message is dropped). Messages from one thread arrive in the order posted.
bool PostMessage(THandle window, unsigned msg, TWParam wParam, TLParam lParam);
// The same for a form object; a null form answers false.
bool PostMessage(TForm* form, unsigned msg, TWParam wParam, TLParam lParam);
