// The headless backend: no windows. Posted messages wait in one queue that the
// user-interface thread's loop or ProcessMessages empties; every dialog and modal form goes
// to the current Interaction, which tests script.
#include "classlib/gui/Backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "classlib/Interaction.h"

namespace backend {
namespace {

// One queued entry: either a message for the form behind target, or, when call is set, a closure
// that Dispatch runs instead, leaving target and message unused.
struct Item {
  THandle target = 0;
  TMessage message;
  std::function<void()> call;  // a closure to run instead of a message
};

// All fields are read and written only under mutex. forms maps the handles FormHandle issues to
// their forms. nextHandle steps by 4, so the handles run 0x10010, 0x10014, 0x10018 and so on, and
// none is handed out twice.
struct Queue {
  std::mutex mutex;
  std::condition_variable signal;
  std::deque<Item> items;
  std::map<THandle, TForm*> forms;
  THandle nextHandle = 0x10010;
};

// Never destroyed: forms the application owns are freed while static objects go away,
// and still unregister their handles here.
Queue& Q() {
  static Queue* q = new Queue;
  return *q;
}

// The thread that builds the program's static objects: the one main runs on.
const std::thread::id uiThread = std::this_thread::get_id();

// A Release closure deletes only a form that Application still lists, so a form already freed, or
// released twice, is not deleted again.
bool IsLive(TForm* form) {
  const auto& forms = Application->Forms();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

// The handle is looked up under the lock, but WndProc runs after the lock is released, so a
// handler can post, release or register forms without blocking on the same non-recursive mutex.
void Dispatch(Item& item) {
  if (item.call) {
    item.call();
    return;
  }
  TForm* form = nullptr;
  {
    std::lock_guard<std::mutex> guard(Q().mutex);
    auto it = Q().forms.find(item.target);
    if (it == Q().forms.end())
      return;  // the form went away after the message was posted
    form = it->second;
  }
  Application->Guard([&] { form->WndProc(item.message); });
}

// Handles the messages queued when it starts; answers whether there were any.
bool DispatchPending() {
  // The whole queue is swapped out under the lock. Items posted while the batch runs wait for the
  // next call, so a handler that posts to itself cannot keep this loop running forever.
  std::deque<Item> batch;
  {
    std::lock_guard<std::mutex> guard(Q().mutex);
    batch.swap(Q().items);
  }
  for (Item& item : batch)
    Dispatch(item);
  return !batch.empty();
}

// With no current Interaction, every dialog gets Interaction::DefaultAnswer.
Interaction::Answer Ask(const Interaction::Shown& shown) {
  if (Interaction* i = Interaction::Current())
    return i->Ask(shown);
  return Interaction::DefaultAnswer(shown);
}

} // namespace

// There are no windows to update, so property changes are ignored.
void Changed(TGuiObject*, TPropId) {}

// Every handle that maps to the form is dropped, not only the first one found, so messages posted
// to any of them before now are discarded in Dispatch.
void Destroyed(TGuiObject* object) {
  auto* form = dynamic_cast<TForm*>(object);
  if (!form)
    return;
  std::lock_guard<std::mutex> guard(Q().mutex);
  for (auto it = Q().forms.begin(); it != Q().forms.end();) {
    if (it->second == form)
      it = Q().forms.erase(it);
    else
      ++it;
  }
}

THandle FormHandle(TForm* form) {
  std::lock_guard<std::mutex> guard(Q().mutex);
  THandle handle = Q().nextHandle;
  Q().nextHandle += 4;
  Q().forms[handle] = form;
  return handle;
}

// A handle that is unknown or already unregistered gives false and queues nothing. The notify
// comes after the lock is released.
bool Post(THandle window, const TMessage& message) {
  {
    std::lock_guard<std::mutex> guard(Q().mutex);
    if (!Q().forms.count(window))
      return false;
    Q().items.push_back(Item{window, message, {}});
  }
  Q().signal.notify_all();
  return true;
}

void DefaultWndProc(TForm* form, TMessage& message) {
  if (message.Msg == WM_CLOSE)
    form->Close();
}

// No loop runs here: the interaction's ModalAction acts on the form at once. Pending messages are
// then dispatched, so messages the action posted, such as a close, take effect before ModalResult
// is read. With no interaction the form stays visible and the result is mrCancel.
TModalResult RunModal(TForm* form) {
  form->Visible = true;
  Interaction* interaction = Interaction::Current();
  if (!interaction)
    return mrCancel;
  Interaction::Shown shown;
  shown.kind = Interaction::Kind::ShowModal;
  shown.caption = form->Caption;
  shown.form = form;
  if (Interaction::ModalAction act = interaction->ShowModal(shown))
    act(form);
  DispatchPending();
  return form->ModalResult;
}

// Deletion goes through the queue, so the form is not freed while one of its own handlers is still
// running on the stack.
void Release(TForm* form) {
  {
    std::lock_guard<std::mutex> guard(Q().mutex);
    Q().items.push_back(Item{0, {}, [form] {
                               if (IsLive(form))
                                 delete form;
                             }});
  }
  Q().signal.notify_all();
}

// The loop waits only after a dispatch pass found nothing. The wait ends on a new item or on
// Terminated, and Terminated is seen only after something notifies the signal, as Wake does.
void RunLoop() {
  while (!Application->Terminated) {
    if (DispatchPending())
      continue;
    std::unique_lock<std::mutex> lock(Q().mutex);
    Q().signal.wait(lock, [] { return Application->Terminated || !Q().items.empty(); });
  }
}

void ProcessMessages() { DispatchPending(); }

// Each round dispatches first and then tests pred. pred is tested again only after an item arrives
// or the deadline passes. With timeoutMs 0, wait_until returns false at once, which gives one more
// dispatch and one last pred.
bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DispatchPending();
    if (pred())
      return true;
    std::unique_lock<std::mutex> lock(Q().mutex);
    if (!Q().signal.wait_until(lock, deadline, [] { return !Q().items.empty(); })) {
      lock.unlock();
      DispatchPending();
      return pred();
    }
  }
}

