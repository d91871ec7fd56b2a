// The primitives under the decryption of AES entries against their published vectors: SHA-1
// (FIPS 180 examples), HMAC-SHA1 (RFC 2202), PBKDF2-HMAC-SHA1 (RFC 6070) and AES-128/192/256
// (FIPS-197 appendices B and C).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "archive/ZECrypto.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  // Lowercase, high nibble first. For example, the byte 0x3a gives "3a".
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Lets the fixed-size digests from Of and Final be compared as text directly.
template <size_t N> std::string Hex(const std::array<uint8_t, N>& a) { return Hex(a.data(), N); }

// Reads two hex digits per byte, so "0b0c" gives 0x0b then 0x0c. A single trailing digit is
// dropped.
std::string Bytes(const std::string& hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

TEST(Sha1, PublishedExamples) {
  struct Row {
    std::string message;
    const char* digest;
  } rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the padding needs a block of its own.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Hex(TSha1::Of(r.message.data(), r.message.size())), r.digest) << r.message.size() << " bytes";
}

TEST(Sha1, PiecesGivenInAnyCutsHashAsOneBlock) {
  const std::string message(1000000, 'a');
  // The piece sizes 63, 64 and 65 land on either side of the 64-byte block edge, while 1, 7 and
  // 4093 cut blocks at many offsets. The last piece is whatever remains.
  for (size_t piece : {1u, 7u, 63u, 64u, 65u, 4093u}) {
    TSha1 sha;
    for (size_t at = 0; at < message.size(); at += piece)
      sha.Update(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(Hex(sha.Final()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << "pieces of " << piece;
  }
  TSha1 reused; // Final starts the object afresh
  reused.Update("xyz", 3);
  reused.Final();
  // The "xyz" hashed before must not carry over, so the digest has to equal that of "abc" alone.
  reused.Update("abc", 3);
  EXPECT_EQ(Hex(reused.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HmacSha1, Rfc2202Cases) {
  struct Row {
    std::string key;
    std::string data;
    const char* mac;
  } rows[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      // Keys longer than a block are hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Hex(THmacSha1::Of(r.key.data(), r.key.size(), r.data.data(), r.data.size())), r.mac) << r.data;
}

TEST(Pbkdf2HmacSha1, Rfc6070Cases) {
  struct Row {
    std::string password;
    std::string salt;
    uint32_t iterations;
    const char* derived; // its length is the length asked for
  } rows[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      // More than one digest's worth, cut inside the second block.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Row& r : rows) {
    // Zeroed and larger than any requested length, so a stray write past the length shows at
    // out[length].
    uint8_t out[64] = {};
    // The requested length is half the hex text. For example, the fourth row asks for 25 bytes,
    // cutting into the second 20-byte block.
    const size_t length = std::string(r.derived).size() / 2;
    Pbkdf2HmacSha1(r.password.data(), r.password.size(), r.salt.data(), r.salt.size(), r.iterations, out, length);
    EXPECT_EQ(Hex(out, length), r.derived) << r.password << " / " << r.iterations;
    EXPECT_EQ(out[length], 0) << "wrote past the length asked for";
  }
}

TEST(AesEncryptor, Fips197Vectors) {
  struct Row {
    const char* key;
    const char* plain;
    const char* cipher;
  } rows[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Row& r : rows) {
    const std::string key = Bytes(r.key);
    TAesEncryptor aes;
    ASSERT_TRUE(aes.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size())) << r.key;
    std::string block = Bytes(r.plain);
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    // The same pointer is passed as input and output, so EncryptBlock must allow the two to
    // overlap fully.
    aes.EncryptBlock(p, p); // in place
    EXPECT_EQ(Hex(p, block.size()), r.cipher) << r.key;
  }
}

TEST(AesEncryptor, RefusesKeysOfOtherLengths) {
  // The buffer holds 33 bytes, enough for every length tried. Its zero contents do not matter,
  // because only the length is under test.
  const uint8_t key[33] = {};
  TAesEncryptor aes;
  for (size_t length : {0u, 15u, 20u, 33u})
    EXPECT_FALSE(aes.SetKey(key, length)) << length;
}

}  // namespace
