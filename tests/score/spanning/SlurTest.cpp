/*
 * Checks slurs from their default shape through stem coverage and stored records to hit testing,
 * dragging and deletion. Most tests follow one path: anchors are attached to bars, RebuildChunks
 * derives the pieces and the covered stems from them, and the pieces then supply rectangles,
 * handles and curve points. Bars and id counters are declared before a slur on the stack because
 * it works with them by pointer and must be destroyed first. End points carry absolute y words,
 * while inner points are offsets from their end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/model/StemChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/model/HitPool.h"

using namespace spanfakes;

TEST(Slur, DefaultShapeAndMargins) {
  CSlurChunkData slur(1);
  EXPECT_EQ(slur.GetPoint(0).y, 0x8800A00);
  EXPECT_EQ(slur.GetPoint(3).y, 0x8800A00);
  EXPECT_EQ(slur.GetPoint(1), (ArcPoint{600, 375}));
  EXPECT_EQ(slur.GetPoint(2), (ArcPoint{600, 375}));
  EXPECT_EQ(slur.GetVoice(), -1);
  EXPECT_EQ(slur.GetExtendDurationValue(), 25);
  EXPECT_FALSE(slur.IsExtendDurationOff());
  // With a unit of 160 the start margin is 160 * 9 / 16 = 90, returned negative, and the end
  // margin is 160 * 9 / 32 = 45.
  EXPECT_EQ(slur.GetStartMargin(160), -90);
  EXPECT_EQ(slur.GetEndMargin(160), 45);
}

TEST(Slur, CoversStemsOfItsVoiceOnly) {
  CStemChunk s0(1, 5), s1(2, 5), s2(3, 5), s3(4, 5);
  fakes::TestDurationChunk rest(5, 5);
  Bars bars(1);
  std::atomic<uint32_t> counter{400};
  auto event = new fakes::FakeEvent(90);
  event->SetPositionRaw(100);
  event->slots[0] = &s0;
  event->slots[1] = &s1;
  event->slots[2] = &s2;
  event->slots[3] = &s3;
  event->AttachToMeasure(bars[0]);
  auto restEvent = new fakes::FakeEvent(91);
  restEvent->SetPositionRaw(200);
  restEvent->slots[2] = &rest;
  restEvent->AttachToMeasure(bars[0]);
  {
    CSlurChunkData slur(10);
    slur.SetIdCounter(&counter);
    // Both events lie within 50 to 300, so position excludes nothing. Slot 2 matches the voice,
    // and the rest in that slot is left out because it is no stem.
    slur.SetVoice(2);
    AddAnchor(slur, bars[0], true, 50, 11);
    AddAnchor(slur, bars[0], false, 300, 12);
    slur.RebuildChunks();
    EXPECT_EQ(slur.GetCoveredStems(), (std::vector<CStemChunk*>{&s2}));
    EXPECT_EQ(s2.GetCoveringSlurs().size(), 1u);
    EXPECT_TRUE(s0.GetCoveringSlurs().empty());
    EXPECT_TRUE(s1.GetCoveringSlurs().empty());
    EXPECT_TRUE(s3.GetCoveringSlurs().empty());
    ASSERT_EQ(slur.GetPieces().size(), 1u);
    // The last point's x is relative to the piece, so it equals the piece's width.
    EXPECT_EQ(slur.GetPoint(3).x, slur.GetPieces()[0]->xEnd - slur.GetPieces()[0]->xStart);
  }
  // The slur ended with the block above, and its destruction must also clear the stem's list, or
  // the stem would keep a dangling pointer.
  EXPECT_TRUE(s2.GetCoveringSlurs().empty());
}

TEST(Slur, DeletedStemLeavesTheSlur) {
  auto stem = std::make_unique<CStemChunk>(1, 5);
  Bars bars(1);
  std::atomic<uint32_t> counter{400};
  auto event = new fakes::FakeEvent(90);
  event->SetPositionRaw(100);
  event->slots[0] = stem.get();
  event->AttachToMeasure(bars[0]);
  CSlurChunkData slur(10);
  slur.SetIdCounter(&counter);
  AddAnchor(slur, bars[0], true, 50, 11);
  AddAnchor(slur, bars[0], false, 300, 12);
  slur.RebuildChunks();
  EXPECT_EQ(slur.GetCoveredStems().size(), 1u);
  // The slot is cleared before the stem is freed so that the event holds no dangling pointer. The
  // slur is not told; the stem's destruction must remove it from the covered list.
  event->slots[0] = nullptr;
  stem.reset();
  EXPECT_TRUE(slur.GetCoveredStems().empty());
  slur.DetachEnd(slur.GetStartAnchor());
  slur.DetachEnd(slur.GetEndAnchor());
}

TEST(Slur, RecordRoundTripAddsOwnStaffBit) {
  RegisterSpanningClasses();
  CSlurChunkData slur(20);
  slur.SetVoice(1);
  // Bit 0x80 switches the extension off and the low bits keep the value 30, so both can be read
  // back separately.
  slur.SetExtendDuration(0x80 | 30);
  slur.SetPointRaw(0, 5, 0x800A00);  // no selector bits
  RuzStreamWriter writer;
  slur.WriteRecord(writer, false);
  EXPECT_EQ(writer.Length(), 10u + 13u + 32u + 3u);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CSlurChunkData> back(dynamic_cast<CSlurChunkData*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetVoice(), 1);
  EXPECT_TRUE(back->IsExtendDurationOff());
  EXPECT_EQ(back->GetExtendDurationValue(), 30);
  // The stored y of 0x800A00 comes back as 0x8800A00, with bit 0x8000000 added on the way, while x
  // stays 5.
  EXPECT_EQ(back->GetPoint(0), (ArcPoint{5, 0x8800A00}));
  EXPECT_EQ(back->GetPoint(1), (ArcPoint{600, 375}));
}

namespace {
// A slur inside one bar with its anchors at the given positions.
struct OneBarSlur {
  OneBarSlur(int32_t from, int32_t to) : bars(1) {
    slur.SetIdCounter(&counter);
    AddAnchor(slur, bars[0], true, from, 11);
    AddAnchor(slur, bars[0], false, to, 12);
    slur.RebuildChunks();
  }
  ~OneBarSlur() {
    // Handles are made from a rectangle, so they go back first. Both releases run in the
    // destructor body, while the pools still exist.
    for (int32_t i : handles) handlePool.ReleaseHandle(i);
    for (int32_t i : rects) hitPool.ReleaseRect(i);
  }
  CSlurChunk* Piece() { return static_cast<CSlurChunk*>(slur.GetPieces().at(0)); }
  CHitRect* Rect(int32_t left, int32_t unit) {
    Piece()->AddHitRects(hitPool, left, unit, rects, 0);
    return hitPool.Get(rects.back());
  }
  Bars bars;
  std::atomic<uint32_t> counter{400};
  CSlurChunkData slur{10};
  CHitPool hitPool;
  CHandlePool handlePool;
  std::vector<int32_t> rects, handles;
};
}  // namespace

TEST(SlurPiece, HitRectangleKeepsTheMargins) {
  OneBarSlur s(4000, 20000);
  constexpr int32_t kUnit = 160;
  CHitRect* rect = s.Rect(500, kUnit);
  // The margins are 90 on the left and 45 on the right here, both added to the anchor positions.
  EXPECT_EQ(rect->left, 500 + s.slur.GetStartAnchor()->GetX() + kUnit * 9 / 16);
  EXPECT_EQ(rect->right, 500 + s.slur.GetEndAnchor()->GetX() + kUnit * 9 / 32);
  EXPECT_EQ(rect->value, 500 + s.Piece()->xStart);
  // From the lowest to the highest of the ends and the inner points.
  EXPECT_EQ(rect->low, 0x8800A00);
  EXPECT_EQ(rect->high, 0x8800A00 + 375);
}

TEST(SlurPiece, FourHandlesInOneBarAndInnerDrags) {
  OneBarSlur s(4000, 20000);
  CHitRect* rect = s.Rect(0, 160);
  s.Piece()->AddHandles(s.handlePool, s.handles, *rect);
  ASSERT_EQ(s.handles.size(), 4u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(s.handlePool.Get(s.handles[size_t(k)])->kind, k);
  CEditHandle* inner1 = s.handlePool.Get(s.handles[1]);
  EXPECT_EQ(inner1->x, rect->left + 600);
  EXPECT_EQ(inner1->y, 0x8800A00 + 375);
  EXPECT_EQ(inner1->GetPartner(), s.handlePool.Get(s.handles[0]));

  struct Case {
    int32_t kind, dx, y;
    ArcPoint want;
  };
  // An inner point keeps at least 256 of height: an offset of 1 becomes 256, and 0 counts as the
  // lower side and becomes -256. Larger offsets such as 1000 and -300 pass unchanged. The x offset
  // stops at 0; for point 2 it is measured leftwards from the right end, so dragging by +5000
  // gives 600 - 5000, held at 0.
  for (const Case& c : {Case{1, 0, 0x8800A00 + 1, {600, 256}}, Case{1, 0, 0x8800A00, {600, -256}},
                        Case{1, -5000, 0x8800A00 + 1000, {0, 1000}}, Case{2, 5000, 0x8800A00 - 300, {0, -300}}}) {
    // Each drag changes the slur, so the shape the handles were built from is restored before the
    // next case.
    s.slur.SetPointRaw(1, 600, 375);
    s.slur.SetPointRaw(2, 600, 375);
    CEditHandle* h = s.handlePool.Get(s.handles[size_t(c.kind)]);
    s.Piece()->DragEdit(*h, h->x + c.dx, c.y, nullptr);
    EXPECT_EQ(s.slur.GetPoint(c.kind), c.want) << c.kind << " " << c.dx;
  }
}

TEST(SlurPiece, CurveInnerPointsStayBetweenTheEnds) {
  OneBarSlur s(4000, 5000);
  // Offsets of 5000 on a span of 1000 put the inner points at 1000 + 5000 = 6000 and 2000 - 5000 =
  // -3000, so they cross.
  s.slur.SetPointRaw(1, 5000, 375);
  s.slur.SetPointRaw(2, 5000, 375);
  int32_t xs[4], words[4];
  s.Piece()->ComputeCurve(xs, words, 1000, 2000, 160, true);
  EXPECT_EQ(xs[0], 1000);
  EXPECT_EQ(xs[3], 2000);
  EXPECT_EQ(xs[1], xs[2]);  // crossed: both at their common midpoint
  EXPECT_GE(xs[1], xs[0]);
  EXPECT_LE(xs[2], xs[3]);
  EXPECT_EQ(words[1], 0x8800A00 + 375);
}

TEST(SlurDeletion, WithoutHistoryTheSlurItsAnchorsAndPiecesGo) {
  Bars bars(2);
  std::atomic<uint32_t> counter{400};
  // The slur is on the heap because DeleteUndoable frees it; afterwards only the bars may be
  // inspected.
  auto* slur = new CSlurChunkData(10);
  slur->SetIdCounter(&counter);
  AddAnchor(*slur, bars[0], true, 1000, 11);
  AddAnchor(*slur, bars[1], false, 3000, 12);
  slur->RebuildChunks();
  EXPECT_EQ(bars[0]->chunks.size(), 2u);  // anchor and piece
  EXPECT_TRUE(slur->DeleteUndoable(nullptr, 0));  // deletes the slur
  EXPECT_TRUE(bars[0]->chunks.empty());
  EXPECT_TRUE(bars[1]->chunks.empty());
}
