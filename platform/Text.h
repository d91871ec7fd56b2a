// Code pages and case: conversions between 8-bit code pages and UTF-16, the ANSI/OEM pair,
// locale-aware case mapping and comparison. The Linux stand-in implements the ANSI page 1252,
// the OEM page 850 and UTF-8 itself; Windows uses the system's pages.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

namespace platform {

UINT GetACP();
UINT GetOEMCP();

// The Win32 contract: count -1 means zero-terminated (the terminator is converted too);
// an output size of 0 asks for the length needed. A character the target page lacks becomes
// its default character ('?' unless defaultChar is given) and sets *usedDefaultChar.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int count, WCHAR* wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* text, int count,
                        const char* defaultChar, BOOL* usedDefaultChar);
// ANSI to OEM and back, length bytes (source and target may be the same buffer).
BOOL CharToOemBuffA(const char* source, char* target, DWORD length);
BOOL OemToCharBuffA(const char* source, char* target, DWORD length);

// In-place case mapping of length units; answers length.
DWORD CharLowerBuffW(WCHAR* text, DWORD length);
DWORD CharUpperBuffW(WCHAR* text, DWORD length);
DWORD CharLowerBuffA(char* text, DWORD length);
DWORD CharUpperBuffA(char* text, DWORD length);
// Answers CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 on failure. count -1: zero-terminated.
int CompareStringA(LCID locale, DWORD flags, const char* a, int countA, const char* b, int countB);
int CompareStringW(LCID locale, DWORD flags, const WCHAR* a, int countA, const WCHAR* b, int countB);

// Whole-string helpers over the calls above.
std::u16string AnsiToWide(std::string_view text, UINT codePage = CP_ACP);
std::string WideToAnsi(std::u16string_view text, UINT codePage = CP_ACP);
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

} // namespace platform
