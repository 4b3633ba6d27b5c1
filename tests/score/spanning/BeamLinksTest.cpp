#include <gtest/gtest.h>

#include <utility>

#include "score/spanning/BeamLinks.h"

namespace {
std::vector<std::pair<int32_t, int32_t>> StemLinks(const std::vector<BeamLinkEntry>& table) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (size_t k = 1; k + 1 < table.size(); ++k) v.emplace_back(table[k].leftLinks, table[k].rightLinks);
  return v;
}
using Links = std::vector<std::pair<int32_t, int32_t>>;
}  // namespace

TEST(BeamLinks, MixedValues) {
  struct Case {
    std::vector<BeamLinkStem> stems;
    Links want;
  };
  const Case cases[] = {
      {{{0, 1}, {100, 2}, {200, 1}}, {{0, 1}, {1, 2}, {1, 0}}},                // 8th 16th 8th: hook right
      {{{0, 1}, {100, 2, false}, {200, 1}}, {{0, 1}, {2, 1}, {1, 0}}},         // flag turned: hook left
      {{{0, 1}, {100, 2}}, {{0, 1}, {2, 0}}},                                  // dotted 8th + 16th
      {{{0, 2}}, {{2, 0}}},                                                    // one stem hooks left
      {{{0, 2}, {100, 1}}, {{0, 2}, {1, 0}}},                                  // 16th first: hook right
      {{{0, 1}, {100, 1}, {200, 1}, {300, 1}}, {{0, 1}, {1, 1}, {1, 1}, {1, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(StemLinks(BuildBeamLinkTable(c.stems, 0, 0, 1000)), c.want);
}

TEST(BeamLinks, NeighbouringPiecesAcrossABarline) {
  // The second piece of a beam over a barline: the earlier piece's last stem has 2 beams.
  auto table = BuildBeamLinkTable({{50, 1}, {150, 2}}, 2, 0, 800);
  EXPECT_EQ(table[0].rightLinks, 2);
  EXPECT_EQ(StemLinks(table), (Links{{1, 1}, {2, 0}}));
  // The last stem's second beam: no stem follows, so it hooks left.
  EXPECT_EQ(StemLinks(BuildBeamLinkTable({{50, 1}, {150, 2}}, 0, 0, 800)), (Links{{0, 1}, {2, 0}}));
  // A piece without stems: only the edge entries.
  auto empty = BuildBeamLinkTable({}, 1, 2, 800);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(std::min(empty[0].rightLinks, empty[1].leftLinks), 1);
  EXPECT_EQ(empty[1].x, 800);
}
