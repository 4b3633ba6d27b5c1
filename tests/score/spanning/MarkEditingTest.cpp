// Drawing, hit rectangles, handles and drags of ottava lines and tuplet brackets.
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "base/PropertiesOwner.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/StemChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/TupletChunk.h"

using namespace spanfakes;
using cant::render::CRecordingSurface;
using cant::render::CScorePainter;
using Op = cant::render::RecordedCall::Op;

namespace {
struct RecordedStaff {
  RecordedStaff() {
    painter.SetZoom(4.0);
    painter.Reset(0);
    painter.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
    painter.AddLineMetrics(0, &staff, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
    painter.AttachDC(&surface, false, false);
    painter.SelectStaff(&staff);
    painter.LoadStaffOrigin();
  }
  // Detaches while both objects exist: the surface is declared after the painter and is destroyed
  // before it.
  ~RecordedStaff() { painter.DetachDC(); }
  int page = 0, staff = 0;
  CScorePainter painter;
  CRecordingSurface surface;
};

// A mark inside bar 0 of a two-bar staff, with pools for its rectangles and handles.
template <class Data>
struct OneBarMark {
  // The arguments go to the mark's constructor. Both anchors lie in bar 0, at 4000 and 20000, so
  // the rebuild makes exactly one piece, carrying both handles.
  template <class... Args>
  explicit OneBarMark(Args... args) : bars(2), mark(std::make_unique<Data>(args...)) {
    mark->SetIdCounter(&counter);
    AddAnchor(*mark, bars[0], true, 4000, 501);
    AddAnchor(*mark, bars[0], false, 20000, 502);
    mark->RebuildChunks();
  }
  // The indices are given back in the destructor's body, while the pools, which are members too,
  // still exist.
  ~OneBarMark() {
    for (int32_t i : handles) handlePool.ReleaseHandle(i);
    for (int32_t i : rects) hitPool.ReleaseRect(i);
  }
  CLongChunk* Piece() { return mark->GetPieces().at(0); }
  // Each call adds to the list of indices and returns the newest rectangle, which stays in the
  // pool until the destructor releases it.
  CHitRect* Rect(int32_t left = 0, int32_t unit = 160) {
    Piece()->AddHitRects(hitPool, left, unit, rects, 0);
    return hitPool.Get(rects.back());
  }
  Bars bars;
  std::atomic<uint32_t> counter{800};
  std::unique_ptr<Data> mark;
  CHitPool hitPool;
  CHandlePool handlePool;
  std::vector<int32_t> rects, handles;
};

// Property 8208 holds the bracket style that GetBracketStyle reads back. A bar keeps only a plain
// pointer to the settings, so the caller must keep them alive and take the pointer out of the bar
// again.
std::unique_ptr<IPropertiesOwner> StyleSettings(int32_t style, bool inside) {
  auto settings = std::make_unique<IPropertiesOwner>();
  settings->CreatePreferenceSet(false);
  settings->AddInt(8208, false, style);
  settings->AddBool(8209, false, inside);
  return settings;
}
}  // namespace

TEST(OttavaDrawing, HookPointsTowardTheStaff) {
  struct Case {
    bool above;
    int word;
  };
  // The first word lies above the staff and the second below it, so the hook must run down in one
  // case and up in the other.
  for (const Case c : {Case{true, 0x8801000}, Case{false, 0x87FFA00}}) {
    RecordedStaff staff;
    staff.painter.DrawOttavaLine(true, 1000, 1000, 9000, 9000, c.above, c.word);
    const auto texts = staff.surface.CallsOf(Op::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.text, c.above ? "8va" : "8vb");
    const auto lines = staff.surface.CallsOf(Op::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pen.style, cant::render::kPenDash);
    EXPECT_EQ(lines[1].pen.style, cant::render::kPenSolid);
    const int ya = staff.painter.PitchExToY(c.word);
    // The hook is 256 long in pitch units, taken off the word above the staff and added to it
    // below.
    const int yb = staff.painter.PitchExToY(c.above ? c.word - 256 : c.word + 256);
    EXPECT_EQ(lines[1].points, (std::vector<CPoint>{{staff.painter.XToDevice(9000), ya}, {staff.painter.XToDevice(9000), yb}}));
    if (c.above) EXPECT_GT(yb, ya);  // down
    else EXPECT_LT(yb, ya);          // up
  }
}

TEST(OttavaPiece, HitRectangleHandlesAndDrags) {
  OneBarMark<CAll8ChunkData> o(900u, CAll8ChunkData::kAlta);
  CHitRect* rect = o.Rect(100, 160);
  CLongChunk* piece = o.Piece();
  EXPECT_EQ(rect->left, 100 + piece->xStart);
  // The rectangle reaches past the end of the piece by 160 * 9 / 8 = 180, and both sides are
  // shifted by the 100 passed as left.
  EXPECT_EQ(rect->right, 100 + piece->xEnd + 160 * 9 / 8);
  // The line's height is 0x8801000 until it is dragged, and the rectangle takes in 256 on either
  // side of it.
  EXPECT_EQ(rect->high, 0x8801000 + 256);
  EXPECT_EQ(rect->low, 0x8801000 - 256);
  piece->AddHandles(o.handlePool, o.handles, *rect);
  ASSERT_EQ(o.handles.size(), 2u);
  CEditHandle* start = o.handlePool.Get(o.handles[0]);
  EXPECT_EQ(start->kind, 5);
  EXPECT_EQ(o.handlePool.Get(o.handles[1])->kind, 6);
  EXPECT_EQ(start->y, 0x8801000);
  // Dragging the start handle sets the height and moves the start anchor within its bar.
  const int32_t x = o.bars[0]->lead + 9000 / 4;  // a quarter into the content
  o.Piece()->DragEdit(*start, x, 0x8801400, nullptr);
  EXPECT_EQ(o.mark->GetBasePitchEx(), 0x8801400u);
  // The content is 9000 wide, so 2250 past the lead is a quarter of the bar: 0x8000 / 4 = 8192.
  EXPECT_EQ(o.mark->GetStartAnchor()->GetPosition(), 8192);
}

TEST(OttavaPiece, DrawsItsStretchOfTheLine) {
  OneBarMark<CAll8ChunkData> o(900u, CAll8ChunkData::kBassa);
  CHitRect* rect = o.Rect(0, 160);
  RecordedStaff staff;
  o.Piece()->Draw(staff.painter, rect, 0, 0);
  const auto texts = staff.surface.CallsOf(Op::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.text, "8vb");
  // One line is the dashed stretch and the other the hook, as the mark ends in this piece.
  EXPECT_EQ(staff.surface.CallsOf(Op::Line).size(), 2u);
}

TEST(TupletBracketDrawing, NumberInsideBelowIsBaselineCentredAboveTheMiddle) {
  RecordedStaff staff;
  const int word = 0x87FF700;
  staff.painter.DrawTupletBracket(1000, word, 1000, 5000, 5000, word, "3", 0, false, true);
  ASSERT_EQ(staff.surface.CallsOf(Op::Polygon).size(), 1u);
  const auto texts = staff.surface.CallsOf(Op::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.text, "3");
  EXPECT_EQ(texts[0].text.align, (cant::render::TextAlign{cant::render::HAlign::Centre, cant::render::VAlign::Baseline}));
  const int m = staff.painter.PitchExToY(word);
  // Device y grows downward, so taking off half a staff space puts the baseline above the bracket,
  // on the side of the staff.
  EXPECT_EQ(texts[0].text.point.y, m - staff.painter.GetStaffSpace() / 2);
  EXPECT_EQ(texts[0].text.point.x, (staff.painter.XToDevice(1000) + staff.painter.XToDevice(5000)) / 2);
  // Style None draws the number only.
  staff.surface.Clear();
  staff.painter.DrawTupletBracket(1000, word, 1000, 5000, 5000, word, "5", 3, false, false);
  EXPECT_TRUE(staff.surface.CallsOf(Op::Polygon).empty());
  EXPECT_EQ(staff.surface.CallsOf(Op::Text).size(), 1u);
}

TEST(TupletPiece, DragStyles) {
  struct Case {
    int32_t style;
    bool bothMove;
  };
  // Both heights start at 0x8801000. Dragging the end handle carries the start along in styles 0
  // and 3 and leaves it in place in styles 1 and 2.
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, true}}) {
    OneBarMark<CTupletChunkData> t(910u);
    auto settings = StyleSettings(c.style, false);
    t.bars[0]->properties = settings.get();
    EXPECT_EQ(t.mark->GetBracketStyle(), c.style);
    CHitRect* rect = t.Rect();
    t.Piece()->AddHandles(t.handlePool, t.handles, *rect);
    ASSERT_EQ(t.handles.size(), 2u);
    CEditHandle* end = t.handlePool.Get(t.handles[1]);
    // The handle's own x is passed back, so the drag changes only the height.
    t.Piece()->DragEdit(*end, end->x, 0x8801800, nullptr);
    EXPECT_EQ(t.mark->GetParam(1), 0x8801800u) << c.style;
    EXPECT_EQ(t.mark->GetParam(0), c.bothMove ? 0x8801800u : 0x8801000u) << c.style;
    // The settings are declared after the mark and its bars and so are destroyed first; the bar
    // must not keep pointing at them.
    t.bars[0]->properties = nullptr;
  }
}

