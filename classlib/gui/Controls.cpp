// State and behaviour of the controls, shared by both backends.
#include "classlib/Controls.h"

#include <algorithm>

#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FileCtrl.h"
#include "classlib/Forms.h"
#include "classlib/Gauges.h"
#include "classlib/Menus.h"
#include "classlib/Resources.h"
#include "classlib/StdCtrls.h"
#include "classlib/gui/Backend.h"
#include "platform/Drives.h"

// ---------------------------------------------------------------------------------------
// TGuiObject, TControl, TWinControl

TGuiObject::~TGuiObject() {
  // An object whose form_ is itself, the form, does not ask itself to forget it.
  if (form_ && form_ != this)
    form_->ForgetObject(this);
  backend::Destroyed(this);
}

void TGuiObject::SetName(const AnsiString& name) {
  TComponent::SetName(name);
  PropertyChanged(TPropId::Name);
}

void TGuiObject::PropertyChanged(TPropId id) { backend::Changed(this, id); }

// Detaching here keeps the parent's children_ from holding a destroyed control.
TControl::~TControl() { SetParent(nullptr); }

// parent_ and the parent's children_ are kept in step: the control leaves the old list and is
// appended to the new one. Setting the same parent again does nothing, so a control is never
// listed twice.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent)
    return;
  if (parent_) {
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_)
    parent_->children_.push_back(this);
}

void TControl::PropertyChanged(TPropId id) {
  TGuiObject::PropertyChanged(id);
  // The parent lays its children out again when a child's alignment or visibility changes, or when
  // an aligned child moves or resizes. Moving a child with alNone leaves its siblings alone.
  if ((id == TPropId::Align || id == TPropId::Visible || (id == TPropId::Bounds && Align != alNone)) && parent_)
    parent_->Realign();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

// The walk stops at the first form, without reading that form's own Visible. A chain with no form
// and no hidden control counts as showing.
bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (dynamic_cast<const TForm*>(c))
      return true;
    if (!c->Visible)
      return false;
  }
  return true;
}

void TControl::Click() {
  if (!Enabled || !Showing())
    return;
  Application->Guard([this] { DoClick(); });
}

void TControl::DoClick() {
  if (OnClick)
    OnClick(this);
}

// Children are orphaned, not deleted; with parent_ null, their later SetParent(nullptr) returns
// early and never touches this list.
TWinControl::~TWinControl() {
  for (TControl* child : children_)
    child->parent_ = nullptr;
  children_.clear();
}

TRect TWinControl::ClientRect() const { return {0, 0, Width, Height}; }

void TWinControl::Realign() {
  if (aligning_)
    return;  // placing one child must not start placing them all again
  aligning_ = true;
  // Children are placed in five passes, in children_ order within each pass: top and bottom bands
  // take the full width, left and right bands share the height between them, and alClient fills
  // what is left. For example, with a 100x80 client area, an alTop child 20 high and an alLeft
  // child 30 wide, the top child gets (0,0,100,20), the left child (30 wide) gets (0,20,30,60) and
  // an alClient child gets (30,20,70,60).
  TRect r = ClientRect();
  int left = r.Left, top = r.Top, right = r.Left + r.Width, bottom = r.Top + r.Height;
  // When the bands overrun the space, widths and heights are clamped at zero rather than going
  // negative.
  auto place = [](TControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, std::max(w, 0), std::max(h, 0)); };
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : children_) {
      if (c->Align != pass || !c->Visible)
        continue;
      switch (pass) {
      case alTop:
        place(c, left, top, right - left, c->Height);
        top += c->Height;
        break;
      case alBottom:
        place(c, left, bottom - c->Height, right - left, c->Height);
        bottom -= c->Height;
        break;
      case alLeft:
        place(c, left, top, c->Width, bottom - top);
        left += c->Width;
        break;
      case alRight:
        place(c, right - c->Width, top, c->Width, bottom - top);
        right -= c->Width;
        break;
      default:
        place(c, left, top, right - left, bottom - top);
        break;
      }
    }
  }
  aligning_ = false;
}

void TWinControl::PropertyChanged(TPropId id) {
  TControl::PropertyChanged(id);
  // A resized container first reports to its own parent, then lays out its own children.
  if (id == TPropId::Bounds)
    Realign();
}

