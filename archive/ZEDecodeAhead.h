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

// One entry: its stored data as read from the archive, then what a helper decoded from it. Its
// bytes live in the decode-ahead's arena, in the order of the entries.
struct TZEDecodeJob {
  int32_t Index = -1;    // the entry's place in the directory
  bool Deflated = false; // else stored
  uint8_t* Input = nullptr; // the local header's name and extra field, then the entry's data
  int64_t InputOffset = 0;  // where the data start in Input
  int64_t InputLength = 0;  // the data's length
  uint64_t Limit = 0;       // the size the directory gives: more output fails the entry

  // The decoding's result; the pieces and the output are valid up to the point it failed. A
  // stored entry's output is its data in Input.
  uint8_t* Output = nullptr;
  std::vector<TZEDecodedPiece> Pieces;
  uint64_t Produced = 0;
  uint32_t Crc = 0xFFFFFFFF; // the CRC register over the output
  bool Ok = false;

private:
  friend class TZEDecodeAhead;
  int64_t begin_ = 0, end_ = 0; // its place in the arena
  bool started_ = false;
  bool done_ = false;
  bool taken_ = false;
};

class TZEDecodeAhead {
public:
  using TDecode = void (*)(TZEDecodeJob& job);
  // helpers: the threads that decode (at least one); arenaBytes: what the jobs not yet written
  // may hold together (the arena is one block, reused from job to job, so that the pages the
  // output goes to are not faulted in anew for every entry).
  TZEDecodeAhead(int32_t helpers, int64_t arenaBytes, TDecode decode);
  // Stops the helpers and waits for them: none outlives the extraction that made them.
  ~TZEDecodeAhead();
  TZEDecodeAhead(const TZEDecodeAhead&) = delete;
  TZEDecodeAhead& operator=(const TZEDecodeAhead&) = delete;

  // A job for entry index with room for inputBytes and outputBytes in the arena, or nullptr
  // when the arena has no room now. Entries come in their order.
  std::unique_ptr<TZEDecodeJob> NewJob(int32_t index, int64_t inputBytes, int64_t outputBytes);
  void Submit(std::unique_ptr<TZEDecodeJob> job);
  // The decoded job of entry index (valid until the next call), or nullptr when none was
  // submitted for it or it was taken already (a retry decodes the entry anew). A job no helper
  // has begun is decoded on the calling thread rather than waited for. The jobs of the entries
  // before index are dropped: the extraction has passed them.
  const TZEDecodeJob* Take(int32_t index);
  void DropBefore(int32_t index);

private:
  void Work();
  // With the lock held: drops the jobs before index, waiting for a helper still on one.
  void DropBeforeLocked(std::unique_lock<std::mutex>& lock, int32_t index);
  // Where bytes more fit in the arena after the jobs queued, or -1.
  int64_t Place(int64_t bytes) const;

  TDecode decode_;
  int64_t arenaBytes_ = 0;
  std::unique_ptr<uint8_t[]> arena_;
  std::mutex mutex_;
  std::condition_variable work_; // helpers wait here for a job
  std::condition_variable done_; // the extracting thread waits here for its job
  std::deque<std::unique_ptr<TZEDecodeJob>> queue_;
  size_t started_ = 0; // the first started_ jobs of queue_ have a helper (they start in order)
  bool stop_ = false;
  std::vector<std::thread> threads_;
};
