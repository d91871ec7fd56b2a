// The Driver Management window and the confirmation box on the headless backend, on the demo
// catalogue of a simulated removable drive K:: the layout of both form resources, the set-up,
// the make and model boxes, the search with its placeholder row, the selection, the
// recatalogue panel and both deletions with the confirmation, the refusal, the failures and
// the panel each leaves shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/Drv_mng.h"
#include "catalogue/fmmsg.h"
#include "classlib/Interaction.h"
#include "classlib/StringTable.h"
#include "data/Database.h"
#include "platform/Simulation.h"
#include "tests/fixture/Catalogue.h"
#include "tests/fixture/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The demo catalogue's user drivers: one of FIAT that no original uses, one of VOLKSWAGEN
// that the original 2 uses.
const char* const kFreeDriver = "USR_PUNTO12_STAGE1";
// Deleting this driver is refused while an original refers to it, so the deletion cases below
// expect both its row and its .DRU file to remain.
const char* const kUsedDriver = "USR_GOLF4_ECO";
// SetUp maps the simulated drive K: to the temporary folder, and product_ is that folder's
// QEL_Korvella, so this path names product_ as the window sees it. InitForm receives it with the
// trailing backslash, and ProductPath must keep it unchanged.
const char* const kProductPath = "K:\\QEL_Korvella\\";

// Four DRIVERS columns that the recatalogue and deletion tests check. The defaulted == lets
// EXPECT_EQ compare whole rows, also inside std::optional.
struct StoredDriver {
  std::string marca, modello, descrizione, flagUser;
  bool operator==(const StoredDriver&) const = default;
};
// gtest calls this overload to print a StoredDriver in a failure message.
void PrintTo(const StoredDriver& d, std::ostream* os) {
  *os << "{" << d.marca << ", " << d.modello << ", " << d.descrizione << ", " << d.flagUser << "}";
}

// Each test runs on a fresh demo catalogue in its own temporary folder, reached through a
// simulated removable drive K:. It drives the window as a user would through UserSelect,
// UserSetText and Click, and answers modal boxes through user_.
class DriverWindowTest : public ::testing::Test {
protected:
  // Reset clears drives left by an earlier test before K: is added again. The catalogue is made
  // before any window opens, because InitForm already reads it.
  void SetUp() override {
    platform::sim::Reset();
    fixture::MakeCatalogue(product_);
    platform::sim::Drive drive;
    drive.letter = 'K';
    drive.hostFolder = dir_.path().string();
    drive.type = platform::DRIVE_REMOVABLE;
    drive.label = "KORVELLA";
    platform::sim::AddDrive(drive);
  }

  // The window is deleted while the simulated drive still exists; the simulation is reset only
  // afterwards. Deleting a null form_ does nothing.
  void TearDown() override {
    delete form_;
    platform::sim::Reset();
  }

  // The window as the console opens it.
  TForm3* Open() {
    // Only one window lives at a time. Tests that call Open in a loop get a fresh window each
    // time, and any pointer to the earlier one becomes invalid.
    delete form_;
    form_ = new TForm3(nullptr);
    // Everything the set-up test checks comes from InitForm: the help memos, the make boxes and
    // which panel is shown.
    form_->InitForm(kProductPath);
    return form_;
  }

  // Runs statements on the catalogue beside the window (changes made "by someone else").
  void Sql(const char* sql) {
    // Each call opens a new connection to the catalogue file. This stands for changes the window
    // did not make, such as a flag changed, a row removed, a trigger created or a table dropped
    // between a search and a click.
    CDbConnection db;
    db.open(DatabaseFile());
    db.execute(sql);
  }

  // The catalogue lives in product_/Database/qel.db. DruFile builds a driver file path in the DRK
  // folder: for "USR_GOLF4_ECO" it gives product_/Database/DRK/USR_GOLF4_ECO.DRU.
  std::string DatabaseFile() const { return (product_ / "Database" / "qel.db").string(); }
  fs::path DruFile(const std::string& name) const { return product_ / "Database" / "DRK" / (name + ".DRU"); }

  // Reads the driver row through its own connection, with the name bound as a parameter. It
  // returns nullopt when NOMEFILE matches no row, which is how the deletion checks tell that a row
  // was removed.
  std::optional<StoredDriver> Stored(const std::string& name) {
    CDbConnection db;
    db.open(DatabaseFile());
    CDbQuery row = db.query("select MARCA, MODELLO, DESCRIZIONE, FLAG_USER from DRIVERS where NOMEFILE=?;", {name});
    if (row.eof())
      return std::nullopt;
    return StoredDriver{row.textField("MARCA"), row.textField("MODELLO"), row.textField("DESCRIZIONE"),
                        row.textField("FLAG_USER")};
  }

  // Copies the box entries into plain strings, so whole lists compare in one EXPECT_EQ.
  static std::vector<std::string> Entries(const TComboBox* box) {
    return {box->Items->List().begin(), box->Items->List().end()};
  }

