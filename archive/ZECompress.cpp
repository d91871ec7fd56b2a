// Entry compression: one source stream becomes the raw deflate data (or the stored bytes) of
// one entry, chunk by chunk, with the CRC-32 of the source and a progress report per chunk.
#include "archive/ZECompress.h"

#include <zlib.h>

#include <memory>

#include "archive/ZECrc32.h"
#include "archive/ZEDirectory.h"
#include "archive/ZipEngine.h"

namespace {

// One deflate stream per thread, kept between entries: deflateReset costs far less than a new
// stream's allocation and setup. Level 0 keeps the zlib wrapper (its trailer is part of the
// entry data written at that level); every other level deflates raw, so zlib computes no Adler-32.
struct TDeflateCache {
  z_stream Zs{};
  bool Ready = false;
  int Level = -1;
  std::unique_ptr<uint8_t[]> Input;
  int64_t InputCapacity = 0;
  std::unique_ptr<uint8_t[]> Output;
  int64_t OutputCapacity = 0;
  ~TDeflateCache() { Drop(); }
  void Drop() {
    if (Ready)
      deflateEnd(&Zs);
    Ready = false;
    Level = -1;
  }
  // A stream at the start of a new entry deflating at this level, or nullptr.
  z_stream* Acquire(int level) {
    if (Ready && Level == level && deflateReset(&Zs) == Z_OK)
      return &Zs;
    Drop();
    Zs = z_stream{};
    const int rc = level == 0 ? deflateInit(&Zs, level)
                              : deflateInit2(&Zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      deflateEnd(&Zs);
      return nullptr;
    }
    Ready = true;
    Level = level;
    return &Zs;
  }
};

TDeflateCache& DeflateCache() {
  thread_local TDeflateCache cache;
  return cache;
}

// The working state of one CompressStream call.
struct TDeflateState {
  TZEBaseArchiver& Archiver;
  TStream& Source;
  TStream& Output;
  TDirItem& Entry;
  uint8_t Mode = 0;
  int64_t ChunkSize = 0;
  int64_t Processed = 0; // source bytes read so far
  int64_t Written = 0;   // bytes written to the output for this entry
  uint32_t Crc = 0xFFFFFFFF;
  TDeflateCache& Cache = DeflateCache();
  z_stream* Zs = nullptr;
};

// A failed stream is not reused: the next entry starts a new one.
void DropStream(TDeflateState& st) {
  st.Cache.Drop();
  st.Zs = nullptr;
}

// The deflate loop reads at most 2 GiB per call: TStream moves int counts.
int32_t ReadChunk(TStream& source, uint8_t* buffer, int64_t count) {
  return source.Read(buffer, static_cast<int>(count));
}

// Deflates (or copies) count input bytes; answers the offset and length of the bytes to write.
// zlib must take every input byte and finish within the buffer: a chunk deflated into a buffer
// that was too small would lose data silently, so that is a compression error too.
void CompressChunk(TDeflateState& st, int64_t count, const uint8_t*& out, int64_t& outLength) {
  if (st.Entry.Method == kMethodStored) {
    // The input block is written as it is; no copy is needed for stored data.
    out = st.Cache.Input.get();
    outLength = count;
    return;
  }
  TDeflateCache& c = st.Cache;
  const int64_t needed = DeflateOutputSize(count);
  if (needed > c.OutputCapacity) {
    c.Output.reset(new uint8_t[static_cast<size_t>(needed)]);
    c.OutputCapacity = needed;
  }
  const int64_t size = st.Source.Size();
  const bool last = count == size - st.Processed;
  z_stream& zs = *st.Zs;
  zs.next_in = c.Input.get();
  zs.avail_in = static_cast<uInt>(count);
  zs.next_out = c.Output.get();
  zs.avail_out = static_cast<uInt>(needed);
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc < 0) {
    DropStream(st);
    CompressCheck(rc);
  }
  const bool complete = zs.avail_in == 0 && (last ? rc == Z_STREAM_END : zs.avail_out > 0);
  if (!complete) {
    DropStream(st);
    CompressCheck(Z_BUF_ERROR);
  }
  out = c.Output.get();
  outLength = needed - zs.avail_out;
  if (st.Processed == 0 && st.Mode == 0) { // the two-byte zlib header never reaches the archive
    out += 2;
    outLength -= 2;
  }
}

