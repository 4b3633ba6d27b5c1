// A scratch buffer kept from use to use: fresh room reads as zero, it keeps its block (and what
// the block holds) until it must grow, and a move hands the block over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "recog/driver/PageBuffer.h"

namespace cant::recog {
namespace {

TEST(PageBuffer, KeepsItsBlockUntilItMustGrowAndFreshRoomReadsAsZero) {
  RecogPageBuffer buffer;
  EXPECT_EQ(buffer.Capacity(), 0u);
  auto* first = static_cast<unsigned char*>(buffer.Reserve(1000));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % RecogPageBuffer::kAlign, 0u);
  EXPECT_GE(buffer.Capacity(), 1000u);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[999], 0);
  std::memset(first, 7, 1000);
  EXPECT_EQ(buffer.Reserve(500), first);
  EXPECT_EQ(first[999], 7);
  auto* grown = static_cast<unsigned char*>(buffer.Reserve(buffer.Capacity() + 1));
  EXPECT_EQ(grown[0], 0);
  EXPECT_EQ(grown[buffer.Capacity() - 1], 0);
  RecogPageBuffer other(std::move(buffer));
  EXPECT_EQ(other.Data(), grown);
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Capacity(), 0u);
  other.Free();
  EXPECT_EQ(other.Data(), nullptr);
}

}  // namespace
}  // namespace cant::recog