  // Gives the captions in display order; the placeholder row adds an empty caption.
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < form_->DrvList->Items->Count(); ++i)
      names.push_back(form_->DrvList->Items->Item(i)->Caption);
    return names;
  }

  // Selects the row the way a click does, so the window's selection handler runs and switches the
  // row buttons. An absent name records a failure but lets the test go on.
  void SelectRow(const std::string& name) {
    for (int i = 0; i < form_->DrvList->Items->Count(); ++i) {
      if (form_->DrvList->Items->Item(i)->Caption == name) {
        form_->DrvList->UserSelect(i);
        return;
      }
    }
    ADD_FAILURE() << "no row " << name;
  }

  // An ASSERT inside a void helper returns only from the helper: if the entry is missing, the
  // failure is recorded and the test goes on with the box unchanged.
  void PickEntry(TComboBox* box, const std::string& entry) {
    const int index = box->Items->IndexOf(entry);
    ASSERT_GE(index, 0) << "no entry " << entry << " in " << box->Name();
    box->UserSelect(index);
  }

  // The user's answer to the confirmation box: a click on one of its buttons, or none (the
  // box is shown and closed without a result).
  enum class Answer { Ok, Cancel, None };
  // Installs the handler that runs while a modal window is shown. It records the label text into
  // confirmText_ for comparison with Str(1043) and then clicks the chosen button. With
  // Answer::None it clicks nothing and the box closes without a result.
  void AnswerConfirmation(Answer answer) {
    user_.OnShowModal = [this, answer](TForm* shown) {
      auto* box = dynamic_cast<TMsgFm*>(shown);
      ASSERT_NE(box, nullptr) << "a modal window other than the confirmation box";
      confirmText_ = box->lblMsg->Caption;
      if (answer == Answer::Ok)
        box->btn_ok->Click();
      else if (answer == Answer::Cancel)
        box->btn_cancel->Click();
    };
  }

  // The texts of the message boxes shown so far.
  std::vector<std::string> Messages() const {
    // Keeps only message-box entries of the interaction history, in the order they were shown.
    std::vector<std::string> texts;
    for (const auto& shown : user_.History())
      if (shown.kind == Interaction::Kind::MessageBox)
        texts.push_back(shown.text);
    return texts;
  }
  int ModalShows() const {
    // Each ShowModal entry adds 1, because the comparison converts true to 1 and false to 0.
    int n = 0;
    for (const auto& shown : user_.History())
      n += shown.kind == Interaction::Kind::ShowModal;
    return n;
  }

  // dir_ is declared before product_ because members are initialised in declaration order and
  // product_ is built from dir_.path().
  fixture::TempDir dir_{"kit-drvmng"};
  fs::path product_ = dir_.path() / "QEL_Korvella";
  Interaction user_;
  // Owned by the fixture: Open and TearDown delete it, and a test that deletes it itself must set
  // it to null.
  TForm3* form_ = nullptr;
  // Stays empty when no confirmation box was shown.
  std::string confirmText_;
};

// Message and memo texts are compared with the string table through these ids, so the expectations
// do not repeat the texts.
std::string Str(int id) { return LoadStr(id); }

// ---- form resources -------------------------------------------------------------------------

