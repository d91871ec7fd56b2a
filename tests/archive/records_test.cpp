// ZIP records: byte images of each record, the ZIP64 fields, the name encoding with the
// Unicode-name field, its parser, and the retrying write of entry data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/ZERecords.h"
#include "archive/ZipEngine.h"
#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "platform/Files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian readers for checking images: the byte at p is the lowest, so {0x34, 0x12} reads as
// 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Built from two Le32 reads, with the four bytes at p as the low half and the four at p + 4 as the
// high half.
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// A default-built end record has every count, size and offset at zero, so its image is
// kEndRecordSize (22) bytes with only the leading signature bytes not zero.
TEST(Records, EmptyArchiveIsTheEndRecordAlone) {
  uint8_t image[kEndRecordSize];
  WriteEndRecord(TEndOfCentralDir{}, image);
  const Bytes want = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(image, image + sizeof image), want);
}

// Each field lands at its APPNOTE offset: every field gets a distinct value, and the image is
// checked at the offsets, then read back.
TEST(Records, LocalHeaderLayout) {
  TLocalFileHeader h;
  // Each value has two distinct bytes, so a field written big-endian or at a neighbour's offset
  // fails the offset check below.
  h.VersionNeeded = 0x0B14;
  h.Flags = 0x0002;
  h.Method = 8;
  h.Time = 0x1234;
  h.Date = 0x5678;
  h.Crc32 = 0xCAFEBABE;
  h.CompressedSize = 0x11223344;
  h.UncompressedSize = 0x55667788;
  h.NameLength = 7;
  h.ExtraLength = 26;
  uint8_t image[kLocalHeaderSize];
  WriteLocalHeader(h, image);
  EXPECT_EQ(Bytes(image, image + 4), Bytes({'P', 'K', 3, 4}));
  struct Field {
    size_t offset, size;
    uint64_t want;
  } fields[] = {{4, 2, 0x0B14}, {6, 2, 2}, {8, 2, 8}, {10, 2, 0x1234}, {12, 2, 0x5678}, {14, 4, 0xCAFEBABE},
                {18, 4, 0x11223344}, {22, 4, 0x55667788}, {26, 2, 7}, {28, 2, 26}};
  // Two-byte fields are read with Le16 and all others with Le32, at the offset the table gives.
  for (const auto& f : fields)
    EXPECT_EQ(f.size == 2 ? Le16(image + f.offset) : Le32(image + f.offset), f.want) << "offset " << f.offset;
  TLocalFileHeader back;
  // The signature is not set on h, so the expected signature read back must come from the bytes
  // WriteLocalHeader wrote.
  ReadLocalHeader(image, back);
  EXPECT_EQ(back.Signature, kLocalHeaderSignature);
  EXPECT_EQ(back.Crc32, h.Crc32);
  EXPECT_EQ(back.UncompressedSize, h.UncompressedSize);
  EXPECT_EQ(back.ExtraLength, h.ExtraLength);
}

