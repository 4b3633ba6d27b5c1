/*
 * Checks that score objects are sorted by the rank of their four-character tag and that the rank
 * table keeps its size and chosen ranks. The objects stay in a vector while a list of pointers to
 * them is sorted, and the result is read back as text, so an expected order is a plain list of
 * strings.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "score/model/ChunkTagOrder.h"

namespace {

struct Obj {
  uint32_t tag;
  int n;
  uint32_t GetTag() const { return tag; }
};

std::vector<std::string> SortTags(std::vector<Obj>& store) {
  std::list<Obj*> list;
  for (auto& o : store) list.push_back(&o);
  SortByChunkTagOrder(list);
  std::vector<std::string> out;
  for (auto* o : list) out.push_back(ruz::TagToString(o->tag) + (o->n ? std::to_string(o->n) : ""));
  return out;
}

uint32_t T(const char (&s)[5]) { return ruz::MakeTag(s); }

TEST(ChunkTagOrder, SortsByRankKeepingReadingOrder) {
  std::vector<Obj> objects = {{T("temk"), 0}, {T("lpv~"), 0}, {T("scor"), 0}, {T("tstm"), 0},
                              {T("stem"), 0}, {T("tre~"), 0}, {T("tre-"), 0}};
  EXPECT_EQ(SortTags(objects), (std::vector<std::string>{"scor", "tstm", "stem", "tre-", "tre~", "temk", "lpv~"}));

  // note and tnot share a rank: 1, 2 and 3 stay in reading order instead of being grouped by tag.
  // The number tells equal tags apart, and 0 adds no digit.
  std::vector<Obj> mixed = {{T("note"), 1}, {T("tnot"), 2}, {T("vert"), 0}, {T("note"), 3}, {T("zzzz"), 4},
                            {T("pdv~"), 5}};
  EXPECT_EQ(SortTags(mixed), (std::vector<std::string>{"vert", "note1", "tnot2", "note3", "zzzz4", "pdv~5"}));

  std::vector<Obj> one = {{T("meas"), 1}};
  EXPECT_EQ(SortTags(one), std::vector<std::string>{"meas1"});
}

TEST(ChunkTagOrder, TableShape) {
  EXPECT_EQ(CChunkTagOrder::Table().size(), 77u);
  EXPECT_EQ(CChunkTagOrder::GetOrder(T("temk")), 77);
  EXPECT_EQ(CChunkTagOrder::GetOrder(T("pdv~")), 77);
  EXPECT_EQ(CChunkTagOrder::GetOrder(T("lpv~")), 78);
  EXPECT_EQ(CChunkTagOrder::GetOrder(T("al8~")), 42);
  // Ranks 38 to 41 must stay a gap in the table, just below al8~ at 42.
  for (int rank = 38; rank <= 41; ++rank)
    for (const auto& [tag, r] : CChunkTagOrder::Table()) EXPECT_NE(r, rank) << ruz::TagToString(tag);
}

}  // namespace