TEST_F(DriverWindowTest, WindowKeepsTheLayoutOfItsResource) {
  TForm3* f = Open();
  EXPECT_EQ(f->Caption, "Driver Management");
  EXPECT_EQ(f->ClientWidth, 765);
  EXPECT_EQ(f->ClientHeight, 379);
  EXPECT_EQ(f->BorderStyle, bsToolWindow);
  // Only the system-menu icon is set, unlike the confirmation box, which has none.
  EXPECT_EQ(f->BorderIcons, BorderIcon(biSystemMenu));
  EXPECT_EQ(f->Position, poDesktopCenter);
  EXPECT_EQ(f->Color, clSkyBlue);
  EXPECT_EQ(f->Font.Get().Name, "Tahoma");
  EXPECT_EQ(f->Font.Get().Height, -11);
  for (TPanel* panel : {f->PNL_DRV_UTENTE, f->PNL_DRV_CAT}) {
    // Both work panels have the same bounds on the window, so which one the user sees depends only
    // on their Visible flags.
    EXPECT_EQ(panel->BoundsRect(), (TRect{0, 0, 766, 378})) << panel->Name();
    EXPECT_EQ(panel->Parent(), f) << panel->Name();
  }
  for (TLabel* title : {f->Label3, f->Label4}) {
    EXPECT_EQ(title->Caption, "Ricataloga Driver Utente");
    EXPECT_EQ(title->Alignment, taCenter);
    EXPECT_EQ(title->Width, 766);
    EXPECT_EQ(title->Font.Get().Color, clRed);
    EXPECT_EQ(title->Font.Get().Height, -19);
    EXPECT_TRUE(title->Font.Get().Bold());
  }
  // The busy panel sits inside the list panel, so it can show only while the list panel does.
  EXPECT_EQ(f->PNL_WAIT_DRV->Parent(), f->PNL_DRV_UTENTE);
  EXPECT_EQ(f->PNL_WAIT_DRV->Caption, "Operazione in Corso... Attendere Prego ");
  EXPECT_EQ(f->PNL_WAIT_DRV->Color, clRed);
  EXPECT_EQ(f->PNL_WAIT_DRV->Font.Get().Color, clWhite);
  EXPECT_EQ(f->PNL_WAIT_DRV->Font.Get().Height, -24);
  EXPECT_TRUE(f->PNL_WAIT_DRV->Font.Get().Bold());
  EXPECT_EQ(f->PNL_WAIT_DRV->Width, 697);
  EXPECT_EQ(f->PNL_WAIT_DRV->Height, 73);

  // Each control is checked against its parent panel and caption. A width or height of 0 skips
  // that dimension.
  const struct {
    TControl* control;
    TPanel* panel;
    const char* caption;
    int width, height; // 0: not checked
  } controls[] = {
      {f->Label1, f->PNL_DRV_UTENTE, "Marca:", 0, 0},
      {f->Label2, f->PNL_DRV_UTENTE, "Modello:", 0, 0},
      {f->Button4, f->PNL_DRV_UTENTE, "Cerca", 0, 0},
      {f->Memo_DRV, f->PNL_DRV_UTENTE, "", 311, 79},
      {f->Button1, f->PNL_DRV_UTENTE, "Chiudi", 0, 0},
      {f->BTN_RIC, f->PNL_DRV_UTENTE, "Ricataloga", 0, 0},
      {f->BTN_DEL, f->PNL_DRV_UTENTE, "Elimina", 0, 0},
      {f->Driver, f->PNL_DRV_CAT, "Nome Driver:", 0, 0},
      {f->TE_DRV_NAME, f->PNL_DRV_CAT, "", 400, 0},
      {f->Label7, f->PNL_DRV_CAT, "Descrizione Driver:", 0, 0},
      {f->Drv_desc, f->PNL_DRV_CAT, "", 400, 90},
      {f->Memo_Help, f->PNL_DRV_CAT, "", 329, 98},
      {f->Label5, f->PNL_DRV_CAT, "Marca", 0, 0},
      {f->Label6, f->PNL_DRV_CAT, "Modello", 0, 0},
      {f->BTN_UPD_DRV, f->PNL_DRV_CAT, "Aggiorna Driver", 0, 0},
      {f->BTN_DEL_DRV, f->PNL_DRV_CAT, "Elimina Driver", 0, 0},
      {f->Button6, f->PNL_DRV_CAT, "Annulla", 0, 0},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.control->Name());
    EXPECT_EQ(c.control->Parent(), c.panel);
    EXPECT_EQ(c.control->Caption, c.caption);
    if (c.width) {
      EXPECT_EQ(c.control->Width, c.width);
    }
    if (c.height) {
      EXPECT_EQ(c.control->Height, c.height);
    }
  }
  EXPECT_TRUE(f->TE_DRV_NAME->ReadOnly);
  EXPECT_FALSE(f->Drv_desc->ReadOnly);
  EXPECT_EQ(f->Button1->ModalResult, mrOk);
  // Together with the width of 311, this puts the left edge of the help memo at 447.
  EXPECT_EQ(f->Memo_DRV->Left + f->Memo_DRV->Width, 758) << "Memo_DRV lies top right";
  EXPECT_GT(f->Memo_Help->Left, f->TE_DRV_NAME->Left + f->TE_DRV_NAME->Width) << "Memo_Help lies right of the name";

  const std::vector<std::pair<std::string, int>> columns = {
      {"Nome", 90}, {"Descrizione", 260}, {"Centralina", 280}, {"EPROM", TListColumn().Width}, {"CKS", TListColumn().Width}};
  ASSERT_EQ(f->DrvList->Columns->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f->DrvList->Columns->Items(i)->Caption, columns[size_t(i)].first);
    EXPECT_EQ(f->DrvList->Columns->Items(i)->Width, columns[size_t(i)].second);
  }
  EXPECT_EQ(f->DrvList->ViewStyle, vsReport);
  EXPECT_TRUE(f->DrvList->RowSelect);
  EXPECT_TRUE(f->DrvList->ReadOnly);
  EXPECT_EQ(f->DrvList->SmallImages, f->ImageList1);

  // The thumbs of the Database Management window: 0 red pointing down, 1 green pointing up.
  TImageList thumbs;
  thumbs.AddResource("THUMB_DOWN");
  thumbs.AddResource("THUMB_UP");
  ASSERT_EQ(f->ImageList1->Count(), 2);
  EXPECT_EQ(f->ImageList1->Width, 16);
  EXPECT_EQ(f->ImageList1->Height, 16);
  EXPECT_EQ(f->ImageList1->Image(0), thumbs.Image(0));
  EXPECT_EQ(f->ImageList1->Image(1), thumbs.Image(1));
}

TEST_F(DriverWindowTest, ConfirmationBoxKeepsTheLayoutOfItsResource) {
  TMsgFm box(nullptr);
  // The box has no close icon, so the user can leave it only by its two buttons.
  EXPECT_EQ(box.Caption, "Brelvast - Tavrolen");
  EXPECT_EQ(box.BorderStyle, bsToolWindow);
  EXPECT_EQ(box.BorderIcons, TBorderIcons(0)) << "no close box";
  EXPECT_EQ(box.ClientWidth, 196);
  EXPECT_EQ(box.ClientHeight, 84);
  EXPECT_EQ(box.Position, poDesktopCenter);
  EXPECT_EQ(box.lblMsg->Width, 185);
  EXPECT_EQ(box.lblMsg->Height, 78);
  EXPECT_EQ(box.lblMsg->Alignment, taCenter);
  EXPECT_TRUE(box.lblMsg->WordWrap);
  EXPECT_EQ(box.btn_ok->Caption, "OK");
  // OK returns 1 and Cancel returns 2 from ShowModal, as the next test checks.
  EXPECT_EQ(box.btn_ok->ModalResult, 1);
  EXPECT_EQ(box.btn_cancel->Caption, "Cancel");
  EXPECT_EQ(box.btn_cancel->ModalResult, 2);
  // The right and bottom edges of each control must lie within the 196 by 84 client area.
  for (TControl* c : std::initializer_list<TControl*>{box.lblMsg, box.btn_ok, box.btn_cancel}) {
    EXPECT_LE(c->Left + c->Width, 196) << c->Name() << " lies inside the box";
    EXPECT_LE(c->Top + c->Height, 84) << c->Name() << " lies inside the box";
  }
}

