// The page, line and staff-row layouts as the view uses them: rows build their hit
// rectangles on the first drawing pass, find symbols and rows under a point, lines keep
// staff markers, and re-paginating gives every pool entry back.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "support/LayoutBuilder.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/StemChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"

namespace cant::render {
namespace {

// Draws piano pages and small built scores through the painter into a surface that records its
// calls, then reads back what the drawing left in the layout: hit rectangles, staff markers, row
// positions and colours. The usual order is Reset, AddMetrics, AttachDC, Draw and DetachDC,
// because staves can be selected only once their metrics are registered. Rows and lines hold
// indices into pools that belong to their page, so the tests resolve an index through the pool and
// count free entries to see that everything taken is returned. The last group replaces static
// hooks of CSystemLayout and resets them.
constexpr double kZoom = 2.0;

class LayoutDraw : public ::testing::Test {
 protected:
  void SetUp() override { test::DrawPianoPage(piano, painter, &rec, kZoom); }
  CPageLayout* Page() const { return piano.part->GetPage(0); }
  CHitPool& Hits() const { return Page()->GetPools()->hits; }
  int64_t Area(int32_t index) const {
    const CHitRect* r = Hits().Get(index);
    // Each side is cut at 65535, so the largest area is 65535 * 65535 = 4294836225. That no longer
    // fits 32 bits signed, hence the widening before the multiplication.
    return (int64_t(std::min(r->right - r->left, 65535))) * std::min(r->high - r->low, 65535);
  }
  test::PianoScore piano;
  // Members are built in the order they are declared: piano has to stand above painter, which
  // takes the address of its text styles.
  CScorePainter painter{&piano.score.GetTextStyles()};
  CRecordingSurface rec;
};

TEST_F(LayoutDraw, RowsBuildTheirHitRectanglesSmallestFirst) {
  for (int32_t l = 0; l < Page()->GetLineCount(); ++l) {
    CSystemLayout* line = Page()->GetLine(l);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      ASSERT_TRUE(row->AreHitsBuilt());
      ASSERT_FALSE(row->Hits().empty());
      // Equal areas may follow one another, but a larger rectangle must not come before a smaller
      // one. A search that takes the first match in list order then lands on the smallest symbol
      // under the point.
      for (size_t i = 1; i < row->Hits().size(); ++i) EXPECT_LE(Area(row->Hits()[i - 1]), Area(row->Hits()[i]));
      for (int32_t i : row->Hits()) EXPECT_EQ(Hits().Get(i)->row, static_cast<IStaffRow*>(row));
    }
  }
}

TEST_F(LayoutDraw, BarlinesOfEveryRowWithTheirEdgesAndTheStartRepeat) {
  // Line 1: the line's opening barline (left edge), one per bar, the last at the row's end.
  CSystemLayout* line = Page()->GetLine(0);
  for (int32_t r = 0; r < line->GetRowCount(); ++r) {
    const auto& bars = line->GetRow(r)->BarlineHits();
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(Hits().Get(bars.front())->flags, CHitRect::kBarlineItem | 0x04);
    EXPECT_EQ(Hits().Get(bars.back())->flags, CHitRect::kBarlineItem | 0x08);
    for (int32_t i : bars) EXPECT_EQ(Hits().Get(i)->owner->GetTag(), CBarlineChunk::kTag);
  }
  // The right barline of line 1 reserves the courtesy time signature after it.
  const CSystemLayout::ColumnEntry& last = line->GetColumns().back();
  EXPECT_GT(last.endArea, 0);
  const CHitRect* end = Hits().Get(line->GetRow(0)->BarlineHits().back());
  int32_t width = 0;
  for (const CMeasure* m : line->GetRow(0)->GetMeasures()) width += m->GetSystemDisplayWidth();
  // The barline's x within the row is the full width of the bars less the reserved end: with bars
  // adding up to 50000 and an end area of 1218 it would stand at 48782.
  EXPECT_EQ(end->value, width - last.endArea);
}

TEST_F(LayoutDraw, HitTestFindsTheLineStartClefAndNothingOutsideTheRow) {
  CStaffLayout* row = Page()->GetLine(0)->GetRow(0);
  const CSystemLayout::ColumnEntry& first = Page()->GetLine(0)->GetColumns().front();
  const int32_t x = row->GetLeftX() + first.gap / 2 + 200;
  const CHitRect* hit = row->HitTest(x, 0x88004, 0x100, 0, 0);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->owner->GetTag(), CClefChunk::kTag);
  EXPECT_EQ(hit->flags & 1, 1);  // the line-start clef
  EXPECT_EQ(row->HitTest(row->GetLeftX() - 5000, 0x88004, 0x100, 0, 1), nullptr);
  // A stem of the first bar is found before the larger event rectangle around it.
  const CHitRect* stem = nullptr;
  for (int32_t i : row->Hits())
    if (Hits().Get(i)->owner->GetTag() == CStemChunk::kTag) {
      stem = Hits().Get(i);
      break;
    }
  ASSERT_NE(stem, nullptr);
  const int32_t cx = row->GetLeftX() + (stem->left + stem->right) / 2;
  // The rectangle's vertical edges carry eight more low bits than the y that HitTest takes, so the
  // midpoint is shifted down: edges 0x800400 and 0x800800 give 0x800600, then 0x8006.
  const int32_t cy = ((stem->low + stem->high) / 2) >> 8;
  const CHitRect* found = row->HitTest(cx, cy, 0, 0, 1);
  ASSERT_NE(found, nullptr);
  // Another symbol may cover the same point, so the hit need not be the stem itself; it only may
  // not be larger.
  EXPECT_LE((int64_t(found->right) - found->left) * (int64_t(found->high) - found->low),
            (int64_t(stem->right) - stem->left) * (int64_t(stem->high) - stem->low));
}

