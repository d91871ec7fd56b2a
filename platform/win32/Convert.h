// Internal to the Windows backend: the platform layer's types over the system's. Include the
// platform headers first, then this file (it includes <windows.h>).
#pragma once

#include "platform/Types.h"

#include <windows.h>

namespace platform::win32 {

// These checks make the reinterpret_casts below reinterpret only types of the same size; a layout
// change in platform/Types.h stops the build here instead of corrupting memory.
static_assert(sizeof(wchar_t) == sizeof(platform::WCHAR), "wide characters are UTF-16 units");
static_assert(sizeof(::DWORD) == sizeof(platform::DWORD));
static_assert(sizeof(::BOOL) == sizeof(platform::BOOL));
static_assert(sizeof(::LONG) == sizeof(platform::LONG));
static_assert(sizeof(::FILETIME) == sizeof(platform::FILETIME));
static_assert(sizeof(::SYSTEMTIME) == sizeof(platform::SYSTEMTIME));
static_assert(sizeof(::WIN32_FIND_DATAA) == sizeof(platform::WIN32_FIND_DATAA));
static_assert(sizeof(::WIN32_FIND_DATAW) == sizeof(platform::WIN32_FIND_DATAW));
// Equal sizes alone would not catch a shifted field, so the offset of the name array is checked
// too.
static_assert(offsetof(::WIN32_FIND_DATAW, cFileName) == offsetof(platform::WIN32_FIND_DATAW, cFileName));

// A null pointer stays null through each of these casts, so optional arguments can be passed
// straight through.
inline const wchar_t* W(const platform::WCHAR* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(platform::WCHAR* text) { return reinterpret_cast<wchar_t*>(text); }
inline ::DWORD* D(platform::DWORD* value) { return reinterpret_cast<::DWORD*>(value); }
inline ::FILETIME* FT(platform::FILETIME* t) { return reinterpret_cast<::FILETIME*>(t); }
inline const ::FILETIME* FT(const platform::FILETIME* t) { return reinterpret_cast<const ::FILETIME*>(t); }
inline ::SYSTEMTIME* ST(platform::SYSTEMTIME* t) { return reinterpret_cast<::SYSTEMTIME*>(t); }
inline const ::SYSTEMTIME* ST(const platform::SYSTEMTIME* t) { return reinterpret_cast<const ::SYSTEMTIME*>(t); }
// HKEY is converted one way only, while HMODULE has both directions because LoadLibraryA returns
// one and the other calls take one.
inline ::HKEY K(platform::HKEY key) { return reinterpret_cast<::HKEY>(key); }
inline ::HMODULE M(platform::HMODULE module) { return reinterpret_cast<::HMODULE>(module); }
inline platform::HMODULE M(::HMODULE module) { return reinterpret_cast<platform::HMODULE>(module); }

} // namespace platform::win32
