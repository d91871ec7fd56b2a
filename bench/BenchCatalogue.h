// What the catalogue benchmarks share: a catalogue made once into the build folder and kept
// while its version stamp matches, the simulated product drive K: over it, and the best time
// of a few rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Simulation.h"

namespace bench {

// Whether root holds the catalogue of this version (its stamp is written last).
inline bool CacheIsCurrent(const std::filesystem::path& root, const char* version) {
  std::ifstream stamp(root / "version.txt");
  std::string text;
  std::getline(stamp, text);
  return text == version;
}

inline void StampCache(const std::filesystem::path& root, const char* version) {
  std::ofstream(root / "version.txt") << version;
}

// The removable drive K: labelled KORVELLA over root, as the product's drive.
inline void AddProductDrive(const std::filesystem::path& root) {
  platform::sim::Drive k;
  k.letter = 'K';
  k.hostFolder = root.string();
  k.type = platform::DRIVE_REMOVABLE;
  k.label = "KORVELLA";
  platform::sim::AddDrive(k);
}

// The shortest of rounds runs of run, in seconds.
template <typename Fn>
double BestSeconds(int rounds, Fn run) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

} // namespace bench
