// The MD5 engine (RFC 1321): THASH works on a context that the caller holds for the length
// of one digest.
#pragma once

#include <cstdint>

#include "classlib/System.h"

struct MD5Context {
  std::uint32_t state[4]; // A, B, C, D
  std::uint32_t count[2]; // bits fed so far, low word first
  std::uint8_t buffer[64]; // fed bytes that do not yet fill a block
};

class THASH : public TObject {
public:
  // Initial state of RFC 1321 and a zero count.
  void Init(MD5Context& context);
  // Feeds length bytes; whole blocks are compressed straight from the input.
  void Update(MD5Context& context, const void* bytes, std::uint32_t length);
  // Pads, appends the bit count and writes the 16 digest bytes.
  void Final(std::uint8_t output[16], MD5Context& context);
  // Compresses one 64-byte block into the state.
  void Transform(MD5Context& context, const std::uint8_t block[64]);
};
