// Code pages of the stand-in: ANSI 1252, OEM 850 and UTF-8, implemented here; case mapping
// and comparison through the C.UTF-8 locale's wide-character tables.
#include "platform/Text.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <vector>

#include "platform/Files.h"

namespace platform {
namespace {

// Bytes 0x80 to 0xFF. The five bytes that 1252 leaves undefined map to the C1 controls of the
// same value, as Windows does, so every byte survives a round trip.
constexpr char16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// Same layout as the 1252 table: entry i is the UTF-16 unit of byte 0x80 + i.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// GetACP and GetOEMCP report these two, and PageFor maps them to the tables above.
constexpr UINT kAnsiPage = 1252;
constexpr UINT kOemPage = 850;

// One single-byte page: its table and the reverse map built on first use.
struct BytePage {
  // Points at one of the 128-entry tables above, which it does not own.
  const char16_t* high;
  std::vector<int> reverse; // 65536 entries: byte or -1

  // Bytes below 0x80 map to themselves; if two high bytes shared a unit the later byte would win,
  // and a unit in no entry stays -1 so conversions see it has no byte.
  explicit BytePage(const char16_t* table) : high(table), reverse(65536, -1) {
    for (int b = 0; b < 128; ++b)
      reverse[std::size_t(b)] = b;
    for (int b = 0; b < 128; ++b)
      reverse[table[b]] = 128 + b;
  }
  // Example: byte 0x41 stays U+0041, while byte 0x80 + i reads entry i of the table.
  char16_t ToWide(unsigned char b) const { return b < 128 ? char16_t(b) : high[b - 128]; }
  int ToByte(char16_t c) const { return reverse[c]; }
};

// Both pages are function-local statics, each built once at its first use; any code page not
// listed here, CP_UTF8 included, gives null, so callers test IsUtf8 first.
const BytePage* PageFor(UINT codePage) {
  static const BytePage ansi(kCp1252High);
  static const BytePage oem(kCp850High);
  if (codePage == CP_ACP || codePage == kAnsiPage || codePage == 3 /* CP_THREAD_ACP */)
    return &ansi;
  if (codePage == CP_OEMCP || codePage == kOemPage)
    return &oem;
  return nullptr;
}

bool IsUtf8(UINT codePage) { return codePage == CP_UTF8; }

// Decodes UTF-8 into UTF-16; an invalid sequence gives U+FFFD (or fails when strict).
bool DecodeUtf8(const unsigned char* s, std::size_t n, std::u16string& out, bool strict) {
  // The lead byte sets how many continuation bytes follow and which of its low bits start the code
  // point; bytes 0x80 to 0xC1 get -1 and are always invalid.
  std::size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out.push_back(char16_t(c));
      ++i;
      continue;
    }
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    unsigned cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0 && i + std::size_t(extra) < n + 1;
    // Each continuation byte must be 10xxxxxx and inside the input, and adds its six low bits; for
    // example E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + std::size_t(k) >= n || (s[i + std::size_t(k)] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + std::size_t(k)] & 0x3F);
    }
    // Three-byte forms below 0x800 or in the surrogate range, and four-byte forms below 0x10000 or
    // above 0x10FFFF, are refused; two-byte overlong forms are already excluded by requiring a
    // lead of at least 0xC2.
    if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    // Non-strict recovery emits one U+FFFD for the bad lead and skips the continuation bytes after
    // it, so one broken sequence gives one replacement.
    if (!ok) {
      if (strict)
        return false;
      out.push_back(u'\uFFFD');
      ++i;
      while (i < n && (s[i] & 0xC0) == 0x80)
        ++i;
      continue;
    }
    // Code points above 0xFFFF become a surrogate pair; for example 0x1F600 gives D83D then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += std::size_t(extra) + 1;
  }
  return true;
}

