#include "base/SlabMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace cant::slab_memory {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kRegionBytes = 8 * kHugePage;

// A region of kRegionBytes aligned to a huge page, advised for huge pages; null when the
// system gives no such mapping.
char* MapRegion() {
  const std::size_t asked = kRegionBytes + kHugePage;
  void* raw = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  // Give back the unaligned ends.
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + asked - (aligned + kRegionBytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kRegionBytes), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), kRegionBytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<char*>(aligned);
}

struct Regions {
  std::mutex lock;
  char* cursor = nullptr;
  char* end = nullptr;
};

Regions& TheRegions() {
  static Regions* regions = new Regions;  // never destroyed: slabs outlive every static
  return *regions;
}

}  // namespace

void* TakeSlab(std::size_t bytes) {
  bytes = (bytes + 15) & ~std::size_t(15);
  if (bytes == 0 || bytes > kLargestSlab) throw std::bad_alloc();
  Regions& r = TheRegions();
  std::lock_guard<std::mutex> hold(r.lock);
  if (static_cast<std::size_t>(r.end - r.cursor) < bytes) {
    // The rest of the old region (less than one slab) is given up.
    char* region = MapRegion();
    if (!region) return ::operator new(bytes);
    r.cursor = region;
    r.end = region + kRegionBytes;
  }
  void* slab = r.cursor;
  r.cursor += bytes;
  return slab;
}

}  // namespace cant::slab_memory