TEST_F(LayoutDraw, RowsAreFoundAtTheirStaffLinesOnly) {
  painter.SetZoom(kZoom);
  for (int32_t l = 0; l < Page()->GetLineCount(); ++l) {
    CSystemLayout* line = Page()->GetLine(l);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      painter.SelectStaff(row);
      const int32_t space = painter.GetStaffSpace();
      CStaffLayout* found = nullptr;
      CSystemLayout* foundLine = nullptr;
      // On the middle line, on the top line, between the staves.
      ASSERT_TRUE(Page()->FindRowAt(row->GetLeftX() + 1000, row->GetBaseY() - 2 * space, painter, found, foundLine));
      EXPECT_EQ(found, row);
      EXPECT_EQ(foundLine, line);
      EXPECT_EQ(line->FindRowAt(row->GetLeftX() + 1000, row->GetBaseY() - 4 * space, painter), row);
      // One space below the bottom line belongs to no row, so a point between staves is not given
      // to the nearer one.
      EXPECT_EQ(line->FindRowAt(row->GetLeftX() + 1000, row->GetBaseY() + space, painter), nullptr);
      EXPECT_EQ(line->FindRowAt(row->GetLeftX() - 1, row->GetBaseY(), painter), nullptr);
      EXPECT_EQ(line->FindRowAt(row->GetRightX(), row->GetBaseY(), painter), row);
    }
  }
}

TEST_F(LayoutDraw, StaffMarkersStandAtTheMiddleOfEveryStaff) {
  CSystemLayout* line = Page()->GetLine(0);
  const auto& markers = line->GetMarkers();
  ASSERT_EQ(markers.size(), 2u);
  const CStaffMarkerPool& pool = Page()->GetPools()->markers;
  const CStaffLayout* a = line->GetRow(0);
  const CStaffLayout* b = line->GetRow(1);
  EXPECT_EQ(pool.Get(markers[0])->y, a->GetStaffHeight() / 2);
  // From middle to middle: what is left of the upper staff, its space below, the lower staff's
  // space above and half the lower staff. Subtracting the half instead of halving twice keeps the
  // odd unit: a height of 2437 splits into 1218 and 1219.
  EXPECT_EQ(pool.Get(markers[1])->y - pool.Get(markers[0])->y,
            a->GetStaffHeight() - a->GetStaffHeight() / 2 + a->GetBottomDistance() + b->GetTopDistance() +
                b->GetStaffHeight() / 2);
  EXPECT_EQ(pool.Get(markers[1])->row, static_cast<const IStaffRow*>(b));
}

