#include "base/SlabMemory.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace cant::slab_memory {
namespace {

constexpr std::size_t kRegionBytes = 8 * kHugePage;

// A region of kRegionBytes aligned to a huge page, advised for huge pages; null when the
// system gives no such mapping.
char* MapRegion() { return static_cast<char*>(MapHugePages(kRegionBytes)); }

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
