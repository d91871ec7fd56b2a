/*
 * Computes MD5 digests as RFC 1321 defines them: Init sets the starting state, Update feeds bytes,
 * Final pads and writes the 16 digest bytes, and Transform compresses one block on its own. All of
 * them work on an MD5Context whose state holds the four chaining words, count the number of bits
 * fed as a 64-bit value split into two words, and buffer the bytes of a block not yet full. Update
 * and Final work out how full the buffer is from count, so a digest needs Init, then any number of
 * Updates, then one Final. Transform changes only state and leaves count and buffer as they were.
 */
#include "data/Hash_Algorithms.h"

#include <bit>
#include <cstring>

namespace {

// Little-endian word i of a block, whatever the host's byte order.
inline std::uint32_t Word(const std::uint8_t* block, int i) {
  std::uint32_t w;
  // memcpy reads the word from any byte address, so the block needs no 4-byte alignment.
  std::memcpy(&w, block + 4 * i, 4);
  if constexpr (std::endian::native == std::endian::big)
    w = __builtin_bswap32(w);
  return w;
}

// Writes w little-endian, low byte first, which is the order RFC 1321 uses for the length field
// and the digest bytes.
inline void StoreWord(std::uint8_t* out, std::uint32_t w) {
  out[0] = static_cast<std::uint8_t>(w);
  out[1] = static_cast<std::uint8_t>(w >> 8);
  out[2] = static_cast<std::uint8_t>(w >> 16);
  out[3] = static_cast<std::uint8_t>(w >> 24);
}

// The four auxiliary functions of RFC 1321 section 3.4, in forms with fewer operations.
// G adds two disjoint masks so that the half not depending on b is ready earlier.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One MD5 step, using the block pointer p of the enclosing Compress: adds f of the other three
// words, message word k and constant t to a, rotates left by s, then adds b.
#define MD5_STEP(f, a, b, c, d, k, t, s)                                                        \
  a += f(b, c, d) + Word(p, k) + (t);                                                           \
  a = std::rotl(a, s) + b;

// G(b, c, d) = (b & d) | (c & ~d); the two parts never share a bit.
#define MD5_STEP_G(a, b, c, d, k, t, s)                                                         \
  a += (c & ~d) + Word(p, k) + (t);                                                             \
  a += b & d;                                                                                   \
  a = std::rotl(a, s) + b;

// Compresses blocks 64-byte blocks at p into state, keeping the state in registers.
void Compress(std::uint32_t state[4], const std::uint8_t* p, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks; --blocks, p += 64) {
    // The block's input state, kept for the feed-forward that ends the block.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    // Round 1.
    MD5_STEP(F, a, b, c, d, 0, 0xd76aa478, 7)
    MD5_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12)
    MD5_STEP(F, c, d, a, b, 2, 0x242070db, 17)
    MD5_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22)
    MD5_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7)
    MD5_STEP(F, d, a, b, c, 5, 0x4787c62a, 12)
    MD5_STEP(F, c, d, a, b, 6, 0xa8304613, 17)
    MD5_STEP(F, b, c, d, a, 7, 0xfd469501, 22)
    MD5_STEP(F, a, b, c, d, 8, 0x698098d8, 7)
    MD5_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12)
    MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17)
    MD5_STEP(F, b, c, d, a, 11, 0x895cd7be, 22)
    MD5_STEP(F, a, b, c, d, 12, 0x6b901122, 7)
    MD5_STEP(F, d, a, b, c, 13, 0xfd987193, 12)
    MD5_STEP(F, c, d, a, b, 14, 0xa679438e, 17)
    MD5_STEP(F, b, c, d, a, 15, 0x49b40821, 22)

    // Round 2.
    MD5_STEP_G(a, b, c, d, 1, 0xf61e2562, 5)
    MD5_STEP_G(d, a, b, c, 6, 0xc040b340, 9)
    MD5_STEP_G(c, d, a, b, 11, 0x265e5a51, 14)
    MD5_STEP_G(b, c, d, a, 0, 0xe9b6c7aa, 20)
    MD5_STEP_G(a, b, c, d, 5, 0xd62f105d, 5)
    MD5_STEP_G(d, a, b, c, 10, 0x02441453, 9)
    MD5_STEP_G(c, d, a, b, 15, 0xd8a1e681, 14)
    MD5_STEP_G(b, c, d, a, 4, 0xe7d3fbc8, 20)
    MD5_STEP_G(a, b, c, d, 9, 0x21e1cde6, 5)
    MD5_STEP_G(d, a, b, c, 14, 0xc33707d6, 9)
    MD5_STEP_G(c, d, a, b, 3, 0xf4d50d87, 14)
    MD5_STEP_G(b, c, d, a, 8, 0x455a14ed, 20)
    MD5_STEP_G(a, b, c, d, 13, 0xa9e3e905, 5)
    MD5_STEP_G(d, a, b, c, 2, 0xfcefa3f8, 9)
    MD5_STEP_G(c, d, a, b, 7, 0x676f02d9, 14)
    MD5_STEP_G(b, c, d, a, 12, 0x8d2a4c8a, 20)

    // Round 3.
    MD5_STEP(H, a, b, c, d, 5, 0xfffa3942, 4)
    MD5_STEP(H, d, a, b, c, 8, 0x8771f681, 11)
    MD5_STEP(H, c, d, a, b, 11, 0x6d9d6122, 16)
    MD5_STEP(H, b, c, d, a, 14, 0xfde5380c, 23)
    MD5_STEP(H, a, b, c, d, 1, 0xa4beea44, 4)
    MD5_STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11)
    MD5_STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16)
    MD5_STEP(H, b, c, d, a, 10, 0xbebfbc70, 23)
    MD5_STEP(H, a, b, c, d, 13, 0x289b7ec6, 4)
    MD5_STEP(H, d, a, b, c, 0, 0xeaa127fa, 11)
    MD5_STEP(H, c, d, a, b, 3, 0xd4ef3085, 16)
    MD5_STEP(H, b, c, d, a, 6, 0x04881d05, 23)
    MD5_STEP(H, a, b, c, d, 9, 0xd9d4d039, 4)
    MD5_STEP(H, d, a, b, c, 12, 0xe6db99e5, 11)
    MD5_STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16)
    MD5_STEP(H, b, c, d, a, 2, 0xc4ac5665, 23)

    // Round 4.
    MD5_STEP(I, a, b, c, d, 0, 0xf4292244, 6)
    MD5_STEP(I, d, a, b, c, 7, 0x432aff97, 10)
    MD5_STEP(I, c, d, a, b, 14, 0xab9423a7, 15)
    MD5_STEP(I, b, c, d, a, 5, 0xfc93a039, 21)
    MD5_STEP(I, a, b, c, d, 12, 0x655b59c3, 6)
    MD5_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10)
    MD5_STEP(I, c, d, a, b, 10, 0xffeff47d, 15)
    MD5_STEP(I, b, c, d, a, 1, 0x85845dd1, 21)
    MD5_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6)
    MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10)
    MD5_STEP(I, c, d, a, b, 6, 0xa3014314, 15)
    MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21)
    MD5_STEP(I, a, b, c, d, 4, 0xf7537e82, 6)
    MD5_STEP(I, d, a, b, c, 11, 0xbd3af235, 10)
    MD5_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15)
    MD5_STEP(I, b, c, d, a, 9, 0xeb86d391, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  // The state is written back once, after all blocks; when blocks is 0 the loop does not run and
  // the state stays unchanged.
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_STEP_G

} // namespace