// Every field gets a distinct value, so that a swapped or shifted field shows in the offset table.
TEST(Records, CentralHeaderLayout) {
  TCentralFileHeader h;
  h.VersionMadeBy = 45;
  h.VersionNeeded = 45;
  h.Flags = 1;
  h.Method = 99;
  h.Time = 0x0102;
  h.Date = 0x0304;
  h.Crc32 = 0x05060708;
  h.CompressedSize = 0x090A0B0C;
  h.UncompressedSize = 0x0D0E0F10;
  h.NameLength = 0x1112;
  h.ExtraLength = 0x1314;
  h.CommentLength = 0x1516;
  h.DiskNumberStart = 0x1718;
  h.InternalAttributes = 0x191A;
  h.ExternalAttributes = 0x1B1C1D1E;
  h.LocalHeaderOffset = 0x1F202122;
  uint8_t image[kCentralHeaderSize];
  WriteCentralHeader(h, image);
  struct Field {
    size_t offset, size;
    uint64_t want;
  } fields[] = {{0, 4, kCentralHeaderSignature}, {4, 2, 45}, {6, 2, 45}, {8, 2, 1}, {10, 2, 99},
                {12, 2, 0x0102}, {14, 2, 0x0304}, {16, 4, 0x05060708}, {20, 4, 0x090A0B0C}, {24, 4, 0x0D0E0F10},
                {28, 2, 0x1112}, {30, 2, 0x1314}, {32, 2, 0x1516}, {34, 2, 0x1718}, {36, 2, 0x191A},
                {38, 4, 0x1B1C1D1E}, {42, 4, 0x1F202122}};
  for (const auto& f : fields)
    EXPECT_EQ(f.size == 2 ? Le16(image + f.offset) : Le32(image + f.offset), f.want) << "offset " << f.offset;
  TCentralFileHeader back;
  // Writing the read-back header again must give the same bytes, so ReadCentralHeader has to fill
  // every field that WriteCentralHeader stores.
  ReadCentralHeader(image, back);
  uint8_t again[kCentralHeaderSize];
  WriteCentralHeader(back, again);
  EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
}

