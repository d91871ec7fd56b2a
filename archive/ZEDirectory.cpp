// The in-memory central directory: the entry array with its name index, and the writing of
// the central directory and the end records (PKWARE APPNOTE 4.3.12 to 4.3.16).
#include "archive/ZEDirectory.h"

#include <algorithm>

#include "archive/ZEErrors.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

// --- TDirItem -----------------------------------------------------------------------------

uint64_t TDirItem::UncompressedSize() const {
  return Header.UncompressedSize == kZip64Marker32 ? Zip64Size : Header.UncompressedSize;
}

uint64_t TDirItem::CompressedSize() const {
  return Header.CompressedSize == kZip64Marker32 ? Zip64CompSize : Header.CompressedSize;
}

uint64_t TDirItem::LocalHeaderOffset() const {
  return Header.LocalHeaderOffset == kZip64Marker32 ? Zip64Offset : Header.LocalHeaderOffset;
}

uint32_t TDirItem::DiskNumberStart() const {
  return Header.DiskNumberStart == kZip64Marker16 ? Zip64Disk : Header.DiskNumberStart;
}

void TDirItem::SetLocalHeaderOffset(uint64_t position, bool marked) {
  if (position < kZip64Marker32 && !marked) {
    Header.LocalHeaderOffset = static_cast<uint32_t>(position);
    return;
  }
  if (position >= kZip64Marker32)
    IsZip64 = true;
  Header.LocalHeaderOffset = kZip64Marker32;
  Zip64Offset = position;
}

// --- TZEDirArray --------------------------------------------------------------------------

TZEDirArray::TZEDirArray() = default;

TZEDirArray::~TZEDirArray() { Clear(); }

void TZEDirArray::SetCount(int32_t n) {
  if (n < 0)
    n = 0;
  const int32_t capacity = Capacity();
  if (n > capacity) {
    growStep_ = std::min(growStep_ * 2, MaxGrowStep);
    const int32_t grown = capacity + growStep_;
    Items.resize(static_cast<size_t>(n >= grown ? n : grown));
  } else if (n == 0) {
    std::vector<TDirItem>().swap(Items);
  }
  count_ = n;
}

void TZEDirArray::Clear() {
  for (int32_t i = 0; i < count_; ++i)
    std::vector<TZEExtraField>().swap(Items[static_cast<size_t>(i)].Extras);
  count_ = 0;
  NameIndex.ClearAll();
}

void TZEDirArray::GetItem(int32_t i, TDirItem& record) const {
  if (i < 0 || i >= count_)
    throw EZFException(2);
  record = Items[static_cast<size_t>(i)];
}

TDirItem* TZEDirArray::ItemPtr(int32_t i) {
  if (i < 0 || i >= count_)
    throw EZFException(3);
  return &Items[static_cast<size_t>(i)];
}

const TDirItem* TZEDirArray::ItemPtr(int32_t i) const {
  if (i < 0 || i >= count_)
    throw EZFException(3);
  return &Items[static_cast<size_t>(i)];
}

void TZEDirArray::SetItem(int32_t i, const TDirItem& record) {
  if (i < 0 || i >= count_)
    throw EZFException(1);
  const WideString key = ToLowerText(record.Name);
  const int32_t indexed = NameIndex.Count();
  if (indexed > i)
    NameIndex.ReplaceAt(i, key);
  else if (indexed == i)
    NameIndex.AddString(key);
  else
    throw EZFException(58);
  Items[static_cast<size_t>(i)] = record;
}

void TZEDirArray::Delete(int32_t i) {
  if (i < 0 || i >= count_)
    throw EZFException(4);
  TDirItem& item = Items[static_cast<size_t>(i)];
  if (item.OwnsSource)
    delete item.SourceStream;
  item.SourceStream = nullptr;
  item.OwnsSource = false;
  const int32_t at = NameIndex.FindString(ToLowerText(item.Name));
  if (at >= 0)
    NameIndex.DeleteAt(at);
  std::move(Items.begin() + i + 1, Items.begin() + count_, Items.begin() + i);
  // The freed slot at the end starts fresh when it is used again.
  Items[static_cast<size_t>(count_ - 1)] = TDirItem();
  --count_;
}

