// Reading the central directory of an existing archive (PKWARE APPNOTE 4.3.12 to 4.3.16):
// the end record and the ZIP64 end records, every central entry with its name, extra fields
// and comment, data prepended to the archive, and the rebuild of a damaged directory from the
// local headers. Every length, count and offset read from the file is checked against what
// the file holds before it is used.
#include "archive/ZEDirectory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "archive/ZEErrors.h"
#include "archive/ZELocalHeader.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/Classes.h"

namespace {

// The end record lies within the last 22 + 65,535 (comment) bytes; the search reads a little
// more so that a record with the longest comment is still inside the window.
constexpr int64_t kEndRecordWindow = 65600;
// Window sizes of the signature searches.
constexpr int64_t kStubSearchWindow = 10000;
constexpr int64_t kHeaderSearchWindow = 65535;
// A rebuilt entry's local extra fields are taken only up to this length.
constexpr uint16_t kMaxRebuiltExtraLength = 260;
// The AES field is interpreted only for entries below this version needed.
constexpr uint16_t kAesVersionLimit = 0x4114;
constexpr uint8_t kAttrFolderByte = 0x10;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Whether the four bytes at position are the signature.
bool SignatureAt(TStream& stream, int64_t position, uint32_t signature) {
  uint8_t bytes[4];
  return ReadExactAt(stream, position, bytes, sizeof bytes) && Le32(bytes) == signature;
}

// Raised inside the reading of the entries; leads to the rebuild from the local headers.
struct TEntryReadFailure {};

// Sequential reader of the central directory over one or more volumes, in blocks.
class TDirectoryCursor {
public:
  TDirectoryCursor(TZEDirManager& manager, bool split, int volume, int lastVolume)
      : manager_(manager), split_(split), volume_(volume), lastVolume_(lastVolume) {}

  void Start(int64_t position) {
    if (position < 0)
      throw TEntryReadFailure();
    size_ = manager_.Stream->Size();
    if (position > size_)
      throw TEntryReadFailure();
    bufferStart_ = position;
    bufferLength_ = 0;
    offset_ = 0;
  }

  int64_t Position() const { return bufferStart_ + static_cast<int64_t>(offset_); }
  int64_t RemainingInVolume() const { return size_ - Position(); }

  // Moves on to the next volume of a split archive; fails beyond the last one.
  void NextVolume() {
    if (!split_ || volume_ >= lastVolume_)
      throw TEntryReadFailure();
    ++volume_;
    TZEVolumeNumberInfo info;
    info.LastNumber = lastVolume_;
    info.SetNumber(volume_);
    if (volume_ == lastVolume_)
      info.Kind = TZEVolumeNumberInfo::vkLast;
    const WideString previous = manager_.Archiver->OpenVolumeName;
    manager_.OpenVolumeFor(info);
    if (!manager_.OnCallerStream && StillOnVolumeFile(*manager_.Archiver, previous))
      throw TEntryReadFailure(); // the directory cannot go on in the file it started in
    Start(0);
  }

  // Exactly count bytes, continuing in the next volume of a split archive.
  void Read(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      if (offset_ == bufferLength_)
        Fill();
      const size_t n = std::min(count, bufferLength_ - offset_);
      std::memcpy(out, block_.data() + offset_, n);
      out += n;
      offset_ += n;
      count -= n;
    }
  }

private:
  void Fill() {
    bufferStart_ += static_cast<int64_t>(bufferLength_);
    offset_ = 0;
    bufferLength_ = 0;
    if (bufferStart_ >= size_) {
      NextVolume();
      if (size_ == 0)
        throw TEntryReadFailure();
    }
    const auto want = static_cast<size_t>(std::min<int64_t>(kBlock, size_ - bufferStart_));
    block_.resize(kBlock);
    if (!ReadExactAt(*manager_.Stream, bufferStart_, block_.data(), want))
      throw TEntryReadFailure();
    bufferLength_ = want;
  }

  static constexpr size_t kBlock = 1 << 16;
  TZEDirManager& manager_;
  bool split_;
  int volume_;
  int lastVolume_;
  std::vector<uint8_t> block_;
  int64_t size_ = 0;
  int64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  size_t offset_ = 0;
};

// Takes the values of a ZIP64 field in the APPNOTE order, each only when the image's field
// holds the marker and the data still hold all its bytes.
void ReadZip64Values(const TZEExtraField& field, TDirItem& item) {
  const uint8_t* p = field.Data.data();
  size_t left = field.Data.size();
  auto take64 = [&](uint64_t& value) {
    if (left < 8)
      return;
    value = Le64(p);
    p += 8;
    left -= 8;
  };
  if (item.Header.UncompressedSize == kZip64Marker32)
    take64(item.Zip64Size);
  if (item.Header.CompressedSize == kZip64Marker32)
    take64(item.Zip64CompSize);
  if (item.Header.LocalHeaderOffset == kZip64Marker32)
    take64(item.Zip64Offset);
  if (item.Header.DiskNumberStart == kZip64Marker16 && left >= 4)
    item.Zip64Disk = Le32(p);
  item.IsZip64 = true;
}

// The AES field names the cipher and the real method only of an entry that is encrypted and
// stored with method 99; on any other entry it is an extra field like any other, and the entry
// keeps its own method and its CRC-32 check. An unknown strength leaves method 99, which no
// decoder takes: the entry fails as an unsupported method rather than meeting another cipher.
void ReadAesField(const TZEExtraField& field, TDirItem& item) {
  if (item.Header.Method != kMethodAes || (item.Header.Flags & kFlagEncrypted) == 0)
    return;
  if (item.Header.VersionNeeded >= kAesVersionLimit || field.Data.size() < kAesExtraDataSize)
    return;
  const uint8_t strength = field.Data[4];
  if (strength < 1 || strength > 3)
    return;
  item.AesStrength = strength;
  item.Method = Le16(field.Data.data() + 5);
}

// The names an entry's extra fields offer besides its header bytes.
struct TExtraNames {
  bool HasOwn = false; // the engine's own Unicode-name field
  WideString Own;
  bool HasPath = false; // Info-ZIP's Unicode path field, matching the header bytes
  WideString Path;
};

// Splits an extra field area into its fields and interprets the ones the engine knows; every
// field stays in Extras. headerName: the entry's name bytes, which a Unicode path field must
// match.
void ParseExtraArea(const uint8_t* area, size_t length, TDirItem& item, const std::vector<uint8_t>& headerName,
                    TExtraNames& names) {
  item.IsZip64 = false;
  size_t at = 0;
  // Bytes too few for a field header at the end of the area are padding some writers leave;
  // they are dropped.
  while (length - at >= kExtraHeaderSize) {
    TZEExtraField field;
    field.HeaderId = Le16(area + at);
    const size_t declared = Le16(area + at + 2);
    at += kExtraHeaderSize;
    const size_t size = std::min(declared, length - at); // a field is cut to what the area holds
    field.DataSize = static_cast<uint16_t>(size);
    field.Data.assign(area + at, area + at + size);
    at += size;
    if (field.HeaderId == kZip64ExtraId) {
      ReadZip64Values(field, item);
    } else if (field.HeaderId == kUnicodeNameExtraId) {
      TUnicodeExtendedInfo info;
      if (info.ParseUnicodeName(field.Data.data(), field.Data.size())) {
        names.Own = info.Name;
        names.HasOwn = true;
      }
    } else if (field.HeaderId == kUnicodePathExtraId && !names.HasPath) {
      names.HasPath = ParseUnicodePathField(field.Data.data(), field.Data.size(), headerName.data(),
                                            headerName.size(), names.Path);
    } else if (field.HeaderId == kAesExtraId) {
      ReadAesField(field, item);
    }
    item.Extras.push_back(std::move(field));
  }
}

