// The engine's own streams (ZEStreams.h).
#include "archive/ZEStreams.h"

#include <algorithm>
#include <cstring>

#include "archive/ZEUtils.h"
#include "platform/Files.h"

// --- TZEFileStream ------------------------------------------------------------------------------

int TZEFileStream::Read(void* buffer, int count) {
  // A negative answer leaves the position unknown; otherwise the known position moves by the bytes
  // read.
  const int read = TWideFileStream::Read(buffer, count);
  if (read < 0)
    Forget();
  else if (position_ >= 0)
    position_ += read;
  return read;
}

int TZEFileStream::Write(const void* buffer, int count) {
  // The error code is cleared first, so a zero code after the call means the write itself set
  // none.
  platform::SetLastError(0);
  const int written = TWideFileStream::Write(buffer, count);
  // Both counts are clamped at zero: a count of 4096 with 1000 written gives 3072 refused bytes.
  refused_ = std::max(count, 0) - std::max(written, 0);
  // A drive that fills part way through a write may answer it as done with fewer bytes (Wine
  // does, and so do some network shares), leaving no error code: then its free space tells.
  const platform::DWORD error = platform::GetLastError();
  refusedForRoom_ =
      refused_ > 0 && (IsDiskFullError(error) || (error == 0 && DriveLacksRoomFor(FileName(), uint64_t(refused_))));
  if (refused_ > 0 || position_ < 0) { // where a refused write left the file: ask
    Forget();
    return written;
  }
  position_ += written;
  // The size only grows, and only when it is known.
  if (size_ >= 0)
    size_ = std::max(size_, position_);
  return written;
}

Int64 TZEFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  Int64 target = -1;
  if (origin == soBeginning)
    target = offset;
  else if (origin == soCurrent && position_ >= 0)
    target = position_ + offset;
  else if (origin == soEnd && size_ >= 0)
    target = size_ + offset;
  // A seek to the known position answers it without a system call, e.g. soCurrent with offset 0.
  if (target >= 0 && target == position_)
    return position_;
  const Int64 at = TWideFileStream::Seek(offset, origin);
  // Whatever the base seek answers becomes the known position, so a failure's -1 also marks it
  // unknown.
  position_ = at;
  if (at < 0)
    Forget();
  return at;
}

void TZEFileStream::SetSize(Int64 newSize) {
  try {
    TWideFileStream::SetSize(newSize); // leaves the file at its new end
  } catch (...) {
    Forget();
    throw;
  }
  // Both become newSize because the base call leaves the file at its new end.
  position_ = size_ = newSize;
}

Int64 TZEFileStream::GetSize() {
  // The size is asked once and kept until a failed call forgets it.
  if (size_ < 0)
    size_ = TWideFileStream::GetSize();
  return size_;
}

// --- TZEEntryBuffer -----------------------------------------------------------------------------

void TZEEntryBuffer::Reset() {
  file_ = nullptr;
  size_ = 0;
  position_ = 0;
}

const uint8_t* TZEEntryBuffer::TakeFromMemory(int64_t count) {
  if (file_)
    return nullptr;
  const uint8_t* at = memory_.data() + position_;
  // The step is clamped to the bytes left, so the caller may take fewer than count.
  position_ += std::min(count, size_ - position_);
  return at;
}

bool TZEEntryBuffer::MoveToFile() {
  TStream* file = provide_();
  // The file is emptied first because the one temporary file serves each entry in turn.
  file->SetSize(Int64(0));
  int64_t moved = 0;
  while (moved < size_) {
    // Pieces of at most 1 << 30 bytes keep each count within the int that Write takes.
    const int piece = int(std::min<int64_t>(size_ - moved, 1 << 30));
    const int n = file->Write(memory_.data() + moved, piece);
    if (n != piece)
      return false;
    moved += n;
  }
  // The file's position continues where the memory position stood, so the entry goes on writing at
  // the same place.
  file->SetPosition(position_);
  file_ = file;
  return true;
}

int TZEEntryBuffer::Read(void* buffer, int count) {
  if (file_)
    return file_->Read(buffer, count);
  // Clamped between 0 and count, so a read at or past the end answers 0.
  const int64_t n = std::clamp<int64_t>(size_ - position_, 0, std::max(count, 0));
  if (n > 0)
    std::memcpy(buffer, memory_.data() + position_, size_t(n));
  position_ += n;
  return int(n);
}

int TZEEntryBuffer::Write(const void* buffer, int count) {
  if (count <= 0)
    return 0;
  // A write that would pass the limit first moves every byte to the file; if that move fails, the
  // write answers 0.
  if (!file_ && position_ + count > limit_ && !MoveToFile())
    return 0;
  if (file_)
    return file_->Write(buffer, count);
  const int64_t end = position_ + count;
  if (int64_t(memory_.size()) < end)
    memory_.resize(size_t(std::min(std::max(end, int64_t(memory_.size()) * 2), limit_)));
  if (position_ > size_) // a write past the end leaves zeros between
    std::memset(memory_.data() + size_, 0, size_t(position_ - size_));
  std::memcpy(memory_.data() + position_, buffer, size_t(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

Int64 TZEEntryBuffer::Seek(Int64 offset, TSeekOrigin origin) {
  if (file_)
    return file_->Seek(offset, origin);
  const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  // A target before the start answers -1 and leaves the position unchanged.
  if (base + offset < 0)
    return -1;
  position_ = base + offset;
  return position_;
}

void TZEEntryBuffer::SetSize(Int64 newSize) {
  if (file_) {
    file_->SetSize(newSize);
    return;
  }
  if (newSize > limit_) {
    if (!MoveToFile())
      throw EStreamError("Cannot set the stream size: the temporary file takes no more bytes");
    file_->SetSize(newSize);
    return;
  }
  if (newSize > size_) {
    if (int64_t(memory_.size()) < newSize)
      memory_.resize(size_t(newSize));
    std::memset(memory_.data() + size_, 0, size_t(newSize - size_));
  }
  // Shrinking keeps the allocation; a position past the new end is pulled back to it.
  size_ = std::max<Int64>(newSize, 0);
  position_ = std::min(position_, size_);
}

Int64 TZEEntryBuffer::GetSize() { return file_ ? file_->Size() : size_; }
