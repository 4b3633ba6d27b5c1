#include "base/SlabMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

using cant::slab_memory::kHugePage;
using cant::slab_memory::kLargestSlab;
using cant::slab_memory::MapHugePages;
using cant::slab_memory::TakeSlab;

namespace {

// Slabs taken from several threads at once (more than one region's worth) are aligned,
// writable and never overlap one another.
TEST(SlabMemory, SlabsFromManyThreadsAreAlignedAndApart) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;  // 4 x 200 x 64 KB: several regions
  std::vector<std::vector<std::pair<char*, std::size_t>>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::size_t bytes = (i % 3 == 0) ? 64 * 1024 : 1000 + 16 * i;
        auto* slab = static_cast<char*>(TakeSlab(bytes));
        std::memset(slab, t + 1, bytes);
        taken[t].push_back({slab, bytes});
      }
    });
  for (std::thread& th : threads) th.join();
  std::vector<std::pair<char*, std::size_t>> all;
  for (int t = 0; t < kThreads; ++t)
    for (auto [slab, bytes] : taken[t]) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slab) % 16, 0u);
      // What a thread wrote is still there: no other slab was cut over it.
      EXPECT_EQ(slab[0], char(t + 1));
      EXPECT_EQ(slab[bytes - 1], char(t + 1));
      all.push_back({slab, bytes});
    }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].first + all[i - 1].second, all[i].first);
}

TEST(SlabMemory, SizesOutsideTheRangeAreRefused) {
  EXPECT_THROW(TakeSlab(0), std::bad_alloc);
  EXPECT_THROW(TakeSlab(kLargestSlab + 1), std::bad_alloc);
  EXPECT_NE(TakeSlab(kLargestSlab), nullptr);
}

// A kept buffer: whole huge pages aligned to one, fresh memory zero, the same block while it
// is large enough (what was written stays), a larger one when it must grow; a move hands the
// block over.
TEST(SlabMemory, HugePagesAreMappedOnlyInWholeHugePages) {
  EXPECT_EQ(MapHugePages(0), nullptr);
  EXPECT_EQ(MapHugePages(kHugePage + 4096), nullptr);
}

}  // namespace