TEST(Records, EndRecordsLayout) {
  TEndOfCentralDir e;
  e.ThisDisk = 2;
  e.DirectoryDisk = 1;
  // The all-ones counts and offset are stored as given and come back unchanged; the record writer
  // does not change them.
  e.EntriesOnDisk = 0xFFFF;
  e.TotalEntries = 0xFFFF;
  e.DirectorySize = 0x01020304;
  e.DirectoryOffset = 0xFFFFFFFF;
  e.CommentLength = 5;
  uint8_t end[kEndRecordSize];
  WriteEndRecord(e, end);
  EXPECT_EQ(Le16(end + 4), 2);
  EXPECT_EQ(Le16(end + 6), 1);
  EXPECT_EQ(Le16(end + 8), 0xFFFF);
  EXPECT_EQ(Le16(end + 10), 0xFFFF);
  EXPECT_EQ(Le32(end + 12), 0x01020304u);
  EXPECT_EQ(Le32(end + 16), 0xFFFFFFFFu);
  EXPECT_EQ(Le16(end + 20), 5);
  TEndOfCentralDir eBack;
  ReadEndRecord(end, eBack);
  EXPECT_EQ(eBack.DirectoryOffset, e.DirectoryOffset);
  EXPECT_EQ(eBack.CommentLength, 5);

  TZip64EndOfCentralDir z;
  z.ThisDisk = 3;
  z.DirectoryDisk = 2;
  z.EntriesOnDisk = 70000;
  z.TotalEntries = 70000;
  z.DirectorySize = 0x123456789ULL;
  z.DirectoryOffset = 0x1FFFFFFFFULL;
  uint8_t z64[kZip64EndRecordSize];
  WriteZip64EndRecord(z, z64);
  EXPECT_EQ(Le32(z64), kZip64EndRecordSignature);
  // The record-size field reads 44 and both version fields read 45, though the test sets none of
  // them, so the writer or the type's defaults supply them.
  EXPECT_EQ(Le64(z64 + 4), 44u);
  EXPECT_EQ(Le16(z64 + 12), 45);
  EXPECT_EQ(Le16(z64 + 14), 45);
  EXPECT_EQ(Le32(z64 + 16), 3u);
  EXPECT_EQ(Le32(z64 + 20), 2u);
  EXPECT_EQ(Le64(z64 + 24), 70000u);
  EXPECT_EQ(Le64(z64 + 32), 70000u);
  EXPECT_EQ(Le64(z64 + 40), 0x123456789ULL);
  EXPECT_EQ(Le64(z64 + 48), 0x1FFFFFFFFULL);
  TZip64EndOfCentralDir zBack;
  ReadZip64EndRecord(z64, zBack);
  EXPECT_EQ(zBack.DirectoryOffset, z.DirectoryOffset);
  EXPECT_EQ(zBack.RecordSize, 44u);

  TZip64Locator l;
  l.EndRecordDisk = 3;
  l.EndRecordOffset = 0x100000010ULL;
  l.TotalDisks = 4;
  uint8_t loc[kZip64LocatorSize];
  // The locator holds the signature, a 4-byte disk at 4, an 8-byte offset at 8 and a 4-byte disk
  // total at 16.
  WriteZip64Locator(l, loc);
  EXPECT_EQ(Le32(loc), kZip64LocatorSignature);
  EXPECT_EQ(Le32(loc + 4), 3u);
  EXPECT_EQ(Le64(loc + 8), 0x100000010ULL);
  EXPECT_EQ(Le32(loc + 16), 4u);
  TZip64Locator lBack;
  ReadZip64Locator(loc, lBack);
  EXPECT_EQ(lBack.EndRecordOffset, l.EndRecordOffset);

  // A fixed image whose CRC, compressed size and uncompressed size are 1, 2 and 3, at offsets 4, 8
  // and 12.
  const uint8_t dd[kDataDescriptorSize] = {0x50, 0x4B, 7, 8, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  TDataDescriptor d;
  ReadDataDescriptor(dd, d);
  EXPECT_EQ(d.Signature, kDataDescriptorSignature);
  EXPECT_EQ(d.Crc32, 1u);
  EXPECT_EQ(d.CompressedSize, 2u);
  EXPECT_EQ(d.UncompressedSize, 3u);
}

TEST(Records, Zip64Fields) {
  uint8_t local[kLocalZip64FieldSize];
  // The local field is id 1, data size 16, then the two 64-bit values in the order they are
  // passed.
  WriteLocalZip64Field(0x100000000ULL, 0x200000000ULL, local);
  EXPECT_EQ(Le16(local), 1);
  EXPECT_EQ(Le16(local + 2), 16);
  EXPECT_EQ(Le64(local + 4), 0x100000000ULL);
  EXPECT_EQ(Le64(local + 12), 0x200000000ULL);

  // Each header field set to its marker adds its value to the field: 8 bytes for each of the two
  // sizes and the offset, and 4 for the disk. For example, compressed size and offset give 16, all
  // four give 28, and none gives an empty field.
  const TZip64Values values{0x1111111111ULL, 0x2222222222ULL, 0x3333333333ULL, 0x44444};
  struct Case {
    bool size, compressed, offset, disk;
    uint16_t wantDataSize;
  } cases[] = {{false, false, false, false, 0}, {true, false, false, false, 8}, {false, true, false, false, 8},
               {false, false, true, false, 8},  {false, false, false, true, 4}, {true, true, true, true, 28},
               {false, true, true, false, 16}};
  for (const auto& c : cases) {
    TCentralFileHeader h;
    // Header fields left unset keep their defaults, so only the marked ones ask for a value.
    if (c.size) h.UncompressedSize = kZip64Marker32;
    if (c.compressed) h.CompressedSize = kZip64Marker32;
    if (c.offset) h.LocalHeaderOffset = kZip64Marker32;
    if (c.disk) h.DiskNumberStart = kZip64Marker16;
    Bytes field = BuildCentralZip64Field(h, values);
    if (c.wantDataSize == 0) {
      EXPECT_TRUE(field.empty());
      continue;
    }
    // The built field is a 4-byte head (id and data size) followed by the data.
    ASSERT_EQ(field.size(), 4u + c.wantDataSize);
    EXPECT_EQ(Le16(field.data()), 1);
    EXPECT_EQ(Le16(field.data() + 2), c.wantDataSize);
    // The values stand in the APPNOTE order: sizes, offset, disk.
    const uint8_t* p = field.data() + 4;
    // p moves only past values that are present, so each value is checked at its own place in the
    // order.
    if (c.size) {
      EXPECT_EQ(Le64(p), values.UncompressedSize);
      p += 8;
    }
    if (c.compressed) {
      EXPECT_EQ(Le64(p), values.CompressedSize);
      p += 8;
    }
    if (c.offset) {
      EXPECT_EQ(Le64(p), values.LocalHeaderOffset);
      p += 8;
    }
    if (c.disk) {
      EXPECT_EQ(Le32(p), values.DiskNumberStart);
    }

    TZip64Values parsed;
    // The same header h tells the parser which values to expect, just as it told the builder which
    // to write.
    EXPECT_TRUE(ParseZip64Field(field.data() + 4, c.wantDataSize, h, parsed));
    if (c.offset) {
      EXPECT_EQ(parsed.LocalHeaderOffset, values.LocalHeaderOffset);
    }
    if (c.disk) {
      EXPECT_EQ(parsed.DiskNumberStart, values.DiskNumberStart);
    }
    // One byte short: refused, and the values are left as they were.
    TZip64Values untouched;
    // The data size is never zero here, because the empty case continued earlier. One byte short
    // must fail, and the default UncompressedSize of 0 must stay as it was.
    EXPECT_FALSE(ParseZip64Field(field.data() + 4, c.wantDataSize - 1u, h, untouched));
    EXPECT_EQ(untouched.UncompressedSize, 0u);
  }
}

// --- Names ------------------------------------------------------------------------------------

TEST(Names, ABTxtWithBothOptions) {
  const WideString name = u"a/b.txt";
  // OEM encoding keeps the seven ASCII characters as seven bytes, which becomes the name length of
  // both headers.
  EXPECT_EQ(EncodeEntryName(name, true).size(), 7u);
  // 26 = 4 bytes of head plus 22 of data, and 22 = 4 bytes of tag + 4 of count + 7 UTF-16 units of
  // 2 bytes each.
  Bytes field = BuildUnicodeNameField(name);
  ASSERT_EQ(field.size(), 26u); // the extra field length of both headers
  EXPECT_EQ(Le16(field.data()), 0x554E);
  EXPECT_EQ(Le16(field.data() + 2), 22);
  EXPECT_EQ(Le32(field.data() + 4), 0x5843554Eu);
  EXPECT_EQ(Le32(field.data() + 8), 7u);
  EXPECT_EQ(Le16(field.data() + 12), 'a');
  EXPECT_EQ(Le16(field.data() + 14), '/');
  TUnicodeExtendedInfo info;
  // The parser is handed the data only, which starts after the 4-byte head; the name's UTF-16
  // units begin at field offset 12.
  ASSERT_TRUE(info.ParseUnicodeName(field.data() + 4, field.size() - 4));
  EXPECT_EQ(info.Name, name);
  EXPECT_EQ(info.Tag, kUnicodeNameTag);
}

TEST(Names, EncodingAndDecoding) {
  struct Case {
    WideString name;
    bool oem;
    AnsiString wantBytes;
  } cases[] = {
      {u"caf\u00E9.txt", true, "caf\x82.txt"},  // é: 0xE9 in 1252, 0x82 in 850
      {u"caf\u00E9.txt", false, "caf\xE9.txt"},
      {u"dir/\u00C4.bin", true, "dir/\x8E.bin"}, // Ä: 0x8E in 850
      {u"\u6587\u4EF6.txt", true, "??.txt"},      // in neither page: the default character
  };
  for (const auto& c : cases) {
    // oem picks the code page, as the row comments show (850 when true, 1252 when false). A
    // character in neither page becomes '?'.
    AnsiString bytes = EncodeEntryName(c.name, c.oem);
    EXPECT_EQ(bytes, c.wantBytes);
    WideString back = DecodeEntryName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c.oem);
    // The round trip is checked only when nothing was replaced, because '?' cannot give back the
    // character it stands for.
    if (c.wantBytes.find('?') == AnsiString::npos) {
      EXPECT_EQ(back, c.name);
    }
  }
}

