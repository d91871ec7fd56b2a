// The localizer: language data from the program's resources, the language menu, switching
// open forms and the string table, and the choice kept in the per-user registry.
#include "classlib/Localizer.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "classlib/Resources.h"
#include "classlib/StringTable.h"
#include "classlib/gui/FormText.h"
#include "platform/Registry.h"
#include "platform/Version.h"

namespace {

// Map keys are lower-cased so that lookups by resource and object name ignore case.
AnsiString Lower(AnsiString s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The order here is the order of the language menu.
const std::vector<TLocalizer::TLanguage>& AllLanguages() {
  static const std::vector<TLocalizer::TLanguage> languages = {
      {LANG_ITALIAN, "Italian"},
      {LANG_ENGLISH_US, "English (United States)"},
      {LANG_PORTUGUESE_BR, "Portuguese (Brazil)"}};
  return languages;
}

bool IsKnown(unsigned locale) {
  const auto& all = AllLanguages();
  return std::any_of(all.begin(), all.end(), [locale](const auto& l) { return l.Locale == locale; });
}

// The embedded language data, read once on first use.
struct LanguageData {
  // form resource (lower case) -> locale -> object name (lower case) -> caption
  std::map<AnsiString, std::map<unsigned, std::map<AnsiString, AnsiString>>> forms;
  // locale -> string number -> text
  std::map<unsigned, std::map<int, AnsiString>> strings;
};

// Each language resource is named after the form resource it translates. Its keys are lower-cased,
// so two keys that differ only in case leave the later value. The string table's keys go through
// std::stoi, which throws on a key that is not a number.
LanguageData Read() {
  LanguageData data;
  for (const AnsiString& name : resources::Names(resources::kLanguage)) {
    auto text = resources::Find(resources::kLanguage, name);
    auto sections = formtext::ParseLanguage(*text, name + ".lang");
    auto& form = data.forms[Lower(name)];
    for (auto& [locale, entries] : sections)
      for (auto& [key, value] : entries)
        form[locale][Lower(key)] = value;
  }
  if (auto text = resources::Find(resources::kStrings, "STRINGS")) {
    for (auto& [locale, entries] : formtext::ParseLanguage(*text, "strings.lang"))
      for (auto& [key, value] : entries)
        data.strings[locale][std::stoi(key)] = value;
  }
  return data;
}

// The embedded language data, read on first use and again after new registrations.
const LanguageData& Data() {
  // generation starts at ~0u, so the first call reads the data. Any later registration changes the
  // resource generation and makes the next call read everything again into the same object.
  static std::mutex mutex;
  static LanguageData data;
  static unsigned generation = ~0u;
  std::lock_guard<std::mutex> guard(mutex);
  if (generation != resources::Generation()) {
    generation = resources::Generation();
    data = Read();
  }
  return data;
}

// UpdateMenus recognizes language menu items by this name prefix.
const char* kMenuItemPrefix = "LocalizerLanguage";

// The program's base name without extension, for its registry key.
AnsiString ProgramName() {
  char path[1024] = {0};
  platform::GetModuleFileNameA(nullptr, path, sizeof path);
  AnsiString name = path;
  size_t slash = name.find_last_of("\\/");
  if (slash != AnsiString::npos)
    name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != AnsiString::npos && dot > 0)
    name = name.substr(0, dot);
  return name.empty() ? AnsiString("Program") : name;
}

TLocalizer defaultLocalizer;

} // namespace

TLocalizer* Localizer = &defaultLocalizer;

const std::vector<TLocalizer::TLanguage>& TLocalizer::Languages() const { return AllLanguages(); }

// With no key given, the key is built from the program's name. The stored choice is used only if
// it is a REG_DWORD naming a known language, and otherwise Italian is used. Open forms are
// translated only if the language actually changed, and Init does not write the choice back.
void TLocalizer::Init(const AnsiString& registryKey, const AnsiString& languageDir) {
  (void)languageDir;  // the program's language data is embedded; no files are read
  registryKey_ = registryKey.empty() ? "Software\\Korvella\\" + ProgramName() + "\\Localizer" : registryKey;
  unsigned stored = LANG_ITALIAN;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, registryKey_.c_str(), 0, platform::KEY_READ, &key) ==
      platform::ERROR_SUCCESS) {
    platform::DWORD type = 0, value = 0, size = sizeof value;
    if (platform::RegQueryValueExA(key, RegistryValue, nullptr, &type, reinterpret_cast<platform::BYTE*>(&value),
                                   &size) == platform::ERROR_SUCCESS &&
        type == platform::REG_DWORD && IsKnown(value))
      stored = value;
    platform::RegCloseKey(key);
  }
  unsigned from = current_;
  current_ = stored;
  if (from != current_)
    for (TForm* form : Application->Forms())
      TranslateCaptions(form, from, current_);
  UpdateMenus();
}

void TLocalizer::SetLanguage(unsigned locale) {
  // An unknown locale throws. Choosing the current language does nothing, not even Store.
  if (!IsKnown(locale))
    throw Exception("Unknown language " + std::to_string(locale));
  if (locale == current_)
    return;
  unsigned from = current_;
  current_ = locale;
  for (TForm* form : Application->Forms())
    TranslateCaptions(form, from, current_);
  UpdateMenus();
  Store();
}

