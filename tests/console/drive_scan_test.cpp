// The automatic search for the product's drive, on drive set-ups of the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/ScanForProductDrive.h"
#include "platform/Drives.h"
#include "platform/Simulation.h"
#include "tests/console/SimDrives.h"

namespace {

// One row of drive set-up: the drives to add, whether the scan should succeed, and the root it
// should report.
struct ScanCase {
  const char* name;
  std::vector<testdrives::DriveSpec> drives;
  bool found;
  const char* drivePath; // when found
};
// Lets gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class DriveScanTest : public ::testing::TestWithParam<ScanCase> {
protected:
  // The simulated machine is global, so it is reset on both sides to keep one case's drives out of
  // the next.
  void SetUp() override { platform::sim::Reset(); }
  void TearDown() override { platform::sim::Reset(); }
  testdrives::Drives drives_;
};

TEST_P(DriveScanTest, FindsTheFirstProductDriveInLetterOrder) {
  const ScanCase& c = GetParam();
  for (const testdrives::DriveSpec& d : c.drives)
    drives_.Add(d);
  // Both outputs are preset so the failure branch can check that the scan left them untouched.
  AnsiString product = "unchanged product", root = "unchanged root";
  ASSERT_EQ(ScanForProductDrive(product, root), c.found);
  if (c.found) {
    EXPECT_EQ(root, c.drivePath);
    // On success the product path is the root with the product folder appended, e.g. "K:\\" plus
    // "QEL_Korvella\\".
    EXPECT_EQ(product, AnsiString(c.drivePath) + "QEL_Korvella\\");
  } else {
    EXPECT_EQ(product, "unchanged product");
    EXPECT_EQ(root, "unchanged root");
  }
}

using testdrives::DriveSpec;
// Shorthand for the drive type most rows use.
constexpr platform::UINT kRemovable = platform::DRIVE_REMOVABLE;

// DriveSpec: letter, type, label, database present, label read fails, examination raises,
// database folder spelled as on the drive.
INSTANTIATE_TEST_SUITE_P(
    Setups, DriveScanTest,
    ::testing::Values(
        ScanCase{"OneProductDrive", {{'K', kRemovable, "KORVELLA", true}}, true, "K:\\"},
        ScanCase{"OtherLabel", {{'E', kRemovable, "VAZORURU", true}}, true, "E:\\"},
        ScanCase{"TwoProductDrivesLowerLetterWins",
                 {{'M', kRemovable, "KORVELLA", true}, {'H', kRemovable, "VAZORURU", true}},
                 true, "H:\\"},
        ScanCase{"LabelInOtherCaseIsPassedOver", {{'K', kRemovable, "Korvella", true}}, false, nullptr},
        ScanCase{"LabelWithTrailingBlankIsPassedOver", {{'K', kRemovable, "KORVELLA ", true}}, false, nullptr},
        ScanCase{"RightLabelWithoutDatabaseIsPassedOver",
                 {{'F', kRemovable, "KORVELLA", false}, {'M', kRemovable, "KORVELLA", true}},
                 true, "M:\\"},
        ScanCase{"OnlyDriveLacksDatabase", {{'K', kRemovable, "KORVELLA", false}}, false, nullptr},
        ScanCase{"UnreadableLabelIsPassedOver",
                 {{'D', kRemovable, "KORVELLA", true, true}, {'K', kRemovable, "KORVELLA", true}},
                 true, "K:\\"},
        ScanCase{"DriveThatRaisesIsPassedOver",
                 {{'D', kRemovable, "KORVELLA", true, false, true}, {'K', kRemovable, "KORVELLA", true}},
                 true, "K:\\"},
        ScanCase{"OnlyDriveRaises", {{'D', kRemovable, "KORVELLA", true, false, true}}, false, nullptr},
        ScanCase{"FolderNamesInAnyCase",
                 {{'K', kRemovable, "KORVELLA", true, false, false, "qel_korvella/DATABASE/QEL.DB"}},
                 true, "K:\\"},
        ScanCase{"FixedDriveWithLabelCounts", {{'Y', platform::DRIVE_FIXED, "KORVELLA", true}}, true, "Y:\\"},
        ScanCase{"FirstAndLastLetters",
                 {{'Z', kRemovable, "KORVELLA", true}, {'A', kRemovable, "VAZORURU", true}},
                 true, "A:\\"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Not in the fixture, so it resets the simulation itself at the start and again at the end.
TEST(DriveScanErrorBoxTest, EmptyDriveRaisesNoCriticalErrorBox) {
  platform::sim::Reset();
  testdrives::Drives drives;
  // A removable drive whose label read fails and which has no catalogue: the scan must pass over
  // it quietly.
  drives.Add({'A', kRemovable, "", false, true});  // a floppy drive without a disk
  drives.Add({'K', kRemovable, "KORVELLA", true});
  AnsiString product, root;
  EXPECT_TRUE(ScanForProductDrive(product, root));
  // The search may not leave a critical-error box behind, and the process error mode must be back
  // to 0 afterwards.
  EXPECT_TRUE(platform::sim::CriticalErrorBoxes().empty());
  // The error mode of the process is what it was before the search.
  EXPECT_EQ(platform::sim::ErrorMode(), 0u);
  // Without the search's care, the same drive raises the box.
  char label[100];
  // Asking the same empty drive directly fails and records one box. The box comes from the
  // platform call, and only the scan holds it back.
  EXPECT_EQ(platform::GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(platform::sim::CriticalErrorBoxes().size(), 1u);
  platform::sim::Reset();
}

} // namespace