// A high surrogate followed by a low one is joined first; for example D83D DE00 gives 0x1F600 and
// the four bytes F0 9F 98 80.
void EncodeUtf8(const char16_t* w, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned cp = w[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD; // an unpaired surrogate
    }
    // Example: U+20AC is below 0x10000 and takes the three-byte branch, giving E2 82 AC.
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
}

// Made once and covering only character classes; when C.UTF-8 cannot be created the plain C locale
// is used instead.
locale_t WideLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return locale;
}

// ASCII is mapped directly and surrogate halves are left as they are, since a lone half has no
// case; a mapping that would leave the 16-bit range keeps the original unit.
char16_t LowerUnit(char16_t c) {
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
  if (c >= 0xD800 && c < 0xE000)
    return c;
  wint_t r = towlower_l(wint_t(c), WideLocale());
  return r < 0x10000 ? char16_t(r) : c;
}

char16_t UpperUnit(char16_t c) {
  if (c < 0x80)
    return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
  if (c >= 0xD800 && c < 0xE000)
    return c;
  wint_t r = towupper_l(wint_t(c), WideLocale());
  return r < 0x10000 ? char16_t(r) : c;
}

// A negative count means a terminated string and includes the terminator; for example "ab" with -1
// gives 3, so the converted output also ends in a terminator.
std::size_t Length(const char* s, int count) { return count < 0 ? std::strlen(s) + 1 : std::size_t(count); }
std::size_t Length(const WCHAR* s, int count) {
  if (count >= 0)
    return std::size_t(count);
  std::size_t n = 0;
  while (s[n])
    ++n;
  return n + 1;
}

} // namespace

UINT GetACP() { return kAnsiPage; }
UINT GetOEMCP() { return kOemPage; }

// Flags other than MB_ERR_INVALID_CHARS are ignored, and that flag matters only for UTF-8, since
// every byte of both single-byte pages has a unit.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int count, WCHAR* wide, int wideCount) {
  if (!text || count == 0 || wideCount < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = Length(text, count);
  std::u16string out;
  out.reserve(n);
  if (IsUtf8(codePage)) {
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), n, out, (flags & MB_ERR_INVALID_CHARS) != 0)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else if (const BytePage* page = PageFor(codePage)) {
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(page->ToWide(static_cast<unsigned char>(text[i])));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A wideCount of 0 asks only for the size; a buffer that is too small gets
  // ERROR_INSUFFICIENT_BUFFER and is left unwritten.
  if (wideCount == 0)
    return int(out.size());
  if (out.size() > std::size_t(wideCount)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), wide);
  return int(out.size());
}

