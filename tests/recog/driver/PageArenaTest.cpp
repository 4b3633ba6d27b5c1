#include "recog/driver/PageArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/RunTableTesting.h"
#include "recog/driver/TestPage.h"

namespace cant::recog {
namespace {

using test::TestPage;

TEST(PageArena, BlocksAreCutInOrderAndTheArenaRewindsWhenTheLastComesBack) {
  RecogPageArena arena;
  EXPECT_EQ(arena.Take(16, 16), nullptr) << "no room reserved";
  ASSERT_TRUE(arena.Reserve(100));
  ASSERT_GE(arena.Capacity(), 100u);
  char* a = static_cast<char*>(arena.Take(10, 16));
  char* b = static_cast<char*>(arena.Take(10, 64));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
  EXPECT_GE(b, a + 10);
  EXPECT_EQ(arena.Take(arena.Capacity(), 16), nullptr) << "more than is left";
  EXPECT_FALSE(arena.Reserve(arena.Capacity() + 1)) << "no growing while blocks are out";
  int elsewhere = 0;
  EXPECT_FALSE(arena.Give(&elsewhere, sizeof elsewhere));
  EXPECT_TRUE(arena.Give(a, 10));
  EXPECT_EQ(arena.BlocksOut(), 1u);
  char* c = static_cast<char*>(arena.Take(10, 16));
  EXPECT_GT(c, b) << "no rewinding while a block is out";
  EXPECT_EQ(arena.BlocksOut(), 2u);
  EXPECT_TRUE(arena.Give(b, 10));
  EXPECT_TRUE(arena.Give(c, 10));
  EXPECT_EQ(arena.BlocksOut(), 0u);
  EXPECT_EQ(arena.Take(10, 16), a) << "rewound";
}

// Giving back the last block cut while others are out makes its room the next block's (a
// stave's blocks taken and given back in turn reuse the same memory); giving back any other
// leaves a hole until every block is back. Also the block holder, and the thread's arena
// binding, which nests and is the thread's own.
TEST(PageArena, TheLastBlockGivenBackIsTheNextOnesRoom) {
  RecogPageArena arena;
  ASSERT_TRUE(arena.Reserve(4096));
  char* a = static_cast<char*>(arena.Take(100, 16));
  char* b = static_cast<char*>(arena.Take(300, 64));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const size_t afterB = arena.Used();
  EXPECT_EQ(afterB, static_cast<size_t>(b - a) + 300);
  for (int round = 0; round < 3; ++round) {
    char* c = static_cast<char*>(arena.Take(500, 64));
    char* d = static_cast<char*>(arena.Take(200, 16));
    ASSERT_EQ(c, b + 320) << round;
    ASSERT_EQ(d, c + 512) << round;
    EXPECT_TRUE(arena.Give(d, 200));
    EXPECT_EQ(arena.Used(), static_cast<size_t>(c - a) + 500) << round;
    EXPECT_TRUE(arena.Give(c, 500));
    EXPECT_EQ(arena.Used(), afterB) << round;
  }
  // Given back out of order: the room comes back once the later one is back too. A cut block
  // gives back its room as kept.
  char* c = static_cast<char*>(arena.Take(1000, 64));
  ASSERT_TRUE(arena.Shorten(c, 1000, 40));
  char* d = static_cast<char*>(arena.Take(8, 16));
  ASSERT_EQ(d, c + 48);
  EXPECT_TRUE(arena.Give(c, 1000));
  EXPECT_EQ(arena.Used(), static_cast<size_t>(d - a) + 8) << "a hole below the last block";
  EXPECT_TRUE(arena.Give(d, 8));
  EXPECT_EQ(arena.Used(), afterB);
  // The first block is a hole until the arena rewinds.
  EXPECT_TRUE(arena.Give(a, 100));
  EXPECT_EQ(arena.Used(), afterB);
  EXPECT_EQ(arena.Take(50, 64), b + 320);
  // Only the last sixteen blocks cut are remembered: giving back the ones before leaves holes.
  std::vector<char*> many;
  for (int i = 0; i < 20; ++i) many.push_back(static_cast<char*>(arena.Take(16, 16)));
  for (int i = 19; i >= 0; --i) EXPECT_TRUE(arena.Give(many[size_t(i)], 16));
  EXPECT_EQ(arena.Used(), static_cast<size_t>(many[4] - a)) << "rewound as far as the sixteen go";
  EXPECT_EQ(arena.BlocksOut(), 2u);
  {
    RecogArenaBlock held;
    EXPECT_EQ(held.Take(nullptr, 10, 16), nullptr) << "no arena";
    EXPECT_EQ(held.Take(&arena, arena.Capacity(), 16), nullptr) << "no room";
    void* p = held.Take(&arena, 64, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(held.Data(), p);
    EXPECT_EQ(arena.BlocksOut(), 3u);
    void* q = held.Take(&arena, 64, 64);
    EXPECT_EQ(q, p) << "the block held before goes back first";
    EXPECT_EQ(arena.BlocksOut(), 3u);
  }
  EXPECT_EQ(arena.BlocksOut(), 2u) << "the holder gave its block back";

  RecogPageArena other;
  EXPECT_EQ(ThisThreadsPageArena(), nullptr);
  {
    const RecogThreadArenaScope outer(&arena);
    EXPECT_EQ(ThisThreadsPageArena(), &arena);
    {
      const RecogThreadArenaScope inner(&other);
      EXPECT_EQ(ThisThreadsPageArena(), &other);
      std::thread([] { EXPECT_EQ(ThisThreadsPageArena(), nullptr); }).join();
    }
    EXPECT_EQ(ThisThreadsPageArena(), &arena);
  }
  EXPECT_EQ(ThisThreadsPageArena(), nullptr);
}

// Cutting a block: only the last block taken, never to more than it had; what follows starts
// after the part kept, and giving the cut block back touches only that part (under the
// address sanitizer the block after it stays usable).
TEST(PageArena, OnlyTheLastBlockIsCutAndItGivesBackWhatItKept) {
  RecogPageArena arena;
  ASSERT_TRUE(arena.Reserve(4096));
  char* a = static_cast<char*>(arena.Take(1000, 16));
  ASSERT_NE(a, nullptr);
  int elsewhere = 0;
  struct Case {
    void* block;
    size_t bytes, keep;
    bool cut;
  };
  for (const Case& k : {Case{&elsewhere, sizeof elsewhere, 0, false}, Case{a, 1000, 1001, false}, Case{a, 999, 10, false},
                        Case{a, 1000, 100, true}}) {
    EXPECT_EQ(arena.Shorten(k.block, k.bytes, k.keep), k.cut) << k.bytes << " " << k.keep;
  }
  EXPECT_EQ(arena.Used(), 100u) << "the first block, cut";
  char* b = static_cast<char*>(arena.Take(200, 16));
  ASSERT_EQ(b, a + 112) << "after the part kept, aligned";
  EXPECT_FALSE(arena.Shorten(a, 100, 50)) << "no longer the last block";
  std::fill(b, b + 200, 'b');
  EXPECT_TRUE(arena.Give(a, 1000));  // its bytes as taken: only the 100 kept go back
  std::fill(b, b + 200, 'c');
  EXPECT_EQ(b[199], 'c');
  // Up to four blocks cut at once; the arena forgets them when it rewinds.
  EXPECT_TRUE(arena.Shorten(b, 200, 20));
  std::vector<char*> cut;
  for (int i = 0; i < 3; ++i) {
    char* c = static_cast<char*>(arena.Take(64, 16));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(arena.Shorten(c, 64, 16)) << i;
    cut.push_back(c);
  }
  char* last = static_cast<char*>(arena.Take(64, 16));
  EXPECT_FALSE(arena.Shorten(last, 64, 16)) << "a fifth cut block";
  for (char* c : cut) {
    EXPECT_TRUE(arena.Give(c, 64));
  }
  EXPECT_TRUE(arena.Give(last, 64));
  EXPECT_TRUE(arena.Give(b, 200));
  EXPECT_EQ(arena.BlocksOut(), 0u);
  EXPECT_EQ(arena.Used(), 0u);
  char* again = static_cast<char*>(arena.Take(1000, 16));
  EXPECT_EQ(again, a) << "rewound";
  EXPECT_TRUE(arena.Shorten(again, 1000, 10)) << "the cut blocks were forgotten";
  EXPECT_TRUE(arena.Give(again, 1000));
}

// Memory the arena gives back to the system (growing, or going) is as usable to the next
// owner of those addresses as fresh memory (under the address sanitizer, blocks not out are
// poisoned: the poison must not outlive the mapping).
TEST(PageArena, MemoryGivenBackCarriesNothingToItsNextOwner) {
  for (const bool grow : {true, false}) {
    const size_t bytes = 2 * cant::slab_memory::kHugePage;
    {
      RecogPageArena arena;
      ASSERT_TRUE(arena.Reserve(bytes));
      if (grow) ASSERT_TRUE(arena.Reserve(4 * bytes));
    }
    for (int k = 0; k < 4; ++k) {
      cant::slab_memory::HugePageBuffer next;
      auto* p = static_cast<volatile char*>(next.Reserve(bytes));
      for (size_t i = 0; i < bytes; i += 64) p[i] = 1;
    }
  }
}

// Containers on an arena: what does not fit comes from the heap and goes back there, and
// growing past the arena keeps the contents.
TEST(PageArena, ContainersFallBackToTheHeapWhenTheArenaIsFull) {
  RecogPageArena arena;
  ASSERT_TRUE(arena.Reserve(1));
  const size_t room = arena.Capacity();
  std::vector<uint32_t, RecogArenaAllocator<uint32_t>> v{RecogArenaAllocator<uint32_t>(&arena)};
  for (uint32_t i = 0; i < room / 2; ++i) v.push_back(i);  // twice the arena's bytes
  EXPECT_FALSE(arena.Holds(v.data()));
  for (uint32_t i = 0; i < room / 2; ++i) ASSERT_EQ(v[i], i);
  v = decltype(v)(v.get_allocator());
  EXPECT_EQ(arena.BlocksOut(), 0u);
  v.reserve(8);
  EXPECT_TRUE(arena.Holds(v.data()));
}

// Tables encoded on an arena equal those encoded on the heap, also when the arena has no
// room left for them, and Release gives every block back.
TEST(PageArena, RunTablesOnAnArenaEqualThoseOnTheHeap) {
  std::mt19937 rng(7);
  TestPage page(301, 203);
  for (int y = 0; y < 203; ++y)
    for (int x = 0; x < 301; ++x) page.Set(x, y, rng() % 3 == 0);
  const RecogPageFormat format = page.Format();
  const int16_t sixth = 50, u = 4;
  for (const bool full : {false, true}) {
    RecogPageArena arena;
    ASSERT_TRUE(arena.Reserve(CRecogRunLengths::ArenaBytes(format)));
    void* filler = full ? arena.Take(arena.Capacity() - 1024, 16) : nullptr;
    CRecogRunLengths onArena(&format, &sixth, &u, &arena), onHeap(&format, &sixth, &u);
    ASSERT_TRUE(onArena.EncodePage(format, page.View().bits));
    ASSERT_TRUE(onHeap.EncodePage(format, page.View().bits));
    EXPECT_EQ(arena.Holds(onArena.Rows().Record(0)), !full);
    EXPECT_EQ(arena.Holds(onArena.Columns().Record(0)), !full);
    for (const auto table : {&CRecogRunLengths::Rows, &CRecogRunLengths::Columns}) {
      const RecogRunTable& a = (onArena.*table)();
      const RecogRunTable& b = (onHeap.*table)();
      ASSERT_EQ(a.LineCount(), b.LineCount());
      ASSERT_EQ(a.WordsUsed(), b.WordsUsed());
      for (int n = 0; n < a.LineCount(); ++n) {
        const uint16_t* ra = a.Record(n);
        const uint16_t* rb = b.Record(n);
        ASSERT_TRUE(std::equal(ra, ra + ra[0], rb, rb + rb[0])) << full << " line " << n;
      }
    }
    onArena.Release();
    EXPECT_EQ(arena.BlocksOut(), full ? 1u : 0u);
    if (filler) arena.Give(filler, arena.Capacity() - 1024);
    EXPECT_EQ(arena.BlocksOut(), 0u);
  }
}

using test::SameTable;

// The tables' words, reserved for the worst case, keep only the room they filled, so that
// what the page takes next lies right after them; encoding one table again (a page with more
// runs) while the other is out leaves the other as it was. Sparse pages (within the
// reservation) and dense ones (growing past it while encoding).
TEST(PageArena, RunTablesKeepOnlyTheRoomTheyFilled) {
  const int width = 301, height = 203;
  for (const int oneIn : {200, 3}) {
    std::mt19937 rng(oneIn);
    TestPage first(width, height), second(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        first.Set(x, y, rng() % oneIn == 0);
        second.Set(x, y, rng() % (oneIn * 2 / 3) == 0);  // more runs than the first
      }
    const RecogPageFormat format = first.Format();
    const int16_t sixth = 50, u = 4;
    RecogPageArena arena;
    ASSERT_TRUE(arena.Reserve(CRecogRunLengths::ArenaBytes(format)));
    CRecogRunLengths onArena(&format, &sixth, &u, &arena), heapFirst(&format, &sixth, &u), heapSecond(&format, &sixth, &u);
    ASSERT_TRUE(onArena.EncodePage(format, first.View().bits));
    ASSERT_TRUE(heapFirst.EncodePage(format, first.View().bits));
    ASSERT_TRUE(heapSecond.EncodePage(format, second.View().bits));
    EXPECT_TRUE(arena.Holds(onArena.Rows().Record(0)));
    EXPECT_TRUE(arena.Holds(onArena.Columns().Record(0)));
    EXPECT_TRUE(SameTable(onArena.Rows(), heapFirst.Rows())) << oneIn;
    EXPECT_TRUE(SameTable(onArena.Columns(), heapFirst.Columns())) << oneIn;
    if (oneIn == 200) {
      // (Filled words, both line indexes, the column encoder's 32 lists of a strip; each of
      // the 36 blocks aligned to 16 bytes.)
      const size_t columns = static_cast<size_t>(format.stride) * 8;
      const size_t filled = (onArena.Rows().WordsUsed() + onArena.Columns().WordsUsed()) * sizeof(uint16_t) +
                            (height + columns) * sizeof(int32_t) + 32 * (height + 2) * sizeof(uint16_t);
      EXPECT_LE(arena.Used(), filled + 36 * 16) << "the words' unfilled room given back";
      }
    // Blocks taken after the tables (the page's other tables) lie after what they filled.
    char* after = static_cast<char*>(arena.Take(4096, 64));
    ASSERT_NE(after, nullptr);
    std::fill(after, after + 4096, char(0x5A));
    ASSERT_EQ(onArena.EncodeRows(format, second.View().bits), heapSecond.Rows().WordsUsed());
    EXPECT_TRUE(SameTable(onArena.Rows(), heapSecond.Rows())) << oneIn;
    EXPECT_TRUE(SameTable(onArena.Columns(), heapFirst.Columns())) << oneIn;
    EXPECT_TRUE(std::all_of(after, after + 4096, [](char c) { return c == 0x5A; })) << oneIn;
    ASSERT_EQ(onArena.EncodeColumns(format, second.View().bits), heapSecond.Columns().WordsUsed());
    EXPECT_TRUE(SameTable(onArena.Columns(), heapSecond.Columns())) << oneIn;
    EXPECT_TRUE(SameTable(onArena.Rows(), heapSecond.Rows())) << oneIn;
    EXPECT_TRUE(std::all_of(after, after + 4096, [](char c) { return c == 0x5A; })) << oneIn;
    onArena.Release();
    EXPECT_TRUE(arena.Give(after, 4096));
    EXPECT_EQ(arena.BlocksOut(), 0u);
  }
}

// Staff detection that checks where the page's tables live.
struct WhereTablesLive : IRecogStaffDetection {
  int DetectStaves(CRecogPageContext& c) override {
    inArena = inArena && c.tableMemory.Holds(c.runLengths.Rows().Record(0)) &&
              c.tableMemory.Holds(c.runLengths.Columns().Record(0)) && c.tableMemory.Holds(c.staveTable) &&
              c.tableMemory.Holds(c.barlineTable.get()) && c.tableMemory.Holds(c.spaceBarlineTable.get());
    c.staveWork.assign(kStaveWorkBytes / 2, 1);
    inArena = inArena && c.tableMemory.Holds(c.staveWork.data());
    return 0;
  }
  bool inArena = true;
};

// A thread's page context keeps its tables' memory from page to page: every page's tables
// lie in it, each page gives all of it back, and it does not grow for pages of one size.
TEST(PageArena, EveryPageOfAThreadUsesTheSameTableMemory) {
  TestPage page(2480, 400);
  page.Fill(100, 100, 2300, 103);
  WhereTablesLive staves;
  RecogPageServices svc;
  svc.staffByProjection = &staves;
  CRecogPageContext ctx(svc);
  size_t capacity = 0;
  for (int i = 0; i < 3; ++i) {
    RecogPageRequest req;
    req.dibHeader = page.View();
    EXPECT_EQ(ctx.RecognizePage(req, nullptr), 0);
    EXPECT_EQ(ctx.tableMemory.BlocksOut(), 0u) << i;
    EXPECT_FALSE(ctx.HoldsPageMemory()) << i;
    if (i == 0) capacity = ctx.tableMemory.Capacity();
    EXPECT_EQ(ctx.tableMemory.Capacity(), capacity) << i;
  }
  EXPECT_TRUE(staves.inArena);
  EXPECT_GT(capacity, 0u);
}

}  // namespace
}  // namespace cant::recog
