/*
 * Builds a form and its objects from a form resource. ParseForm gives a tree of nodes; Build
 * applies a node's properties and BuildChild makes, names and places each child by its entry in
 * the class map. Each class has a table of lower-case property names: a setter that converts and
 * checks the value at once, an event, or a reference to another object. References are resolved at
 * the end of Load, once every object exists. Events wait for Finish, which assigns them from the
 * form's handlers and requires each created object to have a member bound under its name, so Load
 * must come first.
 */
#include "classlib/gui/FormLoader.h"

#include <cctype>
#include <map>

#include "classlib/ComCtrls.h"
#include "classlib/Dialogs.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FileCtrl.h"
#include "classlib/Gauges.h"
#include "classlib/Menus.h"
#include "classlib/StdCtrls.h"

namespace {

using formtext::Value;

// Lowering goes through unsigned char so bytes above 127 stay valid for tolower. Class, property
// and enum names are all matched in lower case.
AnsiString Lower(AnsiString s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What a setter needs to report a bad value.
struct Ctx {
  // The fields are references, so a Ctx is built just for the call that uses it.
  const TFormLoader& loader;
  const AnsiString& object;
  const AnsiString& property;
  int line;

  // loader.Fail throws EFormLoadError, so Fail never returns; the property name prefixes the
  // message.
  [[noreturn]] void Fail(const AnsiString& what) const { loader.Fail(line, object, property + ": " + what); }
  [[noreturn]] void Expect(const char* kind, const Value& v) const {
    Fail(std::string(kind) + " expected, found a " + v.KindName());
  }
};

int AsInt(const Value& v, const Ctx& c) {
  if (v.kind != Value::Number)
    c.Expect("number", v);
  // The range is checked before the conversion, so 3000000000 fails rather than wrapping.
  if (v.number < INT32_MIN || v.number > INT32_MAX)
    c.Fail("number out of range");
  return int(v.number);
}

bool AsBool(const Value& v, const Ctx& c) {
  // Only the identifiers true and false, in any case, are accepted; a quoted "True" or the number
  // 1 fails.
  if (v.kind == Value::Ident) {
    AnsiString s = Lower(v.text);
    if (s == "true")
      return true;
    if (s == "false")
      return false;
  }
  c.Expect("True or False", v);
}

AnsiString AsText(const Value& v, const Ctx& c) {
  if (v.kind != Value::Text)
    c.Expect("quoted text", v);
  return v.text;
}

using EnumMap = std::map<AnsiString, int>;

int AsEnum(const Value& v, const EnumMap& values, const Ctx& c) {
  if (v.kind != Value::Ident)
    c.Expect("identifier", v);
  // The lookup ignores case because the keys are lower case.
  auto it = values.find(Lower(v.text));
  if (it == values.end())
    c.Fail("unknown value '" + v.text + "'");
  return it->second;
}

unsigned AsSet(const Value& v, const EnumMap& values, const Ctx& c) {
  if (v.kind != Value::Set)
    c.Expect("set", v);
  // Each element sets bit 1 << its value. An empty set gives 0, and a repeated element sets the
  // same bit again without complaint.
  unsigned bits = 0;
  for (const AnsiString& item : v.items) {
    auto it = values.find(Lower(item));
    if (it == values.end())
      c.Fail("unknown set element '" + item + "'");
    bits |= 1u << it->second;
  }
  return bits;
}

const EnumMap& Colors() {
  // The map is built on first use; its keys are lower case.
  static const EnumMap m = {
      {"clblack", clBlack},         {"clmaroon", clMaroon},     {"clgreen", clGreen},
      {"clolive", clOlive},         {"clnavy", clNavy},         {"clpurple", clPurple},
      {"clteal", clTeal},           {"clgray", clGray},         {"clsilver", clSilver},
      {"clred", clRed},             {"cllime", clLime},         {"clyellow", clYellow},
      {"clblue", clBlue},           {"clfuchsia", clFuchsia},   {"claqua", clAqua},
      {"clwhite", clWhite},         {"clmoneygreen", clMoneyGreen}, {"clskyblue", clSkyBlue},
      {"clcream", clCream},         {"clmedgray", clMedGray},   {"clscrollbar", clScrollBar},
      {"clbackground", clBackground}, {"clwindow", clWindow},   {"clwindowtext", clWindowText},
      {"clbtnface", clBtnFace},     {"clbtnshadow", clBtnShadow}, {"clgraytext", clGrayText},
      {"clbtntext", clBtnText},     {"clhighlight", clHighlight}, {"clhighlighttext", clHighlightText},
      {"cl3ddkshadow", cl3DDkShadow}, {"cl3dlight", cl3DLight}, {"clinfobk", clInfoBk}};
  return m;
}

TColor AsColor(const Value& v, const Ctx& c) {
  // A number is taken as the colour value itself, without a range check; a name goes through
  // Colors().
  if (v.kind == Value::Number)
    return TColor(v.number);
  return TColor(AsEnum(v, Colors(), c));
}

// Every key is lower case, to match Lower in AsEnum and AsSet.
const EnumMap kAlign = {{"alnone", alNone}, {"altop", alTop}, {"albottom", alBottom},
                        {"alleft", alLeft}, {"alright", alRight}, {"alclient", alClient}};
const EnumMap kAlignment = {{"taleftjustify", taLeftJustify}, {"tarightjustify", taRightJustify},
                            {"tacenter", taCenter}};
const EnumMap kFontStyle = {{"fsbold", fsBold}, {"fsitalic", fsItalic}, {"fsunderline", fsUnderline},
                            {"fsstrikeout", fsStrikeOut}};
const EnumMap kBorderStyle = {{"bsnone", bsNone}, {"bssingle", bsSingle}, {"bssizeable", bsSizeable},
                              {"bsdialog", bsDialog}, {"bstoolwindow", bsToolWindow},
                              {"bssizetoolwin", bsSizeToolWin}};
const EnumMap kBorderIcons = {{"bisystemmenu", biSystemMenu}, {"biminimize", biMinimize},
                              {"bimaximize", biMaximize}, {"bihelp", biHelp}};
const EnumMap kPosition = {{"podesigned", poDesigned}, {"podefault", poDefault},
                           {"poscreencenter", poScreenCenter}, {"podesktopcenter", poDesktopCenter},
                           {"pomainformcenter", poMainFormCenter}};
const EnumMap kModalResult = {{"mrnone", mrNone}, {"mrok", mrOk},       {"mrcancel", mrCancel},
                              {"mrabort", mrAbort}, {"mrretry", mrRetry}, {"mrignore", mrIgnore},
                              {"mryes", mrYes},   {"mrno", mrNo},       {"mrall", mrAll}};
const EnumMap kBevel = {{"bvnone", bvNone}, {"bvlowered", bvLowered}, {"bvraised", bvRaised},
                        {"bvspace", bvSpace}};
const EnumMap kLayout = {{"tltop", tlTop}, {"tlcenter", tlCenter}, {"tlbottom", tlBottom}};
const EnumMap kScroll = {{"ssnone", ssNone}, {"sshorizontal", ssHorizontal}, {"ssvertical", ssVertical},
                         {"ssboth", ssBoth}};
const EnumMap kComboStyle = {{"csdropdown", csDropDown}, {"cssimple", csSimple},
                             {"csdropdownlist", csDropDownList}};
const EnumMap kViewStyle = {{"vsicon", vsIcon}, {"vssmallicon", vsSmallIcon}, {"vslist", vsList},
                            {"vsreport", vsReport}};
const EnumMap kSortType = {{"stnone", stNone}, {"stdata", stData}, {"sttext", stText}, {"stboth", stBoth}};
const EnumMap kGaugeKind = {{"gktext", gkText}, {"gkhorizontalbar", gkHorizontalBar},
                            {"gkverticalbar", gkVerticalBar}, {"gkpie", gkPie}, {"gkneedle", gkNeedle}};
const EnumMap kOpenOptions = {{"ofreadonly", ofReadOnly}, {"ofoverwriteprompt", ofOverwritePrompt},
                              {"ofhidereadonly", ofHideReadOnly}, {"ofnochangedir", ofNoChangeDir},
                              {"ofpathmustexist", ofPathMustExist}, {"offilemustexist", ofFileMustExist},
                              {"ofnovalidate", ofNoValidate}, {"ofallowmultiselect", ofAllowMultiSelect},
                              {"ofenablesizing", ofEnableSizing}};

using Setter = void (*)(TGuiObject*, const Value&, const Ctx&);

// How a property is handled: set at once, an event (assigned at the end of the load), or a
// reference to another object of the form (resolved once every object exists).
struct PropDef {
  enum Kind { Plain, Event, Reference };
  // set is filled only for Plain; events and references keep their raw value in the loader's
  // deferred lists.
  Kind kind = Plain;
  Setter set = nullptr;
};

using PropTable = std::map<AnsiString, PropDef>;

template <typename T>
T* As(TGuiObject* o) {
  // The cast is unchecked. It relies on TableOf having picked the table from the object's own
  // class, so each setter sees the type its table was made for.
  return static_cast<T*>(o);
}

// A later entry of the same name replaces the earlier one.
void Add(PropTable& t, const char* name, Setter s) { t[Lower(name)] = {PropDef::Plain, s}; }
void AddEvent(PropTable& t, const char* name) { t[Lower(name)] = {PropDef::Event, nullptr}; }
void AddReference(PropTable& t, const char* name) { t[Lower(name)] = {PropDef::Reference, nullptr}; }

void AddControlProps(PropTable& t) {
  Add(t, "Left", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Left = AsInt(v, c); });
  Add(t, "Top", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Top = AsInt(v, c); });
  Add(t, "Width", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Width = AsInt(v, c); });
  Add(t, "Height", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Height = AsInt(v, c); });
  Add(t, "Visible", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Visible = AsBool(v, c); });
  Add(t, "Enabled", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Enabled = AsBool(v, c); });
  Add(t, "Caption", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Caption = AsText(v, c); });
  Add(t, "Color", [](TGuiObject* o, const Value& v, const Ctx& c) {
    // An explicit colour clears ParentColor, so BuildChild's copy of the parent's colour no longer
    // applies. A ParentColor later in the resource can set it again.
    As<TControl>(o)->Color = AsColor(v, c);
    As<TControl>(o)->ParentColor = false;
  });
  Add(t, "ParentColor", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->ParentColor = AsBool(v, c); });
  Add(t, "ParentFont", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->ParentFont = AsBool(v, c); });
  Add(t, "Align", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TControl>(o)->Align = TAlign(AsEnum(v, kAlign, c)); });
  Add(t, "Tag", [](TGuiObject* o, const Value& v, const Ctx& c) { o->Tag = AsInt(v, c); });
  // Font fields: a control that sets one no longer takes its parent's font.
  Add(t, "Font.Name", [](TGuiObject* o, const Value& v, const Ctx& c) {
    // The font is copied, changed and assigned back whole, so the property is assigned once.
    TFont f = As<TControl>(o)->Font;
    f.Name = AsText(v, c);
    As<TControl>(o)->Font = f;
    As<TControl>(o)->ParentFont = false;
  });
  Add(t, "Font.Height", [](TGuiObject* o, const Value& v, const Ctx& c) {
    TFont f = As<TControl>(o)->Font;
    f.Height = AsInt(v, c);
    As<TControl>(o)->Font = f;
    As<TControl>(o)->ParentFont = false;
  });
  Add(t, "Font.Size", [](TGuiObject* o, const Value& v, const Ctx& c) {
    TFont f = As<TControl>(o)->Font;
    f.SetSize(AsInt(v, c));
    As<TControl>(o)->Font = f;
    As<TControl>(o)->ParentFont = false;
  });
  Add(t, "Font.Color", [](TGuiObject* o, const Value& v, const Ctx& c) {
    TFont f = As<TControl>(o)->Font;
    f.Color = AsColor(v, c);
    As<TControl>(o)->Font = f;
    As<TControl>(o)->ParentFont = false;
  });
  Add(t, "Font.Style", [](TGuiObject* o, const Value& v, const Ctx& c) {
    TFont f = As<TControl>(o)->Font;
    f.Style = AsSet(v, kFontStyle, c);
    As<TControl>(o)->Font = f;
    As<TControl>(o)->ParentFont = false;
  });
  // OnClick is deferred like every event, because handlers are looked up only in Finish.
  AddEvent(t, "OnClick");
}

