// bench_backup_one: the archive probe's --add and --extract with every commit on one thread
// (no helper threads, only the reader), for the benchmark's one-worker backup.
#include "archive/ZEParallel.h"
#include "tests/archive-probe/ProbeModes.h"

int main(int argc, char** argv) {
  SetCompressionHelperCount(0);
  return argc >= 2 ? RunProbeMode(argc, argv) : 2;
}
