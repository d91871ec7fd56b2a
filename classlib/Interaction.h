// The headless build's stand-in for the user: tests install an Interaction, script the
// answers to the questions the programs will ask, and read back what was shown.
//
// Each kind of question takes its answers from a queue of its own, so an answer scripted for
// one kind is never taken by another:
//   message dialogs and message boxes  PushResult(mrYes)             (one queue for both)
//   input boxes                        PushText("secret"), PushText("", false) for Cancel
//   open dialogs                       PushOpen("K:\\a.ori"), PushOpenCancel()
//   save dialogs                       PushSave("C:\\out.bin"), PushSaveCancel()
//   modal forms                        PushModal([](TForm* f) { ... }), PushModalResult(mrOk)
// Within a queue answers are taken in the order pushed. A Responder, when set, is asked first
// for every dialog and box; when a queue is empty the dialog or box gets DefaultAnswer (its
// first button; Cancel for input boxes and file dialogs), and a modal form runs OnShowModal,
// or ends at once with mrCancel.
#pragma once

#include <array>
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
    AnsiString text;     // message, the prompt of an input box, a file dialog's FileName
    AnsiString caption;  // message box or input box caption, dialog title, modal form's caption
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

  // What the user does in a form shown modally: acts on it (clicks, types, sets ModalResult,
  // Close) and returns; the modal display then ends with the form's ModalResult (mrCancel
  // when none was set).
  using ModalAction = std::function<void(TForm*)>;

  Interaction();   // installs itself as the current interaction
  ~Interaction();  // restores the previous one

  static Interaction* Current();

  // Scripts the next answer of one kind of question (MessageBox and MessageDlg share their
  // queue; ShowModal takes actions, not answers: use PushModal).
  void Push(Kind kind, Answer answer);
  void PushResult(int result) { Push(Kind::MessageDlg, Answer{result, {}, true}); }
  void PushText(AnsiString text, bool accepted = true) { Push(Kind::InputQuery, Answer{mrOk, std::move(text), accepted}); }
  void PushOpen(AnsiString fileName) { Push(Kind::OpenDialog, Answer{mrOk, std::move(fileName), true}); }
  void PushOpenCancel() { Push(Kind::OpenDialog, Answer{mrCancel, {}, false}); }
  void PushSave(AnsiString fileName) { Push(Kind::SaveDialog, Answer{mrOk, std::move(fileName), true}); }
  void PushSaveCancel() { Push(Kind::SaveDialog, Answer{mrCancel, {}, false}); }
  void PushModal(ModalAction action);
  // The next modal form ends with this result, nothing else done in it.
  void PushModalResult(TModalResult result);
  // Answers (or modal actions) scripted for that kind and not taken yet.
  int Pending(Kind kind) const;

  // Optional: decides an answer from what is shown (consulted before the script; not for
  // modal forms).
  std::function<bool(const Shown&, Answer&)> Responder;

  // A form shown modally when no PushModal action is waiting. Without either the display
  // ends at once with mrCancel.
  ModalAction OnShowModal;

  // Everything shown so far, in order; thread-safe to read after the program's work ended.
  std::vector<Shown> History() const;
  // Forgets what was shown and every scripted answer and action.
  void Clear();

  // Called by the class library's headless backend.
  Answer Ask(const Shown& shown);
  // Records a modal form shown and answers what the user does in it (null: nothing).
  ModalAction ShowModal(const Shown& shown);
  // What the user answers when nothing is scripted (see Push).
  static Answer DefaultAnswer(const Shown& shown);

private:
  static constexpr size_t kQueues = 5;  // one per Kind but ShowModal; MessageBox shares
  static size_t QueueOf(Kind kind);
  mutable std::mutex mutex_;
  std::array<std::deque<Answer>, kQueues> script_;
  std::deque<ModalAction> modal_;
  std::vector<Shown> history_;
  Interaction* previous_ = nullptr;
};