// A name that neither code page holds comes back exactly through the Unicode-name field.
TEST(Names, OutsideBothCodePagesRoundTripsThroughTheField) {
  const WideString name = u"\u6587\u4EF6/\u03A9\u2603.txt";
  const AnsiString bytes = EncodeEntryName(name, true);
  const WideString fromHeader = DecodeEntryName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
  // The header bytes lost the characters, so decoding gives a different name. Parsing the field
  // then overwrites Name with the exact one.
  EXPECT_NE(fromHeader, name);
  Bytes field = BuildUnicodeNameField(name);
  TUnicodeExtendedInfo info;
  info.Name = fromHeader;
  ASSERT_TRUE(info.ParseUnicodeName(field.data() + 4, field.size() - 4));
  EXPECT_EQ(info.Name, name);
}

TEST(Names, DecodingStopsAtTheFirstZeroByte) {
  const uint8_t bytes[] = {'a', 'b', 0, 'c', 'd'};
  // The length is an upper limit: decoding ends at the first zero byte, at the length (1 gives
  // "a"), or at once when the length is 0.
  EXPECT_EQ(DecodeEntryName(bytes, sizeof bytes, true), u"ab");
  EXPECT_EQ(DecodeEntryName(bytes, 1, true), u"a");
  EXPECT_EQ(DecodeEntryName(bytes, 0, false), u"");
}

