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

// The deflate step of the threads that read and deflate entries ahead of the commit. Each
// thread keeps one stream, reset for every entry, so an entry deflated on any thread is the
// bytes the committing thread would write for it.
// Begins an entry at mode on the calling thread's stream; false when zlib cannot set one up.
bool BeginEntryDeflate(uint8_t mode);
// Deflates count bytes in one call into out (DeflateOutputSize(count) bytes), with Z_FINISH when
// last; the bytes to write are out + offset, length bytes (the zlib header of mode 0 dropped
// from the first chunk). Answers zlib's result (negative: the stream is dropped).
int DeflateEntryChunk(const uint8_t* input, int64_t count, bool first, bool last, uint8_t mode, uint8_t* out,
                      int64_t& offset, int64_t& length);
