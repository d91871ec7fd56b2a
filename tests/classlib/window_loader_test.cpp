// Form resources on the headless backend: building a form, applying properties, the load
// errors (with the form, the object and the line), menus with radio groups, list views.
#include <gtest/gtest.h>

#include "classlib/ComCtrls.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/Gauges.h"
#include "classlib/Interaction.h"
#include "classlib/Menus.h"
#include "classlib/StdCtrls.h"
#include "classlib/ComCtrls.h"

namespace {

const char* const kSampleForm = R"(# a sample form
object SampleForm: TForm
  Caption = 'Sample'
  ClientWidth = 253
  ClientHeight = 188
  BorderStyle = bsToolWindow
  BorderIcons = [biSystemMenu]
  Position = poDesktopCenter
  Color = clSkyBlue
  Font.Name = 'Tahoma'
  Font.Height = -11
  Menu = MainMenu1
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 241
    Height = 175
    Color = clMoneyGreen
    Visible = False
    object Label1: TLabel
      Caption = 'Unità ''A'''#13#10'due'
      Alignment = taCenter
      WordWrap = True
      Font.Color = clNavy
      Font.Style = [fsBold]
    end
    object Button1: TButton
      Left = 4
      Top = 40
      Width = 113
      Height = 33
      Caption = 'Esci'
      Enabled = False
      OnClick = Button1Click
    end
  end
  object Gauge: TProgressGauge
    ForeColor = clNavy
    MaxValue = 100
  end
  object List: TListView
    Columns = <
      item
        Caption = 'Nome'
        Width = 90
      end
      item
        Caption = 'ID'
        Width = 0
      end>
    OnColumnClick = ListColumnClick
  end
  object MainMenu1: TMainMenu
    object F1: TMenuItem
      Caption = 'File'
      object Esci1: TMenuItem
        Caption = 'Esci'
        OnClick = Button1Click
      end
    end
  end
end
)";

// Test form for the loader; the constructor takes the resource text so that the error test can
// load altered copies.
class SampleForm : public TForm {
public:
  TPanel* Panel1 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button1 = nullptr;
  TProgressGauge* Gauge = nullptr;
  TListView* List = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* F1 = nullptr;
  TMenuItem* Esci1 = nullptr;
  int clicks = 0;
  int lastColumn = -1;

  // The resource name SAMPLE is the prefix of every load error message, and each binding name must
  // match an object in the text.
  explicit SampleForm(const AnsiString& text = kSampleForm) : TForm(nullptr) {
    LoadFromText("SAMPLE", text);
    Bind("Panel1", Panel1);
    Bind("Label1", Label1);
    Bind("Button1", Button1);
    Bind("Gauge", Gauge);
    Bind("List", List);
    Bind("MainMenu1", MainMenu1);
    Bind("F1", F1);
    Bind("Esci1", Esci1);
    BindHandler("Button1Click", &SampleForm::Button1Click);
    BindHandler("ListColumnClick", &SampleForm::ListColumnClick);
    EndLoad();
  }
  void Button1Click(TObject*) { ++clicks; }
  // Stores the zero-based index of the clicked column.
  void ListColumnClick(TObject*, TListColumn* column) { lastColumn = column->Index(); }
};

