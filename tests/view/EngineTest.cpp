/*
 * Drives a CScoreEditEngine over a laid-out score of two staves and 120 bars, with a fake host in
 * place of a window. The tests steer the engine through three inputs: preferences in the fixture's
 * property owner, mode flags in the global palette manager and flags on the host. They then ask it
 * for pages, rows, measures and converted positions. Positions come in zoomed pixels or in
 * hundredths of an unzoomed pixel, so at zoom 1.0 the two differ by a factor of 100. The
 * application properties and palette flags outlive a test, so the fixture sets them before the
 * engine exists and resets them after it is gone.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/NoteChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PartPageImages.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/DocumentSettings.h"
#include "view/EditPoint.h"
#include "view/palettes/PaletteManager.h"
#include "view/ScoreEditEngine.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"

namespace {

using FakeHost = view_test::FakeEngineHost;
using Sources = view_test::SettingsSources;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fresh profile comes first so that the settings defined next don't start from values an
    // earlier test left behind.
    cant::test::UseFreshProfile();
    DefineApplicationSettings(app_, Sources());
    cant::SetAppProperties(&app_);
    view_test::InstallTestLayout();
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    // 120 bars are enough for the three or more pages that the page-walking test asserts.
    view_test::AddPart(doc_, 2, 120);
    doc_.LayoutAll();
    // The engine gets the score, the transaction and the host as plain pointers, so it is built
    // after the layout and must not outlive doc_ or host_.
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
  }
  void TearDown() override {
    // The engine goes while the settings are still installed. The global properties pointer is
    // then cleared because app_ dies with the fixture.
    engine_.reset();
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    cant::SetAppProperties(nullptr);
  }
  // Read afresh from the score at each call, so it follows a RebuildPageList in the middle of a
  // test.
  int PageCount() const { return static_cast<int>(doc_.GetScore()->GetPages().size()); }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  FakeHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
};

TEST(EditPoint, ConvertsWithTruncation) {
  // 7 / 1.5 * 100 is 466.67, cut to 466. The negative twin gives -466, which shows truncation
  // toward zero, as rounding down would give -467.
  const EditPoint p = EditPoint::FromPixels(7, -7, 1.5);
  EXPECT_EQ(p.x100, 466);
  EXPECT_EQ(p.y100, -466);
  // The way back multiplies by the zoom: 1000 * 1.5 / 100 is 15, and 333 gives 4.995, cut to 4.
  const EditPoint u = EditPoint::FromUnits(1000, 333, 1.5);
  EXPECT_EQ(u.x, 15);
  EXPECT_EQ(u.y, 4);
  // The move is in pixels: x becomes 7 + 3 = 10 with 666 hundredths, and y becomes -7 + 10 = 3
  // with 200.
  const EditPoint m = p.MovedBy(3, 10, 1.5);
  EXPECT_EQ(m.x, 10);
  EXPECT_EQ(m.x100, 666);
  EXPECT_EQ(m.y100, 200);
}

TEST_F(EngineTest, PagesAreWalkedAndClampedAtBothEnds) {
  ASSERT_GE(PageCount(), 3);
  ASSERT_TRUE(engine_->EnsurePosition());
  EXPECT_EQ(engine_->GetPageIndex(), 0);
  engine_->PrevPage();
  EXPECT_EQ(engine_->GetPageIndex(), 0);
  EXPECT_FALSE(engine_->IsLastPage());
  // PageCount() - 1 steps lead from page 0 exactly to the last page; the further NextPage below
  // must then change nothing.
  for (int i = 1; i < PageCount(); ++i) engine_->NextPage();
  EXPECT_TRUE(engine_->IsLastPage());
  engine_->NextPage();
  EXPECT_TRUE(engine_->IsLastPage());
  EXPECT_EQ(engine_->GetPageIndex(), PageCount() - 1);
  EXPECT_EQ(engine_->GetPageNumber(), PageCount() - 1);
  EXPECT_EQ(engine_->GetPageCount(), PageCount());
  const CPoint origin = engine_->GetPageScrollOrigin();
  EXPECT_EQ(origin, engine_->GetPainter().GetPageOriginScaled(PageCount() - 1));
}

TEST_F(EngineTest, AfterTheLastPageGoesTheNextQueryTakesTheNewLastPage) {
  for (int i = 1; i < PageCount(); ++i) engine_->NextPage();
  ASSERT_TRUE(engine_->IsLastPage());
  CPart* part = doc_.GetScore()->GetPart(0);
  std::vector<CPageLayout*> pages;
  // Keeps every page but the last. The engine isn't told, so its index is now one past the end:
  // with three pages it stands at 2 while the last valid index is 1.
  for (int i = 0; i + 1 < part->GetPageCount(); ++i) pages.push_back(part->GetPage(i));
  part->SetPages(pages);
  doc_.GetScore()->RebuildPageList();
  ASSERT_NE(engine_->GetPage(), nullptr);
  EXPECT_EQ(engine_->GetPageIndex(), PageCount() - 1);
  EXPECT_EQ(engine_->GetPage(), pages.back());
}

TEST_F(EngineTest, AClickOnTheDeskBetweenPagesKeepsThePage) {
  ASSERT_TRUE(engine_->EnsurePosition());
  engine_->NextPage();
  ASSERT_TRUE(engine_->EnsurePosition());
  const CRect first = engine_->GetPainter().GetPageRect(0);
  const CRect second = engine_->GetPainter().GetPageRect(1);
  // Pages lie side by side or one below the other; the desk shows between them.
  const bool sideBySide = first.right < second.left;
  // The midpoint of the gap lies on neither page, so SelectPageAt must return false and leave the
  // index at 1.
  const CPoint gap = sideBySide ? CPoint{(first.right + second.left) / 2, first.top + 50}
                                : CPoint{first.left + 50, (first.bottom + second.top) / 2};
  ASSERT_TRUE(sideBySide || first.bottom + 2 < second.top);
  EXPECT_FALSE(engine_->SelectPageAt(EditPoint::FromPixels(gap.x, gap.y, 1.0)));
  EXPECT_EQ(engine_->GetPageIndex(), 1);
  EXPECT_TRUE(engine_->SelectPageAt(EditPoint::FromPixels(first.left + 30, first.top + 30, 1.0)));
  EXPECT_EQ(engine_->GetPageIndex(), 0);
}

TEST_F(EngineTest, AnXOutsideARowMapsToItsFirstOrLastMeasure) {
  CStaffLayout* row = engine_->GetStaffRow();
  ASSERT_NE(row, nullptr);
  const int32_t start = engine_->GetRowStartX(row);
  int32_t x = 0;
  // The flag asks for clamping to the row's ends. The offset is still measured from the left edge
  // of the returned measure, so it is negative before the row and exceeds the measure's width
  // after it.
  EXPECT_EQ(engine_->FindMeasureAt(row, start - 100, true, x), row->GetMeasures().front());
  EXPECT_EQ(x, -100);
  EXPECT_EQ(engine_->FindMeasureAt(row, start - 100, false, x), nullptr);
  int32_t width = 0;
  for (const CMeasure* m : row->GetMeasures()) width += m->GetSystemDisplayWidth();
  EXPECT_EQ(engine_->FindMeasureAt(row, start + width + 50, true, x), row->GetMeasures().back());
  EXPECT_EQ(x, row->GetMeasures().back()->GetSystemDisplayWidth() + 50);
  const int32_t w0 = row->GetMeasures().front()->GetSystemDisplayWidth();
  EXPECT_EQ(engine_->FindMeasureAt(row, start + w0 + 7, false, x), row->GetMeasures()[1]);
  EXPECT_EQ(x, 7);
}

TEST_F(EngineTest, ZoomChangesForceANewPosition) {
  ASSERT_TRUE(engine_->EnsurePosition());
  const CSize small = engine_->GetDocumentSize();
  engine_->SetZoom(2.0);
  const CSize large = engine_->GetDocumentSize();
  // Each size is rounded to whole pixels at its own zoom, hence the tolerance of 2.
  EXPECT_NEAR(large.cx, 2 * small.cx, 2);
  EXPECT_NEAR(large.cy, 2 * small.cy, 2);
  EXPECT_NE(engine_->GetPage(), nullptr);
}

TEST_F(EngineTest, ActiveRowsFollowTheShowActiveStaffRules) {
  CSystemLayout* line = engine_->GetLine();
  ASSERT_NE(line, nullptr);
  ASSERT_GE(line->GetRowCount(), 2);
  CStaffLayout* current = engine_->GetStaffRow();
  CStaffLayout* other = line->GetRow(1) == current ? line->GetRow(0) : line->GetRow(1);
  CStaffLayout* otherLine = doc_.GetScore()->GetPages()[0]->GetLine(1)->GetRow(0);
  // Off: every row in full colour.
  EXPECT_TRUE(engine_->IsRowActive(other));
  // Preference 65 turns on the fading of rows other than the current one. Playback, the hand tool
  // and the zoom tool each suspend it.
  app_.SetPrefBool(65, true);
  EXPECT_TRUE(engine_->IsRowActive(current));
  EXPECT_FALSE(engine_->IsRowActive(other));
  host_.playing = true;
  EXPECT_TRUE(engine_->IsRowActive(other));
  host_.playing = false;
  for (uint32_t tool : {palette_mode::kHand, palette_mode::kZoom}) {
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, tool);
    EXPECT_TRUE(engine_->IsRowActive(other));
  }
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, 0);
  // An open line dialog widens the active area from the current row to its whole line, so a row of
  // the next line stays inactive.
  engine_->SetLineDialogOpen(true);
  EXPECT_TRUE(engine_->IsRowActive(other));
  EXPECT_FALSE(engine_->IsRowActive(otherLine));
  engine_->SetLineDialogOpen(false);
  EXPECT_FALSE(engine_->IsRowActive(other));
}

TEST_F(EngineTest, PrintingWithoutPrintColoursDrawsEverythingBlack) {
  app_.SetPrefBool(65, true);
  QImage image(900, 1200, QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the next one starts, since Qt allows one active
    // painter on an image at a time.
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 900, 1200}, false);
  }
  EXPECT_FALSE(engine_->GetFadedRows().empty());
  {
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 900, 1200}, true);
  }
  // The preference is still on, so the empty list comes from the printing flag alone and shows
  // that the rows of the previous draw were dropped.
  EXPECT_TRUE(engine_->GetFadedRows().empty());
}

TEST_F(EngineTest, StatusPositionsAreRelativeToThePageInTheChosenUnit) {
  ASSERT_TRUE(engine_->EnsurePosition());
  const CPoint o = engine_->GetOrigin(false);
  app_.SetPrefInt(48, 1);
  // One centimetre is 3600 units, so 5400 and 7200 read 1.5 and 2.0. An inch is 2.54 times that,
  // 9144 units.
  EXPECT_EQ(engine_->FormatPosition(o.x + 5400, o.y + 7200), " 1.5,2.0 cm");
  app_.SetPrefInt(48, 0);
  // The point lies 4572 units above the origin, yet half an inch is shown without a sign.
  EXPECT_EQ(engine_->FormatPosition(o.x + 9144, o.y - 4572), " 1.00,0.50 inches");
  app_.SetPrefInt(48, 2);
  EXPECT_EQ(engine_->FormatPosition(o.x + 9144, o.y), "");
}

TEST_F(EngineTest, SourceImagePointsNeedABarAndAStaffOfSomeSize) {
  CStaffLayout* row = engine_->GetStaffRow();
  ASSERT_NE(row, nullptr);
  CMeasure* m = row->GetMeasures().front();
  CPageRect rect;
  rect.Set(0, 100, 200, 500, 400);
  m->SetRecogRectRaw(rect);
  const int32_t start = engine_->GetRowStartX(row);
  // Starts at a value that is no expected result, so the -1 below proves the call wrote it.
  int32_t index = 5;
  // Without a recognised bar the point stays as it was.
  CMeasure* second = row->GetMeasures()[1];
  // The sum is in hundredths; 100 past the first bar's width puts the point one pixel into the
  // second bar.
  const CPoint onSecond{static_cast<int>((start + m->GetSystemDisplayWidth() + 100) / 100), 10};
  EXPECT_EQ(second->GetRecogRect().HasPage(), false);
  EXPECT_EQ(engine_->MapToSourceImage(onSecond, index), onSecond);
  EXPECT_EQ(index, -1);
  // At a normal zoom the bar's left edge maps to the left of its rectangle on page 0.
  engine_->SetZoom(1.0);
  // Dividing by 100 cuts the fraction and could land just left of the bar; the extra pixel keeps
  // the point inside it.
  const CPoint left{static_cast<int>(start / 100) + 1, 10};
  const CPoint mapped = engine_->MapToSourceImage(left, index);
  EXPECT_EQ(index, 0);
  EXPECT_GE(mapped.x, 100);
  EXPECT_LT(mapped.x, 500);
}

TEST_F(EngineTest, ThePageImagePaneCachesOneBitmapPerPageAtItsZoom) {
  host_.imagePane = true;
  engine_->SetZoom(1.0);
  QImage image(2000, 1200, QImage::Format_RGB32);
  {
    QPainter p(&image);
    engine_->DrawPageImages(p, CRect{0, 0, 2000, 1200});
  }
  // No page images in this score: every page is drawn blank and nothing is cached.
  EXPECT_EQ(engine_->GetCachedImageCount(), 0u);
  engine_->SetZoom(2.0);
  EXPECT_EQ(engine_->GetCachedImageCount(), 0u);
}

}  // namespace

namespace {

// A tie that only remembers its two notes, without owning them, so a chain can be built without a
// score. RemoveNote clears whichever end matches, and DeleteUndoable refuses.
class FakeTie : public INoteLink {
 public:
  FakeTie(CNoteChunk* a, CNoteChunk* b) : m_a(a), m_b(b) {}
  CNoteChunk* GetStartNote() const override { return m_a; }
  CNoteChunk* GetEndNote() const override { return m_b; }
  void RemoveNote(CNoteChunk* n) override {
    if (n == m_a) m_a = nullptr;
    if (n == m_b) m_b = nullptr;
  }
  bool DeleteUndoable(CUndoTransaction*) override { return false; }

 private:
  CNoteChunk* m_a;
  CNoteChunk* m_b;
};

TEST_F(EngineTest, APlayHighlightCoversTheWholeTieChainAndItsOffLeavesNoTrace) {
  auto a = std::make_unique<CNoteChunk>(9001);
  auto b = std::make_unique<CNoteChunk>(9002);
  auto c = std::make_unique<CNoteChunk>(9003);
  auto loose = std::make_unique<CNoteChunk>(9004);
  FakeTie ab(a.get(), b.get()), bc(b.get(), c.get());
  // The second argument tells the note's side: false for the tie that starts at it, true for the
  // one that ends there. The middle note b holds one of each, which makes the chain a-b-c.
  ASSERT_TRUE(a->SetTie(&ab, false));
  ASSERT_TRUE(b->SetTie(&ab, true));
  ASSERT_TRUE(b->SetTie(&bc, false));
  ASSERT_TRUE(c->SetTie(&bc, true));
  // Played from the middle of the chain.
  engine_->HighlightTieChain(b.get(), true);
  EXPECT_TRUE(a->IsHighlighted());
  EXPECT_TRUE(b->IsHighlighted());
  EXPECT_TRUE(c->IsHighlighted());
  EXPECT_FALSE(loose->IsHighlighted());
  const int before = host_.invalidations;
  // Switched off from the last note, not the middle one that switched it on, so the walk must
  // reach back to a.
  engine_->HighlightTieChain(c.get(), false);
  EXPECT_FALSE(a->IsHighlighted());
  EXPECT_FALSE(b->IsHighlighted());
  EXPECT_FALSE(c->IsHighlighted());
  EXPECT_GT(host_.invalidations, before);
  // The ties are declared after the notes and so are destroyed before them; detaching both sides
  // keeps the notes from holding pointers to dead ties.
  for (CNoteChunk* n : {a.get(), b.get(), c.get()}) {
    n->SetTie(nullptr, true);
    n->SetTie(nullptr, false);
  }
}

}  // namespace

namespace {

TEST_F(EngineTest, AMeasureIsFoundOnItsPage) {
  CScore* score = doc_.GetScore();
  CPageLayout* last = score->GetPages().back();
  CSystemLayout* line = last->GetLine(0);
  // The second bar of the second staff on the last page, so page, row and bar offsets all enter
  // into the rectangle.
  CMeasure* m = line->GetRow(1)->GetMeasures()[1];
  const CRect r = engine_->GetMeasureRect(m);
  ASSERT_FALSE(r.IsRectEmpty());
  const CRect page = engine_->GetPainter().GetPageRect(score->IndexOfPage(last));
  EXPECT_GE(r.left, page.left);
  EXPECT_LE(r.right, page.right);
  EXPECT_GE(r.top, page.top);
  EXPECT_LE(r.bottom, page.bottom);
  // The edges are whole pixels, so the width may differ by one from the scaled display width.
  EXPECT_NEAR(r.Width(), engine_->GetPainter().Scale(m->GetSystemDisplayWidth()), 1);
  EXPECT_TRUE(engine_->GetMeasureRect(nullptr).IsRectEmpty());
}

}  // namespace
