// Where the local header of an entry stands, whether its name and its CRC-32 and sizes agree
// with the entry's central record, and the length of a local entry (PKWARE APPNOTE 4.3.7 to
// 4.3.9).
#include "archive/ZELocalHeader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

#include "archive/ZEDirectory.h"
#include "archive/ZEVolumes.h"
#include "archive/ZipEngine.h"
#include "classlib/Classes.h"

TPositionKeeper::TPositionKeeper(TStream* stream) : stream_(stream), position_(stream->Position()) {}
TPositionKeeper::~TPositionKeeper() { stream_->SetPosition(position_); }

bool ReadExactAt(TStream& stream, int64_t position, void* buffer, size_t count) {
  if (position < 0 || stream.Seek(Int64(position), soBeginning) != position)
    return false;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const int n = stream.Read(out + done, static_cast<int>(std::min<size_t>(count - done, 1 << 30)));
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// One extra field of a header: its id and the data its size gives, cut to its area.
struct TFieldView {
  uint16_t Id;
  const uint8_t* Data;
  size_t Size;
};

std::vector<TFieldView> FieldsIn(const uint8_t* area, size_t length) {
  std::vector<TFieldView> fields;
  for (size_t at = 0; length - at >= kExtraHeaderSize;) {
    TZEByteReader field(area + at, kExtraHeaderSize);
    const uint16_t id = field.U16();
    const size_t size = std::min<size_t>(field.U16(), length - at - kExtraHeaderSize);
    at += kExtraHeaderSize;
    fields.push_back({id, area + at, size});
    at += size;
  }
  return fields;
}

std::vector<TFieldView> FieldsOf(const TDirItem& entry) {
  std::vector<TFieldView> fields;
  for (const TZEExtraField& field : entry.Extras)
    fields.push_back({field.HeaderId, field.Data.data(), field.Data.size()});
  return fields;
}

// A Unicode name that one header of an entry carries.
struct TUnicodeCopy {
  bool Carried = false;
  bool Own = false; // the engine's own Unicode-name field, rather than a Unicode path field
  WideString Name;
};

// The Unicode name that one header's extra fields carry, as the reading takes it: the last of
// the engine's own Unicode-name fields that parses, else the first Unicode path field of the
// entry. A writer puts the same path field in both headers, its CRC-32 that of one header's
// plain name, while the other header holds another fallback for the name: a path field whose
// CRC-32 is that of either plain name of the entry is the entry's.
TUnicodeCopy UnicodeCopyIn(const std::vector<TFieldView>& fields, const std::string& plain,
                           const std::string& otherPlain) {
  TUnicodeCopy copy;
  for (const TFieldView& f : fields) {
    TUnicodeExtendedInfo info;
    if (f.Id == kUnicodeNameExtraId && info.ParseUnicodeName(f.Data, f.Size))
      copy = {true, true, info.Name};
  }
  if (copy.Carried)
    return copy;
  auto ofPlain = [](const TFieldView& f, const std::string& bytes, WideString& name) {
    return ParseUnicodePathField(f.Data, f.Size, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name);
  };
  for (const TFieldView& f : fields)
    if (f.Id == kUnicodePathExtraId && (ofPlain(f, plain, copy.Name) || ofPlain(f, otherPlain, copy.Name))) {
      copy.Carried = true;
      return copy;
    }
  return copy;
}

// Whether plain name bytes are those of a Unicode name: as the engine encodes it (a character
// the code pages lack as their default character), or decoding to it.
bool PlainBytesGive(const std::string& bytes, const WideString& name, bool oemNames) {
  return EncodeEntryName(name, oemNames) == bytes ||
         DecodeEntryName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), oemNames) == name;
}