TEST(WindowLoader, AppliesEveryPropertyOfTheResource) {
  SampleForm form;
  EXPECT_EQ(form.Name(), "SampleForm");
  EXPECT_EQ(form.Caption.Get(), "Sample");
  EXPECT_EQ(form.ClientWidth, 253);
  EXPECT_EQ(form.ClientHeight, 188);
  EXPECT_EQ(form.BorderStyle, bsToolWindow);
  EXPECT_EQ(form.BorderIcons, BorderIcon(biSystemMenu));
  EXPECT_EQ(form.Position, poDesktopCenter);
  EXPECT_EQ(form.Color, clSkyBlue);
  EXPECT_EQ(form.Menu, form.MainMenu1);

  EXPECT_EQ(form.Panel1->Parent(), &form);
  // The expected rectangle holds Left, Top, Width and Height in that order, matching the
  // resource's 8, 8, 241 and 175.
  EXPECT_EQ(form.Panel1->BoundsRect(), (TRect{8, 8, 241, 175}));
  EXPECT_FALSE(form.Panel1->Visible);
  EXPECT_EQ(form.Panel1->Color, clMoneyGreen);

  // Texts are Windows-1252 bytes: the UTF-8 'à' of the file is 0xE0; '' is one quote.
  EXPECT_EQ(form.Label1->Caption.Get(), "Unit\xE0 'A'\r\ndue");
  EXPECT_EQ(form.Label1->Parent(), form.Panel1);
  EXPECT_EQ(form.Label1->Alignment, taCenter);
  EXPECT_TRUE(form.Label1->WordWrap);
  // A label takes its parent's colour; a font field set alone keeps the inherited others.
  EXPECT_EQ(form.Label1->Color, clMoneyGreen);
  // The copy must combine Name and Height inherited from the form with Label1's own Color and
  // Style.
  TFont font = form.Label1->Font;
  EXPECT_EQ(font.Name, "Tahoma");
  EXPECT_EQ(font.Height, -11);
  EXPECT_EQ(font.Color, clNavy);
  EXPECT_TRUE(font.Bold());

  EXPECT_FALSE(form.Button1->Enabled);
  EXPECT_EQ(form.Gauge->ForeColor, clNavy);
  ASSERT_EQ(form.List->Columns->Count(), 2);
  EXPECT_EQ(form.List->Columns->Items(0)->Caption, "Nome");
  EXPECT_EQ(form.List->Columns->Items(1)->Width, 0);
  // The main menu has F1 as its only top item, and Esci1 is F1's first child.
  EXPECT_EQ(form.MainMenu1->Items->Count(), 1);
  EXPECT_EQ(form.F1->Items(0), form.Esci1);
}

// Esci1 is bound to the same handler as Button1, so clicks counts both sources.
TEST(WindowLoader, BindsHandlersByName) {
  SampleForm form;
  form.Esci1->Click();
  EXPECT_EQ(form.clicks, 1);
  // A disabled button, or one on a hidden panel, cannot be clicked by the user.
  form.Button1->Click();
  EXPECT_EQ(form.clicks, 1);
  form.Button1->Enabled = true;
  form.Button1->Click();
  EXPECT_EQ(form.clicks, 1);
  form.Panel1->Visible = true;
  form.Button1->Click();
  EXPECT_EQ(form.clicks, 2);
  // Simulates a user click on column 1, which must call ListColumnClick with that column.
  form.List->UserColumnClick(1);
  EXPECT_EQ(form.lastColumn, 1);
}

// Replaces only the first match. A missing search text is reported through the expectation, naming
// the text that was not found.
AnsiString Replace(AnsiString text, const AnsiString& from, const AnsiString& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, AnsiString::npos) << from;
  return text.replace(at, from.size(), to);
}

// One edit of the sample text and part of the load error it must cause.
struct LoadErrorCase {
  const char* what;
  const char* from;
  const char* to;
  const char* message;  // a part of the error text
};

