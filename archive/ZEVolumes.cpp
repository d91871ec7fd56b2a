// Split and spanned volumes: sizes, names, opening and switching volume files, writing blocks
// across volume boundaries and the engine's temporary files.
#include "archive/ZEVolumes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/ZEDirectory.h"
#include "archive/ZEErrors.h"
#include "archive/ZEStreams.h"
#include "platform/Drives.h"
#include "platform/Files.h"

namespace {

constexpr int64_t kVolumeLimits[] = {
    -1,          // vsAutoDetect: no limit
    0,           // vsCustom: CustomVolumeSize
    1457664,     // vs1_44MB
    104857600,   // vs100MB
    209715200,   // vs200MB
    262144000,   // vs250MB
    629145600,   // vs600MB
    681574400,   // vs650MB
    734003200,   // vs700MB
    4928307200,  // vs4700MB
};

// The parts of an archive name that the volume names are built from.
struct TNameParts {
  WideString Folder;     // up to and including the last "\" or ":"
  WideString Base;       // the file name without its extension
  WideString Extension;  // from the last "." of the file name on, or empty
};

TNameParts SplitName(const WideString& name) {
  TNameParts parts;
  const size_t sep = name.find_last_of(u"\\:");
  const size_t nameStart = sep == WideString::npos ? 0 : sep + 1;
  parts.Folder = name.substr(0, nameStart);
  const WideString file = name.substr(nameStart);
  const size_t dot = file.rfind(u'.');
  parts.Base = dot == WideString::npos ? file : file.substr(0, dot);
  parts.Extension = dot == WideString::npos ? WideString() : file.substr(dot);
  return parts;
}

WideString Widen(const char* text) { return WideString(text, text + std::char_traits<char>::length(text)); }

// "%.2d" (at least two digits) and "%.3u" (at least three) of a 1-based volume number.
WideString TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", value);
  return Widen(text);
}

WideString ThreeDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3u", static_cast<unsigned>(value));
  return Widen(text);
}

// The root of the drive that holds the path ("X:\" or "\\server\share\"), in the ANSI code
// page; empty when the path names no drive (the current drive is meant).
AnsiString DriveRootOf(const WideString& path) {
  const AnsiString ansi = WideToAnsi(path);
  if (ansi.size() >= 2 && ansi[1] == ':')
    return ansi.substr(0, 2) + "\\";
  if (ansi.rfind("\\\\", 0) == 0) {
    const size_t server = ansi.find('\\', 2);
    if (server != AnsiString::npos) {
      const size_t share = ansi.find('\\', server + 1);
      return share == AnsiString::npos ? ansi + "\\" : ansi.substr(0, share + 1);
    }
  }
  return AnsiString();
}

// File mode of the class library's file streams for an archiver open mode.
Word StreamModeFor(uint16_t openMode) {
  if (openMode == kOpenModeCreate)
    return fmCreate;
  return static_cast<Word>(openMode);
}

}  // namespace

void TZESpanningOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TZESpanningOptions*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  AdvancedNaming = other->AdvancedNaming;
  FirstVolumeSize = other->FirstVolumeSize;
  VolumeSize = other->VolumeSize;
  CustomVolumeSize = other->CustomVolumeSize;
}

int64_t TZESpanningOptions::VolumeSizeFor(int volume) const {
  if (volume == 0 && FirstVolumeSize > 0)
    return FirstVolumeSize;
  if (VolumeSize == vsCustom)
    return CustomVolumeSize;
  const auto index = static_cast<size_t>(VolumeSize);
  return index < std::size(kVolumeLimits) ? kVolumeLimits[index] : -1;
}

bool TZEVolumeNumberInfo::SameVolume(const TZEVolumeNumberInfo& a, const TZEVolumeNumberInfo& b) {
  if (a.IsLast())
    return b.IsLast();
  if (a.IsFirst())
    return b.IsFirst();
  if (a.Number < 0)
    return a.Kind == b.Kind;
  return a.Number == b.Number;
}

bool IsSFXName(const WideString& name) {
  const size_t dot = name.rfind(u'.');
  if (dot == WideString::npos)
    return false;
  WideString ext = name.substr(dot);
  for (auto& c : ext)
    if (c >= u'A' && c <= u'Z')
      c = static_cast<WideChar>(c - u'A' + u'a');
  return ext.find(u".exe") != WideString::npos;
}