TRect TPanel::ClientRect() const {
  // Each bevel takes one pixel on every side, as the aligned children see it.
  int inset = (BevelOuter != bvNone ? 1 : 0) + (BevelInner != bvNone ? 1 : 0);
  // For example, a 100x50 panel with both bevels gives {2,2,96,46}.
  return {inset, inset, Width - 2 * inset, Height - 2 * inset};
}

// ---------------------------------------------------------------------------------------
// Standard controls

int TControlStrings::Add(const AnsiString& s) {
  list_.push_back(s);
  Changed();
  return Count() - 1;
}

void TControlStrings::Insert(int index, const AnsiString& s) {
  // Insert accepts index == Count() to append and throws beyond it, while Delete ignores a bad
  // index.
  if (index < 0 || index > Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  list_.insert(list_.begin() + index, s);
  Changed();
}

void TControlStrings::Delete(int index) {
  if (index < 0 || index >= Count())
    return;
  list_.erase(list_.begin() + index);
  Changed();
}

void TControlStrings::Clear() {
  // Clearing an empty list sends no change notice.
  if (list_.empty())
    return;
  list_.clear();
  Changed();
}

const AnsiString& TControlStrings::Strings(int index) const {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return list_[size_t(index)];
}

void TControlStrings::Put(int index, const AnsiString& s) {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  list_[size_t(index)] = s;
  Changed();
}

int TControlStrings::IndexOf(const AnsiString& s) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i] == s)
      return int(i);
  return -1;
}

// Every line, the last included, ends in CR LF, so for lines without breaks SetText(Text()) gives
// back the same list.
AnsiString TControlStrings::Text() const {
  AnsiString text;
  for (const AnsiString& line : list_)
    text += line + "\r\n";
  return text;
}

// CR, LF and CR LF each end one line: "a\r\nb\nc" gives a, b, c. A final break adds no empty line,
// but "a\n\n" gives a and one empty line.
void TControlStrings::SetText(const AnsiString& text) {
  list_.clear();
  AnsiString line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      list_.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty())
    list_.push_back(line);
  Changed();
}

void TControlStrings::Assign(const std::vector<AnsiString>& list) {
  list_ = list;
  Changed();
}

void TControlStrings::Changed() {
  // A list edit is reported to the owner as a change of the property id_.
  if (owner_)
    owner_->PropertyChanged(id_);
}

// A button with a ModalResult sets it on its form before OnClick runs.
void TButton::DoClick() {
  if (ModalResult != mrNone)
    if (TForm* form = OwnerForm())
      form->ModalResult = ModalResult;
  TControl::DoClick();
}

// OnClick does not come from here. PropertyChanged fires it whenever Checked is reported changed.
void TCheckBox::DoClick() { Checked = !Checked; }

void TCheckBox::PropertyChanged(TPropId id) {
  TControl::PropertyChanged(id);
  if (id == TPropId::Checked && OnClick)
    OnClick(this);
}

// Unlike a plain Text assignment, this path also calls OnChange, inside Application->Guard.
void TEdit::UserSetText(const AnsiString& text) {
  Text = text;
  Application->Guard([this] {
    if (OnChange)
      OnChange(this);
  });
}

// Lines are joined with CR LF between them, without the trailing one that TControlStrings::Text
// adds.
AnsiString TMemo::Text() const {
  AnsiString text;
  const auto& lines = Lines->List();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += "\r\n";
    text += lines[i];
  }
  return text;
}

void TMemo::UserSetText(const AnsiString& text) {
  Lines->SetText(text);
  Application->Guard([this] {
    if (OnChange)
      OnChange(this);
  });
}

void TComboBox::UserSelect(int index) {
  // An index outside the items becomes -1, no selection.
  if (index < 0 || index >= Items->Count())
    index = -1;
  ItemIndex = index;
  Application->Guard([this] {
    if (OnChange)
      OnChange(this);
  });
}

// A drop-down list takes no free text. Otherwise ItemIndex follows the text's position in Items
// (-1 when absent). Both are set quietly, and a single Text change is reported through TControl,
// so Normalize does not run.
void TComboBox::UserSetText(const AnsiString& text) {
  if (Style == csDropDownList)
    return;
  ItemIndex.SetQuietly(Items->IndexOf(text));
  Text.SetQuietly(text);
  TControl::PropertyChanged(TPropId::Text);
  Application->Guard([this] {
    if (OnChange)
      OnChange(this);
  });
}

