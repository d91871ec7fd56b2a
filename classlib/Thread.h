// Threads of the class library: a thread object whose Execute runs on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "classlib/Classes.h"

class TThread : public TObject {
public:
  // The thread waits until Resume (or Start) is called. Execute is virtual and the derived
  // object is complete only after its own constructor, so createSuspended false is treated as
  // true as well: call Resume once the object is built.
  explicit TThread(bool createSuspended);
  // Terminates and waits for a thread that is still running (not for FreeOnTerminate ones:
  // those delete themselves on their own thread after Execute and OnTerminate).
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Start() { Resume(); }
  // Sets Terminated; Execute is expected to look at it and return.
  void Terminate() { terminated_ = true; }
  // Waits for Execute to return and answers ReturnValue. Not for FreeOnTerminate threads.
  int WaitFor();

  bool Terminated() const { return terminated_; }
  bool Suspended() const;
  bool Finished() const;

  bool FreeOnTerminate = false;
  // What Execute let escape (null when it returned): the thread ends there, so a thread that
  // must report its end catches its own failures; this keeps the failure for whoever asks.
  std::exception_ptr FatalException;
  // Called after Execute through Synchronize (on the user-interface thread when it runs a loop).
  TNotifyEvent OnTerminate;

  // Runs method on the user-interface thread and waits for it; without a user-interface
  // loop (no hook installed) it runs on the calling thread.
  static void Synchronize(const std::function<void()>& method);
  // The application installs how Synchronize reaches its user-interface thread.
  static void SetSynchronizeHook(std::function<void(const std::function<void()>&)> hook);

protected:
  virtual void Execute() = 0;
  int ReturnValue = 0;

private:
  void Run();

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable finishedSignal_;
  std::atomic<bool> terminated_{false};
  bool started_ = false;
  bool finished_ = false;
};