TEST_F(DriverWindowTest, ConfirmationBoxAnswersTheButtonClicked) {
  const struct {
    Answer answer;
    TModalResult want;
  } cases[] = {{Answer::Ok, 1}, {Answer::Cancel, 2}, {Answer::None, mrCancel}};
  for (const auto& c : cases) {
    TMsgFm box(nullptr);
    box.SetMessage("Vuoi davvero?");
    // The handler captures the box and the case by reference. It runs inside ShowModal of the same
    // iteration, so both are still alive.
    user_.OnShowModal = [&](TForm*) {
      EXPECT_EQ(box.lblMsg->Caption, "Vuoi davvero?");
      if (c.answer == Answer::Ok)
        box.btn_ok->Click();
      else if (c.answer == Answer::Cancel)
        box.btn_cancel->Click();
    };
    EXPECT_EQ(box.ShowModal(), c.want);
    // The box is hidden again after every answer, including none.
    EXPECT_FALSE(box.Visible);
  }
}

// ---- set-up ---------------------------------------------------------------------------------

TEST_F(DriverWindowTest, InitFormWritesTheHelpAndFillsTheMakeBoxes) {
  TForm3* f = Open();
  EXPECT_EQ(f->ProductPath, kProductPath);
  EXPECT_EQ(f->Memo_DRV->Lines->List(), (std::vector<AnsiString>{Str(1033), Str(1040), Str(1041), Str(1042)}));
  EXPECT_EQ(f->Memo_Help->Lines->List(), (std::vector<AnsiString>{Str(1047), Str(1048), Str(1049)}));
  // The search make box lists only the makes that have user drivers. NewMarcaCB, used for
  // recataloguing, lists every make of the catalogue.
  EXPECT_EQ(Entries(f->MarcaCB), (std::vector<std::string>{"<Seleziona>", "FIAT", "VOLKSWAGEN"}));
  EXPECT_EQ(f->MarcaCB->ItemIndex, 0);
  EXPECT_EQ(Entries(f->ModelloCB), std::vector<std::string>{"<Seleziona>"});
  EXPECT_EQ(f->ModelloCB->ItemIndex, 0);
  // The model box stays disabled until a make is chosen.
  EXPECT_FALSE(f->ModelloCB->Enabled);
  EXPECT_EQ(Entries(f->NewMarcaCB),
            (std::vector<std::string>{"<Seleziona>", "ALFA ROMEO", "BMW", "FIAT", "OPEL", "RENAULT", "VOLKSWAGEN"}));
  EXPECT_EQ(f->NewMarcaCB->ItemIndex, 0);
  EXPECT_EQ(Entries(f->NewModelloCB), std::vector<std::string>{"<Seleziona>"});
  EXPECT_EQ(f->NewModelloCB->ItemIndex, 0);

  EXPECT_TRUE(f->PNL_DRV_UTENTE->Visible);
  EXPECT_FALSE(f->PNL_DRV_CAT->Visible);
  EXPECT_FALSE(f->PNL_WAIT_DRV->Visible);
  EXPECT_FALSE(f->BTN_RIC->Enabled);
  EXPECT_FALSE(f->BTN_DEL->Enabled);
  // The recatalogue buttons start enabled, and later only the user's model choice switches them.
  EXPECT_TRUE(f->BTN_UPD_DRV->Enabled);
  EXPECT_TRUE(f->BTN_DEL_DRV->Enabled);
  EXPECT_EQ(f->DrvList->Items->Count(), 0);
  // The confirmation box has no owner, so ownership does not free it. The next test checks that
  // deleting the window frees it exactly once.
  ASSERT_NE(f->ConfirmForm, nullptr);
  EXPECT_EQ(f->ConfirmForm->Owner(), nullptr);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DriverWindowTest, DestroyingTheWindowFreesTheConfirmationBoxOnce) {
  TForm3* f = Open();
  TMsgFm* box = f->ConfirmForm;
  auto live = [](TForm* form) {
    // A form counts as alive while Application lists it among its forms.
    const auto& forms = Application->Forms();
    return std::find(forms.begin(), forms.end(), form) != forms.end();
  };
  ASSERT_TRUE(live(box));
  int runs = 0;
  TNotifyEvent formDestroy = f->OnDestroy;
  ASSERT_TRUE(formDestroy);
  // Wraps the window's own OnDestroy to count its runs. It also checks that the sender can still
  // be cast to TForm3 when the handler runs, and then calls the original handler.
  f->OnDestroy = [&](TObject* sender) {
    ++runs;
    EXPECT_NE(dynamic_cast<TForm3*>(sender), nullptr) << "OnDestroy after the window's own part went";
    formDestroy(sender);
  };
  // Deleted through form_, which is then set to null, so TearDown does not delete it a second
  // time.
  delete form_;
  form_ = nullptr;
  EXPECT_FALSE(live(box));
  EXPECT_EQ(runs, 1);
}

TEST_F(DriverWindowTest, WithoutUserDriversTheSearchShowsThePlaceholder) {
  // Every driver becomes a catalogue driver, so no user driver is left to list.
  Sql("update DRIVERS set FLAG_USER='False';");
  TForm3* f = Open();
  EXPECT_EQ(Entries(f->MarcaCB), std::vector<std::string>{"<Seleziona>"});
  f->Button4->Click();
  // An empty search still adds one row: an empty caption, the single sub-item text and image 0.
  ASSERT_EQ(f->DrvList->Items->Count(), 1);
  TListItem* row = f->DrvList->Items->Item(0);
  EXPECT_EQ(row->Caption, "");
  EXPECT_EQ(row->SubItems, std::vector<AnsiString>{"Nessun Driver trovato."});
  EXPECT_EQ(row->ImageIndex, 0);
  // The placeholder is no driver: selecting it enables nothing.
  f->DrvList->UserSelect(0);
  EXPECT_EQ(f->DrvList->Selected(), row);
  EXPECT_FALSE(f->BTN_RIC->Enabled);
  EXPECT_FALSE(f->BTN_DEL->Enabled);
  // The clicks go to the disabled buttons. They show no box or message, and the list panel stays.
  f->BTN_RIC->Click();
  f->BTN_DEL->Click();
  EXPECT_TRUE(f->PNL_DRV_UTENTE->Visible);
  EXPECT_EQ(ModalShows(), 0);
  EXPECT_TRUE(Messages().empty());
}

