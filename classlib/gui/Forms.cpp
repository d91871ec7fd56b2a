// Forms and the application object, shared by both backends.
#include "classlib/Forms.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "classlib/ComCtrls.h"
#include "classlib/Localizer.h"
#include "classlib/Menus.h"
#include "classlib/Resources.h"
#include "classlib/Thread.h"
#include "classlib/gui/Backend.h"
#include "classlib/gui/FormLoader.h"
#include "classlib/gui/FormText.h"
#include "platform/Version.h"

namespace {

// Compares ignoring letter case, character by character; names of different lengths never match,
// so "Edit1" equals "EDIT1" but not "Edit10".
bool NamesEqual(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The application is a function-local static; the global pointer below asks for it during static
// initialization, so it is built then, before main.
TApplication& DefaultApplication() {
  static TApplication app;
  return app;
}

} // namespace

// Forms reach the application through this pointer; for example, every form's constructor
// registers with it.
TApplication* Application = &DefaultApplication();

// ---------------------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent* owner) : TWinControl("TForm") {
  // The form counts as the form of itself, just as Adopt sets form_ on each object it takes in.
  form_ = this;
  // A form starts hidden and appears only through Show, ShowModal, or Run for the main form.
  Visible.SetQuietly(false);
  if (owner)
    owner->InsertComponent(this);
  // Every form goes on the application's list, owned or not; the localizer walks that list, and
  // the destructor takes the form off again.
  Application->RegisterForm(this);
}

// destroying_ makes a second call a no-op, so OnDestroy runs at most once.
void TForm::BeforeDestruction() {
  if (destroying_)
    return;
  destroying_ = true;
  if (OnDestroy) {
    // An exception from OnDestroy is swallowed here, so destruction always goes on.
    try {
      OnDestroy(this);
    } catch (...) {
      // The form is being freed and cannot report; it goes all the same.
    }
  }
}

TForm::~TForm() {
  // The form leaves the application's list first, which also clears MainForm if this was the main
  // form.
  Application->UnregisterForm(this);
  // The form's objects go first, the last made first, while the form is still whole.
  while (ComponentCount() > 0) {
    // Taken from the end and removed from the list before delete, so the list never holds a freed
    // pointer.
    TComponent* last = Components(ComponentCount() - 1);
    RemoveComponent(last);
    delete last;
  }
  // objects_ holds raw pointers to the components just deleted; after this, FindObject cannot
  // reach them.
  objects_.clear();
  backend::Destroyed(this);
  if (Owner())
    Owner()->RemoveComponent(this);
}

// The unique_ptr gives up ownership to the form's component list, and the destructor deletes the
// object from there. A parent is set only on controls; other objects, such as menu items, ignore
// the parent argument.
void TForm::Adopt(std::unique_ptr<TGuiObject> object, const AnsiString& name, TWinControl* parent) {
  TGuiObject* o = object.release();
  InsertComponent(o);
  o->form_ = this;
  objects_.push_back(o);
  o->SetName(name);
  if (parent)
    if (auto* control = dynamic_cast<TControl*>(o))
      control->SetParent(parent);
}

// Removes every entry equal to object; an object not in the list leaves it unchanged.
void TForm::ForgetObject(TGuiObject* object) {
  objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
}

// Linear, case-insensitive search that returns the first match. The form itself is not in
// objects_, so its own name finds nothing here.
TGuiObject* TForm::FindObject(const AnsiString& name) const {
  for (TGuiObject* o : objects_)
    if (NamesEqual(o->Name(), name))
      return o;
  return nullptr;
}

void TForm::LoadFromResource(const AnsiString& resourceName) {
  // A missing resource name raises EFormLoadError; the name is matched by the resource registry
  // without regard to case.
  std::optional<std::string_view> text = resources::Find(resources::kForm, resourceName);
  if (!text)
    throw EFormLoadError(resourceName + ": the program holds no form resource of that name");
  LoadFromText(resourceName, AnsiString(*text));
}