PropTable FormTable() {
  PropTable t;
  AddControlProps(t);
  // Forms get their own table because TableOf recognises them by type, not by ResourceClass.
  Add(t, "ClientWidth", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TForm>(o)->ClientWidth = AsInt(v, c); });
  Add(t, "ClientHeight", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TForm>(o)->ClientHeight = AsInt(v, c); });
  Add(t, "BorderStyle", [](TGuiObject* o, const Value& v, const Ctx& c) {
    As<TForm>(o)->BorderStyle = TFormBorderStyle(AsEnum(v, kBorderStyle, c));
  });
  Add(t, "BorderIcons", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TForm>(o)->BorderIcons = AsSet(v, kBorderIcons, c); });
  Add(t, "Position", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TForm>(o)->Position = TPosition(AsEnum(v, kPosition, c)); });
  // Menu is a reference because the menu it names may appear later in the resource.
  AddReference(t, "Menu");
  AddEvent(t, "OnCreate");
  AddEvent(t, "OnShow");
  AddEvent(t, "OnClose");
  AddEvent(t, "OnDestroy");
  return t;
}

PropTable PanelTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Alignment", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TPanel>(o)->Alignment = TAlignment(AsEnum(v, kAlignment, c)); });
  Add(t, "BevelOuter", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TPanel>(o)->BevelOuter = TBevelCut(AsEnum(v, kBevel, c)); });
  Add(t, "BevelInner", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TPanel>(o)->BevelInner = TBevelCut(AsEnum(v, kBevel, c)); });
  return t;
}

