// The traditional encryption (APPNOTE 6.1) and AES entries (the AES extra field 0x9901: keys
// by PBKDF2-HMAC-SHA1 with 1000 iterations, AES in counter mode with a little-endian counter
// from 1, and a 10-byte HMAC-SHA1 of the encrypted data after them).
#include "archive/ZEEntryCipher.h"

#include <cstring>

#include "archive/ZECrc32.h"
#include "archive/ZECrypto.h"
#include "archive/ZEDirectory.h"
#include "archive/ZERecords.h"

namespace {

constexpr uint16_t kFlagStrongEncryption = 0x0040;

// --- The traditional encryption -----------------------------------------------------------------

constexpr size_t kTraditionalHeaderSize = 12;
constexpr uint32_t kTraditionalKey0 = 0x12345678;
constexpr uint32_t kTraditionalKey1 = 0x23456789;
constexpr uint32_t kTraditionalKey2 = 0x34567890;
constexpr uint32_t kTraditionalKeyMultiplier = 134775813;

class TTraditionalCipher : public TZEEntryCipher {
public:
  // checkByte: what the last byte of the decrypted header must be.
  explicit TTraditionalCipher(uint8_t checkByte) : checkByte_(checkByte) {}
  size_t HeaderSize() const override { return kTraditionalHeaderSize; }

  bool Accepts(const AnsiString& password, const uint8_t* header) override {
    keys_[0] = kTraditionalKey0;
    keys_[1] = kTraditionalKey1;
    keys_[2] = kTraditionalKey2;
    for (char c : password)
      UpdateKeys(uint8_t(c));
    uint8_t plain[kTraditionalHeaderSize];
    std::memcpy(plain, header, sizeof plain);
    Decrypt(plain, sizeof plain);
    return plain[kTraditionalHeaderSize - 1] == checkByte_;
  }

  void Decrypt(uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t temp = (keys_[2] | 2) & 0xFFFF;
      data[i] ^= uint8_t((temp * (temp ^ 1)) >> 8);
      UpdateKeys(data[i]);
    }
  }

private:
  void UpdateKeys(uint8_t plain) {
    keys_[0] = Crc32UpdateByte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * kTraditionalKeyMultiplier + 1;
    keys_[2] = Crc32UpdateByte(keys_[2], uint8_t(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {};
  uint8_t checkByte_ = 0;
};

// --- AES entries --------------------------------------------------------------------------------

constexpr uint32_t kAesIterations = 1000;
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesAuthCodeSize = 10;
constexpr size_t kAesMaxKeySize = 32;
constexpr uint16_t kAesVendorVersionWithCrc = 1;

class TAesCipher : public TZEEntryCipher {
public:
  // strength 1, 2 or 3: keys of 16, 24 or 32 bytes, salts of half as many.
  explicit TAesCipher(uint8_t strength) : keySize_(8 + 8 * size_t(strength)) {}
  size_t HeaderSize() const override { return SaltSize() + kAesVerifierSize; }
  size_t TrailerSize() const override { return kAesAuthCodeSize; }

  bool Accepts(const AnsiString& password, const uint8_t* header) override {
    // The derived bytes: the encryption key, the authentication key, the verifier.
    uint8_t derived[2 * kAesMaxKeySize + kAesVerifierSize];
    const size_t length = 2 * keySize_ + kAesVerifierSize;
    Pbkdf2HmacSha1(password.data(), password.size(), header, SaltSize(), kAesIterations, derived, length);
    if (std::memcmp(derived + 2 * keySize_, header + SaltSize(), kAesVerifierSize) != 0)
      return false;
    aes_.SetKey(derived, keySize_);
    mac_ = std::make_unique<THmacSha1>(derived + keySize_, keySize_);
    std::memset(counter_, 0, sizeof counter_);
    used_ = TAesEncryptor::kBlockSize;
    return true;
  }

  void Decrypt(uint8_t* data, size_t count) override {
    mac_->Update(data, count); // the code covers the data as stored
    for (size_t i = 0; i < count; ++i) {
      if (used_ == TAesEncryptor::kBlockSize)
        NextKeyStream();
      data[i] ^= keyStream_[used_++];
    }
  }

  bool Authentic(const uint8_t* trailer) override {
    const TSha1::TDigest code = mac_->Final();
    return std::memcmp(code.data(), trailer, kAesAuthCodeSize) == 0;
  }

private:
  size_t SaltSize() const { return keySize_ / 2; }
  // The counter block is a little-endian number that starts at 1 for the first block.
  void NextKeyStream() {
    for (uint8_t& b : counter_)
      if (++b != 0)
        break;
    aes_.EncryptBlock(counter_, keyStream_);
    used_ = 0;
  }
  size_t keySize_;
  TAesEncryptor aes_;
  std::unique_ptr<THmacSha1> mac_;
  uint8_t counter_[TAesEncryptor::kBlockSize] = {};
  uint8_t keyStream_[TAesEncryptor::kBlockSize] = {};
  size_t used_ = TAesEncryptor::kBlockSize;
};

const TZEExtraField* AesField(const TDirItem& entry) {
  for (const TZEExtraField& field : entry.Extras)
    if (field.HeaderId == kAesExtraId && field.Data.size() >= kAesExtraDataSize)
      return &field;
  return nullptr;
}

}  // namespace

std::unique_ptr<TZEEntryCipher> MakeEntryCipher(const TDirItem& entry) {
  if (entry.Header.Flags & kFlagStrongEncryption)
    return nullptr;
  if (entry.AesStrength >= 1 && entry.AesStrength <= 3)
    return std::make_unique<TAesCipher>(entry.AesStrength);
  // Method 99 without a strength the reader knows is AES data of an unknown kind: no cipher.
  if (entry.Header.Method == kMethodAes)
    return nullptr;
  // With a data descriptor the CRC-32 may not be known when the header is written, so the
  // writer checks against the high byte of the DOS time instead (APPNOTE 6.1.6).
  const bool descriptor = (entry.Header.Flags & kFlagDataDescriptor) != 0;
  const uint32_t checked = descriptor ? uint32_t(entry.Header.Time) << 16 : entry.Header.Crc32;
  return std::make_unique<TTraditionalCipher>(uint8_t(checked >> 24));
}

bool AesEntryChecksCrc(const TDirItem& entry) {
  const TZEExtraField* field = AesField(entry);
  return field && (field->Data[0] | field->Data[1] << 8) == kAesVendorVersionWithCrc;
}
