// The headless build's stand-in for the user: tests install an Interaction, script the
// answers to the questions the programs will ask, and read back what was shown.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "classlib/Dialogs.h"

class TForm;

class Interaction {
public:
  enum class Kind { MessageDlg, MessageBox, InputQuery, OpenDialog, SaveDialog, ShowModal };

  // One question or message the program showed, as the user would have seen it.
  struct Shown {
    Kind kind;
    AnsiString text;     // message, or the prompt of an input box
    AnsiString caption;  // message box or input box caption, dialog title
    unsigned buttons = 0; // TMsgDlgButtons, or the MessageBox flags
    int type = 0;        // TMsgDlgType of a message dialog
    AnsiString filter;   // file dialogs: the filter; input boxes: the starting value
    TForm* form = nullptr; // ShowModal: the form shown
  };

  // One scripted answer: a modal result (message dialogs and boxes) and, for input boxes
  // and file dialogs, the text entered or the file chosen; accepted false means Cancel.
  struct Answer {
    int result = mrOk;
    AnsiString text;
    bool accepted = true;
  };

  Interaction();   // installs itself as the current interaction
  ~Interaction();  // restores the previous one

  static Interaction* Current();

  // Scripts the next answer. Without a scripted answer a message dialog or box answers its
  // first button (OK for a box), an input box or file dialog answers Cancel.
  void Push(Answer answer);
  void PushResult(int result) { Push(Answer{result, {}, true}); }
  void PushText(AnsiString text, bool accepted = true) { Push(Answer{mrOk, std::move(text), accepted}); }

  // Optional: decides an answer from what is shown (consulted before the script).
  std::function<bool(const Shown&, Answer&)> Responder;

  // A form shown modally: the test acts on it (clicks, sets ModalResult, Close) and returns;
  // the modal display then ends with the form's ModalResult (mrCancel when none was set).
  // Without a handler the display ends at once with mrCancel.
  std::function<void(TForm*)> OnShowModal;

  // Everything shown so far, in order; thread-safe to read after the program's work ended.
  std::vector<Shown> History() const;
  void Clear();

  // Called by the class library's headless backend.
  Answer Ask(const Shown& shown);
  // Records what was shown without taking an answer (modal forms).
  void Note(const Shown& shown);
  // What the user answers when nothing is scripted (see Push).
  static Answer DefaultAnswer(const Shown& shown);

private:
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<Shown> history_;
  Interaction* previous_ = nullptr;
};
