#include "archive/ZEDecodeAhead.h"

#include "archive/ZEThreadCache.h"

TZEDecodeAhead::TZEDecodeAhead(int32_t helpers, int64_t budget, TDecode decode) : decode_(decode), budget_(budget) {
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

void TZEDecodeAhead::Submit(std::unique_ptr<TZEDecodeJob> job) {
  queued_ += job->Cost();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  work_.notify_one();
}

void TZEDecodeAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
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

std::unique_ptr<TZEDecodeJob> TZEDecodeAhead::PopFront(std::unique_lock<std::mutex>& lock) {
  TZEDecodeJob& front = *queue_.front();
  done_.wait(lock, [&] { return !front.started_ || front.done_; });
  std::unique_ptr<TZEDecodeJob> job = std::move(queue_.front());
  queue_.pop_front();
  if (job->started_)
    --started_;
  queued_ -= job->Cost();
  return job;
}

std::unique_ptr<TZEDecodeJob> TZEDecodeAhead::Take(int32_t index) {
  std::unique_ptr<TZEDecodeJob> job;
  {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() && queue_.front()->Index < index)
      PopFront(lock);
    if (queue_.empty() || queue_.front()->Index != index)
      return nullptr;
    job = PopFront(lock);
  }
  if (!job->started_)
    decode_(*job);
  return job;
}

void TZEDecodeAhead::DropBefore(int32_t index) {
  std::vector<std::unique_ptr<TZEDecodeJob>> dropped; // freed once the lock is let go
  std::unique_lock lock(mutex_);
  while (!queue_.empty() && queue_.front()->Index < index)
    dropped.push_back(PopFront(lock));
}
