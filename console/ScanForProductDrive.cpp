#include "console/ScanForProductDrive.h"

#include "platform/Drives.h"
#include "platform/Files.h"

namespace {

constexpr int kDriveCount = 26;
// GetVolumeInformationA's label buffer; labels are at most 32 characters on any file system.
constexpr platform::DWORD kLabelBufferSize = 100;

const char* const kProductFolder = "QEL_Korvella\\";
const char* const kDatabaseTest = "QEL_Korvella\\DataBase\\qel.db";

AnsiString VolumeLabel(const AnsiString& root) {
  char label[kLabelBufferSize] = {};
  if (platform::GetVolumeInformationA(root.c_str(), label, kLabelBufferSize, nullptr, nullptr, nullptr, nullptr, 0) != 1)
    return AnsiString();
  label[kLabelBufferSize - 1] = '\0';
  return AnsiString(label);
}

bool IsProductLabel(const AnsiString& label) { return label == "VAZORURU" || label == "KORVELLA"; }

bool FileExists(const AnsiString& path) {
  platform::DWORD attributes = platform::GetFileAttributesA(path.c_str());
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsProductDrive(const AnsiString& root) {
  return IsProductLabel(VolumeLabel(root)) && FileExists(root + kDatabaseTest);
}

} // namespace

bool ScanForProductDrive(AnsiString& ProductPath, AnsiString& DrivePath) {
  // An empty card reader or floppy drive would otherwise stop the search with the system's
  // "no disk" box.
  const platform::TCriticalErrorBoxesOff quiet;
  const platform::DWORD drives = platform::GetLogicalDrives();
  for (int i = 0; i < kDriveCount; ++i) {
    if ((drives & (platform::DWORD(1) << i)) == 0)
      continue;
    const AnsiString root = AnsiString(1, static_cast<char>('A' + i)) + ":\\";
    try {
      if (!IsProductDrive(root))
        continue;
    } catch (...) {
      // A drive that cannot be examined (a device that fails, a driver that raises) is not
      // the product's; the search goes on with the next letter.
      continue;
    }
    ProductPath = root + kProductFolder;
    DrivePath = root;
    return true;
  }
  return false;
}