void Wake() { Q().signal.notify_all(); }

// The closure runs on whichever thread next empties the queue. The caller blocks in result.get()
// until it has run, and an exception from fn is rethrown there.
void RunOnUiThread(const std::function<void()>& fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  {
    std::lock_guard<std::mutex> guard(Q().mutex);
    Q().items.push_back(Item{0, {}, [fn, done] {
                               try {
                                 fn();
                                 done->set_value();
                               } catch (...) {
                                 done->set_exception(std::current_exception());
                               }
                             }});
  }
  Q().signal.notify_all();
  result.get();
}

// Compares against the id captured while static objects were built.
bool IsUiThread() { return std::this_thread::get_id() == uiThread; }

int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
  Interaction::Shown shown;
  shown.kind = Interaction::Kind::MessageBox;
  shown.text = text;
  shown.caption = caption;
  shown.buttons = flags;
  return Ask(shown).result;
}

TModalResult MessageDlg(const AnsiString& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  Interaction::Shown shown;
  shown.kind = Interaction::Kind::MessageDlg;
  shown.text = message;
  shown.caption = DialogCaption(type);
  shown.buttons = buttons;
  shown.type = type;
  return Ask(shown).result;
}

// The starting value travels in shown.filter. Only an accepted answer replaces value; otherwise
// value is left unchanged.
bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& value, bool) {
  Interaction::Shown shown;
  shown.kind = Interaction::Kind::InputQuery;
  shown.text = prompt;
  shown.caption = caption;
  shown.filter = value;
  Interaction::Answer answer = Ask(shown);
  if (!answer.accepted)
    return false;
  value = answer.text;
  return true;
}

// The current FileName, Title and Filter go to the interaction as text, caption and filter. An
// accepted answer replaces only FileName; FilterIndex is not touched.
bool FileDialog(TOpenDialog* dialog, bool save) {
  Interaction::Shown shown;
  shown.kind = save ? Interaction::Kind::SaveDialog : Interaction::Kind::OpenDialog;
  shown.text = dialog->FileName;
  shown.caption = dialog->Title;
  shown.filter = dialog->Filter;
  Interaction::Answer answer = Ask(shown);
  if (!answer.accepted)
    return false;
  dialog->FileName = answer.text;
  return true;
}

} // namespace backend