PropTable ButtonTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "WordWrap", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TButton>(o)->WordWrap = AsBool(v, c); });
  Add(t, "ModalResult", [](TGuiObject* o, const Value& v, const Ctx& c) {
    // A number is taken as it stands; otherwise an mr name is looked up.
    As<TButton>(o)->ModalResult = v.kind == Value::Number ? AsInt(v, c) : AsEnum(v, kModalResult, c);
  });
  Add(t, "Default", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TButton>(o)->Default = AsBool(v, c); });
  Add(t, "Cancel", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TButton>(o)->Cancel = AsBool(v, c); });
  return t;
}

PropTable LabelTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Alignment", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TLabel>(o)->Alignment = TAlignment(AsEnum(v, kAlignment, c)); });
  Add(t, "WordWrap", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TLabel>(o)->WordWrap = AsBool(v, c); });
  Add(t, "Transparent", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TLabel>(o)->Transparent = AsBool(v, c); });
  Add(t, "Layout", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TLabel>(o)->Layout = TTextLayout(AsEnum(v, kLayout, c)); });
  Add(t, "AutoSize", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TLabel>(o)->AutoSize = AsBool(v, c); });
  return t;
}

PropTable EditTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Text", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TEdit>(o)->Text = AsText(v, c); });
  Add(t, "ReadOnly", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TEdit>(o)->ReadOnly = AsBool(v, c); });
  Add(t, "MaxLength", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TEdit>(o)->MaxLength = AsInt(v, c); });
  Add(t, "PasswordChar", [](TGuiObject* o, const Value& v, const Ctx& c) {
    AnsiString s = AsText(v, c);
    // Only the first character counts; an empty text gives 0.
    As<TEdit>(o)->PasswordChar = s.empty() ? 0 : s[0];
  });
  AddEvent(t, "OnChange");
  return t;
}

