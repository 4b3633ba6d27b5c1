/*
 * Checks the pools that hand out numbered entries for hit rectangles, edit handles, controller
 * points and staff markers: which index comes next, how a pool grows and what a release clears. An
 * entry and its owning chunk know each other, and the later tests follow that link. Deleting a
 * chunk frees its entries and informs their rows, drawing goes from the entries to the chunk, and
 * dragging a handle moves the chunk.
 */
#include <gtest/gtest.h>

#include "ModelFakes.h"

using namespace fakes;

namespace {

TEST(HitPool, IndicesAreHandedOutFromTheTopAndReusedFirst) {
  CHitPool pool;
  EXPECT_EQ(pool.GetCapacity(), 1000);
  EXPECT_EQ(pool.NewRect(), 999);
  pool.ReleaseRect(999);
  EXPECT_EQ(pool.NewRect(), 999);
  EXPECT_EQ(pool.NewRect(), 998);
  // Releasing twice frees once: one entry never goes to two holders.
  pool.ReleaseRect(998);
  pool.ReleaseRect(998);
  // Only 999 is still out, so 1000 - 1 = 999 entries are free; counting the second release would
  // give 1000.
  EXPECT_EQ(pool.GetFreeCount(), 999);
  EXPECT_EQ(pool.NewRect(), 998);
  EXPECT_EQ(pool.NewRect(), 997);
}

TEST(HitPool, GrowsByAThousandKeepingEarlierEntries) {
  // The pool is declared before the owner and so is destroyed after it, which lets the owner
  // release its entries into a living pool.
  CHitPool pool;
  TestMeasureChunk owner(1);
  std::vector<int32_t> taken;
  for (int i = 0; i < 1000; ++i) {
    const int32_t index = pool.NewRect();
    pool.Get(index)->Set(&owner, i, 2 * i, i + 5, 2 * i + 5, i);
    taken.push_back(index);
  }
  EXPECT_EQ(pool.GetCapacity(), 1000);
  // The 1001st request finds nothing free. The pool adds entries 1000 to 1999 and again starts
  // from the top.
  const int32_t extra = pool.NewRect();
  EXPECT_EQ(pool.GetCapacity(), 2000);
  EXPECT_EQ(extra, 1999);
  for (int i = 0; i < 1000; ++i) {
    // Looked up again by index, so the check does not depend on entries keeping their address when
    // the pool grows.
    const CHitRect* r = pool.Get(taken[i]);
    ASSERT_EQ(r->index, taken[i]);
    EXPECT_EQ(r->value, i);
    EXPECT_EQ(r->low, 2 * i);
    EXPECT_EQ(r->owner, &owner);
    EXPECT_EQ(r->pool, &pool);
  }
  // The extra entry was taken but not Set, so the owner does not count it.
  EXPECT_EQ(owner.GetHitRectRefs().size(), 1000u);
  EXPECT_EQ(pool.Get(2000), nullptr);
  EXPECT_EQ(pool.Get(-1), nullptr);
}

TEST(HitPool, SetNormalisesAndReleaseUnregisters) {
  CHitPool pool;
  FakeRow row;
  auto* owner = new TestMeasureChunk(1);
  const int32_t index = pool.NewRect();
  CHitRect* r = pool.Get(index);
  // The row has to be set for the release further down to be reported to it.
  r->row = &row;
  r->flags = CHitRect::kLyricItem;
  // Both corner pairs are passed the wrong way round, 50 before 10 and the higher word before the
  // lower; Set must swap them.
  r->Set(owner, 50, 0x8805000, 10, 0x8801000, 7);
  EXPECT_EQ(r->left, 10);
  EXPECT_EQ(r->right, 50);
  EXPECT_EQ(r->low, 0x8801000);
  EXPECT_EQ(r->high, 0x8805000);
  EXPECT_EQ(owner->GetFirstHitRect(), r);
  EXPECT_EQ(owner->FindHitRectOnStaff(nullptr), r);

  owner->RemoveHitRectRef(12345, true);  // not held: nothing changes
  EXPECT_EQ(owner->GetHitRectRefs().size(), 1u);

  // The chunk going releases its entries: none keeps pointing at it.
  const int32_t freeBefore = pool.GetFreeCount();
  delete owner;
  EXPECT_EQ(pool.GetFreeCount(), freeBefore + 1);
  // The entry itself stays reachable by its index after the release; only its links are cleared.
  EXPECT_EQ(pool.Get(index)->owner, nullptr);
  EXPECT_EQ(pool.Get(index)->pool, nullptr);
  EXPECT_EQ(row.removedHits, std::vector<int32_t>{index});

  CPlainRect plain{30, 40, 10, 20};
  NormalizeRect(plain);
  EXPECT_EQ(plain.left, 10);
  EXPECT_EQ(plain.right, 30);
  EXPECT_EQ(plain.top, 20);
  EXPECT_EQ(plain.bottom, 40);
}

TEST(HitPool, OverlapsCountsTouching) {
  CHitRect a, b;
  // The two share x = 10, and their heights share 5 to 10. Moving the left edge of b to 11 leaves
  // a gap of one.
  a.left = 0, a.right = 10, a.low = 0, a.high = 10;
  b.left = 10, b.right = 20, b.low = 5, b.high = 15;  // edges touch
  EXPECT_TRUE(a.Overlaps(b));
  b.left = 11, b.right = 21;
  EXPECT_FALSE(a.Overlaps(b));
  // The centre lies at (0 + 10) / 2 = 5, and the comparison is strict: 5 is below 6 but not below
  // 5.
  EXPECT_TRUE(a.IsCentreBelow(6));
  EXPECT_FALSE(a.IsCentreBelow(5));
}

TEST(HandlePool, PairingAndReleasing) {
  CHandlePool pool;
  const int32_t a = pool.NewHandle(), b = pool.NewHandle(), c = pool.NewHandle();
  pool.Get(a)->SetNext(*pool.Get(b));
  EXPECT_EQ(pool.Get(a)->GetPartner(), pool.Get(b));
  EXPECT_EQ(pool.Get(b)->GetPartner(), pool.Get(a));
  // Pairing a with c must also undo b's side, or b would still name a partner that no longer names
  // it. An index of -1 means unpaired.
  pool.Get(a)->SetNext(*pool.Get(c));
  EXPECT_EQ(pool.Get(b)->partner, -1);
  EXPECT_EQ(pool.Get(a)->partner, c);
  EXPECT_EQ(pool.Get(c)->partner, a);
  pool.ReleaseHandle(c);
  EXPECT_EQ(pool.Get(a)->partner, -1);
  EXPECT_EQ(pool.Get(a)->GetPartner(), nullptr);
}

TEST(HandlePool, SimplePositionedChunkAddsAFreeMoveHandle) {
  CHandlePool pool;
  FakeRow row;
  std::vector<int32_t> list;
  CHitRect rect;
  rect.value = 321;
  {
    // The inner scope ends the chunk's life while pool, row and list are still there to be
    // checked.
    TestSimplePosChunk chunk(4, 0x8803000);
    chunk.AddHandles(pool, list, rect);
    ASSERT_EQ(list.size(), 1u);
    CEditHandle* h = pool.Get(list[0]);
    h->row = &row;
    EXPECT_EQ(h->x, 321);
    EXPECT_EQ(h->y, 0x8803000);
    EXPECT_EQ(h->yMode, 3);
    EXPECT_EQ(h->kind, CMeasureChunk::kDragFree);
    EXPECT_EQ(h->owner, &chunk);
    EXPECT_EQ(chunk.GetHandleRefs(), list);
    EXPECT_EQ(h->GetKey(), (CEditHandle::Key{4, 3, 7}));
  }
  // The chunk released its handle when it went.
  EXPECT_EQ(pool.Get(list[0])->owner, nullptr);
  EXPECT_EQ(row.removedHandles, list);
  EXPECT_EQ(pool.GetFreeCount(), 1000);
}

TEST(OtherPools, SameScheme) {
  CControllerPointPool points;
  CStaffMarkerPool markers;
  EXPECT_EQ(points.NewPoint(), 999);
  EXPECT_EQ(markers.NewMarker(), 999);
  points.ReleasePoint(999);
  EXPECT_EQ(points.Get(999)->pool, nullptr);
  EXPECT_EQ(points.NewPoint(), 999);
  EXPECT_EQ(markers.Get(999)->pool, &markers);
}

}  // namespace

