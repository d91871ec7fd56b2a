// Entry compression: the data of an entry against zlib's raw deflate with a sync flush per
// chunk, stored entries, sizes, CRC-32, the chunk progress and the failures (a source that
// shrinks, a cancel, a full disk).
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "archive/ZEDirectory.h"
#include "archive/ZEThreadCache.h"
#include "archive/ZipEngine.h"

namespace {

// The chunk sizes the engine is expected to use for each level group: 512 KiB, 1 MiB and 1.5 MiB.
// The tests derive the deflate flush points and the progress events from them, so a wrong chunk
// size shows up as a byte mismatch or a wrong event count.
constexpr int64_t kChunk1 = 524288;  // modes 1 to 3
constexpr int64_t kChunk0 = 1048576; // mode 0
constexpr int64_t kChunk9 = 1572864; // modes 7 to 9

// ECU-dump-like bytes: runs of 0xFF between noise, so that deflate has work at every level.
std::vector<uint8_t> SampleBytes(size_t size, unsigned seed = 1) {
  // Every third 4096-byte block (blocks 0, 3, 6, ...) is all 0xFF, and the others draw from 64
  // values. The fixed seed makes two calls with the same size and seed return the same bytes,
  // which the comparisons depend on.
  std::vector<uint8_t> v(size);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < size; ++i)
    v[i] = (i / 4096) % 3 == 0 ? 0xFF : uint8_t(rng() % 64);
  return v;
}

// Returns a heap stream that the caller owns and rewinds it to 0, so the engine reads from the
// first byte. An empty vector skips the write altogether.
TMemoryStream* StreamOf(const std::vector<uint8_t>& bytes) {
  auto* s = new TMemoryStream();
  if (!bytes.empty())
    s->WriteBuffer(bytes.data(), bytes.size());
  s->SetPosition(0);
  return s;
}