bool StillOnVolumeFile(const TZEBaseArchiver& archiver, const WideString& previousName) {
  if (archiver.SpanningMode() == smSpanning && IsRemovablePath(archiver.FileName))
    return false;
  return ToLowerText(archiver.OpenVolumeName) == ToLowerText(previousName);
}

WideString VolumeNameFor(const WideString& name, TZESpanningMode mode, bool advancedNaming, bool selfExtracting,
                         int volume) {
  if (mode == smNone || (mode == smSpanning && volume < 0))
    return name;
  const TNameParts p = SplitName(name);
  if (mode == smSplitting) {
    if (volume < 0)
      return selfExtracting ? p.Folder + p.Base + u".ZIP" : name;
    if (volume == 0 && selfExtracting)
      return p.Folder + p.Base + u".exe";
    if (advancedNaming)
      return p.Folder + p.Base + u"_" + ThreeDigits(volume + 1) + p.Extension;
    return p.Folder + p.Base + u".Z" + TwoDigits(volume + 1);
  }
  // Spanning: every disk holds a file of the archive's own name.
  const WideString ext = selfExtracting ? WideString(u".exe") : p.Extension;
  if (advancedNaming)
    return p.Folder + p.Base + u"_" + ThreeDigits(volume + 1) + ext;
  return p.Folder + p.Base + ext;
}

uint64_t DiskFreeBytes(const WideString& path) {
  const AnsiString root = DriveRootOf(path);
  platform::ULONGLONG available = 0;
  if (!platform::GetDiskFreeSpaceExA(root.empty() ? nullptr : root.c_str(), &available, nullptr, nullptr))
    return 0;
  return available;
}

WideString MakeTempFileName(const WideString& tempDir) {
  AnsiString folder;
  if (!tempDir.empty()) {
    folder = WideToAnsi(tempDir);
  } else {
    char path[256] = {};
    const platform::DWORD length = platform::GetTempPathA(255, path);
    if (length > 0 && length < 255)
      folder = path;
  }
  // GetTempFileNameA appends "FCxxxx.tmp" to the folder in a buffer of MAX_PATH characters.
  char name[platform::MAX_PATH + 1] = {};
  if (folder.empty() || folder.size() + 14 > platform::MAX_PATH ||
      platform::GetTempFileNameA(folder.c_str(), "FC", 0, name) == 0)
    throw EFCreateError("Cannot create file \"" + folder + "FC*.tmp\". No temporary file can be created there");
  return AnsiToWide(name);
}

// --- The archiver's volume members ----------------------------------------------------------

bool TZEBaseArchiver::IsSelfExtracting() const {
  return (DirManager && DirManager->StubSize > 0) || !SFXStub.empty() || IsSFXName(FileName);
}

void TZEBaseArchiver::VolumeFileName(WideString& name, int32_t volume, bool checkExisting) {
  const bool sfx = IsSelfExtracting();
  const bool advanced = SpanningOptions().AdvancedNaming;
  WideString result = VolumeNameFor(name, SpanningMode(), advanced, sfx, volume);
  if (checkExisting && SpanningMode() == smSpanning && volume >= 0 && !IsExistingFile(result)) {
    const WideString other = VolumeNameFor(name, smSpanning, !advanced, sfx, volume);
    if (IsExistingFile(other))
      result = other;
  }
  name = result;
}

void TZEBaseArchiver::OpenVolumeStream(const WideString& name) {
  if (!IsCustomStream)
    delete ArchiveStream;
  ArchiveStream = nullptr;
  IsCustomStream = false;
  // A file the engine writes is its own while open (others may not write to it), so its
  // position and size are kept rather than asked for; one opened only to read is not.
  if (OpenMode == kOpenModeReadOnly)
    ArchiveStream = new TWideFileStream(name, StreamModeFor(OpenMode));
  else
    ArchiveStream = new TZEFileStream(name, StreamModeFor(OpenMode));
  OpenVolumeName = name;
  freeEstimate_ = -1;
  if (OpenMode == kOpenModeCreate && std::find(CreatedFiles.begin(), CreatedFiles.end(), name) == CreatedFiles.end())
    CreatedFiles.push_back(name);
}