// The length of the data descriptor at position at of s, which follows the data of an entry
// written with flag bit 3 (APPNOTE 4.3.9): 12 bytes, 16 with its optional signature, 20 or 24
// with 64-bit sizes. One that does not describe the entry's central record is the entry's all
// the same and moves with it as it stands: the bytes up to what follows the entry when they are
// few enough for a descriptor (gap, -1 when that is not known), else as long as its signature
// and the entry's sizes make it. Never more than the stream holds.
int64_t DataDescriptorLength(TStream& s, int64_t at, const TDirItem& entry, int64_t gap) {
  uint8_t bytes[24] = {};
  int got = 0;
  if (s.Seek(Int64(at), soBeginning) == at)
    got = std::max(0, s.Read(bytes, sizeof bytes));
  auto describes = [&](size_t from, bool wide) {
    const size_t length = from + 4 + (wide ? 16 : 8);
    if (size_t(got) < length)
      return false;
    TZEByteReader r(bytes + from, length - from);
    const uint32_t crc = r.U32();
    const uint64_t compressed = wide ? r.U64() : r.U32();
    const uint64_t uncompressed = wide ? r.U64() : r.U32();
    return crc == entry.Header.Crc32 && compressed == entry.CompressedSize() &&
           uncompressed == entry.UncompressedSize();
  };
  const bool signed_ = got >= 4 && TZEByteReader(bytes, 4).U32() == kDataDescriptorSignature;
  if (signed_ && describes(4, false))
    return 16;
  if (signed_ && describes(4, true))
    return 24;
  if (describes(0, false))
    return 12;
  if (describes(0, true))
    return 20;
  const bool fits = gap >= 0 && gap <= int64_t(sizeof bytes);
  return std::min<int64_t>(fits ? gap : (signed_ ? 4 : 0) + (entry.IsZip64 ? 20 : 12), got);
}

}  // namespace

// --- Reading local headers ---------------------------------------------------------------------

TLocalHeaderReader::TLocalHeaderReader(TStream& stream) : stream_(stream), size_(stream.Size()) {}

bool TLocalHeaderReader::Read(uint64_t position, void* buffer, size_t count) {
  if (position > static_cast<uint64_t>(size_) || count > static_cast<uint64_t>(size_) - position)
    return false;
  const auto at = static_cast<int64_t>(position);
  if (count > kWindow)
    return ReadExactAt(stream_, at, buffer, count);
  if (at < windowStart_ || at + static_cast<int64_t>(count) > windowStart_ + static_cast<int64_t>(window_.size())) {
    const bool nextWithin = reach_ > position && reach_ - position < kWindow - kHeaderBytes;
    const uint64_t length = std::max<uint64_t>(count, nextWithin ? kWindow : kHeaderBytes);
    windowStart_ = at;
    window_.resize(static_cast<size_t>(std::min<uint64_t>(length, static_cast<uint64_t>(size_ - at))));
    if (!ReadExactAt(stream_, at, window_.data(), window_.size())) {
      window_.clear();
      return false;
    }
  }
  if (count > 0)
    std::memcpy(buffer, window_.data() + (at - windowStart_), count);
  return true;
}

// --- The rule and the questions ----------------------------------------------------------------

bool LocalHeaderReadsAt(TLocalHeaderReader& reader, uint64_t position, TLocalHeaderImage& local) {
  uint8_t image[kLocalHeaderSize];
  if (!reader.Read(position, image, kLocalHeaderSize))
    return false;
  ReadLocalHeader(image, local.Header);
  if (local.Header.Signature != kLocalHeaderSignature)
    return false;
  const uint64_t nameAt = position + kLocalHeaderSize;
  local.Name.resize(local.Header.NameLength);
  local.Extra.resize(local.Header.ExtraLength);
  if (!reader.Read(nameAt, local.Name.data(), local.Name.size()) ||
      !reader.Read(nameAt + local.Name.size(), local.Extra.data(), local.Extra.size()))
    return false;
  local.DataStart = nameAt + local.Name.size() + local.Extra.size();
  return true;
}

bool LocalHeaderStandsAt(TLocalHeaderReader& reader, uint64_t position, const TDirItem& entry,
                         TLocalHeaderImage& local) {
  if (!LocalHeaderReadsAt(reader, position, local))
    return false;
  const auto size = static_cast<uint64_t>(reader.Size());
  return local.DataStart <= size && entry.CompressedSize() <= size - local.DataStart;
}

bool LocalHeaderStandsAt(TStream& stream, uint64_t position, const TDirItem& entry) {
  TLocalHeaderReader reader(stream);
  TLocalHeaderImage local;
  return LocalHeaderStandsAt(reader, position, entry, local);
}

bool LocalNameAgrees(const TLocalHeaderImage& local, const TDirItem& entry) { return local.Name == entry.NameBytes; }