TEST(Names, ParseUnicodeNameRejections) {
  // Builds field data: the tag and the count as 4 little-endian bytes each, then `units` UTF-16
  // units 'a', 'b', and so on. For example, data(tag, 3, 3) is 14 bytes.
  auto data = [](uint32_t tag, uint32_t count, size_t units) {
    Bytes d(8 + 2 * units);
    for (int i = 0; i < 4; ++i) d[size_t(i)] = uint8_t(tag >> (8 * i)), d[size_t(4 + i)] = uint8_t(count >> (8 * i));
    for (size_t i = 0; i < units; ++i) d[8 + 2 * i] = uint8_t('a' + i);
    return d;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool want;
    const char16_t* wantName;
  } cases[] = {
      {"valid", data(kUnicodeNameTag, 3, 3), true, u"abc"},
      {"empty name", data(kUnicodeNameTag, 0, 0), true, u""},
      {"trailing bytes are ignored", data(kUnicodeNameTag, 2, 3), true, u"ab"},
      {"fewer than 8 bytes", Bytes{0x4E, 0x55, 0x43, 0x58, 0, 0, 0}, false, u"kept"},
      {"wrong tag", data(0x5843554F, 3, 3), false, u"kept"},
      {"count beyond the data", data(kUnicodeNameTag, 4, 3), false, u"kept"},
      {"count that overflows 32 bits when doubled", data(kUnicodeNameTag, 0x80000001u, 3), false, u"kept"},
      {"largest count", data(kUnicodeNameTag, 0xFFFFFFFFu, 3), false, u"kept"},
  };
  // A rejected input must leave Name as "kept", and an accepted one must replace it. The count
  // 0x80000001 doubles to 0x100000002, which wraps to 2 in 32 bits and would fit the 6 data bytes,
  // so its rejection shows the length check does not wrap.
  for (const auto& c : cases) {
    TUnicodeExtendedInfo info;
    info.Name = u"kept";
    EXPECT_EQ(info.ParseUnicodeName(c.bytes.data(), c.bytes.size()), c.want) << c.what;
    EXPECT_EQ(info.Name, c.wantName) << c.what;
  }
  TUnicodeExtendedInfo info;
  // Null data is refused even when a size is given.
  EXPECT_FALSE(info.ParseUnicodeName(nullptr, 20));
}

