// Entry compression: the sizes of the deflate output buffer of one chunk. The work itself is
// TZEBaseArchiver::CompressStream (ZipEngine.h), defined in ZECompress.cpp.
#pragma once

#include <cstdint>

// The output buffer of one deflated chunk of count input bytes: count + count / 10 + 12,
// rounded up to a multiple of 256. Large enough for zlib's worst case of one deflate call
// (stored blocks of incompressible input plus the sync or finish marker).
constexpr int64_t DeflateOutputSize(int64_t count) {
  return (count + count / 10 + 12 + 255) / 256 * 256;
}
