#include "midi/events/EventBlocks.h"

#include <cstddef>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define CANT_MIDI_EVENT_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CANT_MIDI_EVENT_POOL 0
#endif
#endif
#ifndef CANT_MIDI_EVENT_POOL
#define CANT_MIDI_EVENT_POOL 1
#endif

namespace cant::midi_blocks {

#if CANT_MIDI_EVENT_POOL
namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGrain;
constexpr std::size_t kSlabBytes = 64 * 1024;
static_assert(alignof(std::max_align_t) <= kGrain);

struct FreeBlock {
  FreeBlock* next;
};

// Blocks of threads that have ended, per size class; taken whole by the next thread whose
// own list of that class is empty.
struct SharedLists {
  std::mutex lock;
  FreeBlock* free[kClasses] = {};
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

struct ThreadBlocks {
  FreeBlock* free[kClasses] = {};
  char* cursor = nullptr;
  char* end = nullptr;

  ~ThreadBlocks();

  void* Allocate(std::size_t index) {
    if (FreeBlock* head = free[index]) {
      free[index] = head->next;
      return head;
    }
    {
      SharedLists& shared = Shared();
      std::lock_guard<std::mutex> hold(shared.lock);
      if (FreeBlock* head = shared.free[index]) {
        shared.free[index] = nullptr;
        free[index] = head->next;
        return head;
      }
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

thread_local bool t_threadBlocksGone = false;

ThreadBlocks::~ThreadBlocks() {
  t_threadBlocksGone = true;
  Scatter();
  SharedLists& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  for (std::size_t i = 0; i < kClasses; ++i) {
    while (FreeBlock* head = free[i]) {
      free[i] = head->next;
      Push(shared.free[i], head);
    }
  }
}

ThreadBlocks* Blocks() {
  if (t_threadBlocksGone) return nullptr;
  thread_local ThreadBlocks blocks;
  return &blocks;
}

}  // namespace

bool Pooled(std::size_t size) { return size != 0 && size <= kLargest; }

void* Allocate(std::size_t size) {
  if (!Pooled(size)) return ::operator new(size);
  const std::size_t index = (size - 1) / kGrain;
  if (ThreadBlocks* blocks = Blocks()) return blocks->Allocate(index);
  // The thread is ending: its blocks have gone to the shared lists already.
  SharedLists& shared = Shared();
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (FreeBlock* head = shared.free[index]) {
      shared.free[index] = head->next;
      return head;
    }
  }
  return ::operator new((index + 1) * kGrain);
}

void Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (!Pooled(size)) {
    ::operator delete(block);
    return;
  }
  const std::size_t index = (size - 1) / kGrain;
  if (ThreadBlocks* blocks = Blocks()) {
    Push(blocks->free[index], block);
    return;
  }
  SharedLists& shared = Shared();
  std::lock_guard<std::mutex> hold(shared.lock);
  Push(shared.free[index], block);
}

#else

bool Pooled(std::size_t) { return false; }
void* Allocate(std::size_t size) { return ::operator new(size); }
void Release(void* block, std::size_t) noexcept { ::operator delete(block); }

#endif

}  // namespace cant::midi_blocks
