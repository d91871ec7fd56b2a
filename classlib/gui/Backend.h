// What the window half of the class library asks of its backend: the headless one
// (classlib/headless/) or the Win32 one (classlib/win32/). Internal to the class library.
#pragma once

#include <functional>

#include "classlib/Dialogs.h"
#include "classlib/Forms.h"

namespace backend {

// A property of an object changed (the Win32 backend updates the window).
void Changed(TGuiObject* object, TPropId id);
// An object is being destroyed (the Win32 backend destroys its window).
void Destroyed(TGuiObject* object);

// The form's handle, made on first use.
THandle FormHandle(TForm* form);
// Queues a message for a form; false when the handle names no live form.
bool Post(THandle window, const TMessage& message);
// What TForm::WndProc does with a message the form does not handle.
void DefaultWndProc(TForm* form, TMessage& message);
// Shows the form modally until its ModalResult is set; answers it.
TModalResult RunModal(TForm* form);
// Frees the form once the messages queued before are handled.
void Release(TForm* form);

void RunLoop();
void ProcessMessages();
bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs);
// Wakes the loop after Terminate.
void Wake();
void RunOnUiThread(const std::function<void()>& fn);
bool IsUiThread();

// The dialogs, called on any thread.
int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags);
TModalResult MessageDlg(const AnsiString& message, TMsgDlgType type, TMsgDlgButtons buttons);
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool password);
bool FileDialog(TOpenDialog* dialog, bool save);

// The caption of a message dialog of that type, as both backends show it.
inline AnsiString DialogCaption(TMsgDlgType type) {
  switch (type) {
  case mtWarning: return "Warning";
  case mtError: return "Error";
  case mtInformation: return "Information";
  case mtConfirmation: return "Confirm";
  default: return Application->Title;
  }
}

} // namespace backend