PropTable MemoTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Lines.Strings", [](TGuiObject* o, const Value& v, const Ctx& c) {
    if (v.kind != Value::List)
      c.Expect("list of texts", v);
    // The list replaces every line the memo had.
    As<TMemo>(o)->Lines->Assign(v.items);
  });
  Add(t, "ReadOnly", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMemo>(o)->ReadOnly = AsBool(v, c); });
  Add(t, "Alignment", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMemo>(o)->Alignment = TAlignment(AsEnum(v, kAlignment, c)); });
  Add(t, "WordWrap", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMemo>(o)->WordWrap = AsBool(v, c); });
  Add(t, "ScrollBars", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMemo>(o)->ScrollBars = TScrollStyle(AsEnum(v, kScroll, c)); });
  AddEvent(t, "OnChange");
  return t;
}

PropTable ComboTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Items.Strings", [](TGuiObject* o, const Value& v, const Ctx& c) {
    if (v.kind != Value::List)
      c.Expect("list of texts", v);
    As<TComboBox>(o)->Items->Assign(v.items);
  });
  // Properties apply in resource order: an ItemIndex of 2 given before Items.Strings meets an
  // empty list, and Normalize resets it to -1.
  Add(t, "ItemIndex", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TComboBox>(o)->ItemIndex = AsInt(v, c); });
  Add(t, "Text", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TComboBox>(o)->Text = AsText(v, c); });
  Add(t, "Style", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TComboBox>(o)->Style = TComboBoxStyle(AsEnum(v, kComboStyle, c)); });
  Add(t, "DropDownCount", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TComboBox>(o)->DropDownCount = AsInt(v, c); });
  Add(t, "Sorted", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TComboBox>(o)->Sorted = AsBool(v, c); });
  AddEvent(t, "OnChange");
  return t;
}

