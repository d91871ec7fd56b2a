// The engine's own streams: a file stream that remembers its position and size instead of
// asking the system for them, and the buffer an entry of a split archive is written to before
// it is copied into the volumes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/Classes.h"

// A file the engine alone reads and writes while it holds it open (an archive or volume file,
// a temporary file): the position and size are known from what was read, written and sought,
// so asking for them costs no system call. After a short write or a failed seek they are asked
// again.
class TZEFileStream : public TWideFileStream {
public:
  TZEFileStream(const WideString& fileName, Word mode) : TWideFileStream(fileName, mode) {}

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  void SetSize(Int64 newSize) override;
  Int64 GetSize() override;

  // The bytes the last write did not take (0 when it took them all), and whether the system
  // said then that the drive has no room: a commit that fails tells a full drive by them.
  int64_t RefusedBytes() const { return refused_; }
  bool RefusedForRoom() const { return refusedForRoom_; }

private:
  void Forget() { position_ = size_ = -1; }
  int64_t refused_ = 0;
  bool refusedForRoom_ = false;
  Int64 position_ = 0; // a file is opened at its start; -1: not known
  Int64 size_ = -1;    // -1: not known
};

// An entry of a split archive as written before its copy into the volumes (its local header is
// rewritten once its data are written): in memory while it stays within the limit, so a small
// entry touches no file; beyond the limit its bytes move to the temporary file that provide
// gives (and that the caller owns), where the rest of the entry goes too.
class TZEEntryBuffer : public TStream {
public:
  TZEEntryBuffer(int64_t memoryLimit, std::function<TStream*()> provide)
      : limit_(memoryLimit), provide_(std::move(provide)) {}

  // Empties the buffer for the next entry, in memory again.
  void Reset();
  // The bytes from the position on when they are in memory (the position then moves past
  // count bytes); nullptr when the entry went to the file.
  const uint8_t* TakeFromMemory(int64_t count);

  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  void SetSize(Int64 newSize) override;
  Int64 GetSize() override;

private:
  // Moves the bytes held in memory into the file; false when the file takes them not all.
  bool MoveToFile();
  int64_t limit_;
  std::function<TStream*()> provide_;
  TStream* file_ = nullptr; // set once the entry went to the file
  std::vector<uint8_t> memory_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};
