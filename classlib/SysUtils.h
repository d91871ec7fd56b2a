// What the programs use from the run-time library: formatting and numbers, file and folder
// tests, file-name parts, case and comparison, dates, and the general exception kinds.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "classlib/System.h"

// The silent exception: the message loop ignores it.
class EAbort : public Exception {
public:
  using Exception::Exception;
};
// Raises EAbort ("Operation aborted").
[[noreturn]] void Abort();

class EConvertError : public Exception {
public:
  using Exception::Exception;
};
// A failed file operation of the run-time library; ErrorCode is the system's code.
class EInOutError : public Exception {
public:
  EInOutError(AnsiString message, int errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};
class EOSError : public Exception {
public:
  EOSError(AnsiString message, unsigned errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode) {}
  unsigned ErrorCode;
};
class EOutOfMemory : public Exception {
public:
  using Exception::Exception;
};

// printf-style formatting ("%d", "%2.2d", "%s", "%lld", ...) into an AnsiString.
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
AnsiString FormatV(const char* format, std::va_list args);

AnsiString IntToStr(int value);
AnsiString IntToStr(Int64 value);
AnsiString IntToHex(Int64 value, int digits);
// Raises EConvertError "'<text>' is not a valid integer value" for text that is not an integer.
int StrToInt(const AnsiString& text);
int StrToIntDef(const AnsiString& text, int defaultValue);
Int64 StrToInt64Def(const AnsiString& text, Int64 defaultValue);

// The system's text for an error code, e.g. "Access is denied.".
AnsiString SysErrorMessage(unsigned errorCode);
// Raises EOSError for the thread's last system error.
[[noreturn]] void RaiseLastOSError();

// File and folder tests and the current folder, through the platform's file functions.
bool FileExists(const AnsiString& fileName);
bool DirectoryExists(const AnsiString& directory);
bool ForceDirectories(const AnsiString& directory);
AnsiString GetCurrentDir();
bool SetCurrentDir(const AnsiString& directory);
AnsiString ExpandFileName(const AnsiString& fileName);
// Reads the first line of a text file as a program reading it in text mode does: CR LF reads
// as LF, the line ends at the first LF (dropped), at a Ctrl-Z (the end of a text file) or at
// the end of the file, and at most maxChars characters are kept (a longer line is cut).
// Answers false, line emptied, when the file cannot be opened for reading.
bool ReadFirstLine(const AnsiString& fileName, std::size_t maxChars, AnsiString& line);

// File-name parts; the separators are "\" and (for the drive) ":".
AnsiString ExtractFilePath(const AnsiString& fileName);  // up to and including the last "\" or ":"
AnsiString ExtractFileDir(const AnsiString& fileName);   // the same without a trailing "\" (unless root)
AnsiString ExtractFileName(const AnsiString& fileName);  // after the last "\" or ":"
AnsiString ExtractFileExt(const AnsiString& fileName);   // from the last "." of the name, "" when none
AnsiString ExtractFileDrive(const AnsiString& fileName); // "C:" or "\\server\share", else ""
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& extension);
AnsiString IncludeTrailingBackslash(const AnsiString& path);
AnsiString ExcludeTrailingBackslash(const AnsiString& path);

// Case: UpperCase/LowerCase map ASCII letters only; the Ansi forms use the ANSI code page.
AnsiString UpperCase(const AnsiString& text);
AnsiString LowerCase(const AnsiString& text);
AnsiString AnsiUpperCase(const AnsiString& text);
AnsiString AnsiLowerCase(const AnsiString& text);
int CompareStr(const AnsiString& a, const AnsiString& b);
int CompareText(const AnsiString& a, const AnsiString& b); // ASCII case ignored
bool SameText(const AnsiString& a, const AnsiString& b);
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);
AnsiString Trim(const AnsiString& text);
AnsiString TrimLeft(const AnsiString& text);
AnsiString TrimRight(const AnsiString& text);

// ANSI code page <-> UTF-16, and UTF-8 <-> UTF-16.
WideString AnsiToWide(const AnsiString& text);
AnsiString WideToAnsi(const WideString& text);
WideString Utf8ToWide(const AnsiString& text);
AnsiString WideToUtf8(const WideString& text);
WideString WideUpperCase(const WideString& text);
WideString WideLowerCase(const WideString& text);

// Dates: days since 30 December 1899, the time as the fraction of a day.
using TDateTime = double;
TDateTime Now();   // local time
TDateTime Date();  // local date, time 0
TDateTime EncodeDate(Word year, Word month, Word day);  // EConvertError for an invalid date
TDateTime EncodeTime(Word hour, Word minute, Word second, Word millisecond);
void DecodeDate(TDateTime value, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime value, Word& hour, Word& minute, Word& second, Word& millisecond);
// Specifiers: yyyy yy mm m dd d hh h nn n ss s zzz, text in double or single quotes verbatim.
AnsiString FormatDateTime(const AnsiString& format, TDateTime value);