// ---- make and model boxes -------------------------------------------------------------------

TEST_F(DriverWindowTest, MakeChoiceFillsOrDisablesTheModelBox) {
  // All cases run one after another on a single window, so each choice starts from the state the
  // previous one left.
  const struct {
    const char* name;
    std::function<void(TComboBox*)> choose;
    bool enabled;
    std::vector<std::string> models;
  } cases[] = {
      {"a make picked", [](TComboBox* b) { b->UserSelect(1); }, true, {"<Seleziona>", "PUNTO 1.2 8V"}},
      {"the other make picked", [](TComboBox* b) { b->UserSelect(2); }, true, {"<Seleziona>", "GOLF IV 1.9 TDI"}},
      {"<Seleziona> picked again", [](TComboBox* b) { b->UserSelect(0); }, false, {"<Seleziona>"}},
      {"a make typed that no driver has", [](TComboBox* b) { b->UserSetText("LANCIA"); }, false, {"<Seleziona>"}},
  };
  TForm3* f = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.choose(f->MarcaCB);
    EXPECT_EQ(f->ModelloCB->Enabled, c.enabled);
    EXPECT_EQ(Entries(f->ModelloCB), c.models);
    EXPECT_EQ(f->ModelloCB->ItemIndex, 0);
  }
}

// ---- search ---------------------------------------------------------------------------------

TEST_F(DriverWindowTest, SearchListsTheUserDriversThatTheFiltersMatch) {
  // Each case rebuilds the catalogue before opening a window, so a setup statement from an earlier
  // case does not carry over.
  const struct {
    const char* name;
    const char* setup; // statement run before the window opens, or null
    std::function<void(TForm3*)> filter;
    std::vector<std::string> rows; // {""}: the placeholder row
  } cases[] = {
      {"no filter", nullptr, [](TForm3*) {}, {kFreeDriver, kUsedDriver}},
      {"make", nullptr, [](TForm3* f) { f->MarcaCB->UserSelect(1); }, {kFreeDriver}},
      {"make and model", nullptr,
       [](TForm3* f) {
         f->MarcaCB->UserSelect(2);
         f->ModelloCB->UserSelect(1);
       },
       {kUsedDriver}},
      {"a make typed that no driver has", nullptr, [](TForm3* f) { f->MarcaCB->UserSetText("LANCIA"); }, {""}},
      {"a make typed in another letter case", nullptr, [](TForm3* f) { f->MarcaCB->UserSetText("fiat"); }, {""}},
      {"a suspended user driver", "update DRIVERS set SUSPENDED='True' where NOMEFILE='USR_GOLF4_ECO';",
       [](TForm3*) {}, {kFreeDriver}},
      {"a user driver whose SUSPENDED is NULL", "update DRIVERS set SUSPENDED=NULL where NOMEFILE='USR_PUNTO12_STAGE1';",
       [](TForm3*) {}, {kUsedDriver}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::MakeCatalogue(product_);
    if (c.setup)
      Sql(c.setup);
    TForm3* f = Open();
    c.filter(f);
    f->Button4->Click();
    EXPECT_EQ(RowNames(), c.rows);
    EXPECT_EQ(f->DrvList->Selected(), nullptr);
    EXPECT_TRUE(Messages().empty());
  }
}

TEST_F(DriverWindowTest, SearchRowShowsTheDriverAndWhetherItsFileIsThere) {
  const struct {
    const char* name;
    const char* downloaded;
    bool file;
    int image;
  } cases[] = {
      {"downloaded, file there", "True", true, 1},
      {"downloaded, file missing", "True", false, 0},
      {"not downloaded, file there", "False", true, 0},
      {"flag in another letter case", "true", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::MakeCatalogue(product_);
    // CKS set to NULL shows as an empty last sub-item. DOWNLOADED gets the case's text exactly as
    // written.
    Sql((std::string("update DRIVERS set CKS=NULL, DOWNLOADED='") + c.downloaded + "' where NOMEFILE='" + kUsedDriver + "';").c_str());
    if (!c.file)
      fs::remove(DruFile(kUsedDriver));
    TForm3* f = Open();
    f->Button4->Click();
    ASSERT_EQ(RowNames(), (std::vector<std::string>{kFreeDriver, kUsedDriver}));
    TListItem* row = f->DrvList->Items->Item(1);
    EXPECT_EQ(row->SubItems, (std::vector<AnsiString>{"Golf IV 1.9 TDI risparmio", "BOSCH EDC15P 0281010977", "29F400", ""}));
    // Image 1 appears only when DOWNLOADED is exactly 'True' and the .DRU file exists. A missing
    // file, 'False' or 'true' each give image 0.
    EXPECT_EQ(row->ImageIndex, c.image);
    EXPECT_EQ(row->Data, 1);
  }
}

TEST_F(DriverWindowTest, SelectionEnablesTheRowButtonsUntilTheNextSearch) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  EXPECT_TRUE(f->BTN_RIC->Enabled);
  EXPECT_TRUE(f->BTN_DEL->Enabled);
  // Index -1 clears the selection, and both row buttons turn off again.
  f->DrvList->UserSelect(-1);
  EXPECT_FALSE(f->BTN_RIC->Enabled);
  EXPECT_FALSE(f->BTN_DEL->Enabled);
  SelectRow(kUsedDriver);
  // A new search leaves no row selected and disables the row buttons, even though a row was
  // selected before it.
  f->Button4->Click();
  EXPECT_EQ(f->DrvList->Selected(), nullptr);
  EXPECT_FALSE(f->BTN_RIC->Enabled);
  EXPECT_FALSE(f->BTN_DEL->Enabled);
}

// ---- recatalogue ----------------------------------------------------------------------------

TEST_F(DriverWindowTest, RecataloguePanelShowsTheSelectedDriver) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  f->BTN_RIC->Click();
  EXPECT_FALSE(f->PNL_DRV_UTENTE->Visible);
  EXPECT_TRUE(f->PNL_DRV_CAT->Visible);
  EXPECT_EQ(f->TE_DRV_NAME->Text, kFreeDriver);
  EXPECT_EQ(f->Drv_desc->Lines->List(), std::vector<AnsiString>{"Punto 1.2 elaborazione utente"});
  EXPECT_EQ(f->NewMarcaCB->Text, "FIAT");
  EXPECT_EQ(f->NewMarcaCB->ItemIndex, f->NewMarcaCB->Items->IndexOf("FIAT"));
  // Every model of the make, catalogue drivers' included.
  EXPECT_EQ(Entries(f->NewModelloCB), (std::vector<std::string>{"<Seleziona>", "BRAVO 1.9 JTD", "PUNTO 1.2 8V"}));
  EXPECT_EQ(f->NewModelloCB->Text, "PUNTO 1.2 8V");
  EXPECT_TRUE(f->NewModelloCB->Enabled);
  EXPECT_TRUE(f->BTN_UPD_DRV->Enabled);
  EXPECT_TRUE(f->BTN_DEL_DRV->Enabled);

  // Annulla only swaps the panels back. The list keeps its rows and is not searched again.
  f->Button6->Click();
  EXPECT_TRUE(f->PNL_DRV_UTENTE->Visible);
  EXPECT_FALSE(f->PNL_DRV_CAT->Visible);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{kFreeDriver, kUsedDriver}));
}

