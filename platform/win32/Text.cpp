// Code pages and case on Windows: the system's own.
#include "platform/Text.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

UINT GetACP() { return ::GetACP(); }
UINT GetOEMCP() { return ::GetOEMCP(); }

// Only the wide buffer needs W; the narrow text and the counts pass through as they are.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int count, WCHAR* wide, int wideCount) {
  return ::MultiByteToWideChar(codePage, flags, text, count, W(wide), wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideCount, char* text, int count,
                        const char* defaultChar, BOOL* usedDefaultChar) {
  // UTF-8 takes neither a default character nor its flag.
  if (codePage == 65001)
    return ::WideCharToMultiByte(codePage, flags, W(wide), wideCount, text, count, nullptr, nullptr);
  // For every other code page the default character and its flag are passed on as given.
  return ::WideCharToMultiByte(codePage, flags, W(wide), wideCount, text, count, defaultChar, usedDefaultChar);
}

BOOL CharToOemBuffA(const char* source, char* target, DWORD length) { return ::CharToOemBuffA(source, target, length); }
BOOL OemToCharBuffA(const char* source, char* target, DWORD length) { return ::OemToCharBuffA(source, target, length); }
// These convert in place, with the length counted in characters, and return the system's count.
DWORD CharLowerBuffW(WCHAR* text, DWORD length) { return ::CharLowerBuffW(W(text), length); }
DWORD CharUpperBuffW(WCHAR* text, DWORD length) { return ::CharUpperBuffW(W(text), length); }
DWORD CharLowerBuffA(char* text, DWORD length) { return ::CharLowerBuffA(text, length); }
DWORD CharUpperBuffA(char* text, DWORD length) { return ::CharUpperBuffA(text, length); }

// The locale, flags and counts pass through unchanged, so a count of -1 means a zero-terminated
// string as in the system call.
int CompareStringA(LCID locale, DWORD flags, const char* a, int countA, const char* b, int countB) {
  return ::CompareStringA(locale, flags, a, countA, b, countB);
}
int CompareStringW(LCID locale, DWORD flags, const WCHAR* a, int countA, const WCHAR* b, int countB) {
  return ::CompareStringW(locale, flags, W(a), countA, W(b), countB);
}

} // namespace platform
