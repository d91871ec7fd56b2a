// Time of the stand-in: the host's clock and time zone (or a fixed clock tests set), and the
// FILETIME, SYSTEMTIME and DOS date/time conversions.
#include "platform/Time.h"

#include <ctime>

#include "platform/Files.h"
#include "platform/posix/Machine.h"

namespace platform {

using namespace posix;

namespace {

// FILETIME counts 100-nanosecond ticks, so one second is ten million of them.
constexpr long long kTicksPerSecond = 10000000LL;
constexpr long long kUnixEpochSeconds = 11644473600LL; // 1601-01-01 to 1970-01-01

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counting years from March puts any leap day at the end of the year; for year 1970, month 3,
  // day 1: y stays 1970, era 4, yoe 370, doy 0, doe 135139, and 584388 + 135139 - 719468 gives 59.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year; for example 59 gives year 1970,
// month 3, day 1.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (long long)yoe + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Checks the fields the FILETIME conversion needs; wDayOfWeek is not checked, and February 29
// passes only in leap years.
bool ValidSystemTime(const SYSTEMTIME& t) {
  static const unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1)
    return false;
  bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  unsigned limit = t.wMonth == 2 && !leap ? 28 : days[t.wMonth - 1];
  return t.wDay <= limit && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Seconds east of UTC of the host's time zone at a UTC instant, or for a local time.
long UtcOffsetAt(time_t utc) {
  // tm_gmtoff includes any daylight saving in force at that instant.
  struct tm local {};
  ::localtime_r(&utc, &local);
  return local.tm_gmtoff;
}

// Sub-second ticks are dropped.
long long UnixSecondsOf(const FILETIME& t) { return (long long)(FileTimeValue(t) / kTicksPerSecond) - kUnixEpochSeconds; }

// A result before 1601 is clamped to tick 0.
FILETIME Shifted(const FILETIME& t, long long seconds) {
  long long ticks = (long long)FileTimeValue(t) + seconds * kTicksPerSecond;
  return MakeFileTime(ULONGLONG(ticks < 0 ? 0 : ticks));
}

// A fixed local time set by a test is turned into UTC with the host's time zone; it is copied
// under the lock and converted after the lock is released.
FILETIME NowUtc() {
  Machine& m = TheMachine();
  std::optional<SYSTEMTIME> fixed;
  {
    std::lock_guard lock(m.mutex);
    fixed = m.fixedLocalTime;
  }
  if (fixed) {
    FILETIME local{}, utc{};
    SystemTimeToFileTime(&*fixed, &local);
    LocalFileTimeToFileTime(&local, &utc);
    return utc;
  }
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ToFileTime(ts);
}

} // namespace

void GetSystemTimeAsFileTime(FILETIME* time) { *time = NowUtc(); }

void GetSystemTime(SYSTEMTIME* time) {
  FILETIME now = NowUtc();
  FileTimeToSystemTime(&now, time);
}

// A fixed local time is returned as set, wDayOfWeek included, without a round trip through
// FILETIME.
void GetLocalTime(SYSTEMTIME* time) {
  Machine& m = TheMachine();
  {
    std::lock_guard lock(m.mutex);
    if (m.fixedLocalTime) {
      *time = *m.fixedLocalTime;
      return;
    }
  }
  FILETIME now = NowUtc(), local{};
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, time);
}

// Uses the offset in force at the UTC instant being converted, so daylight saving follows that
// date rather than the present.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *local = Shifted(*utc, UtcOffsetAt(time_t(UnixSecondsOf(*utc))));
  return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The offset of the instant the local time names: guess with the local value, then refine.
  time_t guess = time_t(UnixSecondsOf(*local));
  // Example in a zone one hour east without daylight saving: local 12:00 read as UTC has offset
  // 3600, so the refined instant is 11:00 UTC, whose offset 3600 gives 11:00. The second lookup
  // matters near a daylight saving change.
  long offset = UtcOffsetAt(guess - UtcOffsetAt(guess));
  *utc = Shifted(*local, -offset);
  return 1;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  // Values with the top bit set are refused, since they do not fit the signed arithmetic below.
  if (!fileTime || !systemTime || (FileTimeValue(*fileTime) >> 63)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ULONGLONG ticks = FileTimeValue(*fileTime);
  long long seconds = (long long)(ticks / kTicksPerSecond) - kUnixEpochSeconds;
  // Floor division, so an instant before 1970 falls on the previous day with a positive rest; for
  // example -1 second gives day -1 and rest 86399.
  long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  long long rest = seconds - days * 86400;
  long long y = 0;
  unsigned mo = 0, d = 0;
  CivilFromDays(days, y, mo, d);
  systemTime->wYear = WORD(y);
  systemTime->wMonth = WORD(mo);
  systemTime->wDay = WORD(d);
  systemTime->wDayOfWeek = WORD(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
  systemTime->wHour = WORD(rest / 3600);
  systemTime->wMinute = WORD(rest / 60 % 60);
  systemTime->wSecond = WORD(rest % 60);
  // The remainder is in 100-nanosecond units, and dividing by 10000 gives milliseconds.
  systemTime->wMilliseconds = WORD(ticks % kTicksPerSecond / 10000);
  return 1;
}

// wDayOfWeek is ignored; for example year 1601, month 1, day 1 at midnight gives tick 0.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (!systemTime || !fileTime || !ValidSystemTime(*systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  long long days = DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay);
  long long seconds = days * 86400 + systemTime->wHour * 3600LL + systemTime->wMinute * 60LL + systemTime->wSecond;
  long long ticks = (seconds + kUnixEpochSeconds) * kTicksPerSecond + systemTime->wMilliseconds * 10000LL;
  *fileTime = MakeFileTime(ULONGLONG(ticks));
  return 1;
}

BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* dosDate, WORD* dosTime) {
  SYSTEMTIME t{};
  // DOS dates hold years 1980 to 2107 in seven bits, and other years fail; seconds are kept in
  // two-second steps, so hour 13, minute 45, second 31 give (13 << 11) | (45 << 5) | 15 = 28079,
  // and 31 comes back as 30.
  if (!fileTime || !dosDate || !dosTime || !FileTimeToSystemTime(fileTime, &t) || t.wYear < 1980 || t.wYear > 2107) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *dosDate = WORD(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  *dosTime = WORD((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
  return 1;
}

// The fields are checked by SystemTimeToFileTime, so a zero month or day, an hour above 23, or
// seconds 60 and 62 from the values 30 and 31 fail with ERROR_INVALID_PARAMETER. The result is the
// time as written, with no time zone applied.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* fileTime) {
  SYSTEMTIME t{};
  t.wYear = WORD(1980 + (dosDate >> 9));
  t.wMonth = WORD((dosDate >> 5) & 0x0F);
  t.wDay = WORD(dosDate & 0x1F);
  t.wHour = WORD(dosTime >> 11);
  t.wMinute = WORD((dosTime >> 5) & 0x3F);
  t.wSecond = WORD((dosTime & 0x1F) * 2);
  if (!fileTime || !SystemTimeToFileTime(&t, fileTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

// Milliseconds of the monotonic clock cut to 32 bits, so the value wraps after 2^32 milliseconds.
DWORD GetTickCount() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return DWORD((unsigned long long)ts.tv_sec * 1000ULL + (unsigned long long)ts.tv_nsec / 1000000ULL);
}

} // namespace platform