TEST_F(DriverWindowTest, OnlyTheUsersModelChoiceSwitchesTheDriverButtons) {
  const struct {
    const char* name;
    std::vector<std::function<void(TForm3*)>> steps;
    bool modelBoxEnabled;
    bool buttonsEnabled;
  } cases[] = {
      {"another make", {[](TForm3* f) { f->NewMarcaCB->UserSelect(f->NewMarcaCB->Items->IndexOf("OPEL")); }}, true, true},
      {"<Seleziona> as make", {[](TForm3* f) { f->NewMarcaCB->UserSelect(0); }}, false, true},
      {"<Seleziona> as model", {[](TForm3* f) { f->NewModelloCB->UserSelect(0); }}, true, false},
      {"a model typed", {[](TForm3* f) { f->NewModelloCB->UserSetText("PUNTO 1.4"); }}, true, false},
      {"a model picked after <Seleziona>",
       {[](TForm3* f) { f->NewModelloCB->UserSelect(0); }, [](TForm3* f) { f->NewModelloCB->UserSelect(1); }},
       true, true},
      {"another make after <Seleziona> as model",
       {[](TForm3* f) { f->NewModelloCB->UserSelect(0); },
        [](TForm3* f) { f->NewMarcaCB->UserSelect(f->NewMarcaCB->Items->IndexOf("BMW")); }},
       true, false},
  };
  // Open replaces the window, so each case starts from a freshly opened recatalogue panel for the
  // free driver.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForm3* f = Open();
    f->Button4->Click();
    SelectRow(kFreeDriver);
    f->BTN_RIC->Click();
    for (const auto& step : c.steps)
      step(f);
    EXPECT_EQ(f->NewModelloCB->Enabled, c.modelBoxEnabled);
    // The cases show the rule: "<Seleziona>" picked or a model typed disables both buttons, and a
    // model picked from the list enables them. Changing the make leaves them as they were, and a
    // make of "<Seleziona>" disables only the model box.
    EXPECT_EQ(f->BTN_UPD_DRV->Enabled, c.buttonsEnabled);
    EXPECT_EQ(f->BTN_DEL_DRV->Enabled, c.buttonsEnabled);
  }
}

TEST_F(DriverWindowTest, AggiornaDriverStoresMakeModelAndDescriptionAsTheyStand) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  f->BTN_RIC->Click();
  PickEntry(f->NewMarcaCB, "VOLKSWAGEN");
  PickEntry(f->NewModelloCB, "GOLF IV 1.9 TDI");
  // Both kinds of quote go into the description. The stored text must match it exactly, so the
  // statement keeps them unchanged.
  f->Drv_desc->Lines->SetText("Golf dell'officina, 'prova' \"due\"");
  f->BTN_UPD_DRV->Click();

  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1050)});
  // FLAG_USER stays 'True': recataloguing changes the make, model and description only.
  EXPECT_EQ(Stored(kFreeDriver),
            (StoredDriver{"VOLKSWAGEN", "GOLF IV 1.9 TDI", "Golf dell'officina, 'prova' \"due\"", "True"}));
  // The panel stays; neither the list nor the make boxes are refilled.
  EXPECT_TRUE(f->PNL_DRV_CAT->Visible);
  // The list row still shows the old description, because the update does not search again.
  EXPECT_EQ(f->DrvList->Items->Item(0)->SubItems[0], "Punto 1.2 elaborazione utente");
  EXPECT_EQ(Entries(f->MarcaCB), (std::vector<std::string>{"<Seleziona>", "FIAT", "VOLKSWAGEN"}));
  EXPECT_EQ(Stored(kUsedDriver)->descrizione, "Golf IV 1.9 TDI risparmio") << "one row changed";
}

