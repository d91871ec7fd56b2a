// The process-wide list of the engine's per-thread caches and each thread's pointers into it.
#include "archive/ZEThreadCache.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr int kKinds = int(TZEThreadCacheKind::Count);

// Plain pointers only: nothing here needs a destructor when the thread ends.
thread_local TZEThreadCacheBase* slots[kKinds] = {};

struct TCacheList {
  std::mutex Mutex;
  std::vector<std::unique_ptr<TZEThreadCacheBase>> Caches;
};

TCacheList& Caches() {
  static TCacheList* list = new TCacheList; // never destroyed: threads may outlive static destruction
  return *list;
}

} // namespace

namespace zecache {

TZEThreadCacheBase*& Slot(TZEThreadCacheKind kind) { return slots[int(kind)]; }

TZEThreadCacheBase* Adopt(std::unique_ptr<TZEThreadCacheBase> cache) {
  TCacheList& list = Caches();
  std::lock_guard lock(list.Mutex);
  list.Caches.push_back(std::move(cache));
  return list.Caches.back().get();
}

} // namespace zecache

void ReleaseThreadCaches() {
  TCacheList& list = Caches();
  for (TZEThreadCacheBase*& slot : slots) {
    if (!slot)
      continue;
    std::unique_ptr<TZEThreadCacheBase> mine;
    {
      std::lock_guard lock(list.Mutex);
      auto it = std::find_if(list.Caches.begin(), list.Caches.end(),
                             [&](const std::unique_ptr<TZEThreadCacheBase>& c) { return c.get() == slot; });
      if (it != list.Caches.end()) {
        mine = std::move(*it);
        list.Caches.erase(it);
      }
    }
    slot = nullptr;
  }
}
