// CRC-32 of the PKWARE APPNOTE (reflected polynomial 0xEDB88320, as zlib's crc32), computed
// eight bytes at a time from sixteen constant tables.
#pragma once

#include <cstdint>

// Advances a CRC-32 register over count bytes. The register is neither preset nor
// complemented: an entry's CRC starts at 0xFFFFFFFF and is complemented at the end.
// A null buffer or a count of 0 or less leaves the register unchanged.
void Crc32Update(const void* data, int64_t count, uint32_t& crc);

// The CRC-32 of a whole block (preset, advanced and complemented); 0 for no bytes.
uint32_t Crc32Of(const void* data, int64_t count);

// Advances a CRC-32 register over one byte (the key updates of the traditional encryption).
uint32_t Crc32UpdateByte(uint32_t crc, uint8_t byte);
