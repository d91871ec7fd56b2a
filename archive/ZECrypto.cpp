// SHA-1, HMAC-SHA1, PBKDF2-HMAC-SHA1 and the AES encryption direction, written plainly from
// their standards: the engine decrypts a few archives of other writers, so clarity counts
// for more here than speed.
#include "archive/ZECrypto.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t RotateLeft(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// --- Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, for AES -----------------------------

constexpr uint8_t Times2(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0x1B : 0)); }

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = Times2(a))
    if (b & 1)
      product ^= a;
  return product;
}

// The multiplicative inverse as a^254 (0 stays 0).
constexpr uint8_t Inverse(uint8_t a) {
  uint8_t result = 1;
  uint8_t power = a;
  for (int e = 254; e; e >>= 1, power = Multiply(power, power))
    if (e & 1)
      result = Multiply(result, power);
  return a ? result : 0;
}

constexpr uint8_t RotateByte(uint8_t v, int n) { return uint8_t((v << n) | (v >> (8 - n))); }

// FIPS-197 5.1.1: the inverse followed by the affine transformation.
constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t b = Inverse(uint8_t(i));
    box[size_t(i)] = uint8_t(b ^ RotateByte(b, 1) ^ RotateByte(b, 2) ^ RotateByte(b, 3) ^ RotateByte(b, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();

}  // namespace

// --- SHA-1 (FIPS 180-4, 6.1) --------------------------------------------------------------------

void TSha1::Reset() { *this = TSha1(); }

void TSha1::Compress(const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = LoadBE32(block + 4 * t);
  for (int t = 16; t < 80; ++t)
    w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = temp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void TSha1::Update(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  length_ += count;
  while (count > 0) {
    if (buffered_ == 0 && count >= kBlockSize) {
      Compress(p);
      p += kBlockSize;
      count -= kBlockSize;
      continue;
    }
    const size_t take = std::min(count, kBlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    count -= take;
    if (buffered_ == kBlockSize) {
      Compress(buffer_);
      buffered_ = 0;
    }
  }
}

TSha1::TDigest TSha1::Final() {
  // Padding (5.1.1): a 1 bit, zeros up to 56 bytes of the last block, the length in bits.
  const uint64_t bits = length_ * 8;
  static const uint8_t kOne = 0x80;
  static const uint8_t kZeros[kBlockSize] = {};
  Update(&kOne, 1);
  Update(kZeros, (kBlockSize + 56 - buffered_) % kBlockSize);
  uint8_t length[8];
  StoreBE32(length, uint32_t(bits >> 32));
  StoreBE32(length + 4, uint32_t(bits));
  Update(length, sizeof length);
  TDigest digest;
  for (int i = 0; i < 5; ++i)
    StoreBE32(digest.data() + 4 * i, state_[i]);
  Reset();
  return digest;
}

TSha1::TDigest TSha1::Of(const void* data, size_t count) {
  TSha1 sha;
  sha.Update(data, count);
  return sha.Final();
}

// --- HMAC-SHA1 (RFC 2104) -----------------------------------------------------------------------

namespace {
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;
}  // namespace

THmacSha1::THmacSha1(const void* key, size_t keyLength) {
  uint8_t block[TSha1::kBlockSize] = {};
  if (keyLength > TSha1::kBlockSize) {
    const TSha1::TDigest digest = TSha1::Of(key, keyLength);
    std::memcpy(block, digest.data(), digest.size());
  } else if (keyLength > 0) {
    std::memcpy(block, key, keyLength);
  }
  // The padded key blocks are hashed once; every code then starts from copies of the two
  // states, so that one code costs the compressions of its data and not two more (a key
  // derivation computes thousands of codes with one key).
  uint8_t pad[TSha1::kBlockSize];
  for (size_t i = 0; i < sizeof pad; ++i)
    pad[i] = block[i] ^ kInnerPad;
  innerStart_.Update(pad, sizeof pad);
  for (size_t i = 0; i < sizeof pad; ++i)
    pad[i] = block[i] ^ kOuterPad;
  outerStart_.Update(pad, sizeof pad);
  inner_ = innerStart_;
}

TSha1::TDigest THmacSha1::Final() {
  const TSha1::TDigest innerDigest = inner_.Final();
  TSha1 outer = outerStart_;
  outer.Update(innerDigest.data(), innerDigest.size());
  inner_ = innerStart_;
  return outer.Final();
}

TSha1::TDigest THmacSha1::Of(const void* key, size_t keyLength, const void* data, size_t count) {
  THmacSha1 mac(key, keyLength);
  mac.Update(data, count);
  return mac.Final();
}

// --- PBKDF2 (RFC 8018, 5.2) ---------------------------------------------------------------------

void Pbkdf2HmacSha1(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                    uint32_t iterations, uint8_t* out, size_t length) {
  THmacSha1 mac(password, passwordLength);
  for (uint32_t block = 1; length > 0; ++block) {
    uint8_t index[4];
    StoreBE32(index, block);
    mac.Update(salt, saltLength);
    mac.Update(index, sizeof index);
    TSha1::TDigest u = mac.Final();
    TSha1::TDigest t = u;
    for (uint32_t i = 1; i < iterations; ++i) {
      mac.Update(u.data(), u.size());
      u = mac.Final();
      for (size_t k = 0; k < t.size(); ++k)
        t[k] ^= u[k];
    }
    const size_t take = std::min(length, t.size());
    std::memcpy(out, t.data(), take);
    out += take;
    length -= take;
  }
}

// --- AES, encryption direction (FIPS-197) -------------------------------------------------------

bool TAesEncryptor::SetKey(const uint8_t* key, size_t keyLength) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32)
    return false;
  // Key expansion (5.2), word by word: nk key words, then each word from the one before it
  // and the one nk words back.
  const size_t nk = keyLength / 4;
  rounds_ = int(nk) + 6;
  const size_t words = 4 * size_t(rounds_ + 1);
  std::memcpy(roundKeys_, key, keyLength);
  uint8_t rcon = 1;
  for (size_t i = nk; i < words; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, roundKeys_ + 4 * (i - 1), 4);
    if (i % nk == 0) {
      const uint8_t first = temp[0];
      temp[0] = uint8_t(kSBox[temp[1]] ^ rcon);
      temp[1] = kSBox[temp[2]];
      temp[2] = kSBox[temp[3]];
      temp[3] = kSBox[first];
      rcon = Times2(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t& b : temp)
        b = kSBox[b];
    }
    for (size_t k = 0; k < 4; ++k)
      roundKeys_[4 * i + k] = roundKeys_[4 * (i - nk) + k] ^ temp[k];
  }
  return true;
}

