// Entries read ahead of the commit: the reader thread of a one-processor machine and the helper
// threads that read and deflate whole entries on the others. Every entry stays one deflate
// stream on one thread, chunk after chunk as the committing thread would deflate it, so the
// bytes do not depend on which thread, or how many, did the work.
#include "archive/ZEParallel.h"

#include <algorithm>
#include <atomic>

#include "archive/ZECompress.h"
#include "archive/ZECrc32.h"
#include "archive/ZEThreadCache.h"
#include "archive/ZEUtils.h"
#include "classlib/Classes.h"
#include "platform/Processes.h"

namespace {

std::atomic<int32_t> helperCountSet{-1};

// Chunk bytes held ahead of the commit. Helpers need room for whole small entries of many
// threads; the reader only has to stay a few chunks ahead of one deflate stream.
constexpr int64_t kHelperBudget = int64_t(32) << 20;
constexpr int64_t kReaderBudget = int64_t(4) << 20;
// What the entry the commit is writing may hold beyond the budget, so that it always moves.
constexpr int64_t kHeadAllowance = int64_t(8) << 20;
// Entries taken up ahead of the commit, however small.
constexpr size_t kMostAhead = 4096;
// Threads of one commit at most (the wake-ups are bits of a 64-bit word).
constexpr size_t kMostThreads = 64;

// The input block of a helper thread, kept between its chunks.
struct TInputBlock : TZEThreadCacheBase {
  std::unique_ptr<uint8_t[]> Bytes;
  int64_t Capacity = 0;
  uint8_t* Get(int64_t count) {
    if (count > Capacity) {
      Bytes.reset(new uint8_t[size_t(count)]);
      Capacity = count;
    }
    return Bytes.get();
  }
};

}  // namespace

int32_t CompressionHelperCount() {
  const int32_t set = helperCountSet.load();
  if (set >= 0)
    return set;
  const platform::DWORD processors = platform::AvailableProcessorCount(); // those the process may use
  return processors > 1 ? int32_t(std::min(processors, platform::DWORD(kMostThreads))) : 0;
}

void SetCompressionHelperCount(int32_t count) { helperCountSet.store(count < 0 ? -1 : count); }

// --- The commit's side ------------------------------------------------------------------------

bool TZEPrefetchedEntry::Next(TZEChunk& chunk) {
  TZEPrefetch& p = *owner_;
  uint64_t wake = 0;
  {
    std::unique_lock lock(p.mutex_);
    p.WaitForCommit(lock, [&] { return !chunks_.empty() || ended_; });
    if (chunks_.empty())
      return false;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queued_ -= chunk.Capacity;
    p.queued_ -= chunk.Capacity;
    wake = p.WorkersToWake();
  }
  p.WakeWorkers(wake);
  return true;
}

TZEPrefetch::TZEPrefetch(std::vector<TZEPrefetchSource> sources, uint16_t openMode, int32_t helpers)
    : entries_(sources.size()), openMode_(openMode), deflate_(helpers > 0) {
  for (size_t i = 0; i < sources.size(); ++i) {
    entries_[i].owner_ = this;
    entries_[i].deflated_ = deflate_ && !sources[i].Stored;
    entries_[i].source_ = std::move(sources[i]);
  }
  budget_ = deflate_ ? kHelperBudget : kReaderBudget;
  headAllowance_ = kHeadAllowance;
  const size_t threads = std::min({entries_.size(), size_t(std::max(1, helpers)), kMostThreads});
  slots_ = std::make_unique<TWorkerSlot[]>(threads);
  try {
    for (size_t i = 0; i < threads; ++i)
      threads_.emplace_back([this, i] {
        Work(slots_[i]);
        ReleaseThreadCaches();
      });
  } catch (const std::system_error&) {
    // Fewer threads than asked: those started do the work; with none the commit reads alone.
  }
  if (threads_.empty())
    for (TZEPrefetchedEntry& e : entries_)
      e.state_ = TZEPrefetchedEntry::TState::Fallback;
}

