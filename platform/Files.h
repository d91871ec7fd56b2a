// File functions with Windows semantics, ANSI and wide: open/read/write/seek, attributes,
// directory searches, delete/move/copy, folders, full paths, the current folder, file times,
// temporary names and the thread's last error.
#pragma once

#include <string>

#include "platform/Types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);

// securityAttributes must be null; templateFile is ignored (pass null).
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* securityAttributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD shareMode, void* securityAttributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// overlapped must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LONGLONG* size);
BOOL FlushFileBuffers(HANDLE file);
// Closes files, searches' handles excepted (FindClose), processes and module handles of OpenProcess.
BOOL CloseHandle(HANDLE object);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

DWORD GetFileAttributesA(const char* name);
DWORD GetFileAttributesW(const WCHAR* name);
BOOL SetFileAttributesA(const char* name, DWORD attributes);
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes);

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

BOOL DeleteFileA(const char* name);
BOOL DeleteFileW(const WCHAR* name);
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileW(const WCHAR* from, const WCHAR* to);
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists);
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists);
BOOL CreateDirectoryA(const char* name, void* securityAttributes);
BOOL CreateDirectoryW(const WCHAR* name, void* securityAttributes);
BOOL RemoveDirectoryA(const char* name);
BOOL RemoveDirectoryW(const WCHAR* name);

// Answer the length written without the terminating zero, or the size needed (with it) when
// the buffer is too small, or 0 on failure.
DWORD GetFullPathNameA(const char* name, DWORD bufferLength, char* buffer, char** filePart);
DWORD GetFullPathNameW(const WCHAR* name, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart);
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer);
BOOL SetCurrentDirectoryA(const char* path);
BOOL SetCurrentDirectoryW(const WCHAR* path);

// The temporary folder, ending in "\".
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
DWORD GetTempPathW(DWORD bufferLength, WCHAR* buffer);
// unique 0: creates an empty file with a new name (path + prefix's first 3 characters + hex + ".tmp")
// and answers its number; the buffer must hold MAX_PATH characters.
UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* tempFileName);
UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* tempFileName);

// The name under which the database engine opens the file at an 8-bit (ANSI) path: the
// engine takes UTF-8 names, so Windows gets the path converted; the stand-in gives the host
// file the Windows path names. A path the stand-in cannot resolve is answered as it stands.
std::string DatabaseFileName(const char* path);

} // namespace platform