int64_t TZEBaseArchiver::VolumeFreeBytes(int64_t needed) {
  if (SpanningMode() == smSplitting && freeEstimate_ >= 0 && freeEstimate_ - kFreeSpaceMargin >= needed)
    return freeEstimate_;
  freeEstimate_ = static_cast<int64_t>(std::min<uint64_t>(DiskFreeBytes(OpenVolumeName), INT64_MAX));
  return freeEstimate_;
}

namespace {

void TakeVolume(TZEVolumeNumberInfo& current, const TZEVolumeNumberInfo& volume) {
  current.Kind = volume.Kind;
  current.Number = volume.Number;
  current.LastNumber = volume.LastNumber;
}

}  // namespace

void TZEBaseArchiver::OpenVolume(TZEVolumeNumberInfo& volume) {
  if (SpanningMode() == smNone) {
    if (!ArchiveStream)
      OpenVolumeStream(FileName);
    TakeVolume(*CurrentVolume, volume);
    return;
  }
  bool cancel = false;
  if (OpenMode == kOpenModeCreate) {
    if (!IsCustomStream)
      delete ArchiveStream;
    ArchiveStream = nullptr;
    const int64_t limit = SpanningOptions().VolumeSizeFor(volume.Number);
    WideString name;
    uint64_t free = 0;
    bool full = false;
    for (;;) {
      name = FileName;
      DoRequestBlankVolume(volume.Number, name, cancel);
      if (cancel)
        break;
      free = DiskFreeBytes(name);
      const bool roomy = free > kMinVolumeFreeBytes &&
                         (limit <= 0 || SpanningMode() != smSpanning || free >= static_cast<uint64_t>(limit));
      if (roomy) {
        OpenVolumeStream(name);
        if (SpanningMode() == smSpanning) {
          const AnsiString root = DriveRootOf(name);
          char label[32];
          std::snprintf(label, sizeof label, "pkback# %.3d", volume.Number + 1);
          platform::SetVolumeLabelA(root.empty() ? nullptr : root.c_str(), label);
        }
        return;
      }
      // A drive that does not tell its free space (missing, not ready) is no full drive.
      full = FreeBytesBesideFile(name) != UINT64_MAX;
      DoDiskFull(volume.Number, name, cancel);
      if (cancel)
        break;
    }
    if (!full)
      throw EZFException(45, this);
    // The disk-full answer gave the volume up: the drive is full, and the text says so.
    uint64_t needed = kMinVolumeFreeBytes + 1;
    if (SpanningMode() == smSpanning && limit > 0)
      needed = std::max(needed, uint64_t(limit));
    const uint64_t lack = needed - std::min(free, needed);
    NoteDriveFull(name, lack);
    throw EZFException::CreateWithMessage(45, this, DriveLacksRoomText(name, lack));
  }
  if (TZEVolumeNumberInfo::SameVolume(*CurrentVolume, volume) && ArchiveStream)
    return;
  for (;;) {
    WideString name = FileName;
    if (volume.IsFirst())
      DoRequestFirstVolume(name, cancel);
    else if (volume.IsLast())
      DoRequestLastVolume(name, cancel);
    else
      DoRequestMiddleVolume(volume.Number, name, cancel);
    if (cancel)
      break;
    if (name.empty() && SpanningMode() != smSpanning)
      return;
    if (IsExistingFile(name)) {
      OpenVolumeStream(name);
      TakeVolume(*CurrentVolume, volume);
      return;
    }
  }
  throw EZFException(45, this);
}

