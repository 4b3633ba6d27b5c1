/*
 * Places a start and an end anchor in the bars of a three-bar staff, lets RebuildChunks turn them
 * into one visible piece per bar, and reads back the pieces' x range. NormalizeEnds is checked on
 * the anchors alone, and the record test sends a mark without bars through writing and reading.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/spanning/OssiaChunk.h"

using namespace spanfakes;

namespace {
struct OssiaStaff {
  OssiaStaff() : bars(3) {
    ossia = std::make_unique<COssiaChunkData>(1);
    ossia->SetIdCounter(&counter);
  }
  ~OssiaStaff() { ossia.reset(); }
  std::atomic<uint32_t> counter{300};
  Bars bars;
  std::unique_ptr<COssiaChunkData> ossia;
};
}  // namespace

TEST(Ossia, OneBarCoversTheWholeColumn) {
  OssiaStaff s;
  AddAnchor(*s.ossia, s.bars[1], true, 0, 2);
  AddAnchor(*s.ossia, s.bars[1], false, 0x8000, 3);
  s.ossia->RebuildChunks();
  ASSERT_EQ(s.ossia->GetPieces().size(), 1u);
  const CLongChunk* piece = s.ossia->GetPieces()[0];
  EXPECT_EQ(piece->xStart, 0);
  EXPECT_EQ(piece->xEnd, 1000 + 9000);  // the end anchor's x at 0x8000
  EXPECT_EQ(piece->GetBasePitchEx(), 0x8800400u);
}

TEST(Ossia, EndsAtTheBarEdgesSpanWholeColumns) {
  OssiaStaff s;
  AddAnchor(*s.ossia, s.bars[0], true, 0, 2);
  AddAnchor(*s.ossia, s.bars[1], false, 0x7fff, 3);
  s.ossia->RebuildChunks();
  ASSERT_EQ(s.ossia->GetPieces().size(), 2u);
  EXPECT_EQ(s.ossia->GetPieces()[0]->xStart, 0);
  // An end at 0x7fff gives 10668, while 0x8000 in the same bar gave 10000 above, so the two values
  // are not interchangeable.
  EXPECT_EQ(s.ossia->GetPieces()[1]->xEnd, 10668);
}

TEST(Ossia, EndsSnapToTheBarEdges) {
  struct Case {
    int32_t start, end, wantStart, wantEnd;
  };
  // An end 1638 from its edge stays (32768 - 31130 = 1638); nearer ones snap. In the third case
  // both stand near the right edge, and 0x7FFE with 0x8000 keeps the start before the end.
  for (const Case c : {Case{1000, 31200, 0, 0x7FFF}, {1638, 31130, 1638, 31130}, {31150, 31200, 0x7FFE, 0x8000}}) {
    OssiaStaff s;
    CLongChunkEnd* start = AddAnchor(*s.ossia, s.bars[1], true, c.start, 2);
    CLongChunkEnd* end = AddAnchor(*s.ossia, s.bars[1], false, c.end, 3);
    s.ossia->NormalizeEnds(nullptr);
    EXPECT_EQ(start->GetPosition(), c.wantStart) << c.start << " " << c.end;
    EXPECT_EQ(end->GetPosition(), c.wantEnd) << c.start << " " << c.end;
  }
}

TEST(Ossia, RecordIsTheBaseBody) {
  RegisterSpanningClasses();
  COssiaChunkData ossia(9);
  RuzStreamWriter writer;
  ossia.WriteRecord(writer, false);
  EXPECT_EQ(writer.Length(), 10u + 13u);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<COssiaChunkData> back(dynamic_cast<COssiaChunkData*>(objects.front()));
  EXPECT_TRUE(back);
}