TEST(WindowLoader, ReportsFaultsOfTheResourceWithFormObjectAndLine) {
  const LoadErrorCase cases[] = {
      {"unknown property", "    Color = clMoneyGreen\n", "    Colour = clMoneyGreen\n",
       "SAMPLE, line 18: Panel1: unknown property 'Colour' of TPanel"},
      {"unknown class", "object Gauge: TProgressGauge", "object Gauge: TGaugeX", "SAMPLE, line 37: Gauge: unknown class TGaugeX"},
      {"unknown enumeration value", "taCenter", "taMiddle", "line 22: Label1: Alignment: unknown value 'taMiddle'"},
      {"text where a number belongs", "Left = 4", "Left = 'four'", "line 28: Button1: Left: number expected"},
      {"unknown colour", "clSkyBlue", "clSkyBlu", "line 9: SampleForm: Color: unknown value 'clSkyBlu'"},
      {"unterminated text", "'Sample'", "'Sample", "SAMPLE, line 3: unterminated text"},
      {"missing end", "      end>\n", "      >\n", "SAMPLE, line 50: property name expected"},
      {"handler the class lacks", "OnClick = Button1Click\n    end", "OnClick = Button9Click\n    end",
       "SAMPLE, line 34: Button1: handler Button9Click is not a member of the form class"},
      {"handler of another event's type", "OnColumnClick = ListColumnClick", "OnColumnClick = Button1Click",
       "line 51: List: handler Button1Click does not take the event's parameters"},
      {"object the class does not bind", "  object MainMenu1: TMainMenu",
       "  object Extra: TPanel\n  end\n  object MainMenu1: TMainMenu", "SAMPLE, line 53: Extra (TPanel) has no member in the form class"},
      {"object the class binds but the resource lacks", "object Label1: TLabel", "object Label2: TLabel",
       "SAMPLE: Label1: the form resource has no object of that name"},
      {"object of another class", "object Button1: TButton", "object Button1: TCheckBox",
       "SAMPLE: Button1: the form resource makes it a TCheckBox"},
      {"menu reference to no menu", "Menu = MainMenu1", "Menu = Panel1", "line 12: SampleForm: Menu: no menu named Panel1"},
      {"control outside a panel", "  object MainMenu1: TMainMenu\n    object F1: TMenuItem\n",
       "  object MainMenu1: TMainMenu\n    object F1: TMenuItem\n    object B2: TButton\n    end\n", "B2: a control must lie"},
      {"character outside Windows-1252", "'Esci'", "'Esci \xE2\x86\x92'", "line 32: text holds a character outside Windows-1252"},
  };
  for (const LoadErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    AnsiString text = Replace(kSampleForm, c.from, c.to);
    try {
      SampleForm form(text);
      ADD_FAILURE() << "loaded without an error";
    } catch (const EFormLoadError& e) {
      // Only a substring of the message is checked. Any other exception type leaves the loop and
      // fails the test.
      EXPECT_NE(e.Message.find(c.message), AnsiString::npos) << e.Message;
    }
  }
}

TEST(WindowLoader, MissingResourceIsAnError) {
  struct Missing : TForm {
    // The load happens in the constructor, so the error escapes from constructing the object.
    Missing() : TForm(nullptr) { LoadFromResource("NOSUCHFORM"); }
  };
  EXPECT_THROW(Missing(), EFormLoadError);
}

TEST(WindowMenus, RadioItemsOfAGroupExcludeEachOther) {
  SampleForm form;
  // Items are created through the form under a name (FindObject later looks them up) and added to
  // F1. AutoCheck makes a click check the item.
  auto add = [&](const char* name, int group) {
    TMenuItem* item = form.Create<TMenuItem>(name);
    item->RadioItem = true;
    item->GroupIndex = group;
    item->AutoCheck = true;
    form.F1->Add(item);
    return item;
  };
  TMenuItem* a = add("A", 1);
  TMenuItem* b = add("B", 1);
  TMenuItem* other = add("C", 2);
  a->Checked = true;
  other->Checked = true;
  // Clicking b unchecks a, which shares GroupIndex 1, but leaves C, which is in group 2.
  b->Click();
  EXPECT_FALSE(a->Checked);
  EXPECT_TRUE(b->Checked);
  EXPECT_TRUE(other->Checked) << "another group is not touched";
  b->Click();
  EXPECT_TRUE(b->Checked) << "clicking the checked radio item keeps it checked";
  // Freeing the items takes them out of the menu and the form.
  form.F1->Clear();
  EXPECT_EQ(form.F1->Count(), 0);
  EXPECT_EQ(form.FindObject("A"), nullptr);
}

