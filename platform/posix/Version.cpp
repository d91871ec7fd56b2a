// The program's file name and version resources of the stand-in. A version block is
// "KVI1", the fixed file information, then zero-terminated name/value pairs of the string
// table, the layout VerQueryValueA of this file reads.
#include "platform/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/posix/Machine.h"

namespace platform {

using namespace posix;

namespace {

// Each block BlockOf makes starts with these four bytes, and VerQueryValueA refuses any block that
// does not.
constexpr char kMagic[4] = {'K', 'V', 'I', '1'};
constexpr std::size_t kFixedOffset = 4;
// The name/value pairs start right after the tag and the fixed file information, so both offsets
// are fixed for every block.
constexpr std::size_t kPairsOffset = kFixedOffset + sizeof(VS_FIXEDFILEINFO);
// VerQueryValueA hands this value out for \VarFileInfo\Translation, and its string table path
// names the same pair: low word 0409 first, then high word 04E4.
constexpr DWORD kTranslation = 0x04E40409; // English (United States), code page 1252

// The text is parsed as a Windows path and its normalised form is used if parsing succeeds,
// otherwise the converted text as given; either way the result goes through UpperKey, the form
// that m.versions is searched with.
std::u16string KeyOf(const char* fileName) {
  WinPath path;
  DWORD error = 0;
  std::u16string text = AnsiPath(fileName);
  if (ParsePath(text, path, &error))
    text = path.Text();
  return UpperKey(text);
}

std::string BlockOf(const sim::VersionInfo& info) {
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  fixed.dwFileVersionMS = (DWORD(info.major) << 16) | info.minor;
  fixed.dwFileVersionLS = (DWORD(info.release) << 16) | info.build;
  fixed.dwProductVersionMS = fixed.dwFileVersionMS;
  fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = 0x40004;  // VOS_NT_WINDOWS32
  fixed.dwFileType = 1;      // VFT_APP
  std::string block(kMagic, 4);
  block.append(reinterpret_cast<const char*>(&fixed), sizeof fixed);
  char version[64];
  std::snprintf(version, sizeof version, "%u.%u.%u.%u", info.major, info.minor, info.release, info.build);
  // Each pair is written as the name, a zero, the value and a zero, so an empty value still takes
  // one zero byte.
  auto pair = [&](const char* name, const std::string& value) {
    block += name;
    block += '\0';
    block += value;
    block += '\0';
  };
  pair("FileVersion", version);
  pair("ProductVersion", version);
  pair("CompanyName", info.companyName);
  pair("FileDescription", info.fileDescription);
  pair("ProductName", info.productName);
  // An empty name ends the table, which is where the pair loop in VerQueryValueA stops.
  block += '\0';
  return block;
}

// The block is rebuilt on every call while the machine mutex is held, so the size from
// GetFileVersionInfoSizeA matches what GetFileVersionInfoA copies as long as the entry is not
// changed between the two calls.
bool Lookup(const char* fileName, std::string& block) {
  Machine& m = TheMachine();
  std::lock_guard lock(m.mutex);
  auto it = m.versions.find(KeyOf(fileName));
  if (it == m.versions.end())
    return false;
  block = BlockOf(it->second);
  return true;
}

} // namespace

// Only a null module, the program itself, is answered; any other handle fails with
// ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string name;
  {
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    name = m.moduleFileName;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // At most size - 1 characters are copied, and a zero always follows; with a 10-character name
  // and size 5, four characters are copied and the call returns 5 with ERROR_INSUFFICIENT_BUFFER.
  std::size_t n = std::min<std::size_t>(name.size(), size - 1);
  std::memcpy(fileName, name.data(), n);
  fileName[n] = '\0';
  if (n < name.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  // When the whole name fits, the count excludes the terminating zero.
  return DWORD(n);
}

// The handle is always set to zero; an unknown or null name fails with error 1813 and size 0.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) {
  if (handle)
    *handle = 0;
  std::string block;
  if (!fileName || !Lookup(fileName, block)) {
    SetLastError(1813); // ERROR_RESOURCE_TYPE_NOT_FOUND
    return 0;
  }
  return DWORD(block.size());
}

// The handle argument is not used; the caller's buffer must hold the whole block, or nothing is
// copied.
BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD length, void* data) {
  std::string block;
  if (!fileName || !data || !Lookup(fileName, block)) {
    SetLastError(1813);
    return 0;
  }
  if (length < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, block.data(), block.size());
  return 1;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length) {
  if (!block || !subBlock || !buffer || std::memcmp(block, kMagic, 4) != 0)
    return 0;
  const char* bytes = static_cast<const char*>(block);
  std::string query(subBlock);
  // The fixed information is returned as a pointer into the caller's own block, not a copy.
  if (query == "\\" || query.empty()) {
    *buffer = const_cast<char*>(bytes + kFixedOffset);
    if (length)
      *length = UINT(sizeof(VS_FIXEDFILEINFO));
    return 1;
  }
  if (query == "\\VarFileInfo\\Translation") {
    // Static, so the pointer handed out stays valid after the call returns.
    static const DWORD translation = kTranslation;
    *buffer = const_cast<DWORD*>(&translation);
    if (length)
      *length = sizeof translation;
    return 1;
  }
  const std::string prefix = "\\StringFileInfo\\040904E4\\";
  // The prefix is matched without regard to case, and the query must be longer than it, so a bare
  // prefix with no value name fails.
  if (query.size() <= prefix.size() || ::strncasecmp(query.c_str(), prefix.c_str(), prefix.size()) != 0)
    return 0;
  std::string name = query.substr(prefix.size());
  // Each p is a name and its value starts after the name's zero; the reported length counts the
  // value's terminating zero.
  for (const char* p = bytes + kPairsOffset; *p;) {
    const char* value = p + std::strlen(p) + 1;
    if (::strcasecmp(p, name.c_str()) == 0) {
      *buffer = const_cast<char*>(value);
      if (length)
        *length = UINT(std::strlen(value) + 1);
      return 1;
    }
    p = value + std::strlen(value) + 1;
  }
  return 0;
}

} // namespace platform