// Copies all Size() bytes of the stream's memory, whatever its current position.
std::vector<uint8_t> Contents(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// What the entry's data must be: raw deflate at the level, a sync flush after every chunk and
// a finish with the last.
std::vector<uint8_t> ReferenceDeflate(const std::vector<uint8_t>& in, int level, int64_t chunk) {
  z_stream zs{};
  // windowBits -15 selects raw deflate, with no zlib header and no Adler-32 trailer, as entry data
  // carries.
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out;
  size_t at = 0;
  // Each pass deflates one chunk, with a sync flush, except the last, which finishes. For 2 *
  // kChunk1 + 7 bytes the passes take 524288, 524288 and 7 bytes. The do-while means an empty
  // input still makes one finishing pass.
  do {
    const size_t n = std::min<size_t>(size_t(chunk), in.size() - at);
    const bool last = at + n == in.size();
    // The buffer is sized above the chunk so that one deflate call can emit the chunk's output.
    // Only the bytes up to next_out are kept.
    std::vector<uint8_t> buf(n + n / 10 + 1024);
    zs.next_in = const_cast<uint8_t*>(in.data() + at);
    zs.avail_in = uInt(n);
    zs.next_out = buf.data();
    zs.avail_out = uInt(buf.size());
    deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    out.insert(out.end(), buf.data(), zs.next_out);
    at += n;
  } while (at < in.size());
  deflateEnd(&zs);
  return out;
}

std::vector<uint8_t> RawInflate(const std::vector<uint8_t>& in, size_t expected) {
  // The room is 16 bytes above the expected size, so output that runs too long shows as a size
  // mismatch instead of being cut off. One Z_FINISH call must reach Z_STREAM_END.
  std::vector<uint8_t> out(expected + 16);
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = const_cast<uint8_t*>(in.data());
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Sets the method on both the entry and its header, since the empty-source test checks that both
// turn to stored.
TDirItem EntryFor(uint8_t level, uint16_t method) {
  TDirItem e;
  e.Level = level;
  e.Method = method;
  e.Header.Method = method;
  e.SourceFileName = u"C:\\data\\ecu.bin";
  e.Operation = poAdd;
  return e;
}

struct Events {
  std::vector<double> file, overall;
};

// Records every event. Each file event must be in the process phase, and the cancel flag is left
// untouched.
void Watch(TZipEngine& zip, Events& ev) {
  zip.OnFileProgress = [&ev](TObject*, const WideString&, double p, TZEProcessOperation, TZEProgressPhase ph, bool&) {
    EXPECT_EQ(ph, ppProcess);
    ev.file.push_back(p);
  };
  zip.OnOverallProgress = [&ev](TObject*, double p, TZEProcessOperation, TZEProgressPhase, bool&) {
    ev.overall.push_back(p);
  };
}

struct Case {
  const char* what;
  size_t size;
  uint8_t level;
  int64_t chunk;
};

class CompressCases : public ::testing::TestWithParam<Case> {};

// Level 0 means a stored entry, so the output must equal the source. Any other level must match
// the reference deflate byte for byte and also inflate back to the source.
TEST_P(CompressCases, EntryDataAreZlibRawDeflateWithASyncFlushPerChunk) {
  const Case& c = GetParam();
  const std::vector<uint8_t> src = SampleBytes(c.size);
  TZipEngine zip;
  Events ev;
  Watch(zip, ev);
  std::unique_ptr<TMemoryStream> in(StreamOf(src));
  TMemoryStream out;
  TDirItem e = EntryFor(c.level, c.level == 0 ? kMethodStored : kMethodDeflated);

  ASSERT_TRUE(zip.CompressStream(*in, out, e));

  const std::vector<uint8_t> data = Contents(out);
  if (c.level == 0) {
    EXPECT_EQ(data, src);
  } else {
    EXPECT_EQ(data, ReferenceDeflate(src, c.level, c.chunk));
  }
  if (c.level != 0) {
    EXPECT_EQ(RawInflate(data, src.size()), src);
  }
  EXPECT_EQ(e.Header.CompressedSize, data.size());
  EXPECT_EQ(e.Header.UncompressedSize, src.size());
  EXPECT_EQ(e.Header.Crc32, crc32(0, src.data(), uInt(src.size())));
  EXPECT_FALSE(e.IsZip64);
  // Rounds up. For example, "two chunks and a tail" gives 3, and "one chunk exactly" gives 1.
  const size_t chunks = (c.size + size_t(c.chunk) - 1) / size_t(c.chunk);
  ASSERT_EQ(ev.file.size(), chunks) << "one progress event per chunk, none after the last";
  for (size_t k = 0; k < chunks; ++k)
    EXPECT_DOUBLE_EQ(ev.file[k], double(k * size_t(c.chunk)) / double(c.size) * 100.0);
  for (double p : ev.overall)
    EXPECT_DOUBLE_EQ(p, 50.0) << "no commit total: the overall progress stands at 50";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CompressCases,
    ::testing::Values(Case{"one byte", 1, 1, kChunk1}, Case{"below one chunk", 1000, 1, kChunk1},
                      Case{"one chunk exactly", size_t(kChunk1), 1, kChunk1},
                      Case{"two chunks exactly", size_t(2 * kChunk1), 1, kChunk1},
                      Case{"two chunks and a tail", size_t(2 * kChunk1 + 7), 1, kChunk1},
                      Case{"mode 9 chunks", size_t(kChunk9 + 5), 9, kChunk9},
                      Case{"stored, mode 0", size_t(kChunk0 + 3), 0, kChunk0}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "one byte" becomes
      // "one_byte".
      std::string n = info.param.what;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return n;
    });

// Every thread that deflates keeps a stream between entries; its end must not touch that stream
// through freed thread storage (under emulated thread-local storage a thread_local destructor
// did, and a job's worker crashed now and then as it ended). Another thread keeps taking and
// spoiling freed memory meanwhile, as the engine's other threads do. Half the threads give
// their stream back as the engine's threads do, half just end.
TEST(Compress, ThreadsThatDeflateEndCleanly) {
  const std::vector<uint8_t> src = SampleBytes(3000);
  std::atomic<int> good{0};
  std::atomic<bool> done{false};
  // Each pass allocates 64 blocks of 16 to 1024 bytes, fills them with 0xFF and frees them all
  // when the vector goes out of scope.
  std::thread spoiler([&] {
    while (!done) {
      std::vector<std::unique_ptr<uint8_t[]>> blocks;
      for (size_t size = 16; size <= 1024; size += 16) {
        blocks.emplace_back(new uint8_t[size]);
        std::memset(blocks.back().get(), 0xFF, size);
      }
    }
  });
  // 64 rounds of 8 threads make 512 runs. A run counts only if the compression succeeds and the
  // output inflates back to the source.
  for (int round = 0; round < 64; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        TZipEngine zip;
        std::unique_ptr<TMemoryStream> in(StreamOf(src));
        TMemoryStream out;
        TDirItem e = EntryFor(1, kMethodDeflated);
        if (zip.CompressStream(*in, out, e) && RawInflate(Contents(out), src.size()) == src)
          ++good;
        // Threads 0, 2, 4 and 6 release their caches before they end, and the odd ones end while
        // still holding theirs.
        if (i % 2 == 0)
          ReleaseThreadCaches();
      });
    for (std::thread& t : threads)
      t.join();
  }
  // Set only after every round has joined, so the spoiler runs for the whole test.
  done = true;
  spoiler.join();
  EXPECT_EQ(good.load(), 64 * 8);
}

// A deflate entry with an empty source is expected to become stored, with CRC 0 (the CRC-32 of no
// bytes) and no chunk events.
TEST(Compress, EmptySourceIsStoredWithoutDataOrChunkEvents) {
  TZipEngine zip;
  Events ev;
  Watch(zip, ev);
  TMemoryStream in, out;
  TDirItem e = EntryFor(1, kMethodDeflated);
  ASSERT_TRUE(zip.CompressStream(in, out, e));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(e.Header.Crc32, 0u);
  EXPECT_EQ(e.Header.CompressedSize, 0u);
  EXPECT_EQ(e.Header.UncompressedSize, 0u);
  EXPECT_EQ(e.Method, kMethodStored);
  EXPECT_EQ(e.Header.Method, kMethodStored);
  EXPECT_TRUE(ev.file.empty());
}

