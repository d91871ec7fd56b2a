// The engine's CRC-32 against zlib's crc32() and against the byte-at-a-time table loop.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "archive/ZECrc32.h"

namespace {

// The reference: one table lookup per byte.
uint32_t ReferenceUpdate(const uint8_t* p, size_t n, uint32_t crc) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  while (n-- > 0) crc = (crc >> 8) ^ table[(crc ^ *p++) & 0xFF];
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {{"", 0}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u},
               {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const auto& c : cases)
    EXPECT_EQ(Crc32Of(c.text, int64_t(strlen(c.text))), c.want) << '"' << c.text << '"';
}

TEST(Crc32, NullOrNonPositiveCountLeavesRegister) {
  uint8_t byte = 7;
  for (int64_t count : {int64_t(0), int64_t(-1), int64_t(-100000)}) {
    uint32_t reg = 0x12345678u;
    Crc32Update(&byte, count, reg);
    EXPECT_EQ(reg, 0x12345678u) << count;
  }
  uint32_t reg = 0xCAFEBABEu;
  Crc32Update(nullptr, 100, reg);
  EXPECT_EQ(reg, 0xCAFEBABEu);
}

// Random lengths (0 included) at random alignments, each checked against zlib and against
// the byte loop; the register is advanced in pieces too, since callers feed it chunk by chunk.
TEST(Crc32, MatchesZlibOnRandomData) {
  std::mt19937_64 rng(20261215);
  std::vector<uint8_t> pool = RandomBytes(1 << 20, 99);
  for (int round = 0; round < 400; ++round) {
    size_t length = round < 130 ? size_t(round) : size_t(rng() % 200000);
    size_t offset = size_t(rng() % 64);
    const uint8_t* p = pool.data() + offset;
    uint32_t want = uint32_t(crc32(0, p, uInt(length)));
    EXPECT_EQ(Crc32Of(p, int64_t(length)), want) << "length " << length << " offset " << offset;
    EXPECT_EQ(~ReferenceUpdate(p, length, 0xFFFFFFFFu), want);

    uint32_t reg = 0xFFFFFFFFu;
    size_t done = 0;
    while (done < length) {
      size_t piece = std::min(length - done, size_t(rng() % 5000));
      Crc32Update(p + done, int64_t(piece), reg);
      done += piece;
    }
    EXPECT_EQ(~reg, want) << "pieces, length " << length;
  }
}

} // namespace