void TZEDirArray::Assign(const TZEDirArray& other) {
  if (&other == this)
    return;
  Clear();
  SetCount(other.count_);
  for (int32_t i = 0; i < other.count_; ++i)
    SetItem(i, other.Items[static_cast<size_t>(i)]);
}

void TZEDirArray::ClearMarks() {
  for (int32_t i = 0; i < count_; ++i)
    Items[static_cast<size_t>(i)].Marked = false;
}

bool TZEDirArray::Find(const WideString& name, int32_t& i) {
  // Other tools keep names that differ only in case apart: each of them finds its own entry,
  // and a name that none holds exactly finds one of its case variants.
  int variant = -1; // the newest entry of the name in any case
  i = NameIndex.FindString(ToLowerText(name), [&](int at) {
    if (variant < 0)
      variant = at;
    return at < count_ && Items[static_cast<size_t>(at)].Name == name;
  });
  if (i < 0)
    i = variant;
  if (i >= count_)
    i = -1;
  return i >= 0;
}

void TZEDirArray::SetName(int32_t i, const WideString& name) {
  TDirItem* item = ItemPtr(i);
  const WideString current = ToLowerText(item->Name);
  // String i is entry i's name, and an entry past the strings is named for the first time.
  // Looking the current name up instead would find any other entry of that name: another
  // nameless one (other tools write such entries) when a new entry is named.
  if (i >= NameIndex.Count()) {
    NameIndex.AddString(ToLowerText(name));
  } else if (NameIndex[i] == current) {
    NameIndex.ReplaceAt(i, ToLowerText(name));
  } else {
    const int32_t at = NameIndex.FindString(current);
    if (at >= 0)
      throw EZFException(59);
    NameIndex.AddString(ToLowerText(name));
  }
  item->Name = name;
}

// --- Sizes of the central extra fields -----------------------------------------------------

uint32_t Zip64ExtraSize(const TDirItem& item) {
  const TCentralFileHeader& h = item.Header;
  uint32_t size = 0;
  if (h.UncompressedSize == kZip64Marker32)
    size += 8;
  if (h.CompressedSize == kZip64Marker32)
    size += 8;
  if (h.LocalHeaderOffset == kZip64Marker32)
    size += 8;
  if (h.DiskNumberStart == kZip64Marker16)
    size += 4;
  return size == 0 ? 0 : size + static_cast<uint32_t>(kExtraHeaderSize);
}

uint32_t ExtraFieldsSize(const TDirItem& item) {
  uint32_t size = Zip64ExtraSize(item);
  for (const TZEExtraField& field : item.Extras)
    if (field.HeaderId != kZip64ExtraId)
      size += static_cast<uint32_t>(kExtraHeaderSize) + field.DataSize;
  return size;
}

bool IsNameExtraField(uint16_t headerId) {
  return headerId == kUnicodeNameExtraId || headerId == kUnicodePathExtraId;
}

bool NameBytesAreUtf8(const TDirItem& item) {
  if ((item.Header.Flags & kFlagUtf8Names) != 0)
    return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(item.NameBytes.data());
  const size_t length = item.NameBytes.size();
  if (std::none_of(bytes, bytes + length, [](uint8_t b) { return b >= 0x80; }))
    return false;
  // Bytes read in the code pages (a character a byte) that happen to be well-formed UTF-8
  // decode to a shorter name than the one they were read as.
  WideString decoded;
  return DecodeUtf8Name(bytes, length, decoded) && decoded == item.NameBytesName;
}