// Whether the entry was made on a Unix-like system (the high byte of version made by, APPNOTE
// 4.4.2: 3 Unix, 19 OS X) and its name bytes go beyond ASCII.
bool UnixNameBeyondAscii(const std::vector<uint8_t>& bytes, uint16_t madeBy) {
  const int host = madeBy >> 8;
  return (host == 3 || host == 19) && std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b >= 0x80; });
}

// The name of the header bytes: UTF-8 when the entry's flag bit 11 says so (and the bytes are
// UTF-8), else in the code pages. Tools on Unix-like systems write the system's UTF-8 names
// without the flag (Info-ZIP on Linux does): bytes of such an entry that read as UTF-8 are
// taken so, since in the code pages they would give characters no file name may hold.
WideString DecodeHeaderName(const std::vector<uint8_t>& bytes, uint16_t flags, uint16_t madeBy, bool oem) {
  if (bytes.empty())
    return WideString();
  WideString name;
  const bool utf8 = (flags & kFlagUtf8Names) != 0 || UnixNameBeyondAscii(bytes, madeBy);
  if (utf8 && DecodeUtf8Name(bytes.data(), bytes.size(), name))
    return name;
  return DecodeEntryName(bytes.data(), bytes.size(), oem);
}

// Whether a record of a zip archive begins at the bytes: a local or central header, a data
// descriptor, or one of the end records.
bool IsZipRecordSignature(uint32_t signature) {
  switch (signature) {
  case kLocalHeaderSignature:
  case kCentralHeaderSignature:
  case kDataDescriptorSignature:
  case kEndRecordSignature:
  case kZip64EndRecordSignature:
  case kZip64LocatorSignature: return true;
  default: return false;
  }
}

// A 32-bit size or offset of 0xFFFFFFFF with no ZIP64 field to stand in for it is that value
// (other writers store an entry of exactly 4 GiB - 1 bytes so).
void KeepMarkedValues(TDirItem& item) {
  if (item.IsZip64)
    return;
  if (item.Header.UncompressedSize == kZip64Marker32)
    item.Zip64Size = kZip64Marker32;
  if (item.Header.CompressedSize == kZip64Marker32)
    item.Zip64CompSize = kZip64Marker32;
  if (item.Header.LocalHeaderOffset == kZip64Marker32)
    item.Zip64Offset = kZip64Marker32;
}

// Names entry i and reads its extra fields: the engine's own Unicode-name field first, then a
// matching Unicode path field, then the header bytes.
void NameEntry(TZEDirArray& current, int32_t i, const std::vector<uint8_t>& nameBytes,
               const std::vector<uint8_t>* extras, bool oem) {
  TDirItem& item = *current.ItemPtr(i);
  current.SetName(i, DecodeHeaderName(nameBytes, item.Header.Flags, item.Header.VersionMadeBy, oem));
  if (extras && !extras->empty()) {
    TExtraNames names;
    ParseExtraArea(extras->data(), extras->size(), item, nameBytes, names);
    if (names.HasOwn)
      current.SetName(i, names.Own);
    else if (names.HasPath)
      current.SetName(i, names.Path);
  }
  // The bytes are kept for the writes to come: encoding the name again could not give back
  // another tool's bytes (UTF-8, a code page of its own, a Unicode path field's CRC-32).
  item.NameBytes.assign(nameBytes.begin(), nameBytes.end());
  item.NameBytesName = item.Name;
  KeepMarkedValues(item);
}

}  // namespace

// --- The end records -------------------------------------------------------------------------

bool TZEDirManager::FindEndRecord(TEndOfCentralDir& record, int64_t& position) {
  TPositionKeeper keep(Stream);
  position = -1;
  Comment.clear();
  record = TEndOfCentralDir();
  record.Signature = 0;
  const int64_t size = Stream->Size();
  const int64_t window = std::min(size, kEndRecordWindow);
  if (window < 4)
    return false;
  std::vector<uint8_t> tail(static_cast<size_t>(window));
  if (!ReadExactAt(*Stream, size - window, tail.data(), tail.size()))
    return false;

  // Every signature with a whole record behind it, first to last.
  struct TCandidate {
    int64_t Place;
    TEndOfCentralDir Record;
    bool ReachesEnd; // its comment reaches exactly to the end of the file
    bool InComment = false;
  };
  std::vector<TCandidate> candidates;
  for (int64_t i = 0; i + static_cast<int64_t>(kEndRecordSize) <= window; ++i) {
    if (Le32(tail.data() + i) != kEndRecordSignature)
      continue;
    TCandidate c{size - window + i, TEndOfCentralDir(), false};
    ReadEndRecord(tail.data() + i, c.Record);
    c.ReachesEnd = c.Record.CommentLength == window - i - static_cast<int64_t>(kEndRecordSize);
    candidates.push_back(c);
  }
  if (candidates.empty())
    return false;

  // A comment's bytes are never the end record: a signature inside the comment of an earlier
  // record that is the archive's own (its comment reaches the end of the file, or its directory
  // checks out) is passed over. A comment must lie in the file to hide anything, and one that
  // stops short of the end hides no record whose own comment reaches it: that is the end record
  // an update wrote behind bytes it kept (an old end record in an entry's data or name).
  int64_t commentEnd = -1;
  bool ownerReachesEnd = false;
  for (size_t k = 0; k < candidates.size(); ++k) {
    TCandidate& c = candidates[k];
    c.InComment = c.Place < commentEnd && (ownerReachesEnd || !c.ReachesEnd);
    if (c.InComment || k + 1 == candidates.size())
      continue;
    const int64_t reach = c.Place + static_cast<int64_t>(kEndRecordSize) + c.Record.CommentLength;
    if (reach > candidates[k + 1].Place && reach <= size &&
        (c.ReachesEnd || DirectoryChecksOut(c.Place, c.Record, false))) {
      commentEnd = reach;
      ownerReachesEnd = c.ReachesEnd;
    }
  }

  // The record nearest the end whose comment reaches exactly to the end of the file is the
  // archive's own, as long as no record nearer the end leads to a directory that checks out.
  // Other readers also take a record with bytes after it (a copy padded at its end) or with a
  // comment length that is off: the last one whose directory checks out against the file.
  const TCandidate* fallback = nullptr;
  bool signatureAfter = false;
  for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
    if (c->InComment)
      continue;
    if (c->ReachesEnd && !fallback && !ReadsAsStoredArchive(c->Place, c->Record)) {
      record = c->Record;
      return TakeEndRecord(c->Place, size, record, position);
    }
    if (DirectoryChecksOut(c->Place, c->Record, !signatureAfter)) {
      if (c->ReachesEnd || !fallback)
        fallback = &*c;
      if (c->ReachesEnd)
        break;
    }
    signatureAfter = true;
  }
  if (!fallback) {
    record = candidates.front().Record; // the last place examined, as the volume detection reads it
    return false;
  }
  record = fallback->Record;
  return TakeEndRecord(fallback->Place, size, record, position);
}

