// The ZIP records, read and written field by field in the APPNOTE order; the name encoding;
// the Unicode-name extra field; the retrying write of entry data.
#include "archive/ZERecords.h"

#include <algorithm>
#include <cstring>

#include "archive/ZECrc32.h"
#include "archive/ZEUtils.h"
#include "archive/ZipEngine.h"
#include "classlib/Classes.h"
#include "platform/Text.h"

// --- Cursors ----------------------------------------------------------------------------------

bool TZEByteReader::Take(size_t count) {
  // Take only checks that count more bytes remain and never moves the cursor. Overrun sticks once
  // set, so every later read also fails and a run of reads can be checked once at the end.
  // Comparing against size_ - pos_ avoids computing pos_ + count. For example, with size 4, pos 2
  // and count 4, 4 > 2 sets Overrun.
  if (Overrun || count > size_ - pos_) {
    Overrun = true;
    return false;
  }
  return true;
}

uint8_t TZEByteReader::U8() {
  // An overrun read yields 0, so fields past the end read as zero rather than as stray memory.
  if (!Take(1)) return 0;
  return data_[pos_++];
}

uint16_t TZEByteReader::U16() {
  if (!Take(2)) return 0;
  // Little-endian: the bytes 0x34, 0x12 give 0x1234.
  uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}

uint32_t TZEByteReader::U32() {
  if (!Take(4)) return 0;
  const uint8_t* p = data_ + pos_;
  pos_ += 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t TZEByteReader::U64() {
  // Both halves are read before the check, so if only the high half runs past the end, the whole
  // value is still 0. With six bytes left, the low U32 succeeds, the high one overruns, and the
  // result is 0.
  uint64_t low = U32();
  uint64_t high = U32();
  return Overrun ? 0 : low | high << 32;
}

void TZEByteReader::Skip(size_t count) {
  // On overrun the position stays where it was.
  if (Take(count)) pos_ += count;
}

// The writer checks no bounds: the caller's buffer must already hold every field written. Bytes go
// out least significant first.
void TZEByteWriter::U16(uint16_t v) {
  out_[pos_++] = uint8_t(v);
  out_[pos_++] = uint8_t(v >> 8);
}

void TZEByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) out_[pos_++] = uint8_t(v >> (8 * i));
}

void TZEByteWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) out_[pos_++] = uint8_t(v >> (8 * i));
}

void TZEByteWriter::Bytes(const void* data, size_t count) {
  // A zero count returns before memcpy is reached, so data is not touched in that case.
  if (count == 0) return;
  std::memcpy(out_ + pos_, data, count);
  pos_ += count;
}

// --- Local file header ------------------------------------------------------------------------

void WriteLocalHeader(const TLocalFileHeader& h, uint8_t out[kLocalHeaderSize]) {
  // The fields add up to 30 bytes (4 + 5×2 + 3×4 + 2×2), which out must hold. The order of the
  // calls is the record layout, so it must not be changed.
  TZEByteWriter w(out);
  w.U32(h.Signature);
  w.U16(h.VersionNeeded);
  w.U16(h.Flags);
  w.U16(h.Method);
  w.U16(h.Time);
  w.U16(h.Date);
  w.U32(h.Crc32);
  w.U32(h.CompressedSize);
  w.U32(h.UncompressedSize);
  w.U16(h.NameLength);
  w.U16(h.ExtraLength);
}

void ReadLocalHeader(const uint8_t in[kLocalHeaderSize], TLocalFileHeader& h) {
  // The reader is bounded by kLocalHeaderSize; any field beyond that bound would read as 0 through
  // the overrun rule.
  TZEByteReader r(in, kLocalHeaderSize);
  h.Signature = r.U32();
  h.VersionNeeded = r.U16();
  h.Flags = r.U16();
  h.Method = r.U16();
  h.Time = r.U16();
  h.Date = r.U16();
  h.Crc32 = r.U32();
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  h.NameLength = r.U16();
  h.ExtraLength = r.U16();
}

// --- Central directory entry ------------------------------------------------------------------

