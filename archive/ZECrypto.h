// The cryptographic primitives that the decryption of AES entries needs: SHA-1 (FIPS 180),
// HMAC-SHA1 (RFC 2104), PBKDF2-HMAC-SHA1 (RFC 8018) and the AES block cipher in the
// encryption direction (FIPS-197), which is all that counter mode uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TSha1 {
public:
  static constexpr size_t kDigestSize = 20;
  static constexpr size_t kBlockSize = 64;
  using TDigest = std::array<uint8_t, kDigestSize>;

  void Update(const void* data, size_t count);
  // The digest of everything given so far; the object starts afresh afterwards.
  TDigest Final();
  static TDigest Of(const void* data, size_t count);

private:
  void Compress(const uint8_t* block);
  void Reset();
  uint32_t state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t buffer_[kBlockSize] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0; // bytes given so far
};

class THmacSha1 {
public:
  // A key longer than a SHA-1 block is replaced by its digest, as RFC 2104 says.
  THmacSha1(const void* key, size_t keyLength);
  void Update(const void* data, size_t count) { inner_.Update(data, count); }
  // The authentication code of everything given so far; the object starts afresh afterwards.
  TSha1::TDigest Final();
  static TSha1::TDigest Of(const void* key, size_t keyLength, const void* data, size_t count);

private:
  TSha1 innerStart_; // the state after the inner padded key block
  TSha1 outerStart_; // the state after the outer padded key block
  TSha1 inner_;
};

// Derives length bytes from the password and the salt (RFC 8018, PRF HMAC-SHA1).
void Pbkdf2HmacSha1(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                    uint32_t iterations, uint8_t* out, size_t length);

class TAesEncryptor {
public:
  static constexpr size_t kBlockSize = 16;
  // Expands a key of 16, 24 or 32 bytes; false (and nothing set) for any other length.
  bool SetKey(const uint8_t* key, size_t keyLength);
  // Encrypts one block; in and out may be the same block.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;

private:
  static constexpr int kMaxRounds = 14;
  uint8_t roundKeys_[(kMaxRounds + 1) * kBlockSize] = {};
  int rounds_ = 0;
};