bool TZEDirManager::WrittenEndRecordReads() {
  const AnsiString written = Comment; // the search reads the comment anew
  const int64_t writtenAt = Stream->Size() - static_cast<int64_t>(kEndRecordSize + written.size());
  TEndOfCentralDir record;
  int64_t position = -1;
  const bool reads = FindEndRecord(record, position) && position == writtenAt;
  Comment = written;
  return reads;
}

bool TZEDirManager::CommentHoldsEndRecord() const {
  for (size_t i = 0; i + 4 <= Comment.size(); ++i)
    if (Le32(reinterpret_cast<const uint8_t*>(Comment.data()) + i) == kEndRecordSignature)
      return true;
  return false;
}

bool TZEDirManager::TakeEndRecord(int64_t place, int64_t streamSize, const TEndOfCentralDir& record,
                                  int64_t& position) {
  position = place;
  // The comment is what its length field gives, as far as the file holds it.
  const int64_t after = streamSize - place - static_cast<int64_t>(kEndRecordSize);
  const auto length = static_cast<size_t>(std::min<int64_t>(record.CommentLength, after));
  if (length > 0) {
    Comment.resize(length);
    if (!ReadExactAt(*Stream, place + static_cast<int64_t>(kEndRecordSize), Comment.data(), Comment.size()))
      Comment.clear();
  }
  return true;
}

bool TZEDirManager::DirectoryChecksOut(int64_t place, const TEndOfCentralDir& record, bool lastSignature) {
  // The ZIP64 steps work on the reader's state: it is put back as it was.
  struct TRestore {
    TZEDirManager& m;
    bool zip64 = m.IsZip64;
    TZip64Locator locator = m.Zip64Locator;
    TZip64EndOfCentralDir zip64End = m.Zip64End;
    TEndOfCentralDir end = m.EndRecord;
    ~TRestore() {
      m.IsZip64 = zip64;
      m.Zip64Locator = locator;
      m.Zip64End = zip64End;
      m.EndRecord = end;
    }
  } restore{*this};
  EndRecord = record;
  IsZip64 = false;

  int64_t p = place;
  uint64_t size = record.DirectorySize;
  uint64_t offset = record.DirectoryOffset;
  uint64_t count = record.TotalEntries;
  bool otherVolumes = record.ThisDisk != 0 || record.DirectoryDisk != 0;
  if (FindZip64Locator(p)) {
    if (ReadZip64EndRecord(p)) {
      size = Zip64End.DirectorySize;
      offset = Zip64End.DirectoryOffset;
      count = Zip64End.TotalEntries;
      otherVolumes = Zip64End.ThisDisk != 0 || Zip64End.DirectoryDisk != 0 || Zip64Locator.TotalDisks > 1;
    } else {
      if (EndRecordNeedsZip64())
        return false;
      // As the reading takes it: the directory ends at the end record, or at a real locator
      // whose ZIP64 end record is missing.
      p = place;
      const int64_t locatorAt = place - static_cast<int64_t>(kZip64LocatorSize);
      if (size > 0 && size <= static_cast<uint64_t>(locatorAt) && !CentralHeaderAt(place - static_cast<int64_t>(size)) &&
          CentralHeaderAt(locatorAt - static_cast<int64_t>(size)))
        p = locatorAt;
    }
  } else if (EndRecordNeedsZip64()) {
    return false;
  }
  // A directory in other volumes cannot be checked against this file.
  if (otherVolumes || size > static_cast<uint64_t>(p))
    return false;
  // The directory ends where the end records begin; its recorded offset may be smaller by
  // the data prepended to the archive, never larger.
  const int64_t start = p - static_cast<int64_t>(size);
  if (offset > static_cast<uint64_t>(start))
    return false;
  // An empty directory proves nothing: only a last record that says so is taken.
  if (size == 0)
    return count == 0 && lastSignature && AccountsForFile(place, record, start, 0, 0);
  return size >= kCentralHeaderSize && CentralHeaderAt(start) &&
         AccountsForFile(place, record, start, size, static_cast<int64_t>(static_cast<uint64_t>(start) - offset));
}

bool TZEDirManager::AccountsForFile(int64_t place, const TEndOfCentralDir& record, int64_t start,
                                    uint64_t directorySize, int64_t shift) {
  TPositionKeeper keep(Stream);
  const int64_t fileSize = Stream->Size();
  // Bytes after the record and its comment are padding, not more of an archive: a central
  // header or an end record there belongs to the archive this record lies in.
  const int64_t after = place + static_cast<int64_t>(kEndRecordSize) + record.CommentLength;
  const bool trailing = after < fileSize;
  uint8_t signature[4];
  if (trailing && ReadExactAt(*Stream, after, signature, sizeof signature) && IsZipRecordSignature(Le32(signature)))
    return false;
  if (directorySize == 0)
    return true;

  // The first entry's local header stands where its record says, or that far behind data
  // prepended to the archive.
  TDirItem first;
  uint8_t image[kCentralHeaderSize];
  if (!ReadExactAt(*Stream, start, image, kCentralHeaderSize))
    return false;
  ReadCentralHeader(image, first.Header);
  if (first.Header.ExtraLength > 0) {
    std::vector<uint8_t> extras(first.Header.ExtraLength);
    if (!ReadExactAt(*Stream, start + static_cast<int64_t>(kCentralHeaderSize) + first.Header.NameLength,
                     extras.data(), extras.size()))
      return false;
    TExtraNames names;
    ParseExtraArea(extras.data(), extras.size(), first, {}, names);
  }
  KeepMarkedValues(first);
  const uint64_t at = first.LocalHeaderOffset();
  if (at > static_cast<uint64_t>(fileSize))
    return false;
  const std::vector<uint8_t> name = CentralNameAt(start, first.Header);
  first.NameBytes.assign(name.begin(), name.end());
  const bool inPlace = CheckLocalHeaderAt(static_cast<int64_t>(at), first);
  // A local header whose other fields are damaged, or differ from the record's as another
  // writer leaves them (the version needed of a ZIP64 local field that holds the sizes), is
  // still the entry's where it stands under the entry's name: the directory, which checks out,
  // is what every reader goes by.
  const bool moved = shift > 0 && LocalHeaderFoundAt(static_cast<int64_t>(at) + shift, first);
  if (!inPlace && !moved)
    return shift == 0 && LocalHeaderFoundAt(static_cast<int64_t>(at), first);
  // An archive stored in another: the bytes in front of it begin with a local header of the
  // outer archive (whose rest may follow it, or be cut off). The outer archive's first entry
  // can hold the very bytes of the inner one's (a database beside its export): only its name
  // tells the two apart.
  if (!moved || !ReadExactAt(*Stream, 0, signature, sizeof signature) || Le32(signature) != kLocalHeaderSignature)
    return true;
  TLocalHeaderReader reader(*Stream);
  TLocalHeaderImage local;
  return !trailing && inPlace && LocalHeaderStandsAt(reader, at, first, local) && LocalNameAgrees(local, first);
}

