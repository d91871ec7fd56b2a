// The base classes of every control and of the non-visual pieces that form resources create
// (menus, dialogs, image lists): names, owner form, properties that tell the backend when
// they change, geometry, colours, fonts and the click event.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Graphics.h"
#include "classlib/Messages.h"
#include "classlib/System.h"

class TForm;
class TWinControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Which property changed; the Win32 backend maps each to the window call that shows it.
enum class TPropId {
  Name, Caption, Visible, Enabled, Bounds, Color, Font, Align, Alignment, WordWrap,
  Checked, RadioItem, GroupIndex, Items, ItemIndex, Text, ReadOnly, Lines, Progress,
  Range, Active, FileName, ResId, Columns, Rows, Selection, Style, Other
};

class TGuiObject;

// A property whose assignment tells its owner what changed, so that the backend can update
// the window. Reads are plain: `if (Panel1->Visible)`, `AnsiString s = Label1->Caption;`.
template <typename T>
class TProperty {
public:
  TProperty(TGuiObject* owner, TPropId id, T value = T()) : owner_(owner), id_(id), value_(std::move(value)) {}
  TProperty(const TProperty&) = delete;

  operator const T&() const { return value_; }
  const T& Get() const { return value_; }

  TProperty& operator=(const T& value);
  TProperty& operator=(const TProperty& other) { return *this = other.value_; }
  template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, AnsiString>>>
  TProperty& operator=(const char* value) { return *this = AnsiString(value); }

  // Sets the value without telling the owner (the backend uses it for changes that come
  // from the window itself, e.g. text typed by the user).
  void SetQuietly(const T& value) { value_ = value; }

  // Text helpers for AnsiString properties.
  template <typename U = T>
  auto c_str() const -> decltype(std::declval<const U&>().c_str()) { return value_.c_str(); }
  template <typename U = T>
  auto empty() const -> decltype(std::declval<const U&>().empty()) { return value_.empty(); }

private:
  TGuiObject* owner_;
  TPropId id_;
  T value_;
};

inline AnsiString operator+(const TProperty<AnsiString>& a, const AnsiString& b) { return a.Get() + b; }
inline AnsiString operator+(const AnsiString& a, const TProperty<AnsiString>& b) { return a + b.Get(); }
inline AnsiString operator+(const TProperty<AnsiString>& a, const char* b) { return a.Get() + b; }
inline AnsiString operator+(const char* a, const TProperty<AnsiString>& b) { return a + b.Get(); }
inline bool operator==(const TProperty<AnsiString>& a, const char* b) { return a.Get() == b; }
inline bool operator==(const TProperty<AnsiString>& a, const AnsiString& b) { return a.Get() == b; }
inline std::ostream& operator<<(std::ostream& os, const TProperty<AnsiString>& p) { return os << p.Get(); }

// Everything a form resource can create. Owned (as a component) by its form, which frees it.
class TGuiObject : public TComponent {
public:
  ~TGuiObject() override;

  void SetName(const AnsiString& name) override;

  // The form the object belongs to (itself for a form), null while unattached.
  TForm* OwnerForm() const { return form_; }
  // The class name the form resources use for it ("TButton").
  const char* ResourceClass() const { return className_; }

  // Called by every property assignment; forwards to the backend.
  virtual void PropertyChanged(TPropId id);

  // Backend data, opaque to the rest of the library (the Win32 backend keeps the window here).
  struct TPeer {
    virtual ~TPeer() = default;
  };
  std::unique_ptr<TPeer> Peer;

protected:
  explicit TGuiObject(const char* className, TComponent* owner = nullptr) : TComponent(owner), className_(className) {}

private:
  friend class TForm;
  friend class TFormLoader;
  const char* className_;
  TForm* form_ = nullptr;
};

template <typename T>
TProperty<T>& TProperty<T>::operator=(const T& value) {
  if (value_ == value)
    return *this;
  value_ = value;
  if (owner_)
    owner_->PropertyChanged(id_);
  return *this;
}

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TRect&) const = default;
};

// A visible control: geometry relative to its parent's client area, visibility, colour, font.
class TControl : public TGuiObject {
public:
  ~TControl() override;

  TProperty<int> Left{this, TPropId::Bounds, 0};
  TProperty<int> Top{this, TPropId::Bounds, 0};
  TProperty<int> Width{this, TPropId::Bounds, 0};
  TProperty<int> Height{this, TPropId::Bounds, 0};
  TProperty<bool> Visible{this, TPropId::Visible, true};
  TProperty<bool> Enabled{this, TPropId::Enabled, true};
  TProperty<AnsiString> Caption{this, TPropId::Caption};
  TProperty<TColor> Color{this, TPropId::Color, clBtnFace};
  TProperty<TFont> Font{this, TPropId::Font};
  TProperty<TAlign> Align{this, TPropId::Align, alNone};
  // Taken from the parent when the form resource says so (the default).
  bool ParentFont = true;
  bool ParentColor = false;

  TNotifyEvent OnClick;

  TWinControl* Parent() const { return parent_; }
  // Moves the control into another parent (null detaches it).
  void SetParent(TWinControl* parent);

  void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {Left, Top, Width, Height}; }

  // Visible, and every parent up to the form visible too.
  bool Showing() const;

  // A change of alignment, visibility or an aligned control's size realigns the parent.
  void PropertyChanged(TPropId id) override;

  // The user's click: raises OnClick under the application's exception guard, as the
  // message loop does (an exception the handler lets escape is shown, not thrown). Does
  // nothing for a control that is disabled or not showing.
  virtual void Click();

protected:
  explicit TControl(const char* className) : TGuiObject(className) {}
  // Raises OnClick; shared by the click paths of both backends.
  virtual void DoClick();

private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
};

// A control that holds other controls (panels, forms).
class TWinControl : public TControl {
public:
  ~TWinControl() override;

  const std::vector<TControl*>& Controls() const { return children_; }
  int ControlCount() const { return static_cast<int>(children_.size()); }

  // The area aligned children share: the inner size, less a panel's bevels.
  virtual TRect ClientRect() const;
  // Places the children whose Align is not alNone: top and bottom ones first, in order,
  // then left and right ones, then one alClient filling what is left.
  void Realign();

  void PropertyChanged(TPropId id) override;

protected:
  explicit TWinControl(const char* className) : TControl(className) {}

private:
  friend class TControl;
  std::vector<TControl*> children_;
  bool aligning_ = false;
};
