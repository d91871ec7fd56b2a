// The dialogs' entry points, shared by both backends: each goes to the backend, which shows
// it (on the user-interface thread, also when a worker asks) or hands it to the Interaction.
#include "classlib/Dialogs.h"

#include "classlib/Forms.h"
#include "classlib/gui/Backend.h"

TModalResult MessageDlg(const AnsiString& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  return backend::MessageDlg(message, type, buttons);
}

int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
  return backend::MessageBox(text, caption, flags);
}

bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool password) {
  return backend::InputQuery(caption, prompt, value, password);
}

void ShowMessage(const AnsiString& text) { backend::MessageBox(text, Application->Title, 0); }

AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue) {
  AnsiString value = defaultValue;
  if (!InputQuery(caption, prompt, value))
    return defaultValue;
  return value;
}

bool TOpenDialog::Execute() {
  bool ok = backend::FileDialog(this, saving_);
  if (ok && !DefaultExt.empty()) {
    size_t slash = FileName.find_last_of("\\/");
    size_t dot = FileName.rfind('.');
    if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash))
      FileName += "." + DefaultExt;
  }
  return ok;
}