PropTable CheckBoxTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Checked", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TCheckBox>(o)->Checked = AsBool(v, c); });
  Add(t, "Alignment", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TCheckBox>(o)->Alignment = TAlignment(AsEnum(v, kAlignment, c)); });
  Add(t, "WordWrap", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TCheckBox>(o)->WordWrap = AsBool(v, c); });
  return t;
}

PropTable AnimateTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "ResId", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TAnimate>(o)->ResId = AsInt(v, c); });
  Add(t, "Active", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TAnimate>(o)->Active = AsBool(v, c); });
  Add(t, "Repetitions", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TAnimate>(o)->Repetitions = AsInt(v, c); });
  Add(t, "Center", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TAnimate>(o)->Center = AsBool(v, c); });
  Add(t, "Transparent", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TAnimate>(o)->Transparent = AsBool(v, c); });
  return t;
}

PropTable GaugeTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "MinValue", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->MinValue = AsInt(v, c); });
  Add(t, "MaxValue", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->MaxValue = AsInt(v, c); });
  Add(t, "Progress", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->Progress = AsInt(v, c); });
  Add(t, "ForeColor", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->ForeColor = AsColor(v, c); });
  Add(t, "BackColor", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->BackColor = AsColor(v, c); });
  Add(t, "ShowText", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->ShowText = AsBool(v, c); });
  Add(t, "Kind", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TProgressGauge>(o)->Kind = TGaugeKind(AsEnum(v, kGaugeKind, c)); });
  return t;
}

// Column properties are matched case-insensitively. Each one reports errors as Columns.<name> at
// its own line, and an unknown name fails the load.
void AddColumn(TListView* list, const std::vector<formtext::Property>& item, const Ctx& c) {
  TListColumn* column = list->Columns->Add();
  for (const formtext::Property& p : item) {
    Ctx ic{c.loader, c.object, "Columns." + p.name, p.line};
    AnsiString name = Lower(p.name);
    if (name == "caption")
      column->Caption = AsText(p.value, ic);
    else if (name == "width")
      column->Width = AsInt(p.value, ic);
    else if (name == "alignment")
      column->Alignment = TAlignment(AsEnum(p.value, kAlignment, ic));
    else
      ic.Fail("unknown column property");
  }
}

PropTable ListViewTable() {
  PropTable t;
  AddControlProps(t);
  Add(t, "Columns", [](TGuiObject* o, const Value& v, const Ctx& c) {
    if (v.kind != Value::Collection)
      c.Expect("collection of columns", v);
    TListView* list = As<TListView>(o);
    // The collection replaces all columns; the last Changed reports the finished list.
    list->Columns->Clear();
    for (const auto& item : v.collection)
      AddColumn(list, item, c);
    list->Columns->Changed();
  });
  Add(t, "ViewStyle", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->ViewStyle = TViewStyle(AsEnum(v, kViewStyle, c)); });
  AddReference(t, "SmallImages");
  Add(t, "ReadOnly", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->ReadOnly = AsBool(v, c); });
  Add(t, "RowSelect", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->RowSelect = AsBool(v, c); });
  Add(t, "HideSelection", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->HideSelection = AsBool(v, c); });
  Add(t, "MultiSelect", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->MultiSelect = AsBool(v, c); });
  Add(t, "SortType", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TListView>(o)->SortType = TSortType(AsEnum(v, kSortType, c)); });
  AddEvent(t, "OnColumnClick");
  AddEvent(t, "OnCompare");
  AddEvent(t, "OnSelectItem");
  return t;
}

