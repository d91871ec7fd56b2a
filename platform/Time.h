// Time: the clock in UTC and local time, FILETIME conversions and the DOS date and time form
// of ZIP records (date in the high 16 bits of a 32-bit value, time in the low 16).
#pragma once

#include "platform/Types.h"

namespace platform {

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Fails for times before 1980 or after 2107 (the DOS range).
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* dosDate, WORD* dosTime);
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* fileTime);
// Milliseconds since the system started (wraps after 49.7 days).
DWORD GetTickCount();

} // namespace platform