// The loader builds the objects and stays alive until EndLoad. Afterwards, the captions exactly as
// the resource gives them are recorded, keyed by name. For example, a form "Main" with a list
// "List1" of two columns gets keys "Main", "List1", "List1.Columns.0" and "List1.Columns.1". The
// localizer treats these as the base-language texts.
void TForm::LoadFromText(const AnsiString& resourceName, const AnsiString& text) {
  resourceName_ = resourceName;
  loader_ = std::make_unique<TFormLoader>(this, resourceName);
  loader_->Load(text);
  // Cleared first, so that loading a second text leaves no keys from the first.
  resourceCaptions_.clear();
  resourceCaptions_[Name()] = Caption;
  for (TGuiObject* o : objects_) {
    if (auto* control = dynamic_cast<TControl*>(o))
      resourceCaptions_[o->Name()] = control->Caption;
    else if (auto* item = dynamic_cast<TMenuItem*>(o))
      resourceCaptions_[o->Name()] = item->Caption;
    // This is a separate if and not an else: a list view is also a control, so it gets its own
    // caption entry as well as one entry per column.
    if (auto* list = dynamic_cast<TListView*>(o))
      for (int i = 0; i < list->Columns->Count(); ++i)
        resourceCaptions_[formtext::ColumnKey(o->Name(), i)] = list->Columns->Items(i)->Caption;
  }
}

TGuiObject* TForm::BindObject(const AnsiString& name) {
  TGuiObject* object = FindObject(name);
  if (!object)
    throw EFormLoadError(resourceName_ + ": " + name + ": the form resource has no object of that name");
  // bound_ collects every name a member was bound to; EndLoad hands the list to the loader's
  // Finish.
  bound_.push_back(name);
  return object;
}

void TForm::RaiseWrongClass(const AnsiString& name, TGuiObject* object) const {
  throw EFormLoadError(resourceName_ + ": " + name + ": the form resource makes it a " + object->ResourceClass() +
                       ", which the form class's member cannot hold");
}

void TForm::RaiseMissingHandler(const AnsiString& handler, const AnsiString& object, int line) const {
  throw EFormLoadError(resourceName_ + ", line " + std::to_string(line) + ": " + object + ": handler " + handler +
                       " is not a member of the form class");
}

void TForm::RaiseWrongHandler(const AnsiString& handler, const AnsiString& object, int line) const {
  throw EFormLoadError(resourceName_ + ", line " + std::to_string(line) + ": " + object + ": handler " + handler +
                       " does not take the event's parameters");
}

// EndLoad must follow LoadFromText or LoadFromResource, or it throws. It finishes the load with
// the bound names, then realigns the form and each container. The per-load lists are cleared and
// the captions are translated into the current language before OnCreate, so OnCreate sees
// translated texts.
void TForm::EndLoad() {
  if (!loader_)
    throw EFormLoadError(ClassName() + ": EndLoad without a loaded form resource");
  loader_->Finish(bound_);
  loader_.reset();
  Realign();
  for (TGuiObject* o : objects_)
    if (auto* container = dynamic_cast<TWinControl*>(o))
      container->Realign();
  bound_.clear();
  handlers_.clear();
  if (Localizer)
    Localizer->TranslateForm(this);
  if (OnCreate)
    OnCreate(this);
}

void TForm::PropertyChanged(TPropId id) {
  // OnShow runs only when Visible turns true, and inside Guard, so its exception becomes a message
  // box instead of leaving PropertyChanged.
  if (id == TPropId::Visible && Visible && OnShow)
    Application->Guard([this] { OnShow(this); });
  TWinControl::PropertyChanged(id);
}

THandle TForm::Handle() {
  // The window handle is made on the first request and cached; later calls return the same value.
  if (!handle_)
    handle_ = backend::FormHandle(this);
  return handle_;
}

void TForm::Show() { Visible = true; }
void TForm::Hide() { Visible = false; }

// A form that is already modal cannot be made modal again. modal_ and Visible are reset even when
// the backend throws, and the exception is then passed on. If the loop ends with mrNone, the
// caller gets mrCancel, and that value is stored in ModalResult too.
TModalResult TForm::ShowModal() {
  if (modal_)
    throw Exception("Cannot make a visible window modal");
  modal_ = true;
  ModalResult = mrNone;
  TModalResult result = mrCancel;
  try {
    result = backend::RunModal(this);
  } catch (...) {
    modal_ = false;
    Visible = false;
    throw;
  }
  modal_ = false;
  Visible = false;
  if (result == mrNone)
    result = mrCancel;
  ModalResult = result;
  return result;
}

void TForm::Close() {
  // The default action is caHide for a modal form and for any other form except the main form,
  // which gets caFree; OnClose may change it, and caNone stops the close.
  TCloseAction action = modal_ ? caHide : (Application->MainForm == this ? caFree : caHide);
  if (OnClose)
    OnClose(this, action);
  if (action == caNone)
    return;
  // A modal form is not hidden here; it only gets mrCancel as its result if no result was set yet.
  if (modal_) {
    if (ModalResult == mrNone)
      ModalResult = mrCancel;
    return;
  }
  // Closing the main form ends the application instead of hiding the form.
  if (Application->MainForm == this) {
    Application->Terminate();
    return;
  }
  Hide();
  if (action == caFree)
    Release();
}

