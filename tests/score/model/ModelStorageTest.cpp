// The storage under the score objects: the block pool (per-thread blocks over shared lists)
// and the inline pointer list of a stem's notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "score/model/BlockPool.h"
#include "score/model/InlineList.h"

namespace {

struct TestPoolTag;
using Pool = score_model::CBlockPool<TestPoolTag>;

struct Block {
  void* at;
  size_t size;
  uint8_t mark;
};

void Fill(const Block& b) { std::memset(b.at, b.mark, b.size); }

bool Intact(const Block& b) {
  const auto* bytes = static_cast<const uint8_t*>(b.at);
  return std::all_of(bytes, bytes + b.size, [&](uint8_t v) { return v == b.mark; });
}

// Sizes on both sides of grain edges, up to the largest block.
constexpr size_t kSizes[] = {1, 16, 17, 40, 320, 408, 528, 1024};

}  // namespace

// Threads take blocks of many sizes, each thread frees another thread's blocks, and threads
// end while holding freed blocks and the rest of their runs: no block is handed out twice while
// it is in use, every block keeps its bytes, and the count of bytes in use returns to where it
// was (also for a block freed while the thread's storage is being torn down).
TEST(BlockPool, ThreadsTakeAndGiveBackBlocksWithoutSharingOne) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2500;
  const size_t before = Pool::InUse();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::vector<Block>> taken(kThreads);
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < kPerThread; ++i) {
            const size_t size = kSizes[size_t(i + t) % std::size(kSizes)];
            Block b{Pool::Allocate(size), size, uint8_t(t * 61 + i)};
            Fill(b);
            taken[size_t(t)].push_back(b);
            // Some go back at once, so that freed and fresh blocks mix.
            if (i % 5 == 4) {
              const Block back = taken[size_t(t)][size_t(i / 2)];
              if (back.at) {
                ASSERT_TRUE(Intact(back));
                Pool::Release(back.at, back.size);
                taken[size_t(t)][size_t(i / 2)].at = nullptr;
              }
            }
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
    }
    std::set<uintptr_t> starts;
    size_t live = 0;
    for (const auto& blocks : taken) {
      for (const Block& b : blocks) {
        if (!b.at) continue;
        ++live;
        EXPECT_TRUE(Intact(b));
        starts.insert(reinterpret_cast<uintptr_t>(b.at));
      }
    }
    EXPECT_EQ(starts.size(), live);
    // No two live blocks overlap.
    std::vector<std::pair<uintptr_t, size_t>> spans;
    for (const auto& blocks : taken)
      for (const Block& b : blocks)
        if (b.at) spans.emplace_back(reinterpret_cast<uintptr_t>(b.at), Pool::BlockBytes(b.size));
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) ASSERT_GE(spans[i].first, spans[i - 1].first + spans[i - 1].second);

    // Each thread frees the next thread's blocks; the last block of each is freed by a
    // thread-local object that outlives the pool's own thread storage.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        struct LateRelease {
          Block block{};
          ~LateRelease() {
            if (block.at) Pool::Release(block.at, block.size);
          }
        };
        // Made before the thread's first block, so torn down after the pool's thread storage.
        static thread_local LateRelease late;
        late.block = Block{};
        auto& blocks = taken[size_t((t + 1) % kThreads)];
        for (size_t i = 0; i < blocks.size(); ++i) {
          if (!blocks[i].at) continue;
          ASSERT_TRUE(Intact(blocks[i]));
          if (i + 1 == blocks.size()) {
            late.block = blocks[i];
            continue;
          }
          Pool::Release(blocks[i].at, blocks[i].size);
          // A thread keeps fewer than twice a batch of freed blocks of one size (beside at
          // most a batch not yet cut from its run).
          EXPECT_LT(Pool::HeldByThisThread(blocks[i].size), 3 * Pool::kBatch);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(Pool::InUse(), before);
  }
}

// The stem's note list keeps two pointers inside and moves longer lists to the heap: adding,
// inserting and erasing across that edge, copying, moving and swapping either kind keep the
// order a std::vector keeps.
TEST(InlineList, KeepsTheOrderOfAVectorAcrossTheInlineEdge) {
  using List = CInlineList<int*, 2>;
  int pool[64];
  for (const size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5), size_t(40)}) {
    SCOPED_TRACE(count);
    List list;
    std::vector<int*> expected;
    for (size_t i = 0; i < count; ++i) {
      list.push_back(&pool[i]);
      expected.push_back(&pool[i]);
    }
    EXPECT_EQ(list, expected);
    EXPECT_EQ(std::vector<int*>(list), expected);

    // Insert at the front, the middle and the end, then erase from the middle and the front.
    list.insert(list.begin(), &pool[50]);
    expected.insert(expected.begin(), &pool[50]);
    list.insert(list.begin() + list.size() / 2, &pool[51]);
    expected.insert(expected.begin() + expected.size() / 2, &pool[51]);
    list.insert(list.end(), &pool[52]);
    expected.insert(expected.end(), &pool[52]);
    EXPECT_EQ(list, expected);
    list.erase(list.begin() + 1, list.begin() + 1 + list.size() / 3);
    expected.erase(expected.begin() + 1, expected.begin() + 1 + expected.size() / 3);
    list.erase(list.begin());
    expected.erase(expected.begin());
    EXPECT_EQ(list, expected);
    list.erase(std::remove(list.begin(), list.end(), &pool[52]), list.end());
    expected.erase(std::remove(expected.begin(), expected.end(), &pool[52]), expected.end());
    EXPECT_EQ(list, expected);

    List copy(list);
    EXPECT_EQ(copy, expected);
    List moved(std::move(copy));
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(copy.empty());
    List other{&pool[60], &pool[61], &pool[62]};
    other.swap(moved);
    EXPECT_EQ(other, expected);
    EXPECT_EQ(moved, (std::vector<int*>{&pool[60], &pool[61], &pool[62]}));
    moved = other;
    EXPECT_EQ(moved, expected);
    if (!expected.empty()) {
      EXPECT_EQ(list.front(), expected.front());
      EXPECT_EQ(list.back(), expected.back());
      EXPECT_EQ(*list.rbegin(), expected.back());
    }
    EXPECT_THROW(list.at(list.size()), std::out_of_range);
  }
}