const AnsiString& HeaderNameBytes(TDirItem& item, bool oemNames) {
  if (item.Name == item.NameBytesName)
    return item.NameBytes;
  item.NameBytes = (item.Header.Flags & kFlagUtf8Names) != 0 ? WideToUtf8(item.Name)
                                                               : EncodeEntryName(item.Name, oemNames);
  // A Unicode path field holds the former name, and its CRC-32 is of the former bytes.
  std::erase_if(item.Extras, [](const TZEExtraField& f) { return f.HeaderId == kUnicodePathExtraId; });
  item.NameBytesName = item.Name;
  return item.NameBytes;
}

void KeepNameFieldsOnly(TDirItem& item) {
  std::erase_if(item.Extras, [](const TZEExtraField& f) { return f.HeaderId != kUnicodePathExtraId; });
}

// --- TZEDirManager: life cycle ---------------------------------------------------------------

TZEDirManager::TZEDirManager(TStream* stream, TZEBaseArchiver* archiver, bool isNew)
    : Stream(stream),
      OnCallerStream(stream != archiver->ArchiveStream),
      Archiver(archiver),
      Backup(std::make_unique<TZEDirArray>()),
      Current(std::make_unique<TZEDirArray>()) {
  ResetDirectory();
  if (!isNew)
    return;
  Archiver->CurrentVolume->SetFirst(true);
  if (!Archiver->SFXStub.empty())
    CopySFXStub();
}

TZEDirManager::~TZEDirManager() = default;

void TZEDirManager::ResetDirectory() {
  Current->SetCount(0);
  EndRecord = TEndOfCentralDir();
  findings_ = TLocalHeaderFindings();
  checked_ = false;
  followed_ = false;
}

void TZEDirManager::CopySFXStub() {
  TWideFileStream stub(Archiver->SFXStub, fmOpenRead | fmShareDenyNone);
  const Int64 size = stub.Size();
  if (Archiver->SpanningMode() != smNone) {
    const int64_t limit = Archiver->SpanningOptions().VolumeSizeFor(0);
    if (limit >= 0 && limit < size)
      throw EZFException(47, Archiver);
  }
  Stream->SetSize(Int64(0));
  Stream->SetPosition(0);
  if (size > 0)
    Stream->CopyFrom(&stub, size);
  StubSize = size;
}

// --- Writing the directory -------------------------------------------------------------------