bool ReportChunk(TDeflateState& st, int64_t done, int64_t total) {
  TZEBaseArchiver& a = st.Archiver;
  bool cancel = false;
  a.DoFileProgress(st.Entry.SourceFileName, total > 0 ? double(done) / double(total) * 100.0 : 0.0,
                   TZEProcessOperation(st.Entry.Operation), ppProcess, cancel);
  if (cancel)
    return false;
  const double overall =
      a.TotalBytes > 0 ? double(a.DoneBytes + done) / double(a.TotalBytes) * 100.0 : 50.0;
  a.DoOverallProgress(overall, TZEProcessOperation(st.Entry.Operation), ppProcess, cancel);
  return !cancel;
}

void DeflateLoop(TDeflateState& st) {
  TZEBaseArchiver& a = st.Archiver;
  const int64_t startSize = st.Source.Size();
  TDeflateCache& c = st.Cache;
  const int64_t firstCount = std::max<int64_t>(1, std::min(startSize, st.ChunkSize));
  if (firstCount > c.InputCapacity) {
    c.Input.reset(new uint8_t[static_cast<size_t>(firstCount)]);
    c.InputCapacity = firstCount;
  }
  if (st.Entry.Method != kMethodStored) {
    st.Zs = c.Acquire(st.Mode);
    if (!st.Zs)
      CompressCheck(Z_STREAM_ERROR);
  }
  a.EntryTotalBytes = startSize;
  try {
    for (int64_t size = startSize; size > st.Processed; size = st.Source.Size()) {
      a.EntryDoneBytes = st.Processed;
      if (!ReportChunk(st, st.Processed, a.EntryTotalBytes)) {
        a.Cancelled = true;
        break;
      }
      const int64_t count = std::min(st.ChunkSize, size - st.Processed);
      if (count > c.InputCapacity) { // the source grew beyond its first size
        c.Input.reset(new uint8_t[static_cast<size_t>(count)]);
        c.InputCapacity = count;
      }
      if (ReadChunk(st.Source, c.Input.get(), count) != count) {
        break;
      }
      Crc32Update(c.Input.get(), count, st.Crc);
      const uint8_t* out = nullptr;
      int64_t outLength = 0;
      CompressChunk(st, count, out, outLength);
      st.Processed += count;
      if (!WriteWithRetry(a, st.Output, out, outLength)) {
        st.Processed -= count;
        break;
      }
      st.Written += outLength;
    }
  } catch (...) {
    a.DoneBytes += startSize;
    if (st.Zs)
      DropStream(st);
    throw;
  }
  a.DoneBytes += startSize;
  // The stream stays for the next entry, which resets it; after an early stop the size check
  // decides.
}

// A 64-bit size into a 32-bit header field, or the ZIP64 marker with the value aside.
void SetSizeField(TZEBaseArchiver& a, TDirItem& entry, uint64_t value, uint32_t& field, uint64_t& zip64Field) {
  if (value >= kZip64Marker32 || a.Zip64Mode == zmAlways) {
    entry.IsZip64 = true;
    field = kZip64Marker32;
    zip64Field = value;
    return;
  }
  field = static_cast<uint32_t>(value);
}

}  // namespace

bool TZEBaseArchiver::CompressStream(TStream& source, TStream& output, TDirItem& entry) {
  source.SetPosition(0);
  TDeflateState st{*this, source, output, entry};
  st.Mode = entry.Level;
  st.ChunkSize = BufferSizeForMode(st.Mode);
  DeflateLoop(st);

  const int64_t size = source.Size();
  if (st.Processed == size) {
    SetSizeField(*this, entry, uint64_t(st.Written), entry.Header.CompressedSize, entry.Zip64CompSize);
    SetSizeField(*this, entry, uint64_t(size), entry.Header.UncompressedSize, entry.Zip64Size);
    entry.Header.Crc32 = ~st.Crc;
    if (entry.IsZip64 && Zip64Mode == zmDisabled)
      throw EZFException::CreateFmt(41, this, entry.SourceFileName);
    if (size == 0) { // an empty entry is always stored
      entry.Method = kMethodStored;
      entry.Header.Method = kMethodStored;
    }
    return true;
  }
  if (Cancelled)
    return false;
  throw EZFException::CreateFmt(34, this, size, st.Processed);
}
