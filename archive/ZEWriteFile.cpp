// Writing an extracted entry to its file, by one of three roads: a new file under its name; a
// file made beside an existing one and moved onto it; or, where the drive holds one copy of the
// file only, the existing file written over in place once its entry has passed its checks.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "archive/ZEDirectory.h"
#include "archive/ZEExtract.h"
#include "archive/ZipEngine.h"
#include "classlib/SysUtils.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/Time.h"

namespace {

// Sets a file's last-write time from a DOS date and time in local time.
void SetFileDosTime(TStream& file, uint16_t date, uint16_t time) {
  auto* handle = dynamic_cast<THandleStream*>(&file);
  if (!handle)
    return;
  platform::FILETIME local{}, utc{};
  if (!platform::DosDateTimeToFileTime(date, time, &local) || !platform::LocalFileTimeToFileTime(&local, &utc))
    return;
  platform::SetFileTime(handle->Handle(), nullptr, nullptr, &utc);
}

// An extracted file, open for writing, closed when freed.
class TExtractedFile : public THandleStream {
 public:
  explicit TExtractedFile(void* handle) : THandleStream(handle) {}
  ~TExtractedFile() override { platform::CloseHandle(handle_); }
  TExtractedFile(const TExtractedFile&) = delete;
  TExtractedFile& operator=(const TExtractedFile&) = delete;

  int Write(const void* buffer, int count) override {
    const int written = THandleStream::Write(buffer, count);
    wroteAny_ = wroteAny_ || written > 0;
    return written;
  }
  // Whether a byte went into the file through this stream (a write retried from the same
  // position counts too).
  bool WroteAny() const { return wroteAny_; }

