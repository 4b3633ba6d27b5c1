#pragma once
// Memory for the slabs that object pools cut their blocks from. Slabs come from large
// regions that the kernel is asked to back with huge pages, so that filling a pool touches
// one page every 2 MB instead of one every 4 KB (a fault on a fresh page is the dearest part
// of making hundreds of thousands of small objects). Slabs are never given back, as the
// pools never shrink.
#include <cstddef>

namespace cant::slab_memory {

// A slab of `bytes` (at most kLargestSlab), aligned to 16 bytes; thread-safe. Throws
// std::bad_alloc when no memory is left.
void* TakeSlab(std::size_t bytes);

constexpr std::size_t kLargestSlab = 1024 * 1024;

}  // namespace cant::slab_memory
