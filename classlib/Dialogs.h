// The message dialog, message box and input box of the class library. Callable from any
// thread: in the Windows builds a worker's question is shown on the user-interface thread
// while the worker waits; in the headless build every call goes to the current Interaction.
#pragma once

#include "classlib/Controls.h"
#include "classlib/System.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// A set of buttons, one bit per TMsgDlgBtn.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons Buttons(TMsgDlgBtn b) { return 1u << b; }
template <typename... B>
constexpr TMsgDlgButtons Buttons(TMsgDlgBtn b, B... rest) { return (1u << b) | Buttons(rest...); }
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn b) { return (set >> b) & 1u; }

// Modal results, as forms and dialogs return them.
using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// Shows a message dialog and answers the modal result of the button pressed.
TModalResult MessageDlg(const AnsiString& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);

// The Windows message box: flags and answers as MessageBoxA's (MB_OK = 0, IDOK = 1, ...).
int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags = 0);

// Shows a one-line input box; answers true and sets value when the user confirms.
// password hides the typed characters.
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool password = false);

// Shows text in a one-button (OK) message box titled with the application's title.
void ShowMessage(const AnsiString& text);

// The input box: answers the text entered, or defaultValue when the user cancels.
AnsiString InputBox(const AnsiString& caption, const AnsiString& prompt, const AnsiString& defaultValue);

enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofPathMustExist, ofFileMustExist,
                   ofNoValidate, ofAllowMultiSelect, ofEnableSizing };
using TOpenOptions = unsigned;  // one bit per TOpenOption
constexpr TOpenOptions OpenOption(TOpenOption o) { return 1u << o; }

// The file dialogs. Filter is "description|mask|description|mask..."; Execute answers true
// and sets FileName when the user confirms a file, false (nothing changed) on Cancel. The
// name confirmed is taken as it stands: no extension is added unless DefaultExt is set.
class TOpenDialog : public TGuiObject {
public:
  TOpenDialog() : TGuiObject("TOpenDialog") {}

  AnsiString Filter;
  int FilterIndex = 1;
  AnsiString FileName;
  AnsiString InitialDir;
  AnsiString Title;
  AnsiString DefaultExt;
  TOpenOptions Options = OpenOption(ofHideReadOnly) | OpenOption(ofEnableSizing);

  virtual bool Execute();

protected:
  explicit TOpenDialog(const char* className) : TGuiObject(className) {}
  bool saving_ = false;
};

class TSaveDialog : public TOpenDialog {
public:
  TSaveDialog() : TOpenDialog("TSaveDialog") { saving_ = true; }
};