namespace {

// Bytes of a single-file directory collected before they go to the file in one write.
constexpr size_t kDirectoryChunk = 1 << 20;

void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The name, the extra fields and the comment that follow an entry's 46 fixed bytes; updates
// the image's name, extra field and comment lengths to what is written.
std::vector<uint8_t> EntryTail(TDirItem& item, bool oemNames) {
  const AnsiString& name = HeaderNameBytes(item, oemNames);
  TCentralFileHeader& h = item.Header;
  h.NameLength = static_cast<uint16_t>(std::min<size_t>(name.size(), 0xFFFF));
  h.ExtraLength = static_cast<uint16_t>(std::min<uint32_t>(ExtraFieldsSize(item), 0xFFFF));
  h.CommentLength = static_cast<uint16_t>(std::min<size_t>(item.Comment.size(), 0xFFFF));

  std::vector<uint8_t> tail;
  tail.reserve(size_t(h.NameLength) + h.ExtraLength + h.CommentLength);
  tail.insert(tail.end(), name.begin(), name.begin() + h.NameLength);
  const TZip64Values values{item.Zip64Size, item.Zip64CompSize, item.Zip64Offset, item.Zip64Disk};
  const std::vector<uint8_t> zip64 = BuildCentralZip64Field(h, values);
  tail.insert(tail.end(), zip64.begin(), zip64.end());
  for (const TZEExtraField& field : item.Extras) {
    if (field.HeaderId == kZip64ExtraId)
      continue; // rebuilt above from the image's markers
    AppendU16(tail, field.HeaderId);
    AppendU16(tail, field.DataSize);
    tail.insert(tail.end(), field.Data.begin(), field.Data.begin() + std::min<size_t>(field.DataSize, field.Data.size()));
  }
  tail.insert(tail.end(), item.Comment.begin(), item.Comment.begin() + h.CommentLength);
  return tail;
}

uint16_t Clamp16(uint64_t v) { return v >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }
uint32_t Clamp32(uint64_t v) { return v >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

bool TZEDirManager::SplitArchive() const { return Archiver->SpanningMode() != smNone && !OnCallerStream; }

bool TZEDirManager::OemNames() const { return Archiver->Options().OEMFileNames; }

void TZEDirManager::WriteEntries(TStream*& stream, TZEVolumeNumberInfo& volume, TMemoryStream* buffer,
                                 int64_t& written) {
  const bool oem = OemNames();
  std::vector<uint8_t> chunk;
  uint8_t image[kCentralHeaderSize];
  for (int32_t i = 0; i < Current->Count(); ++i) {
    TDirItem& item = *Current->ItemPtr(i);
    const std::vector<uint8_t> tail = EntryTail(item, oem);
    WriteCentralHeader(item.Header, image);
    written += static_cast<int64_t>(kCentralHeaderSize + tail.size());
    if (!buffer) {
      chunk.insert(chunk.end(), image, image + kCentralHeaderSize);
      chunk.insert(chunk.end(), tail.begin(), tail.end());
      if (chunk.size() >= kDirectoryChunk) {
        Archiver->WriteExact(chunk.data(), static_cast<int64_t>(chunk.size()), stream, volume, -1, nullptr);
        chunk.clear();
      }
      continue;
    }
    // The fixed part goes whole into a volume that also has room for the rest of the record.
    Archiver->WriteExact(image, kCentralHeaderSize, stream, volume, static_cast<int64_t>(tail.size()), buffer);
    if (!tail.empty())
      Archiver->WriteExact(tail.data(), static_cast<int64_t>(tail.size()), stream, volume, -1, buffer);
  }
  if (!chunk.empty())
    Archiver->WriteExact(chunk.data(), static_cast<int64_t>(chunk.size()), stream, volume, -1, nullptr);
}

void TZEDirManager::WriteDirectory(TStream* stream) {
  // Volume switches replace the archiver's stream behind the manager's back: without a
  // stream given, the archiver's present one is the one to write to.
  if (stream)
    Stream = stream;
  else if (!OnCallerStream && Archiver->ArchiveStream)
    Stream = Archiver->ArchiveStream;
  Stream->Seek(Int64(0), soEnd);
  const int64_t start = Stream->Position();
  DirectoryOffset = start;

  TZEVolumeNumberInfo& volume = *Archiver->CurrentVolume;
  const uint32_t startDisk = static_cast<uint32_t>(std::max(volume.Number, 0));
  Zip64End.DirectoryDisk = startDisk;
  EndRecord.DirectoryDisk = Clamp16(startDisk);

  const bool split = SplitArchive();
  std::unique_ptr<TMemoryStream> buffer(split ? new TMemoryStream : nullptr);
  TStream* out = Stream;
  int64_t written = 0;
  try {
    WriteEntries(out, volume, buffer.get(), written);
  } catch (...) {
    if (buffer && buffer->Size() > 0) {
      buffer->SetPosition(0);
      out->CopyFrom(buffer.get(), buffer->Size());
    }
    Stream = out;
    throw;
  }
  if (buffer && buffer->Size() > 0) {
    buffer->SetPosition(0);
    out->CopyFrom(buffer.get(), buffer->Size());
  }
  const auto count = static_cast<uint32_t>(Current->Count());
  if (split) {
    const bool zip64 = static_cast<uint64_t>(out->Position()) >= 0xFFFFFFFFu || count >= kZip64EntryThreshold;
    const int64_t endBytes = int64_t(kEndRecordSize + Comment.size()) +
                             (zip64 ? int64_t(kZip64EndRecordSize + kZip64LocatorSize) : 0);
    Archiver->MakeRoomForEndRecords(out, volume, endBytes);
  }
  Stream = out;

  const uint32_t disk = static_cast<uint32_t>(std::max(volume.Number, 0));
  EndRecord.Signature = kEndRecordSignature;
  EndRecord.ThisDisk = Clamp16(disk);
  EndRecord.EntriesOnDisk = Clamp16(count);
  EndRecord.TotalEntries = Clamp16(count);
  EndRecord.DirectorySize = Clamp32(static_cast<uint64_t>(written));
  EndRecord.DirectoryOffset = Clamp32(static_cast<uint64_t>(start));
  EndRecord.CommentLength = Clamp16(Comment.size());
  Zip64End.ThisDisk = disk;

  // Both ZIP64 end records appear whenever an archive outgrows the end record's fields,
  // whatever Zip64Mode says: readers need them to find such a directory at all.
  if (static_cast<uint64_t>(Stream->Position()) >= 0xFFFFFFFFu || count >= kZip64EntryThreshold) {
    WriteZip64EndRecord(*Stream, startDisk, disk, written, start);
    WriteZip64Locator(*Stream, disk);
  }
  uint8_t end[kEndRecordSize];
  WriteEndRecord(EndRecord, end);
  Stream->WriteBuffer(end, kEndRecordSize);
  if (EndRecord.CommentLength > 0)
    Stream->WriteBuffer(Comment.data(), EndRecord.CommentLength);

  if (split && ToLowerText(Archiver->OpenVolumeName) != ToLowerText(Archiver->FileName))
    RenameLastVolume();
  // The entries stand where this directory says: those in front of what the update wrote were
  // found there before it began, the others were written there.
  BoundEntryData();
  findings_ = TLocalHeaderFindings();
  checked_ = true;
  followed_ = false;
}

void TZEDirManager::WriteZip64EndRecord(TStream& stream, uint32_t startDisk, uint32_t disk, int64_t dirSize,
                                        int64_t dirOffset) {
  Zip64Locator.EndRecordOffset = static_cast<uint64_t>(stream.Position());
  Zip64End = TZip64EndOfCentralDir();
  Zip64End.ThisDisk = disk;
  Zip64End.DirectoryDisk = startDisk;
  Zip64End.EntriesOnDisk = static_cast<uint64_t>(Current->Count());
  Zip64End.TotalEntries = static_cast<uint64_t>(Current->Count());
  Zip64End.DirectorySize = static_cast<uint64_t>(dirSize);
  Zip64End.DirectoryOffset = static_cast<uint64_t>(dirOffset);
  uint8_t image[kZip64EndRecordSize];
  ::WriteZip64EndRecord(Zip64End, image);
  stream.WriteBuffer(image, kZip64EndRecordSize);
}

void TZEDirManager::WriteZip64Locator(TStream& stream, uint32_t disk) {
  Zip64Locator.Signature = kZip64LocatorSignature;
  Zip64Locator.EndRecordDisk = disk;
  Zip64Locator.TotalDisks = disk + 1;
  uint8_t image[kZip64LocatorSize];
  ::WriteZip64Locator(Zip64Locator, image);
  stream.WriteBuffer(image, kZip64LocatorSize);
}

void TZEDirManager::RenameLastVolume() {
  if (!Archiver->IsCustomStream)
    delete Archiver->ArchiveStream;
  Archiver->ArchiveStream = nullptr;
  Stream = nullptr;
  WideString target = Archiver->FileName;
  Archiver->VolumeFileName(target, -1, false);
  // A failed delete or rename shows up as the failure to open the target.
  RemoveFile(target);
  RenameFilePath(Archiver->OpenVolumeName, target);
  for (WideString& created : Archiver->CreatedFiles)
    if (created == Archiver->OpenVolumeName)
      created = target;
  Archiver->ArchiveStream = new TWideFileStream(target, fmOpenReadWrite | fmShareDenyNone);
  Archiver->OpenVolumeName = target;
  Stream = Archiver->ArchiveStream;
}