bool TZEDirManager::LocalHeaderFoundAt(int64_t position, const TDirItem& entry) {
  TLocalHeaderReader reader(*Stream);
  TLocalHeaderImage local;
  return position >= 0 && LocalHeaderStandsAt(reader, static_cast<uint64_t>(position), entry, local) &&
         (LocalFieldsMatchRecord(local.Header, entry.Header) || LocalNameAgrees(local, entry));
}

std::vector<uint8_t> TZEDirManager::CentralNameAt(int64_t position, const TCentralFileHeader& central) {
  std::vector<uint8_t> name(central.NameLength);
  if (!ReadExactAt(*Stream, position + static_cast<int64_t>(kCentralHeaderSize), name.data(), name.size()))
    return {};
  return name;
}

bool TZEDirManager::ReadsAsStoredArchive(int64_t place, const TEndOfCentralDir& record) {
  // Only a directory of this volume that needs no ZIP64 record is judged here; the others are
  // read and checked as they come.
  if (record.ThisDisk != 0 || record.DirectoryDisk != 0 || record.DirectorySize == kZip64Marker32 ||
      record.DirectoryOffset == kZip64Marker32 || record.DirectorySize < kCentralHeaderSize)
    return false;
  const int64_t start = place - static_cast<int64_t>(record.DirectorySize);
  if (start < 0 || record.DirectoryOffset >= static_cast<uint64_t>(start) || !CentralHeaderAt(start))
    return false;
  // Only data in front that begin as an archive's entry can be the rest of an outer archive.
  TPositionKeeper keep(Stream);
  uint8_t signature[4];
  if (!ReadExactAt(*Stream, 0, signature, sizeof signature) || Le32(signature) != kLocalHeaderSignature)
    return false;
  return !AccountsForFile(place, record, start, record.DirectorySize,
                          start - static_cast<int64_t>(record.DirectoryOffset));
}

bool TZEDirManager::HasEndRecord() {
  int64_t position = -1;
  const bool found = FindEndRecord(EndRecord, position);
  return Archiver->RecoverDamaged || found;
}

bool TZEDirManager::FindZip64Locator(int64_t& p) {
  if (p <= static_cast<int64_t>(kZip64LocatorSize))
    return false;
  uint8_t image[kZip64LocatorSize];
  if (!ReadExactAt(*Stream, p - static_cast<int64_t>(kZip64LocatorSize), image, kZip64LocatorSize) ||
      Le32(image) != kZip64LocatorSignature)
    return false;
  ::ReadZip64Locator(image, Zip64Locator);
  IsZip64 = true;
  p -= static_cast<int64_t>(kZip64LocatorSize);
  return true;
}

bool TZEDirManager::ReadZip64EndRecord(int64_t& p) {
  if (p <= static_cast<int64_t>(kZip64EndRecordSize))
    return false;
  const int64_t beforeLocator = p - static_cast<int64_t>(kZip64EndRecordSize);
  // Where the locator says, else right before the locator, where it stands when data were
  // prepended to the archive after it was written.
  const uint64_t places[] = {Zip64Locator.EndRecordOffset, static_cast<uint64_t>(beforeLocator)};
  for (const uint64_t at : places) {
    uint8_t image[kZip64EndRecordSize];
    if (at > static_cast<uint64_t>(INT64_MAX) ||
        !ReadExactAt(*Stream, static_cast<int64_t>(at), image, kZip64EndRecordSize) ||
        Le32(image) != kZip64EndRecordSignature)
      continue;
    TZip64EndOfCentralDir record;
    ::ReadZip64EndRecord(image, record);
    // In a single volume the directory ends where the ZIP64 end record begins, both counted
    // from the same origin; look-alike bytes in an entry or a comment do not say so.
    const bool singleVolume = record.ThisDisk == 0 && Zip64Locator.TotalDisks <= 1;
    if (singleVolume && (record.DirectorySize > UINT64_MAX - record.DirectoryOffset ||
                         record.DirectoryOffset + record.DirectorySize != Zip64Locator.EndRecordOffset))
      continue;
    Zip64End = record;
    p = beforeLocator;
    return true;
  }
  return false;
}

bool TZEDirManager::CentralHeaderAt(int64_t position) {
  TPositionKeeper keep(Stream);
  return SignatureAt(*Stream, position, kCentralHeaderSignature);
}

bool TZEDirManager::EndRecordNeedsZip64() const {
  // A count of 0xFFFF is not among them: other writers store exactly 65,535 entries so.
  return EndRecord.ThisDisk == kZip64Marker16 || EndRecord.DirectoryDisk == kZip64Marker16 ||
         EndRecord.DirectorySize == kZip64Marker32 || EndRecord.DirectoryOffset == kZip64Marker32;
}

// --- The directory ---------------------------------------------------------------------------

void TZEDirManager::OpenVolumeFor(TZEVolumeNumberInfo& volume) {
  if (OnCallerStream)
    return;
  Archiver->OpenVolume(volume);
  Stream = Archiver->ArchiveStream;
}