void WriteCentralHeader(const TCentralFileHeader& h, uint8_t out[kCentralHeaderSize]) {
  // These fields add up to 46 bytes: the signature, six 16-bit fields, three 32-bit fields, five
  // 16-bit fields and two 32-bit fields.
  TZEByteWriter w(out);
  w.U32(h.Signature);
  w.U16(h.VersionMadeBy);
  w.U16(h.VersionNeeded);
  w.U16(h.Flags);
  w.U16(h.Method);
  w.U16(h.Time);
  w.U16(h.Date);
  w.U32(h.Crc32);
  w.U32(h.CompressedSize);
  w.U32(h.UncompressedSize);
  w.U16(h.NameLength);
  w.U16(h.ExtraLength);
  w.U16(h.CommentLength);
  w.U16(h.DiskNumberStart);
  w.U16(h.InternalAttributes);
  w.U32(h.ExternalAttributes);
  w.U32(h.LocalHeaderOffset);
}

void ReadCentralHeader(const uint8_t in[kCentralHeaderSize], TCentralFileHeader& h) {
  TZEByteReader r(in, kCentralHeaderSize);
  h.Signature = r.U32();
  h.VersionMadeBy = r.U16();
  h.VersionNeeded = r.U16();
  h.Flags = r.U16();
  h.Method = r.U16();
  h.Time = r.U16();
  h.Date = r.U16();
  h.Crc32 = r.U32();
  h.CompressedSize = r.U32();
  h.UncompressedSize = r.U32();
  h.NameLength = r.U16();
  h.ExtraLength = r.U16();
  h.CommentLength = r.U16();
  h.DiskNumberStart = r.U16();
  h.InternalAttributes = r.U16();
  h.ExternalAttributes = r.U32();
  h.LocalHeaderOffset = r.U32();
}

// --- End records ------------------------------------------------------------------------------

void WriteEndRecord(const TEndOfCentralDir& e, uint8_t out[kEndRecordSize]) {
  // These fields add up to 22 bytes; the comment itself is not written here, only its length.
  TZEByteWriter w(out);
  w.U32(e.Signature);
  w.U16(e.ThisDisk);
  w.U16(e.DirectoryDisk);
  w.U16(e.EntriesOnDisk);
  w.U16(e.TotalEntries);
  w.U32(e.DirectorySize);
  w.U32(e.DirectoryOffset);
  w.U16(e.CommentLength);
}

void ReadEndRecord(const uint8_t in[kEndRecordSize], TEndOfCentralDir& e) {
  TZEByteReader r(in, kEndRecordSize);
  e.Signature = r.U32();
  e.ThisDisk = r.U16();
  e.DirectoryDisk = r.U16();
  e.EntriesOnDisk = r.U16();
  e.TotalEntries = r.U16();
  e.DirectorySize = r.U32();
  e.DirectoryOffset = r.U32();
  e.CommentLength = r.U16();
}

void WriteZip64EndRecord(const TZip64EndOfCentralDir& e, uint8_t out[kZip64EndRecordSize]) {
  // These fields add up to 56 bytes. RecordSize is written as given, not computed here.
  TZEByteWriter w(out);
  w.U32(e.Signature);
  w.U64(e.RecordSize);
  w.U16(e.VersionMadeBy);
  w.U16(e.VersionNeeded);
  w.U32(e.ThisDisk);
  w.U32(e.DirectoryDisk);
  w.U64(e.EntriesOnDisk);
  w.U64(e.TotalEntries);
  w.U64(e.DirectorySize);
  w.U64(e.DirectoryOffset);
}

void ReadZip64EndRecord(const uint8_t in[kZip64EndRecordSize], TZip64EndOfCentralDir& e) {
  TZEByteReader r(in, kZip64EndRecordSize);
  e.Signature = r.U32();
  e.RecordSize = r.U64();
  e.VersionMadeBy = r.U16();
  e.VersionNeeded = r.U16();
  e.ThisDisk = r.U32();
  e.DirectoryDisk = r.U32();
  e.EntriesOnDisk = r.U64();
  e.TotalEntries = r.U64();
  e.DirectorySize = r.U64();
  e.DirectoryOffset = r.U64();
}

