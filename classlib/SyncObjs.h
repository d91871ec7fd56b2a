// The critical section object: recursive; Acquire/Enter and Release/Leave are the same pairs.
#pragma once

#include <mutex>

#include "classlib/System.h"

class TCriticalSection : public TObject {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return mutex_.try_lock(); }

private:
  std::recursive_mutex mutex_;
};
