// File functions on Windows: the system's own.
#include "platform/Files.h"

#include "platform/Text.h"
#include "platform/win32/Convert.h"

namespace platform {

using namespace win32;

DWORD GetLastError() { return ::GetLastError(); }
void SetLastError(DWORD error) { ::SetLastError(error); }

// The security argument arrives as void* because the platform layer has no security type; it is
// cast back to the system's pointer type unchanged.
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  return ::CreateFileA(name, access, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(security), disposition, flags,
                       templateFile);
}

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  return ::CreateFileW(W(name), access, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(security), disposition, flags,
                       templateFile);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  return ::ReadFile(file, buffer, toRead, D(read), static_cast<LPOVERLAPPED>(overlapped));
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
  return ::WriteFile(file, buffer, toWrite, D(written), static_cast<LPOVERLAPPED>(overlapped));
}

// The LONGLONG distance is carried in a LARGE_INTEGER both ways; newPosition may be null and is
// written only on success.
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
  LARGE_INTEGER move, moved;
  move.QuadPart = distance;
  BOOL ok = ::SetFilePointerEx(file, move, &moved, method);
  if (ok && newPosition)
    *newPosition = moved.QuadPart;
  return ok;
}

BOOL SetEndOfFile(HANDLE file) { return ::SetEndOfFile(file); }

// Like SetFilePointerEx, the size is stored only when the call succeeds and the pointer is
// non-null.
BOOL GetFileSizeEx(HANDLE file, LONGLONG* size) {
  LARGE_INTEGER value;
  BOOL ok = ::GetFileSizeEx(file, &value);
  if (ok && size)
    *size = value.QuadPart;
  return ok;
}

BOOL FlushFileBuffers(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }

// Null time pointers pass through FT as null, so the system skips those times.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  return ::GetFileTime(file, FT(creation), FT(lastAccess), FT(lastWrite));
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  return ::SetFileTime(file, FT(creation), FT(lastAccess), FT(lastWrite));
}

DWORD GetFileAttributesA(const char* name) { return ::GetFileAttributesA(name); }
DWORD GetFileAttributesW(const WCHAR* name) { return ::GetFileAttributesW(W(name)); }
BOOL SetFileAttributesA(const char* name, DWORD attributes) { return ::SetFileAttributesA(name, attributes); }
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes) { return ::SetFileAttributesW(W(name), attributes); }

// The find data is reinterpreted in place, which relies on the size and offset checks in
// Convert.h.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  return ::FindFirstFileA(pattern, reinterpret_cast<::WIN32_FIND_DATAA*>(data));
}
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  return ::FindFirstFileW(W(pattern), reinterpret_cast<::WIN32_FIND_DATAW*>(data));
}
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  return ::FindNextFileA(search, reinterpret_cast<::WIN32_FIND_DATAA*>(data));
}
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
  return ::FindNextFileW(search, reinterpret_cast<::WIN32_FIND_DATAW*>(data));
}
BOOL FindClose(HANDLE search) { return ::FindClose(search); }

BOOL DeleteFileA(const char* name) { return ::DeleteFileA(name); }
BOOL DeleteFileW(const WCHAR* name) { return ::DeleteFileW(W(name)); }
BOOL MoveFileA(const char* from, const char* to) { return ::MoveFileA(from, to); }
BOOL MoveFileW(const WCHAR* from, const WCHAR* to) { return ::MoveFileW(W(from), W(to)); }
// The check runs only when replacing into a named target; a missing target
// (INVALID_FILE_ATTRIBUTES) or a directory lets the system call decide.
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
  // Windows refuses to replace a read-only file; Wine replaces it. The refusal is made here, so
  // that the call answers alike wherever the programs run.
  if ((flags & MOVEFILE_REPLACE_EXISTING) && to) {
    const DWORD attributes = ::GetFileAttributesW(W(to));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  return ::MoveFileExW(W(from), W(to), flags);
}
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) { return ::CopyFileA(from, to, failIfExists); }
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists) { return ::CopyFileW(W(from), W(to), failIfExists); }
BOOL CreateDirectoryA(const char* name, void* security) {
  return ::CreateDirectoryA(name, static_cast<LPSECURITY_ATTRIBUTES>(security));
}
BOOL CreateDirectoryW(const WCHAR* name, void* security) {
  return ::CreateDirectoryW(W(name), static_cast<LPSECURITY_ATTRIBUTES>(security));
}
BOOL RemoveDirectoryA(const char* name) { return ::RemoveDirectoryA(name); }
BOOL RemoveDirectoryW(const WCHAR* name) { return ::RemoveDirectoryW(W(name)); }

DWORD GetFullPathNameA(const char* name, DWORD bufferLength, char* buffer, char** filePart) {
  return ::GetFullPathNameA(name, bufferLength, buffer, filePart);
}
DWORD GetFullPathNameW(const WCHAR* name, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart) {
  // The file part is an out pointer into buffer, so its pointer type is cast the same way as
  // buffer itself.
  return ::GetFullPathNameW(W(name), bufferLength, W(buffer), reinterpret_cast<wchar_t**>(filePart));
}
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) { return ::GetCurrentDirectoryA(bufferLength, buffer); }
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer) { return ::GetCurrentDirectoryW(bufferLength, W(buffer)); }
BOOL SetCurrentDirectoryA(const char* path) { return ::SetCurrentDirectoryA(path); }
BOOL SetCurrentDirectoryW(const WCHAR* path) { return ::SetCurrentDirectoryW(W(path)); }

DWORD GetTempPathA(DWORD bufferLength, char* buffer) { return ::GetTempPathA(bufferLength, buffer); }
DWORD GetTempPathW(DWORD bufferLength, WCHAR* buffer) { return ::GetTempPathW(bufferLength, W(buffer)); }
UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* tempFileName) {
  return ::GetTempFileNameA(path, prefix, unique, tempFileName);
}
UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* tempFileName) {
  return ::GetTempFileNameW(W(path), W(prefix), unique, W(tempFileName));
}

// A null path is treated as empty; the ANSI text goes to wide characters first and then to UTF-8.
std::string DatabaseFileName(const char* path) { return WideToUtf8(AnsiToWide(path ? path : "")); }

} // namespace platform
