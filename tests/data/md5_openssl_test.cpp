// Agreement of our MD5 with OpenSSL's on random inputs of random lengths, fed in one call
// and in random pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "data/Hash_Algorithms.h"
#include "data/Hash_Rsa_Utility.h"

namespace {

// Asks OpenSSL for the MD5 of data. The buffer starts at EVP_MAX_MD_SIZE and is cut to the length
// EVP_Digest reports, so the size assertion below catches any digest that is not 16 bytes.
std::vector<std::uint8_t> PeerDigest(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr), 1);
  out.resize(n);
  return out;
}

TEST(Md5Peer, RandomInputsAgreeWithOpenSsl) {
  // A fixed seed draws the same lengths, bytes and piece sizes on every run, so a failure repeats.
  std::mt19937 rng(20260315);
  std::uniform_int_distribution<std::size_t> small(0, 300), large(0, 4u << 20);
  for (int round = 0; round < 60; ++round) {
    // Every third round draws up to 4 MiB and the others up to 300 bytes. Both ranges include 0,
    // which tests the empty input.
    const std::size_t length = round % 3 == 0 ? large(rng) : small(rng);
    std::vector<std::uint8_t> data(length);
    for (auto& b : data)
      b = static_cast<std::uint8_t>(rng());
    const auto want = PeerDigest(data);
    ASSERT_EQ(want.size(), 16u);

    std::uint8_t whole[16];
    TUEDC16().Digest(whole, data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(whole, whole + 16), want) << length << " bytes, one call";

    THASH engine;
    MD5Context context;
    engine.Init(context);
    for (std::size_t at = 0; at < length;) {
      // The piece is rng() % 200000, capped at what remains. A draw of zero feeds an empty Update
      // and the loop goes round again without advancing.
      const std::size_t piece = std::min<std::size_t>(length - at, rng() % 200000);
      engine.Update(context, data.data() + at, static_cast<std::uint32_t>(piece));
      at += piece;
    }
    std::uint8_t pieces[16];
    engine.Final(pieces, context);
    EXPECT_EQ(std::vector<std::uint8_t>(pieces, pieces + 16), want) << length << " bytes, pieces";
  }
}

} // namespace
