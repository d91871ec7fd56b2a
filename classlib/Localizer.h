// The localizer: the languages of the program's language data, the "Lingue" menu, switching
// the captions of every open form and the string table at run time, and the user's choice
// kept in the per-user registry for the next start.
#pragma once

#include <map>
#include <vector>

#include "classlib/System.h"

class TForm;
class TListView;
class TMenuItem;

// Locale identifiers of the program's languages.
constexpr unsigned LANG_ITALIAN = 0x0410;
constexpr unsigned LANG_ENGLISH_US = 0x0409;
constexpr unsigned LANG_PORTUGUESE_BR = 0x0416;

class TLocalizer {
public:
  struct TLanguage {
    unsigned Locale;
    AnsiString Name;  // English name, the menu caption
  };

  // registryKey: per-user key for the choice (empty: the program's default key);
  // languageDir: where language files would live (empty: the program's folder; the
  // program's own language data is embedded). Reads the stored choice and applies it; an
  // unknown or missing choice leaves the base language.
  void Init(const AnsiString& registryKey, const AnsiString& languageDir);

  const std::vector<TLanguage>& Languages() const;
  unsigned BaseLocale() const { return LANG_ITALIAN; }
  unsigned CurrentLocale() const { return current_; }

  // Switches every open form's captions and the string table; stores the choice. An
  // unknown locale raises Exception; the current one changes nothing.
  void SetLanguage(unsigned locale);

  // Fills menuItem with one radio item per language (group index 1, the current checked),
  // removing what it held; choosing an item calls SetLanguage.
  void FillLanguageMenu(TMenuItem* menuItem);

  // Applies the current language to one form (called when a form finishes loading).
  void TranslateForm(TForm* form);

  // The string table's text for id in the current language (see LoadStr).
  AnsiString String(int id) const;

  // The registry key and value name the choice is kept under.
  const AnsiString& RegistryKey() const { return registryKey_; }
  static constexpr const char* RegistryValue = "Language";

private:
  AnsiString Caption(const TForm* form, const AnsiString& name, unsigned locale) const;
  void TranslateCaptions(TForm* form, unsigned from, unsigned to);
  // One column header of a list view; a list or column the form lacks is passed over.
  void TranslateColumn(TListView* list, int column, const AnsiString& before, const AnsiString& after);
  void UpdateMenus();
  void Store() const;
  unsigned current_ = LANG_ITALIAN;
  AnsiString registryKey_;
};

// The program's localizer object.
extern TLocalizer* Localizer;