// Normalize keeps ItemIndex, Text and Items consistent after a change of id. Example: with Items
// {a,b} and ItemIndex 1, replacing the items with {c} makes lost true and the index -1, and the
// Items case then blanks Text. Setting Text to "b" on {a,b} gives ItemIndex 1.
void TComboBox::Normalize(TPropId id) {
  int index = ItemIndex;
  bool lost = index >= Items->Count();  // the entry the index named is gone
  if (index < -1 || index >= Items->Count())
    ItemIndex.SetQuietly(index = -1);
  switch (id) {
  case TPropId::ItemIndex:
    Text.SetQuietly(index >= 0 ? Items->Strings(index) : AnsiString());
    return;
  case TPropId::Text:
    ItemIndex.SetQuietly(index = Items->IndexOf(Text));
    if (index < 0 && Style == csDropDownList)
      Text.SetQuietly("");
    return;
  case TPropId::Items:
  case TPropId::Style:
    // Replacing the entries keeps the index while it names one; the text follows it. When its
    // entry is gone, or the box is emptied, it shows nothing (the window's reset empties its
    // edit field too); a typed text stays while entries come and go.
    if (index >= 0)
      Text.SetQuietly(Items->Strings(index));
    else if (lost || Items->Count() == 0 || Style == csDropDownList)
      Text.SetQuietly("");
    return;
  default:
    return;
  }
}

void TComboBox::PropertyChanged(TPropId id) {
  // Normalizing before passing the change on means the backend sees consistent values.
  Normalize(id);
  TControl::PropertyChanged(id);
}

// ---------------------------------------------------------------------------------------
// Menus

TMenuItem::~TMenuItem() {
  // Children are orphaned rather than deleted; then the item leaves its own parent's list.
  for (TMenuItem* child : items_)
    child->parent_ = nullptr;
  if (parent_)
    parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) {
  // An item added here first leaves any previous parent, so it sits in at most one list.
  if (item->parent_)
    item->parent_->Remove(item);
  item->parent_ = this;
  items_.push_back(item);
  PropertyChanged(TPropId::Items);
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end())
    return;
  items_.erase(it);
  item->parent_ = nullptr;
  PropertyChanged(TPropId::Items);
}

// Remove clears each item's parent_ before the delete, so the item's destructor does not call back
// into this list.
void TMenuItem::Clear() {
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    Remove(item);
    delete item;
  }
}

// Only siblings under the same parent with RadioItem set and the same GroupIndex are unchecked.
void TMenuItem::UncheckGroupSiblings() {
  if (!parent_)
    return;
  for (TMenuItem* sibling : parent_->items_)
    if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
      sibling->Checked = false;
}

void TMenuItem::PropertyChanged(TPropId id) {
  // A checked radio item unchecks the others of its group, however it was checked.
  if (id == TPropId::Checked && Checked && RadioItem)
    UncheckGroupSiblings();
  TGuiObject::PropertyChanged(id);
}

void TMenuItem::Click() {
  // A click does nothing when the item or any ancestor is disabled or hidden. With AutoCheck, a
  // radio item is always checked, which unchecks its group, and any other item toggles.
  for (TMenuItem* i = this; i; i = i->parent_)
    if (!i->Enabled || !i->Visible)
      return;
  Application->Guard([this] {
    if (AutoCheck)
      Checked = RadioItem ? true : !Checked;
    if (OnClick)
      OnClick(this);
  });
}

// Items and root_ are both given the same new root item.
TMainMenu::TMainMenu() : TGuiObject("TMainMenu"), Items(new TMenuItem), root_(Items) {}

TMainMenu::~TMainMenu() = default;

namespace {
// The search is depth-first and returns the first match in pre-order. The root item's own name is
// never compared.
TMenuItem* FindItem(TMenuItem* item, const AnsiString& name) {
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* child = item->Items(i);
    if (child->Name() == name)
      return child;
    if (TMenuItem* found = FindItem(child, name))
      return found;
  }
  return nullptr;
}
} // namespace

TMenuItem* TMainMenu::Find(const AnsiString& name) const { return FindItem(Items, name); }

