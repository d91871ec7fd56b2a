// The launcher on the headless backend: it starts the product's program from the product
// folder of the first product drive, with that folder as current folder, or says that it
// found none; either way it asks the application to end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "classlib/Interaction.h"
#include "launcher/main.h"
#include "platform/Files.h"
#include "platform/Run.h"
#include "platform/Simulation.h"
#include "tests/console/SimDrives.h"

namespace {

using testdrives::DriveSpec;
constexpr platform::UINT kRemovable = platform::DRIVE_REMOVABLE;

struct LaunchCase {
  const char* name;
  std::vector<DriveSpec> drives;
  const char* productFolder; // null: no drive found
};
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LauncherFixture : public ::testing::Test {
protected:
  void SetUp() override { platform::sim::Reset(); }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
    platform::sim::Reset();
  }

  void RunLauncher() {
    Application->Initialize();
    Application->Title = "Start Qel Korvellu";
    Application->CreateForm(Form1);
    Application->Run(); // ends at once: the form asked for the end while it was made
  }

  Interaction user_;
  testdrives::Drives drives_;
};

class LauncherTest : public LauncherFixture, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LauncherTest, StartsTheProductsProgramOrSaysItWasNotFound) {
  const LaunchCase& c = GetParam();
  for (const DriveSpec& d : c.drives)
    drives_.Add(d);
  // Started from some other folder: the product's program must not inherit it.
  ASSERT_TRUE(platform::SetCurrentDirectoryA("C:\\"));

  RunLauncher();
  EXPECT_TRUE(Application->Terminated);
  const std::vector<platform::sim::Start> starts = platform::sim::Starts();
  const std::vector<Interaction::Shown> shown = user_.History();
  if (!c.productFolder) {
    EXPECT_TRUE(starts.empty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Korvella not found!");
    EXPECT_TRUE(platform::sim::SystemCalls().empty());
    return;
  }
  EXPECT_TRUE(shown.empty());
  const std::string program = std::string(c.productFolder) + "QELKorvella.exe";
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, program);
  EXPECT_EQ(starts[0].args, std::vector<std::string>{program});
  EXPECT_EQ(starts[0].mode, platform::P_NOWAIT);
  // The current folder is reported without the trailing backslash a folder name may carry.
  std::string folder = c.productFolder;
  folder.pop_back();
  EXPECT_EQ(starts[0].currentFolder, folder);
  EXPECT_EQ(Form1->ProductPath, c.productFolder);
  EXPECT_EQ(Form1->DrivePath, std::string(c.productFolder).substr(0, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Setups, LauncherTest,
    ::testing::Values(
        LaunchCase{"ProductDrive", {{'K', kRemovable, "KORVELLA", true}}, "K:\\QEL_Korvella\\"},
        LaunchCase{"TwoProductDrivesLowerLetterWins",
                   {{'T', kRemovable, "KORVELLA", true}, {'G', kRemovable, "VAZORURU", true}},
                   "G:\\QEL_Korvella\\"},
        LaunchCase{"LabelWithoutDatabase", {{'K', kRemovable, "KORVELLA", false}}, nullptr},
        LaunchCase{"LabelInOtherCase", {{'K', kRemovable, "korvella", true}}, nullptr},
        LaunchCase{"DriveThatRaisesBeforeTheProductDrive",
                   {{'D', kRemovable, "KORVELLA", true, false, true}, {'K', kRemovable, "KORVELLA", true}},
                   "K:\\QEL_Korvella\\"},
        LaunchCase{"NoRemovableDrive", {}, nullptr}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST_F(LauncherFixture, FormIsTinyBorderlessAndDisabled) {
  RunLauncher();
  ASSERT_NE(Form1, nullptr);
  EXPECT_EQ(Form1->ClientWidth, 13);
  EXPECT_EQ(Form1->ClientHeight, 15);
  EXPECT_EQ(Form1->Left, 0);
  EXPECT_EQ(Form1->Top, 0);
  EXPECT_EQ(Form1->BorderStyle, bsNone);
  EXPECT_EQ(Form1->BorderIcons, 0u);
  EXPECT_FALSE(Form1->Enabled);
  EXPECT_EQ(Form1->Caption, "Form1");
}

TEST_F(LauncherFixture, StartsTheProductEvenWhileItRuns) {
  drives_.Add({'K', kRemovable, "KORVELLA", true});
  platform::sim::SetProcesses({{"QELKorvella.exe"}});
  RunLauncher();
  EXPECT_EQ(platform::sim::Starts().size(), 1u);
  EXPECT_TRUE(user_.History().empty());
}

} // namespace