TEST(Records, DosTimeAndDate) {
  // DOS time is hour * 2048 + minute * 32 + seconds / 2, so 31 seconds is stored as 15. DOS date
  // is (year - 1980) * 512 + month * 32 + day, so 1980-01-01 gives 0 + 32 + 1 = 33.
  EXPECT_EQ(DosTimeOf(13, 45, 31), 13 * 2048 + 45 * 32 + 15);
  EXPECT_EQ(DosDateOf(2026, 12, 15), (2026 - 1980) * 512 + 12 * 32 + 15);
  EXPECT_EQ(DosDateOf(1980, 1, 1), 33);
}

// --- Archives as the engine writes them ------------------------------------------------------

// The archive file of these tests, in the system's temporary folder.
WideString ImageFileName() {
  platform::WCHAR folder[platform::MAX_PATH + 1];
  // GetTempPathW returns the length it wrote, which sizes the WideString. The folder it gives ends
  // with a separator, so the file name is appended directly.
  const platform::DWORD n = platform::GetTempPathW(platform::MAX_PATH, folder);
  return WideString(folder, n) + u"records_test_image.zip";
}

Bytes ReadWholeFile(const WideString& name) {
  Bytes out;
  // fmShareDenyNone lets the file be read even while it is open elsewhere. ReadBuffer is skipped
  // for an empty file.
  TWideFileStream file(name, fmOpenRead | fmShareDenyNone);
  out.resize(size_t(file.Size()));
  if (!out.empty()) file.ReadBuffer(out.data(), out.size());
  return out;
}

// Writes one new archive of stream entries and answers its bytes.
Bytes WriteArchive(const std::vector<std::pair<WideString, std::string>>& entries) {
  const WideString name = ImageFileName();
  // Deleting the earlier run's file first makes OpenArchiveFile start a new archive rather than
  // add to the old one.
  platform::DeleteFileW(name.c_str());
  {
    // The engine lives only inside this block, so it is destroyed before the file is read back.
    TZipEngine zip(nullptr);
    zip.FileName = name;
    zip.OpenArchiveFile();
    for (const auto& [entryName, data] : entries) {
      TMemoryStream source;
      source.Write(data.data(), int(data.size()));
      // The 0x20 passed here is what UnicodeNameFieldInBothHeaders expects back as the central
      // ExternalAttributes.
      zip.AddStreamEntry(entryName, &source, true, 0, 0, 0x20, EncodeDate(2026, 12, 15));
    }
    zip.CloseArchiveFile();
  }
  return ReadWholeFile(name);
}

TEST(ArchiveImages, CreatedAndClosedWithoutEntriesIsTwentyTwoBytes) {
  // An archive opened and closed with no entries must be byte for byte the lone end record of
  // EmptyArchiveIsTheEndRecordAlone.
  const Bytes image = WriteArchive({});
  const Bytes want = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(image, want);
}