// ---------------------------------------------------------------------------------------
// Common controls

void TAnimate::Play(int, int, int count) {
  // Only the repetition count is used; the first two arguments are ignored.
  Repetitions = count;
  ++plays_;
  Active = true;
  // Playing again restarts the clip from its first frame.
  PropertyChanged(TPropId::Active);
}

void TAnimate::Stop() { Active = false; }

int TImageList::Add(std::vector<std::uint32_t> pixels) {
  // Each image is cut or zero-padded to Width*Height pixels.
  pixels.resize(size_t(Width) * size_t(Height));
  images_.push_back(std::move(pixels));
  return Count() - 1;
}

int TImageList::AddResource(const AnsiString& name) {
  auto bytes = resources::Find("IMAGE", name);
  // Exactly 1024 bytes are needed: 256 pixels of 4 bytes each.
  if (!bytes || bytes->size() != 1024)
    throw Exception("The program holds no 16x16 image named " + name);
  std::vector<std::uint32_t> pixels(256);
  // Stored as little-endian 0xAARRGGBB words.
  for (size_t i = 0; i < 256; ++i) {
    auto b = [&](size_t k) { return std::uint32_t(static_cast<unsigned char>((*bytes)[4 * i + k])); };
    pixels[i] = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  }
  // Width and Height are 16 only for Add's resize, so the stored image keeps its 256 pixels
  // whatever size the list has.
  int saveWidth = Width, saveHeight = Height;
  Width = Height = 16;
  int index = Add(std::move(pixels));
  Width = saveWidth;
  Height = saveHeight;
  return index;
}

TListColumn* TListColumns::Add() {
  columns_.push_back(std::make_unique<TListColumn>());
  columns_.back()->index_ = Count() - 1;
  Changed();
  return columns_.back().get();
}

void TListColumns::Clear() {
  columns_.clear();
  Changed();
}

void TListColumns::Changed() {
  if (owner_)
    owner_->ColumnsChanged();
}

int TListItem::Index() const { return owner_->Items->IndexOf(this); }
bool TListItem::Selected() const { return owner_->Selected() == this; }

void TListItem::SetSelected(bool on) {
  if (on)
    owner_->SetSelected(this);
  else if (Selected())
    owner_->SetSelected(nullptr);
}

void TListItem::Update() { owner_->RowsChanged(); }
void TListItem::Delete() { owner_->Items->Delete(Index()); }

TListItem* TListItems::Add() {
  items_.push_back(std::make_unique<TListItem>(owner_));
  owner_->RowsChanged();
  return items_.back().get();
}

void TListItems::Clear() {
  // The rows leave the list first; the row that was selected is told while it still exists.
  std::vector<std::unique_ptr<TListItem>> gone;
  gone.swap(items_);
  owner_->RowsChanged();
  for (const auto& item : gone)
    owner_->RowRemoved(item.get());
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count())
    return;
  // The row stays alive in gone until RowRemoved has compared it with the selection.
  std::unique_ptr<TListItem> gone = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  owner_->RowsChanged();
  owner_->RowRemoved(gone.get());
}

int TListItems::IndexOf(const TListItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item)
      return int(i);
  return -1;
}

void TListItems::EndUpdate() {
  // Rows are reported once the outermost update ends. An extra call at zero does nothing, and
  // RowsChanged stays silent while updating_ is above zero.
  if (updating_ > 0 && --updating_ == 0)
    owner_->RowsChanged();
}

// The change notice comes first, then OnSelectItem reports the old item as deselected and the new
// one as selected.
void TListView::SetSelected(TListItem* item) {
  if (item == selected_)
    return;
  TListItem* old = selected_;
  selected_ = item;
  PropertyChanged(TPropId::Selection);
  if (old && OnSelectItem)
    OnSelectItem(this, old, false);
  if (item && OnSelectItem)
    OnSelectItem(this, item, true);
}

int TListView::ItemIndex() const { return selected_ ? selected_->Index() : -1; }

void TListView::RowRemoved(TListItem* item) {
  if (item != selected_)
    return;
  selected_ = nullptr;
  PropertyChanged(TPropId::Selection);
  if (OnSelectItem)
    OnSelectItem(this, item, false);
}

