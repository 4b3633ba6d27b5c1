#pragma once
// A pool of fixed-size blocks in steps of 16 bytes up to 1 KB, for objects that are made and
// freed by the hundred thousand (the score objects): each size has a free list, and new blocks
// are cut from slabs (base/SlabMemory.h) that are never given back.
//
// Every thread keeps blocks of its own for each size: it takes them from the shared lists
// kBatch at a time (a run cut from the slab, or freed blocks) and gives freed blocks back
// kBatch at a time once it holds twice that many, and all it holds when it ends. So the
// shared lock is taken once per kBatch blocks instead of twice per object, and a block freed
// by another thread than the one that took it is simply kept by the freeing thread. A thread
// that has ended (its thread-local storage being torn down) uses the shared lists under the
// lock, as every thread once did.
//
// `Tag` gives each pool its own state (the score objects' pool, a test's pool).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/SlabMemory.h"

namespace score_model {

template <class Tag>
class CBlockPool {
 public:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kLargest = 1024;
  static constexpr size_t kClasses = kLargest / kGrain;
  static constexpr size_t kSlabBytes = 64 * 1024;
  static constexpr uint32_t kBatch = 32;

  static bool Pooled(size_t size) { return size != 0 && size <= kLargest; }
  static constexpr size_t BlockBytes(size_t size) { return ((size - 1) / kGrain + 1) * kGrain; }

  // A block for an object of `size` bytes (1..kLargest).
  static void* Allocate(size_t size) {
    const size_t index = (size - 1) / kGrain;
    if (ThreadCache* cache = t_cache) {
      const size_t block = (index + 1) * kGrain;
      Local& local = cache->classes[index];
      if (FreeBlock* head = local.free) {
        local.free = head->next;
        --local.count;
        cache->Count(int64_t(block));
        return head;
      }
      if (local.cursor != local.end) {
        void* result = local.cursor;
        local.cursor += block;
        cache->Count(int64_t(block));
        return result;
      }
    }
    return AllocateSlow(index);
  }

  // Gives back a block that Allocate handed out for an object of `size` bytes.
  static void Release(void* block, size_t size) {
    const size_t index = (size - 1) / kGrain;
    if (ThreadCache* cache = t_cache) {
      Local& local = cache->classes[index];
      if (local.count + 1 < 2 * kBatch) {
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = local.free;
        local.free = freed;
        ++local.count;
        cache->Count(-int64_t((index + 1) * kGrain));
        return;
      }
    }
    ReleaseSlow(block, index);
  }

  // Bytes of the blocks handed out and not given back, over all threads.
  static size_t InUse() { return State().InUse(); }

