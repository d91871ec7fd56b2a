// Forms and the application object. A form is built from its form resource (see
// resources/forms/README.md): the derived class's constructor loads it, binds each named
// control to a typed member and each handler name to a member function, then ends the load,
// which reports every control or handler the resource names and the class did not bind.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "classlib/Controls.h"
#include "classlib/Dialogs.h"
#include "classlib/Messages.h"

class TMainMenu;
class TFormLoader;

// A form resource that cannot be loaded: unknown class or property (with its line), a
// control or handler the class lacks. Message names the form and the control.
class EFormLoadError : public Exception {
public:
  using Exception::Exception;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = unsigned;  // one bit per TBorderIcon
constexpr TBorderIcons BorderIcon(TBorderIcon b) { return 1u << b; }
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TWinControl {
public:
  // owner: the application (which then frees the form), another component, or null (the
  // caller frees it).
  explicit TForm(TComponent* owner);
  ~TForm() override;
  // Runs OnDestroy while the derived form and its controls still stand (a form freed with
  // delete, by its owner or by Release; see TComponent).
  void BeforeDestruction() override;

  // The resource's caption is the form's Caption; ClientWidth/ClientHeight the inner size.
  TProperty<int> ClientWidth{this, TPropId::Bounds, 0};
  TProperty<int> ClientHeight{this, TPropId::Bounds, 0};
  TProperty<TFormBorderStyle> BorderStyle{this, TPropId::Style, bsSizeable};
  TProperty<TBorderIcons> BorderIcons{this, TPropId::Style,
                                      BorderIcon(biSystemMenu) | BorderIcon(biMinimize) | BorderIcon(biMaximize)};
  TPosition Position = poDesigned;
  TModalResult ModalResult = mrNone;
  TMainMenu* Menu = nullptr;

  TNotifyEvent OnCreate, OnShow, OnDestroy;
  TCloseEvent OnClose;

  // Handle of the form's window: the main form's is made when CreateForm makes the form,
  // another form's on first use (in the Windows builds call it first on the UI thread).
  THandle Handle();

  void Show();
  void Hide();
  // Shows the form modally and answers its ModalResult when the modal display ends
  // (headless: see Interaction::OnShowModal). A close without a result answers mrCancel.
  TModalResult ShowModal();
  // Closes the form: ends its modal display, hides it, or, for the main form, ends the program.
  void Close();
  // Frees the form once pending messages are handled.
  void Release();

  bool Modal() const { return modal_; }
  TRect ClientRect() const override { return {0, 0, ClientWidth, ClientHeight}; }

  // The window procedure; override to handle messages of your own, and pass the rest on.
  virtual void WndProc(TMessage& message);
  // Sends a message to WndProc at once, on the calling thread.
  TLParam Perform(unsigned msg, TWParam wParam = 0, TLParam lParam = 0);

  // Every object the form holds (its components), in creation order.
  const std::vector<TGuiObject*>& Objects() const { return objects_; }
  // The object of that name (case ignored), null when there is none.
  TGuiObject* FindObject(const AnsiString& name) const;
  // Name of the form resource the form was built from.
  const AnsiString& ResourceName() const { return resourceName_; }
  // Caption each object had in the form resource (what the localizer restores for the base language).
  const std::map<AnsiString, AnsiString>& ResourceCaptions() const { return resourceCaptions_; }

protected:
  // Building the form, in the derived class's constructor:
  //   LoadFromResource("TFORM1");
  //   Bind("Panel1", Panel1); ...
  //   BindHandler("Button6Click", &TForm1::Button6Click); ...
  //   EndLoad();
  // LoadFromResource creates every object and applies every property but the events;
  // raises EFormLoadError for an unknown resource, class or property, or a bad value.
  void LoadFromResource(const AnsiString& resourceName);
  // Loads the form text given (tests).
  void LoadFromText(const AnsiString& resourceName, const AnsiString& text);

  // Binds a member to the object of that name; raises EFormLoadError when the resource has
  // no such object or it is of another class.
  template <typename T>
  void Bind(const AnsiString& name, T*& member) {
    TGuiObject* object = BindObject(name);
    member = dynamic_cast<T*>(object);
    if (!member)
      RaiseWrongClass(name, object);
  }

  // Binds a handler name to a member function of the derived form, whose parameters are
  // those of the event it is assigned to (e.g. void Button1Click(TObject* Sender)).
  template <typename Form, typename... Args>
  void BindHandler(const AnsiString& name, void (Form::*method)(Args...)) {
    Form* self = static_cast<Form*>(this);
    handlers_[name] = std::function<void(Args...)>(
        [self, method](Args... args) { (self->*method)(std::forward<Args>(args)...); });
  }
  // The same for any callable with the event's signature.
  template <typename... Args>
  void BindHandler(const AnsiString& name, std::function<void(Args...)> handler) {
    handlers_[name] = std::move(handler);
  }

  // Assigns the events the resource names, then raises EFormLoadError for the first object
  // the class did not bind or handler it did not give; then lets the localizer translate the
  // form. Also runs OnCreate.
  void EndLoad();

public:
  // The loader's side: the handler of that name as an event of type E, or raises.
  template <typename E>
  E HandlerFor(const AnsiString& handlerName, const AnsiString& objectName, int line) const {
    auto it = handlers_.find(handlerName);
    if (it == handlers_.end())
      RaiseMissingHandler(handlerName, objectName, line);
    const E* event = std::any_cast<E>(&it->second);
    if (!event)
      RaiseWrongHandler(handlerName, objectName, line);
    return *event;
  }

  // Adds an object to the form (the loader, and code that creates controls at run time).
  template <typename T>
  T* Create(const AnsiString& name, TWinControl* parent = nullptr) {
    auto owned = std::make_unique<T>();
    T* object = owned.get();
    Adopt(std::move(owned), name, parent);
    return object;
  }
  void Adopt(std::unique_ptr<TGuiObject> object, const AnsiString& name, TWinControl* parent);

  void PropertyChanged(TPropId id) override;

private:
  friend class TFormLoader;
  friend class TApplication;
  friend class TGuiObject;
  void ForgetObject(TGuiObject* object);
  TGuiObject* BindObject(const AnsiString& name);
  [[noreturn]] void RaiseWrongClass(const AnsiString& name, TGuiObject* object) const;
  [[noreturn]] void RaiseMissingHandler(const AnsiString& handler, const AnsiString& object, int line) const;
  [[noreturn]] void RaiseWrongHandler(const AnsiString& handler, const AnsiString& object, int line) const;

  AnsiString resourceName_;
  std::vector<TGuiObject*> objects_;
  std::map<AnsiString, std::any> handlers_;
  std::map<AnsiString, AnsiString> resourceCaptions_;
  std::unique_ptr<TFormLoader> loader_;
  std::vector<AnsiString> bound_;
  THandle handle_ = 0;
  bool modal_ = false;
  bool released_ = false;
  bool destroying_ = false;
};

// The application object: title, main form, message loop and the standard exception display.
class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  AnsiString Title;
  TForm* MainForm = nullptr;
  bool Terminated = false;
  // Full path of the program (for version information).
  AnsiString ExeName;