PropTable ImageListTable() {
  PropTable t;
  // An image list is not a control, so it takes none of the control properties.
  Add(t, "Width", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TImageList>(o)->Width = AsInt(v, c); });
  Add(t, "Height", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TImageList>(o)->Height = AsInt(v, c); });
  Add(t, "Tag", [](TGuiObject* o, const Value& v, const Ctx& c) { o->Tag = AsInt(v, c); });
  return t;
}

PropTable MainMenuTable() {
  PropTable t;
  Add(t, "Tag", [](TGuiObject* o, const Value& v, const Ctx& c) { o->Tag = AsInt(v, c); });
  return t;
}

PropTable MenuItemTable() {
  PropTable t;
  Add(t, "Caption", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->Caption = AsText(v, c); });
  Add(t, "Checked", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->Checked = AsBool(v, c); });
  Add(t, "Enabled", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->Enabled = AsBool(v, c); });
  Add(t, "Visible", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->Visible = AsBool(v, c); });
  Add(t, "RadioItem", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->RadioItem = AsBool(v, c); });
  Add(t, "GroupIndex", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->GroupIndex = AsInt(v, c); });
  Add(t, "AutoCheck", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TMenuItem>(o)->AutoCheck = AsBool(v, c); });
  Add(t, "Tag", [](TGuiObject* o, const Value& v, const Ctx& c) { o->Tag = AsInt(v, c); });
  AddEvent(t, "OnClick");
  return t;
}

PropTable FileDialogTable() {
  PropTable t;
  Add(t, "Filter", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->Filter = AsText(v, c); });
  Add(t, "FilterIndex", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->FilterIndex = AsInt(v, c); });
  Add(t, "FileName", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->FileName = AsText(v, c); });
  Add(t, "InitialDir", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->InitialDir = AsText(v, c); });
  Add(t, "Title", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->Title = AsText(v, c); });
  Add(t, "DefaultExt", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->DefaultExt = AsText(v, c); });
  Add(t, "Options", [](TGuiObject* o, const Value& v, const Ctx& c) { As<TOpenDialog>(o)->Options = AsSet(v, kOpenOptions, c); });
  Add(t, "Tag", [](TGuiObject* o, const Value& v, const Ctx& c) { o->Tag = AsInt(v, c); });
  return t;
}

// One entry per class the form resources may name.
struct ClassDef {
  // props lists what the class accepts, make creates a fresh object, and control says that the
  // object must have a TWinControl parent.
  PropTable props;
  std::unique_ptr<TGuiObject> (*make)();
  bool control;
};

template <typename T>
std::unique_ptr<TGuiObject> Make() {
  return std::make_unique<T>();
}

const std::map<AnsiString, ClassDef>& Classes() {
  // Keys are lower-case class names. TDriveComboBox shares the combo box table, and TSaveDialog
  // shares the file dialog table.
  static const std::map<AnsiString, ClassDef> classes = [] {
    std::map<AnsiString, ClassDef> m;
    m["tpanel"] = {PanelTable(), &Make<TPanel>, true};
    m["tbutton"] = {ButtonTable(), &Make<TButton>, true};
    m["tlabel"] = {LabelTable(), &Make<TLabel>, true};
    m["tedit"] = {EditTable(), &Make<TEdit>, true};
    m["tmemo"] = {MemoTable(), &Make<TMemo>, true};
    m["tcombobox"] = {ComboTable(), &Make<TComboBox>, true};
    m["tdrivecombobox"] = {ComboTable(), &Make<TDriveComboBox>, true};
    m["tcheckbox"] = {CheckBoxTable(), &Make<TCheckBox>, true};
    m["tanimate"] = {AnimateTable(), &Make<TAnimate>, true};
    m["tprogressgauge"] = {GaugeTable(), &Make<TProgressGauge>, true};
    m["tlistview"] = {ListViewTable(), &Make<TListView>, true};
    m["timagelist"] = {ImageListTable(), &Make<TImageList>, false};
    m["tmainmenu"] = {MainMenuTable(), &Make<TMainMenu>, false};
    m["tmenuitem"] = {MenuItemTable(), &Make<TMenuItem>, false};
    m["topendialog"] = {FileDialogTable(), &Make<TOpenDialog>, false};
    m["tsavedialog"] = {FileDialogTable(), &Make<TSaveDialog>, false};
    return m;
  }();
  return classes;
}