TEST_F(DriverWindowTest, FailingUpdateRollsBackAndReports1045) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  f->BTN_RIC->Click();
  PickEntry(f->NewMarcaCB, "OPEL");
  PickEntry(f->NewModelloCB, "ASTRA G 1.6");
  // The trigger is created through a separate connection and aborts every UPDATE on DRIVERS, so
  // the window's statement fails while the row keeps its earlier values.
  Sql("create trigger refuse_update before update on DRIVERS begin select raise(abort, 'refused'); end;");
  f->BTN_UPD_DRV->Click();

  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1045)});
  EXPECT_EQ(Stored(kFreeDriver), (StoredDriver{"FIAT", "PUNTO 1.2 8V", "Punto 1.2 elaborazione utente", "True"}));
  EXPECT_TRUE(f->PNL_DRV_CAT->Visible);
  // Rolled back and closed: the catalogue takes the next change at once.
  Sql("drop trigger refuse_update;");
  // After the trigger is dropped, the same click succeeds. This shows that the failed attempt left
  // no open transaction that would block the catalogue.
  f->BTN_UPD_DRV->Click();
  EXPECT_EQ(Stored(kFreeDriver)->marca, "OPEL");
}

// ---- deletion -------------------------------------------------------------------------------

enum class Button { Elimina, EliminaDriver };

// One deletion scenario. messages holds string-table ids in the order shown. rowRemains and
// fileRemains describe the catalogue and the .DRU file after the click, and listPanelAfter tells
// whether the list panel or the recatalogue panel is shown at the end.
struct DeletionCase {
  const char* name;
  Button button;
  const char* driver;
  // Runs after the list was filled and the row selected, before the click.
  const char* changeMeanwhile;
  bool removeDruFile;
  bool confirm;
  std::vector<int> messages;
  bool rowRemains;
  bool fileRemains;
  bool listPanelAfter;
};
// Failure output names the case by its text.
void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

// Combines the window fixture with the parameter list, so each DeletionCase runs on a fresh
// catalogue and drive.
class DeletionTest : public DriverWindowTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionTest, DeletesOnlyAnUnusedUserDriverAfterTheConfirmation) {
  const DeletionCase& c = GetParam();
  // The driver file is removed before the window opens, so the search still lists the row.
  if (c.removeDruFile)
    fs::remove(DruFile(c.driver));
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(c.driver);
  if (c.button == Button::EliminaDriver)
    f->BTN_RIC->Click();
  // The outside change comes after the search and the selection, so the window still holds the row
  // as it was listed.
  if (c.changeMeanwhile)
    Sql(c.changeMeanwhile);
  AnswerConfirmation(c.confirm ? Answer::Ok : Answer::Cancel);
  (c.button == Button::Elimina ? f->BTN_DEL : f->BTN_DEL_DRV)->Click();

  // The confirmation is shown exactly once in every case, including the refused and failing ones,
  // so it comes before any check of the row.
  EXPECT_EQ(ModalShows(), 1);
  EXPECT_EQ(confirmText_, Str(1043));
  std::vector<std::string> want;
  for (int id : c.messages)
    want.push_back(Str(id));
  EXPECT_EQ(Messages(), want);
  EXPECT_EQ(Stored(c.driver).has_value(), c.rowRemains);
  EXPECT_EQ(fs::exists(DruFile(c.driver)), c.fileRemains);
  EXPECT_EQ(f->PNL_DRV_UTENTE->Visible, c.listPanelAfter);
  EXPECT_EQ(f->PNL_DRV_CAT->Visible, !c.listPanelAfter);
  // The busy panel is hidden at the end of every case here. Only a failing count, tested
  // separately, leaves it shown.
  EXPECT_FALSE(f->PNL_WAIT_DRV->Visible);
  const bool deleted = !c.rowRemains;
  if (deleted) {
    // The list is searched again; the other user driver stays.
    const std::string other = c.driver == std::string(kFreeDriver) ? kUsedDriver : kFreeDriver;
    EXPECT_EQ(RowNames(), std::vector<std::string>{other});
    EXPECT_TRUE(Stored(other).has_value());
    EXPECT_FALSE(f->BTN_RIC->Enabled);
    EXPECT_FALSE(f->BTN_DEL->Enabled);
  } else {
    EXPECT_EQ(RowNames(), (std::vector<std::string>{kFreeDriver, kUsedDriver})) << "the list is left as it was";
  }
}

// Makes the selected user driver a catalogue driver after the search. The deletion then reports
// Str(1045) and keeps the row.
const char* const kTurnedCatalogueDriver = "update DRIVERS set FLAG_USER='False' where NOMEFILE='USR_PUNTO12_STAGE1';";
// Removes the selected row after the search, so the deletion finds no row to delete.
const char* const kRemovedMeanwhile = "delete from DRIVERS where NOMEFILE='USR_PUNTO12_STAGE1';";
// Aborts any DELETE on DRIVERS, so the deletion statement itself fails.
const char* const kRefuseDelete =
    "create trigger refuse_delete before delete on DRIVERS begin select raise(abort, 'refused'); end;";

