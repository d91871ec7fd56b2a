// One-call MD5 of a buffer (TUEDC16) and the text form of a digest that the catalogue stores
// and compares: 32 upper-case hexadecimal digits.
#pragma once

#include <cstdint>

#include "classlib/System.h"
#include "data/Hash_Algorithms.h"

class TUEDC16 : public TObject {
public:
  // Digest of length bytes at buffer. A negative length is taken as the unsigned 32-bit
  // value it stands for, as the caller passed it on.
  void Digest(std::uint8_t output[16], const void* buffer, std::int32_t length);

  THASH* Engine = nullptr; // the engine of the call under way
};

// The 16 digest bytes as "%2.2X" each, joined: always 32 characters.
AnsiString MD5Text(const std::uint8_t digest[16]);
// MD5Text of the digest of length bytes at buffer.
AnsiString MD5TextOf(const void* buffer, std::int32_t length);
