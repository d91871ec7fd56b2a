// The localizer and the string table on the headless backend: the language menu, switching
// every open form and LoadStr at run time, and the choice kept in the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "classlib/ComCtrls.h"
#include "classlib/Forms.h"
#include "classlib/Localizer.h"
#include "classlib/Menus.h"
#include "classlib/Resources.h"
#include "classlib/StdCtrls.h"
#include "classlib/StringTable.h"
#include "platform/Simulation.h"

namespace {

// The form resource in the base language. Note has no key in either section of kLang, so it keeps
// 'Nota' whatever language is chosen.
const char kForm[] = R"(object LangForm: TForm
  Caption = 'Finestra'
  object Title: TLabel
    Caption = 'Rilevamento'
  end
  object Exit: TButton
    Caption = 'Esci'
  end
  object Note: TLabel
    Caption = 'Nota'
  end
  object List: TListView
    Columns = <
      item
        Caption = 'Nome'
      end
      item
        Caption = 'Descrizione'
      end>
    ViewStyle = vsReport
  end
  object MainMenu1: TMainMenu
    object Languages: TMenuItem
      Caption = 'Lingue'
    end
  end
end
)";

// Keys name a component, the form for its own caption, or Name.Columns.N for a list-view header.
// The lower-case key still reaches column 1, as the switch test shows. The list has only two
// columns, so the key for index 7 has nothing to change. 'L' + #237 + 'ngua' joins a character
// code into the text, which the test reads back as the single byte \xED.
const char kLang[] = R"([0409]
LangForm = 'Window'
Title = 'Detection'
Exit = 'Exit'
Languages = 'Language'
List.Columns.0 = 'Name'
list.columns.1 = 'Description'
List.Columns.7 = 'No such column'
[0416]
Exit = 'Sai'
List.Columns.0 = 'Nome do arquivo'
Languages = 'L' + #237 + 'ngua'
)";

// resources::Register takes bytes, so the char literals are reinterpreted in place.
const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Builds the form as designed code does. It loads the resource, binds each named child to its
// field, then calls EndLoad. Only then is the language menu filled, so FillLanguageMenu receives a
// bound Languages item.
class LangForm : public TForm {
public:
  TLabel* Title = nullptr;
  TButton* Exit = nullptr;
  TLabel* Note = nullptr;
  TListView* List = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* Languages = nullptr;

  LangForm() : TForm(nullptr) {
    LoadFromResource("LANGFORM");
    Bind("Title", Title);
    Bind("Exit", Exit);
    Bind("Note", Note);
    Bind("List", List);
    Bind("MainMenu1", MainMenu1);
    Bind("Languages", Languages);
    EndLoad();
    Localizer->FillLanguageMenu(Languages);
  }
  // Menu entries in the order the localizer added them: the base language first, then one per
  // section of kLang.
  TMenuItem* Item(int i) const { return Languages->Items(i); }
};

// Each test starts from a reset simulation and a registry file named after the process id, removed
// before and after, so no stored choice carries over. The global Localizer points at a local one
// and is restored in TearDown.
class WindowLocalizer : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    registry_ = std::filesystem::temp_directory_path() / ("window_localizer_" + std::to_string(::getpid()) + ".reg");
    std::filesystem::remove(registry_);
    platform::sim::SetRegistryFile(registry_.string());
    resources::Register(resources::kForm, "LANGFORM", Bytes(kForm), sizeof kForm - 1);
    resources::Register(resources::kLanguage, "LANGFORM", Bytes(kLang), sizeof kLang - 1);
    previous_ = Localizer;
    Localizer = &localizer_;
    // After Init with two empty strings and an empty registry, the base language is current, so
    // item 0 is checked.
    localizer_.Init("", "");
  }
  void TearDown() override {
    Localizer = previous_;
    std::filesystem::remove(registry_);
  }

  std::filesystem::path registry_;
  TLocalizer localizer_;
  TLocalizer* previous_ = nullptr;
};

TEST_F(WindowLocalizer, MenuListsTheThreeLanguagesWithTheCurrentChecked) {
  LangForm form;
  // Three entries: the base language plus one per section of kLang. All are radio items in group
  // 1, so checking one clears the others.
  ASSERT_EQ(form.Languages->Count(), 3);
  const char* names[] = {"Italian", "English (United States)", "Portuguese (Brazil)"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(form.Item(i)->Caption.Get(), names[i]);
    EXPECT_TRUE(form.Item(i)->RadioItem);
    EXPECT_EQ(form.Item(i)->GroupIndex, 1);
    EXPECT_EQ(form.Item(i)->Checked, i == 0);
  }
}

