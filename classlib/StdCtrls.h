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

  // The memo's text as it shows it: the lines joined by CR LF, with no line break after the
  // last one (Lines->Text() ends each line with one). Setting it splits as Lines->SetText.
  AnsiString Text() const;
  void SetText(const AnsiString& text) { Lines->SetText(text); }
  // The user edited the text: sets it and raises OnChange (guarded like a click). Changes
  // made by the program raise no OnChange.
  void UserSetText(const AnsiString& text);
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// Combo box; csDropDown and csSimple have an edit field the user may type into. Text and
// ItemIndex always agree: Text is the entry at ItemIndex, or, at index -1, what was typed
// (csDropDownList: empty). From the program (raising nothing): setting ItemIndex sets Text
// to that entry (-1 or out of range: no entry, Text empty); setting Text selects the entry
// equal to it, or none (index -1, the text kept; csDropDownList: Text empty); replacing the
// entries keeps the index while it names an entry, and Text follows that entry (no entry left
// at the index, or no entries at all: index -1, Text empty). OnChange is raised only by the
// user's changes: UserSelect and UserSetText.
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
  // The user typed text into the edit field: ItemIndex becomes the entry equal to it, or -1;
  // raises OnChange. Ignored for csDropDownList, which has no edit field.
  void UserSetText(const AnsiString& text);

  void PropertyChanged(TPropId id) override;

private:
  void Normalize(TPropId id);
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// Check box. Its state changes by the user's click or from the program; either way a change
// of Checked raises OnClick (the program's change unguarded: an exception reaches the code
// that set it). Setting the state it already has raises nothing.
class TCheckBox : public TControl {
public:
  TCheckBox() : TControl("TCheckBox") { ParentColor = true; }

  TProperty<bool> Checked{this, TPropId::Checked, false};
  TProperty<TAlignment> Alignment{this, TPropId::Alignment, taRightJustify};
  TProperty<bool> WordWrap{this, TPropId::WordWrap, false};

  void PropertyChanged(TPropId id) override;

protected:
  // A click toggles Checked, which raises OnClick.
  void DoClick() override;
};