void TZEDirManager::ReadDirectory() {
  ResetDirectory();
  StubSize = 0;
  OffsetShift = 0;
  IsZip64 = false;
  Zip64Locator = TZip64Locator();
  Zip64End = TZip64EndOfCentralDir();
  DirectoryOffset = 0;
  Rebuilt = false;

  TEndOfCentralDir record;
  int64_t p = -1;
  if (!FindEndRecord(record, p)) {
    RecoverDirectory();
    return;
  }
  EndRecord = record;
  const int64_t endRecordAt = p;
  if (FindZip64Locator(p) && !ReadZip64EndRecord(p)) {
    // A locator that leads to no ZIP64 end record of this archive is bytes that look like one;
    // the end record is read alone when it needs none of the ZIP64 values.
    if (EndRecordNeedsZip64())
      throw EZFException(40, Archiver);
    IsZip64 = false;
    Zip64Locator = TZip64Locator();
    p = endRecordAt;
    // The directory then ends at the end record (the look-alike lay in its last entry), or at
    // the locator's place when the locator was real and its ZIP64 end record is missing.
    const int64_t locatorAt = p - static_cast<int64_t>(kZip64LocatorSize);
    if (!SplitArchive() && EndRecord.DirectorySize > 0 &&
        !CentralHeaderAt(p - static_cast<int64_t>(EndRecord.DirectorySize)) &&
        CentralHeaderAt(locatorAt - static_cast<int64_t>(EndRecord.DirectorySize)))
      p = locatorAt;
  }

  int firstVolume = EndRecord.DirectoryDisk;
  if (EndRecord.DirectoryDisk == kZip64Marker16)
    firstVolume = IsZip64 ? static_cast<int>(std::min<uint32_t>(Zip64End.DirectoryDisk, INT32_MAX)) : 0;
  int lastVolume = EndRecord.ThisDisk;
  if (EndRecord.ThisDisk == kZip64Marker16)
    lastVolume = IsZip64 && Zip64Locator.TotalDisks > 0
                     ? static_cast<int>(std::min<uint32_t>(Zip64Locator.TotalDisks - 1, INT32_MAX))
                     : 0;

  const bool split = SplitArchive();
  if (split) {
    if (firstVolume > lastVolume) {
      RecoverDirectory(); // raises 44: such a directory cannot be read
      return;
    }
    TZEVolumeNumberInfo first;
    first.LastNumber = lastVolume;
    first.SetNumber(firstVolume);
    if (firstVolume == 0)
      first.Kind = TZEVolumeNumberInfo::vkFirst;
    if (firstVolume == lastVolume)
      first.Kind = TZEVolumeNumberInfo::vkLast;
    OpenVolumeFor(first);
  }

  // For a single file the recorded directory offset is not used: the directory is taken to
  // end where the end records begin, which also reads an archive with data prepended to it.
  int64_t start;
  uint64_t count;
  uint64_t size;
  if (IsZip64) {
    start = split ? static_cast<int64_t>(std::min<uint64_t>(Zip64End.DirectoryOffset, INT64_MAX))
                  : p - static_cast<int64_t>(std::min<uint64_t>(Zip64End.DirectorySize, INT64_MAX));
    count = static_cast<uint32_t>(Zip64End.TotalEntries);
    size = Zip64End.DirectorySize;
  } else {
    start = split ? static_cast<int64_t>(EndRecord.DirectoryOffset) : p - static_cast<int64_t>(EndRecord.DirectorySize);
    count = EndRecord.TotalEntries;
    size = EndRecord.DirectorySize;
  }

  try {
    const bool sizeKnown = IsZip64 || size != kZip64Marker32;
    if (!split && sizeKnown) {
      // In a single file the directory's own entries count, as other readers count them: the
      // central headers that fill its size, whatever the end record's count says (writers
      // that store 65,535 or more entries without ZIP64 records leave it wrong).
      if (size == 0 && count > 0)
        throw TEntryReadFailure();
      if (ReadEntries(start, 0, firstVolume, lastVolume, size) != size)
        throw TEntryReadFailure();
    } else {
      // Each entry takes at least its 46 fixed bytes: a directory of that size cannot hold
      // more entries, however many volumes its records name.
      if (count * kCentralHeaderSize > size)
        throw TEntryReadFailure();
      const uint64_t consumed = ReadEntries(start, static_cast<uint32_t>(count), firstVolume, lastVolume, 0);
      // Fewer entries than the directory's size holds: the count is damaged, and entries
      // would be left out unseen.
      if (sizeKnown && consumed < size)
        throw TEntryReadFailure();
    }
  } catch (const TEntryReadFailure&) {
    RecoverDirectory();
    return;
  } catch (const Exception&) {
    RecoverDirectory();
    return;
  }

  if (lastVolume == 0) {
    DetectStubSize(p);
    if (!OffsetsIncludeStub())
      AddStubToOffsets();
  }
  BoundEntryData();
}

uint64_t TZEDirManager::ReadEntries(int64_t start, uint32_t count, int firstVolume, int lastVolume,
                                   uint64_t wholeSize) {
  const bool split = SplitArchive();
  const bool oem = OemNames();
  const bool bySize = wholeSize > 0;
  if (count > static_cast<uint32_t>(INT32_MAX))
    throw TEntryReadFailure();
  TDirectoryCursor cursor(*this, split, firstVolume, lastVolume);
  cursor.Start(start);
  // Each entry takes at least its 46 fixed bytes: a single file cannot hold more entries than
  // that allows before the end records, whatever the count says.
  if (!split && static_cast<uint64_t>(cursor.RemainingInVolume()) / kCentralHeaderSize < count)
    throw TEntryReadFailure();
  if (bySize && static_cast<uint64_t>(cursor.RemainingInVolume()) < wholeSize)
    throw TEntryReadFailure();

  std::vector<uint8_t> nameBytes;
  std::vector<uint8_t> extras;
  uint8_t image[kCentralHeaderSize];
  uint64_t consumed = 0;
  for (uint32_t n = 0; bySize ? consumed < wholeSize : n < count; ++n) {
    if (n > static_cast<uint32_t>(INT32_MAX - 1))
      throw TEntryReadFailure();
    const auto i = static_cast<int32_t>(n);
    if (split && cursor.RemainingInVolume() < static_cast<int64_t>(kCentralHeaderSize))
      cursor.NextVolume();
    if (i == 0)
      DirectoryOffset = cursor.Position();
    // A directory read by its size is made of central headers and nothing else.
    if (bySize && wholeSize - consumed < kCentralHeaderSize)
      throw TEntryReadFailure();
    // The slots grow with the entries actually read, never ahead of them.
    Current->SetCount(i + 1);
    TDirItem& item = *Current->ItemPtr(i);
    item = TDirItem();
    cursor.Read(image, kCentralHeaderSize);
    // Read by its count, no field is tested, the signature included.
    ReadCentralHeader(image, item.Header);
    if (bySize && item.Header.Signature != kCentralHeaderSignature)
      throw TEntryReadFailure();
    item.Method = item.Header.Method;

    nameBytes.resize(item.Header.NameLength);
    cursor.Read(nameBytes.data(), nameBytes.size());
    extras.resize(item.Header.ExtraLength);
    cursor.Read(extras.data(), extras.size());
    NameEntry(*Current, i, nameBytes, &extras, oem);
    if (item.Header.CommentLength > 0) {
      item.Comment.resize(item.Header.CommentLength);
      cursor.Read(item.Comment.data(), item.Comment.size());
    }
    consumed += kCentralHeaderSize + item.Header.NameLength + item.Header.ExtraLength + item.Header.CommentLength;
    if (bySize && consumed > wholeSize)
      throw TEntryReadFailure();
  }
  return consumed;
}

// --- Entries that share their data ------------------------------------------------------------