TZEPrefetch::~TZEPrefetch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  for (size_t i = 0; i < threads_.size(); ++i)
    slots_[i].Wake.notify_one();
  for (std::thread& t : threads_)
    t.join();
}

TZEPrefetchedEntry* TZEPrefetch::Take(const WideString& fileName) {
  std::unique_lock lock(mutex_);
  if (head_ >= entries_.size() || entries_[head_].source_.FileName != fileName)
    return nullptr;
  TZEPrefetchedEntry& e = entries_[head_];
  WaitForCommit(lock, [&] { return e.state_ != TZEPrefetchedEntry::TState::Waiting; });
  if (e.state_ == TZEPrefetchedEntry::TState::Open)
    return &e;
  lock.unlock();
  Release(&e);
  return nullptr;
}

void TZEPrefetch::Release(TZEPrefetchedEntry* entry) {
  std::list<TZEChunk> freed; // freed once the lock is let go
  uint64_t wake = 0;
  {
    std::lock_guard lock(mutex_);
    if (entry->released_)
      return;
    entry->released_ = true;
    freed.swap(entry->chunks_);
    queued_ -= entry->queued_;
    entry->queued_ = 0;
    if (head_ < entries_.size() && &entries_[head_] == entry)
      ++head_;
    wake = WorkersToWake();
  }
  WakeWorkers(wake);
}

uint64_t TZEPrefetch::WorkersToWake() {
  uint64_t which = 0;
  for (size_t i = 0; i < threads_.size(); ++i) {
    TWorkerSlot& slot = slots_[i];
    if (slot.Waiting && !slot.Signalled && WakeIsDue(slot)) {
      slot.Signalled = true;
      which |= uint64_t(1) << i;
    }
  }
  return which;
}

void TZEPrefetch::WakeWorkers(uint64_t which) {
  for (size_t i = 0; which != 0; ++i, which >>= 1)
    if (which & 1)
      slots_[i].Wake.notify_one();
}

bool TZEPrefetch::WakeIsDue(const TWorkerSlot& slot) const {
  if (!WaitIsOver(slot))
    return false;
  if (deflate_ || stop_)
    return true;
  const bool commitMayWait = slot.Entry ? IsHead(*slot.Entry) || slot.Entry->released_
                                        : next_ == head_ || next_ >= entries_.size();
  return commitMayWait || queued_ + slot.Bytes <= budget_ / 2;
}

// --- The threads' side ------------------------------------------------------------------------

bool TZEPrefetch::IsHead(const TZEPrefetchedEntry& entry) const {
  return head_ < entries_.size() && &entries_[head_] == &entry;
}

bool TZEPrefetch::CanTakeUp() const {
  return stop_ || next_ >= entries_.size() || (next_ - head_ < kMostAhead && (queued_ < budget_ || next_ == head_));
}

bool TZEPrefetch::HasRoom(const TZEPrefetchedEntry& entry, int64_t bytes) const {
  return stop_ || entry.released_ || queued_ + bytes <= budget_ ||
         (IsHead(entry) && (entry.queued_ == 0 || entry.queued_ + bytes <= headAllowance_));
}

void TZEPrefetch::WaitAsWorker(std::unique_lock<std::mutex>& lock, TWorkerSlot& slot, TZEPrefetchedEntry* entry,
                               int64_t bytes) {
  slot.Entry = entry;
  slot.Bytes = bytes;
  if (WaitIsOver(slot))
    return;
  slot.Waiting = true;
  do {
    slot.Signalled = false;
    slot.Wake.wait(lock);
  } while (!WaitIsOver(slot));
  slot.Waiting = false;
  slot.Signalled = false;
}

bool TZEPrefetch::WaitForRoom(std::unique_lock<std::mutex>& lock, TWorkerSlot& slot, TZEPrefetchedEntry& entry,
                              int64_t bytes) {
  WaitAsWorker(lock, slot, &entry, bytes);
  if (stop_ || entry.released_)
    return false;
  queued_ += bytes;
  entry.queued_ += bytes;
  return true;
}

