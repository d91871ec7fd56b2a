// Time on Windows: the system's own.
#include "platform/Time.h"

#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

// ST and FT reinterpret the caller's structures in place, which relies on the size checks in
// Convert.h.
void GetLocalTime(SYSTEMTIME* time) { ::GetLocalTime(ST(time)); }
void GetSystemTime(SYSTEMTIME* time) { ::GetSystemTime(ST(time)); }
void GetSystemTimeAsFileTime(FILETIME* time) { ::GetSystemTimeAsFileTime(FT(time)); }
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) { return ::FileTimeToLocalFileTime(FT(utc), FT(local)); }
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) { return ::LocalFileTimeToFileTime(FT(local), FT(utc)); }
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  return ::FileTimeToSystemTime(FT(fileTime), ST(systemTime));
}
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  return ::SystemTimeToFileTime(ST(systemTime), FT(fileTime));
}
// DOS dates and times are plain WORDs in both layers, so only the FILETIME needs a cast.
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, WORD* dosDate, WORD* dosTime) {
  return ::FileTimeToDosDateTime(FT(fileTime), dosDate, dosTime);
}
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* fileTime) {
  return ::DosDateTimeToFileTime(dosDate, dosTime, FT(fileTime));
}
// The DWORD count of milliseconds wraps to zero after about 49.7 days.
DWORD GetTickCount() { return ::GetTickCount(); }

} // namespace platform
