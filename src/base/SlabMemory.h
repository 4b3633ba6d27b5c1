#pragma once
// Memory for the slabs that object pools cut their blocks from. Slabs come from large
// regions that the kernel is asked to back with huge pages, so that filling a pool touches
// one page every 2 MB instead of one every 4 KB (a fault on a fresh page is the dearest part
// of making hundreds of thousands of small objects). Slabs are never given back, as the
// pools never shrink.
//
// Also here, header-only so that the plain C++ layers can use them without linking this
// library: huge-page regions that pieces are cut from (HugePageRegions).
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace cant::slab_memory {

// A slab of `bytes` (at most kLargestSlab), aligned to 16 bytes; thread-safe. Throws
// std::bad_alloc when no memory is left.
void* TakeSlab(std::size_t bytes);

constexpr std::size_t kLargestSlab = 1024 * 1024;

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// `bytes` (a multiple of kHugePage) of fresh memory aligned to a huge page and advised for
// huge pages; null when the system gives no such mapping. Give it back with UnmapHugePages.
inline void* MapHugePages(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes % kHugePage != 0 || bytes > (std::size_t(1) << 40)) return nullptr;
  const std::size_t asked = bytes + kHugePage;
  void* raw = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  // Give back the unaligned ends.
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + asked - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

inline void UnmapHugePages(void* pages, std::size_t bytes) noexcept {
  if (pages && bytes) munmap(pages, bytes);
}

// Pieces cut one after another from regions of `regionBytes` of huge pages (each region
// aligned to a huge page); pieces are never given back, and the rest of a region too small for
// the next piece is given up. Thread-safe. When the system gives no huge-page mapping, the
// piece comes from operator new. A piece is aligned to `align` when every piece of this cutter
// is a multiple of it (and `align` divides kHugePage).
class HugePageRegions {
 public:
  explicit HugePageRegions(std::size_t regionBytes) : regionBytes_(regionBytes) {}

  void* Cut(std::size_t bytes, std::size_t align) {
    std::lock_guard<std::mutex> hold(lock_);
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
      char* region = static_cast<char*>(MapHugePages(regionBytes_));
      if (!region) return ::operator new(bytes, std::align_val_t(align));
      cursor_ = region;
      end_ = region + regionBytes_;
    }
    void* piece = cursor_;
    cursor_ += bytes;
    return piece;
  }

 private:
  std::mutex lock_;
  const std::size_t regionBytes_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace cant::slab_memory