void WriteZip64Locator(const TZip64Locator& l, uint8_t out[kZip64LocatorSize]) {
  // These fields add up to 20 bytes: 4 + 4 + 8 + 4.
  TZEByteWriter w(out);
  w.U32(l.Signature);
  w.U32(l.EndRecordDisk);
  w.U64(l.EndRecordOffset);
  w.U32(l.TotalDisks);
}

void ReadZip64Locator(const uint8_t in[kZip64LocatorSize], TZip64Locator& l) {
  TZEByteReader r(in, kZip64LocatorSize);
  l.Signature = r.U32();
  l.EndRecordDisk = r.U32();
  l.EndRecordOffset = r.U64();
  l.TotalDisks = r.U32();
}

void ReadDataDescriptor(const uint8_t in[kDataDescriptorSize], TDataDescriptor& d) {
  // The signature is read as the first field, so this layout is for a descriptor that carries one,
  // 16 bytes in all.
  TZEByteReader r(in, kDataDescriptorSize);
  d.Signature = r.U32();
  d.Crc32 = r.U32();
  d.CompressedSize = r.U32();
  d.UncompressedSize = r.U32();
}

// --- ZIP64 extra fields -----------------------------------------------------------------------

void WriteLocalZip64Field(uint64_t uncompressedSize, uint64_t compressedSize, uint8_t out[kLocalZip64FieldSize]) {
  // The data size is 16 because there are exactly two 64-bit values, uncompressed size first, so
  // the field is 20 bytes.
  TZEByteWriter w(out);
  w.U16(kZip64ExtraId);
  w.U16(16);
  w.U64(uncompressedSize);
  w.U64(compressedSize);
}

std::vector<uint8_t> BuildCentralZip64Field(const TCentralFileHeader& h, const TZip64Values& values) {
  // Only a header field that holds its marker gets a 64-bit value here, always in the order size,
  // compressed size, offset, disk. With just the compressed size and the offset marked, dataSize
  // is 16. With nothing marked, the result is an empty vector and no field is written.
  const bool size = h.UncompressedSize == kZip64Marker32;
  const bool compSize = h.CompressedSize == kZip64Marker32;
  const bool offset = h.LocalHeaderOffset == kZip64Marker32;
  const bool disk = h.DiskNumberStart == kZip64Marker16;
  const uint16_t dataSize = uint16_t((size ? 8 : 0) + (compSize ? 8 : 0) + (offset ? 8 : 0) + (disk ? 4 : 0));
  if (dataSize == 0) return {};
  std::vector<uint8_t> field(kExtraHeaderSize + dataSize);
  TZEByteWriter w(field.data());
  w.U16(kZip64ExtraId);
  w.U16(dataSize);
  if (size) w.U64(values.UncompressedSize);
  if (compSize) w.U64(values.CompressedSize);
  if (offset) w.U64(values.LocalHeaderOffset);
  if (disk) w.U32(values.DiskNumberStart);
  return field;
}

bool ParseZip64Field(const uint8_t* data, size_t size, const TCentralFileHeader& h, TZip64Values& values) {
  TZEByteReader r(data, size);
  // Parsing goes into a copy, so a field that runs short leaves values untouched. Fields that are
  // not marked keep what values already held. The read order must match BuildCentralZip64Field.
  TZip64Values v = values;
  if (h.UncompressedSize == kZip64Marker32) v.UncompressedSize = r.U64();
  if (h.CompressedSize == kZip64Marker32) v.CompressedSize = r.U64();
  if (h.LocalHeaderOffset == kZip64Marker32) v.LocalHeaderOffset = r.U64();
  if (h.DiskNumberStart == kZip64Marker16) v.DiskNumberStart = r.U32();
  if (r.Overrun) return false;
  values = v;
  return true;
}

// --- Unicode-name field -----------------------------------------------------------------------

