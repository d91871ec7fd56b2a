// ZIP records as the engine writes and reads them (PKWARE APPNOTE 4.3): the local header,
// the central entry, the ZIP64 fields and end records, the end record, the data descriptor;
// each read and written field by field, little-endian. Also the name encoding, the
// Unicode-name extra field and the retrying write of entry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classlib/System.h"

class TStream;
class TZEBaseArchiver;

// Signatures and fixed lengths of the records.
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kDataDescriptorSize = 16;
constexpr size_t kExtraHeaderSize = 4;          // header id + data size
constexpr size_t kLocalZip64FieldSize = 20;     // header + two 64-bit sizes
constexpr uint64_t kZip64EndRecordRestSize = 44; // "size of the rest of the record"

// Extra fields.
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodeNameExtraId = 0x554E; // "NU"
constexpr uint32_t kUnicodeNameTag = 0x5843554E; // "NUCX"
constexpr uint16_t kAesExtraId = 0x9901;
constexpr uint16_t kAesExtraDataSize = 7;
// Info-ZIP's Unicode path field (APPNOTE 4.6.9): version 1, the CRC-32 of the header's name
// bytes, then the name in UTF-8.
constexpr uint16_t kUnicodePathExtraId = 0x7075;
constexpr uint8_t kUnicodePathVersion = 1;

// Field values.
constexpr uint16_t kVersionDefault = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionAnsiNames = 0x0B14; // 20 with an NTFS host byte: names not OEM-coded
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagFolder = 0x0002;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Names = 0x0800; // bit 11 (APPNOTE 4.4.4): the name bytes are UTF-8
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodAes = 99;
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t kZip64Marker16 = 0xFFFF;
constexpr uint32_t kZip64EntryThreshold = 65535; // entry count from which the ZIP64 end records appear

// Explicit little-endian cursors over a byte block. The reader never reads past the end:
// a read beyond it answers 0 and sets Overrun, which the caller checks once.
class TZEByteReader {
public:
  TZEByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  void Skip(size_t count);
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Here() const { return data_ + pos_; }
  bool Overrun = false;

private:
  bool Take(size_t count);
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class TZEByteWriter {
public:
  explicit TZEByteWriter(uint8_t* out) : out_(out) {}
  void U8(uint8_t v) { out_[pos_++] = v; }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const void* data, size_t count);
  size_t Position() const { return pos_; }

private:
  uint8_t* out_;
  size_t pos_ = 0;
};

// Local file header, the 30 fixed bytes.
struct TLocalFileHeader {
  uint32_t Signature = kLocalHeaderSignature;
  uint16_t VersionNeeded = kVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
};
void WriteLocalHeader(const TLocalFileHeader& h, uint8_t out[kLocalHeaderSize]);
void ReadLocalHeader(const uint8_t in[kLocalHeaderSize], TLocalFileHeader& h);

// Central directory entry, the 46 fixed bytes (the "central-header image").
struct TCentralFileHeader {
  uint32_t Signature = kCentralHeaderSignature;
  uint16_t VersionMadeBy = kVersionDefault;
  uint16_t VersionNeeded = kVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
};
void WriteCentralHeader(const TCentralFileHeader& h, uint8_t out[kCentralHeaderSize]);
void ReadCentralHeader(const uint8_t in[kCentralHeaderSize], TCentralFileHeader& h);

// End of central directory record, the 22 fixed bytes (the comment follows).
struct TEndOfCentralDir {
  uint32_t Signature = kEndRecordSignature;
  uint16_t ThisDisk = 0;
  uint16_t DirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;
};
void WriteEndRecord(const TEndOfCentralDir& r, uint8_t out[kEndRecordSize]);
void ReadEndRecord(const uint8_t in[kEndRecordSize], TEndOfCentralDir& r);

// ZIP64 end of central directory record (56 bytes, no extensible data).
struct TZip64EndOfCentralDir {
  uint32_t Signature = kZip64EndRecordSignature;
  uint64_t RecordSize = kZip64EndRecordRestSize;
  uint16_t VersionMadeBy = kVersionZip64;
  uint16_t VersionNeeded = kVersionZip64;
  uint32_t ThisDisk = 0;
  uint32_t DirectoryDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;
};
void WriteZip64EndRecord(const TZip64EndOfCentralDir& r, uint8_t out[kZip64EndRecordSize]);
void ReadZip64EndRecord(const uint8_t in[kZip64EndRecordSize], TZip64EndOfCentralDir& r);