TEST(Compress, OverallProgressCountsTheCommitsFinishedBytes) {
  TZipEngine zip;
  Events ev;
  Watch(zip, ev);
  const std::vector<uint8_t> src = SampleBytes(size_t(kChunk1 * 2));
  std::unique_ptr<TMemoryStream> in(StreamOf(src));
  TMemoryStream out;
  // The first half of a two-entry total counts as done already. The events then read (1048576 + 0)
  // / 2097152 = 50 and (1048576 + 524288) / 2097152 = 75, and afterwards DoneBytes must reach
  // TotalBytes.
  zip.TotalBytes = int64_t(src.size()) * 2;
  zip.DoneBytes = int64_t(src.size());
  TDirItem e = EntryFor(1, kMethodDeflated);
  ASSERT_TRUE(zip.CompressStream(*in, out, e));
  ASSERT_EQ(ev.overall.size(), 2u);
  EXPECT_DOUBLE_EQ(ev.overall[0], 50.0);
  EXPECT_DOUBLE_EQ(ev.overall[1], 75.0);
  EXPECT_EQ(zip.DoneBytes, zip.TotalBytes);
}

// A stream that announces more bytes than it delivers, as a file truncated while it is read.
class ShrinkingStream : public TMemoryStream {
public:
  ShrinkingStream(int64_t announced, int64_t delivered) : announced_(announced), delivered_(delivered) {}
  // Yields filler for the bytes still below the delivered count and 0 once that count is reached,
  // then advances the position by the count.
  int Read(void* buffer, int count) override {
    const int64_t left = std::max<int64_t>(0, delivered_ - Position());
    const int n = int(std::min<int64_t>(count, left));
    std::memset(buffer, 0x5A, size_t(n));
    Seek(int64_t(n), soCurrent);
    return n;
  }
  // The reported size is the announced one, so the engine plans more chunks than the stream can
  // fill.
  Int64 GetSize() override { return announced_; }
  using TStream::Seek;
  // Keeps its own position in pos_. soEnd counts from the announced size, not from stored data.
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    if (origin == soEnd)
      return pos_ = announced_ + offset;
    if (origin == soCurrent)
      return pos_ += offset;
    return pos_ = offset;
  }

private:
  int64_t announced_, delivered_;
  int64_t pos_ = 0;
};

TEST(Compress, ASourceThatShrinksRaises34InAnyChunk) {
  // The shortfall falls at the start, inside the first chunk, right at the chunk boundary (the
  // second chunk gets 0 bytes) and inside the second chunk. Each must raise error 34 with the
  // announced size 1048576 = 2 * kChunk1 in the message.
  for (int64_t delivered : {int64_t(0), int64_t(1000), kChunk1, kChunk1 + 1}) {
    TZipEngine zip;
    ShrinkingStream in(kChunk1 * 2, delivered);
    TMemoryStream out;
    TDirItem e = EntryFor(1, kMethodDeflated);
    try {
      zip.CompressStream(in, out, e);
      // Reached only if CompressStream returned without raising.
      ADD_FAILURE() << "no error for " << delivered << " bytes";
    } catch (const EZFException& error) {
      EXPECT_EQ(error.NativeError, 34) << delivered;
      EXPECT_NE(error.Message.find("1048576"), std::string::npos) << error.Message;
    }
  }
}

TEST(Compress, ACancelFromAProgressEventAnswersFalseWithoutRaising) {
  TZipEngine zip;
  int calls = 0;
  zip.OnFileProgress = [&](TObject*, const WideString&, double, TZEProcessOperation, TZEProgressPhase, bool& cancel) {
    // Three chunks give events 0, 1 and 2. Setting the flag at the second event must stop the
    // entry with a false answer and Cancelled set, not an exception.
    cancel = ++calls == 2;
  };
  const std::vector<uint8_t> src = SampleBytes(size_t(kChunk1 * 3));
  std::unique_ptr<TMemoryStream> in(StreamOf(src));
  TMemoryStream out;
  TDirItem e = EntryFor(1, kMethodDeflated);
  EXPECT_FALSE(zip.CompressStream(*in, out, e));
  EXPECT_TRUE(zip.Cancelled);
}

// An output that takes only part of every write, as a disk that is full.
class FullDiskStream : public TMemoryStream {
public:
  // Accepts at most 100 bytes per call, so any longer write comes back short.
  int Write(const void* buffer, int count) override { return TMemoryStream::Write(buffer, std::min(count, 100)); }
};

TEST(Compress, AFullDiskCancelsTheEntry) {
  TZipEngine zip;
  const std::vector<uint8_t> src = SampleBytes(5000);
  std::unique_ptr<TMemoryStream> in(StreamOf(src));
  FullDiskStream out;
  TDirItem e = EntryFor(1, kMethodDeflated);
  // A short write is expected to end the entry the same way as a cancel, with a false answer and
  // Cancelled set.
  EXPECT_FALSE(zip.CompressStream(*in, out, e));
  EXPECT_TRUE(zip.Cancelled);
}

}  // namespace