  void Initialize();
  // Creates a form owned by the application; the first one becomes the main form, and its
  // window handle is made at once.
  template <typename T>
  void CreateForm(T*& form) {
    form = new T(this);
    AddForm(form);
  }
  // Shows the main form and runs the message loop until Terminate is called or the main
  // form closes. Headless: handles posted messages and waits for more until then.
  void Run();
  // Handles every message pending now, then returns.
  void ProcessMessages();
  // Handles messages until pred answers true or timeoutMs passes; answers pred's last value.
  bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs);
  // Asks the message loop to end.
  void Terminate();
  THandle Handle();

  // The standard exception display: a message box with the exception's Message, titled with
  // the application's title. Null (from a catch-all) shows the text a registered describer
  // gives the exception being handled; any other object that is no Exception, empty text.
  void ShowException(const std::exception* e);
  // Runs fn, showing any exception it lets escape with ShowException (what the message
  // loop does around every event handler).
  void Guard(const std::function<void()>& fn);

  // Runs fn on the user-interface thread and waits for it (at once when called there).
  void RunOnUiThread(const std::function<void()>& fn);
  bool IsUiThread() const;

  // Every live form, in creation order (the localizer walks it).
  const std::vector<TForm*>& Forms() const { return forms_; }

private:
  friend class TForm;
  void AddForm(TForm* form);
  void RegisterForm(TForm* form);
  void UnregisterForm(TForm* form);
  std::vector<TForm*> forms_;
};

extern TApplication* Application;
