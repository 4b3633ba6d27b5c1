#pragma once
// Memory of the track events: blocks in steps of 16 bytes up to 1 KB, cut from slabs and
// kept on free lists of the thread that frees them, so that making and freeing an event
// takes no lock and no trip through the general heap. A song of a hundred thousand notes
// makes and frees some hundreds of thousands of events at once.
//
// Blocks freed on a thread go to that thread's lists; when a thread ends, its lists and
// the rest of its slab go to a shared list that threads take from when their own lists
// are empty. The blocks are never given back to the general heap (the pool does not
// shrink). Builds with the address sanitizer (of all or of some libraries) use the general
// heap, so that it checks every event.
#include <cstddef>
#include <list>

#include "BuildConfig.h"

#if CANT_SOME_LIBS_SANITIZED || defined(__SANITIZE_ADDRESS__)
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
namespace detail {
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024;
struct FreeBlock {
  FreeBlock* next;
};
// The calling thread's free lists, one per size class of kGrain bytes; null before the
// thread's first block and after the thread has given its blocks away.
extern thread_local constinit FreeBlock** t_free;
void* AllocateSlow(std::size_t size);
void ReleaseSlow(void* block, std::size_t size) noexcept;
}  // namespace detail

// The common cases (a block of the thread's lists taken or given back) inline; the rest
// (a new thread, an empty list, a size outside the pool) out of line.
inline void* Allocate(std::size_t size) {
  if (size - 1 < detail::kLargest) {
    if (detail::FreeBlock** lists = detail::t_free) {
      const std::size_t index = (size - 1) / detail::kGrain;
      if (detail::FreeBlock* head = lists[index]) {
        lists[index] = head->next;
        return head;
      }
    }
  }
  return detail::AllocateSlow(size);
}

inline void Release(void* block, std::size_t size) noexcept {
  if (block && size - 1 < detail::kLargest) {
    if (detail::FreeBlock** lists = detail::t_free) {
      auto* b = static_cast<detail::FreeBlock*>(block);
      const std::size_t index = (size - 1) / detail::kGrain;
      b->next = lists[index];
      lists[index] = b;
      return;
    }
  }
  detail::ReleaseSlow(block, size);
}

// Gives back many blocks in a row (a measure dropping its events) with the thread's lists
// looked up once: they stay the thread's own until it ends.
class Releaser {
 public:
  void operator()(void* block, std::size_t size) noexcept {
    if (m_lists && block && size - 1 < detail::kLargest) {
      auto* b = static_cast<detail::FreeBlock*>(block);
      const std::size_t index = (size - 1) / detail::kGrain;
      b->next = m_lists[index];
      m_lists[index] = b;
      return;
    }
    Release(block, size);
  }

 private:
  detail::FreeBlock** m_lists = detail::t_free;
};
#else
void* Allocate(std::size_t size);
void Release(void* block, std::size_t size) noexcept;
class Releaser {
 public:
  void operator()(void* block, std::size_t size) noexcept { Release(block, size); }
};
#endif
// True when blocks of `size` come from the pool (false in sanitizer builds).
bool Pooled(std::size_t size);

// An allocator of the same blocks, for the nodes of the measures' event lists (every
// event is listed in one).
template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { Release(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept { return true; }
};

}  // namespace cant::midi_blocks

class CMidiTrackEvent;
// The events of one measure, in event order.
using CMidiEventList = std::list<CMidiTrackEvent*, cant::midi_blocks::NodeAllocator<CMidiTrackEvent*>>;
