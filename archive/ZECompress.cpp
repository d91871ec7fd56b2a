// Entry compression: one source stream becomes the raw deflate data (or the stored bytes) of
// one entry, chunk by chunk, with the CRC-32 of the source and a progress report per chunk.
#include "archive/ZECompress.h"

#include <zlib.h>

#include <memory>

#include "archive/ZECrc32.h"
#include "archive/ZEDirectory.h"
#include "archive/ZipEngine.h"

namespace {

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
  bool Finished = false; // the final deflate block was produced
  z_stream Zs{};
  std::unique_ptr<uint8_t[]> Input;
  std::unique_ptr<uint8_t[]> OutputBuffer;
  int64_t OutputCapacity = 0;
};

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
    out = st.Input.get();
    outLength = count;
    return;
  }
  const int64_t needed = DeflateOutputSize(count);
  if (needed > st.OutputCapacity) {
    st.OutputBuffer.reset(new uint8_t[static_cast<size_t>(needed)]);
    st.OutputCapacity = needed;
  }
  const int64_t size = st.Source.Size();
  const bool last = count == size - st.Processed;
  st.Zs.next_in = st.Input.get();
  st.Zs.avail_in = static_cast<uInt>(count);
  st.Zs.next_out = st.OutputBuffer.get();
  st.Zs.avail_out = static_cast<uInt>(needed);
  const int rc = deflate(&st.Zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc < 0) {
    deflateEnd(&st.Zs);
    CompressCheck(rc);
  }
  const bool complete = st.Zs.avail_in == 0 && (last ? rc == Z_STREAM_END : st.Zs.avail_out > 0);
  if (!complete) {
    deflateEnd(&st.Zs);
    CompressCheck(Z_BUF_ERROR);
  }
  st.Finished = last;
  out = st.OutputBuffer.get();
  outLength = needed - st.Zs.avail_out;
  if (st.Processed == 0) { // the two-byte zlib header never reaches the archive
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
  st.Input.reset(new uint8_t[static_cast<size_t>(std::max<int64_t>(1, std::min(startSize, st.ChunkSize)))]);
  int64_t inputCapacity = std::max<int64_t>(1, std::min(startSize, st.ChunkSize));
  if (deflateInit(&st.Zs, st.Mode) != Z_OK) {
    deflateEnd(&st.Zs);
    CompressCheck(Z_STREAM_ERROR);
  }
  a.EntryTotalBytes = startSize;
  bool stoppedEarly = false;
  try {
    for (int64_t size = startSize; size > st.Processed; size = st.Source.Size()) {
      a.EntryDoneBytes = st.Processed;
      if (!ReportChunk(st, st.Processed, a.EntryTotalBytes)) {
        a.Cancelled = true;
        stoppedEarly = true;
        break;
      }
      const int64_t count = std::min(st.ChunkSize, size - st.Processed);
      if (count > inputCapacity) { // the source grew beyond its first size
        st.Input.reset(new uint8_t[static_cast<size_t>(count)]);
        inputCapacity = count;
      }
      if (ReadChunk(st.Source, st.Input.get(), count) != count) {
        stoppedEarly = true;
        break;
      }
      Crc32Update(st.Input.get(), count, st.Crc);
      const uint8_t* out = nullptr;
      int64_t outLength = 0;
      CompressChunk(st, count, out, outLength);
      st.Processed += count;
      if (st.Mode > 0 && st.Entry.Method != kMethodStored && st.Processed >= size)
        outLength -= 4; // the Adler-32 trailer
      if (!WriteWithRetry(a, st.Output, out, outLength)) {
        st.Processed -= count;
        stoppedEarly = true;
        break;
      }
      st.Written += outLength;
    }
  } catch (...) {
    a.DoneBytes += startSize;
    deflateEnd(&st.Zs);
    throw;
  }
  a.DoneBytes += startSize;
  const int rc = deflateEnd(&st.Zs);
  // After an early stop the stream is ended without a test: the size check decides.
  if (!stoppedEarly && st.Finished)
    CompressCheck(rc);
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