void TZEDirManager::BoundEntryData() {
  // Entries are ordered by volume and local header position, ties in directory order. Each
  // may reach up to the next position of its volume, the last of the directory's volume up to
  // the directory; the entries after the first at one position reach nowhere. A single file
  // is one volume, whatever disk numbers its records carry; in a split archive the last entry
  // of another volume may go on into the next one and stays unbounded.
  const bool split = SplitArchive();
  const uint32_t directoryDisk = EndRecord.DirectoryDisk == kZip64Marker16 ? Zip64End.DirectoryDisk
                                                                             : EndRecord.DirectoryDisk;
  // Where the entries' data end: in a single file where the directory was read or written; in
  // a split archive the recorded offset in the directory's first volume, which stays the end
  // of the last entry's data when the directory itself begins in the next volume.
  const uint64_t recordedOffset =
      EndRecord.DirectoryOffset == kZip64Marker32 ? Zip64End.DirectoryOffset : EndRecord.DirectoryOffset;
  const uint64_t directoryAt = split ? recordedOffset : static_cast<uint64_t>(std::max<int64_t>(DirectoryOffset, 0));
  struct TPlace {
    uint32_t Disk;
    uint64_t Offset;
    int32_t Index;
    bool operator<(const TPlace& other) const {
      return std::tie(Disk, Offset, Index) < std::tie(other.Disk, other.Offset, other.Index);
    }
  };
  std::vector<TPlace> places;
  places.reserve(static_cast<size_t>(Current->Count()));
  for (int32_t i = 0; i < Current->Count(); ++i) {
    TDirItem& item = *Current->ItemPtr(i);
    item.DataBounded = false;
    // Folder entries have no data to read, nor have entries whose local header is missing.
    if ((item.Header.ExternalAttributes & kAttrFolderByte) == 0 && !item.HeaderMissing)
      places.push_back({split ? item.DiskNumberStart() : 0, item.LocalHeaderOffset(), i});
  }
  std::sort(places.begin(), places.end());
  for (size_t k = 0; k < places.size(); ++k) {
    const TPlace& place = places[k];
    TDirItem& item = *Current->ItemPtr(place.Index);
    if (k > 0 && places[k - 1].Disk == place.Disk && places[k - 1].Offset == place.Offset) {
      item.DataBounded = true;
      item.DataEnd = place.Offset;
      continue;
    }
    size_t next = k + 1;
    while (next < places.size() && places[next].Disk == place.Disk && places[next].Offset == place.Offset)
      ++next;
    if (next < places.size() && places[next].Disk == place.Disk) {
      item.DataBounded = true;
      item.DataEnd = places[next].Offset;
    } else if (!split || place.Disk == directoryDisk) {
      item.DataBounded = true;
      item.DataEnd = directoryAt;
    }
  }
}

// --- Prepended data --------------------------------------------------------------------------

int64_t TZEDirManager::SearchBytes(int64_t from, uint32_t pattern) {
  TPositionKeeper keep(Stream);
  const int64_t size = Stream->Size();
  std::vector<uint8_t> window(static_cast<size_t>(kStubSearchWindow));
  uint8_t sig[4];
  for (int k = 0; k < 4; ++k)
    sig[k] = static_cast<uint8_t>(pattern >> (8 * k));
  for (int64_t at = std::max<int64_t>(from, 0); at + 4 <= size; at += kStubSearchWindow - 4) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kStubSearchWindow, size - at));
    if (!ReadExactAt(*Stream, at, window.data(), n))
      return -1;
    const auto* hit = std::search(window.data(), window.data() + n, sig, sig + 4);
    if (hit != window.data() + n)
      return at + (hit - window.data());
    if (n < static_cast<size_t>(kStubSearchWindow))
      break;
  }
  return -1;
}

bool TZEDirManager::CheckLocalHeaderAt(int64_t position, const TDirItem& entry) {
  TLocalHeaderReader reader(*Stream);
  TLocalHeaderImage local;
  return position >= 0 && LocalHeaderStandsAt(reader, static_cast<uint64_t>(position), entry, local) &&
         LocalFieldsMatchRecord(local.Header, entry.Header);
}

int64_t TZEDirManager::DetectStubSize(int64_t defaultSize) {
  TPositionKeeper keep(Stream);
  OffsetShift = 0;
  // Without entries the end records begin where the archive's own data would; the end
  // record's count is not asked, the directory's entries are what count.
  if (Current->Count() == 0) {
    StubSize = defaultSize;
    return StubSize;
  }
  // Data prepended after the archive was written: its offsets count from its own start, which
  // lies where the entries' local headers are found.
  OffsetShift = PrependedShift();
  if (OffsetShift > 0) {
    uint64_t lowest = UINT64_MAX;
    for (int32_t i = 0; i < Current->Count(); ++i)
      lowest = std::min(lowest, Current->ItemPtr(i)->LocalHeaderOffset());
    StubSize = OffsetShift + static_cast<int64_t>(std::min<uint64_t>(lowest, static_cast<uint64_t>(Stream->Size())));
    return StubSize;
  }
  // The offsets count the data in front of the first entry: they end where its local header
  // is found, at its recorded position or after it.
  const TDirItem& firstEntry = *Current->ItemPtr(0);
  const int64_t size = Stream->Size();
  const uint64_t first = Current->ItemPtr(0)->LocalHeaderOffset();
  int64_t start = first > static_cast<uint64_t>(size) ? size : static_cast<int64_t>(first);
  // One window is read ahead and reused, so that a file full of false signatures is still
  // scanned once rather than once per signature.
  std::vector<uint8_t> window;
  int64_t windowStart = 0;
  while (start < size) {
    int64_t place = -1;
    for (;;) {
      const int64_t windowEnd = windowStart + static_cast<int64_t>(window.size());
      if (start < windowStart || start + 4 > windowEnd) {
        windowStart = start;
        window.resize(static_cast<size_t>(std::min<int64_t>(kStubSearchWindow, size - start)));
        if (window.size() < 4 || !ReadExactAt(*Stream, windowStart, window.data(), window.size()))
          break;
      }
      const uint8_t sig[4] = {0x50, 0x4B, 0x03, 0x04};
      const auto begin = window.begin() + (start - windowStart);
      const auto hit = std::search(begin, window.end(), sig, sig + 4);
      if (hit != window.end()) {
        place = windowStart + (hit - window.begin());
        break;
      }
      if (windowStart + static_cast<int64_t>(window.size()) >= size)
        break;
      start = windowStart + static_cast<int64_t>(window.size()) - 3; // windows overlap by 3 bytes
    }
    if (place < 0)
      break;
    // At the recorded place the entry's name is enough, as it is at the shifted place.
    if (place == static_cast<int64_t>(first) ? LocalHeaderFoundAt(place, firstEntry)
                                             : CheckLocalHeaderAt(place, firstEntry)) {
      StubSize = place;
      return StubSize;
    }
    start = place + 1;
  }
  return StubSize;
}

int64_t TZEDirManager::PrependedShift() {
  // The directory stands further on than its recorded offset says by the size of the data in
  // front of the archive; its entries' local headers then stand that much further on too.
  // Which of the two places holds them is asked of every entry, not of one: an entry without
  // data, a data descriptor or a ZIP64 local field must not decide for the others.
  const uint64_t recorded = IsZip64 ? Zip64End.DirectoryOffset : EndRecord.DirectoryOffset;
  if (DirectoryOffset <= 0 || recorded >= static_cast<uint64_t>(DirectoryOffset))
    return 0;
  const int64_t shift = DirectoryOffset - static_cast<int64_t>(recorded);
  const auto size = static_cast<uint64_t>(Stream->Size());
  // A local header counts at a place where its fields agree with the record, or where it
  // stands under the entry's name whatever its other fields say (a damaged date, the sizes in a
  // ZIP64 field of its own, another version needed): at both places alike, so that an entry in
  // place is never outvoted by look-alikes of its name further on (an archive stored in it).
  int32_t inPlace = 0;
  int32_t moved = 0;
  for (int32_t i = 0; i < Current->Count(); ++i) {
    const TDirItem& item = *Current->ItemPtr(i);
    const uint64_t at = item.LocalHeaderOffset();
    if (at >= size)
      continue;
    inPlace += LocalHeaderFoundAt(static_cast<int64_t>(at), item) ? 1 : 0;
    moved += LocalHeaderFoundAt(static_cast<int64_t>(at) + shift, item) ? 1 : 0;
  }
  return moved > inPlace ? shift : 0;
}

