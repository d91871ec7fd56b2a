// The running program's file name and the version resource of a program file.
#pragma once

#include "platform/Types.h"

namespace platform {

struct VS_FIXEDFILEINFO {
  DWORD dwSignature; // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS; // major << 16 | minor
  DWORD dwFileVersionLS; // release << 16 | build
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

// module null: the running program. Answers the length copied, or size when truncated, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// 0 when the file has no version information.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD length, void* data);
// subBlock "\" gives the VS_FIXEDFILEINFO; "\StringFileInfo\<lang><cp>\<name>" a zero-terminated text.
// *buffer points into block.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length);

} // namespace platform