TEST_F(LayoutDraw, RowsStandWhereThePainterRegisteredTheirStaves) {
  // The painter's y of every staff is the line's staff y from the page's top.
  for (int32_t l = 0; l < Page()->GetLineCount(); ++l) {
    CSystemLayout* line = Page()->GetLine(l);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      painter.SelectStaff(row);
      const CPoint origin = painter.GetPageOriginRaw(0);
      // The product is cut, not rounded, and the painter has to cut the same way: 4575 units from
      // the top give 4575 * 2 / 100 = 91.5 and so 91.
      EXPECT_EQ(painter.TopLineY(), static_cast<int>((origin.y + line->GetStaffRowY(row)) * kZoom / 100.0))
          << "line " << l << " row " << r;
    }
  }
}

TEST_F(LayoutDraw, RepaginatingGivesEveryPoolEntryBack) {
  // A shared copy keeps the pools alive when repaginating deletes the page that held them, so the
  // free counts can still be read.
  const std::shared_ptr<CLayoutPools> pools = Page()->GetPools();
  // Some entries must be taken now, or finding all of them free afterwards would prove nothing.
  ASSERT_LT(pools->hits.GetFreeCount(), pools->hits.GetCapacity());
  // The clef belongs to the score's bar and not to the layout, so this pointer outlives the old
  // pages.
  const CClefChunk* clef = piano.part->GetPage(0)->GetLine(0)->GetFirstSystem()->GetMeasure(0)->GetOpeningClef();
  ASSERT_NE(clef, nullptr);
  EXPECT_FALSE(clef->GetHitRectRefs().empty());
  PaginatePart(*piano.part, false);
  EXPECT_EQ(pools->hits.GetFreeCount(), pools->hits.GetCapacity());
  EXPECT_EQ(pools->markers.GetFreeCount(), pools->markers.GetCapacity());
  // Giving entries back also clears the chunk's references; a reference left behind would point at
  // an entry that another symbol may take next.
  EXPECT_TRUE(clef->GetHitRectRefs().empty());
  // The new pages draw again.
  rec.Clear();
  test::DrawPianoPage(piano, painter, &rec, kZoom);
  EXPECT_FALSE(clef->GetHitRectRefs().empty());
}

// Printing without "Print colors": everything but the page sheet and its shadow is black.
class CBlackOutput : public test::COutputHost {
 public:
  bool PrintsColours() const override { return false; }
};

TEST(LayoutDrawOutput, PrintedWithoutColoursEverySymbolIsBlack) {
  test::PianoScore piano;
  piano.part->GetPage(0)->GetLine(0)->GetFirstSystem()->GetMeasure(0)->Mark();  // would be highlighted
  CScorePainter painter(&piano.score.GetTextStyles());
  CRecordingSurface rec;
  painter.SetZoom(1.0);
  painter.Reset(0);
  piano.part->GetPage(0)->AddMetrics(painter);
  painter.AttachDC(&rec, true, true);
  const CBlackOutput host;
  piano.part->GetPage(0)->Draw(painter, &host, nullptr);
  painter.DetachDC();
  int glyphs = 0, shadow = 0;
  for (const RecordedCall& c : rec.Calls()) {
    if (c.op == RecordedCall::Op::Glyphs || c.op == RecordedCall::Op::Text) {
      EXPECT_EQ(c.textColour & 0xFFFFFF, 0u) << c.text.text << " " << c.glyphs.glyphs.size() << (c.glyphs.glyphs.empty() ? "" : c.glyphs.glyphs[0].name);
      ++glyphs;
    }
    if (c.op == RecordedCall::Op::FillRect) {
      if ((c.brush.colour & 0xFFFFFF) == 0x888888)
        ++shadow;
      else
        EXPECT_EQ(c.brush.colour & 0xFFFFFF, 0u);
    }
  }
  EXPECT_EQ(shadow, 2);  // the page's shadow, grey
  // Guards against an almost empty page, on which the black check would pass with nothing to look
  // at.
  EXPECT_GT(glyphs, 50);
}

}  // namespace
}  // namespace cant::render

