/*
 * Checks marks that run over several bars: their anchors, the pieces between them, deletion,
 * selection and record bytes. Anchors are put into bars first, and RebuildChunks then keeps one
 * piece in each covered bar and works out its extents, so a test that moves an anchor has to
 * rebuild before it reads the pieces. The record tests work on bytes instead and join objects
 * through ResolveLink, which takes a partner only when the ids agree on both sides.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"

using namespace spanfakes;

namespace {

// The numbers of one piece, so that a whole mark compares in one expectation. The fields before
// and after hold how much of the mark's length lies in the pieces on either side.
struct Extent {
  int32_t xStart, xEnd, before, after;
  bool operator==(const Extent& o) const {
    return xStart == o.xStart && xEnd == o.xEnd && before == o.before && after == o.after;
  }
};
// Lets gtest print the numbers when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Extent& e) {
  return os << "(" << e.xStart << ", " << e.xEnd << " | " << e.before << ", " << e.after << ")";
}

std::vector<Extent> Extents(const CLongChunkData& mark) {
  std::vector<Extent> v;
  for (const CLongChunk* p : mark.GetPieces()) v.push_back({p->xStart, p->xEnd, p->lengthBefore, p->lengthAfter});
  return v;
}

class MarkFixture : public ::testing::Test {
 protected:
  MarkFixture() : bars(5) {
    mark = std::make_unique<Mark>(1);
    // The mark has no staff here, so it is given a counter directly; without one it can't number
    // its pieces and makes none.
    mark->SetIdCounter(&counter);
  }
  ~MarkFixture() override {
    mark.reset();  // pieces leave their bars first; the bars then delete the anchors
  }
  // Pieces are numbered from 1001, clear of the small ids the tests give to marks and anchors.
  std::atomic<uint32_t> counter{1000};
  Bars bars;
  std::unique_ptr<Mark> mark;
};

}  // namespace

TEST_F(MarkFixture, ThreeBarExtents) {
  AddAnchor(*mark, bars[0], true, 0x4000, 2);
  AddAnchor(*mark, bars[2], false, 0x2000, 3);
  mark->RebuildChunks();
  // A bar is 10668 wide, with 9000 of content after a lead of 1000. Position 0x4000 is half of
  // 0x8000, so the start is at 1000 + 4500 = 5500, and 0x2000 gives 1000 + 2250 = 3250. The first
  // piece is 5168 long and has 10668 + 3250 = 13918 after it; the last has 5168 + 10668 = 15836
  // before it.
  EXPECT_EQ(Extents(*mark), (std::vector<Extent>{{5500, 10668, 0, 13918}, {0, 10668, 5168, 3250}, {0, 3250, 15836, 0}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mark->GetPieces()[i]->GetMeasure(), bars[i]);
  EXPECT_EQ(mark->GetPieces()[0]->GetHandleKinds(), (std::vector<int32_t>{CLongChunk::kStartHandle}));
  EXPECT_EQ(mark->GetPieces()[1]->GetHandleKinds(), (std::vector<int32_t>{}));
  EXPECT_EQ(mark->GetPieces()[2]->GetHandleKinds(), (std::vector<int32_t>{CLongChunk::kEndHandle}));
  EXPECT_EQ(mark->GetPieces()[0]->GetObjectId(), 1001u);
}

// Ends whose positions lie far outside their bars (a damaged file can hold any position) have
// an x held at kFarthestX either way, and the pieces' lengths between them are worked out
// without overflow.
TEST_F(MarkFixture, EndsFarOutsideTheirBarsGiveBoundedExtents) {
  CLongChunkEnd* start = AddAnchor(*mark, bars[0], true, INT32_MIN, 2);
  CLongChunkEnd* end = AddAnchor(*mark, bars[1], false, 0x5fb00007, 3);
  EXPECT_EQ(start->GetX(), -CMeasureChunk::kFarthestX);
  EXPECT_EQ(end->GetX(), CMeasureChunk::kFarthestX);
  mark->RebuildChunks();
  // The first piece is followed by the whole second one, kFarthestX long. The second has 10668 -
  // (-kFarthestX) before it.
  EXPECT_EQ(Extents(*mark), (std::vector<Extent>{{-CMeasureChunk::kFarthestX, 10668, 0, CMeasureChunk::kFarthestX},
                                                 {0, CMeasureChunk::kFarthestX, CMeasureChunk::kFarthestX + 10668, 0}}));
}

TEST_F(MarkFixture, RebuildKeepsPiecesOfCoveredBars) {
  AddAnchor(*mark, bars[0], true, 0x4000, 2);
  CLongChunkEnd* end = AddAnchor(*mark, bars[2], false, 0x2000, 3);
  mark->RebuildChunks();
  const std::vector<CLongChunk*> before = mark->GetPieces();

  // With false the anchor leaves the bar but stays alive, so it can be attached to another.
  end->DetachFromMeasure(bars[2], false, nullptr);
  end->AttachToMeasure(bars[3]);
  mark->RebuildChunks();
  ASSERT_EQ(mark->GetPieces().size(), 4u);
  // The old pieces must be the same objects and not equal copies, so pointers to them stay valid
  // across a rebuild.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mark->GetPieces()[i], before[i]);
  EXPECT_EQ(bars[3]->chunks.size(), 2u);  // anchor and the new piece

  end->DetachFromMeasure(bars[3], false, nullptr);
  // Moving the end back from bar 3 to bar 1 must remove the pieces in bars 2 and 3 and leave the
  // first two alone.
  end->AttachToMeasure(bars[1]);
  mark->RebuildChunks();
  ASSERT_EQ(mark->GetPieces().size(), 2u);
  EXPECT_EQ(mark->GetPieces()[0], before[0]);
  EXPECT_EQ(mark->GetPieces()[1], before[1]);
  EXPECT_TRUE(bars[2]->chunks.empty());
  EXPECT_EQ(bars[3]->chunks.size(), 0u + 0u);  // the end anchor moved on, the piece went
}

TEST_F(MarkFixture, OneBarMarkHasBothHandlesOnOnePiece) {
  AddAnchor(*mark, bars[1], true, 0x1000, 2);
  AddAnchor(*mark, bars[1], false, 0x6000, 3);
  mark->RebuildChunks();
  ASSERT_EQ(mark->GetPieces().size(), 1u);
  EXPECT_EQ(Extents(*mark), (std::vector<Extent>{{1000 + 1125, 1000 + 6750, 0, 0}}));
  EXPECT_EQ(mark->GetPieces()[0]->GetHandleKinds(),
            (std::vector<int32_t>{CLongChunk::kStartHandle, CLongChunk::kEndHandle}));
}

TEST_F(MarkFixture, EndBeforeStartRunsToTheStaffEnd) {
  AddAnchor(*mark, bars[3], true, 0x1000, 2);
  AddAnchor(*mark, bars[1], false, 0x1000, 3);
  mark->RebuildChunks();
  // The end lies in an earlier bar than the start, so it doesn't limit the mark, which runs on to
  // the last of the five bars.
  EXPECT_EQ(mark->GetPieces().size(), 2u);  // bars 3 and 4
}

TEST_F(MarkFixture, MissingEndOrCounterMakesNoPiece) {
  AddAnchor(*mark, bars[0], true, 0x1000, 2);
  mark->RebuildChunks();
  EXPECT_TRUE(mark->GetPieces().empty());
  AddAnchor(*mark, bars[1], false, 0x1000, 3);
  mark->SetIdCounter(nullptr);  // no staff, no counter
  mark->RebuildChunks();
  EXPECT_TRUE(mark->GetPieces().empty());
}

TEST_F(MarkFixture, DeletingWithoutHistoryTakesAnchorsAndPieces) {
  AddAnchor(*mark, bars[0], true, 0x1000, 2);
  AddAnchor(*mark, bars[1], false, 0x1000, 3);
  mark->RebuildChunks();
  // release() gives up the fixture's ownership, since the deletion destroys the mark and the
  // unique_ptr must not do so again.
  EXPECT_TRUE(mark.release()->DeleteUndoable(nullptr, 0));
  EXPECT_TRUE(bars[0]->chunks.empty());
  EXPECT_TRUE(bars[1]->chunks.empty());
}

TEST_F(MarkFixture, DestroyingAnAnchorUnlinksIt) {
  CLongChunkEnd* start = AddAnchor(*mark, bars[0], true, 0x1000, 2);
  // With true the anchor is destroyed as it leaves the bar, so the mark must drop its pointer to
  // it.
  start->DetachFromMeasure(bars[0], true, nullptr);
  EXPECT_EQ(mark->GetStart(), nullptr);
  EXPECT_FALSE(mark->IsComplete());
}

// Anchor moves as a handle drag asks.
TEST_F(MarkFixture, AnchorMoves) {
  CLongChunkEnd* start = AddAnchor(*mark, bars[2], true, 0x1000, 2);
  CLongChunkEnd* end = AddAnchor(*mark, bars[2], false, 0x3000, 3);
  // The line's first bar: the position stays negative.
  start->MoveTo(-200, true, false, nullptr);
  EXPECT_EQ(start->GetMeasure(), bars[2]);
  EXPECT_EQ(start->GetPosition(), -200);
  // Any other bar: into the previous bar.
  start->MoveTo(-0x100, false, false, nullptr);
  EXPECT_EQ(start->GetMeasure(), bars[1]);
  EXPECT_EQ(start->GetPosition(), 0x7F00);
  // Past the end anchor in its bar: one before it.
  start->DetachFromMeasure(bars[1], false, nullptr);
  start->AttachToMeasure(bars[2]);
  start->MoveTo(0x5000, false, false, nullptr);
  EXPECT_EQ(start->GetPosition(), 0x2FFF);
  // The same rule holds the other way: the start is now at 0x2FFF, so an end dragged to 0x100
  // stops one after it, at 0x3000.
  end->MoveTo(0x100, false, false, nullptr);
  EXPECT_EQ(end->GetPosition(), 0x3000);
  // Past the staff's last bar: the bar's end.
  end->DetachFromMeasure(bars[2], false, nullptr);
  end->AttachToMeasure(bars[4]);
  end->MoveTo(0x9000, false, false, nullptr);
  EXPECT_EQ(end->GetMeasure(), bars[4]);
  EXPECT_EQ(end->GetPosition(), 0x8000);
}

// ---- Records ----------------------------------------------------------------------------------

TEST(LongChunkRecords, BaseBodyAndHiddenByte) {
  RegisterSpanningClasses();
  Mark mark(7);
  mark.SetHidden(true);
  RuzStreamWriter writer;
  mark.WriteRecord(writer, false);
  // A header of 10 bytes comes before the body. The body is three ids of four bytes, high byte
  // first, and the hidden byte: 12 + 1 = 13. The second and third ids name the start and end
  // anchors, and are zero here because there are none.
  ASSERT_EQ(writer.Length(), 10u + 13u);
  const uint8_t body[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, memcmp(writer.Data() + 10, body, sizeof body));

  // Hidden byte 2 reads as hidden and is written as 1.
  const uint8_t in[] = {0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 3, 2};
  RuzStreamReader reader(in, sizeof in);
  Mark back(8);
  back.ReadBody(reader);
  EXPECT_TRUE(back.IsHidden());
  EXPECT_EQ(back.LinkIds()[0], (std::vector<uint32_t>{9}));
  EXPECT_EQ(back.LinkIds()[1], (std::vector<uint32_t>{2, 3}));
  RuzStreamWriter again;
  back.WriteBody(again, false);
  EXPECT_EQ(again.Data()[12], 1);
}

TEST(LongChunkRecords, AnchorBodyRoundTripAndKindCheckedLink) {
  RegisterSpanningClasses();
  Bars bars(1);
  Mark mark(40);
  CLongChunkEnd* anchor = AddAnchor(mark, bars[0], true, 0x1234, 41);
  RuzStreamWriter writer;
  anchor->WriteRecord(writer, false);
  // The second group of four bytes is the position, 0x1234, and the last is the id of the mark,
  // 40.
  const uint8_t body[] = {0, 0, 0, 100, 0, 0, 0x12, 0x34, 0, 0, 0, 40};
  ASSERT_EQ(writer.Length(), 10u + sizeof body);
  EXPECT_EQ(0, memcmp(writer.Data() + 10, body, sizeof body));

  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CLongChunkEnd> back(dynamic_cast<CLongChunkEnd*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetTag(), ruz::MakeTag("al8["));
  EXPECT_EQ(back->GetDataLinkId(), 40u);
  EXPECT_EQ(back->GetPosition(), 0x1234);

  // An object of another kind with the data id is not taken, nor a mark of the kind that does
  // not name the anchor as its start.
  CLongChunkData other(ruz::MakeTag("slu-"), 40);
  other.SetEndLinkIds(41, 0);
  back->ResolveLink(&other);
  EXPECT_EQ(back->GetData(), nullptr);
  Mark same(40);
  same.SetEndLinkIds(0, 41);
  back->ResolveLink(&same);
  EXPECT_EQ(back->GetData(), nullptr);
  // Now 41 stands in the start place, so the mark and the anchor name each other and the link is
  // taken.
  same.SetEndLinkIds(41, 0);
  back->ResolveLink(&same);
  EXPECT_EQ(back->GetData(), &same);
  // Gives the mark its own pointer to the anchor, which the anchor's destruction then has to
  // clear.
  same.AttachEnd(back.get());
  back.reset();  // forgets itself on the data object
  EXPECT_EQ(same.GetStart(), nullptr);
  // The mark is declared after the bars and so goes first, while the bar still holds this anchor;
  // the two are parted beforehand.
  mark.DetachEnd(anchor);
}

TEST(LongChunkRecords, DataTakesAnchorsOfItsOwnTagsOnly) {
  Mark mark(5);
  const uint8_t in[] = {0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 12, 0};
  RuzStreamReader reader(in, sizeof in);
  mark.ReadBody(reader);
  // This anchor has the id the mark asks for, but the tag of a slur's start, so the id alone must
  // not be enough.
  CLongChunkEnd wrong(11, ruz::MakeTag("slu["));
  CLongChunkEnd start(11, ruz::MakeTag("al8["));
  CLongChunkEnd end(12, ruz::MakeTag("al8]"));
  for (CLongChunkEnd* anchor : {&wrong, &start, &end}) anchor->SetDataLinkId(5);
  mark.ResolveLink(&wrong);
  EXPECT_EQ(mark.GetStart(), nullptr);
  // An anchor of the mark's own tag that does not name the mark back is not taken.
  start.SetDataLinkId(6);
  mark.ResolveLink(&start);
  EXPECT_EQ(mark.GetStart(), nullptr);
  start.SetDataLinkId(5);
  mark.ResolveLink(&start);
  mark.ResolveLink(&end);
  EXPECT_EQ(mark.GetStart(), &start);
  EXPECT_EQ(mark.GetEnd(), &end);
  mark.DetachEnd(&start);
  mark.DetachEnd(&end);
}

TEST(LongChunkSelection, VoicesAndSavedFlags) {
  Bars bars(1);
  Mark mark(1);
  CLongChunkEnd* start = AddAnchor(mark, bars[0], true, 0, 2);
  CLongChunkEnd* end = AddAnchor(mark, bars[0], false, 10, 3);
  const int32_t voices[] = {2};
  start->SaveSelectionForVoices(voices, 1);
  EXPECT_FALSE(start->GetSavedSelection());  // voice -1 matches only a listed -1
  // Asked through the mark, the same list saves the selection for the mark and passes it on to
  // both anchors, whatever their own voice.
  mark.SaveSelectionForVoices(voices, 1);
  EXPECT_TRUE(mark.GetSavedSelection());
  EXPECT_TRUE(start->GetSavedSelection());
  EXPECT_TRUE(end->GetSavedSelection());
  // The saved flag is cleared first, so the true result below has to come from the current
  // selection.
  mark.SetSavedSelection(false);
  mark.Select();
  EXPECT_TRUE(mark.SaveSelection());
  mark.DetachEnd(start);
  mark.DetachEnd(end);
}
