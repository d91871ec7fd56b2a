#include "classlib/Interaction.h"

#include <atomic>

namespace {
std::atomic<Interaction*> current{nullptr};

} // namespace

// The answer nobody scripted: a message's first button, Cancel for the rest.
Interaction::Answer Interaction::DefaultAnswer(const Shown& shown) {
  Interaction::Answer answer;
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
    answer.result = set < 7 ? first[set] : mrOk;
    return answer;
  }
  default:
    answer.result = mrCancel;
    answer.accepted = false;
    return answer;
  }
}

Interaction::Interaction() : previous_(current.exchange(this)) {}

Interaction::~Interaction() { current.store(previous_); }

Interaction* Interaction::Current() { return current.load(); }

void Interaction::Push(Answer answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  script_.push_back(std::move(answer));
}

std::vector<Interaction::Shown> Interaction::History() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return history_;
}

void Interaction::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  history_.clear();
  script_.clear();
}

void Interaction::Note(const Shown& shown) {
  std::lock_guard<std::mutex> guard(mutex_);
  history_.push_back(shown);
}

Interaction::Answer Interaction::Ask(const Shown& shown) {
  std::function<bool(const Shown&, Answer&)> responder;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    history_.push_back(shown);
    responder = Responder;
  }
  Answer answer;
  if (responder && responder(shown, answer))
    return answer;
  std::lock_guard<std::mutex> guard(mutex_);
  if (!script_.empty()) {
    answer = std::move(script_.front());
    script_.pop_front();
    return answer;
  }
  return DefaultAnswer(shown);
}