const PropTable& FormProps() {
  static const PropTable t = FormTable();
  return t;
}

const PropTable& TableOf(TGuiObject* object) {
  // Every object other than the form was made from an entry of Classes(), so at finds its class.
  if (dynamic_cast<TForm*>(object))
    return FormProps();
  return Classes().at(Lower(object->ResourceClass())).props;
}

// Assigns an event of the object from the handler the form bound under that name.
void AssignEvent(const TFormLoader& loader, const TFormLoader::Deferred& d) {
  // The handler is found by name on the form, as the event's type, and is matched to the event by
  // the object's class. OnClick goes to a menu item or a control; OnChange goes to a combo box,
  // then an edit, else a memo.
  const TForm* form = loader.Form();
  AnsiString prop = Lower(d.property);
  Ctx c{loader, d.objectName, d.property, d.line};
  if (d.value.kind != Value::Ident)
    c.Expect("handler name", d.value);
  const AnsiString& h = d.value.text;
  TGuiObject* o = d.object;
  if (prop == "onclick") {
    if (auto* item = dynamic_cast<TMenuItem*>(o))
      item->OnClick = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
    else
      As<TControl>(o)->OnClick = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
  } else if (prop == "onchange") {
    TNotifyEvent e = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
    if (auto* combo = dynamic_cast<TComboBox*>(o))
      combo->OnChange = e;
    else if (auto* edit = dynamic_cast<TEdit*>(o))
      edit->OnChange = e;
    else
      As<TMemo>(o)->OnChange = e;
  } else if (prop == "oncreate") {
    As<TForm>(o)->OnCreate = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
  } else if (prop == "onshow") {
    As<TForm>(o)->OnShow = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
  } else if (prop == "ondestroy") {
    As<TForm>(o)->OnDestroy = form->HandlerFor<TNotifyEvent>(h, d.objectName, d.line);
  } else if (prop == "onclose") {
    As<TForm>(o)->OnClose = form->HandlerFor<TCloseEvent>(h, d.objectName, d.line);
  } else if (prop == "oncolumnclick") {
    As<TListView>(o)->OnColumnClick = form->HandlerFor<TLVColumnClickEvent>(h, d.objectName, d.line);
  } else if (prop == "oncompare") {
    As<TListView>(o)->OnCompare = form->HandlerFor<TLVCompareEvent>(h, d.objectName, d.line);
  } else if (prop == "onselectitem") {
    As<TListView>(o)->OnSelectItem = form->HandlerFor<TLVSelectItemEvent>(h, d.objectName, d.line);
  }
}

} // namespace

void TFormLoader::Fail(int line, const AnsiString& object, const AnsiString& what) const {
  throw EFormLoadError(resource_ + ", line " + std::to_string(line) + ": " + object + ": " + what);
}

void TFormLoader::Apply(TGuiObject* object, const AnsiString& objectName, const formtext::Property& p) {
  const PropTable& table = TableOf(object);
  auto it = table.find(Lower(p.name));
  // An unknown property fails the load instead of being skipped.
  if (it == table.end())
    Fail(p.line, objectName, "unknown property '" + p.name + "' of " + object->ResourceClass());
  switch (it->second.kind) {
  case PropDef::Event:
    // Events and references keep a copy of the value and its line for later; Plain properties are
    // set now.
    DeferEvent({object, objectName, p.name, p.value, p.line});
    return;
  case PropDef::Reference:
    DeferReference({object, objectName, p.name, p.value, p.line});
    return;
  case PropDef::Plain:
    it->second.set(object, p.value, Ctx{*this, objectName, p.name, p.line});
    return;
  }
}

void TFormLoader::Build(const formtext::Node& node, TGuiObject* object) {
  for (const formtext::Property& p : node.properties)
    Apply(object, node.name, p);
  for (const formtext::Node& child : node.children)
    BuildChild(child, object);
}