void TLocalizer::Store() const {
  // Before Init sets registryKey_, nothing is stored.
  if (registryKey_.empty())
    return;
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER, registryKey_.c_str(), 0, nullptr,
                                platform::REG_OPTION_NON_VOLATILE, platform::KEY_WRITE, nullptr, &key,
                                nullptr) != platform::ERROR_SUCCESS)
    return;  // the choice then lasts until the program ends
  platform::DWORD value = current_;
  platform::RegSetValueExA(key, RegistryValue, 0, platform::REG_DWORD, reinterpret_cast<const platform::BYTE*>(&value),
                           sizeof value);
  platform::RegCloseKey(key);
}

// The resource's own text is the Italian text. For another language, a missing form resource,
// locale or object name at any level falls back to it, and a name the form never recorded gives an
// empty text.
AnsiString TLocalizer::Caption(const TForm* form, const AnsiString& name, unsigned locale) const {
  const auto& base = form->ResourceCaptions();
  auto own = base.find(name);
  AnsiString resourceText = own == base.end() ? AnsiString() : own->second;
  if (locale == LANG_ITALIAN)
    return resourceText;
  const auto& forms = Data().forms;
  auto f = forms.find(Lower(form->ResourceName()));
  if (f == forms.end())
    return resourceText;
  auto l = f->second.find(locale);
  if (l == f->second.end())
    return resourceText;
  auto t = l->second.find(Lower(name));
  return t == l->second.end() ? resourceText : t->second;
}

namespace {

// A caption follows the language only while it shows what the previous language gave it:
// a caption the program has set itself (a built caption, a message) is left alone.
bool Follow(AnsiString& caption, const AnsiString& before, const AnsiString& after) {
  // For example, with before "Salva" and after "Save", a caption "Salva" becomes "Save", while a
  // caption the program changed to "Salvati 3 file" stays as it is.
  if (caption != before || caption == after)
    return false;
  caption = after;
  return true;
}

} // namespace

void TLocalizer::TranslateCaptions(TForm* form, unsigned from, unsigned to) {
  // Only names recorded at load time are translated, each from its text in the old language to its
  // text in the new one.
  for (const auto& [name, resourceText] : form->ResourceCaptions()) {
    const AnsiString before = Caption(form, name, from);
    const AnsiString after = Caption(form, name, to);
    AnsiString list;
    int column = 0;
    if (formtext::SplitColumnKey(name, list, column)) {
      // If the object is not a list view, the cast gives null, and TranslateColumn ignores it.
      TranslateColumn(dynamic_cast<TListView*>(form->FindObject(list)), column, before, after);
      continue;
    }
    // The form's own caption is recorded under the form's Name, which FindObject would not find.
    TGuiObject* object = form->Name() == name ? form : form->FindObject(name);
    if (auto* control = dynamic_cast<TControl*>(object)) {
      AnsiString caption = control->Caption.Get();
      if (Follow(caption, before, after))
        control->Caption = caption;
    } else if (auto* item = dynamic_cast<TMenuItem*>(object)) {
      AnsiString caption = item->Caption.Get();
      if (Follow(caption, before, after))
        item->Caption = caption;
    }
  }
}

void TLocalizer::TranslateColumn(TListView* list, int column, const AnsiString& before, const AnsiString& after) {
  // A column index at or beyond the current count is ignored.
  if (!list || column >= list->Columns->Count())
    return;
  if (Follow(list->Columns->Items(column)->Caption, before, after))
    list->Columns->Changed();
}

void TLocalizer::TranslateForm(TForm* form) {
  // A freshly loaded form carries its resource texts, so it is translated from Italian, and only
  // when another language is current.
  if (current_ != LANG_ITALIAN)
    TranslateCaptions(form, LANG_ITALIAN, current_);
}

void TLocalizer::FillLanguageMenu(TMenuItem* menuItem) {
  TForm* form = menuItem->OwnerForm();
  if (!form)
    throw Exception("The language menu must belong to a form");
  menuItem->Clear();
  for (const TLanguage& language : Languages()) {
    char name[40];
    // For example, a locale of 0x1234 gives the item name "LocalizerLanguage1234". Tag keeps the
    // locale for UpdateMenus.
    std::snprintf(name, sizeof name, "%s%04X", kMenuItemPrefix, language.Locale);
    TMenuItem* item = form->Create<TMenuItem>(name);
    item->Caption = language.Name;
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->Tag = int(language.Locale);
    unsigned locale = language.Locale;
    item->OnClick = [this, locale](TObject*) { SetLanguage(locale); };
    menuItem->Add(item);
    // The check mark is set after Add, once the item is in the radio group.
    item->Checked = language.Locale == current_;
  }
}

void TLocalizer::UpdateMenus() {
  // The check marks are updated in every open form, since several forms may each hold a language
  // menu.
  const size_t prefix = std::char_traits<char>::length(kMenuItemPrefix);
  for (TForm* form : Application->Forms())
    for (TGuiObject* object : form->Objects())
      if (auto* item = dynamic_cast<TMenuItem*>(object))
        if (item->Name().compare(0, prefix, kMenuItemPrefix) == 0)
          item->Checked = unsigned(item->Tag) == current_;
}

AnsiString TLocalizer::String(int id) const {
  const auto& strings = Data().strings;
  // The current language is tried first and then Italian; if neither has the number, the result is
  // an empty string.
  for (unsigned locale : {current_, unsigned(LANG_ITALIAN)}) {
    auto l = strings.find(locale);
    if (l == strings.end())
      continue;
    auto t = l->second.find(id);
    if (t != l->second.end())
      return t->second;
  }
  return AnsiString();
}

// With no localizer, every string is empty.
AnsiString LoadStr(int id) { return Localizer ? Localizer->String(id) : AnsiString(); }