// released_ makes repeated calls a no-op; the backend does the actual release.
void TForm::Release() {
  if (released_)
    return;
  released_ = true;
  backend::Release(this);
}

void TForm::WndProc(TMessage& message) { backend::DefaultWndProc(this, message); }

TLParam TForm::Perform(unsigned msg, TWParam wParam, TLParam lParam) {
  // The message goes straight through WndProc on the calling thread; Result starts at 0 and is
  // whatever WndProc leaves in it.
  TMessage m{msg, wParam, lParam, 0};
  WndProc(m);
  return m.Result;
}

bool PostMessage(TForm* form, unsigned msg, TWParam wParam, TLParam lParam) {
  // A null form answers false. Otherwise Handle() may first create the window.
  if (!form)
    return false;
  return PostMessage(form->Handle(), msg, wParam, lParam);
}

bool PostMessage(THandle window, unsigned msg, TWParam wParam, TLParam lParam) {
  return backend::Post(window, TMessage{msg, wParam, lParam, 0});
}

// ---------------------------------------------------------------------------------------
// TApplication

// The program's file name is read in Initialize: the application object is made while
// static objects are still being built, before the platform layer may be asked anything.
TApplication::TApplication() : TComponent(nullptr) {}

// Forms owned by the application are deleted newest first, each removed from the list before its
// delete.
TApplication::~TApplication() {
  // Forms the application owns go while the rest of the program still stands.
  while (ComponentCount() > 0) {
    TComponent* last = Components(ComponentCount() - 1);
    RemoveComponent(last);
    delete last;
  }
}

// ExeName is set only when the module file name call answers nonzero. The hook sends TThread's
// synchronized calls to the UI thread through RunOnUiThread.
void TApplication::Initialize() {
  Terminated = false;
  char path[1024] = {0};
  if (platform::GetModuleFileNameA(nullptr, path, sizeof path))
    ExeName = path;
  TThread::SetSynchronizeHook([](const std::function<void()>& fn) { Application->RunOnUiThread(fn); });
}

void TApplication::AddForm(TForm* form) {
  // A form without an owner becomes the application's, so the application's destructor deletes it.
  if (!form->Owner())
    InsertComponent(form);
  // Only the first form added becomes MainForm; later forms only gain an owner.
  if (MainForm)
    return;
  MainForm = form;
  // The main window exists from its creation on, so that a worker's first message never
  // makes it on another thread.
  form->Handle();
}

void TApplication::RegisterForm(TForm* form) { forms_.push_back(form); }

void TApplication::UnregisterForm(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (MainForm == form)
    MainForm = nullptr;
}

void TApplication::Run() {
  // If Terminate was called before Run, the main form is never shown and the loop never starts.
  if (Terminated)
    return;
  if (MainForm)
    Guard([this] { MainForm->Show(); });
  backend::RunLoop();
}

void TApplication::ProcessMessages() { backend::ProcessMessages(); }

bool TApplication::ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs) {
  return backend::ProcessMessagesUntil(pred, timeoutMs);
}

void TApplication::Terminate() {
  Terminated = true;
  // Wake lets a waiting message loop see Terminated.
  backend::Wake();
}

// Answers 0 when there is no main form.
THandle TApplication::Handle() { return MainForm ? MainForm->Handle() : 0; }

void TApplication::ShowException(const std::exception* e) {
  // For a std::exception that is not an Exception, the text stays empty.
  AnsiString text;
  if (auto* ex = dynamic_cast<const Exception*>(e))
    text = ex->Message;
  else if (!e)
    // Shown from a catch-all: a failure type of a layer above may have a describer.
    text = DescribeException(std::current_exception());
  // The system's own convention: only its exceptions carry a text for the user.
  backend::MessageBox(text, Title, 0x10 /* MB_ICONSTOP */);
}

// Nothing escapes: std::exception and anything else thrown both end in ShowException.
void TApplication::Guard(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ShowException(&e);
  } catch (...) {
    ShowException(nullptr);
  }
}

void TApplication::RunOnUiThread(const std::function<void()>& fn) {
  // On the UI thread fn runs at once; from any other thread the backend takes it over.
  if (backend::IsUiThread()) {
    fn();
    return;
  }
  backend::RunOnUiThread(fn);
}

bool TApplication::IsUiThread() const { return backend::IsUiThread(); }
