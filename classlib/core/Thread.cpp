// Threads: Execute on a thread of its own, OnTerminate through Synchronize, and the
// object's own deletion when FreeOnTerminate is set.
#include "classlib/Thread.h"

namespace {
std::mutex hookMutex;
std::function<void(const std::function<void()>&)> synchronizeHook;
} // namespace

TThread::TThread(bool) {}

// The worker is moved out under the lock so that WaitFor and Run cannot join or detach it at the
// same moment. A thread cannot join itself, so when the object is destroyed on its own worker (as
// Run does under FreeOnTerminate), the thread is detached instead.
TThread::~TThread() {
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    worker = std::move(thread_);
  }
  if (worker.joinable()) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      // terminated_ is set before the join, which then waits for Run to return.
      terminated_ = true;
      worker.join();
    }
  }
}

void TThread::Resume() {
  std::lock_guard lock(mutex_);
  if (started_)
    return;
  started_ = true;
  // started_ is checked and set under the lock, so a second Resume returns without making another
  // thread.
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A thread's failure ends the thread; Execute is expected to report its own errors.
    FatalException = std::current_exception();
  }
  if (OnTerminate)
    Synchronize([this] { OnTerminate(this); });
  bool freeSelf = false;
  {
    // finished_ and FreeOnTerminate are handled under one lock. A self-freeing thread detaches its
    // std::thread here, so the destructor that follows finds nothing joinable.
    std::lock_guard lock(mutex_);
    finished_ = true;
    freeSelf = FreeOnTerminate;
    if (freeSelf && thread_.joinable())
      thread_.detach();
  }
  finishedSignal_.notify_all();
  if (freeSelf)
    delete this;
}

// On a thread that never started, WaitFor returns ReturnValue at once. Otherwise it waits for
// finished_, takes the std::thread out under the lock and joins it outside the lock, unless
// WaitFor runs on the worker itself.
int TThread::WaitFor() {
  std::unique_lock lock(mutex_);
  if (!started_)
    return ReturnValue;
  finishedSignal_.wait(lock, [this] { return finished_; });
  std::thread worker = std::move(thread_);
  lock.unlock();
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
    worker.join();
  return ReturnValue;
}

bool TThread::Suspended() const {
  std::lock_guard lock(mutex_);
  return !started_;
}

bool TThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TThread::Synchronize(const std::function<void()>& method) {
  // The hook is copied under hookMutex and called outside it, so the lock is not held while the
  // method runs. With no hook set, the method runs on the calling thread.
  std::function<void(const std::function<void()>&)> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = synchronizeHook;
  }
  if (hook)
    hook(method);
  else
    method();
}

void TThread::SetSynchronizeHook(std::function<void(const std::function<void()>&)> hook) {
  std::lock_guard lock(hookMutex);
  synchronizeHook = std::move(hook);
}
