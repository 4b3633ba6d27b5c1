#include "midi/events/EventBlocks.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

namespace cant::midi_blocks {

#if CANT_MIDI_EVENT_POOL
namespace detail {
thread_local constinit FreeBlock** t_free = nullptr;
}  // namespace detail

namespace {

using detail::FreeBlock;
using detail::kGrain;
using detail::kLargest;
constexpr std::size_t kClasses = kLargest / kGrain;
constexpr std::size_t kSlabBytes = 64 * 1024;
static_assert(alignof(std::max_align_t) <= kGrain);

// Blocks of threads that have ended, per size class; taken whole by the next thread whose
// own list of that class is empty. `any` tells, without the lock, whether a class holds
// blocks at all (almost always not: threads that make events rarely end).
struct SharedLists {
  std::mutex lock;
  FreeBlock* free[kClasses] = {};
  std::atomic<bool> any[kClasses] = {};
};
SharedLists& Shared() {
  static SharedLists* shared = new SharedLists;  // never destroyed: blocks outlive statics
  return *shared;
}

void Push(FreeBlock*& head, void* block) {
  auto* b = static_cast<FreeBlock*>(block);
  b->next = head;
  head = b;
}

// The shared blocks of a class, taken whole; null when there are none.
FreeBlock* TakeShared(std::size_t index) {
  SharedLists& shared = Shared();
  if (!shared.any[index].load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> hold(shared.lock);
  FreeBlock* head = shared.free[index];
  shared.free[index] = nullptr;
  shared.any[index].store(false, std::memory_order_release);
  return head;
}

[[gnu::noinline]] void PushShared(std::size_t index, FreeBlock* first, FreeBlock* last) {
  SharedLists& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  last->next = shared.free[index];
  shared.free[index] = first;
  shared.any[index].store(true, std::memory_order_release);
}

struct ThreadBlocks {
  FreeBlock* free[kClasses] = {};
  char* cursor = nullptr;
  char* end = nullptr;

  ~ThreadBlocks();

  // For a class whose own list is empty: the shared blocks, or a new one from the slab.
  // (Only the out-of-line path comes here; the common path is inline in the header.)
  void* Refill(std::size_t index) {
    if (FreeBlock* head = TakeShared(index)) {
      free[index] = head->next;
      return head;
    }
    const std::size_t block = (index + 1) * kGrain;
    if (static_cast<std::size_t>(end - cursor) < block) {
      // What is left of the old slab (less than one block of this size) goes to the lists
      // of the classes it fits.
      Scatter();
      cursor = static_cast<char*>(::operator new(kSlabBytes));
      end = cursor + kSlabBytes;
    }
    void* result = cursor;
    cursor += block;
    return result;
  }

  // The rest of the slab cut into the largest blocks that fit.
  void Scatter() {
    while (static_cast<std::size_t>(end - cursor) >= kGrain) {
      const std::size_t rest = static_cast<std::size_t>(end - cursor);
      const std::size_t index = (rest >= kLargest ? kLargest : rest) / kGrain - 1;
      Push(free[index], cursor);
      cursor += (index + 1) * kGrain;
    }
    cursor = end = nullptr;
  }
};

// The thread's lists: a plain pointer (no guard on each use) to an object made on the
// thread's first event, and a mark set once the thread has given its blocks away.
thread_local ThreadBlocks* t_blocks = nullptr;
thread_local bool t_threadBlocksGone = false;

ThreadBlocks::~ThreadBlocks() {
  t_threadBlocksGone = true;
  t_blocks = nullptr;
  detail::t_free = nullptr;
  Scatter();
  for (std::size_t i = 0; i < kClasses; ++i) {
    FreeBlock* first = free[i];
    if (!first) continue;
    FreeBlock* last = first;
    while (last->next) last = last->next;
    PushShared(i, first, last);
    free[i] = nullptr;
  }
}

[[gnu::noinline]] ThreadBlocks* MakeBlocks() {
  if (t_threadBlocksGone) return nullptr;
  thread_local ThreadBlocks blocks;
  t_blocks = &blocks;
  detail::t_free = blocks.free;
  return &blocks;
}

// The thread is ending or has ended: shared blocks, or the general heap.
[[gnu::noinline]] void* AllocateShared(std::size_t index) {
  SharedLists& shared = Shared();
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (FreeBlock* head = shared.free[index]) {
      shared.free[index] = head->next;
      if (!head->next) shared.any[index].store(false, std::memory_order_release);
      return head;
    }
  }
  return ::operator new((index + 1) * kGrain);
}

bool IsPooled(std::size_t size) { return size - 1 < kLargest; }  // 1..kLargest

}  // namespace

bool Pooled(std::size_t size) { return IsPooled(size); }

void* detail::AllocateSlow(std::size_t size) {
  if (!IsPooled(size)) return ::operator new(size);
  const std::size_t index = (size - 1) / kGrain;
  ThreadBlocks* blocks = t_blocks;
  if (!blocks) {
    blocks = MakeBlocks();
    if (!blocks) return AllocateShared(index);
  }
  if (FreeBlock* head = blocks->free[index]) {
    blocks->free[index] = head->next;
    return head;
  }
  return blocks->Refill(index);
}

void detail::ReleaseSlow(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!IsPooled(size)) {
    ::operator delete(block);
    return;
  }
  const std::size_t index = (size - 1) / kGrain;
  ThreadBlocks* blocks = t_blocks;
  if (!blocks) blocks = MakeBlocks();
  if (blocks) {
    Push(blocks->free[index], block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = nullptr;
  PushShared(index, b, b);
}

#else

bool Pooled(std::size_t) { return false; }
void* Allocate(std::size_t size) { return ::operator new(size); }
void Release(void* block, std::size_t) noexcept { ::operator delete(block); }

#endif

}  // namespace cant::midi_blocks