// a/b.txt with the OEM and Unicode-name options on: name length 7, extra length 26 in both
// headers, a Unicode-name field of data size 22 and count 7.
TEST(ArchiveImages, UnicodeNameFieldInBothHeaders) {
  const Bytes image = WriteArchive({{u"a/b.txt", "hello"}});
  // The smallest size that holds the local header (30 bytes), the 7-byte name and the 26-byte
  // field.
  ASSERT_GE(image.size(), kLocalHeaderSize + 7 + 26);
  TLocalFileHeader local;
  ReadLocalHeader(image.data(), local);
  EXPECT_EQ(local.Signature, kLocalHeaderSignature);
  EXPECT_EQ(local.VersionNeeded, kVersionDefault);
  EXPECT_EQ(local.NameLength, 7);
  EXPECT_EQ(local.ExtraLength, 26);
  // The name occupies bytes 30 to 36 and the extra field starts right after it, at 37.
  EXPECT_EQ(AnsiString(image.begin() + 30, image.begin() + 37), "a/b.txt");
  const uint8_t* field = image.data() + 37;
  EXPECT_EQ(Le16(field), kUnicodeNameExtraId);
  EXPECT_EQ(Le16(field + 2), 22);
  EXPECT_EQ(Le32(field + 8), 7u);

  // The central entry: behind the end record's directory offset.
  ASSERT_GE(image.size(), kEndRecordSize);
  TEndOfCentralDir end;
  ReadEndRecord(image.data() + image.size() - kEndRecordSize, end);
  EXPECT_EQ(end.TotalEntries, 1);
  EXPECT_EQ(end.EntriesOnDisk, 1);
  ASSERT_LE(size_t(end.DirectoryOffset) + kCentralHeaderSize + 7 + 26, image.size());
  TCentralFileHeader central;
  ReadCentralHeader(image.data() + end.DirectoryOffset, central);
  EXPECT_EQ(central.Signature, kCentralHeaderSignature);
  EXPECT_EQ(central.VersionMadeBy, central.VersionNeeded);
  EXPECT_EQ(central.NameLength, 7);
  EXPECT_EQ(central.ExtraLength, 26);
  EXPECT_EQ(central.ExternalAttributes, 0x20u);
  // The only entry is written first, so its local header starts at offset 0.
  EXPECT_EQ(central.LocalHeaderOffset, 0u);
  const uint8_t* centralField = image.data() + end.DirectoryOffset + kCentralHeaderSize + 7;
  EXPECT_EQ(std::memcmp(centralField, field, 26), 0) << "the field is identical in both headers";
}

// A name outside both code pages: "?" in the header bytes, exact again when read back.
TEST(ArchiveImages, NameOutsideTheCodePagesReadsBackExactly) {
  const WideString name = u"\u6587\u4EF6/\u03A9.txt";
  {
    const Bytes image = WriteArchive({{name, "data"}});
    TLocalFileHeader local;
    ReadLocalHeader(image.data(), local);
    EXPECT_EQ(AnsiString(image.begin() + 30, image.begin() + 30 + local.NameLength), "?\?/?.txt");
  }
  TZipEngine zip(nullptr);
  zip.FileName = ImageFileName();
  zip.OpenArchiveFile();
  TMemoryStream out;
  // Finding the entry by its exact wide name shows that the Unicode-name field, not the '?' bytes,
  // set the name on reading. The 4 bytes are "data".
  zip.ExtractEntryToStream(name, &out);
  EXPECT_EQ(out.Size(), 4);
  zip.CloseArchiveFile();
  platform::DeleteFileW(zip.FileName.c_str());
}

// --- WriteWithRetry ---------------------------------------------------------------------------

// A memory stream whose first `shortWrites` writes take only `take` bytes.
class ShortWriteStream : public TMemoryStream {
public:
  // The first shortWrites writes store at most take bytes each; later writes store everything.
  // writes counts every call.
  ShortWriteStream(int shortWrites, int take) : shortWrites_(shortWrites), take_(take) {}
  int Write(const void* buffer, int count) override {
    ++writes;
    if (shortWrites_ > 0) {
      --shortWrites_;
      return TMemoryStream::Write(buffer, std::min(count, take_));
    }
    return TMemoryStream::Write(buffer, count);
  }
  int writes = 0;

private:
  int shortWrites_;
  int take_;
};

