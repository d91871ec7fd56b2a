// The class library's root types: 8-bit and wide strings, the root object and the base
// exception that every class-library failure derives from.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Text of the programs: 8-bit, in the system's ANSI code page, carried byte for byte.
using AnsiString = std::string;
// Wide text (file names and masks of the archive engine): UTF-16 on every platform.
using WideString = std::u16string;
using WideChar = char16_t;

using Byte = std::uint8_t;
using Word = std::uint16_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;

// Root of the class library's object classes.
class TObject {
public:
  virtual ~TObject() = default;
  // The class's own name, e.g. "TMemoryStream" (namespaces left out).
  AnsiString ClassName() const;
};

// Base of every exception the class library and the programs raise; what() is Message.
class Exception : public std::exception {
public:
  explicit Exception(AnsiString message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  AnsiString Message;
};

// The text for the user of a failure type that a layer above defines without a base here: a
// describer rethrows e and, when it knows the type, sets text and answers true.
using TExceptionDescriber = bool (*)(const std::exception_ptr& e, AnsiString& text);
// Adds a describer (registered once, at start-up); answers true, for a namespace-scope flag.
bool RegisterExceptionDescriber(TExceptionDescriber describer);
// The first registered describer's text for e, or "" when none knows it (or e is null).
AnsiString DescribeException(const std::exception_ptr& e);
