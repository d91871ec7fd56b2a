// Streams: the base operations, handle and file streams over the platform's files, and the
// memory stream.
#include "classlib/Classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {
// Pieces of ReadBuffer/WriteBuffer and CopyFrom.
constexpr std::size_t kMaxPiece = std::size_t(1) << 30;
// CopyFrom's buffer is at most 1 MiB. kMaxPiece above keeps the count that each Read or Write gets
// within int.
constexpr Int64 kCopyBlock = Int64(1) << 20;
} // namespace

// This older int form maps soFromCurrent and soFromEnd onto TSeekOrigin; any other origin counts
// from the beginning. The result is cut down to int.
int TStream::Seek(int offset, Word origin) {
  TSeekOrigin o = origin == soFromCurrent ? soCurrent : origin == soFromEnd ? soEnd : soBeginning;
  return int(Seek(Int64(offset), o));
}

void TStream::SetSize(int newSize) { SetSize(Int64(newSize)); }
// The base class cannot resize; streams that can resize override this.
void TStream::SetSize(Int64) {}

// Finds the size by seeking to the end and then back to the saved position, so the position does
// not change.
Int64 TStream::GetSize() {
  Int64 position = Seek(Int64(0), soCurrent);
  Int64 size = Seek(Int64(0), soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  char* p = static_cast<char*>(buffer);
  // The count is split into pieces of at most 1 GiB so that int(piece) stays positive. Any short
  // read raises EReadError; for example, asking for 10 bytes when 4 remain.
  while (count > 0) {
    std::size_t piece = std::min(count, kMaxPiece);
    if (Read(p, int(piece)) != int(piece))
      throw EReadError("Stream read error");
    p += piece;
    count -= piece;
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    std::size_t piece = std::min(count, kMaxPiece);
    if (Write(p, int(piece)) != int(piece))
      throw EWriteError("Stream write error");
    p += piece;
    count -= piece;
  }
}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  // A count of 0 means the whole source: the source is rewound and its size is used. A negative
  // count copies nothing.
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  if (count <= 0)
    return 0;
  // The buffer is the smaller of count and 1 MiB. Copying 3 MiB plus 5 bytes takes four passes,
  // and the last one moves 5 bytes.
  std::vector<char> buffer(std::size_t(std::min(count, kCopyBlock)));
  Int64 left = count;
  while (left > 0) {
    std::size_t n = std::size_t(std::min<Int64>(left, Int64(buffer.size())));
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= Int64(n);
  }
  return count;
}

// ---------------------------------------------------------------------------------------

int THandleStream::Read(void* buffer, int count) {
  if (count <= 0)
    return 0;
  // Answers however many bytes the platform read: fewer than asked near the end of the file, and 0
  // at the end.
  platform::DWORD read = 0;
  if (!platform::ReadFile(handle_, buffer, platform::DWORD(count), &read, nullptr))
    return int(read);
  return int(read);
}

int THandleStream::Write(const void* buffer, int count) {
  if (count <= 0)
    return 0;
  platform::DWORD written = 0;
  // The call's own result is not checked. The count written is returned, and WriteBuffer raises
  // when it falls short.
  platform::WriteFile(handle_, buffer, platform::DWORD(count), &written, nullptr);
  return int(written);
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
  platform::LONGLONG position = -1;
  platform::DWORD method = origin == soCurrent ? platform::FILE_CURRENT : origin == soEnd ? platform::FILE_END : platform::FILE_BEGIN;
  // Answers -1 when the move fails, otherwise the new absolute position.
  if (!platform::SetFilePointerEx(handle_, offset, &position, method))
    return -1;
  return position;
}

void THandleStream::SetSize(Int64 newSize) {
  // Moves the file pointer to newSize and ends the file there, whether that shortens or lengthens
  // it; the position is left at newSize.
  if (Seek(newSize, soBeginning) != newSize || !platform::SetEndOfFile(handle_))
    throw EStreamError(Format("Cannot set the stream size to %lld. %s", static_cast<long long>(newSize),
                              SysErrorMessage(platform::GetLastError()).c_str()));
}

Int64 THandleStream::GetSize() {
  platform::LONGLONG size = 0;
  // When the platform cannot give the size, it is measured by seeking instead.
  if (!platform::GetFileSizeEx(handle_, &size))
    return TStream::GetSize();
  return size;
}

// The low two bits choose the access: 0 read, 1 write, 2 both, 3 read. Bits 4–7 choose the
// sharing: 0 and 1 share nothing, 2 readers, 3 writers, 4 both, and any higher value shares
// nothing. For example, 0x22 opens an existing file for reading and writing and shares it with
// readers.
TFileModeArgs FileModeArgs(Word mode) {
  static const unsigned shares[] = {0, 0, platform::FILE_SHARE_READ, platform::FILE_SHARE_WRITE,
                                    platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE};
  unsigned shareIndex = (mode & 0xF0) >> 4;
  unsigned share = shareIndex < 5 ? shares[shareIndex] : 0;
  // When all the fmCreate bits are set, the file is always created or emptied, opened for reading
  // and writing.
  if ((mode & fmCreate) == fmCreate)
    return {platform::GENERIC_READ | platform::GENERIC_WRITE, share, platform::CREATE_ALWAYS};
  static const unsigned accesses[] = {platform::GENERIC_READ, platform::GENERIC_WRITE,
                                      platform::GENERIC_READ | platform::GENERIC_WRITE, platform::GENERIC_READ};
  return {accesses[mode & 3], share, platform::OPEN_EXISTING};
}