std::vector<uint8_t> BuildUnicodeNameField(const WideString& storedName) {
  // The layout is id, data size (2n + 8), tag, unit count, then n UTF-16 units, 2n + 12 bytes in
  // all. A two-character name gives a 16-byte field whose size word is 12.
  const size_t n = storedName.size();
  std::vector<uint8_t> field(2 * n + 12);
  TZEByteWriter w(field.data());
  w.U16(kUnicodeNameExtraId);
  w.U16(uint16_t(2 * n + 8));
  w.U32(kUnicodeNameTag);
  w.U32(uint32_t(n));
  for (WideChar c : storedName) w.U16(uint16_t(c));
  return field;
}

bool TUnicodeExtendedInfo::ParseUnicodeName(const uint8_t* data, size_t size) {
  // data starts after the field's id and size; the tag and count take its first 8 bytes.
  if (data == nullptr || size < 8) return false;
  TZEByteReader r(data, size);
  Tag = r.U32();
  // Tag is stored before it is compared, so it keeps the read value even when parsing fails.
  if (Tag != kUnicodeNameTag) return false;
  const uint64_t count = r.U32();
  // count is widened to 64 bits, so 2 * count cannot wrap. With size 12, at most 2 units pass the
  // check, and any bytes beyond the name are ignored.
  if (8 + 2 * count > size) return false;
  WideString name(size_t(count), u'\0');
  for (auto& c : name) c = WideChar(r.U16());
  Name = std::move(name);
  return true;
}

// --- Names and times --------------------------------------------------------------------------

AnsiString EncodeEntryName(const WideString& storedName, bool oemNames) {
  // No best-fit mapping: a character the code page lacks becomes its default character, the
  // same on every system, and the Unicode-name field keeps the exact name.
  AnsiString bytes;
  // This uses the usual two calls: the first, with no output buffer, returns the byte count, and
  // the second fills the string. An empty name, or a first call that returns 0, leaves the bytes
  // empty.
  if (!storedName.empty()) {
    const int units = int(storedName.size());
    const int n = platform::WideCharToMultiByte(platform::CP_ACP, platform::WC_NO_BEST_FIT_CHARS, storedName.data(),
                                                units, nullptr, 0, nullptr, nullptr);
    bytes.resize(size_t(std::max(n, 0)));
    if (n > 0)
      platform::WideCharToMultiByte(platform::CP_ACP, platform::WC_NO_BEST_FIT_CHARS, storedName.data(), units,
                                    bytes.data(), n, nullptr, nullptr);
  }
  // The OEM form is derived from the ANSI bytes, not straight from the wide name.
  return oemNames ? AnsiToOem(bytes) : bytes;
}

WideString DecodeEntryName(const uint8_t* bytes, size_t length, bool oemNames) {
  // The name ends at its first zero byte, if any, and the bytes after it are dropped.
  if (bytes == nullptr) return WideString();
  const void* zero = std::memchr(bytes, 0, length);
  if (zero != nullptr) length = size_t(static_cast<const uint8_t*>(zero) - bytes);
  AnsiString text(reinterpret_cast<const char*>(bytes), length);
  return AnsiToWide(oemNames ? OemToAnsi(text) : text);
}

bool DecodeUtf8Name(const uint8_t* bytes, size_t length, WideString& name) {
  if (bytes == nullptr) return false;
  const void* zero = std::memchr(bytes, 0, length);
  if (zero != nullptr) length = size_t(static_cast<const uint8_t*>(zero) - bytes);
  WideString out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    const uint8_t lead = bytes[i];
    // The length of the sequence from its lead byte, and the smallest value a sequence of that
    // length may carry (shorter forms written long are refused).
    size_t extra = 0;
    uint32_t c = lead;
    uint32_t least = 0;
    // Bytes below 0x80 stand for themselves with no continuation bytes. A stray continuation byte
    // (0x80–0xBF) or 0xF8 and above as a lead byte fails the whole name.
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        least = 0x80;
      } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        least = 0x800;
      } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        least = 0x10000;
      } else {
        return false;
      }
      // The mask keeps the payload bits of the lead byte: 0x1F for two-byte sequences, 0x0F for
      // three and 0x07 for four.
      c = lead & (0x3Fu >> extra);
    }
    // The sequence needs extra bytes after i. A two-byte lead as the last byte gives length − i =
    // 1 ≤ 1, which is refused.
    if (length - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // C0 80 decodes to 0, below 0x80, and is refused as an overlong form. F4 90 80 80 gives
    // 0x110000 and is refused too, as is any surrogate value.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Values above the BMP become a surrogate pair. For U+1F600, c − 0x10000 = 0xF600, which
    // yields D83D and DE00.
    if (c >= 0x10000) {
      out += WideChar(0xD800 + ((c - 0x10000) >> 10));
      out += WideChar(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += WideChar(c);
    }
    i += extra + 1;
  }
  // name is assigned only on success, so any failure leaves the caller's name as it was.
  name = std::move(out);
  return true;
}

