#include "base/SlabMemory.h"

#include <new>

namespace cant::slab_memory {

void* TakeSlab(std::size_t bytes) {
  bytes = (bytes + 15) & ~std::size_t(15);
  if (bytes == 0 || bytes > kLargestSlab) throw std::bad_alloc();
  static HugePageRegions* regions = new HugePageRegions(8 * kHugePage);  // never destroyed: slabs outlive every static
  return regions->Cut(bytes, 16);
}

}  // namespace cant::slab_memory