bool NameCopiesDisagree(const TLocalHeaderImage& local, const TDirItem& entry, bool oemNames, WideString& agreed) {
  const bool plainAgree = LocalNameAgrees(local, entry);
  const TUnicodeCopy central = UnicodeCopyIn(FieldsOf(entry), entry.NameBytes, local.Name);
  const TUnicodeCopy inLocal =
      UnicodeCopyIn(FieldsIn(local.Extra.data(), local.Extra.size()), local.Name, entry.NameBytes);
  // The record's name as the reading took it: its Unicode name, else its plain bytes.
  agreed = entry.Name;
  if (central.Carried && inLocal.Carried && central.Name == inLocal.Name) {
    // The plain bytes beside an agreeing Unicode name are any fallback a writer chose for it.
    // The engine's own field stands beside the bytes it encodes the name to, in both headers:
    // there a plain copy that gives another name is a damaged one.
    if (plainAgree || !central.Own || !inLocal.Own)
      return false;
    return !PlainBytesGive(entry.NameBytes, central.Name, oemNames) ||
           !PlainBytesGive(local.Name, central.Name, oemNames);
  }
  // A Unicode name in one header only: the other's is missing or damaged (a writer puts it in
  // both), and the one that stands is the name.
  if (central.Carried != inLocal.Carried) {
    agreed = central.Carried ? central.Name : inLocal.Name;
    return true;
  }
  // Plain names alone, as most tools write them: where the two disagree the record's is taken,
  // since the local header's could be anything, a path out of the target included.
  if (!central.Carried)
    return !plainAgree;
  // Both Unicode names stand and differ: the one that the two plain copies, which agree, give
  // is the name; the local one only where the record's is not.
  if (plainAgree && PlainBytesGive(entry.NameBytes, inLocal.Name, oemNames) &&
      !PlainBytesGive(entry.NameBytes, central.Name, oemNames))
    agreed = inLocal.Name;
  return true;
}

bool LocalSizesAgree(const TLocalHeaderImage& local, const TDirItem& entry) {
  const TLocalFileHeader& h = local.Header;
  if (((h.Flags | entry.Header.Flags) & kFlagDataDescriptor) != 0)
    return true;
  uint64_t uncompressed = h.UncompressedSize;
  uint64_t compressed = h.CompressedSize;
  // A size whose 32-bit field holds the marker stands in the local ZIP64 field, in the APPNOTE
  // order; one the field has no room for is not known, and so not asked.
  bool uncompressedKnown = true;
  bool compressedKnown = true;
  if (h.UncompressedSize == kZip64Marker32 || h.CompressedSize == kZip64Marker32) {
    for (const TFieldView& field : FieldsIn(local.Extra.data(), local.Extra.size())) {
      if (field.Id != kZip64ExtraId)
        continue;
      size_t used = 0;
      auto take = [&](uint32_t marked, uint64_t& value, bool& known) {
        if (marked != kZip64Marker32)
          return;
        known = field.Size - used >= 8;
        if (known)
          value = TZEByteReader(field.Data + used, 8).U64();
        used += known ? 8 : 0;
      };
      take(h.UncompressedSize, uncompressed, uncompressedKnown);
      take(h.CompressedSize, compressed, compressedKnown);
      break;
    }
  }
  return h.Crc32 == entry.Header.Crc32 && (!uncompressedKnown || uncompressed == entry.UncompressedSize()) &&
         (!compressedKnown || compressed == entry.CompressedSize());
}

bool LocalFieldsMatchRecord(const TLocalFileHeader& h, const TCentralFileHeader& c) {
  if (h.Signature != kLocalHeaderSignature || h.VersionNeeded != c.VersionNeeded || h.Method != c.Method ||
      h.Time != c.Time || h.Date != c.Date)
    return false;
  const bool descriptor = (h.Flags & kFlagDataDescriptor) != 0;
  auto agrees = [descriptor](uint32_t local, uint32_t central, bool size) {
    return local == central || (descriptor && local == 0) || (size && local == kZip64Marker32);
  };
  return agrees(h.Crc32, c.Crc32, false) && agrees(h.CompressedSize, c.CompressedSize, true) &&
         agrees(h.UncompressedSize, c.UncompressedSize, true);
}

// --- The length of a local entry ---------------------------------------------------------------

int64_t LocalEntryLength(TStream& s, int64_t at, int64_t origin, const TDirItem& entry) {
  TLocalHeaderReader reader(s);
  TLocalHeaderImage local;
  if (at < 0 || !LocalHeaderStandsAt(reader, uint64_t(at), entry, local))
    return -1;
  const int64_t length = int64_t(local.DataStart - uint64_t(at) + entry.CompressedSize());
  if (((local.Header.Flags | entry.Header.Flags) & kFlagDataDescriptor) == 0)
    return length;
  const int64_t gap = entry.DataBounded ? int64_t(entry.DataEnd) - (origin + at + length) : -1;
  return length + DataDescriptorLength(s, at + length, entry, gap);
}