namespace {
[[noreturn]] void RaiseFileError(Word mode, const AnsiString& name) {
  // The system's reason is read first, before any other call can replace the thread's last error.
  AnsiString reason = SysErrorMessage(platform::GetLastError());
  if ((mode & fmCreate) == fmCreate)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", name.c_str(), reason.c_str()));
  throw EFOpenError(Format("Cannot open file \"%s\". %s", name.c_str(), reason.c_str()));
}
} // namespace

// If the file cannot be opened, the constructor raises, so a stream that does get constructed
// holds the handle that was opened.
TFileStream::TFileStream(const AnsiString& fileName, Word mode) : THandleStream(platform::INVALID_HANDLE_VALUE), fileName_(fileName) {
  TFileModeArgs a = FileModeArgs(mode);
  handle_ = platform::CreateFileA(fileName.c_str(), a.access, a.share, nullptr, a.disposition, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == platform::INVALID_HANDLE_VALUE)
    RaiseFileError(mode, fileName);
}

TFileStream::~TFileStream() {
  if (handle_ != platform::INVALID_HANDLE_VALUE)
    platform::CloseHandle(handle_);
}

TWideFileStream::TWideFileStream(const WideString& fileName, Word mode)
    : THandleStream(platform::INVALID_HANDLE_VALUE), fileName_(fileName) {
  TFileModeArgs a = FileModeArgs(mode);
  handle_ = platform::CreateFileW(fileName.c_str(), a.access, a.share, nullptr, a.disposition, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == platform::INVALID_HANDLE_VALUE)
    RaiseFileError(mode, platform::WideToAnsi(fileName));
}

TWideFileStream::~TWideFileStream() {
  if (handle_ != platform::INVALID_HANDLE_VALUE)
    platform::CloseHandle(handle_);
}

// ---------------------------------------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Reserve(Int64 capacity) {
  if (capacity <= capacity_)
    return;
  // Grows to the largest of the request, one and a half times the current capacity, and 8192. For
  // example, a capacity of 10000 asked for 10100 becomes 15000. If that larger block cannot be
  // had, the exact request is tried.
  Int64 grown = std::max<Int64>(capacity, std::max<Int64>(capacity_ + capacity_ / 2, 8192));
  if (grown < 0 || std::uint64_t(grown) > std::numeric_limits<std::size_t>::max())
    throw EStreamError("Out of memory while expanding memory stream");
  void* p = std::realloc(data_, std::size_t(grown));
  if (!p && grown > capacity) {
    grown = capacity;
    p = std::realloc(data_, std::size_t(grown));
  }
  if (!p)
    throw EStreamError("Out of memory while expanding memory stream");
  data_ = static_cast<Byte*>(p);
  capacity_ = grown;
}

int TMemoryStream::Read(void* buffer, int count) {
  // Answers 0 at or past the end and at a negative position; otherwise copies what remains, up to
  // count. With size 100, position 90 and count 20, it reads 10 bytes.
  if (count <= 0 || position_ < 0 || position_ >= size_)
    return 0;
  Int64 n = std::min<Int64>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, std::size_t(n));
  position_ += n;
  return int(n);
}

int TMemoryStream::Write(const void* buffer, int count) {
  if (count <= 0 || position_ < 0)
    return 0;
  // Writing past the end grows the stream and fills any gap left by seeking beyond the end with
  // zeros. With size 10 and position 20, writing 5 bytes zeroes bytes 10–19 and the size becomes
  // 25.
  Int64 end = position_ + count;
  if (end > size_) {
    Reserve(end);
    if (position_ > size_)
      std::memset(data_ + size_, 0, std::size_t(position_ - size_));
    size_ = end;
  }
  std::memcpy(data_ + position_, buffer, std::size_t(count));
  position_ = end;
  return count;
}

Int64 TMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  // No range check here: any position is accepted, and Read and Write deal with positions out of
  // range.
  Int64 base = origin == soCurrent ? position_ : origin == soEnd ? size_ : 0;
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0)
    throw EStreamError("Invalid stream size");
  Reserve(newSize);
  // Growing fills the new bytes with zeros. Shrinking keeps the capacity and pulls the position
  // back to the new end.
  if (newSize > size_)
    std::memset(data_ + size_, 0, std::size_t(newSize - size_));
  size_ = newSize;
  if (position_ > size_)
    position_ = size_;
}

// Frees the buffer as well, so the next write allocates again from nothing.
void TMemoryStream::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  // The source is rewound and read whole into a buffer sized to match; this stream's position is
  // then put back to 0.
  stream->SetPosition(0);
  Int64 count = stream->Size();
  SetSize(count);
  if (count > 0)
    stream->ReadBuffer(data_, std::size_t(count));
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
  // Opened for reading and shared only with readers. The file closes when the local stream goes
  // out of scope.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::LoadFromFile(const WideString& fileName) {
  TWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::SaveToStream(TStream* stream) {
  // Writes all the content no matter where the position is; an empty stream writes nothing.
  if (size_ > 0)
    stream->WriteBuffer(data_, std::size_t(size_));
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
  // fmCreate replaces any existing file with this content.
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

void TMemoryStream::SaveToFile(const WideString& fileName) {
  TWideFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}