bool ParseUnicodePathField(const uint8_t* data, size_t size, const uint8_t* headerName, size_t headerNameLength,
                           WideString& name) {
  // The field is a version byte, the CRC-32 of the header's name bytes, then UTF-8, so it needs at
  // least 5 bytes.
  if (data == nullptr || size < 5) return false;
  TZEByteReader r(data, size);
  if (r.U8() != kUnicodePathVersion) return false;
  // A field whose CRC-32 does not match was left behind by a tool that renamed the entry.
  if (r.U32() != Crc32Of(headerName, int64_t(headerNameLength))) return false;
  // A field that holds no name (empty, or too short for one) leaves the header's name standing.
  WideString decoded;
  // Here and Remaining give the bytes after the CRC. A decoding failure or an empty result both
  // keep the name from the header.
  if (!DecodeUtf8Name(r.Here(), r.Remaining(), decoded) || decoded.empty()) return false;
  name = std::move(decoded);
  return true;
}

// Hour goes in bits 11–15, minute in bits 5–10 and seconds halved in bits 0–4. For 13:45:31, 26624
// + 1440 + 15 = 28079; an odd second rounds down.
uint16_t DosTimeOf(int hour, int minute, int second) { return uint16_t(hour * 2048 + minute * 32 + second / 2); }

// Years since 1980 go in bits 9–15, month in bits 5–8 and day in bits 0–4. Seven bits of year
// cover 1980 to 2107.
uint16_t DosDateOf(int year, int month, int day) { return uint16_t((year - 1980) * 512 + month * 32 + day); }

// --- Retrying write ---------------------------------------------------------------------------

namespace {
// Writes the whole block, in pieces the stream's int count can carry; false on a short write,
// with the bytes the stream took in done.
bool WriteAll(TStream& stream, const uint8_t* data, int64_t count, int64_t& done) {
  // Each piece fits the stream's int count: 3 GiB goes out as three 1 GiB pieces.
  constexpr int64_t kPiece = 1 << 30;
  done = 0;
  while (count > done) {
    const int piece = int(std::min(count - done, kPiece));
    const int written = stream.Write(data + done, piece);
    // A negative result counts as nothing written, so done never moves back.
    done += std::max(written, 0);
    if (written != piece) return false;
  }
  return true;
}
} // namespace

bool WriteWithRetry(TZEBaseArchiver& archiver, TStream& stream, const void* data, int64_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (true) {
    int64_t done = 0;
    if (WriteAll(stream, bytes, count, done)) return true;
    // cancel starts true, so a handler that throws before setting it, or never sets it, makes the
    // write give up.
    bool cancel = true;
    try {
      archiver.DoDiskFull(-1, archiver.FileName, cancel);
    } catch (...) {
      // The question failed; the flag holds what it had set before that.
    }
    if (cancel) {
      // The archiver is marked cancelled before false is returned, so callers can tell a cancelled
      // write from other failures.
      archiver.Cancelled = true;
      return false;
    }
    // The retry then writes the whole block again from its first byte, over whatever part of it
    // went out. This relies on the stream being able to seek backwards.
    stream.Seek(-done, soCurrent); // back to where the block began (no position asked before)
  }
}