// --- Entries that do not stand where the directory says ---------------------------------------

namespace {

// The entries' local-header positions with their indexes, in the order of the file.
std::vector<std::pair<uint64_t, int32_t>> PlacesInFileOrder(const TZEDirArray& entries) {
  std::vector<std::pair<uint64_t, int32_t>> places;
  places.reserve(static_cast<size_t>(entries.Count()));
  for (int32_t i = 0; i < entries.Count(); ++i)
    places.emplace_back(entries.ItemPtr(i)->LocalHeaderOffset(), i);
  std::sort(places.begin(), places.end());
  return places;
}

}  // namespace

const TZEDirManager::TLocalHeaderFindings& TZEDirManager::CheckLocalHeaders() {
  if (checked_)
    return findings_;
  checked_ = true;
  findings_ = TLocalHeaderFindings();
  // A rebuilt directory was read from the local headers themselves.
  if (Rebuilt || !Stream || Current->Count() == 0)
    return findings_;
  if (SplitArchive()) {
    CheckSplitNames();
    return findings_;
  }
  TPositionKeeper keep(Stream);
  TLocalHeaderReader reader(*Stream);
  TLocalHeaderImage local;
  const std::vector<std::pair<uint64_t, int32_t>> places = PlacesInFileOrder(*Current);
  for (size_t k = 0; k < places.size(); ++k) {
    reader.ReachTo(k + 1 < places.size() ? places[k + 1].first : 0);
    const int32_t i = places[k].second;
    const TDirItem& item = *Current->ItemPtr(i);
    if (!LocalHeaderStandsAt(reader, places[k].first, item, local)) {
      findings_.Misplaced.push_back(i);
      continue;
    }
    AskNameCopies(local, i);
    if (!LocalSizesAgree(local, item))
      findings_.SizesDisagree.push_back(i);
  }
  return findings_;
}

void TZEDirManager::AskNameCopies(const TLocalHeaderImage& local, int32_t i) {
  // The entry is read from its local header whatever its copies of the name say (its CRC-32
  // guards its data), under the name they agree on: never one that a single damaged copy gives.
  const TDirItem& item = *Current->ItemPtr(i);
  WideString agreed;
  if (!NameCopiesDisagree(local, item, OemNames(), agreed))
    return;
  findings_.NamesDisagree.push_back(i);
  if (agreed != item.Name)
    Current->SetName(i, agreed);
}

void TZEDirManager::CheckSplitNames() {
  // The volumes of a set on removable disks are each a disk the user is asked to insert: a
  // check ahead of the extraction would ask for every disk twice. A set being created has no
  // volumes to read, and opening one would start it.
  if (Archiver->SpanningMode() != smSplitting || Archiver->OpenMode == kOpenModeCreate)
    return;
  // The entries by volume, then by position in it: each volume is opened once, in the order
  // in which the extraction opens them.
  std::vector<std::tuple<int32_t, uint64_t, int32_t>> places;
  places.reserve(static_cast<size_t>(Current->Count()));
  for (int32_t i = 0; i < Current->Count(); ++i) {
    const TDirItem& item = *Current->ItemPtr(i);
    places.emplace_back(Archiver->VolumeOfEntry(item).Number, item.LocalHeaderOffset(), i);
  }
  std::sort(places.begin(), places.end());
  // The extraction takes the volume open now, at its position, for the one it stands on.
  const TZEVolumeNumberInfo before = *Archiver->CurrentVolume;
  const Int64 position = Stream->Position();
  std::unique_ptr<TLocalHeaderReader> reader;
  bool readable = false;
  TLocalHeaderImage local;
  for (size_t k = 0; k < places.size(); ++k) {
    const auto [number, offset, i] = places[k];
    if (k == 0 || number != std::get<0>(places[k - 1])) {
      TZEVolumeNumberInfo volume = Archiver->VolumeOfEntry(*Current->ItemPtr(i));
      // A volume that is missing or cannot be opened leaves its entries unasked: their
      // extraction meets it in its turn, with its questions.
      try {
        OpenVolumeFor(volume);
        readable = Stream && Archiver->ArchiveStream && Stream == Archiver->ArchiveStream &&
                   TZEVolumeNumberInfo::SameVolume(*Archiver->CurrentVolume, volume);
      } catch (const Exception&) {
        readable = false;
      }
      if (readable)
        reader = std::make_unique<TLocalHeaderReader>(*Stream);
    }
    if (!readable)
      continue;
    const bool nextHere = k + 1 < places.size() && std::get<0>(places[k + 1]) == number;
    reader->ReachTo(nextHere ? std::get<1>(places[k + 1]) : 0);
    // Only the name is asked: an entry's data may run on into the next volume, so neither where
    // its data end nor the sizes tell here whether its header stands. A header that is not
    // whole in its volume (no signature, or one that crosses its end) is not asked either.
    if (LocalHeaderReadsAt(*reader, offset, local))
      AskNameCopies(local, i);
  }
  reader.reset();
  try {
    TZEVolumeNumberInfo again = before;
    OpenVolumeFor(again);
    // The same file as before the check, so it is told as the open told it.
    *Archiver->CurrentVolume = before;
    Stream->SetPosition(position);
  } catch (const Exception&) {
    // The volume was open a moment ago; one that went since is met by the extraction.
  }
}