TEST_F(WindowLocalizer, SwitchingChangesEveryOpenFormAndTheStringTable) {
  LangForm first, second;
  EXPECT_EQ(LoadStr(1004), "Backup Completato.");
  // Texts the program assigns after construction must survive later switches, unlike captions that
  // came from the resource.
  second.Note->Caption = "set by the program";
  second.List->Columns->Items(1)->Caption = "column set by the program";
  auto column = [](LangForm& form, int i) { return form.List->Columns->Items(i)->Caption; };

  // A click in one form's menu switches every open form, including the one that was not clicked.
  first.Item(1)->Click();
  for (LangForm* form : {&first, &second}) {
    EXPECT_EQ(form->Caption.Get(), "Window");
    EXPECT_EQ(form->Title->Caption.Get(), "Detection");
    EXPECT_EQ(form->Exit->Caption.Get(), "Exit");
    EXPECT_EQ(form->Languages->Caption.Get(), "Language");
    EXPECT_EQ(form->Note->Caption.Get(), form == &first ? "Nota" : "set by the program")
        << "a caption without a translation keeps the base text; one the program set stays";
    EXPECT_TRUE(form->Item(1)->Checked);
    EXPECT_FALSE(form->Item(0)->Checked);
    EXPECT_EQ(column(*form, 0), "Name") << "column headers follow the language too";
    EXPECT_EQ(column(*form, 1), form == &first ? "Description" : "column set by the program");
  }
  EXPECT_EQ(LoadStr(1004), "Backup completed.");
  EXPECT_EQ(LoadStr(65235), "%s. File processing error, possibly disk is full")
      << "the engine's texts are the same in every language";

  // Portuguese lacks some captions: those go back to the base language's.
  second.Item(2)->Click();
  // Keys missing from this section (Title, column 1) fall back to the base resource text, not to
  // the language that was current before.
  EXPECT_EQ(first.Exit->Caption.Get(), "Sai");
  EXPECT_EQ(first.Title->Caption.Get(), "Rilevamento");
  EXPECT_EQ(first.Languages->Caption.Get(), "L\xEDngua");
  EXPECT_EQ(column(first, 0), "Nome do arquivo");
  EXPECT_EQ(column(first, 1), "Descrizione");
  EXPECT_EQ(LoadStr(1004), "Backup finalizado.");

  // A form made after the switch is built in the current language.
  LangForm third;
  // A form constructed after the switch starts in the current language, with its menu check
  // matching.
  EXPECT_EQ(third.Exit->Caption.Get(), "Sai");
  EXPECT_TRUE(third.Item(2)->Checked);

  EXPECT_EQ(column(third, 0), "Nome do arquivo");

  first.Item(0)->Click();
  // Switching back restores base captions even on a form that was created in another language.
  EXPECT_EQ(third.Exit->Caption.Get(), "Esci");
  EXPECT_EQ(column(third, 0), "Nome");
  EXPECT_EQ(LoadStr(1004), "Backup Completato.");
}

TEST_F(WindowLocalizer, ChoiceSurvivesARestartAndTheCheckedItemChangesNothing) {
  {
    LangForm form;
    // Choosing the language that is already current stores nothing, so the registry file does not
    // exist yet. The next click is the one that writes it.
    form.Item(0)->Click();  // the checked one: nothing is stored
    EXPECT_FALSE(std::filesystem::exists(registry_)) << "the registry was written";
    form.Item(1)->Click();
  }
  // The next start: the registry is read again from its file by a new localizer.
  platform::sim::SetRegistryFile(registry_.string());
  TLocalizer restarted;
  Localizer = &restarted;
  // Init of a new localizer reads the stored choice, so the current language is English without
  // any click.
  restarted.Init("", "");
  EXPECT_EQ(restarted.CurrentLocale(), LANG_ENGLISH_US);
  LangForm form;
  EXPECT_EQ(form.Exit->Caption.Get(), "Exit");
  EXPECT_TRUE(form.Item(1)->Checked);
  EXPECT_EQ(LoadStr(1051), "QEL Korvella is running. Please close QEL and restart the program.");
}

TEST_F(WindowLocalizer, UnknownStoredOrRequestedLanguageKeepsTheBase) {
  // A locale with no section makes SetLanguage throw and leaves the current language as it was. An
  // unknown string id yields an empty string, not an exception.
  EXPECT_THROW(localizer_.SetLanguage(0x0407), Exception);
  EXPECT_EQ(localizer_.CurrentLocale(), LANG_ITALIAN);
  EXPECT_EQ(LoadStr(999), "");
}

// Every text of the table exists in the three languages, as 8-bit Windows-1252.
TEST_F(WindowLocalizer, StringTableHoldsEveryIdInEveryLanguage) {
  for (unsigned locale : {LANG_ITALIAN, LANG_ENGLISH_US, LANG_PORTUGUESE_BR}) {
    localizer_.SetLanguage(locale);
    // Every id in 1000..1068 plus the listed engine ids must be non-empty in each language.
    for (int id = 1000; id <= 1068; ++id)
      EXPECT_FALSE(LoadStr(id).empty()) << id << " in " << std::hex << locale;
    for (int id : {65232, 65233, 65234, 65235, 65236, 65259, 65260, 65261, 65262, 65263})
      EXPECT_FALSE(LoadStr(id).empty()) << id;
  }
  localizer_.SetLanguage(LANG_ITALIAN);
  // \xE0 and \xC7\xC3 stand for single Windows-1252 bytes in the expected texts.
  EXPECT_EQ(LoadStr(1006), "Korvella non rilevata: Selezionare l'unit\xE0 corretta.");
  EXPECT_EQ(LoadStr(1052), "QEL Korvella Management Tool");
  EXPECT_EQ(LoadStr(65261), "Enter password: ");
  EXPECT_EQ(LoadStr(65259), "Overwrite file \"%s\" with \"%s\"");
  localizer_.SetLanguage(LANG_PORTUGUESE_BR);
  EXPECT_EQ(LoadStr(1033), "ATEN\xC7\xC3O!");
}

} // namespace