void THASH::Init(MD5Context& context) {
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.count[0] = context.count[1] = 0;
}

void THASH::Update(MD5Context& context, const void* bytes, std::uint32_t length) {
  // An empty input may come with no buffer at all (the data of an empty vector).
  if (length == 0)
    return;
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  // The number of bytes already waiting in buffer, which is the bytes fed modulo 64. For example,
  // after 70 bytes count[0] is 560, 560 >> 3 is 70, and 70 & 63 gives 6.
  std::uint32_t index = (context.count[0] >> 3) & 63;

  const std::uint32_t low = context.count[0] + (length << 3);
  if (low < context.count[0])
    ++context.count[1];
  context.count[0] = low;
  context.count[1] += length >> 29;

  if (index != 0) {
    const std::uint32_t room = 64 - index;
    // The input does not complete the waiting block, so it is only appended.
    if (length < room) {
      std::memcpy(context.buffer + index, input, length);
      return;
    }
    // Completes the waiting block and compresses it; the rest of the input then starts on a block
    // boundary.
    std::memcpy(context.buffer + index, input, room);
    Compress(context.state, context.buffer, 1);
    input += room;
    length -= room;
  }
  // Whole blocks go straight from the input; only the tail is kept.
  Compress(context.state, input, length / 64);
  // Skips the bytes compressed as whole blocks. For example, with 150 bytes left, two blocks (128
  // bytes) are compressed and the last 22 bytes go to the buffer.
  input += length & ~63u;
  std::memcpy(context.buffer, input, length & 63);
}

void THASH::Final(std::uint8_t output[16], MD5Context& context) {
  std::uint32_t index = (context.count[0] >> 3) & 63;
  // 0x80 is the single 1 bit that RFC 1321 places right after the message.
  context.buffer[index++] = 0x80;
  // The 8-byte length needs bytes 56 to 63 of a block. For example, with 60 bytes waiting, index
  // becomes 61, so this block is zero-filled and compressed, and the length goes into a fresh
  // block. With 55 bytes waiting, index becomes 56 and the length still fits.
  if (index > 56) {
    std::memset(context.buffer + index, 0, 64 - index);
    Compress(context.state, context.buffer, 1);
    index = 0;
  }
  std::memset(context.buffer + index, 0, 56 - index);
  StoreWord(context.buffer + 56, context.count[0]);
  StoreWord(context.buffer + 60, context.count[1]);
  Compress(context.state, context.buffer, 1);
  // The digest is the four state words, each written little-endian. The context is not cleared, so
  // a new digest must start again with Init.
  for (int i = 0; i < 4; ++i)
    StoreWord(output + 4 * i, context.state[i]);
}

void THASH::Transform(MD5Context& context, const std::uint8_t block[64]) {
  // The block is compressed without touching count or buffer, so it is not included in the length
  // that Final appends.
  Compress(context.state, block, 1);
}
