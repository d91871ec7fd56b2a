// The decryption of encrypted entries written by other tools: the traditional encryption of
// the PKWARE APPNOTE (6.1) and AES entries as the AES extra field (0x9901) marks them, with
// their password checks and, for AES, the authentication code after the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "classlib/SysUtils.h"

struct TDirItem;

// One entry's cipher: the bytes in front of the data (the encryption header, or the salt and
// the password verifier), the data decrypted chunk by chunk, and the bytes after them.
class TZEEntryCipher {
public:
  static constexpr size_t kMaxHeaderSize = 18;
  static constexpr size_t kMaxTrailerSize = 10;
  virtual ~TZEEntryCipher() = default;
  virtual size_t HeaderSize() const = 0;
  virtual size_t TrailerSize() const { return 0; }
  // Whether the password passes the check of the header (HeaderSize() bytes as stored); when
  // it does the cipher stands at the start of the data, ready to decrypt them.
  virtual bool Accepts(const AnsiString& password, const uint8_t* header) = 0;
  // Decrypts the next count bytes of the data in place.
  virtual void Decrypt(uint8_t* data, size_t count) = 0;
  // Whether the trailer (TrailerSize() bytes as stored) vouches for the data decrypted.
  virtual bool Authentic(const uint8_t* /*trailer*/) { return true; }
};

// The cipher of an entry with the encrypted flag: AES when the entry carries an AES strength,
// else the traditional encryption; null when the entry asks for the strong encryption (flag
// bit 6), which the engine does not decode, or is stored with method 99 without an AES
// strength of 1, 2 or 3.
std::unique_ptr<TZEEntryCipher> MakeEntryCipher(const TDirItem& entry);

// Whether the CRC-32 of an AES entry is its check besides the authentication code: so for
// vendor version 1 of the AES extra field; version 2 stores no CRC-32.
bool AesEntryChecksCrc(const TDirItem& entry);
