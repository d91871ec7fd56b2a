// The standard controls: buttons, labels, one-line edits, memos, combo boxes, check boxes,
// and the list of strings they show.
#pragma once

#include <vector>

#include "classlib/Controls.h"
#include "classlib/Dialogs.h"

// The lines of a memo or the entries of a combo box; every change tells the control.
class TControlStrings {
public:
  TControlStrings(TGuiObject* owner, TPropId id) : owner_(owner), id_(id) {}
  TControlStrings(const TControlStrings&) = delete;

  int Add(const AnsiString& s);
  void Insert(int index, const AnsiString& s);
  // Out-of-range indexes are ignored by Delete and raise Exception in Strings/Put.
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(list_.size()); }
  const AnsiString& Strings(int index) const;
  const AnsiString& operator[](int index) const { return Strings(index); }
  void Put(int index, const AnsiString& s);
  int IndexOf(const AnsiString& s) const;
  // The lines joined with CR LF after each one; assigning Text splits at CR LF, LF or CR.
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  const std::vector<AnsiString>& List() const { return list_; }
  void Assign(const std::vector<AnsiString>& list);

private:
  void Changed();
  TGuiObject* owner_;
  TPropId id_;
  std::vector<AnsiString> list_;
};

class TButton : public TControl {
public:
  TButton() : TControl("TButton") {}

  TProperty<bool> WordWrap{this, TPropId::WordWrap, false};
  // Set on the form when clicked (a non-zero result ends the form's modal display).
  TModalResult ModalResult = mrNone;
  bool Default = false;
  bool Cancel = false;

protected:
  void DoClick() override;
};

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TControl {
public:
  TLabel() : TControl("TLabel") { ParentColor = true; }

  TProperty<TAlignment> Alignment{this, TPropId::Alignment, taLeftJustify};
  TProperty<bool> WordWrap{this, TPropId::WordWrap, false};
  TProperty<bool> Transparent{this, TPropId::Color, false};
  TProperty<TTextLayout> Layout{this, TPropId::Alignment, tlTop};
  bool AutoSize = true;
};

// One-line edit. Text is what it holds; OnChange fires when the user changes it.
class TEdit : public TControl {
public:
  TEdit() : TControl("TEdit") { Color.SetQuietly(clWindow); }

  TProperty<AnsiString> Text{this, TPropId::Text};
  TProperty<bool> ReadOnly{this, TPropId::ReadOnly, false};
  int MaxLength = 0;
  char PasswordChar = 0;
  TNotifyEvent OnChange;

  // The user typed: sets Text and raises OnChange (guarded like a click).
  void UserSetText(const AnsiString& text);
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
public:
  TMemo() : TControl("TMemo") { Color.SetQuietly(clWindow); }

  TControlStrings LinesList{this, TPropId::Lines};
  TControlStrings* const Lines = &LinesList;
  TProperty<bool> ReadOnly{this, TPropId::ReadOnly, false};
  TProperty<TAlignment> Alignment{this, TPropId::Alignment, taLeftJustify};
  TProperty<bool> WordWrap{this, TPropId::WordWrap, true};
  TScrollStyle ScrollBars = ssNone;
  TNotifyEvent OnChange;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// Combo box. Setting ItemIndex from the program sets Text to that entry and raises nothing;
// the user's choice (UserSelect) raises OnChange.
class TComboBox : public TControl {
public:
  TComboBox() : TControl("TComboBox") { Color.SetQuietly(clWindow); }

  TControlStrings ItemsList{this, TPropId::Items};
  TControlStrings* const Items = &ItemsList;
  TProperty<int> ItemIndex{this, TPropId::ItemIndex, -1};
  TProperty<AnsiString> Text{this, TPropId::Text};
  TProperty<TComboBoxStyle> Style{this, TPropId::Style, csDropDown};
  int DropDownCount = 8;
  bool Sorted = false;
  TNotifyEvent OnChange;

  // The user picked entry index (out of range: no entry, index -1): raises OnChange.
  void UserSelect(int index);
  // The user typed text: ItemIndex becomes the entry equal to it, or -1; raises OnChange.
  void UserSetText(const AnsiString& text);

  void PropertyChanged(TPropId id) override;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TControl {
public:
  TCheckBox() : TControl("TCheckBox") { ParentColor = true; }

  TProperty<bool> Checked{this, TPropId::Checked, false};
  TProperty<TAlignment> Alignment{this, TPropId::Alignment, taRightJustify};
  TProperty<bool> WordWrap{this, TPropId::WordWrap, false};

protected:
  // A click toggles Checked, then raises OnClick.
  void DoClick() override;
};
