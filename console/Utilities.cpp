/*
 * Asks the system for the running executable's version resource, takes its fixed file-version
 * block and formats it through FormatVersion, keeping "Not specified" at any failed step.
 */
#include "console/Utilities.h"

#include <cstdio>
#include <vector>

#include "classlib/Forms.h"
#include "platform/Version.h"

namespace {

AnsiString FormatVersion(const platform::VS_FIXEDFILEINFO& info) {
  char text[32];
  // The high word of dwFileVersionMS is the major and the low word the minor number: 0x00020005
  // gives "2.05".
  std::snprintf(text, sizeof text, "%d.%2.2d", int(info.dwFileVersionMS >> 16), int(info.dwFileVersionMS & 0xFFFF));
  return AnsiString(text);
}

} // namespace

void CUtilities::GetVersionStrings(AnsiString& version) {
  version = "Not specified";
  const AnsiString exe = Application->ExeName;
  platform::DWORD handle = 0;
  const platform::DWORD size = platform::GetFileVersionInfoSizeA(exe.c_str(), &handle);
  if (size == 0)
    return;
  std::vector<char> block(size);
  if (!platform::GetFileVersionInfoA(exe.c_str(), handle, size, block.data()))
    return;
  void* fixed = nullptr;
  platform::UINT length = 0;
  // The root path "\\" answers the fixed block; one shorter than VS_FIXEDFILEINFO is refused
  // before the cast.
  if (!platform::VerQueryValueA(block.data(), "\\", &fixed, &length) || fixed == nullptr ||
      length < sizeof(platform::VS_FIXEDFILEINFO))
    return;
  version = FormatVersion(*static_cast<const platform::VS_FIXEDFILEINFO*>(fixed));
}
