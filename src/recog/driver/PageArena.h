#pragma once
// Memory that a recognition thread keeps from page to page for the tables of one page (the
// run tables and their encoders' scratch) and the page-sized blocks of its stave passes:
// whole huge pages, so that the thread's first page faults its tables in a huge page at a
// time instead of 4 KB at a time, and later pages find the memory already there. Blocks are
// cut one after another; giving back the last block cut makes its room the next block's,
// and the arena rewinds when every block is back (every page table is released when its
// page ends). A request that does not fit, or any request while no room was reserved, goes
// to the heap. One owner thread; not thread-safe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "base/SlabMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CANT_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CANT_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CANT_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define CANT_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace cant::recog {

class RecogPageArena {
 public:
  RecogPageArena() = default;
  RecogPageArena(const RecogPageArena&) = delete;
  RecogPageArena& operator=(const RecogPageArena&) = delete;
  // (Unmapped memory must leave no poisoned shadow behind for the next mapping there.)
  ~RecogPageArena() { Unpoison(); }

  // Makes room for at least `bytes`; only while no block is out (false otherwise, or when the
  // system gives no memory: requests then go to the heap). Room once made is kept.
  bool Reserve(std::size_t bytes) {
    if (blocksOut_ != 0) return false;
    if (bytes <= memory_.Capacity()) return true;
    Unpoison();
    try {
      memory_.Reserve(bytes);
    } catch (const std::bad_alloc&) {
      memory_.Free();
    }
    used_ = 0;
    // Under the address sanitizer a block is addressable only while it is out.
    if (memory_.Data()) CANT_ARENA_POISON(memory_.Data(), memory_.Capacity());
    return memory_.Capacity() >= bytes;
  }
  // A block of `bytes` aligned to `align` (a power of two up to 64), or nullptr when it does
  // not fit.
  void* Take(std::size_t bytes, std::size_t align) noexcept {
    char* base = static_cast<char*>(memory_.Data());
    if (!base || bytes == 0) return nullptr;
    const std::size_t start = (used_ + align - 1) & ~(align - 1);
    if (start > memory_.Capacity() || bytes > memory_.Capacity() - start) return nullptr;
    if (recentCount_ == kRecent) {  // the oldest is forgotten: giving it back leaves a hole
      std::copy(recent_ + 1, recent_ + kRecent, recent_);
      --recentCount_;
    }
    recent_[recentCount_++] = {start, used_, false};
    used_ = start + bytes;
    ++blocksOut_;
    CANT_ARENA_UNPOISON(base + start, bytes);
    return base + start;
  }
  // Gives back a block of `bytes` of this arena: true when `p` lies in it (nothing else to
  // do), false for a block from elsewhere. (A shortened block gives back what it kept.)
  bool Give(void* p, std::size_t bytes) noexcept {
    if (!Holds(p)) return false;
    for (std::size_t k = 0; k < shortCount_; ++k) {
      if (shortened_[k].block != p) continue;
      bytes = shortened_[k].kept;
      shortened_[k] = shortened_[--shortCount_];
      break;
    }
    CANT_ARENA_POISON(p, bytes);
    if (--blocksOut_ == 0) {
      used_ = 0;
      shortCount_ = 0;
      recentCount_ = 0;
      return true;
    }
    // The last blocks cut, once given back, are room for the next ones.
    const std::size_t start = static_cast<std::size_t>(static_cast<char*>(p) - static_cast<char*>(memory_.Data()));
    for (std::size_t k = recentCount_; k-- > 0;) {
      if (recent_[k].start != start || recent_[k].given) continue;
      recent_[k].given = true;
      break;
    }
    while (recentCount_ > 0 && recent_[recentCount_ - 1].given) used_ = recent_[--recentCount_].usedBefore;
    return true;
  }
  // Cuts the block `p` of `bytes`, the last one taken, to its first `keep` bytes: the next
  // block starts after them (a table reserved for the worst case gives back the room it did
  // not fill, so that what follows lies in memory it has touched). The block's owner must
  // not use more than `keep` bytes of it afterwards. False, with nothing done, for any other
  // block or when too many blocks are cut already.
  bool Shorten(void* p, std::size_t bytes, std::size_t keep) noexcept {
    if (!Holds(p) || keep > bytes || shortCount_ == kMaxShortened) return false;
    const std::size_t start = static_cast<std::size_t>(static_cast<char*>(p) - static_cast<char*>(memory_.Data()));
    if (start + bytes != used_) return false;
    used_ = start + keep;
    CANT_ARENA_POISON(static_cast<char*>(p) + keep, bytes - keep);
    shortened_[shortCount_++] = {p, keep};
    return true;
  }
  // Bytes from the arena's start to the end of its last block out.
  std::size_t Used() const { return used_; }
  bool Holds(const void* p) const noexcept {
    const auto* c = static_cast<const char*>(p);
    const auto* base = static_cast<const char*>(memory_.Data());
    return base && c >= base && c < base + memory_.Capacity();
  }
  std::size_t Capacity() const { return memory_.Capacity(); }
  std::size_t BlocksOut() const { return blocksOut_; }

