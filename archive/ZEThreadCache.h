// The engine's per-thread working state kept between entries (deflate and inflate streams,
// read buffers). Each thread holds only plain pointers to it: with emulated thread-local
// storage (the mingw-w64 run time) a thread's storage is freed before the destructors of its
// thread_local objects run, so such destructors would work on freed memory when the thread
// ends. The objects belong to a process-wide list instead, and a thread that did archive work
// gives its own back with ReleaseThreadCaches before it ends; a thread that does not keeps them
// listed until the program ends.
#pragma once

#include <memory>

enum class TZEThreadCacheKind { Deflate, Inflate, Input, Count };

struct TZEThreadCacheBase {
  virtual ~TZEThreadCacheBase() = default;
};

namespace zecache {
// The calling thread's pointer for one kind of cache (null until first use).
TZEThreadCacheBase*& Slot(TZEThreadCacheKind kind);
// Lists the cache for the program's life (or until its thread releases it).
TZEThreadCacheBase* Adopt(std::unique_ptr<TZEThreadCacheBase> cache);
} // namespace zecache

// The calling thread's cache of that kind, made on first use. T derives from
// TZEThreadCacheBase; one kind always holds the same T.
template <typename T>
T& ThreadCache(TZEThreadCacheKind kind) {
  TZEThreadCacheBase*& slot = zecache::Slot(kind);
  if (!slot)
    slot = zecache::Adopt(std::make_unique<T>());
  return static_cast<T&>(*slot);
}

// Frees the calling thread's caches; the next archive work on the thread makes new ones.
void ReleaseThreadCaches();