namespace {

// The chunks only hand the painter on; they never touch it.
CScorePainter& UnusedPainter() {
  // No painter is constructed in this storage; it only gives the reference something to bind to
  // that lasts for the whole run.
  alignas(16) static unsigned char storage[16];
  return *reinterpret_cast<CScorePainter*>(storage);
}

TEST(HitRectDrawing, FlagsFollowTheOwnerAndTheStaff) {
  CHitPool pool;
  FakeRow rowA, rowB;
  // Made-up addresses that serve only to tell two staves apart; they must not be dereferenced.
  rowA.staff = reinterpret_cast<CStaff*>(0x10);
  rowB.staff = reinterpret_cast<CStaff*>(0x20);
  TestMeasureChunk chunk(1);
  const int32_t a = pool.NewRect(), b = pool.NewRect();
  pool.Get(a)->row = &rowA;
  pool.Get(b)->row = &rowB;
  pool.Get(a)->Set(&chunk, 0, 0, 1, 1, 0);
  pool.Get(b)->Set(&chunk, 0, 0, 1, 1, 0);
  EXPECT_EQ(chunk.FindHitRectOnStaff(rowB.staff), pool.Get(b));

  chunk.Select();
  chunk.SetHidden(true);
  chunk.DrawHitRects(UnusedPainter(), rowB.staff, 0x100, 0);
  // The caller's 0x100 is kept, and selected plus hidden add 0x11. Only the entry on the current
  // staff, row B, gains 0x8, so 0x111 becomes 0x119.
  EXPECT_EQ(chunk.drawnFlags, (std::vector<int32_t>{0x111, 0x119}));

  chunk.drawnFlags.clear();
  chunk.Deselect();
  chunk.SetHidden(false);
  chunk.Highlight();
  pool.Get(a)->RedrawOwner(UnusedPainter(), nullptr, 0, 0);  // no row given: all current
  // One entry redraws the owner through both of its entries. Each gets 0x2 for the highlight and
  // 0x8 for being current, which makes 0xA.
  EXPECT_EQ(chunk.drawnFlags, (std::vector<int32_t>{0xA, 0xA}));

  chunk.drawnFlags.clear();
  chunk.DrawHitRectsOnStaff(rowA.staff, UnusedPainter(), rowB.staff, 0, 0);
  // Only the entry on row A is drawn, and row B is the current staff, so 0x8 is missing.
  EXPECT_EQ(chunk.drawnFlags, (std::vector<int32_t>{0x2}));

  chunk.drawnFlags.clear();
  pool.Get(b)->DrawOwner(UnusedPainter(), 0x8, false, 0);
  EXPECT_EQ(chunk.drawnFlags, (std::vector<int32_t>{0xA}));
}

TEST(EditHandleDrag, MeasureChunkGetsXInsideItsBar) {
  FakeMeasure measure(1);
  FakeRow row;
  row.measures = {&measure};
  auto* chunk = new TestMeasureChunk(2);
  chunk->AttachToMeasure(&measure);
  CHandlePool pool;
  const int32_t h = pool.NewHandle();
  CEditHandle* handle = pool.Get(h);
  handle->row = &row;
  handle->Set(0, 0, 3, chunk, CMeasureChunk::kDragHorizontal);
  // FakeRow returns x unchanged, so 20100 goes in and taking off the lead of 100 leaves 20000.
  handle->Drag(measure.lead + 20000, 0, nullptr);
  EXPECT_EQ(chunk->GetPosition(), 20000);
  handle->DragBy(-30000, 0, nullptr);  // from the handle's own x (0): left of the bar
  EXPECT_EQ(chunk->GetPosition(), 0);
  // FakeMeasure does not delete its chunks by itself. Doing it here, while the pool is alive, also
  // shows that the handle loses its owner.
  measure.DeleteChunks();
  EXPECT_EQ(pool.Get(h)->owner, nullptr);
}

}  // namespace
