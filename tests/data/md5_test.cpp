// MD5 against RFC 1321's vectors, the padding boundaries of Final, split feeding and the
// text form of a digest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/Hash_Algorithms.h"
#include "data/Hash_Rsa_Utility.h"

namespace {

std::string Md5(const std::string& s) {
  return MD5TextOf(s.data(), static_cast<std::int32_t>(s.size()));
}

struct Vector {
  std::string input;
  const char* digest;
};

TEST(Md5, Rfc1321TestSuite) {
  const Vector cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Md5(c.input), c.digest) << '"' << c.input << '"';
}

// 55 bytes leave room for the 0x80 and the count in one block; 56 to 63 need a second
// block; 64 and more start with a whole block in Update.
TEST(Md5, PaddingBoundaries) {
  const struct {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {55, "04364420E25C512FD958A70738AA8F72"},  {56, "668A72D5BA17F08E62DABCAFAD6DB14B"},
      {57, "693037871C4A9D3D8685018905CB530A"},  {63, "7DC2CA208106A2F703567BDFF99D8981"},
      {64, "C1BB4F81D892B2D57947682AEB252456"},  {65, "1BC932052302D074BDEC39795FE00CF6"},
      {119, "AB347A5F68C8A443CFCDDC633F12C24F"}, {120, "FB98667F98096DE92620B64F46E1C5B5"},
      {128, "D69CB61A6EE87200676EB0D4B90EDBCB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Md5(std::string(c.length, 'x')), c.digest) << c.length << " bytes";
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

std::string Text(const std::uint8_t digest[16]) { return MD5Text(digest); }

// Feeding in pieces of every awkward size must give the digest of one call, whatever the
// piece leaves in the buffer.
TEST(Md5, SplitUpdatesMatchOneCall) {
  const auto data = Pattern(3000);
  const std::string whole = MD5TextOf(data.data(), static_cast<std::int32_t>(data.size()));
  for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
    THASH engine;
    MD5Context context;
    engine.Init(context);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t n = std::min(piece, data.size() - at);
      engine.Update(context, data.data() + at, static_cast<std::uint32_t>(n));
    }
    std::uint8_t digest[16];
    engine.Final(digest, context);
    EXPECT_EQ(Text(digest), whole) << "pieces of " << piece;
  }
}

TEST(Md5, BitCountCarriesIntoHighWord) {
  THASH engine;
  MD5Context context;
  engine.Init(context);
  context.count[0] = 0xFFFFFFF8u; // 2^29 - 1 bytes fed
  const std::uint8_t two[2] = {1, 2};
  engine.Update(context, two, 2);
  EXPECT_EQ(context.count[0], 8u);
  EXPECT_EQ(context.count[1], 1u);
}

TEST(Md5, TransformOfOnePaddedBlockGivesTheDigest) {
  // "abc" padded by hand into one block: Transform alone must give the RFC's digest.
  std::uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[56] = 24; // bit count, least significant byte first
  THASH engine;
  MD5Context context;
  engine.Init(context);
  engine.Transform(context, block);
  std::uint8_t digest[16];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      digest[4 * i + k] = static_cast<std::uint8_t>(context.state[i] >> (8 * k));
  EXPECT_EQ(Text(digest), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, TextIsTwoUpperCaseDigitsPerByte) {
  const std::uint8_t digest[16] = {0x0A, 0x00, 0xFF, 0x10, 0x09, 0xAB, 0xCD, 0xEF,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0x0F, 0xF0, 0x7E};
  EXPECT_EQ(Text(digest), "0A00FF1009ABCDEF01234567890FF07E");
}

TEST(Md5, EmptyInputWithoutABuffer) {
  std::uint8_t digest[16];
  TUEDC16().Digest(digest, nullptr, 0);
  EXPECT_EQ(Text(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, DigestLeavesNoEngineBehind) {
  TUEDC16 utility;
  std::uint8_t digest[16];
  utility.Digest(digest, "abc", 3);
  EXPECT_EQ(utility.Engine, nullptr);
  EXPECT_EQ(Text(digest), "900150983CD24FB0D6963F7D28E17F72");
}

} // namespace