 private:
  bool wroteAny_ = false;
};

std::unique_ptr<TExtractedFile> OpenExtractedFile(const WideString& path, platform::DWORD disposition) {
  void* handle = platform::CreateFileW(path.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                                       disposition, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == platform::INVALID_HANDLE_VALUE)
    return nullptr;
  return std::make_unique<TExtractedFile>(handle);
}

// The file an entry is written to when nothing of its name is seen; null when it cannot be
// made. CREATE_NEW: a file that is there after all (one whose attributes cannot be read) is
// never cut before its entry is checked.
std::unique_ptr<THandleStream> CreateTargetFile(const WideString& full) {
  return OpenExtractedFile(full, platform::CREATE_NEW);
}

// The folder part of a path, with its trailing backslash.
WideString FolderOf(const WideString& full) { return full.substr(0, full.find_last_of(u'\\') + 1); }

bool NameTaken(platform::DWORD error) {
  return error == platform::ERROR_FILE_EXISTS || error == platform::ERROR_ALREADY_EXISTS;
}

// A new, empty file in the folder of full, for the entry that is to replace full: "FC", a
// hexadecimal number and ".tmp", made with CREATE_NEW, so that it never takes the name of a
// file the folder holds. It lives only while its entry is decoded (removed, or moved onto
// full), so no entry extracted later meets it. Null when the folder takes no new file. next:
// the number to try first, advanced past every number tried.
std::unique_ptr<THandleStream> CreateReplacementFile(const WideString& full, uint32_t& next, WideString& name) {
  const WideString folder = FolderOf(full);
  constexpr int kNamesTried = 0x10000;
  for (int attempt = 0; attempt < kNamesTried; ++attempt) {
    char number[16];
    std::snprintf(number, sizeof number, "%X", unsigned(next++ & 0xFFFFFF));
    name = folder + u"FC" + AnsiToWide(number) + u".tmp";
    if (std::unique_ptr<THandleStream> file = OpenExtractedFile(name, platform::CREATE_NEW))
      return file;
    if (!NameTaken(platform::GetLastError()) && ReadFileAttributes(name) < 0)
      break; // not a name taken: the folder refuses the file
  }
  name.clear();
  return nullptr;
}

// Whether a file of size bytes fits beside full (or a file there may grow by size bytes): a
// drive that does not tell its free space is taken to have the room.
bool RoomBeside(const WideString& full, uint64_t size) { return !DriveLacksRoomFor(full, size); }

// Sets an open file's length; false when the drive has not the room (the file keeps its own).
bool SetFileLength(THandleStream& file, uint64_t length) {
  try {
    file.SetSize(int64_t(length));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Gives a file its attributes back when it goes out of scope, unless dismissed: a file written
// over in place keeps its read-only bit until it is the entry's, whole.
class TAttributesBack {
 public:
  TAttributesBack(const WideString& path, uint32_t attributes, bool armed)
      : path_(path), attributes_(attributes), armed_(armed) {}
  ~TAttributesBack() {
    if (armed_)
      WriteFileAttributes(path_, attributes_);
  }
  TAttributesBack(const TAttributesBack&) = delete;
  TAttributesBack& operator=(const TAttributesBack&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  WideString path_;
  uint32_t attributes_;
  bool armed_;
};

// Whether a file written over in place that stopped short is as it was: not a byte of it was
// written, and a length taken for it in advance is given back.
bool UnwrittenAfterStop(TExtractedFile& file, uint64_t had) {
  if (file.WroteAny())
    return false;
  return uint64_t(std::max<int64_t>(file.Size(), 0)) == had || SetFileLength(file, had);
}

// The words that tell a file written over in place as damaged.
AnsiString DamagedText(const WideString& full) {
  return "\"" + WideToAnsi(full) + "\" was written over only in part and is damaged";
}

}  // namespace

bool TZEBaseArchiver::WriteNewFile(int32_t index, const WideString& full, uint32_t attributes) {
  if (std::unique_ptr<THandleStream> file = CreateTargetFile(full)) {
    const TWriteEnd end = WriteEntryFile(index, std::move(file), full);
    if (end == TWriteEnd::DriveFull)
      throw DriveFullError(full, DecodedSize(*DirManager->Current->ItemPtr(index)), false, TFileLeft::Removed);
    if (end == TWriteEnd::Whole && Options().SetAttributes)
      WriteFileAttributes(full, attributes);
    return true;
  }
  if (!NameTaken(platform::GetLastError()))
    throw EZFException::CreateFmt(19, this, full);
  return false;
}

TZEBaseArchiver::TWriteEnd TZEBaseArchiver::WriteEntryFile(int32_t index, std::unique_ptr<THandleStream> file,
                                                           const WideString& written) {
  const TDirItem& e = *DirManager->Current->ItemPtr(index);
  try {
    ExtractEntryToStreamAt(index, *file);
  } catch (...) {
    file.reset();
    RemoveFile(written);
    throw;
  }
  SetFileDosTime(*file, e.Header.Date, e.Header.Time);
  if (Options().FlushBuffers && IsRemovablePath(written))
    platform::FlushFileBuffers(file->Handle());
  file.reset();
  if (!DriveFull && !Cancelled)
    return TWriteEnd::Whole;
  RemoveFile(written);
  return DriveFull ? TWriteEnd::DriveFull : TWriteEnd::Cancelled;
}

bool TZEBaseArchiver::ReplaceExistingFile(int32_t index, const WideString& full, uint32_t attributes) {
  // An existing file is replaced only by an entry that decoded whole and passed its checks: the
  // entry goes to a new file beside it, which takes its place in one move. The drive is asked
  // for the room before a large entry only; for a small one, once it has refused the write.
  constexpr uint64_t kAskedFrom = 1 << 20;
  const uint64_t size = DecodedSize(*DirManager->Current->ItemPtr(index));
  WideString written;
  std::unique_ptr<THandleStream> file = size < kAskedFrom || RoomBeside(full, size)
                                            ? CreateReplacementFile(full, replacementNumber_, written)
                                            : nullptr;
  if (file) {
    const TWriteEnd end = WriteEntryFile(index, std::move(file), written);
    if (end == TWriteEnd::Cancelled)
      return false;
    if (end == TWriteEnd::Whole) {
      PutReplacementInPlace(written, full, attributes);
      return true;
    }
    // A drive that still has the room refused the write for a reason of its own.
    if (RoomBeside(full, size))
      throw DriveFullError(full, size, false, TFileLeft::AsItWas);
  }
  // No room beside the file (a nearly full drive holds one copy of it, not two), or the folder
  // takes no new file: the file is written over in place, once its entry has passed its checks.
  return OverwriteInPlace(index, full, attributes);
}

bool TZEBaseArchiver::OverwriteInPlace(int32_t index, const WideString& full, uint32_t attributes) {
  // The entry is decoded and checked first without a byte written: one that fails leaves the
  // file as it was.
  TNullStream check;
  ExtractEntryToStreamAt(index, check);
  if (Cancelled)
    return false;
  const TDirItem& e = *DirManager->Current->ItemPtr(index);
  const uint64_t size = DecodedSize(e);
  const bool readOnly = attributes & kAttrReadOnly;
  if (readOnly)
    WriteFileAttributes(full, attributes & ~kAttrReadOnly);
  TAttributesBack attributesBack(full, attributes, readOnly);
  std::unique_ptr<TExtractedFile> file = OpenExtractedFile(full, platform::OPEN_EXISTING);
  if (!file)
    throw EZFException::CreateFmt(19, this, full);
  const uint64_t had = uint64_t(std::max<int64_t>(file->Size(), 0));
  const uint64_t growth = size - std::min(size, had);
  // The room is taken before a byte of the file changes. A drive that extends a file without
  // reserving its blocks (most Linux file systems, network shares) grants any length and then
  // fails the write half way, so the growth must be free first.
  if (growth > 0 && (!RoomBeside(full, growth) || !SetFileLength(*file, size))) {
    file.reset();
    throw DriveFullError(full, growth, true, TFileLeft::AsItWas);
  }
  file->SetPosition(0);
  // A cancel waits until the file is whole again; the run stops after it.
  HoldCancel = true;
  CancelHeld = false;
  struct TRelease {
    TZEBaseArchiver& archiver;
    ~TRelease() { archiver.HoldCancel = false; }
  } release{*this};
  try {
    ExtractEntryToStreamAt(index, *file); // what passed once passes again, but for a failing drive
  } catch (Exception& error) {
    if (!UnwrittenAfterStop(*file, had))
      error.Message = DamagedText(full) + ": " + error.Message;
    throw;
  }
  // A file that stops short neither takes the entry's time nor loses its read-only bit, so it
  // never looks like the entry's.
  if (DriveFull || !SetFileLength(*file, size)) {
    const TFileLeft left = UnwrittenAfterStop(*file, had) ? TFileLeft::AsItWas : TFileLeft::Damaged;
    file.reset();
    throw DriveFullError(full, growth, true, left);
  }
  SetFileDosTime(*file, e.Header.Date, e.Header.Time);
  if (Options().FlushBuffers && IsRemovablePath(full))
    platform::FlushFileBuffers(file->Handle());
  file.reset();
  attributesBack.Dismiss();
  if (CancelHeld)
    Cancelled = true;
  return true;
}

void TZEBaseArchiver::PutReplacementInPlace(const WideString& replacement, const WideString& full,
                                            uint32_t attributes) {
  // A read-only file loses its read-only bit only now, and gets it back when the move fails.
  const bool readOnly = attributes & kAttrReadOnly;
  if (readOnly)
    WriteFileAttributes(full, attributes & ~kAttrReadOnly);
  if (platform::MoveFileExW(replacement.c_str(), full.c_str(), platform::MOVEFILE_REPLACE_EXISTING))
    return;
  if (readOnly)
    WriteFileAttributes(full, attributes);
  RemoveFile(replacement);
  throw EZFException::CreateFmt(19, this, full);
}

EZFException TZEBaseArchiver::DriveFullError(const WideString& full, uint64_t needed, bool beyondTheFile,
                                             TFileLeft left) const {
  AnsiString need = std::to_string(needed) + " bytes" + (beyondTheFile ? " more than the file it replaces holds" : "");
  if (beyondTheFile && needed == 0)
    need = "no more room than the file it replaces holds";
  // The lack counts the slack the drive keeps beside the bytes, which the text names, so that
  // its figures add up.
  const uint64_t free = FreeBytesBesideFile(full);
  const bool lacking = free != UINT64_MAX && needed > 0 && free < needed + kClusterSlack;
  if (lacking)
    need += ", plus " + std::to_string(kClusterSlack) + " bytes kept free for the file system";
  AnsiString text = DriveFullText(full, need, free);
  if (lacking)
    text += ": " + std::to_string(needed + kClusterSlack - free) + " bytes are lacking";
  if (left == TFileLeft::AsItWas)
    text += "; the file is as it was";
  else if (left == TFileLeft::Damaged)
    text += "; " + DamagedText(full);
  return EZFException::CreateWithMessage(46, this, text);
}