bool TZEDirManager::OffsetsIncludeStub() { return OffsetShift == 0; }

void TZEDirManager::AddStubToOffsets() {
  // Every local header stands behind the prepended data, a folder's as a file's: the entries'
  // positions become positions in the file, which is what a directory written later records.
  for (int32_t i = 0; i < Current->Count(); ++i) {
    TDirItem& item = *Current->ItemPtr(i);
    item.SetLocalHeaderOffset(item.LocalHeaderOffset() + static_cast<uint64_t>(OffsetShift),
                              item.Header.LocalHeaderOffset == kZip64Marker32);
  }
}

// --- Rebuilding from the local headers ---------------------------------------------------------

namespace {

// Forward search for a 4-byte signature in overlapping windows, remembering its last window
// and its last answer so that a rebuild scans the file once.
class TSignatureScanner {
public:
  TSignatureScanner(TStream& stream, uint32_t signature, int64_t window)
      : stream_(stream), windowSize_(window), size_(stream.Size()) {
    for (int k = 0; k < 4; ++k)
      sig_[k] = static_cast<uint8_t>(signature >> (8 * k));
  }

  int64_t Size() const { return size_; }

  // The first place of the signature at or after from, or -1.
  int64_t Find(int64_t from) {
    if (from < 0)
      from = 0;
    if (lastFrom_ >= 0 && from >= lastFrom_ && (lastFound_ < 0 || lastFound_ >= from))
      return lastFound_;
    lastFrom_ = from;
    lastFound_ = Scan(from);
    return lastFound_;
  }

private:
  int64_t Scan(int64_t at) {
    while (at + 4 <= size_) {
      const int64_t end = windowStart_ + static_cast<int64_t>(window_.size());
      if (at < windowStart_ || at + 4 > end) {
        windowStart_ = at;
        window_.resize(static_cast<size_t>(std::min<int64_t>(windowSize_, size_ - at)));
        if (!ReadExactAt(stream_, at, window_.data(), window_.size()))
          return -1;
      }
      const auto begin = window_.begin() + (at - windowStart_);
      const auto hit = std::search(begin, window_.end(), sig_, sig_ + 4);
      if (hit != window_.end())
        return windowStart_ + (hit - window_.begin());
      at = windowStart_ + static_cast<int64_t>(window_.size()) - 3;
      if (windowStart_ + static_cast<int64_t>(window_.size()) >= size_)
        return -1;
    }
    return -1;
  }

  TStream& stream_;
  int64_t windowSize_;
  int64_t size_;
  uint8_t sig_[4];
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  int64_t lastFrom_ = -1;
  int64_t lastFound_ = -1;
};

}  // namespace

int64_t TZEDirManager::FindLocalHeader(int64_t from) {
  TPositionKeeper keep(Stream);
  TSignatureScanner scanner(*Stream, kLocalHeaderSignature, kHeaderSearchWindow);
  const int64_t found = scanner.Find(from);
  if (found < 0 || scanner.Size() - found < static_cast<int64_t>(kLocalHeaderSize))
    return -1;
  return found;
}

bool TZEDirManager::FindDataDescriptor(int64_t from, TDataDescriptor& descriptor) {
  TPositionKeeper keep(Stream);
  TSignatureScanner scanner(*Stream, kDataDescriptorSignature, kHeaderSearchWindow);
  const int64_t found = scanner.Find(from);
  uint8_t image[kDataDescriptorSize];
  if (found < 0 || !ReadExactAt(*Stream, found, image, kDataDescriptorSize))
    return false;
  ReadDataDescriptor(image, descriptor);
  return true;
}

AnsiString RebuiltDirectoryText(int32_t recoveredEntries) {
  return "The archive is damaged: its directory was rebuilt from the local headers and " +
         std::to_string(recoveredEntries) + (recoveredEntries == 1 ? " entry was" : " entries were") + " recovered.";
}

void TZEDirManager::RecoverDirectory() {
  Current->Clear();
  if (SplitArchive())
    throw EZFException(44, Archiver);
  RebuildFromLocalHeaders();
  DirectoryOffset = Stream->Size();
  Rebuilt = true;
}