// ZIP64 end of central directory locator (20 bytes).
struct TZip64Locator {
  uint32_t Signature = kZip64LocatorSignature;
  uint32_t EndRecordDisk = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalDisks = 1;
};
void WriteZip64Locator(const TZip64Locator& r, uint8_t out[kZip64LocatorSize]);
void ReadZip64Locator(const uint8_t in[kZip64LocatorSize], TZip64Locator& r);

// Data descriptor (16 bytes, with its signature); only read, when a damaged archive is
// rebuilt from its local headers.
struct TDataDescriptor {
  uint32_t Signature = kDataDescriptorSignature;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
};
void ReadDataDescriptor(const uint8_t in[kDataDescriptorSize], TDataDescriptor& d);

// Local ZIP64 extended information field: id 1, data size 16, uncompressed then
// compressed size (20 bytes in all).
void WriteLocalZip64Field(uint64_t uncompressedSize, uint64_t compressedSize, uint8_t out[kLocalZip64FieldSize]);

// The 64-bit values of a central entry whose 32-bit (or 16-bit) fields hold the ZIP64 marker.
struct TZip64Values {
  uint64_t UncompressedSize = 0;
  uint64_t CompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  uint32_t DiskNumberStart = 0;
};
// The central ZIP64 field (header and data) for the marked fields of the image, in the
// APPNOTE order; empty when no field of the image holds the marker.
std::vector<uint8_t> BuildCentralZip64Field(const TCentralFileHeader& h, const TZip64Values& values);
// Reads the data of a ZIP64 field (after its 4-byte header) for the marked fields of the
// image; answers false when the data are too short for them.
bool ParseZip64Field(const uint8_t* data, size_t size, const TCentralFileHeader& h, TZip64Values& values);

// The Unicode-name extra field (header and data, 2n + 12 bytes) for a stored name of n
// UTF-16 units; written identically into the local header and the central entry.
std::vector<uint8_t> BuildUnicodeNameField(const WideString& storedName);

// Parser of the Unicode-name field's data; created for one field.
class TUnicodeExtendedInfo : public TObject {
public:
  // data: the bytes after the field's 4-byte header. Answers true and fills Name for a
  // valid field; false (Name untouched) for fewer than 8 bytes, a wrong tag, or a count
  // whose name does not fit in the data.
  bool ParseUnicodeName(const uint8_t* data, size_t size);

  uint32_t Tag = 0;
  WideString Name;
};

// Name encoding of header bytes: the stored name to the ANSI code page (a missing character
// becomes the code page's default character), then to the OEM code page when oemNames.
AnsiString EncodeEntryName(const WideString& storedName, bool oemNames);
// Decoding: the bytes up to the first zero byte (at most length), from OEM to ANSI when
// oemNames, then from ANSI to UTF-16.
WideString DecodeEntryName(const uint8_t* bytes, size_t length, bool oemNames);

// Decoding of UTF-8 header bytes up to the first zero byte (at most length). False, with the
// name untouched, for bytes that are not well-formed UTF-8.
bool DecodeUtf8Name(const uint8_t* bytes, size_t length, WideString& name);
// The name of a Unicode path field (data: the bytes after its 4-byte header) that belongs to
// the header name bytes it was written for: true for version 1, a CRC-32 equal to that of
// headerName and a non-empty UTF-8 name; false (name untouched) for a stale, empty or malformed
// field.
bool ParseUnicodePathField(const uint8_t* data, size_t size, const uint8_t* headerName, size_t headerNameLength,
                           WideString& name);

// MS-DOS time and date of a local time.
uint16_t DosTimeOf(int hour, int minute, int second);
uint16_t DosDateOf(int year, int month, int day);

// Writes count bytes at the stream's position; on a short write asks the archiver's
// disk-full question (volume -1, the archive's FileName) and writes the whole block again
// from its start when told to retry. Answers true when all bytes were written; false when
// the write was abandoned (TZEBaseArchiver::Cancelled is then set). Never raises for the
// short write itself.
bool WriteWithRetry(TZEBaseArchiver& archiver, TStream& stream, const void* data, int64_t count);