  // Blocks that the calling thread holds for the given object size, free or not yet cut from
  // its run (tests).
  static size_t HeldByThisThread(size_t size) {
    const ThreadCache* cache = t_cache;
    if (!cache) return 0;
    const Local& local = cache->classes[(size - 1) / kGrain];
    return local.count + size_t(local.end - local.cursor) / BlockBytes(size);
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // A thread's blocks of one size: freed blocks, and the rest of a run cut from a slab.
  struct Local {
    FreeBlock* free = nullptr;
    uint32_t count = 0;
    char* cursor = nullptr;
    char* end = nullptr;
  };
  struct ThreadCache {
    Local classes[kClasses];
    // Bytes this thread took minus bytes it gave back (negative when it freed other threads'
    // objects). Written by its thread only; read by InUse.
    std::atomic<int64_t> inUse{0};
    void Count(int64_t bytes) { inUse.store(inUse.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed); }
  };
  struct SizeClass {
    FreeBlock* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
  };

  class Shared {
   public:
    void* AllocateShared(size_t index) {
      const size_t block = (index + 1) * kGrain;
      std::lock_guard<std::mutex> lock(m_lock);
      SizeClass& sizeClass = m_classes[index];
      void* result = sizeClass.free;
      if (result)
        sizeClass.free = sizeClass.free->next;
      else
        result = CutLocked(sizeClass, block, 1);
      m_retiredInUse += int64_t(block);
      return result;
    }

    void ReleaseShared(void* block, size_t index) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_retiredInUse -= int64_t((index + 1) * kGrain);
      PushLocked(m_classes[index], static_cast<FreeBlock*>(block));
    }

    // Up to kBatch freed blocks for the thread, or else a run of up to kBatch new ones.
    void Refill(Local& local, size_t index) {
      const size_t block = (index + 1) * kGrain;
      std::lock_guard<std::mutex> lock(m_lock);
      SizeClass& sizeClass = m_classes[index];
      if (FreeBlock* head = sizeClass.free) {
        FreeBlock* last = head;
        uint32_t taken = 1;
        for (; taken < kBatch && last->next; ++taken) last = last->next;
        sizeClass.free = last->next;
        last->next = local.free;
        local.free = head;
        local.count += taken;
        return;
      }
      const size_t room = size_t(sizeClass.end - sizeClass.cursor) / block;
      const size_t run = room == 0 ? kBatch : (room < kBatch ? room : kBatch);
      local.cursor = static_cast<char*>(CutLocked(sizeClass, block, run));
      local.end = local.cursor + run * block;
    }

    // The first `count` of the thread's freed blocks go back to the shared list.
    void GiveBack(Local& local, size_t index, uint32_t count) {
      FreeBlock* head = local.free;
      FreeBlock* last = head;
      for (uint32_t i = 1; i < count; ++i) last = last->next;
      local.free = last->next;
      local.count -= count;
      std::lock_guard<std::mutex> lock(m_lock);
      SizeClass& sizeClass = m_classes[index];
      last->next = sizeClass.free;
      sizeClass.free = head;
    }

    ThreadCache* Attach() {
      auto* cache = new ThreadCache;
      std::lock_guard<std::mutex> lock(m_lock);
      m_caches.push_back(cache);
      return cache;
    }

    // Everything the ending thread holds goes back; its count stays in the total.
    void Detach(ThreadCache* cache) {
      std::lock_guard<std::mutex> lock(m_lock);
      for (size_t index = 0; index < kClasses; ++index) {
        Local& local = cache->classes[index];
        SizeClass& sizeClass = m_classes[index];
        while (FreeBlock* head = local.free) {
          local.free = head->next;
          PushLocked(sizeClass, head);
        }
        const size_t block = (index + 1) * kGrain;
        for (; local.cursor != local.end; local.cursor += block)
          PushLocked(sizeClass, reinterpret_cast<FreeBlock*>(local.cursor));
      }
      m_retiredInUse += cache->inUse.load(std::memory_order_relaxed);
      for (size_t i = 0; i < m_caches.size(); ++i) {
        if (m_caches[i] != cache) continue;
        m_caches[i] = m_caches.back();
        m_caches.pop_back();
        break;
      }
      delete cache;
    }

    size_t InUse() {
      std::lock_guard<std::mutex> lock(m_lock);
      int64_t total = m_retiredInUse;
      for (const ThreadCache* cache : m_caches) total += cache->inUse.load(std::memory_order_relaxed);
      return size_t(total);
    }

   private:
    static void PushLocked(SizeClass& sizeClass, FreeBlock* block) {
      block->next = sizeClass.free;
      sizeClass.free = block;
    }
    // `count` consecutive blocks from the class's slab; a new slab when the rest is too small
    // (the rest, less than `count` blocks, is given up).
    static void* CutLocked(SizeClass& sizeClass, size_t block, size_t count) {
      if (size_t(sizeClass.end - sizeClass.cursor) < block * count) {
        sizeClass.cursor = static_cast<char*>(cant::slab_memory::TakeSlab(kSlabBytes));
        sizeClass.end = sizeClass.cursor + kSlabBytes;
      }
      void* result = sizeClass.cursor;
      sizeClass.cursor += block * count;
      return result;
    }

    std::mutex m_lock;
    SizeClass m_classes[kClasses];
    std::vector<ThreadCache*> m_caches;
    // Bytes counted by threads that have ended and by the shared path.
    int64_t m_retiredInUse = 0;
  };

  // Never destroyed: blocks may be given back after every static is gone.
  static Shared& State() {
    static Shared* state = new Shared;
    return *state;
  }

  // Returns the cache to the shared lists when the thread ends.
  struct Reaper {
    bool armed = false;
    ~Reaper() {
      ThreadCache* cache = t_cache;
      t_cache = nullptr;
      t_ended = true;
      if (cache) State().Detach(cache);
    }
  };

  // The thread has no cache yet (or is ending), or its blocks of this size ran out.
  [[gnu::noinline]] static void* AllocateSlow(size_t index) {
    ThreadCache* cache = t_cache ? t_cache : AttachThread();
    if (!cache) return State().AllocateShared(index);
    const size_t block = (index + 1) * kGrain;
    Local& local = cache->classes[index];
    if (!local.free && local.cursor == local.end) State().Refill(local, index);
    void* result;
    if (FreeBlock* head = local.free) {
      local.free = head->next;
      --local.count;
      result = head;
    } else {
      result = local.cursor;
      local.cursor += block;
    }
    cache->Count(int64_t(block));
    return result;
  }

  // The thread has no cache yet (or is ending), or it holds enough freed blocks of this size.
  [[gnu::noinline]] static void ReleaseSlow(void* block, size_t index) {
    ThreadCache* cache = t_cache ? t_cache : AttachThread();
    if (!cache) {
      State().ReleaseShared(block, index);
      return;
    }
    cache->Count(-int64_t((index + 1) * kGrain));
    Local& local = cache->classes[index];
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = local.free;
    local.free = freed;
    if (++local.count >= 2 * kBatch) State().GiveBack(local, index, kBatch);
  }

  // The calling thread's cache, made on its first block; null once the thread is ending.
  static ThreadCache* AttachThread() {
    if (t_ended) return nullptr;
    ThreadCache* cache = State().Attach();
    t_reaper.armed = true;  // makes the reaper, whose destructor runs when the thread ends
    t_cache = cache;
    return cache;
  }

  static inline thread_local ThreadCache* t_cache = nullptr;
  static inline thread_local bool t_ended = false;
  static inline thread_local Reaper t_reaper;
};

}  // namespace score_model