TEST(TupletPiece, PlaceBracketBelowAndAbove) {
  OneBarMark<CTupletChunkData> t(920u);
  // Members in voice 0 between the anchors.
  auto* event = new fakes::FakeEvent(930);
  // Position 8000 lies between the anchors at 4000 and 20000, so the stem belongs under the
  // bracket.
  event->SetPositionRaw(8000);
  event->AttachToMeasure(t.bars[0]);
  auto stem = std::make_unique<CStemChunk>(931, 5);
  ASSERT_TRUE(stem->SetVerticalEvent(event));
  stem->AddNote(new CNoteChunk(932, 0x88002));
  stem->SetStoredLength(-256);  // a short stem down: the lowest point just below the note
  t.mark->AddMember(stem.get());
  // The side follows from the heights: between the two cases nothing else is set, and 0x8800400
  // counts as below while 0x8801000 counts as above.
  t.mark->SetParam(0, 0x8800400);
  t.mark->SetParam(1, 0x8800400);
  ASSERT_TRUE(t.mark->IsBracketBelow());
  t.mark->PlaceBracket(nullptr);
  EXPECT_EQ(t.mark->GetParam(0), 0x87FF700u);
  EXPECT_EQ(t.mark->GetParam(1), 0x87FF700u);
  // Above: three steps over the highest point, at least six steps above the top line.
  t.mark->SetParam(0, 0x8801000);
  t.mark->SetParam(1, 0x8801000);
  t.mark->PlaceBracket(nullptr);
  // Placing can also bring a bracket nearer: it started at 0x8801000 and comes down to 0x8800E00.
  EXPECT_EQ(t.mark->GetParam(0), 0x8800E00u);
  // The stem leaves the mark before it is destroyed, so the mark is not left with a pointer to it.
  t.mark->RemoveMember(stem.get());
  stem.reset();
}

TEST(TupletPiece, HitRectangleCoversBothHeights) {
  OneBarMark<CTupletChunkData> t(940u);
  auto settings = StyleSettings(1, false);
  t.bars[0]->properties = settings.get();
  t.mark->SetParam(0, 0x8801000);
  t.mark->SetParam(1, 0x8801400);
  CHitRect* rect = t.Rect(0, 160);
  // The top is taken from the higher end and the bottom from the lower one, each with 512 to
  // spare, so a sloping bracket fits: 1024 + 2 * 512 = 2048 in all.
  EXPECT_EQ(rect->high, 0x8801400 + 512);
  EXPECT_EQ(rect->low, 0x8801000 - 512);
  EXPECT_EQ(rect->right, t.Piece()->xEnd + t.mark->GetEndMargin(160));
  RecordedStaff staff;
  t.Piece()->Draw(staff.painter, rect, 0, 0);
  EXPECT_EQ(staff.surface.CallsOf(Op::Polygon).size(), 1u);
  t.bars[0]->properties = nullptr;
}