void TZEPrefetch::Work(TWorkerSlot& slot) {
  for (;;) {
    TZEPrefetchedEntry* entry = nullptr;
    {
      std::unique_lock lock(mutex_);
      WaitAsWorker(lock, slot, nullptr, 0);
      if (stop_ || next_ >= entries_.size())
        return;
      entry = &entries_[next_++];
    }
    try {
      Produce(*entry, slot);
    } catch (...) {
      // Out of memory or a stream failure: the commit opens the file itself, or, when the entry
      // was under way already, fails it as it would a failing deflate.
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        if (entry->state_ == TZEPrefetchedEntry::TState::Waiting)
          entry->state_ = TZEPrefetchedEntry::TState::Fallback;
        entry->ended_ = true;
        wake = CommitWaitsFor(*entry);
      }
      if (wake)
        commit_.notify_one();
    }
  }
}

void TZEPrefetch::Fallback(TZEPrefetchedEntry& entry) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    entry.state_ = TZEPrefetchedEntry::TState::Fallback;
    wake = CommitWaitsFor(entry);
  }
  if (wake)
    commit_.notify_one();
}

// The entry is made known to the commit with its first chunk (an empty file with none), and its
// end with its last, so that a small file costs its thread two turns of the lock.
void TZEPrefetch::Produce(TZEPrefetchedEntry& entry, TWorkerSlot& slot) {
  const TZEPrefetchSource& source = entry.source_;
  std::unique_ptr<TWideFileStream> file;
  try {
    file = std::make_unique<TWideFileStream>(FileItselfPath(source.FileName), openMode_);
  } catch (const EStreamError&) {
    Fallback(entry);
    return;
  }
  const int64_t startSize = file->Size();
  const bool deflating = entry.deflated_;
  if (deflating && !BeginEntryDeflate(source.Mode)) { // the commit meets the same failure itself
    Fallback(entry);
    return;
  }

  TInputBlock& input = ThreadCache<TInputBlock>(TZEThreadCacheKind::Input);
  const int64_t chunkSize = BufferSizeForMode(source.Mode);
  int64_t size = startSize;
  int64_t processed = 0;
  uint32_t crc = 0xFFFFFFFF;
  bool ended = size <= 0;
  while (!ended) {
    TZEChunk chunk;
    chunk.Count = std::min(chunkSize, size - processed);
    chunk.Capacity = deflating ? DeflateOutputSize(chunk.Count) : chunk.Count;
    {
      std::unique_lock lock(mutex_);
      if (!WaitForRoom(lock, slot, entry, chunk.Capacity))
        return;
    }
    chunk.Data.reset(new uint8_t[size_t(chunk.Capacity)]);
    uint8_t* in = deflating ? input.Get(chunk.Count) : chunk.Data.get();
    const bool whole = file->Read(in, int(chunk.Count)) == chunk.Count;
    ended = !whole;
    if (!whole) {
      chunk.Short = true;
      chunk.SizeAfter = file->Size();
    } else {
      Crc32Update(in, chunk.Count, crc);
      chunk.CrcAfter = crc;
      chunk.Length = chunk.Count;
      if (deflating) {
        chunk.Deflated = true;
        const bool last = chunk.Count == size - processed;
        chunk.ZlibError = DeflateEntryChunk(in, chunk.Count, processed == 0, last, source.Mode, chunk.Data.get(),
                                            chunk.Offset, chunk.Length);
        ended = chunk.ZlibError < 0;
      }
      processed += chunk.Count;
      size = chunk.SizeAfter = file->Size();
      ended = ended || size <= processed;
    }
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (entry.released_)
        return;
      entry.startSize_ = startSize;
      entry.state_ = TZEPrefetchedEntry::TState::Open;
      entry.chunks_.push_back(std::move(chunk));
      entry.ended_ = ended;
      wake = CommitWaitsFor(entry);
    }
    if (wake)
      commit_.notify_one();
  }
  if (startSize > 0)
    return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    entry.startSize_ = startSize;
    entry.state_ = TZEPrefetchedEntry::TState::Open;
    entry.ended_ = true;
    wake = CommitWaitsFor(entry);
  }
  if (wake)
    commit_.notify_one();
}