void TFormLoader::BuildChild(const formtext::Node& node, TGuiObject* parent) {
  // The class is checked first, then the name against every object already on the form, not just
  // the siblings.
  auto cls = Classes().find(Lower(node.className));
  if (cls == Classes().end())
    Fail(node.line, node.name, "unknown class " + node.className);
  if (form_->FindObject(node.name))
    Fail(node.line, node.name, "a second object of that name");
  // Before Adopt the new object belongs to made, which frees it if the parent check fails. After
  // Adopt the form owns it, so later failures do not leak it.
  std::unique_ptr<TGuiObject> made = cls->second.make();
  TGuiObject* object = made.get();
  TWinControl* parentControl = nullptr;
  if (cls->second.control) {
    parentControl = dynamic_cast<TWinControl*>(parent);
    if (!parentControl)
      Fail(node.line, node.name, "a control must lie on the form or a panel");
  }
  form_->Adopt(std::move(made), node.name, parentControl);
  // Menu items go into a main menu's root item or into another item. Other non-controls, such as
  // image lists, menus and dialogs, must sit directly on the form.
  if (auto* item = dynamic_cast<TMenuItem*>(object)) {
    if (auto* menu = dynamic_cast<TMainMenu*>(parent))
      menu->Items->Add(item);
    else if (auto* parentItem = dynamic_cast<TMenuItem*>(parent))
      parentItem->Add(item);
    else
      Fail(node.line, node.name, "a menu item must lie in a menu or another item");
  } else if (!cls->second.control && !dynamic_cast<TForm*>(parent)) {
    Fail(node.line, node.name, AnsiString(object->ResourceClass()) + " must lie on the form");
  }
  // A control starts with its parent's font (and colour, where it takes the parent's), so
  // that a resource that sets only Font.Color or Font.Style changes just that field.
  if (auto* control = dynamic_cast<TControl*>(object); control && parentControl) {
    // The copies are made quietly before the object's own properties are applied, so the
    // resource's values come later and win.
    control->Font.SetQuietly(parentControl->Font);
    if (control->ParentColor)
      control->Color.SetQuietly(parentControl->Color);
  }
  // Objects are recorded in creation order with their line, which Finish reports if a member is
  // missing.
  created_.push_back({object, node.line});
  Build(node, object);
}

void TFormLoader::ResolveReferences() {
  // The target is looked up anywhere on the form. A missing name and an object of the wrong class
  // both fail with "no menu named" or "no image list named".
  for (const Deferred& d : references_) {
    Ctx c{*this, d.objectName, d.property, d.line};
    if (d.value.kind != Value::Ident)
      c.Expect("object name", d.value);
    TGuiObject* target = form_->FindObject(d.value.text);
    AnsiString prop = Lower(d.property);
    if (prop == "menu") {
      auto* menu = dynamic_cast<TMainMenu*>(target);
      if (!menu)
        c.Fail("no menu named " + d.value.text);
      As<TForm>(d.object)->Menu = menu;
    } else if (prop == "smallimages") {
      auto* images = dynamic_cast<TImageList*>(target);
      if (!images)
        c.Fail("no image list named " + d.value.text);
      As<TListView>(d.object)->SmallImages = images;
    }
  }
  references_.clear();
}

void TFormLoader::Load(std::string_view text) {
  // The root node's name becomes the form's name, and its properties are applied to the form
  // itself.
  formtext::Node root = formtext::ParseForm(text, resource_);
  form_->SetName(root.name);
  Build(root, form_);
  ResolveReferences();
}

void TFormLoader::Finish(const std::vector<AnsiString>& bound) {
  // Events are assigned first, so a missing handler fails before the member check.
  for (const Deferred& d : events_)
    AssignEvent(*this, d);
  events_.clear();
  // Each created object needs a bound name equal to its own, ignoring case; otherwise the load
  // fails, naming the line and class.
  for (const Created& c : created_) {
    bool found = false;
    for (const AnsiString& name : bound)
      if (Lower(name) == Lower(c.object->Name()))
        found = true;
    if (!found)
      throw EFormLoadError(resource_ + ", line " + std::to_string(c.line) + ": " + c.object->Name() + " (" +
                           c.object->ResourceClass() + ") has no member in the form class");
  }
}
