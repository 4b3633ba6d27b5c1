#pragma once
// Where a slur is drawn against the note heads it covers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "score/model/StemChunk.h"
#include "score/spanning/SlurChunk.h"

namespace cant::test {

// The slur is drawn from over its first covered head to over its last: the drawn ends (the
// pieces' extents with the slur's end margins) lie within those heads.
inline void ExpectSlurOverItsHeads(const CSlurChunkData& slur, size_t stemCount) {
  const auto& stems = slur.GetCoveredStems();
  ASSERT_EQ(stems.size(), stemCount);
  const CLongChunk* firstPiece = slur.GetFirstChunk();
  const CLongChunk* lastPiece = slur.GetLastChunk();
  ASSERT_TRUE(firstPiece && lastPiece);
  ASSERT_EQ(firstPiece->GetMeasure(), stems.front()->GetMeasure());
  ASSERT_EQ(lastPiece->GetMeasure(), stems.back()->GetMeasure());
  // A head left of its stem ends where the stem stands.
  const auto head = [](const CStemChunk* stem) {
    const int32_t width = stem->GetMeasure()->GetBarLineDistance() * 9 / 8;
    const int32_t left = stem->GetHeadX() - (stem->HasHeadOnLeft() ? width : 0);
    return std::pair<int32_t, int32_t>(left, left + width);
  };
  const int32_t startUnit = firstPiece->GetMeasure()->GetBarLineDistance();
  const int32_t endUnit = lastPiece->GetMeasure()->GetBarLineDistance();
  const int32_t start = firstPiece->xStart - firstPiece->GetStartMargin(startUnit);
  const int32_t end = lastPiece->xEnd + lastPiece->GetEndMargin(endUnit);
  const auto [firstLeft, firstRight] = head(stems.front());
  const auto [lastLeft, lastRight] = head(stems.back());
  EXPECT_GE(start, firstLeft);
  EXPECT_LE(start, firstRight);
  EXPECT_GE(end, lastLeft);
  EXPECT_LE(end, lastRight);
}

}  // namespace cant::test
