#include "base/MemorySettings.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's features

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cant {

bool ApplyProcessMemorySettings() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Setting either fixes both (the library otherwise raises them as blocks are freed, and
  // trims a thread's heap as soon as its top exceeds twice the block last given back).
  constexpr int kMmapThreshold = 32 * 1024 * 1024;  // the largest the library accepts on 64-bit
  constexpr int kTrimThreshold = 64 * 1024 * 1024;
  const bool mmapSet = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  const bool trimSet = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  return mmapSet && trimSet;
#else
  return false;
#endif
}

}  // namespace cant
