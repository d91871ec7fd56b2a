// Entries decoded ahead of an extraction: the extracting thread reads the stored bytes of the
// entries that follow the one it writes, helper threads inflate them, and the extracting thread then
// takes each entry's output in turn. It replays the progress reports the
// decoding would have made and writes the same pieces, so the events, the questions and the files
// are those of an extraction on one thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One progress report of the decoding and the output that followed it.
struct TZEDecodedPiece {
  uint64_t At = 0;     // output bytes before the report
  int64_t Length = 0;  // bytes written after it
};

// One entry: its stored data as read from the archive, then what a helper decoded from it.
struct TZEDecodeJob {
  int32_t Index = -1;    // the entry's place in the directory
  bool Deflated = false; // else stored
  std::unique_ptr<uint8_t[]> Input;
  int64_t InputOffset = 0; // where the entry's data start in Input
  int64_t InputLength = 0; // the data's length
  uint64_t Limit = 0;      // the size the directory gives: more output fails the entry

  // The decoding's result; the pieces and the output are valid up to the point it failed.
  std::unique_ptr<uint8_t[]> Output;
  std::vector<TZEDecodedPiece> Pieces;
  uint64_t Produced = 0;
  uint32_t Crc = 0xFFFFFFFF; // the CRC register over the output
  bool Ok = false;

  int64_t Cost() const { return InputOffset + InputLength + int64_t(Limit); }

private:
  friend class TZEDecodeAhead;
  bool started_ = false;
  bool done_ = false;
};

class TZEDecodeAhead {
public:
  using TDecode = void (*)(TZEDecodeJob& job);
  // helpers: the threads that decode (at least one); budget: the bytes that jobs waiting to be
  // taken may hold together (a single job is always let in).
  TZEDecodeAhead(int32_t helpers, int64_t budget, TDecode decode);
  // Stops the helpers and waits for them: none outlives the extraction that made them.
  ~TZEDecodeAhead();
  TZEDecodeAhead(const TZEDecodeAhead&) = delete;
  TZEDecodeAhead& operator=(const TZEDecodeAhead&) = delete;

  bool HasRoom(int64_t cost) const { return queued_ == 0 || queued_ + cost <= budget_; }
  // Jobs come in the order of their entries.
  void Submit(std::unique_ptr<TZEDecodeJob> job);
  // The decoded job of entry index, or nullptr when none was submitted for it. A job no helper
  // has begun is decoded on the calling thread rather than waited for. Jobs of the entries
  // before index are dropped: the extraction has passed them.
  std::unique_ptr<TZEDecodeJob> Take(int32_t index);
  void DropBefore(int32_t index);

private:
  void Work();
  // With the lock held: removes the first job, waiting for its helper when one is on it.
  std::unique_ptr<TZEDecodeJob> PopFront(std::unique_lock<std::mutex>& lock);

  TDecode decode_;
  int64_t budget_ = 0;
  int64_t queued_ = 0; // the cost of the jobs in queue_ (changed by the extracting thread only)
  std::mutex mutex_;
  std::condition_variable work_; // helpers wait here for a job
  std::condition_variable done_; // the extracting thread waits here for its job
  std::deque<std::unique_ptr<TZEDecodeJob>> queue_;
  size_t started_ = 0; // the first started_ jobs of queue_ have a helper (they start in order)
  bool stop_ = false;
  std::vector<std::thread> threads_;
};
