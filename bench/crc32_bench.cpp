// CRC-32 of the same 256 MiB, in buffers of 1 MiB, with the engine's Crc32Update and with
// zlib's crc32() in one run, several rounds each; prints the best throughput of both and
// their ratio. The two results must agree.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "archive/ZECrc32.h"

namespace {

constexpr std::size_t kBuffer = 1u << 20;
constexpr int kBuffers = 256;
constexpr int kRounds = 5;

template <typename Fn>
double SecondsFor(Fn run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
  std::vector<std::uint8_t> data(kBuffer * kBuffers);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }

  std::uint32_t ours = 0, peer = 0;
  auto runOurs = [&] {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < kBuffers; ++i) Crc32Update(data.data() + i * kBuffer, std::int64_t(kBuffer), reg);
    ours = ~reg;
  };
  auto runPeer = [&] {
    uLong crc = crc32(0, nullptr, 0);
    for (int i = 0; i < kBuffers; ++i) crc = crc32(crc, data.data() + i * kBuffer, uInt(kBuffer));
    peer = std::uint32_t(crc);
  };

  double bestOurs = 1e9, bestPeer = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    bestOurs = std::min(bestOurs, SecondsFor(runOurs));
    bestPeer = std::min(bestPeer, SecondsFor(runPeer));
  }
  if (ours != peer) {
    std::fprintf(stderr, "crc32: results differ: ours %08x, zlib %08x\n", unsigned(ours), unsigned(peer));
    return 1;
  }
  const double mb = double(kBuffer) * kBuffers / 1e6;
  const double oursRate = mb / bestOurs, peerRate = mb / bestPeer;
  std::printf("crc32 ratio=%.2f ours=%.0f peer=%.0f MB/s\n", oursRate / peerRate, oursRate, peerRate);
  return 0;
}