TEST(WindowControls, ComboBoxListViewAndGaugeKeepConsistentState) {
  SampleForm form;
  // The combo box is created on Panel1 so that it belongs to the form loaded above.
  TComboBox* combo = form.Create<TComboBox>("Combo", form.Panel1);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->Items->Add("<Seleziona>");
  combo->Items->Add("FIAT");
  // Setting ItemIndex from code copies that item into Text but does not fire OnChange.
  combo->ItemIndex = 1;
  EXPECT_EQ(combo->Text.Get(), "FIAT");
  EXPECT_EQ(changes, 0) << "selecting from the program raises nothing";
  // A typed text that is not in the list clears the selection to -1 and fires OnChange once.
  combo->UserSetText("LANCIA");
  EXPECT_EQ(combo->ItemIndex, -1);
  EXPECT_EQ(changes, 1);
  combo->Items->Clear();
  EXPECT_EQ(combo->ItemIndex, -1);

  TListView* list = form.List;
  std::vector<std::pair<AnsiString, bool>> selections;
  // The expected sequence shows that selecting a row first reports the old row as deselected and
  // then the new row as selected.
  list->OnSelectItem = [&](TObject*, TListItem* item, bool on) { selections.push_back({item->Caption, on}); };
  for (const char* name : {"b", "a", "c"})
    list->Items->Add()->Caption = name;
  list->UserSelect(0);
  list->UserSelect(2);
  EXPECT_EQ(selections, (std::vector<std::pair<AnsiString, bool>>{{"b", true}, {"b", false}, {"c", true}}));
  // The test expects the captions sorted, with the selection staying on row c.
  list->CustomSort();
  EXPECT_EQ(list->Items->Item(0)->Caption, "a");
  EXPECT_EQ(list->Selected()->Caption, "c") << "sorting keeps the selected row";
  list->Items->Clear();
  EXPECT_EQ(list->Selected(), nullptr) << "emptying leaves no row selected";

  TImageList images;
  // AddResource returns the index of the added image, starting at 0. An unknown resource name
  // throws Exception.
  EXPECT_EQ(images.AddResource("THUMB_DOWN"), 0);
  EXPECT_EQ(images.AddResource("THUMB_UP"), 1);
  EXPECT_NE(images.Image(1), images.Image(0));
  EXPECT_THROW(images.AddResource("THUMB_SIDEWAYS"), Exception);

  // Progress is clamped into 0 through MaxValue, which is 100 from the resource: 150 becomes 100
  // and -5 becomes 0.
  form.Gauge->Progress = 150;
  EXPECT_EQ(form.Gauge->Progress, 100);
  form.Gauge->Progress = -5;
  EXPECT_EQ(form.Gauge->Progress, 0);
}

} // namespace

namespace {

TEST(WindowControls, AlignedControlsShareTheirParentsClientArea) {
  // Worked layout: Bar takes the top 41 of 100, so Work gets top 41 and height 59. Inside Work the
  // raised bevel takes 1 on each side, giving Clip 1,1 with width 198 and height 30. Msg sits on
  // the bottom, so its top is 59 - 1 - 13 = 45.
  const char text[] = R"(object AlignForm: TForm
  ClientWidth = 200
  ClientHeight = 100
  object Bar: TPanel
    Align = alTop
    Height = 41
  end
  object Work: TPanel
    Align = alClient
    BevelOuter = bvRaised
    object Clip: TAnimate
      Align = alTop
      Height = 30
    end
    object Msg: TLabel
      Align = alBottom
      Height = 13
    end
  end
end
)";
  // Local form binding only the four laid-out objects; the resource names no handlers.
  struct AlignForm : TForm {
    TPanel *Bar = nullptr, *Work = nullptr;
    TAnimate* Clip = nullptr;
    TLabel* Msg = nullptr;
    explicit AlignForm(const char* t) : TForm(nullptr) {
      LoadFromText("ALIGN", t);
      Bind("Bar", Bar);
      Bind("Work", Work);
      Bind("Clip", Clip);
      Bind("Msg", Msg);
      EndLoad();
    }
  } form(text);
  EXPECT_EQ(form.Bar->BoundsRect(), (TRect{0, 0, 200, 41}));
  EXPECT_EQ(form.Work->BoundsRect(), (TRect{0, 41, 200, 59}));
  EXPECT_EQ(form.Clip->BoundsRect(), (TRect{1, 1, 198, 30})) << "inside the bevel";
  EXPECT_EQ(form.Msg->BoundsRect(), (TRect{1, 45, 198, 13}));
  // Hiding Bar frees the top, so the client-aligned Work then fills the whole 200 by 100 client
  // area.
  form.Bar->Visible = false;
  EXPECT_EQ(form.Work->BoundsRect(), (TRect{0, 0, 200, 100})) << "a hidden control gives its place up";
}

} // namespace
