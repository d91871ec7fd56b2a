// The common controls: the animation player, list views in report style with their image
// list, and the events a list view raises (selection, column click, custom sort).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "classlib/Controls.h"
#include "classlib/StdCtrls.h"

// Plays an AVI clip of the program's resources (ResId) over and over while Active.
class TAnimate : public TControl {
public:
  TAnimate() : TControl("TAnimate") {}

  TProperty<int> ResId{this, TPropId::ResId, 0};
  TProperty<bool> Active{this, TPropId::Active, false};
  // Times to play, 0 = over and over.
  int Repetitions = 0;
  bool Center = true;
  bool Transparent = true;

  // Starts playing frames from..to (to = -1: the last frame), count times (0: endlessly).
  void Play(int from, int to, int count);
  void Stop();
  // Headless bookkeeping, also kept by the Win32 backend: how many times Play was called.
  int PlayCount() const { return plays_; }

private:
  int plays_ = 0;
};

// Small images (16 by 16) by index, as 32-bit BGRA pixels, for list view rows.
class TImageList : public TGuiObject {
public:
  TImageList() : TGuiObject("TImageList") {}

  int Width = 16;
  int Height = 16;
  // Adds an image of Width*Height pixels (0xAARRGGBB); answers its index.
  int Add(std::vector<std::uint32_t> pixels);
  // Adds an image the program carries (resources "IMAGE": THUMB_DOWN, a red thumb pointing
  // down, and THUMB_UP, a green one pointing up; 16x16); raises Exception for an unknown name.
  int AddResource(const AnsiString& name);
  int Count() const { return static_cast<int>(images_.size()); }
  const std::vector<std::uint32_t>& Image(int index) const { return images_.at(static_cast<size_t>(index)); }

private:
  std::vector<std::vector<std::uint32_t>> images_;
};

class TListView;

class TListColumn {
public:
  AnsiString Caption;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
  int Index() const { return index_; }

private:
  friend class TListView;
  friend class TListColumns;
  int index_ = 0;
};

class TListColumns {
public:
  explicit TListColumns(TListView* owner) : owner_(owner) {}
  TListColumn* Add();
  int Count() const { return static_cast<int>(columns_.size()); }
  TListColumn* Items(int index) const { return columns_.at(static_cast<size_t>(index)).get(); }
  TListColumn* operator[](int index) const { return Items(index); }
  void Clear();
  // Tells the list view that a column's caption or width changed.
  void Changed();

private:
  TListView* owner_;
  std::vector<std::unique_ptr<TListColumn>> columns_;
};

// One row: its name (Caption, the first column), one sub-item per further column, an image
// index and a tag. Changing a field tells the list view (call Update() after changing
// SubItems directly).
class TListItem {
public:
  explicit TListItem(TListView* owner) : owner_(owner) {}

  AnsiString Caption;
  std::vector<AnsiString> SubItems;
  int ImageIndex = -1;
  std::intptr_t Data = 0;

  TListView* Owner() const { return owner_; }
  int Index() const;
  bool Selected() const;
  void SetSelected(bool on);
  // Redraws the row after its fields were changed.
  void Update();
  void Delete();

private:
  TListView* owner_;
};

class TListItems {
public:
  explicit TListItems(TListView* owner) : owner_(owner) {}
  TListItem* Add();
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  TListItem* operator[](int index) const { return Item(index); }
  void Delete(int index);
  int IndexOf(const TListItem* item) const;
  // A batch update: changes of the rows reach the window once, at the EndUpdate that ends
  // the outermost BeginUpdate.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  // Whether a batch update is under way.
  bool Updating() const { return updating_ > 0; }

private:
  friend class TListView;
  TListView* owner_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int updating_ = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType { stNone, stData, stText, stBoth };

using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
using TLVCompareEvent = std::function<void(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;

class TListView : public TControl {
public:
  TListView() : TControl("TListView") { Color.SetQuietly(clWindow); }

  TListColumns ColumnsList{this};
  TListColumns* const Columns = &ColumnsList;
  TListItems ItemsList{this};
  TListItems* const Items = &ItemsList;
  TProperty<TViewStyle> ViewStyle{this, TPropId::Style, vsReport};
  TImageList* SmallImages = nullptr;
  bool ReadOnly = true;
  bool RowSelect = true;
  bool HideSelection = true;
  bool MultiSelect = false;
  TSortType SortType = stNone;
  TLVColumnClickEvent OnColumnClick;
  TLVCompareEvent OnCompare;
  TLVSelectItemEvent OnSelectItem;

  // The selected row, null when none.
  TListItem* Selected() const { return selected_; }
  // Selects a row from the program (null: none); raises OnSelectItem for the row left
  // (false) and the row chosen (true), as the window does. Clearing the rows or deleting the
  // selected row raises OnSelectItem (that row, false) as well, after the row left the list.
  void SetSelected(TListItem* item);
  int ItemIndex() const;

  // Sorts the rows with OnCompare (stable; without a handler by caption).
  void CustomSort();
  // The user's actions (guarded like a click): choosing a row, clicking a column header.
  void UserSelect(int index);
  void UserColumnClick(int column);

  // Backend hooks.
  void RowsChanged();
  void ColumnsChanged();

private:
  friend class TListItem;
  friend class TListItems;
  // A row left the list (it is freed after this): when it was the selected one, no row is
  // selected and OnSelectItem tells so (the row, false).
  void RowRemoved(TListItem* item);
  TListItem* selected_ = nullptr;
};
