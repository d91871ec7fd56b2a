#include "data/Hash_Rsa_Utility.h"

void TUEDC16::Digest(std::uint8_t output[16], const void* buffer, std::int32_t length) {
  // The engine has no state of its own; it lives on the stack for the call, so a digest
  // allocates nothing.
  THASH engine;
  Engine = &engine;
  MD5Context context;
  engine.Init(context);
  engine.Update(context, buffer, static_cast<std::uint32_t>(length));
  engine.Final(output, context);
  Engine = nullptr;
}

AnsiString MD5Text(const std::uint8_t digest[16]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  AnsiString text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

AnsiString MD5TextOf(const void* buffer, std::int32_t length) {
  std::uint8_t digest[16];
  TUEDC16().Digest(digest, buffer, length);
  return MD5Text(digest);
}