int32_t TZEDirManager::MisplacedEntries() { return static_cast<int32_t>(CheckLocalHeaders().Misplaced.size()); }

AnsiString TZEDirManager::LocalDamageText(bool withSizes) const {
  if (!checked_)
    return AnsiString();
  // The names of the first few entries, as they are read.
  auto named = [&](const std::vector<int32_t>& entries) {
    constexpr size_t kNamedEntries = 3;
    AnsiString names;
    for (size_t k = 0; k < entries.size() && k < kNamedEntries; ++k)
      names += (k > 0 ? ", \"" : "\"") + WideToAnsi(Current->ItemPtr(entries[k])->Name) + "\"";
    return entries.size() > kNamedEntries ? names + ", ..." : names;
  };
  std::vector<AnsiString> parts;
  const TLocalHeaderFindings& f = findings_;
  if (!f.Misplaced.empty())
    parts.push_back(std::to_string(f.Misplaced.size()) + (f.Misplaced.size() == 1 ? " entry does" : " entries do") +
                    " not stand where its directory says");
  if (f.NamesDisagree.size() == 1)
    parts.push_back("the copies of the name of entry " + named(f.NamesDisagree) + " disagree");
  else if (!f.NamesDisagree.empty())
    parts.push_back("the copies of the names of " + std::to_string(f.NamesDisagree.size()) + " entries disagree (" +
                    named(f.NamesDisagree) + ")");
  if (withSizes && f.SizesDisagree.size() == 1)
    parts.push_back("the local header of entry " + named(f.SizesDisagree) +
                    " gives another CRC-32 or other sizes than its directory record");
  else if (withSizes && !f.SizesDisagree.empty())
    parts.push_back("the local headers of " + std::to_string(f.SizesDisagree.size()) +
                    " entries give other CRC-32s or sizes than their directory records (" + named(f.SizesDisagree) +
                    ")");
  if (parts.empty())
    return AnsiString();
  AnsiString text = "The archive is damaged: " + parts.front();
  for (size_t k = 1; k < parts.size(); ++k)
    text += "; " + parts[k];
  return text + ".";
}

void TZEDirManager::FollowDisplacedHeaders() {
  if (followed_)
    return;
  followed_ = true;
  const std::vector<int32_t>& misplaced = CheckLocalHeaders().Misplaced;
  if (misplaced.empty())
    return;
  // Bytes inserted into the file or removed from it (a line-end conversion does both) move the
  // directory from its recorded offset, and every local header behind them as far. The reading
  // took that displacement for data prepended to the whole archive, or took none: the entries
  // the check did not find where it put them are looked for where the other puts them, each
  // under its name, which is all that tells the entry's header from another there.
  const uint64_t recorded = IsZip64 ? Zip64End.DirectoryOffset : EndRecord.DirectoryOffset;
  const int64_t displacement =
      recorded > static_cast<uint64_t>(INT64_MAX) ? 0 : DirectoryOffset - static_cast<int64_t>(recorded);
  const int64_t other = OffsetShift != 0 ? 0 : displacement;
  TPositionKeeper keep(Stream);
  TLocalHeaderReader reader(*Stream);
  TLocalHeaderImage local;
  for (const int32_t i : misplaced) {
    TDirItem& item = *Current->ItemPtr(i);
    const uint64_t moved = item.LocalHeaderOffset() - static_cast<uint64_t>(OffsetShift) + static_cast<uint64_t>(other);
    if (other != OffsetShift && LocalHeaderStandsAt(reader, moved, item, local) && LocalNameAgrees(local, item))
      item.SetLocalHeaderOffset(moved, item.Header.LocalHeaderOffset == kZip64Marker32);
    else
      item.HeaderMissing = true;
  }
  BoundEntryData();
}
