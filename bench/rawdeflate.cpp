// bench_rawdeflate DIR: the single-core limit of a level-1 backup. Reads every file under DIR into
// memory, then deflates it as the archive does (raw deflate, level 1, one stream per file, a sync
// flush after every 512 KiB and a finish at the end), timing only the deflate calls.
// Prints: rawdeflate seconds=S files=N bytes=B deflated=D
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 524288;  // the archive's chunk at compression level 1

// Deflates one file's bytes; answers the compressed size, or -1 on a zlib failure.
long long Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return -1;
  long long produced = 0;
  size_t at = 0;
  do {
    const size_t n = std::min(kChunk, in.size() - at);
    zs.next_in = const_cast<Bytef*>(in.data() + at);
    zs.avail_in = uInt(n);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    at += n;
    const int rc = deflate(&zs, at >= in.size() ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc < 0 || zs.avail_in != 0) {
      deflateEnd(&zs);
      return -1;
    }
    produced += (long long)(out.size() - zs.avail_out);
  } while (at < in.size());
  deflateEnd(&zs);
  return produced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_rawdeflate DIR\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file())
      files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::vector<uint8_t> in;
  // One chunk never grows past deflateBound of a chunk; the margin covers the sync marker.
  std::vector<uint8_t> out(kChunk + kChunk / 10 + 4096);
  double seconds = 0;
  unsigned long long bytes = 0, deflated = 0;
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    in.resize(size_t(fs::file_size(path)));
    f.read(reinterpret_cast<char*>(in.data()), std::streamsize(in.size()));
    if (size_t(f.gcount()) != in.size()) {
      std::fprintf(stderr, "bench_rawdeflate: cannot read %s\n", path.c_str());
      return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const long long n = Deflate(in, out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (n < 0) {
      std::fprintf(stderr, "bench_rawdeflate: deflate failed on %s\n", path.c_str());
      return 1;
    }
    bytes += in.size();
    deflated += (unsigned long long)n;
  }
  std::printf("rawdeflate seconds=%.4f files=%zu bytes=%llu deflated=%llu\n", seconds, files.size(), bytes,
              deflated);
  return 0;
}