namespace cant::render {
namespace {

// A line refused by a full page and taken by the next keeps its markers in the pools of
// the page that took it: the refusing page may go first.
TEST(LayoutDrawPools, ALineRefusedByOnePageLivesOnTheOthersPools) {
  layout_test::ScoreBuilder score(2, {20000, 20000});
  CPageTemplate small;
  small.height = small.topMargin + small.bottomMargin + 9000;  // room for one line only
  auto first = std::make_unique<CPageLayout>(small, 0, score.part);
  auto second = std::make_unique<CPageLayout>(small, 1, score.part);
  auto a = std::make_unique<CSystemLayout>(nullptr);
  a->AddSystem(score.Column(0));
  auto b = std::make_unique<CSystemLayout>(nullptr);
  b->AddSystem(score.Column(1));
  ASSERT_TRUE(first->AddLine(a.get()));
  // A page that accepts a line owns it from then on. The unique_ptr lets go only after success, so
  // a refused line still has an owner.
  a.release();
  ASSERT_FALSE(first->AddLine(b.get()));
  ASSERT_TRUE(second->AddLine(b.get()));
  CSystemLayout* taken = b.release();
  CScorePainter painter;
  painter.Reset(0);
  first->AddMetrics(painter);
  second->AddMetrics(painter);
  EXPECT_EQ(taken->GetMarkers().size(), 2u);
  const std::shared_ptr<CLayoutPools> pools = second->GetPools();
  EXPECT_LT(pools->markers.GetFreeCount(), pools->markers.GetCapacity());
  first.reset();
  second.reset();
  EXPECT_EQ(pools->markers.GetFreeCount(), pools->markers.GetCapacity());
}

}  // namespace
}  // namespace cant::render

namespace cant::render {
namespace {

// A view whose answers a test sets one by one. Its defaults are those of a screen view with the
// row active and both editing modes off; there is no current page, line or row.
class CTableHost : public ILayoutDrawHost {
 public:
  bool output = false, colours = false, active = true, nudge = false, hidden = false;
  bool IsDrawingForOutput() const override { return output; }
  bool PrintsColours() const override { return colours; }
  bool IsRowActive(const CStaffLayout*) const override { return active; }
  const CPageLayout* GetCurrentPage() const override { return nullptr; }
  const CSystemLayout* GetCurrentLine() const override { return nullptr; }
  const CStaffLayout* GetCurrentRow() const override { return nullptr; }
  bool IsNudgeMode() const override { return nudge; }
  bool IsHiddenSymbolsMode() const override { return hidden; }
};

// For output the active row and the editing modes have no effect, and only PrintsColours chooses
// between 0x08 and 0x80. On screen an active row gets 0x08, and both modes together add 4096 and
// 8192, which makes 12296.
TEST(LayoutDrawState, RowsAreDrawnFullDimmedOrBlackAsTheViewSays) {
  layout_test::ScoreBuilder score(1, {10000});
  CSystemLayout line(nullptr);
  line.AddSystem(score.Column(0));
  line.BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  const CStaffLayout* row = line.GetRow(0);
  ASSERT_NE(row, nullptr);
  struct Case {
    bool output, colours, active, nudge, hidden;
    int32_t flags;
  };
  const Case cases[] = {
      {true, true, false, true, true, 0x08},     // printed in colour: full strength, no edit bits
      {true, false, true, false, false, 0x80},   // printed without colours: black
      {false, false, true, false, false, 0x08},  // the active row
      {false, false, false, false, false, 0x00}, // another row: dimmed
      {false, false, true, true, true, 0x08 | 4096 | 8192},
  };
  for (const Case& c : cases) {
    CTableHost host;
    host.output = c.output;
    host.colours = c.colours;
    host.active = c.active;
    host.nudge = c.nudge;
    host.hidden = c.hidden;
    EXPECT_EQ(row->StateFlags(&host), c.flags) << c.output << c.colours << c.active << c.nudge << c.hidden;
  }
  EXPECT_EQ(row->StateFlags(nullptr), 0x80);  // no view at all: black
}

}  // namespace
}  // namespace cant::render