// Flags are ignored; defaultChar and usedDefaultChar apply only to the single-byte pages, since
// UTF-8 encodes every unit, turning unpaired surrogates into U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* wide, int wideCount, char* text, int count,
                        const char* defaultChar, BOOL* usedDefaultChar) {
  if (!wide || wideCount == 0 || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = Length(wide, wideCount);
  std::string out;
  out.reserve(n);
  bool usedDefault = false;
  if (IsUtf8(codePage)) {
    EncodeUtf8(wide, n, out);
  } else if (const BytePage* page = PageFor(codePage)) {
    // Without defaultChar, '?' takes the place of each unit the page lacks.
    char fallback = defaultChar ? *defaultChar : '?';
    for (std::size_t i = 0; i < n; ++i) {
      int b = page->ToByte(wide[i]);
      if (b < 0) {
        usedDefault = true;
        out.push_back(fallback);
        // A surrogate pair is one character: one default character for both halves.
        if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
          ++i;
      } else {
        out.push_back(char(b));
      }
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Set before the size check, so a size query with count 0 also reports whether a default was
  // needed.
  if (usedDefaultChar)
    *usedDefaultChar = usedDefault ? 1 : 0;
  if (count == 0)
    return int(out.size());
  if (out.size() > std::size_t(count)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(text, out.data(), out.size());
  return int(out.size());
}

namespace {
// Converts byte by byte through UTF-16; a byte whose character the target page lacks becomes '?'.
// The length is in bytes and no terminator is added.
BOOL Recode(const BytePage& from, const BytePage& to, const char* source, char* target, DWORD length) {
  if (!source || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (DWORD i = 0; i < length; ++i) {
    int b = to.ToByte(from.ToWide(static_cast<unsigned char>(source[i])));
    target[i] = b < 0 ? '?' : char(b);
  }
  return 1;
}
} // namespace

// PageFor returns a page for both CP_ACP and CP_OEMCP, so both references are always bound.
BOOL CharToOemBuffA(const char* source, char* target, DWORD length) {
  return Recode(*PageFor(CP_ACP), *PageFor(CP_OEMCP), source, target, length);
}

BOOL OemToCharBuffA(const char* source, char* target, DWORD length) {
  return Recode(*PageFor(CP_OEMCP), *PageFor(CP_ACP), source, target, length);
}

// Maps each unit in place and returns the length unchanged; halves of surrogate pairs are left as
// they are.
DWORD CharLowerBuffW(WCHAR* text, DWORD length) {
  for (DWORD i = 0; i < length; ++i)
    text[i] = LowerUnit(text[i]);
  return length;
}

DWORD CharUpperBuffW(WCHAR* text, DWORD length) {
  for (DWORD i = 0; i < length; ++i)
    text[i] = UpperUnit(text[i]);
  return length;
}

namespace {
// Maps each byte through its 1252 character; when the mapped character has no 1252 byte the
// original byte is kept. For example 'a' becomes 'A' under UpperUnit.
DWORD MapAnsi(char* text, DWORD length, char16_t (*map)(char16_t)) {
  const BytePage& page = *PageFor(CP_ACP);
  for (DWORD i = 0; i < length; ++i) {
    int b = page.ToByte(map(page.ToWide(static_cast<unsigned char>(text[i]))));
    if (b >= 0)
      text[i] = char(b);
  }
  return length;
}
} // namespace

DWORD CharLowerBuffA(char* text, DWORD length) { return MapAnsi(text, length, LowerUnit); }
DWORD CharUpperBuffA(char* text, DWORD length) { return MapAnsi(text, length, UpperUnit); }

// A negative count measures up to the terminator, which is then left out of the comparison.
int CompareStringW(LCID, DWORD flags, const WCHAR* a, int countA, const WCHAR* b, int countB) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t na = countA < 0 ? Length(a, -1) - 1 : std::size_t(countA);
  std::size_t nb = countB < 0 ? Length(b, -1) - 1 : std::size_t(countB);
  // Dictionary order: letters compare without case first; only equal texts are ordered by
  // case, lower case first, unless case is ignored.
  std::size_t n = std::min(na, nb);
  // Example: "apple" against "Banana" compares 'a' with 'b' and gives less, while a plain unit
  // comparison would put 'B' first.
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = LowerUnit(a[i]), y = LowerUnit(b[i]);
    if (x != y)
      return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  // A proper prefix sorts first, whatever its case.
  if (na != nb)
    return na < nb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  if (flags & NORM_IGNORECASE)
    return CSTR_EQUAL;
  // Only texts that differ just by case reach this loop; the first differing unit decides, and the
  // text whose unit is lower case sorts first, so "abc" is less than "Abc".
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i])
      continue;
    bool lowerA = LowerUnit(a[i]) == a[i];
    return lowerA ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  return CSTR_EQUAL;
}

// Both texts are converted with AnsiToWide and compared as UTF-16, so the ordering is that of
// CompareStringW.
int CompareStringA(LCID locale, DWORD flags, const char* a, int countA, const char* b, int countB) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t na = countA < 0 ? std::strlen(a) : std::size_t(countA);
  std::size_t nb = countB < 0 ? std::strlen(b) : std::size_t(countB);
  std::u16string wa = AnsiToWide(std::string_view(a, na));
  std::u16string wb = AnsiToWide(std::string_view(b, nb));
  return CompareStringW(locale, flags, wa.data(), int(wa.size()), wb.data(), int(wb.size()));
}

} // namespace platform