int64_t TZEBaseArchiver::WriteAcrossVolumes(const void* data, int64_t length, TStream*& volumeStream,
                                            TZEVolumeNumberInfo& volume, int64_t reserve, TMemoryStream* buffer) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  int64_t written = 0;
  if (SpanningMode() == smNone) {
    while (written < length) {
      const int chunk = static_cast<int>(std::min<int64_t>(length - written, 1 << 30));
      const int n = volumeStream->Write(bytes + written, chunk);
      if (n <= 0)
        break;
      written += n;
    }
    return written;
  }
  bool freshVolume = false;
  while (written < length) {
    const int64_t buffered = buffer ? buffer->Size() : 0;
    const int64_t limit = SpanningOptions().VolumeSizeFor(volume.Number);
    const int64_t room = limit == -1 ? INT64_MAX : limit - volumeStream->Size() - buffered;
    const int64_t wanted = std::min(room, length - written + std::max<int64_t>(reserve, 0));
    const int64_t free = VolumeFreeBytes(wanted) - buffered;
    const int64_t available = limit == -1 ? free : std::min(room, free);
    if (available < 0)
      return written;
    // The volumes of a split archive share one drive: where it fills before the volume does,
    // the next volume has no room either, and the drive is full.
    if (SpanningMode() == smSplitting && free < wanted && FreeBytesBesideFile(OpenVolumeName) != UINT64_MAX) {
      NoteDriveFull(OpenVolumeName, uint64_t(wanted - std::max<int64_t>(free, 0)));
      return written;
    }
    const int64_t rest = length - written;
    int64_t put = 0;
    if (reserve == -1 || rest + reserve <= available) {
      const int chunk = static_cast<int>(std::min<int64_t>({available, rest, 1 << 30}));
      TStream* target = buffer ? static_cast<TStream*>(buffer) : volumeStream;
      put = chunk > 0 ? std::max(target->Write(bytes + written, chunk), 0) : 0;
      written += put;
      if (target == volumeStream && freeEstimate_ >= 0)
        freeEstimate_ -= put;
      if (put < chunk)
        return written; // the volume file refused bytes the drive should have had room for
    }
    if (written >= length)
      break;
    // A volume that was just started and still takes nothing can never take this block
    // (a limit of 0, or a reserve larger than a whole volume): stop instead of creating
    // empty volumes without end.
    if (freshVolume && put == 0)
      return written;
    if (buffer && buffer->Size() > 0) {
      buffer->SetPosition(0);
      volumeStream->CopyFrom(buffer, buffer->Size());
      buffer->Clear();
    }
    if (SpanningMode() == smSpanning)
      if (auto* file = dynamic_cast<THandleStream*>(volumeStream))
        platform::FlushFileBuffers(file->Handle());
    volume.SetNumber(volume.Number + 1);
    OpenVolume(volume);
    volumeStream = ArchiveStream;
    freshVolume = true;
  }
  return written;
}

void TZEBaseArchiver::WriteExact(const void* data, int64_t length, TStream*& volumeStream,
                                 TZEVolumeNumberInfo& volume, int64_t reserve, TMemoryStream* buffer) {
  if (WriteAcrossVolumes(data, length, volumeStream, volume, reserve, buffer) < length)
    throw EZFException(46, this);
}

int64_t TZEBaseArchiver::CopyToVolumes(TStream* source, TStream*& volumeStream, TZEVolumeNumberInfo& volume,
                                       bool& cancel, int64_t count, int64_t reserve, TMemoryStream* buffer,
                                       bool withProgress) {
  const int64_t total = count < 0 ? source->Size() - source->Position() : count;
  if (withProgress) {
    DoCopyTempFileProgress(0.0, ppStart, cancel);
    if (cancel)
      return 0;
  }
  // An entry held in memory is written from there; anything else is read in blocks.
  auto* inMemory = dynamic_cast<TZEEntryBuffer*>(source);
  if (inMemory && (!inMemory->TakeFromMemory(0) || total > inMemory->Size() - inMemory->Position()))
    inMemory = nullptr; // in the file, or shorter than asked (the read below raises)
  std::vector<uint8_t> block;
  if (!inMemory)
    block.resize(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(total, 1), kVolumeCopyBlock)));
  int64_t copied = 0;
  while (copied < total) {
    const auto n = static_cast<size_t>(std::min<int64_t>(total - copied, kVolumeCopyBlock));
    const uint8_t* bytes = inMemory ? inMemory->TakeFromMemory(int64_t(n)) : block.data();
    if (!inMemory)
      source->ReadBuffer(block.data(), n);
    WriteExact(bytes, static_cast<int64_t>(n), volumeStream, volume, reserve, buffer);
    copied += static_cast<int64_t>(n);
    if (withProgress) {
      DoCopyTempFileProgress(static_cast<double>(copied) / static_cast<double>(total) * 100.0, ppProcess, cancel);
      if (cancel)
        return copied;
    }
  }
  if (withProgress)
    DoCopyTempFileProgress(100.0, ppEnd, cancel);
  return copied;
}

WideString TZEBaseArchiver::MakeTempFileName() const { return ::MakeTempFileName(TempDir); }
