// Entry compression: one source stream becomes the raw deflate data (or the stored bytes) of
// one entry, chunk by chunk, with the CRC-32 of the source and a progress report per chunk.
#include "archive/ZECompress.h"

#include <zlib.h>

#include <memory>

#include "archive/ZECrc32.h"
#include "archive/ZEDirectory.h"
#include "archive/ZEParallel.h"
#include "archive/ZEThreadCache.h"
#include "archive/ZipEngine.h"

namespace {

// One deflate stream per thread, kept between entries: deflateReset costs far less than a new
// stream's allocation and setup. Level 0 keeps the zlib wrapper (its trailer is part of the
// entry data written at that level); every other level deflates raw, so zlib computes no Adler-32.
struct TDeflateCache : TZEThreadCacheBase {
  z_stream Zs{};
  bool Ready = false;
  int Level = -1;
  std::unique_ptr<uint8_t[]> Input;
  int64_t InputCapacity = 0;
  std::unique_ptr<uint8_t[]> Output;
  int64_t OutputCapacity = 0;
  ~TDeflateCache() override { Drop(); }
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

TDeflateCache& DeflateCache() { return ThreadCache<TDeflateCache>(TZEThreadCacheKind::Deflate); }

// The working state of one CompressStream call.
struct TDeflateState {
  TZEBaseArchiver& Archiver;
  TStream* Source;           // the source read here, or
  TZEPrefetchedEntry* Feed;  // the source a reader or a helper thread reads ahead
  TStream& Output;
  TDirItem& Entry;
  uint8_t Mode = 0;
  int64_t ChunkSize = 0;
  int64_t Processed = 0; // source bytes read so far
  int64_t Written = 0;   // bytes written to the output for this entry
  uint32_t Crc = 0xFFFFFFFF;
  int64_t FinalSize = 0; // the source size asked when the loop ended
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

// One deflate call over a whole chunk into a buffer of DeflateOutputSize(count) bytes. zlib must
// take every input byte and finish within the buffer: a chunk deflated into a buffer that was too
// small would lose data silently, so that is a failure too (Z_BUF_ERROR).
int DeflateInto(z_stream& zs, const uint8_t* input, int64_t count, bool last, uint8_t* out, int64_t capacity,
                int64_t& produced) {
  zs.next_in = const_cast<uint8_t*>(input);
  zs.avail_in = static_cast<uInt>(count);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(capacity);
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc < 0)
    return rc;
  const bool complete = zs.avail_in == 0 && (last ? rc == Z_STREAM_END : zs.avail_out > 0);
  if (!complete)
    return Z_BUF_ERROR;
  produced = capacity - zs.avail_out;
  return Z_OK;
}

// Deflates (or copies) count input bytes; answers the offset and length of the bytes to write.
void CompressChunk(TDeflateState& st, const uint8_t* input, int64_t count, bool last, const uint8_t*& out,
                   int64_t& outLength) {
  if (st.Entry.Method == kMethodStored) {
    // The input block is written as it is; no copy is needed for stored data.
    out = input;
    outLength = count;
    return;
  }
  TDeflateCache& c = st.Cache;
  const int64_t needed = DeflateOutputSize(count);
  if (needed > c.OutputCapacity) {
    c.Output.reset(new uint8_t[static_cast<size_t>(needed)]);
    c.OutputCapacity = needed;
  }
  int64_t produced = 0;
  const int rc = DeflateInto(*st.Zs, input, count, last, c.Output.get(), needed, produced);
  if (rc < 0) {
    DropStream(st);
    CompressCheck(rc);
  }
  out = c.Output.get();
  outLength = produced;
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

// Reads the next chunk of count bytes here: false when the read falls short.
bool ReadHere(TDeflateState& st, int64_t count, bool last, const uint8_t*& out, int64_t& outLength) {
  TDeflateCache& c = st.Cache;
  if (count > c.InputCapacity) { // the source grew beyond its first size
    c.Input.reset(new uint8_t[static_cast<size_t>(count)]);
    c.InputCapacity = count;
  }
  if (ReadChunk(*st.Source, c.Input.get(), count) != count)
    return false;
  Crc32Update(c.Input.get(), count, st.Crc);
  CompressChunk(st, c.Input.get(), count, last, out, outLength);
  return true;
}

// Takes the next chunk from the thread that read it ahead (and deflated it, on a helper): the
// same bytes, CRC and sizes a read here gives. False when the read fell short.
bool TakeAhead(TDeflateState& st, TZEChunk& chunk, int64_t count, bool last, const uint8_t*& out,
               int64_t& outLength) {
  if (!st.Feed->Next(chunk)) // the reading thread failed (out of memory)
    CompressCheck(Z_MEM_ERROR);
  if (chunk.Short) {
    st.FinalSize = chunk.SizeAfter;
    return false;
  }
  if (chunk.ZlibError < 0)
    CompressCheck(chunk.ZlibError);
  if (chunk.Count != count) // the thread and the commit disagree on the chunk: a fault of ours
    CompressCheck(Z_STREAM_ERROR);
  st.Crc = chunk.CrcAfter;
  if (chunk.Deflated) {
    out = chunk.Data.get() + chunk.Offset;
    outLength = chunk.Length;
    return true;
  }
  CompressChunk(st, chunk.Data.get(), count, last, out, outLength);
  return true;
}

void DeflateLoop(TDeflateState& st) {
  TZEBaseArchiver& a = st.Archiver;
  const int64_t startSize = st.Feed ? st.Feed->StartSize() : st.Source->Size();
  TDeflateCache& c = st.Cache;
  const bool deflateHere = st.Entry.Method != kMethodStored && !(st.Feed && st.Feed->DeflatedAhead());
  if (!st.Feed) {
    const int64_t firstCount = std::max<int64_t>(1, std::min(startSize, st.ChunkSize));
    if (firstCount > c.InputCapacity) {
      c.Input.reset(new uint8_t[static_cast<size_t>(firstCount)]);
      c.InputCapacity = firstCount;
    }
  }
  if (deflateHere) {
    st.Zs = c.Acquire(st.Mode);
    if (!st.Zs)
      CompressCheck(Z_STREAM_ERROR);
  }
  a.EntryTotalBytes = startSize;
  st.FinalSize = startSize;
  try {
    int64_t size = startSize;
    while (size > st.Processed) {
      a.EntryDoneBytes = st.Processed;
      if (!ReportChunk(st, st.Processed, a.EntryTotalBytes)) {
        a.Cancelled = true;
        break;
      }
      const int64_t count = std::min(st.ChunkSize, size - st.Processed);
      const bool last = count == size - st.Processed;
      const uint8_t* out = nullptr;
      int64_t outLength = 0;
      TZEChunk chunk;
      if (!(st.Feed ? TakeAhead(st, chunk, count, last, out, outLength) : ReadHere(st, count, last, out, outLength)))
        break;
      st.Processed += count;
      if (!WriteWithRetry(a, st.Output, out, outLength)) {
        st.Processed -= count;
        break;
      }
      st.Written += outLength;
      // The size is asked anew on every pass, so that a source that grows is read to its end.
      size = st.Feed ? chunk.SizeAfter : st.Source->Size();
      st.FinalSize = size;
    }
  } catch (...) {
    a.DoneBytes += startSize;
    if (st.Zs)
      DropStream(st);
    throw;
  }
  a.DoneBytes += startSize;
  if (!st.Feed && st.Processed != st.FinalSize)
    st.FinalSize = st.Source->Size();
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

// The entry's fields once the loop has ended: true when every source byte was written.
bool FinishEntry(TDeflateState& st) {
  TZEBaseArchiver& a = st.Archiver;
  TDirItem& entry = st.Entry;
  const int64_t size = st.FinalSize;
  if (st.Processed == size) {
    SetSizeField(a, entry, uint64_t(st.Written), entry.Header.CompressedSize, entry.Zip64CompSize);
    SetSizeField(a, entry, uint64_t(size), entry.Header.UncompressedSize, entry.Zip64Size);
    entry.Header.Crc32 = ~st.Crc;
    if (entry.IsZip64 && a.Zip64Mode == zmDisabled)
      throw EZFException::CreateFmt(41, &a, entry.SourceFileName);
    if (size == 0) { // an empty entry is always stored
      entry.Method = kMethodStored;
      entry.Header.Method = kMethodStored;
    }
    return true;
  }
  if (a.Cancelled)
    return false;
  throw EZFException::CreateFmt(34, &a, size, st.Processed);
}

}  // namespace

bool TZEBaseArchiver::CompressStream(TStream& source, TStream& output, TDirItem& entry) {
  source.SetPosition(0);
  TDeflateState st{*this, &source, nullptr, output, entry};
  st.Mode = entry.Level;
  st.ChunkSize = BufferSizeForMode(st.Mode);
  DeflateLoop(st);
  return FinishEntry(st);
}

bool TZEBaseArchiver::CompressPrefetched(TZEPrefetchedEntry& source, TStream& output, TDirItem& entry) {
  TDeflateState st{*this, nullptr, &source, output, entry};
  st.Mode = entry.Level;
  st.ChunkSize = BufferSizeForMode(st.Mode);
  DeflateLoop(st);
  return FinishEntry(st);
}

// --- The deflate step of the reader and helper threads -----------------------------------------

bool BeginEntryDeflate(uint8_t mode) { return DeflateCache().Acquire(mode) != nullptr; }

int DeflateEntryChunk(const uint8_t* input, int64_t count, bool first, bool last, uint8_t mode, uint8_t* out,
                      int64_t& offset, int64_t& length) {
  TDeflateCache& c = DeflateCache();
  if (!c.Ready)
    return Z_STREAM_ERROR;
  int64_t produced = 0;
  const int rc = DeflateInto(c.Zs, input, count, last, out, DeflateOutputSize(count), produced);
  if (rc < 0) {
    c.Drop();
    return rc;
  }
  offset = first && mode == 0 ? 2 : 0;
  length = produced - offset;
  return Z_OK;
}
