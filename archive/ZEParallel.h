// Entries read ahead of the commit that writes them: one reader thread while the committing
// thread deflates, or helper threads that read and deflate whole entries on every processor.
// The committing thread still takes each entry's chunks in turn and writes them, fires the
// events and asks the questions, so the archive's bytes are those of a commit on one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "classlib/SysUtils.h"

// The helper threads a commit deflates entries on: one per processor the process may run on (its
// affinity, not the machine's count), none with one processor (a reader thread then reads ahead
// of the committing thread).
int32_t CompressionHelperCount();
// Sets the count for the commits that follow (0: the one-processor road); -1 follows the
// processors again. For tests and benchmarks that compare the roads on one machine.
void SetCompressionHelperCount(int32_t count);

// One chunk of a source as the reader or a helper delivers it.
struct TZEChunk {
  int64_t Count = 0;     // source bytes of the chunk
  int64_t SizeAfter = 0; // the source size asked anew after the chunk was read
  uint32_t CrcAfter = 0; // the CRC register over the source up to the end of the chunk
  bool Short = false;    // the read fell short: the source ends here, before its size
  bool Deflated = false; // Data holds the chunk's output; else the chunk's source bytes
  int ZlibError = 0;     // negative: deflate failed on this chunk
  std::unique_ptr<uint8_t[]> Data;
  int64_t Offset = 0; // the bytes to write: Data + Offset, Length bytes
  int64_t Length = 0;
  int64_t Capacity = 0; // bytes allocated for Data
};

// What the commit hands over for each entry whose data come from a disk file, in commit order.
struct TZEPrefetchSource {
  WideString FileName;
  uint8_t Mode = 1;    // the deflate level
  bool Stored = false; // the chunks are copied, not deflated
};

class TZEPrefetch;

// One source being read ahead: opened by its thread, then chunk after chunk.
class TZEPrefetchedEntry {
public:
  int64_t StartSize() const { return startSize_; }
  // Whether the chunks come deflated (from a helper) rather than as source bytes.
  bool DeflatedAhead() const { return deflated_; }
  // Waits for the next chunk; false when the thread could deliver none (it failed).
  bool Next(TZEChunk& chunk);

private:
  friend class TZEPrefetch;
  enum class TState : uint8_t { Waiting, Open, Fallback };
  TZEPrefetch* owner_ = nullptr;
  TZEPrefetchSource source_;
  TState state_ = TState::Waiting;
  int64_t startSize_ = 0;
  bool deflated_ = false;
  // A list rather than a deque: an empty list allocates nothing, and a commit sets up one entry
  // per file before the first is read.
  std::list<TZEChunk> chunks_;
  int64_t queued_ = 0;    // bytes held by chunks_
  bool ended_ = false;    // no further chunk comes
  bool released_ = false; // the commit is done with it: its thread stops
};

class TZEPrefetch {
public:
  // helpers 0: one reader thread; otherwise that many helper threads that also deflate.
  // openMode: the file mode sources are opened with (read, with the archiver's share bits).
  TZEPrefetch(std::vector<TZEPrefetchSource> sources, uint16_t openMode, int32_t helpers);
  // Stops the threads and waits for them: none outlives the commit that made them.
  ~TZEPrefetch();
  TZEPrefetch(const TZEPrefetch&) = delete;
  TZEPrefetch& operator=(const TZEPrefetch&) = delete;

  // The next source in commit order once its thread has opened it, when it is fileName;
  // nullptr when it is not or when its thread could not open it (the commit then reads the
  // file itself, so that a failure is met, and asked about, in its turn).
  TZEPrefetchedEntry* Take(const WideString& fileName);
  // The commit is done with the entry (written, failed or cancelled): its chunks are freed.
  void Release(TZEPrefetchedEntry* entry);

private:
  friend class TZEPrefetchedEntry;
  // What one helper (or the reader) waits for: room for Bytes more chunk bytes of Entry, or,
  // with no entry, the next entry to take up. The commit wakes a thread only when its wait is
  // over, so no thread is woken to find that it must wait on (each wake-up is a system call,
  // and waking them all on every freed chunk made the threads fight for the lock).
  struct TWorkerSlot {
    std::condition_variable Wake;
    TZEPrefetchedEntry* Entry = nullptr;
    int64_t Bytes = 0;
    bool Waiting = false;
    bool Signalled = false; // woken and not yet running again
  };
  void Work(TWorkerSlot& slot);
  void Produce(TZEPrefetchedEntry& entry, TWorkerSlot& slot);
  // Tells the commit that the entry's thread could not open it or set up its stream.
  void Fallback(TZEPrefetchedEntry& entry);
  // Waits until the entry may hold bytes more chunk bytes and counts them; false when it was
  // released or the commit stops.
  bool WaitForRoom(std::unique_lock<std::mutex>& lock, TWorkerSlot& slot, TZEPrefetchedEntry& entry, int64_t bytes);
  bool IsHead(const TZEPrefetchedEntry& entry) const;
  // The waits of the threads, with the lock held.
  bool CanTakeUp() const;
  bool HasRoom(const TZEPrefetchedEntry& entry, int64_t bytes) const;
  bool WaitIsOver(const TWorkerSlot& slot) const {
    return slot.Entry ? HasRoom(*slot.Entry, slot.Bytes) : CanTakeUp();
  }
  void WaitAsWorker(std::unique_lock<std::mutex>& lock, TWorkerSlot& slot, TZEPrefetchedEntry* entry, int64_t bytes);
  // With the lock held: marks the waiting threads whose wait is over and answers them as bits;
  // WakeWorkers then wakes them once the lock is let go.
  uint64_t WorkersToWake();
  void WakeWorkers(uint64_t which);
  // The commit waits only for the entry at the head; a thread wakes it for that entry alone.
  template <class TPredicate> void WaitForCommit(std::unique_lock<std::mutex>& lock, TPredicate ready) {
    ++commitWaiting_;
    commit_.wait(lock, ready);
    --commitWaiting_;
  }
  bool CommitWaitsFor(const TZEPrefetchedEntry& entry) const { return commitWaiting_ > 0 && IsHead(entry); }

  std::vector<TZEPrefetchedEntry> entries_;
  uint16_t openMode_ = 0;
  bool deflate_ = false;
  int64_t budget_ = 0;      // chunk bytes held ahead of the commit, all entries together
  int64_t headAllowance_ = 0; // what the entry the commit is on may hold beyond the budget
  std::mutex mutex_;
  std::unique_ptr<TWorkerSlot[]> slots_; // one per thread
  std::condition_variable commit_;
  size_t next_ = 0;    // the next entry a thread takes up
  size_t head_ = 0;    // the next entry the commit takes
  int64_t queued_ = 0; // chunk bytes held, all entries together
  bool stop_ = false;
  int32_t commitWaiting_ = 0;
  std::vector<std::thread> threads_;
};