namespace {

// The sizes and CRC-32 of a local entry's data.
struct TLocalSizes {
  uint32_t Crc32 = 0;
  uint64_t Compressed = 0;
  uint64_t Uncompressed = 0;
};

// What a local header says of its data: its own fields, or the values of its ZIP64 field where
// those fields hold the marker (APPNOTE 4.5.3: uncompressed size first, then compressed).
// zip64: whether the header has a ZIP64 field, which makes its data descriptor's sizes 64-bit.
TLocalSizes LocalHeaderSizes(const TLocalFileHeader& local, const std::vector<uint8_t>& extras, bool& zip64) {
  TLocalSizes sizes{local.Crc32, local.CompressedSize, local.UncompressedSize};
  zip64 = false;
  for (size_t at = 0; extras.size() - at >= kExtraHeaderSize;) {
    const uint16_t id = Le16(extras.data() + at);
    const size_t length = std::min<size_t>(Le16(extras.data() + at + 2), extras.size() - at - kExtraHeaderSize);
    const uint8_t* data = extras.data() + at + kExtraHeaderSize;
    at += kExtraHeaderSize + length;
    if (id != kZip64ExtraId)
      continue;
    zip64 = true;
    size_t used = 0;
    auto take = [&](uint32_t field, uint64_t& value) {
      if (field != kZip64Marker32 || length - used < 8)
        return;
      value = Le64(data + used);
      used += 8;
    };
    take(local.UncompressedSize, sizes.Uncompressed);
    take(local.CompressedSize, sizes.Compressed);
    break;
  }
  return sizes;
}

// The data descriptor at position at (APPNOTE 4.3.9): signature, CRC-32 and the two sizes, 32-bit
// or, behind a header with a ZIP64 field, 64-bit. False when the file holds fewer bytes.
bool ReadDescriptorAt(TStream& stream, int64_t at, bool zip64, TLocalSizes& sizes) {
  uint8_t image[24];
  const size_t length = zip64 ? 24 : kDataDescriptorSize;
  if (!ReadExactAt(stream, at, image, length))
    return false;
  sizes.Crc32 = Le32(image + 4);
  sizes.Compressed = zip64 ? Le64(image + 8) : Le32(image + 8);
  sizes.Uncompressed = zip64 ? Le64(image + 16) : Le32(image + 12);
  return true;
}

// Where the data descriptor of an entry whose data begin at dataStart stands, with the values
// it gives in sizes; -1 when none gives the data's length (sizes then hold the first one's).
int64_t FindEntryDescriptor(TStream& stream, TSignatureScanner& descriptors, TSignatureScanner& headers,
                            int64_t dataStart, bool zip64, TLocalSizes& sizes) {
  // The descriptor of the entry is the first one behind its data that gives their length; the
  // signature may also stand inside the data. Before the next local header one that does not
  // fit is still taken when none fits: the data may be damaged, their sizes are what is left.
  const int64_t nextHeader = headers.Find(dataStart);
  int64_t first = -1;
  TLocalSizes firstSizes;
  for (int64_t d = descriptors.Find(dataStart); d >= 0; d = descriptors.Find(d + 1)) {
    TLocalSizes found = sizes;
    if (!ReadDescriptorAt(stream, d, zip64, found))
      break;
    if (found.Compressed == static_cast<uint64_t>(d - dataStart)) {
      sizes = found;
      return d;
    }
    if (first < 0) {
      first = d;
      firstSizes = found;
    }
    if (nextHeader >= 0 && d > nextHeader)
      break;
  }
  if (first >= 0)
    sizes = firstSizes;
  return -1;
}

// The central-header image of a rebuilt entry: the local header's values (its sizes as it
// gives them, which its ZIP64 field and its data descriptor may stand in for) at position h.
TCentralFileHeader CentralImageOf(const TLocalFileHeader& local, int64_t h) {
  TCentralFileHeader c;
  c.Signature = kCentralHeaderSignature;
  c.VersionMadeBy = local.VersionNeeded;
  c.VersionNeeded = local.VersionNeeded;
  c.Flags = local.Flags;
  c.Method = local.Method;
  c.Time = local.Time;
  c.Date = local.Date;
  c.Crc32 = local.Crc32;
  c.CompressedSize = local.CompressedSize;
  c.UncompressedSize = local.UncompressedSize;
  c.NameLength = local.NameLength;
  c.ExtraLength = local.ExtraLength;
  c.CommentLength = 0;
  c.DiskNumberStart = 0;
  c.InternalAttributes = 0;
  c.LocalHeaderOffset = static_cast<uint32_t>(h);
  return c;
}

// The 64-bit sizes into the entry's image, with the marker where they need the ZIP64 values.
void SetRebuiltSizes(TDirItem& item, const TLocalSizes& sizes) {
  item.Header.Crc32 = sizes.Crc32;
  item.Zip64CompSize = sizes.Compressed;
  item.Zip64Size = sizes.Uncompressed;
  item.Header.CompressedSize = static_cast<uint32_t>(std::min<uint64_t>(sizes.Compressed, kZip64Marker32));
  item.Header.UncompressedSize = static_cast<uint32_t>(std::min<uint64_t>(sizes.Uncompressed, kZip64Marker32));
  if (sizes.Compressed >= kZip64Marker32 || sizes.Uncompressed >= kZip64Marker32)
    item.IsZip64 = true;
}

}  // namespace

void TZEDirManager::RebuildFromLocalHeaders() {
  TPositionKeeper keep(Stream);
  const bool oem = OemNames();
  TSignatureScanner headers(*Stream, kLocalHeaderSignature, kHeaderSearchWindow);
  TSignatureScanner descriptors(*Stream, kDataDescriptorSignature, kHeaderSearchWindow);
  const int64_t size = headers.Size();
  auto nextHeader = [&](int64_t from) {
    const int64_t found = headers.Find(from);
    return found < 0 || size - found < static_cast<int64_t>(kLocalHeaderSize) ? -1 : found;
  };

  int64_t h = nextHeader(0);
  if (h < 0)
    throw EZFException(35, Archiver);
  std::vector<uint8_t> nameBytes;
  std::vector<uint8_t> extras;
  uint8_t image[kLocalHeaderSize];
  int64_t next = 0;
  for (; h >= 0; h = nextHeader(next)) {
    next = h + 4;
    if (!ReadExactAt(*Stream, h, image, kLocalHeaderSize))
      throw EZFException(35, Archiver);
    TLocalFileHeader local;
    ReadLocalHeader(image, local);
    if (local.ExtraLength > kMaxRebuiltExtraLength)
      continue;
    const int64_t at = h + static_cast<int64_t>(kLocalHeaderSize) + local.NameLength;
    // A header whose extra field runs past the end of the file gives only its own sizes.
    extras.resize(local.ExtraLength);
    const bool extrasRead = extras.empty() || ReadExactAt(*Stream, at, extras.data(), extras.size());
    bool zip64 = false;
    TLocalSizes sizes = LocalHeaderSizes(local, extrasRead ? extras : std::vector<uint8_t>(), zip64);
    if (sizes.Compressed >= static_cast<uint64_t>(size))
      continue;
    if (!extrasRead)
      throw EZFException(35, Archiver); // the header runs past the end of the file
    const bool hasDescriptor = (local.Flags & kFlagDataDescriptor) != 0;
    const int64_t dataStart = at + local.ExtraLength;
    const int64_t descriptorAt =
        hasDescriptor ? FindEntryDescriptor(*Stream, descriptors, headers, dataStart, zip64, sizes) : -1;

    const int32_t i = Current->Count();
    Current->SetCount(i + 1);
    TDirItem& item = *Current->ItemPtr(i);
    item = TDirItem(); // a slot kept by Clear still holds what the failed reading put there
    item.Header = CentralImageOf(local, h);
    item.Method = local.Method;

    nameBytes.clear();
    const int64_t nameAt = h + static_cast<int64_t>(kLocalHeaderSize);
    if (local.NameLength > 0 && size - nameAt >= local.NameLength) {
      nameBytes.resize(local.NameLength);
      if (!ReadExactAt(*Stream, nameAt, nameBytes.data(), nameBytes.size()))
        throw EZFException(35, Archiver);
    }
    // The next entry is looked for behind this one's data when their size is known and they
    // lie in the file: the headers of an archive stored in an entry are not the archive's.
    if (descriptorAt >= 0)
      next = std::max(next, descriptorAt + 4);
    else if (!hasDescriptor && static_cast<int64_t>(sizes.Compressed) <= size - dataStart)
      next = std::max(next, dataStart + static_cast<int64_t>(sizes.Compressed));
    NameEntry(*Current, i, nameBytes, &extras, oem);
    TDirItem& rebuilt = *Current->ItemPtr(i);
    SetRebuiltSizes(rebuilt, sizes);
    // An entry without data is a folder only when its name says so; otherwise it is an empty
    // file, which must come back as one.
    const WideString& name = rebuilt.Name;
    const bool folderName = !name.empty() && (name.back() == u'/' || name.back() == u'\\');
    rebuilt.Header.ExternalAttributes =
        sizes.Uncompressed == 0 && !hasDescriptor && folderName ? kAttrFolder : kAttrArchive;
  }
}