// The cases are named Case0, Case1 and so on, because their descriptions contain spaces and gtest
// does not accept spaces in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Deletions, DeletionTest,
    ::testing::Values(
        DeletionCase{"Elimina deletes row and file, list panel stays", Button::Elimina, kFreeDriver, nullptr, false,
                     true, {1046}, false, false, true},
        DeletionCase{"Elimina Driver deletes and returns to the list panel", Button::EliminaDriver, kFreeDriver,
                     nullptr, false, true, {1046}, false, false, true},
        DeletionCase{"a missing driver file still deletes the row", Button::Elimina, kFreeDriver, nullptr, true,
                     true, {1046}, false, false, true},
        DeletionCase{"a driver used by an original is refused", Button::Elimina, kUsedDriver, nullptr, false, true,
                     {1044}, true, true, true},
        DeletionCase{"Elimina Driver of a used driver stays on its panel", Button::EliminaDriver, kUsedDriver,
                     nullptr, false, true, {1044}, true, true, false},
        DeletionCase{"a cancelled confirmation changes nothing", Button::Elimina, kFreeDriver, nullptr, false,
                     false, {}, true, true, true},
        DeletionCase{"a cancelled Elimina Driver stays on its panel", Button::EliminaDriver, kFreeDriver, nullptr,
                     false, false, {}, true, true, false},
        DeletionCase{"the row became a catalogue driver since the search", Button::Elimina, kFreeDriver,
                     kTurnedCatalogueDriver, false, true, {1045}, true, true, true},
        DeletionCase{"the row became a catalogue driver, Elimina Driver", Button::EliminaDriver, kFreeDriver,
                     kTurnedCatalogueDriver, false, true, {1045}, true, true, false},
        DeletionCase{"a failing delete rolls back", Button::EliminaDriver, kFreeDriver, kRefuseDelete, false, true,
                     {1045}, true, true, false}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return "Case" + std::to_string(info.index); });

// When the row is already gone, the window reports Str(1045) and does not delete the .DRU file.
TEST_F(DriverWindowTest, DeletionOfARowGoneMeanwhileKeepsTheDriverFile) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  Sql(kRemovedMeanwhile);
  AnswerConfirmation(Answer::Ok);
  f->BTN_DEL->Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1045)});
  EXPECT_TRUE(fs::exists(DruFile(kFreeDriver)));
}

// After the driver was turned into a catalogue driver, the deletion leaves its row and its
// FLAG_USER 'False' untouched.
TEST_F(DriverWindowTest, TheConvertedDriverKeepsItsRowAndFile) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  Sql(kTurnedCatalogueDriver);
  AnswerConfirmation(Answer::Ok);
  f->BTN_DEL->Click();
  EXPECT_EQ(Stored(kFreeDriver), (StoredDriver{"FIAT", "PUNTO 1.2 8V", "Punto 1.2 elaborazione utente", "False"}));
}

// After the deletion, the window searches again with FIAT still chosen, but the make box is not
// refilled.
TEST_F(DriverWindowTest, AMakeWhoseLastUserDriverWentStaysListedAndFiltersTheRefill) {
  TForm3* f = Open();
  f->MarcaCB->UserSelect(f->MarcaCB->Items->IndexOf("FIAT"));
  f->Button4->Click();
  SelectRow(kFreeDriver);
  AnswerConfirmation(Answer::Ok);
  f->BTN_DEL->Click();
  EXPECT_EQ(Messages(), std::vector<std::string>{Str(1046)});
  // Refilled with the make still chosen: no FIAT user driver is left.
  EXPECT_EQ(RowNames(), std::vector<std::string>{""});
  EXPECT_EQ(Entries(f->MarcaCB), (std::vector<std::string>{"<Seleziona>", "FIAT", "VOLKSWAGEN"}));
  EXPECT_EQ(f->MarcaCB->Text, "FIAT");
  // A new window lists only the makes that still have user drivers.
  EXPECT_EQ(Entries(Open()->MarcaCB), (std::vector<std::string>{"<Seleziona>", "VOLKSWAGEN"}));
}

TEST_F(DriverWindowTest, AFailingCountEndsTheDeletionWithTheErrorReport) {
  TForm3* f = Open();
  f->Button4->Click();
  SelectRow(kFreeDriver);
  // Dropping ORI through another connection makes the check of the originals that use the driver
  // fail. DRIVERS itself is untouched.
  Sql("drop table ORI;");
  AnswerConfirmation(Answer::Ok);
  f->BTN_DEL->Click();
  // Only the changing statement is guarded: the application reports this failure, and the
  // busy panel stays until the next deletion.
  // It shows the database's own message, though that failure is no class-library exception.
  EXPECT_EQ(Messages(), std::vector<std::string>{"SQLITE_ERROR[1]: no such table: ori"});
  EXPECT_TRUE(f->PNL_WAIT_DRV->Visible);
  EXPECT_TRUE(Stored(kFreeDriver).has_value());
  EXPECT_TRUE(fs::exists(DruFile(kFreeDriver)));
}

// Each handler checks for a selected row itself, so hand-enabled buttons with nothing selected
// open no panel and show no box.
TEST_F(DriverWindowTest, WithoutASelectedRowTheRowButtonsDoNothing) {
  TForm3* f = Open();
  f->Button4->Click();
  // Enabled by hand: the handlers still look for a selected row.
  f->BTN_RIC->Enabled = true;
  f->BTN_DEL->Enabled = true;
  f->BTN_RIC->Click();
  f->BTN_DEL->Click();
  EXPECT_TRUE(f->PNL_DRV_UTENTE->Visible);
  EXPECT_EQ(ModalShows(), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Stored(kFreeDriver).has_value());
}

} // namespace
