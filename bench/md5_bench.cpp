// Digests 256 MiB in buffers of 1 MiB with TUEDC16::Digest and with OpenSSL's MD5 in the
// same run, several rounds each, and prints the best throughput of both and their ratio.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/Hash_Rsa_Utility.h"

namespace {

constexpr std::size_t kBuffer = 1u << 20;
constexpr int kBuffers = 256;
constexpr int kRounds = 5;

template <typename Fn>
double SecondsFor(Fn digestAll) {
  const auto start = std::chrono::steady_clock::now();
  digestAll();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
  std::vector<std::uint8_t> buffer(kBuffer);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& b : buffer) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }

  std::uint8_t ours[16] = {}, peer[16] = {};
  unsigned sink = 0;
  auto runOurs = [&] {
    TUEDC16 utility;
    for (int i = 0; i < kBuffers; ++i) {
      buffer[0] = static_cast<std::uint8_t>(i); // a different input each time
      utility.Digest(ours, buffer.data(), static_cast<std::int32_t>(buffer.size()));
      sink += ours[0];
    }
  };
  auto runPeer = [&] {
    for (int i = 0; i < kBuffers; ++i) {
      buffer[0] = static_cast<std::uint8_t>(i);
      unsigned n = 0;
      EVP_Digest(buffer.data(), buffer.size(), peer, &n, EVP_md5(), nullptr);
      sink += peer[0];
    }
  };

  // Both must agree before their times mean anything.
  runOurs();
  runPeer();
  if (std::memcmp(ours, peer, 16) != 0) {
    std::fprintf(stderr, "md5: digests differ from the peer's\n");
    return 1;
  }

  double bestOurs = 1e30, bestPeer = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    bestOurs = std::min(bestOurs, SecondsFor(runOurs));
    bestPeer = std::min(bestPeer, SecondsFor(runPeer));
  }
  const double megabytes = static_cast<double>(kBuffer) * kBuffers / 1e6;
  const double oursRate = megabytes / bestOurs, peerRate = megabytes / bestPeer;
  std::printf("md5: %d x %zu bytes, best of %d rounds (checksum %u)\n", kBuffers, kBuffer, kRounds,
              sink & 0xFF);
  std::printf("md5 ratio=%.3f ours=%.1f peer=%.1f MB/s\n", oursRate / peerRate, oursRate, peerRate);
  return 0;
}
