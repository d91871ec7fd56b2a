// The run-time library helpers: formatting, numbers, error texts, file tests and names,
// case, and dates.
#include "classlib/SysUtils.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Time.h"

void Abort() { throw EAbort("Operation aborted"); }

AnsiString FormatV(const char* format, std::va_list args) {
  // Tries a 256-byte stack buffer first and allocates only when the result is longer.
  char small[256];
  std::va_list copy;
  // vsnprintf consumes a va_list, so the first attempt uses a copy and the second pass can still
  // use args.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A negative result means a formatting error and yields an empty string.
  if (n < 0)
    return AnsiString();
  // n excludes the terminating null, so 255 characters still fit; a 300-character result gives n =
  // 300 and a retry with a 301-byte vector.
  if (std::size_t(n) < sizeof small)
    return AnsiString(small, std::size_t(n));
  std::vector<char> big(std::size_t(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return AnsiString(big.data(), std::size_t(n));
}

AnsiString Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  AnsiString text = FormatV(format, args);
  va_end(args);
  return text;
}

AnsiString IntToStr(int value) { return std::to_string(value); }
AnsiString IntToStr(Int64 value) { return std::to_string(value); }

AnsiString IntToHex(Int64 value, int digits) {
  char buffer[32];
  // digits is a minimum width padded with zeros; a negative value prints as its 64-bit
  // two's-complement pattern, so IntToHex(-1, 4) gives sixteen F digits.
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

namespace {

// Decimal with an optional sign, or hexadecimal after "$" or "0x"; blanks around allowed.
bool ParseInteger(const AnsiString& text, Int64& value) {
  // Blanks around the number are dropped by Trim but not those between sign and digits, so "- 5"
  // fails.
  AnsiString t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  // The sign comes before any hex prefix, so "-$1F" parses as -31.
  if (i < t.size() && (t[i] == '-' || t[i] == '+'))
    negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Empty text, a lone sign or a lone prefix has no digits and fails.
  if (i >= t.size())
    return false;
  unsigned long long result = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    // 99 marks any other character and exceeds every base; letters a to f also fail in decimal
    // because their value is at least 10.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= base)
      return false;
    // Checked before multiplying so that result * base + digit stays within 64 unsigned bits;
    // anything larger fails instead of wrapping.
    if (result > (ULLONG_MAX - unsigned(digit)) / unsigned(base))
      return false;
    result = result * unsigned(base) + unsigned(digit);
  }
  // Decimal values must fit Int64 with one more allowed on the negative side: -9223372036854775808
  // parses, 9223372036854775808 fails. Hexadecimal is limited only to 64 bits.
  if (base == 10 && result > (negative ? 9223372036854775808ULL : 9223372036854775807ULL))
    return false;
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 causes no signed overflow.
  value = negative ? Int64(0 - result) : Int64(result);
  return true;
}

} // namespace

int StrToInt(const AnsiString& text) {
  Int64 value = 0;
  // Only values in int range pass; anything else, a valid 64-bit number included, throws
  // EConvertError quoting the original text.
  if (!ParseInteger(text, value) || value < INT_MIN || value > INT_MAX)
    throw EConvertError(Format("'%s' is not a valid integer value", text.c_str()));
  return int(value);
}

int StrToIntDef(const AnsiString& text, int defaultValue) {
  Int64 value = 0;
  // The same tests as StrToInt, but failure returns defaultValue instead of throwing.
  if (!ParseInteger(text, value) || value < INT_MIN || value > INT_MAX)
    return defaultValue;
  return int(value);
}

Int64 StrToInt64Def(const AnsiString& text, Int64 defaultValue) {
  Int64 value = 0;
  // The full Int64 range is accepted, with no int limit.
  return ParseInteger(text, value) ? value : defaultValue;
}

AnsiString SysErrorMessage(unsigned errorCode) {
  // Fixed English texts for a set of codes; any other code, such as 7, gives "System error.  Code:
  // 7.".
  switch (errorCode) {
  case 0: return "The operation completed successfully.";
  case 1: return "Incorrect function.";
  case 2: return "The system cannot find the file specified.";
  case 3: return "The system cannot find the path specified.";
  case 4: return "The system cannot open the file.";
  case 5: return "Access is denied.";
  case 6: return "The handle is invalid.";
  case 8: return "Not enough memory resources are available to process this command.";
  case 15: return "The system cannot find the drive specified.";
  case 17: return "The system cannot move the file to a different disk drive.";
  case 18: return "There are no more files.";
  case 19: return "The media is write protected.";
  case 21: return "The device is not ready.";
  case 29: return "The system cannot write to the specified device.";
  case 30: return "The system cannot read from the specified device.";
  case 31: return "A device attached to the system is not functioning.";
  case 32: return "The process cannot access the file because it is being used by another process.";
  case 33: return "The process cannot access the file because another process has locked a portion of the file.";
  case 38: return "Reached the end of the file.";
  case 39: return "The disk is full.";
  case 53: return "The network path was not found.";
  case 80: return "The file exists.";
  case 87: return "The parameter is incorrect.";
  case 112: return "There is not enough space on the disk.";
  case 122: return "The data area passed to a system call is too small.";
  case 123: return "The filename, directory name, or volume label syntax is incorrect.";
  case 145: return "The directory is not empty.";
  case 183: return "Cannot create a file when that file already exists.";
  case 206: return "The filename or extension is too long.";
  case 267: return "The directory name is invalid.";
  default: return Format("System error.  Code: %u.", errorCode);
  }
}

void RaiseLastOSError() {
  unsigned code = platform::GetLastError();
  // Code 0 means no error was recorded, so a generic EOSError is thrown without consulting the
  // text table.
  if (code == 0)
    throw EOSError("A call to an OS function failed", 0);
  // The message puts the code and its text on two lines, and the code is also stored in the
  // exception.
  throw EOSError(Format("System Error.  Code: %u.\n%s", code, SysErrorMessage(code).c_str()), code);
}

bool FileExists(const AnsiString& fileName) {
  // INVALID_FILE_ATTRIBUTES covers missing paths and failed lookups; a directory does not count as
  // a file.
  platform::DWORD a = platform::GetFileAttributesA(fileName.c_str());
  return a != platform::INVALID_FILE_ATTRIBUTES && !(a & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const AnsiString& directory) {
  platform::DWORD a = platform::GetFileAttributesA(directory.c_str());
  return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const AnsiString& directory) {
  // The trailing backslash is removed first, so "C:\a\" and "C:\a" behave alike.
  AnsiString dir = ExcludeTrailingBackslash(directory);
  if (dir.empty())
    return false;
  // A bare drive such as "C:" is taken as present without a check.
  if (DirectoryExists(dir) || (dir.size() == 2 && dir[1] == ':'))
    return true;
  // Parents are created first by recursion: "C:\a\b" recurses to "C:\a" and then "C:\", which
  // trims to "C:" and stops; parent != dir ends the recursion when ExtractFileDir cannot shorten
  // the path.
  AnsiString parent = ExtractFileDir(dir);
  if (parent != dir && !parent.empty() && !ForceDirectories(parent))
    return false;
  // A failed create still counts as success if the directory exists by then, for example when it
  // appeared in between.
  return platform::CreateDirectoryA(dir.c_str(), nullptr) != 0 || DirectoryExists(dir);
}

namespace {

// Reads a file byte by byte through a buffer; -1 at its end or on a read failure.
class ByteReader {
public:
  // The reader does not close the handle; ReadFirstLine does.
  explicit ByteReader(platform::HANDLE file) : file_(file) {}
  int Next() {
    // Refills once the buffer is used up; a failed read and a zero-byte read both end the input.
    if (at_ == size_) {
      platform::DWORD got = 0;
      if (!platform::ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr) || got == 0)
        return -1;
      at_ = 0;
      size_ = got;
    }
    // The unsigned cast returns bytes 0x80 to 0xFF as 128 to 255, so they never collide with -1.
    return static_cast<unsigned char>(buffer_[at_++]);
  }

private:
  platform::HANDLE file_;
  // At 64 KiB the object is large, and ReadFirstLine creates it with make_unique.
  char buffer_[65536];
  platform::DWORD at_ = 0, size_ = 0;
};

} // namespace

// Returns false only when the file cannot be opened; an empty file yields true with an empty line,
// and a read error midway reads as the end.
bool ReadFirstLine(const AnsiString& fileName, std::size_t maxChars, AnsiString& line) {
  line.clear();
  platform::HANDLE file = platform::CreateFileA(fileName.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == platform::INVALID_HANDLE_VALUE)
    return false;
  constexpr int kEndOfText = 0x1A;
  auto reader = std::make_unique<ByteReader>(file);
  int c = reader->Next();
  // Stops at maxChars characters, at end of input, at LF or at kEndOfText; none of these stop
  // bytes enter line.
  while (line.size() < maxChars && c >= 0 && c != '\n' && c != kEndOfText) {
    // Reads one byte ahead to tell CR LF from a lone CR, which stays in line: "a\rb\n" yields
    // "a\rb", "ab\r\ncd" yields "ab".
    int next = reader->Next();
    if (c == '\r' && next == '\n')
      break;  // CR LF reads as the line's end
    line += char(c);
    c = next;
  }
  platform::CloseHandle(file);
  return true;
}

AnsiString GetCurrentDir() {
  char buffer[platform::MAX_PATH * 2];
  platform::DWORD n = platform::GetCurrentDirectoryA(sizeof buffer, buffer);
  // GetCurrentDirectory returns 0 on failure and the needed size when the buffer is too small;
  // both give an empty string.
  return n && n < sizeof buffer ? AnsiString(buffer, n) : AnsiString();
}

bool SetCurrentDir(const AnsiString& directory) { return platform::SetCurrentDirectoryA(directory.c_str()) != 0; }

AnsiString ExpandFileName(const AnsiString& fileName) {
  std::vector<char> buffer(platform::MAX_PATH);
  for (;;) {
    platform::DWORD n = platform::GetFullPathNameA(fileName.c_str(), platform::DWORD(buffer.size()), buffer.data(), nullptr);
    // On failure the name comes back unchanged.
    if (n == 0)
      return fileName;
    // A result below the buffer size is the length written; otherwise it is the size needed, and
    // the loop retries with that size.
    if (n < buffer.size())
      return AnsiString(buffer.data(), n);
    buffer.resize(n);
  }
}

namespace {
// Position of the last character found in delimiters, or npos.
std::size_t LastDelimiter(const AnsiString& text, const char* delimiters) { return text.find_last_of(delimiters); }
} // namespace

AnsiString ExtractFilePath(const AnsiString& fileName) {
  // The trailing separator is kept: "C:\dir\file.txt" gives "C:\dir\", "C:file" gives "C:".
  std::size_t i = LastDelimiter(fileName, "\\:");
  return i == AnsiString::npos ? AnsiString() : fileName.substr(0, i + 1);
}

AnsiString ExtractFileDir(const AnsiString& fileName) {
  std::size_t i = LastDelimiter(fileName, "\\:");
  // A name without backslash or colon has no directory.
  if (i == AnsiString::npos)
    return AnsiString();
  // Keep the separator of a root ("C:\", "\").
  if (i > 0 && fileName[i] == '\\' && fileName[i - 1] != '\\' && fileName[i - 1] != ':')
    return fileName.substr(0, i);
  // "C:\dir\file.txt" gives "C:\dir" through the test above, while "C:\file" gives "C:\", "\file"
  // gives "\" and "C:file" gives "C:".
  return fileName.substr(0, i + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
  std::size_t i = LastDelimiter(fileName, "\\:");
  // Everything after the last backslash or colon; a name ending in a separator gives an empty
  // string.
  return i == AnsiString::npos ? fileName : fileName.substr(i + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
  std::size_t i = LastDelimiter(fileName, ".\\:");
  // Searching for '\' and ':' as well keeps dots in directory names out: "C:\a.b\c" has no
  // extension, "x.tar.gz" gives ".gz" with its dot.
  return i != AnsiString::npos && fileName[i] == '.' ? fileName.substr(i) : AnsiString();
}

AnsiString ExtractFileDrive(const AnsiString& fileName) {
  // "C:\x" gives "C:".
  if (fileName.size() >= 2 && fileName[1] == ':')
    return fileName.substr(0, 2);
  // UNC names give "\\server\share", or the whole name when the share ends it; "\\server" alone
  // gives an empty string.
  if (fileName.size() >= 2 && fileName[0] == '\\' && fileName[1] == '\\') {
    std::size_t server = fileName.find('\\', 2);
    if (server == AnsiString::npos)
      return AnsiString();
    std::size_t share = fileName.find('\\', server + 1);
    return fileName.substr(0, share);
  }
  return AnsiString();
}

AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension) {
  std::size_t i = LastDelimiter(fileName, ".\\:");
  // The last extension and its dot are replaced by extension as given: "a.txt" with ".bak" gives
  // "a.bak"; a name without one gets extension appended, and an empty extension strips it.
  if (i == AnsiString::npos || fileName[i] != '.')
    return fileName + extension;
  return fileName.substr(0, i) + extension;
}

AnsiString IncludeTrailingBackslash(const AnsiString& path) {
  // Adds at most one backslash; an empty path becomes "\".
  return !path.empty() && path.back() == '\\' ? path : path + "\\";
}

AnsiString ExcludeTrailingBackslash(const AnsiString& path) {
  // Removes only one backslash, so "C:\" gives "C:".
  return !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
}

AnsiString UpperCase(const AnsiString& text) {
  AnsiString r = text;
  // Only ASCII letters change; other bytes stay as they are.
  for (char& c : r)
    if (c >= 'a' && c <= 'z')
      c = char(c - 32);
  return r;
}

AnsiString LowerCase(const AnsiString& text) {
  AnsiString r = text;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z')
      c = char(c + 32);
  return r;
}

// Converts in place with the platform's locale-aware mapping, so letters beyond ASCII change too;
// an empty string skips the call.
AnsiString AnsiUpperCase(const AnsiString& text) {
  AnsiString r = text;
  if (!r.empty())
    platform::CharUpperBuffA(r.data(), platform::DWORD(r.size()));
  return r;
}

AnsiString AnsiLowerCase(const AnsiString& text) {
  AnsiString r = text;
  if (!r.empty())
    platform::CharLowerBuffA(r.data(), platform::DWORD(r.size()));
  return r;
}

int CompareStr(const AnsiString& a, const AnsiString& b) {
  // std::string compares bytes as unsigned values; the sign is reduced to -1, 0 or 1.
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Case-insensitive for ASCII only: "abc" and "ABC" give 0, but letters beyond ASCII must match
// exactly.
int CompareText(const AnsiString& a, const AnsiString& b) { return CompareStr(UpperCase(a), UpperCase(b)); }
// UpperCase keeps lengths, so texts of unequal length never compare equal and the size check only
// skips work.
bool SameText(const AnsiString& a, const AnsiString& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int AnsiCompareText(const AnsiString& a, const AnsiString& b) {
  // Locale-aware and case-insensitive, with CompareString's 1, 2, 3 mapped to -1, 0, 1.
  return platform::CompareStringA(platform::LOCALE_USER_DEFAULT, platform::NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                                  int(b.size())) - 2;
}

bool AnsiSameText(const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) == 0; }

AnsiString Trim(const AnsiString& text) { return TrimLeft(TrimRight(text)); }

AnsiString TrimLeft(const AnsiString& text) {
  std::size_t i = 0;
  // Space and every control byte up to 0x20 count as blank; the unsigned cast keeps bytes from
  // 0x80 upward.
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
    ++i;
  return text.substr(i);
}

AnsiString TrimRight(const AnsiString& text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ')
    --n;
  return text.substr(0, n);
}

WideString AnsiToWide(const AnsiString& text) { return platform::AnsiToWide(text); }
AnsiString WideToAnsi(const WideString& text) { return platform::WideToAnsi(text); }
WideString Utf8ToWide(const AnsiString& text) { return platform::Utf8ToWide(text); }
AnsiString WideToUtf8(const WideString& text) { return platform::WideToUtf8(text); }

// Wide counterparts of AnsiUpperCase and AnsiLowerCase, converting in place.
WideString WideUpperCase(const WideString& text) {
  WideString r = text;
  if (!r.empty())
    platform::CharUpperBuffW(r.data(), platform::DWORD(r.size()));
  return r;
}

WideString WideLowerCase(const WideString& text) {
  WideString r = text;
  if (!r.empty())
    platform::CharLowerBuffW(r.data(), platform::DWORD(r.size()));
  return r;
}

// ---------------------------------------------------------------------------------------
// Dates

namespace {

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12.
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days from 0001-01-01 to the date.
long long DayNumber(int year, int month, int day) {
  // Leap days of all complete years follow the Gregorian rule back to year 1, so DayNumber(1, 1,
  // 1) is 0.
  long long y = year - 1;
  long long n = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m)
    n += DaysInMonth(year, m);
  return n + day - 1;
}

// TDateTime counts days from 1899-12-30, so that day encodes as 0 and 1900-01-01 as 2.
const long long kDateTimeDay0 = DayNumber(1899, 12, 30);

} // namespace

TDateTime EncodeDate(Word year, Word month, Word day) {
  // Years 1 to 9999 and real calendar days only, so 29 February passes only in leap years.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  return double(DayNumber(year, month, day) - kDateTimeDay0);
}

TDateTime EncodeTime(Word hour, Word minute, Word second, Word millisecond) {
  if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000)
    throw EConvertError("Invalid argument to time encode");
  // The time is a fraction of a day: 12:00 gives 0.5, 06:00 gives 0.25.
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

void DecodeDate(TDateTime value, Word& year, Word& month, Word& day) {
  // floor drops the time; a year has at most 366 days, so n / 366 + 1 never overshoots and the
  // loop only steps forward.
  long long n = (long long)std::floor(value) + kDateTimeDay0;
  int y = int(n / 366) + 1;
  while (DayNumber(y + 1, 1, 1) <= n)
    ++y;
  // Whole months are then subtracted from the rest, so 2.75 decodes to 1900-01-01.
  long long rest = n - DayNumber(y, 1, 1);
  int m = 1;
  while (rest >= DaysInMonth(y, m))
    rest -= DaysInMonth(y, m++);
  year = Word(y);
  month = Word(m);
  day = Word(rest + 1);
}

void DecodeTime(TDateTime value, Word& hour, Word& minute, Word& second, Word& millisecond) {
  // floor takes the fraction upward for negative values: -0.25 gives 0.75, which decodes as 18:00.
  double fraction = value - std::floor(value);
  long long ms = (long long)std::llround(fraction * 86400000.0);
  // A fraction rounding up to a whole day is held at 23:59:59.999 instead of 24:00.
  if (ms >= 86400000)
    ms = 86399999;
  hour = Word(ms / 3600000);
  minute = Word(ms / 60000 % 60);
  second = Word(ms / 1000 % 60);
  millisecond = Word(ms % 1000);
}

TDateTime Now() {
  platform::SYSTEMTIME t{};
  // Local time, not UTC.
  platform::GetLocalTime(&t);
  return EncodeDate(t.wYear, t.wMonth, t.wDay) + EncodeTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// floor keeps the day and drops the time of day.
TDateTime Date() { return std::floor(Now()); }

AnsiString FormatDateTime(const AnsiString& format, TDateTime value) {
  Word year, month, day, hour, minute, second, ms;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, ms);
  AnsiString out;
  bool afterHour = false; // "m" right after an hour specifier means minutes
  std::size_t i = 0;
  // Counts how often letter c repeats from position i, ignoring ASCII case, so "YYyy" is a run of
  // four.
  auto run = [&](char c) {
    std::size_t n = 0;
    while (i + n < format.size() && (format[i + n] | 0x20) == c)
      ++n;
    return n;
  };
  while (i < format.size()) {
    char c = format[i];
    char lower = char(c | 0x20);
    // Text in single or double quotes is copied without the quotes; an unclosed quote copies to
    // the end.
    if (c == '"' || c == '\'') {
      std::size_t end = format.find(c, i + 1);
      if (end == AnsiString::npos)
        end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    std::size_t n = (lower >= 'a' && lower <= 'z') ? run(lower) : 0;
    if (lower == 'y' && n) {
      // One or two y give a two-digit year, three or more give four digits.
      out += n <= 2 ? Format("%02d", year % 100) : Format("%04d", year);
    } else if (lower == 'm' && n) {
      // m means minutes only right after an h run; otherwise it is the month, with two or more m
      // giving two digits.
      int v = afterHour ? minute : month;
      out += n >= 2 ? Format("%02d", v) : Format("%d", v);
    } else if (lower == 'd' && n) {
      out += n >= 2 ? Format("%02d", day) : Format("%d", day);
    } else if (lower == 'h' && n) {
      out += n >= 2 ? Format("%02d", hour) : Format("%d", hour);
      // The hour branch skips the reset below, and literal characters such as ':' leave afterHour
      // set too, so "hh:mm" prints 09:05; any other specifier clears it.
      afterHour = true;
      i += n;
      continue;
    } else if (lower == 'n' && n) {
      out += n >= 2 ? Format("%02d", minute) : Format("%d", minute);
    } else if (lower == 's' && n) {
      out += n >= 2 ? Format("%02d", second) : Format("%d", second);
    } else if (lower == 'z' && n) {
      // z gives milliseconds, padded to three digits when written zzz or longer.
      out += n >= 3 ? Format("%03d", ms) : Format("%d", ms);
    } else {
      // Any other character, unsupported letters included, is copied one at a time.
      out += c;
      i += 1;
      continue;
    }
    afterHour = false;
    i += n;
  }
  return out;
}