 private:
  void Unpoison() noexcept {
    if (memory_.Data()) CANT_ARENA_UNPOISON(memory_.Data(), memory_.Capacity());
  }

  struct Shortened {
    void* block;
    std::size_t kept;
  };
  static constexpr std::size_t kMaxShortened = 4;
  // The blocks cut last, in order: where each starts, where the blocks before it ended, and
  // whether it is back.
  struct Recent {
    std::size_t start;
    std::size_t usedBefore;
    bool given;
  };
  static constexpr std::size_t kRecent = 16;

  cant::slab_memory::HugePageBuffer memory_;
  std::size_t used_ = 0;
  std::size_t blocksOut_ = 0;
  Shortened shortened_[kMaxShortened] = {};
  std::size_t shortCount_ = 0;
  Recent recent_[kRecent] = {};
  std::size_t recentCount_ = 0;
};

// The page arena of the recognition thread that calls (null when it has none): a thread's
// stave passes take their page-sized blocks (a stave's band sums, the records of stems
// evaluated ahead) from it, in memory the thread's pages have faulted in already, whether
// the stave is of its own page or lent. Set for a stretch of the thread's work by
// RecogThreadArenaScope.
inline RecogPageArena*& ThisThreadsPageArena() noexcept {
  static thread_local RecogPageArena* arena = nullptr;
  return arena;
}

class RecogThreadArenaScope {
 public:
  explicit RecogThreadArenaScope(RecogPageArena* arena) noexcept : before_(ThisThreadsPageArena()) {
    ThisThreadsPageArena() = arena;
  }
  ~RecogThreadArenaScope() { ThisThreadsPageArena() = before_; }
  RecogThreadArenaScope(const RecogThreadArenaScope&) = delete;
  RecogThreadArenaScope& operator=(const RecogThreadArenaScope&) = delete;

 private:
  RecogPageArena* before_;
};

// A block of a page arena given back when the holder goes (or on Give).
class RecogArenaBlock {
 public:
  RecogArenaBlock() = default;
  ~RecogArenaBlock() { Give(); }
  RecogArenaBlock(const RecogArenaBlock&) = delete;
  RecogArenaBlock& operator=(const RecogArenaBlock&) = delete;

  // `bytes` aligned to `align` from `arena` (null: none), or nullptr when it has no room;
  // a block held before is given back first.
  void* Take(RecogPageArena* arena, std::size_t bytes, std::size_t align) noexcept {
    Give();
    if (!arena) return nullptr;
    data_ = arena->Take(bytes, align);
    if (data_) {
      arena_ = arena;
      bytes_ = bytes;
    }
    return data_;
  }
  void Give() noexcept {
    if (arena_) arena_->Give(data_, bytes_);
    arena_ = nullptr;
    data_ = nullptr;
    bytes_ = 0;
  }
  void* Data() const { return data_; }

 private:
  RecogPageArena* arena_ = nullptr;
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// A container allocator drawing from a page arena (from the heap without one, or when the
// arena is full).
template <class T>
struct RecogArenaAllocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  RecogArenaAllocator() noexcept = default;
  explicit RecogArenaAllocator(RecogPageArena* a) noexcept : arena(a) {}
  template <class U>
  RecogArenaAllocator(const RecogArenaAllocator<U>& o) noexcept : arena(o.arena) {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    constexpr std::size_t align = alignof(T) < 16 ? 16 : alignof(T);
    if (arena)
      if (void* p = arena->Take(n * sizeof(T), align)) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena && arena->Give(p, n * sizeof(T))) return;
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const RecogArenaAllocator<U>& o) const noexcept {
    return arena == o.arena;
  }

  RecogPageArena* arena = nullptr;
};

// Deletes an object made in a page arena (MakeInArena) or with plain new.
template <class T>
struct RecogArenaDelete {
  RecogPageArena* arena = nullptr;
  void operator()(T* p) const noexcept {
    if (!p) return;
    if (arena && arena->Holds(p)) {
      p->~T();
      arena->Give(p, sizeof(T));
    } else {
      delete p;
    }
  }
};

// A value-initialised T in `arena`, or from the heap when it does not fit.
template <class T>
T* MakeInArena(RecogPageArena& arena) {
  if (void* p = arena.Take(sizeof(T), alignof(T) < 16 ? 16 : alignof(T))) {
    try {
      return new (p) T();
    } catch (...) {
      arena.Give(p, sizeof(T));
      throw;
    }
  }
  return new T();
}

}  // namespace cant::recog
