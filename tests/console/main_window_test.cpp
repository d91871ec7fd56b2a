// The console's main window on the headless backend: start-up (refusal while the product's
// program runs, caption with the version, the first panel, the language menu), the
// automatic and the manual drive detection, the commands enabled afterwards and the exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/Interaction.h"
#include "classlib/Localizer.h"
#include "classlib/StringTable.h"
#include "console/Startup.h"
#include "console/main.h"
#include "platform/Simulation.h"
#include "tests/console/SimDrives.h"

namespace {

using testdrives::DriveSpec;
// Shorthand for the removable drive type that most drive specs below use.
constexpr platform::UINT kRemovable = platform::DRIVE_REMOVABLE;

// The ten command buttons of Panel1 in a fixed order: EnabledCommands walks this array, so every
// expected list of enabled commands must follow it. For example, the no-database case lists
// BTN_Restore, BTN_Impdrv, BTN_SP, BTN_EXIT in that relative order.
const char* const kCommandNames[] = {"BTN_QelRun", "BTN_DbMng", "BTN_Bck",    "Button1", "BTN_Restore",
                                     "Button2",    "BTN_Impdrv", "Button4", "BTN_SP",   "BTN_EXIT"};

// Each test gets a reset simulation, a registry file inside the simulated C folder, an Interaction
// whose history records the message boxes shown, and a Drives helper for the simulated volumes.
class ConsoleTest : public ::testing::Test {
protected:
  // Reset comes first, then the registry is pointed at registry.txt; the language test reads a
  // stored choice back from this file across a simulated restart.
  void SetUp() override {
    platform::sim::Reset();
    platform::sim::SetRegistryFile((std::filesystem::path(platform::sim::DefaultCFolder()) / "registry.txt").string());
  }

  // The window is deleted before the language is restored and before the simulation is reset, so
  // nothing of this test's window outlives the reset.
  void TearDown() override {
    CloseConsole();
    // The next test starts in the base language whatever this one chose.
    if (Localizer->CurrentLocale() != LANG_ITALIAN)
      Localizer->SetLanguage(LANG_ITALIAN);
    platform::sim::Reset();
  }

  // Start-up as the program does it, up to the message loop.
  TForm1* StartConsoleWindow() {
    // Closing any earlier window first lets one test start several windows in a row, as the exit,
    // language and path tests do. The window under test is read from the global Form1 once
    // start-up returns.
    CloseConsole();
    StartConsole();
    return Form1;
  }

  // Deleting a null pointer does nothing, so this may run before any start or twice in a row.
  // Nulling Form1 keeps the next call from deleting the same window again.
  void CloseConsole() {
    delete Form1;
    Form1 = nullptr;
  }

