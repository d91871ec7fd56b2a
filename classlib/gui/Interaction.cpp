/*
 * Lets code answer dialogs without a user. Constructing an Interaction makes it the current one,
 * and its destructor restores the one before, so instances nest like a stack. Scripted answers
 * wait in queues per kind of dialog, with message dialogs and message boxes sharing one queue, and
 * there is a separate queue of actions for modal forms. Ask records each dialog in the history,
 * then tries Responder, then the queue, then DefaultAnswer; ShowModal pops the next modal action
 * or falls back to OnShowModal. One mutex guards the queues, the history and Responder.
 */
#include "classlib/Interaction.h"

#include <atomic>

#include "classlib/Forms.h"

namespace {
// The atomic lets Current be read from any thread; destructors must run in reverse order of
// construction, since each restores its own previous_ as it stands.
std::atomic<Interaction*> current{nullptr};

void SetModalResult(TForm* form, TModalResult result) { form->ModalResult = result; }

} // namespace

// The answer nobody scripted: a message's first button, Cancel for the rest.
Interaction::Answer Interaction::DefaultAnswer(const Shown& shown) {
  Interaction::Answer answer;
  // For example, buttons {mbOK, mbCancel} give mrOk, because mbOK comes first in the order; a
  // button set with none of the listed buttons gives mrCancel.
  switch (shown.kind) {
  case Interaction::Kind::MessageDlg: {
    static const std::pair<TMsgDlgBtn, int> order[] = {
        {mbYes, mrYes},     {mbNo, mrNo},         {mbOK, mrOk},          {mbCancel, mrCancel},
        {mbAbort, mrAbort}, {mbRetry, mrRetry},   {mbIgnore, mrIgnore},  {mbAll, mrAll},
        {mbNoToAll, mrNoToAll}, {mbYesToAll, mrYesToAll}};
    answer.result = mrCancel;
    for (const auto& [button, result] : order) {
      if (HasButton(shown.buttons, button)) {
        answer.result = result;
        break;
      }
    }
    return answer;
  }
  case Interaction::Kind::MessageBox: {
    // The first button of each MessageBoxA button set (the low four bits of the flags).
    static const int first[] = {mrOk, mrOk, mrAbort, mrYes, mrYes, mrRetry, mrCancel};
    unsigned set = shown.buttons & 0xF;
    // A button set of 7 or more gives mrOk.
    answer.result = set < 7 ? first[set] : mrOk;
    return answer;
  }
  // Any other dialog counts as cancelled, with accepted set to false.
  default:
    answer.result = mrCancel;
    answer.accepted = false;
    return answer;
  }
}

Interaction::Interaction() : previous_(current.exchange(this)) {}

Interaction::~Interaction() { current.store(previous_); }

Interaction* Interaction::Current() { return current.load(); }

// Each kind not listed here shares the last queue.
size_t Interaction::QueueOf(Kind kind) {
  switch (kind) {
  case Kind::MessageDlg:
  case Kind::MessageBox:
    return 0;
  case Kind::InputQuery:
    return 1;
  case Kind::OpenDialog:
    return 2;
  case Kind::SaveDialog:
    return 3;
  default:
    return 4;
  }
}

void Interaction::Push(Kind kind, Answer answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  script_[QueueOf(kind)].push_back(std::move(answer));
}

void Interaction::PushModal(ModalAction action) {
  std::lock_guard<std::mutex> guard(mutex_);
  modal_.push_back(std::move(action));
}

void Interaction::PushModalResult(TModalResult result) {
  PushModal([result](TForm* form) { SetModalResult(form, result); });
}

int Interaction::Pending(Kind kind) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // For ShowModal the count is of queued modal actions, not of answers.
  return int(kind == Kind::ShowModal ? modal_.size() : script_[QueueOf(kind)].size());
}

std::vector<Interaction::Shown> Interaction::History() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return history_;
}

void Interaction::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  history_.clear();
  for (auto& queue : script_)
    queue.clear();
  modal_.clear();
}

Interaction::ModalAction Interaction::ShowModal(const Shown& shown) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The modal form is recorded even when nothing is queued and OnShowModal is returned.
  history_.push_back(shown);
  if (modal_.empty())
    return OnShowModal;
  ModalAction action = std::move(modal_.front());
  modal_.pop_front();
  return action;
}

Interaction::Answer Interaction::Ask(const Shown& shown) {
  std::function<bool(const Shown&, Answer&)> responder;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    history_.push_back(shown);
    responder = Responder;
  }
  Answer answer;
  // Responder is called outside the lock, so it may call Push or History without deadlocking; if
  // it returns false, the queue and then the default answer are used.
  if (responder && responder(shown, answer))
    return answer;
  std::lock_guard<std::mutex> guard(mutex_);
  auto& queue = script_[QueueOf(shown.kind)];
  if (!queue.empty()) {
    answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }
  return DefaultAnswer(shown);
}