void TAesEncryptor::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  // The state holds the block column by column: byte r + 4c is row r of column c.
  uint8_t s[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i)
    s[i] = in[i] ^ roundKeys_[i];
  for (int round = 1; round <= rounds_; ++round) {
    // SubBytes and ShiftRows together: row r moves r columns to the left.
    uint8_t t[kBlockSize];
    for (size_t c = 0; c < 4; ++c)
      for (size_t r = 0; r < 4; ++r)
        t[r + 4 * c] = kSBox[s[r + 4 * ((c + r) % 4)]];
    if (round < rounds_) {
      for (size_t c = 0; c < 4; ++c) {
        uint8_t* col = t + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(Times2(a0) ^ Times2(a1) ^ a1 ^ a2 ^ a3);
        col[1] = uint8_t(a0 ^ Times2(a1) ^ Times2(a2) ^ a2 ^ a3);
        col[2] = uint8_t(a0 ^ a1 ^ Times2(a2) ^ Times2(a3) ^ a3);
        col[3] = uint8_t(Times2(a0) ^ a0 ^ a1 ^ a2 ^ Times2(a3));
      }
    }
    const uint8_t* roundKey = roundKeys_ + kBlockSize * size_t(round);
    for (size_t i = 0; i < kBlockSize; ++i)
      s[i] = t[i] ^ roundKey[i];
  }
  std::memcpy(out, s, kBlockSize);
}
