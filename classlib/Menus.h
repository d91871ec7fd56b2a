// Main menus and their items, with radio items grouped by GroupIndex.
#pragma once

#include <vector>

#include "classlib/Controls.h"

class TMenuItem : public TGuiObject {
public:
  TMenuItem() : TGuiObject("TMenuItem") {}
  ~TMenuItem() override;

  TProperty<AnsiString> Caption{this, TPropId::Caption};
  TProperty<bool> Checked{this, TPropId::Checked, false};
  TProperty<bool> Enabled{this, TPropId::Enabled, true};
  TProperty<bool> Visible{this, TPropId::Visible, true};
  TProperty<bool> RadioItem{this, TPropId::RadioItem, false};
  TProperty<int> GroupIndex{this, TPropId::GroupIndex, 0};
  // Clicking toggles Checked (radio items: checks this one, unchecks the others of its group).
  bool AutoCheck = false;
  TNotifyEvent OnClick;

  TMenuItem* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* operator[](int index) const { return Items(index); }
  // Adds a child item (made with the form's Create, so the form owns it).
  void Add(TMenuItem* item);
  // Takes a child out without freeing it.
  void Remove(TMenuItem* item);
  // Frees every child item.
  void Clear();

  // The user picked the item: AutoCheck, then OnClick under the application's guard.
  // Does nothing for an item that is disabled or hidden.
  void Click();

  void PropertyChanged(TPropId id) override;

private:
  friend class TMainMenu;
  void UncheckGroupSiblings();
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

class TMainMenu : public TGuiObject {
public:
  TMainMenu();
  ~TMainMenu() override;

  // The top-level items, children of an invisible root.
  TMenuItem* const Items;

  // Finds an item anywhere in the menu by name.
  TMenuItem* Find(const AnsiString& name) const;

private:
  std::unique_ptr<TMenuItem> root_;
};