  // A copy of every message box recorded so far, oldest first; tests check both its size and its
  // texts.
  std::vector<Interaction::Shown> Messages() const { return user_.History(); }

  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void. A missing name or a non-button object is reported with its name and yields
  // null.
  TButton* Command(const char* name) const {
    auto* button = dynamic_cast<TButton*>(Form1->FindObject(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  }

  // The result follows the order of kCommandNames, not the order of the controls on the form.
  std::vector<std::string> EnabledCommands() const {
    std::vector<std::string> enabled;
    for (const char* name : kCommandNames)
      if (Command(name)->Enabled)
        enabled.push_back(name);
    return enabled;
  }

  // The four panels overlap at the same place, so the tests compare against a one-element list,
  // meaning exactly that panel shows.
  std::vector<std::string> VisiblePanels() const {
    std::vector<std::string> visible;
    for (TPanel* panel : {Form1->Panel1, Form1->Panel2, Form1->Panel3, Form1->PKorvUnit})
      if (panel->Visible)
        visible.push_back(panel->Name());
    return visible;
  }

  // Picks the drive in the manual panel's list and confirms it.
  void ConfirmDrive(char letter) {
    // Refresh reloads the list so drives added after start-up appear. The ASSERT stops the test if
    // the letter is absent instead of confirming some other drive. Lowercase letters are passed,
    // which is why manual paths come out as "k:".
    Form1->Button7->Click();
    Form1->CB_Korv->Refresh();
    Form1->CB_Korv->SetDrive(letter);
    ASSERT_EQ(Form1->CB_Korv->Drive(), letter) << "the drive list lacks the drive";
    Form1->Button3->Click();
  }

  Interaction user_;
  testdrives::Drives drives_;
};

// The expected list when every command is enabled: all ten names in array order.
std::vector<std::string> AllCommands() { return {std::begin(kCommandNames), std::end(kCommandNames)}; }

// ---- start-up ---------------------------------------------------------------------------

TEST_F(ConsoleTest, StartShowsOnlyTheDetectionPanel) {
  // No drives or processes are set up, so this is the bare start: detection panel only, no paths,
  // operation 0 and no message box.
  TForm1* form = StartConsoleWindow();
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Panel3"});
  EXPECT_TRUE(form->ProductPath.empty());
  EXPECT_TRUE(form->DrivePath.empty());
  EXPECT_EQ(form->CurrentOp, 0);
  EXPECT_EQ(Application->Title, "QEL Korvella Maintenance Tools");
  EXPECT_EQ(Application->MainForm, form);
  EXPECT_FALSE(Application->Terminated);
  EXPECT_TRUE(Messages().empty());
}

// The commands are 121 pixels wide, so that "Korvella Service Pack" fits on one line inside a
// button's frame in Tahoma 8; the four panels and the window grow with them.
TEST_F(ConsoleTest, FormKeepsTheLayoutOfItsResource) {
  // Beside the sizes, every command must be a child of Panel1. The File menu (F1) holds both the
  // language submenu and the exit item.
  TForm1* form = StartConsoleWindow();
  EXPECT_EQ(form->ClientWidth, 269);
  EXPECT_EQ(form->ClientHeight, 188);
  EXPECT_EQ(form->BorderStyle, bsToolWindow);
  EXPECT_EQ(form->BorderIcons, BorderIcon(biSystemMenu));
  EXPECT_EQ(form->Position, poDesktopCenter);
  EXPECT_EQ(form->Color, clSkyBlue);
  for (TPanel* panel : {form->Panel1, form->Panel2, form->Panel3, form->PKorvUnit}) {
    EXPECT_EQ(panel->Left, 8) << panel->Name();
    EXPECT_EQ(panel->Top, 8) << panel->Name();
    // Panel2 is the one panel a pixel narrower than the rest.
    EXPECT_EQ(panel->Width, panel == form->Panel2 ? 256 : 257) << panel->Name();
    EXPECT_EQ(panel->Height, 175) << panel->Name();
  }
  for (const char* name : kCommandNames) {
    TButton* button = Command(name);
    EXPECT_EQ(button->Parent(), form->Panel1) << name;
    EXPECT_EQ(button->Width, 121) << name;
    EXPECT_EQ(button->Height, 33) << name;
    EXPECT_TRUE(button->WordWrap) << name;
  }
  EXPECT_EQ(form->Menu, form->MainMenu1);
  EXPECT_EQ(form->Languages->Parent(), form->F1);
  EXPECT_EQ(form->Esci1->Parent(), form->F1);
}

// One caption case: a name for the test, the version resource (nullopt means none at all) and the
// caption expected from it.
struct CaptionCase {
  const char* name;
  std::optional<platform::sim::VersionInfo> version;
  const char* caption;
};
// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class ConsoleCaptionTest : public ConsoleTest, public ::testing::WithParamInterface<CaptionCase> {};

// Both the stored CaptionText and the window's Caption must carry the version.
TEST_P(ConsoleCaptionTest, CaptionCarriesTheMajorAndMinorVersion) {
  platform::sim::SetVersionInfo(GetParam().version);
  TForm1* form = StartConsoleWindow();
  EXPECT_EQ(form->CaptionText, GetParam().caption);
  EXPECT_EQ(form->Caption, GetParam().caption);
}

// Traced cases: {1,0} gives "1.00" and {1,2} gives "1.02", so the minor part is padded to two
// digits. {1,10,7,9} gives "1.10", so the third and fourth parts are dropped. {12,345} gives
// "12.345", so a wider minor part is kept whole. No version at all gives "Not specified".
INSTANTIATE_TEST_SUITE_P(
    Versions, ConsoleCaptionTest,
    ::testing::Values(CaptionCase{"OneZero", platform::sim::VersionInfo{1, 0, 0, 0}, "QEL Korvella Management Tool 1.00"},
                      CaptionCase{"OneTwo", platform::sim::VersionInfo{1, 2, 0, 0}, "QEL Korvella Management Tool 1.02"},
                      CaptionCase{"OneTen", platform::sim::VersionInfo{1, 10, 7, 9}, "QEL Korvella Management Tool 1.10"},
                      CaptionCase{"TwelveHundred", platform::sim::VersionInfo{12, 345, 0, 0},
                                  "QEL Korvella Management Tool 12.345"},
                      CaptionCase{"NoVersionInformation", std::nullopt, "QEL Korvella Management Tool Not specified"}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

// A process list of the given size whose entry at `at` (if any) bears the name.
std::vector<platform::sim::Process> ProcessList(int count, int at, const char* name) {
  // Every entry is "svchost<i>.exe" except index at, which gets the name. An at outside 0..count-1
  // leaves the name out. For example, (1100, 1023) puts it at the 1024th position.
  std::vector<platform::sim::Process> list;
  for (int i = 0; i < count; ++i)
    list.push_back({i == at ? name : "svchost" + std::to_string(i) + ".exe"});
  return list;
}

// One process-list case and whether start-up must refuse to run beside it.
struct RunningCase {
  const char* name;
  std::vector<platform::sim::Process> processes;
  bool refused;
};
void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

class ConsoleRunningTest : public ConsoleTest, public ::testing::WithParamInterface<RunningCase> {};

// The static check is asserted directly and through start-up, so a refusal must both end the loop
// (Terminated) and show exactly one message.
TEST_P(ConsoleRunningTest, RefusesToWorkBesideTheProductsProgram) {
  platform::sim::SetProcesses(GetParam().processes);
  EXPECT_EQ(TForm1::IsProcessRunning("QELKorvella.exe"), GetParam().refused);
  TForm1* form = StartConsoleWindow();
  EXPECT_EQ(Application->Terminated, GetParam().refused);
  std::vector<Interaction::Shown> shown = Messages();
  if (GetParam().refused) {
    ASSERT_EQ(shown.size(), 1u);
    // Checked against the string table and the Italian literal alike, which ties string 1051 to
    // the base language each test starts in.
    EXPECT_EQ(shown[0].text, LoadStr(1051));
    EXPECT_EQ(shown[0].text, "QEL Korvella in funzione. Chiudere QEL Korvella e rilanciare il programma.");
  } else {
    EXPECT_TRUE(shown.empty());
  }
  // Construction goes on all the same: the window is whole, only the loop ends at once.
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Panel3"});
  // Only the fixed 28-character caption prefix is checked; the version part belongs to the caption
  // tests.
  EXPECT_EQ(form->CaptionText.substr(0, 28), "QEL Korvella Management Tool");
}

// Matching is exact and case-sensitive on the whole module name. A process that cannot be opened,
// or whose modules cannot be read, is passed over without being counted. Passing one over does not
// end the search. Only the first 1024 entries are examined: index 1023 is found, index 1024 is
// not.
INSTANTIATE_TEST_SUITE_P(
    Processes, ConsoleRunningTest,
    ::testing::Values(
        RunningCase{"NoProcesses", {}, false},
        RunningCase{"ProductRuns", {{"explorer.exe"}, {"QELKorvella.exe"}}, true},
        RunningCase{"NameDiffersInCase", {{"qelkorvella.exe"}, {"QELKORVELLA.EXE"}}, false},
        RunningCase{"LongerName", {{"QELKorvella.exe.bak"}, {"XQELKorvella.exe"}}, false},
        RunningCase{"ProcessCannotBeOpened", {{"QELKorvella.exe", 0, true}}, false},
        RunningCase{"ModulesCannotBeRead", {{"QELKorvella.exe", 0, false, true}}, false},
        RunningCase{"UnreadableProcessBeforeIt", {{"secure.exe", 0, true}, {"QELKorvella.exe"}}, true},
        RunningCase{"LastOfTheFirst1024", ProcessList(1100, 1023, "QELKorvella.exe"), true},
        RunningCase{"BeyondTheFirst1024", ProcessList(1100, 1024, "QELKorvella.exe"), false}),
    [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

// Each case breaks the process-status library one way and expects "not running". It then restores
// the library and expects "running" again, proving the false came from the break and not from the
// process list.
TEST_F(ConsoleTest, WithoutProcessStatusLibraryTheProductCountsAsNotRunning) {
  const std::vector<platform::sim::Process> running{{"QELKorvella.exe"}};
  struct {
    const char* what;
    bool present;
    std::vector<std::string> missing;
    bool listFails;
  } cases[] = {
      {"no psapi.dll", false, {}, false},
      {"no GetModuleBaseNameA", true, {"GetModuleBaseNameA"}, false},
      {"no EnumProcesses", true, {"EnumProcesses"}, false},
      {"no EnumProcessModules", true, {"EnumProcessModules"}, false},
      {"process list fails", true, {}, true},
  };
  for (const auto& c : cases) {
    platform::sim::SetProcesses(running);
    platform::sim::SetPsapi(c.present, c.missing);
    platform::sim::SetProcessListFails(c.listFails);
    EXPECT_FALSE(TForm1::IsProcessRunning("QELKorvella.exe")) << c.what;
    platform::sim::SetPsapi(true);
    platform::sim::SetProcessListFails(false);
    EXPECT_TRUE(TForm1::IsProcessRunning("QELKorvella.exe")) << c.what << ", restored";
  }
}

// ---- automatic detection ----------------------------------------------------------------

TEST_F(ConsoleTest, AutomaticDetectionShowsEveryCommand) {
  // Both drives are removable and labelled, but only K holds the database, so detection passes
  // over F. The automatic form gives an uppercase root with a trailing backslash.
  drives_.Add({'F', kRemovable, "KORVELLA", false});
  drives_.Add({'K', kRemovable, "KORVELLA", true});
  TForm1* form = StartConsoleWindow();
  form->Button6->Click();
  EXPECT_EQ(form->DrivePath, "K:\\");
  EXPECT_EQ(form->ProductPath, "K:\\QEL_Korvella\\");
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Panel1"});
  EXPECT_EQ(EnabledCommands(), AllCommands());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ConsoleTest, FailedAutomaticDetectionOffersTheManualChoice) {
  // A label differing only in case is not accepted by the automatic search even with the database
  // present. The failure switches to the manual panel silently and leaves the file commands
  // disabled.
  drives_.Add({'K', kRemovable, "Korvella", true});
  TForm1* form = StartConsoleWindow();
  form->Button6->Click();
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PKorvUnit"});
  EXPECT_EQ(form->lblKorvselect->Caption, "Korvella non rilevata: Selezionare l'unit\xE0 corretta.");
  EXPECT_TRUE(form->ProductPath.empty());
  EXPECT_TRUE(form->DrivePath.empty());
  EXPECT_TRUE(Messages().empty()) << "no message box on a failed search";
  for (const char* name : {"BTN_Bck", "BTN_DbMng", "BTN_QelRun", "BTN_Impdrv", "BTN_Restore"})
    EXPECT_FALSE(Command(name)->Enabled) << name;
}

// Opening the manual panel directly shows string 1006 as its prompt instead of the failed-search
// text, and Restore stays disabled before any drive is confirmed.
TEST_F(ConsoleTest, ManualDetectionShowsTheDriveList) {
  TForm1* form = StartConsoleWindow();
  form->Button7->Click();
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PKorvUnit"});
  EXPECT_EQ(form->lblKorvselect->Caption, LoadStr(1006));
  EXPECT_FALSE(form->BTN_Restore->Enabled);
}

// ---- manual choice ----------------------------------------------------------------------

struct ManualCase {
  const char* name;
  platform::UINT type;
  const char* label;
  bool database;
  bool accepted;
};
void PrintTo(const ManualCase& c, std::ostream* os) { *os << c.name; }

class ConsoleManualTest : public ConsoleTest, public ::testing::WithParamInterface<ManualCase> {};

// Only the drive type decides acceptance; the label is never looked at. An accepted drive without
// the database still opens the commands panel. It then warns once and enables only Restore,
// Impdrv, SP and Exit.
TEST_P(ConsoleManualTest, ConfirmAcceptsRemovableAndUnknownDrivesWhateverTheirLabel) {
  const ManualCase& c = GetParam();
  drives_.Add({'K', c.type, c.label, c.database});
  TForm1* form = StartConsoleWindow();
  ConfirmDrive('k');
  std::vector<Interaction::Shown> shown = Messages();
  if (!c.accepted) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Drive non campatibile con Chiave Korvella.");
    EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PKorvUnit"});
    EXPECT_TRUE(form->ProductPath.empty());
    EXPECT_TRUE(form->DrivePath.empty());
    return;
  }
  EXPECT_EQ(form->DrivePath, "k:");
  EXPECT_EQ(form->ProductPath, "k:\\QEL_Korvella\\");
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Panel1"});
  if (c.database) {
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(EnabledCommands(), AllCommands());
    return;
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "ATTENZIONE! Database Korvella non rilevato.");
  EXPECT_EQ(EnabledCommands(), (std::vector<std::string>{"BTN_Restore", "BTN_Impdrv", "BTN_SP", "BTN_EXIT"}));
}

// Removable, RAM-disk and unknown drives are accepted; fixed, remote and CD-ROM drives are
// refused, even with the right label and database.
INSTANTIATE_TEST_SUITE_P(
    DriveTypes, ConsoleManualTest,
    ::testing::Values(ManualCase{"Removable", platform::DRIVE_REMOVABLE, "KORVELLA", true, true},
                      ManualCase{"RemovableOtherLabel", platform::DRIVE_REMOVABLE, "Korvella", true, true},
                      ManualCase{"RemovableWithoutDatabase", platform::DRIVE_REMOVABLE, "KORVELLA", false, true},
                      ManualCase{"RamDisk", platform::DRIVE_RAMDISK, "", true, true},
                      ManualCase{"Unknown", platform::DRIVE_UNKNOWN, "", true, true},
                      ManualCase{"Fixed", platform::DRIVE_FIXED, "KORVELLA", true, false},
                      ManualCase{"Remote", platform::DRIVE_REMOTE, "KORVELLA", true, false},
                      ManualCase{"CdRom", platform::DRIVE_CDROM, "KORVELLA", true, false}),
    [](const ::testing::TestParamInfo<ManualCase>& info) { return std::string(info.param.name); });

// The refusal leaves the manual panel open, so a second pick needs no new Button7 click. The
// single message is the refusal, since K holds the database and brings no warning.
TEST_F(ConsoleTest, RefusedDriveLetsTheUserPickAgain) {
  drives_.Add({'E', platform::DRIVE_CDROM, "KORVELLA", true});
  drives_.Add({'K', kRemovable, "KORVELLA", true});
  TForm1* form = StartConsoleWindow();
  ConfirmDrive('e');
  ASSERT_EQ(VisiblePanels(), std::vector<std::string>{"PKorvUnit"});
  form->CB_Korv->SetDrive('k');
  form->Button3->Click();
  EXPECT_EQ(form->DrivePath, "k:");
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"Panel1"});
  EXPECT_EQ(Messages().size(), 1u);
}

// A drive list without a selection gives no drive to build the paths on ("\QEL_Korvella\"
// would name a folder of the current drive); it is refused like an unsuitable drive.
TEST_F(ConsoleTest, ConfirmWithoutADriveIsRefused) {
  // ItemIndex -1 together with empty Text leaves the list with no selection at all; the refusal
  // then uses string 1007.
  TForm1* form = StartConsoleWindow();
  form->Button7->Click();
  form->CB_Korv->ItemIndex = -1;
  form->CB_Korv->Text = "";
  form->Button3->Click();
  std::vector<Interaction::Shown> shown = Messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, LoadStr(1007));
  EXPECT_EQ(VisiblePanels(), std::vector<std::string>{"PKorvUnit"});
  EXPECT_TRUE(form->DrivePath.empty());
  EXPECT_TRUE(form->ProductPath.empty());
}

// The automatic root "K:\" and the manual root "k:" differ in case and in the trailing backslash.
// Both must still resolve, through HostPath, to the same host files created for the drive.
TEST_F(ConsoleTest, BothPathFormsNameTheSameProductFolder) {
  const std::filesystem::path host = drives_.Add({'K', kRemovable, "KORVELLA", true});
  const std::filesystem::path product = host / "QEL_Korvella";
  TForm1* automatic = StartConsoleWindow();
  automatic->Button6->Click();
  // Copied out now, because starting the manual window below deletes this one.
  const AnsiString automaticProduct = automatic->ProductPath;
  const AnsiString automaticRoot = automatic->DrivePath;
  TForm1* manual = StartConsoleWindow();
  ConfirmDrive('k');
  ASSERT_EQ(manual->DrivePath, "k:");

  // std::filesystem::equivalent compares the files' identity, so differences in spelling between
  // the two paths do not matter as long as they reach the same file.
  const auto same = [](const std::string& windowsPath, const std::filesystem::path& expected) {
    return std::filesystem::equivalent(platform::sim::HostPath(windowsPath), expected);
  };
  EXPECT_TRUE(same(automaticProduct + "Database\\qel.db", product / "Database" / "qel.db"));
  EXPECT_TRUE(same(manual->ProductPath + "Database\\qel.db", product / "Database" / "qel.db"));
  // The two-character root is drive-relative: with the drive's current folder at its root,
  // the batch file next to it is the one at the root, as with the automatic form.
  drives_.WriteFile(host / "Qel_Korvella.bat", "@echo off");
  // The batch file is written first, so both roots name an existing file when compared.
  EXPECT_TRUE(same(automaticRoot + "Qel_Korvella.bat", host / "Qel_Korvella.bat"));
  EXPECT_TRUE(same(manual->DrivePath + "Qel_Korvella.bat", host / "Qel_Korvella.bat"));
}

// ---- exits ------------------------------------------------------------------------------

TEST_F(ConsoleTest, EveryExitEndsTheProgramWithoutAQuestion) {
  // Each route gets a fresh window, must end the program, and must show no confirmation box. The
  // comma operator in the lambdas runs both clicks in order.
  drives_.Add({'K', kRemovable, "KORVELLA", true});
  const std::vector<std::pair<const char*, std::function<void(TForm1*)>>> exits = {
      {"Esci on the commands panel", [](TForm1* f) { f->Button6->Click(), f->BTN_EXIT->Click(); }},
      {"Esci on the manual panel", [](TForm1* f) { f->Button7->Click(), f->Button5->Click(); }},
      {"Esci in the menu, detection panel", [](TForm1* f) { f->Esci1->Click(); }},
      {"Esci in the menu, commands panel", [](TForm1* f) { f->Button6->Click(), f->Esci1->Click(); }},
  };
  for (const auto& [what, exit] : exits) {
    TForm1* form = StartConsoleWindow();
    // This needs each new start to begin with Terminated false, even right after the previous
    // route ended the program.
    ASSERT_FALSE(Application->Terminated) << what;
    exit(form);
    EXPECT_TRUE(Application->Terminated) << what;
    EXPECT_TRUE(Messages().empty()) << what;
  }
}

// ---- languages --------------------------------------------------------------------------

TEST_F(ConsoleTest, LanguageMenuListsTheThreeLanguages) {
  // The three entries must form one radio group (GroupIndex 1) with only the base language
  // checked. Collecting them in a map makes the check independent of menu order.
  TForm1* form = StartConsoleWindow();
  TMenuItem* menu = form->Languages;
  ASSERT_EQ(menu->Count(), 3);
  std::map<std::string, bool> items;
  for (int i = 0; i < menu->Count(); ++i) {
    EXPECT_TRUE(menu->Items(i)->RadioItem);
    EXPECT_EQ(menu->Items(i)->GroupIndex, 1);
    items[menu->Items(i)->Caption.Get()] = menu->Items(i)->Checked;
  }
  EXPECT_EQ(items, (std::map<std::string, bool>{
                       {"Italian", true}, {"English (United States)", false}, {"Portuguese (Brazil)", false}}));
}

// Finds a language entry by its exact caption; a missing one records a failure and yields null.
TMenuItem* LanguageItem(TForm1* form, const char* caption) {
  for (int i = 0; i < form->Languages->Count(); ++i)
    if (form->Languages->Items(i)->Caption == caption)
      return form->Languages->Items(i);
  ADD_FAILURE() << "no language item " << caption;
  return nullptr;
}

// For each language, the choice must translate the open window at once and must also hold after a
// simulated restart.
TEST_F(ConsoleTest, LanguageChoiceTranslatesAtOnceAndAtTheNextStart) {
  struct Expected {
    const char* language;
    std::map<std::string, std::string> captions;
    // Portuguese omits Button7, Button5 and the other captions it does not list, so only the
    // listed names are compared.
    const char* prompt; // string 1006 on the manual panel
  };
  const Expected languages[] = {
      {"English (United States)",
       {{"F1", "File"}, {"Languages", "Language"}, {"Esci1", "Exit"}, {"Button6", "Automatic Detection"},
        {"Button7", "Manual Detection"}, {"Button3", "Confirm"}, {"Button5", "Exit"}, {"BTN_EXIT", "Exit"},
        {"BTN_DbMng", "Database"}, {"Label1", "QEL KORVELLA Detection"}, {"Button4", "User Driver"}},
       "Korvella not found: Please select the correct drive."},
      {"Portuguese (Brazil)",
       {{"F1", "Arquivo"}, {"Languages", "L\xEDngua"}, {"Esci1", "Sai"}, {"Button6", "Procura Autom\xE1tica"},
        {"Button3", "Confirma"}, {"BTN_Impdrv", "Conferindo Coer\xEAncia"}, {"Button4", "Driver de usu\xE1rio"},
        {"Label1", "Procura QEL Kovella"}},
       "Korvella n\xE3o encontrado: Selecione a unidade de disco correta."},
  };
  // Controls and menu items are separate types that both carry a Caption. A missing name yields a
  // marker string, so the comparison fails with a readable value instead of crashing.
  const auto caption = [](TForm1* form, const std::string& name) -> std::string {
    TGuiObject* object = form->FindObject(name);
    if (auto* control = dynamic_cast<TControl*>(object))
      return control->Caption.Get();
    if (auto* item = dynamic_cast<TMenuItem*>(object))
      return item->Caption.Get();
    return "<no " + name + ">";
  };
  for (const Expected& lang : languages) {
    TForm1* form = StartConsoleWindow();
    TMenuItem* item = LanguageItem(form, lang.language);
    ASSERT_NE(item, nullptr);
    item->Click();
    EXPECT_TRUE(item->Checked) << lang.language;
    for (const auto& [name, text] : lang.captions)
      EXPECT_EQ(caption(form, name), text) << lang.language << ", at once: " << name;

    // A restart: the process's localizer is back in the base language, and the registry
    // file holds what the choice stored.
    CloseConsole();
    // The file is copied before the localizer is reset and put back afterwards. Whatever the reset
    // does to it, the next start then reads what the click stored.
    const std::string registry = platform::sim::RegistryFile();
    const std::string saved = registry + ".saved";
    std::filesystem::copy_file(registry, saved, std::filesystem::copy_options::overwrite_existing);
    Localizer->SetLanguage(LANG_ITALIAN);
    std::filesystem::rename(saved, registry);
    platform::sim::SetRegistryFile(registry);

    form = StartConsoleWindow();
    // A locale other than the base one proves the start read the stored choice.
    EXPECT_NE(Localizer->CurrentLocale(), LANG_ITALIAN) << lang.language;
    for (const auto& [name, text] : lang.captions)
      EXPECT_EQ(caption(form, name), text) << lang.language << ", after a restart: " << name;
    EXPECT_TRUE(LanguageItem(form, lang.language)->Checked) << lang.language;
    form->Button7->Click();
    EXPECT_EQ(form->lblKorvselect->Caption, lang.prompt) << lang.language;
    // The caption is built at construction; string 1052 reads the same in every language.
    EXPECT_EQ(form->Caption.Get().substr(0, 28), "QEL Korvella Management Tool");
    // Back to the base language so the next iteration begins as a fresh process would.
    Localizer->SetLanguage(LANG_ITALIAN);
  }
}

// E is a removable reader with no medium. Detection and the list refresh must raise no
// critical-error box and must leave the error mode at 0 afterwards, while K is still found and the
// commands panel shows.
TEST_F(ConsoleTest, EmptyCardReaderRaisesNoCriticalErrorBoxAtStart) {
  drives_.Add({'E', kRemovable, "", false, true});
  drives_.Add({'K', kRemovable, "KORVELLA", true});
  TForm1* form = StartConsoleWindow();
  form->Button6->Click();
  form->CB_Korv->Refresh();
  EXPECT_TRUE(platform::sim::CriticalErrorBoxes().empty());
  EXPECT_EQ(platform::sim::ErrorMode(), 0u);
  EXPECT_TRUE(form->Panel1->Visible);
}

} // namespace