namespace cant::render {
namespace {

// A hidden barline is neither drawn nor found, except in the view's hidden-symbols mode.
TEST(LayoutDrawHidden, HiddenBarlinesOnlyInHiddenSymbolsMode) {
  test::PianoScore piano;
  CPageLayout* page = piano.part->GetPage(0);
  CSystemLayout* line = page->GetLine(0);
  // The left barline of the second bar also closes the first, so hiding it takes one of the five
  // barlines away from the row.
  CBarlineChunk* barline = line->GetBarColumn(1)->GetLeftBarline();
  barline->SetParam(CBarlineChunk::kParamHidden, 1);
  CScorePainter painter(&piano.score.GetTextStyles());
  painter.Reset(0);
  page->AddMetrics(painter);
  CRecordingSurface rec;
  painter.AttachDC(&rec, false, false);
  CTableHost host;
  page->Draw(painter, &host, nullptr);
  EXPECT_EQ(line->GetRow(0)->BarlineHits().size(), 4u);
  host.hidden = true;
  // The same page is drawn again with another mode: the hit lists must follow the mode of each
  // drawing and not stay as the first pass built them.
  page->Draw(painter, &host, nullptr);
  EXPECT_EQ(line->GetRow(0)->BarlineHits().size(), 5u);
  host.hidden = false;
  host.output = true;
  page->Draw(painter, &host, nullptr);
  EXPECT_EQ(line->GetRow(0)->BarlineHits().size(), 4u);
  painter.DetachDC();
}

}  // namespace
}  // namespace cant::render

namespace cant::render {
namespace {

// The hooks below are lambdas without captures, so what they record and the call they refuse at
// live here.
std::vector<uint32_t> g_messages;
int g_merges = 0;
// -1 refuses nothing, since the merge counter runs up from 0.
int g_refuseAt = -1;

TEST(LineMerge, DifferentColumnCountsAreRefusedWithAMessageAndPairsMergeInOrder) {
  // Six bars a line: the third line holds the two bars left over.
  layout_test::ScoreBuilder score(2, std::vector<int32_t>(14, 10000));
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(score.part, templates);
  ASSERT_EQ(pages.size(), 1u);
  CPageLayout& page = *pages[0];
  ASSERT_EQ(page.GetLineCount(), 3);
  ASSERT_EQ(page.GetLine(0)->GetColumnCount(), page.GetLine(1)->GetColumnCount());
  ASSERT_NE(page.GetLine(1)->GetColumnCount(), page.GetLine(2)->GetColumnCount());
  g_messages.clear();
  CSystemLayout::SetMessageHandler([](uint32_t id) { g_messages.push_back(id); });
  EXPECT_TRUE(page.GetLine(0)->CheckColumnsLikeNext());
  EXPECT_TRUE(page.GetLine(1)->CheckColumnsLikePrevious());
  EXPECT_TRUE(g_messages.empty());
  EXPECT_FALSE(page.GetLine(1)->CheckColumnsLikeNext());
  EXPECT_FALSE(page.GetLine(0)->CheckColumnsLikePrevious());  // no line before the first
  EXPECT_EQ(g_messages, (std::vector<uint32_t>{61471, 61471}));
  // Without the column merge nothing merges; with it, pairs in order until one refuses.
  CSystemLayout::SetColumnMerger(nullptr);
  EXPECT_FALSE(page.GetLine(1)->MergeWithPreviousUndoable(nullptr));
  // The count goes up even for the refused call. With g_refuseAt at 2, calls 0 and 1 succeed, the
  // third returns false and the counter ends at 3.
  CSystemLayout::SetColumnMerger([](CSystem&, CSystem&, CUndoTransaction*) { return g_merges++ != g_refuseAt; });
  g_merges = 0;
  EXPECT_TRUE(page.GetLine(1)->MergeWithPreviousUndoable(nullptr));
  EXPECT_EQ(g_merges, page.GetLine(1)->GetColumnCount());
  g_merges = 0;
  g_refuseAt = 2;
  EXPECT_FALSE(page.GetLine(0)->MergeWithNextUndoable(nullptr));
  EXPECT_EQ(g_merges, 3);
  // Both hooks are static and would stay set for tests that run later.
  CSystemLayout::SetColumnMerger(nullptr);
  CSystemLayout::SetMessageHandler(nullptr);
}

}  // namespace
}  // namespace cant::render
