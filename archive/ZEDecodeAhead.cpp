/*
 * Decodes entries ahead of the extraction in one arena used as a ring: NewJob places each job
 * after the queued ones, Submit queues it for the helper threads, and Take hands the extracting
 * thread its entry in order. One mutex guards the queue, started_ and each job's flags. Helpers
 * take jobs from the front in order and decode them without the lock. Jobs leave only from the
 * queue's front, after any helper on them is done, so freed arena space is never in use.
 */
#include "archive/ZEDecodeAhead.h"

#include "archive/ZEThreadCache.h"

namespace {

constexpr int64_t kArenaAlignment = 64;

// Rounds up to a multiple of 64 (100 gives 128, 0 stays 0), so a job's output begins 64-aligned
// relative to its input.
int64_t Aligned(int64_t bytes) { return (bytes + kArenaAlignment - 1) / kArenaAlignment * kArenaAlignment; }

}  // namespace

TZEDecodeAhead::TZEDecodeAhead(int32_t helpers, int64_t arenaBytes, TDecode decode)
    : decode_(decode), arenaBytes_(arenaBytes), arena_(new uint8_t[size_t(arenaBytes)]) {
  threads_.reserve(size_t(helpers));
  for (int32_t i = 0; i < helpers; ++i)
    threads_.emplace_back([this] {
      Work();
      ReleaseThreadCaches();
    });
}

TZEDecodeAhead::~TZEDecodeAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_)
    t.join();
}

int64_t TZEDecodeAhead::Place(int64_t bytes) const {
  if (bytes > arenaBytes_)
    return -1;
  if (queue_.empty())
    return 0;
  const int64_t first = queue_.front()->begin_, end = queue_.back()->end_;
  // With arenaBytes 1000 and jobs over [100, 700), a 250-byte job goes at 700; a 350-byte one fits
  // neither after them nor in the 100 bytes before, so -1.
  if (queue_.back()->begin_ >= first) { // the jobs lie in one run: after it, or from the start
    if (end + bytes <= arenaBytes_)
      return end;
    return bytes <= first ? 0 : -1;
  }
  return end + bytes <= first ? end : -1; // wrapped: between the last job and the first
}

std::unique_ptr<TZEDecodeJob> TZEDecodeAhead::NewJob(int32_t index, int64_t inputBytes, int64_t outputBytes) {
  const int64_t bytes = Aligned(inputBytes) + Aligned(outputBytes);
  int64_t at = -1;
  {
    std::lock_guard lock(mutex_);
    at = Place(bytes);
  }
  if (at < 0)
    return nullptr;
  auto job = std::make_unique<TZEDecodeJob>();
  job->Index = index;
  job->begin_ = at;
  job->end_ = at + bytes;
  job->Input = arena_.get() + at;
  job->Output = outputBytes > 0 ? job->Input + Aligned(inputBytes) : nullptr;
  return job;
}

void TZEDecodeAhead::Submit(std::unique_ptr<TZEDecodeJob> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  work_.notify_one();
}

void TZEDecodeAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The predicate is tested before waiting, so a job submitted while no helper waited is still
    // taken.
    work_.wait(lock, [this] { return stop_ || started_ < queue_.size(); });
    if (stop_)
      return;
    TZEDecodeJob& job = *queue_[started_++];
    job.started_ = true;
    lock.unlock();
    decode_(job);
    lock.lock();
    job.done_ = true;
    done_.notify_all(); // only the extracting thread waits on it
  }
}

void TZEDecodeAhead::DropBeforeLocked(std::unique_lock<std::mutex>& lock, int32_t index) {
  while (!queue_.empty() && queue_.front()->Index < index) {
    const TZEDecodeJob& front = *queue_.front();
    // A helper still decoding writes into the job's arena bytes; popping first would let a new job
    // reuse them.
    done_.wait(lock, [&] { return !front.started_ || front.done_; });
    if (front.started_)
      --started_;
    queue_.pop_front();
  }
}

void TZEDecodeAhead::DropBefore(int32_t index) {
  std::unique_lock lock(mutex_);
  DropBeforeLocked(lock, index);
}

const TZEDecodeJob* TZEDecodeAhead::Take(int32_t index) {
  std::unique_lock lock(mutex_);
  DropBeforeLocked(lock, index);
  if (queue_.empty() || queue_.front()->Index != index || queue_.front()->taken_)
    return nullptr;
  TZEDecodeJob& job = *queue_.front();
  job.taken_ = true;
  if (job.started_) {
    done_.wait(lock, [&] { return job.done_; });
    return &job;
  }
  // No helper has begun it (the first job is the only one that can be so): it is decoded here.
  job.started_ = true;
  ++started_;
  lock.unlock();
  decode_(job);
  lock.lock();
  job.done_ = true;
  return &job;
}
