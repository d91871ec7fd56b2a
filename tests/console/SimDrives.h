// Drives of the simulated machine for the console's and the launcher's tests: each drive a
// fresh host folder, optionally holding the product folder with its catalogue file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/Simulation.h"

namespace testdrives {

struct DriveSpec {
  char letter;
  platform::UINT type;
  const char* label;
  bool database = false;       // the catalogue file exists on the drive
  bool labelFails = false;     // the volume label cannot be read
  bool examineThrows = false;  // examining the drive raises
  // Where the catalogue file lies on the drive (host separators), as the drive spells it.
  const char* databaseFile = "QEL_Korvella/Database/qel.db";
};

// Owns the host folders of the drives it adds; removes them when it goes.
class Drives {
public:
  Drives() {
    root_ = std::filesystem::temp_directory_path() /
            ("kit-drives-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
  }
  ~Drives() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;

  // Adds the drive to the simulated machine and answers its host folder.
  std::filesystem::path Add(const DriveSpec& spec) {
    const std::filesystem::path folder = root_ / std::string(1, spec.letter);
    std::filesystem::create_directories(folder);
    if (spec.database)
      WriteFile(folder / spec.databaseFile, "catalogue");
    platform::sim::Drive drive;
    drive.letter = spec.letter;
    drive.hostFolder = folder.string();
    drive.type = spec.type;
    drive.label = spec.label;
    drive.labelFails = spec.labelFails;
    drive.examineThrows = spec.examineThrows;
    platform::sim::AddDrive(drive);
    return folder;
  }

  static void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path root_;
};

} // namespace testdrives