Bytes Block(size_t n) {
  Bytes b(n);
  // Each byte is (i * 7 + 3) truncated to 8 bits, so a block shifted or repeated by any small
  // offset no longer matches.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}

Bytes Contents(TMemoryStream& s) {
  // Copies the Size() bytes from the start of the stream's memory, whatever the current position.
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

TEST(WriteWithRetry, RetryWritesTheWholeBlockAgainFromItsStart) {
  TZipEngine zip(nullptr);
  zip.FileName = u"C:\\out.zip";
  std::vector<std::pair<int32_t, WideString>> asked;
  zip.OnDiskFull = [&](TObject* sender, int32_t volume, const WideString& name, bool& cancel) {
    EXPECT_EQ(sender, &zip);
    asked.emplace_back(volume, name);
    cancel = false;
  };
  // Two writes store only 10 bytes each, so the handler is asked twice and the third write stores
  // all 1000.
  ShortWriteStream stream(2, 10);
  const Bytes prefix = {1, 2, 3};
  // The prefix goes through the base class so that it uses none of the short writes, and the block
  // starts at offset 3.
  stream.TMemoryStream::Write(prefix.data(), 3);
  const Bytes block = Block(1000);
  EXPECT_TRUE(WriteWithRetry(zip, stream, block.data(), int64_t(block.size())));
  EXPECT_FALSE(zip.Cancelled);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, 0); // volume -1, passed on 1-based
  EXPECT_EQ(asked[0].second, u"C:\\out.zip");
  Bytes want = prefix;
  want.insert(want.end(), block.begin(), block.end());
  // The result is the prefix plus exactly one copy of the block, so after each short write the
  // stream must go back to offset 3 before the whole block is written again; otherwise the 10-byte
  // pieces would stay in front of it.
  EXPECT_EQ(Contents(stream), want);
}

TEST(WriteWithRetry, CancelSetsCancelledAndAnswersFalse) {
  struct Case {
    const char* what;
    bool withHandler;
    bool handlerThrows;
  } cases[] = {{"handler cancels", true, false}, {"no handler", false, false}, {"handler raises", true, true}};
  // Three ways of refusing a retry: the handler cancels, there is no handler, or the handler sets
  // cancel and then throws. Each ends with Cancelled set and false answered.
  for (const auto& c : cases) {
    TZipEngine zip(nullptr);
    int questions = 0;
    if (c.withHandler)
      zip.OnDiskFull = [&](TObject*, int32_t, const WideString&, bool& cancel) {
        ++questions;
        cancel = true;
        if (c.handlerThrows) throw Exception("question failed");
      };
    ShortWriteStream stream(1, 4);
    const Bytes block = Block(64);
    EXPECT_FALSE(WriteWithRetry(zip, stream, block.data(), int64_t(block.size()))) << c.what;
    EXPECT_TRUE(zip.Cancelled) << c.what;
    EXPECT_EQ(questions, c.withHandler ? 1 : 0) << c.what;
    // Only the 4 bytes of the one short write are in the stream; nothing is written again after a
    // cancel.
    EXPECT_EQ(stream.Size(), 4) << c.what; // the partial write stays where it is
  }
}

// A question that fails after asking for a retry: the flag it had set counts.
TEST(WriteWithRetry, FailedQuestionKeepsTheFlagItSet) {
  // The handler clears cancel before throwing, so the write is retried; the result must be the
  // whole block once.
  TZipEngine zip(nullptr);
  zip.OnDiskFull = [&](TObject*, int32_t, const WideString&, bool& cancel) {
    cancel = false;
    throw Exception("question failed");
  };
  ShortWriteStream stream(1, 4);
  const Bytes block = Block(64);
  EXPECT_TRUE(WriteWithRetry(zip, stream, block.data(), int64_t(block.size())));
  EXPECT_EQ(Contents(stream), block);
}

TEST(WriteWithRetry, FullWriteAsksNothing) {
  TZipEngine zip(nullptr);
  // Any question fails the test: a write that stores everything must not ask.
  zip.OnDiskFull = [&](TObject*, int32_t, const WideString&, bool&) { ADD_FAILURE() << "asked"; };
  TMemoryStream stream;
  const Bytes block = Block(5000);
  EXPECT_TRUE(WriteWithRetry(zip, stream, block.data(), int64_t(block.size())));
  // A count of 0 answers true and adds nothing, so the contents stay one copy of the block.
  EXPECT_TRUE(WriteWithRetry(zip, stream, block.data(), 0));
  EXPECT_EQ(Contents(stream), block);
}

} // namespace
