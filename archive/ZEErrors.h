// Errors of the archive engine: EZFException with the engine's native error code and its
// message, the zlib glue's exceptions, and the checks around deflate and inflate calls.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "classlib/System.h"

class TComponent;

// An engine failure: a native error code (0..62 as raised), the index of the message that
// code selects (0..37), and the text "<message> - Native error: NNNNN", prefixed by
// "<component name>: " when the raising component has a name.
class EZFException : public Exception {
public:
  // The message of the code, unformatted: a placeholder such as %s shows as it stands.
  explicit EZFException(int32_t nativeError, const TComponent* component = nullptr);

  // The message formatted first: one text argument (a file or entry name) ...
  static EZFException CreateFmt(int32_t nativeError, const TComponent* component, const AnsiString& text);
  static EZFException CreateFmt(int32_t nativeError, const TComponent* component, const WideString& text);
  // ... or two 64-bit integers (native code 34: the size and the bytes read).
  static EZFException CreateFmt(int32_t nativeError, const TComponent* component, int64_t first, int64_t second);
  // The code with a message of its own in place of the table's, for a failure the table has
  // no fitting words for (the message index stays the code's).
  static EZFException CreateWithMessage(int32_t nativeError, const TComponent* component, const AnsiString& message);

  int32_t ErrorCode = 0;   // index into the message table
  int32_t NativeError = 0; // the engine's native error code

private:
  struct FormattedTag {};
  EZFException(FormattedTag, int32_t nativeError, const TComponent* component, const AnsiString& message);
};

// The engine's message table and native-code table, constant and shared by all threads.
constexpr int kZEMessageSlots = 41;    // slots 38..40 are empty
constexpr int kZENativeCodeCount = 63; // native codes 0..62
const char* ZEMessageText(int32_t index); // "" for an index outside the table
int32_t ZEMessageIndexFor(int32_t nativeError); // 0 for a code outside the table

// The message with its "%s" and "%d" placeholders replaced, in order, by the values (already
// in text form); "%%" is a percent sign. Values are never read as formats themselves, and a
// placeholder without a value stands as it is.
AnsiString ZEFillPlaceholders(const AnsiString& message, std::initializer_list<AnsiString> values);

// Failures reported by zlib (negative result codes).
class EZlibError : public Exception {
public:
  using Exception::Exception;
};
class ECompressionError : public EZlibError {
public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
public:
  using EZlibError::EZlibError;
};

// Return a zlib result unchanged when it is 0 or positive; raise ECompressionError /
// EDecompressionError with the text "error" when it is negative.
int CompressCheck(int result);
int DecompressCheck(int result);
