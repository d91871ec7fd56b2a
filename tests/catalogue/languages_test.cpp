// The catalogue windows in the console's three languages, on the headless backend: after a
// switch every caption of the Database Management window, the Driver Management window and the
// confirmation box (window titles, labels, buttons, panels, column headers) reads as its
// language data gives it, whether the window was open at the switch or opened after it; the
// base language brings the form's own texts back; and a button or box that a help text names
// bears the help text's words in the same language.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Dbform.h"
#include "catalogue/Drv_mng.h"
#include "catalogue/fmmsg.h"
#include "classlib/ComCtrls.h"
#include "classlib/Localizer.h"
#include "classlib/Resources.h"
#include "classlib/StringTable.h"
#include "classlib/gui/FormText.h"

namespace {

struct Window {
  const char* resource;
  std::function<std::unique_ptr<TForm>()> open;
};

const Window kWindows[] = {
    {"TFORM2", [] { return std::make_unique<TForm2>(nullptr); }},
    {"TFORM3", [] { return std::make_unique<TForm3>(nullptr); }},
    {"TMSGFM", [] { return std::make_unique<TMsgFm>(nullptr); }},
};

const unsigned kOtherLanguages[] = {LANG_ENGLISH_US, LANG_PORTUGUESE_BR};

// One language of a form's language data: object name (or "<list>.Columns.<n>") and text.
using Captions = std::map<std::string, std::string>;

Captions LanguageData(const char* resource, unsigned locale) {
  auto text = resources::Find(resources::kLanguage, resource);
  EXPECT_TRUE(text) << "the program carries no language data for " << resource;
  Captions captions;
  if (!text)
    return captions;
  auto sections = formtext::ParseLanguage(*text, resource);
  for (auto& [key, value] : sections[locale])
    captions[key] = value;
  return captions;
}

// What the user reads for one key: a control's or the window's caption or a column header.
// Null when the form has no such object.
const AnsiString* Shown(const TForm& form, const std::string& key) {
  const size_t at = key.find(".Columns.");
  if (at != std::string::npos) {
    auto* list = dynamic_cast<TListView*>(form.FindObject(key.substr(0, at)));
    const int index = std::stoi(key.substr(at + 9));
    if (!list || index >= list->Columns->Count())
      return nullptr;
    return &list->Columns->Items(index)->Caption;
  }
  if (form.Name() == key)
    return &form.Caption.Get();
  auto* control = dynamic_cast<TControl*>(form.FindObject(key));
  return control ? &control->Caption.Get() : nullptr;
}

class CatalogueLanguages : public ::testing::Test {
protected:
  void TearDown() override {
    // The next test starts in the base language whatever this one chose.
    Localizer->SetLanguage(LANG_ITALIAN);
  }

  // Every captioned object of the form reads its language's text; the data names no object the
  // form lacks, and leaves none of its captions to the base language.
  static void ExpectCaptions(const TForm& form, const char* resource, unsigned locale) {
    const Captions data = LanguageData(resource, locale);
    for (const auto& [key, text] : data) {
      const AnsiString* shown = Shown(form, key);
      if (!shown) {
        ADD_FAILURE() << resource << " [" << std::hex << locale << "] names " << key << ", which the form lacks";
        continue;
      }
      EXPECT_EQ(*shown, text) << resource << " [" << std::hex << locale << "] " << key;
    }
    for (const auto& [key, base] : form.ResourceCaptions()) {
      if (!base.empty()) {
        EXPECT_TRUE(data.count(key)) << resource << " [" << std::hex << locale << "] has no caption for " << key
                                     << " ('" << base << "')";
      }
    }
  }
};

TEST_F(CatalogueLanguages, WindowOpenedAfterASwitchReadsItsLanguageData) {
  for (unsigned locale : kOtherLanguages) {
    Localizer->SetLanguage(locale);
    for (const Window& w : kWindows) {
      std::unique_ptr<TForm> form = w.open();
      ExpectCaptions(*form, w.resource, locale);
    }
  }
}

TEST_F(CatalogueLanguages, OpenWindowFollowsEverySwitchAndComesBackToItsOwnTexts) {
  for (const Window& w : kWindows) {
    std::unique_ptr<TForm> form = w.open();
    const std::map<AnsiString, AnsiString> own = form->ResourceCaptions();
    for (unsigned locale : kOtherLanguages) {
      Localizer->SetLanguage(locale);
      ExpectCaptions(*form, w.resource, locale);
    }
    Localizer->SetLanguage(LANG_ITALIAN);
    for (const auto& [key, text] : own) {
      const AnsiString* shown = Shown(*form, key);
      ASSERT_TRUE(shown) << w.resource << " " << key;
      EXPECT_EQ(*shown, text) << w.resource << " back in Italian: " << key;
    }
  }
}

// A text the program put into a caption stays when the language changes.
TEST_F(CatalogueLanguages, MessageOfTheConfirmationBoxStaysAcrossASwitch) {
  TMsgFm box(nullptr);
  box.SetMessage("Vuoi Cancellare il Driver selezionato?");
  Localizer->SetLanguage(LANG_PORTUGUESE_BR);
  EXPECT_EQ(box.lblMsg->Caption, "Vuoi Cancellare il Driver selezionato?");
  EXPECT_EQ(box.btn_cancel->Caption, "Cancelar");
}

// Blanks in runs read as one (the English help of 1030 has two between "Mod" and "File").
std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    if (c == ' ' && (words.empty() || words.back() == ' '))
      continue;
    words += c;
  }
  while (!words.empty() && (words.back() == ' ' || words.back() == ':'))
    words.pop_back();
  return words;
}

TEST_F(CatalogueLanguages, HelpTextsNameTheCaptionsOfTheirControls) {
  struct Case {
    const char* resource;
    const char* control;
    int help;  // the string-table line that names the control
    std::vector<unsigned> locales;
  };
  const std::vector<unsigned> all = {LANG_ITALIAN, LANG_ENGLISH_US, LANG_PORTUGUESE_BR};
  const Case cases[] = {
      {"TFORM2", "BTN_Reg_ori", 1015, all},
      {"TFORM2", "BTN_ORI_REG", 1027, all},
      // The Italian help writes the button in capitals.
      {"TFORM2", "BTN_CANCEL_ORI", 1027, {LANG_ENGLISH_US, LANG_PORTUGUESE_BR}},
      {"TFORM2", "BTN_Reg_mod", 1030, all},
      {"TFORM2", "BTN_DBMOD", 1030, all},
      {"TFORM3", "BTN_RIC", 1042, all},
      // The English help names only the first of the two buttons.
      {"TFORM3", "BTN_DEL", 1042, {LANG_ITALIAN, LANG_PORTUGUESE_BR}},
      {"TFORM3", "Label5", 1047, all},
      {"TFORM3", "Label6", 1048, all},
      {"TFORM3", "BTN_UPD_DRV", 1049, all},
  };
  for (const Case& c : cases) {
    for (unsigned locale : c.locales) {
      Localizer->SetLanguage(locale);
      for (const Window& w : kWindows) {
        if (std::string(w.resource) != c.resource)
          continue;
        std::unique_ptr<TForm> form = w.open();
        const AnsiString* caption = Shown(*form, c.control);
        ASSERT_TRUE(caption) << c.resource << " " << c.control;
        const std::string help = LoadStr(c.help);
        EXPECT_NE(Words(help).find(Words(*caption)), std::string::npos)
            << c.resource << " [" << std::hex << locale << std::dec << "] " << c.control << " reads '" << *caption
            << "', help " << c.help << " says '" << help << "'";
      }
    }
  }
}

} // namespace
