// CRC-32 of the reflected polynomial 0xEDB88320. On x86 processors with carry-less
// multiplication the bulk of a block is folded 64 bytes per step (the folding and Barrett
// reduction of Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ");
// everywhere else, and for the tail, slicing by sixteen through sixteen 256-entry tables.
#include "archive/ZECrc32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZE_CRC_CLMUL 1
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  // t[s][i]: the register contribution of byte i followed by s zero bytes.
  for (int s = 1; s < kSlices; ++s)
    for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kTables = MakeTables();

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t UpdateByTables(const uint8_t* p, uint64_t n, uint32_t c) {
  const auto& t = kTables;
  while (n >= kSlices) {
    uint32_t a = LoadLE32(p) ^ c;
    uint32_t b = LoadLE32(p + 4);
    uint32_t d = LoadLE32(p + 8);
    uint32_t e = LoadLE32(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    p += kSlices;
    n -= kSlices;
  }
  while (n-- > 0) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c;
}

#ifdef ZE_CRC_CLMUL
#define ZE_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

ZE_CLMUL_TARGET inline __m128i Load128(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// x folded forward over 128 bits by the constant pair k, combined with the next block.
ZE_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// Folds n bytes (n >= 64, a multiple of 16) into the register c.
ZE_CLMUL_TARGET uint32_t UpdateByFolding(const uint8_t* p, uint64_t n, uint32_t c) {
  // Constants x^k mod P in the bit-reflected domain: fold by 512 bits, by 128 bits, the
  // 64-bit reduction, then P and the Barrett constant.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load128(p + 16), x3 = Load128(p + 32), x4 = Load128(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = Fold(x1, k1k2, Load128(p));
    x2 = Fold(x2, k1k2, Load128(p + 16));
    x3 = Fold(x3, k1k2, Load128(p + 32));
    x4 = Fold(x4, k1k2, Load128(p + 48));
    p += 64;
    n -= 64;
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  while (n >= 16) {
    x1 = Fold(x1, k3k4, Load128(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, then to 32 by Barrett reduction.
  __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
  x2r = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2r);
  __m128i t = _mm_and_si128(x1, low32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, low32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

} // namespace

void Crc32Update(const void* data, int64_t count, uint32_t& crc) {
  if (data == nullptr || count <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t n = static_cast<uint64_t>(count);
  uint32_t c = crc;
#ifdef ZE_CRC_CLMUL
  if (n >= 64 && HasFolding()) {
    uint64_t bulk = n & ~uint64_t(15);
    c = UpdateByFolding(p, bulk, c);
    p += bulk;
    n -= bulk;
  }
#endif
  crc = UpdateByTables(p, n, c);
}

uint32_t Crc32Of(const void* data, int64_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  Crc32Update(data, count, crc);
  return ~crc;
}

uint32_t Crc32UpdateByte(uint32_t crc, uint8_t byte) { return (crc >> 8) ^ kTables[0][(crc ^ byte) & 0xFF]; }
