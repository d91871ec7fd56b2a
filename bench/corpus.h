// A deterministic stand-in of a product drive for the backup benchmark: the product folder with
// its catalogue database, stored ECU files, a deep driver tree, texts, logs and empty folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct CorpusSpec {
  uint64_t Bytes = uint64_t(1) << 30;  // total file bytes to aim at (the dumps fill up to it)
  uint64_t Seed = 20261215;
};

struct CorpusSummary {
  uint64_t Files = 0;
  uint64_t Folders = 0;
  uint64_t Bytes = 0;
};

// Builds the corpus under root unless a stamp beside it (root + ".stamp") says that this spec was
// built there already. A half-built tree (no stamp) is removed and built anew. Throws
// std::runtime_error when a file cannot be written.
CorpusSummary BuildCorpus(const std::filesystem::path& root, const CorpusSpec& spec);

// Counts what is under root (files, folders, file bytes).
CorpusSummary SummarizeTree(const std::filesystem::path& root);