void TListView::CustomSort() {
  auto& rows = Items->items_;
  // stable_sort keeps rows that compare equal in their order. OnCompare gets 0 as its data
  // argument and writes its verdict into compare; without it, captions are compared with
  // AnsiString::compare.
  std::stable_sort(rows.begin(), rows.end(), [this](const auto& a, const auto& b) {
    int compare = 0;
    if (OnCompare)
      OnCompare(this, a.get(), b.get(), 0, compare);
    else
      compare = a->Caption.compare(b->Caption);
    return compare < 0;
  });
  RowsChanged();
}

void TListView::UserSelect(int index) {
  // An index outside the rows clears the selection.
  TListItem* item = index >= 0 && index < Items->Count() ? Items->Item(index) : nullptr;
  Application->Guard([this, item] { SetSelected(item); });
}

void TListView::UserColumnClick(int column) {
  if (column < 0 || column >= Columns->Count())
    return;
  Application->Guard([this, column] {
    if (OnColumnClick)
      OnColumnClick(this, Columns->Items(column));
  });
}

void TListView::RowsChanged() {
  if (Items->updating_ == 0)
    PropertyChanged(TPropId::Rows);
}

void TListView::ColumnsChanged() { PropertyChanged(TPropId::Columns); }

// Example: with range 0..200 and Progress 50, the result is 5000/200 = 25. The product is done in
// long long to avoid overflow, and an empty or inverted range gives 0.
int TProgressGauge::PercentDone() const {
  int range = MaxValue - MinValue;
  if (range <= 0)
    return 0;
  return int((long long)(Progress - MinValue) * 100 / range);
}

void TProgressGauge::PropertyChanged(TPropId id) {
  if (id == TPropId::Progress || id == TPropId::Range) {
    int v = Progress;
    // If MinValue exceeds MaxValue, the outer max wins and Progress becomes MinValue. SetQuietly
    // stores it without sending another notice.
    v = std::max<int>(MinValue, std::min<int>(MaxValue, v));
    Progress.SetQuietly(v);
  }
  TControl::PropertyChanged(id);
}

// ---------------------------------------------------------------------------------------
// Drive list

TDriveComboBox::TDriveComboBox() {
  // The style is set before the first fill, so Normalize already blanks text that matches no
  // drive.
  Style.SetQuietly(csDropDownList);
  Refresh();
}

void TDriveComboBox::Refresh() {
  // keep is the first character of the current text, a lower-case letter, as the entries below
  // begin.
  char keep = Drive();
  std::vector<AnsiString> entries;
  // Reading the label of an empty drive must not raise the system's "no disk" box.
  const platform::TCriticalErrorBoxesOff quiet;
  platform::DWORD drives = platform::GetLogicalDrives();
  // Bit i of the mask stands for drive 'A'+i. An entry reads like "c:" or "c: [DATA]" when the
  // volume has a label.
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i)))
      continue;
    char letter = char('a' + i);
    AnsiString entry = AnsiString(1, letter) + ":";
    char root[4] = {char('A' + i), ':', '\\', 0};
    char label[261] = {0};
    try {
      if (platform::GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
          label[0])
        entry += AnsiString(" [") + label + "]";
    } catch (...) {
      // A drive that cannot be examined is still listed, by its letter.
    }
    entries.push_back(entry);
  }
  Items->Assign(entries);
  filled_ = true;
  // After a refill, the previous drive is selected again if it is still present. Otherwise the
  // first entry is selected, or -1 when there are no drives.
  int index = entries.empty() ? -1 : 0;
  if (keep)
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i][0] == keep)
        index = int(i);
  ItemIndex = index;
}

char TDriveComboBox::Drive() const {
  const AnsiString& text = Text;
  return text.empty() ? 0 : text[0];
}

void TDriveComboBox::SetDrive(char letter) {
  // Upper-case letters are lowered to match the entries. An unknown letter leaves the selection as
  // it was.
  if (letter >= 'A' && letter <= 'Z')
    letter = char(letter - 'A' + 'a');
  for (int i = 0; i < Items->Count(); ++i)
    if (Items->Strings(i)[0] == letter)
      ItemIndex = i;
}

void TDriveComboBox::PropertyChanged(TPropId id) { TComboBox::PropertyChanged(id); }
