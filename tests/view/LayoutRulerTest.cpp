// The engine's layout rulers (markers of the current line and page, drops that change the
// layout) and its moves through the score (lines, pages, parts, go-to, scrolling).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/DocumentSettings.h"
#include "view/EngineFakes.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewRuler.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Builds scores, lays them out and drives a CScoreEditEngine over them without a real window. One
// half checks which marker ids and positions BuildRulers produces and what MoveRulerMark writes
// into measures, columns or page templates. The other half checks where the navigation calls leave
// the engine's part, page and line. The tests share one fixture, and Build must run first because
// it lays out the document and creates the engine. From then on rows, lines and pages are read
// through the engine's current position, so a test moves there before it reads or drops anything.
constexpr UINT kMinimizeReformat = 8251;

using ScrollHost = view_test::FakeScrollHost;

// Positions are dropped and repeated ids collapse into one, so a comparison with this set says
// which marks exist but not where they are or how often they occur.
std::set<int> Ids(const CViewRuler& ruler) {
  std::set<int> ids;
  for (const CRulerMarker& m : ruler.Markers()) ids.insert(m.id);
  return ids;
}

// A missing marker is reported as a non-fatal failure and 0 is returned, so the test goes on and
// its position check will usually fail as well.
int PositionOf(const CViewRuler& ruler, int id) {
  for (const CRulerMarker& m : ruler.Markers())
    if (m.id == id) return m.position;
  ADD_FAILURE() << "no marker " << id;
  return 0;
}

// Members are destroyed in reverse order, so the document, the host and the properties outlive the
// engine that was built on them. The palette manager is global, which is why its mode flags are
// reset both before and after each test.
class LayoutRulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
  }
  void TearDown() override {
    // The engine goes first, while the document and the installed properties still exist. The
    // properties pointer is cleared last, because app_ dies with the fixture and the global must
    // not keep pointing to it.
    engine_.reset();
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    cant::SetAppProperties(nullptr);
  }
  // Parts of the given staff counts, `columns` bars each, laid out; the engine at zoom 1.
  void Build(std::initializer_list<int32_t> staves, int32_t columns) {
    for (int32_t n : staves) view_test::AddPart(doc_, n, columns);
    // The layout has to exist before the engine is created, since EnsurePosition below must find a
    // page and a line to stand on.
    doc_.LayoutAll();
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    ASSERT_TRUE(engine_->EnsurePosition());
  }
  // The second page of the first part: its lines carry no title.
  void GoToUntitledLine() {
    // The first argument picks what the number counts: 0 a part, 1 a page, 2 a bar, with the
    // number starting at 1.
    engine_->GoToPosition(1, 2);
    ASSERT_EQ(engine_->GetPage()->GetTitleHeight(), 0);
  }
  void Rulers() { engine_->BuildRulers(vertical_, horizontal_); }
  size_t Steps() { return static_cast<size_t>(doc_.GetUndoHistory().GetUndoCount()); }
  // The newest step sits at index count - 1. An empty history gives 0 instead of indexing below
  // zero.
  UINT LastStepId() {
    CUndoHistory& h = doc_.GetUndoHistory();
    return h.GetUndoCount() > 0 ? h.GetStep(static_cast<size_t>(h.GetUndoCount() - 1))->GetDescriptionId() : 0;
  }
  // The row is looked up again on each call, so after a drop has changed the layout the checks
  // read the engine's current line and not an old row pointer.
  CStaffLayout* Row(int i) { return engine_->GetLine()->GetRow(i); }
  // Document units of a row's staff top on its page.
  int32_t RowTop(int i) { return engine_->GetLine()->GetStaffRowY(Row(i)); }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  ScrollHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
  CViewRuler vertical_{true};
  CViewRuler horizontal_{false};
};

TEST_F(LayoutRulerTest, AThreeStaffLineShowsItsIndentsStaffMarksAndThePartNameMarkByTheSetting) {
  Build({3}, 60);
  GoToUntitledLine();
  engine_->GoToNextSystem();  // not the first line of anything
  // The high byte of a staff mark's id is its kind and the low byte its row: 1281 is 0x501, the
  // top of row 1, and 1537 is 0x601, that row's bottom. The 0x700 kind shows up here only for the
  // last row, as 1794 (0x702).
  const std::set<int> staffMarks{1024, 1280, 1281, 1282, 1536, 1537, 1538, 1794};
  struct Case {
    int setting;
    bool partNameMark;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.setting);
    doc_.SetPrefInt(doc_setting::kPartNames, c.setting);
    // The same two rulers are filled again for each setting. The exact comparison also proves that
    // old markers are removed: 768 is there for setting 0 and must be gone for setting 1.
    Rulers();
    EXPECT_EQ(Ids(vertical_), staffMarks);
    std::set<int> expected{256, 512};
    if (c.partNameMark) expected.insert(768);
    EXPECT_EQ(Ids(horizontal_), expected);
  }
  const CPageTemplate t = engine_->GetPage()->GetTemplate();
  EXPECT_EQ(PositionOf(horizontal_, 256), t.leftMargin + engine_->GetLine()->GetLeftIndent());
  // The right indent is measured inwards from the right margin, so both are subtracted from the
  // page width.
  EXPECT_EQ(PositionOf(horizontal_, 512), t.width - t.rightMargin - engine_->GetLine()->GetRightIndent());
  EXPECT_EQ(PositionOf(vertical_, 1281), RowTop(1));
  EXPECT_EQ(PositionOf(vertical_, 1537), RowTop(1) + Row(1)->GetStaffHeight());
  EXPECT_EQ(PositionOf(vertical_, 1794), RowTop(2) + Row(2)->GetStaffHeight() + Row(2)->GetBottomDistance());
}

TEST_F(LayoutRulerTest, PartNamesOnTheFirstLineOnlyShowTheMarkThereAndTitlesHaveTheirs) {
  Build({3}, 60);
  // The same setting hides the mark on a later line in the test above; here the engine still
  // stands on the first line, so 768 must appear.
  doc_.SetPrefInt(doc_setting::kPartNames, 1);
  Rulers();  // the first line of the part's first page
  EXPECT_TRUE(Ids(horizontal_).count(768));
  EXPECT_TRUE(Ids(vertical_).count(2560));  // the page keeps room for the title
  EXPECT_FALSE(Ids(vertical_).count(2816));
}

TEST_F(LayoutRulerTest, PageMarginModeShowsTheFourMarginsOnly) {
  Build({3}, 60);
  PartTemplatesRecord templates = engine_->GetPart()->GetPageTemplates();
  templates.mode = 5;
  // The record was copied out of the part, so changing its mode has no effect until it is set
  // back.
  engine_->GetPart()->SetPageTemplates(templates);
  // Both switches are needed: the part's mode 5 and the view's margin mode. The second half of the
  // test keeps this one on and changes only the part's mode.
  engine_->SetPageMarginMode(true);
  Rulers();
  EXPECT_EQ(Ids(vertical_), (std::set<int>{2048, 2304}));
  EXPECT_EQ(Ids(horizontal_), (std::set<int>{3072, 3328}));
  // Without the part's page mode the view's mode shows the line's marks.
  templates.mode = 1;
  engine_->GetPart()->SetPageTemplates(templates);
  Rulers();
  EXPECT_TRUE(Ids(horizontal_).count(256));
}

TEST_F(LayoutRulerTest, HandAndZoomModesAndTheImagePaneShowNoLineMarks) {
  Build({3}, 60);
  g_paletteManager.SetModeFlags(0xFFFFFFFF, palette_mode::kHand);
  Rulers();
  EXPECT_TRUE(horizontal_.Markers().empty());
  EXPECT_TRUE(vertical_.Markers().empty());
  // The hand mode is switched off first, so the image pane is the only condition left that can
  // suppress the marks.
  g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
  host_.imagePane = true;
  Rulers();
  EXPECT_TRUE(vertical_.Markers().empty());
}

TEST_F(LayoutRulerTest, AStaffTopDropSplitsTheDistanceBetweenTheTwoStavesInOneStep) {
  Build({3}, 60);
  GoToUntitledLine();
  const int32_t above1 = Row(1)->GetTopDistance(), below0 = Row(0)->GetBottomDistance();
  const int32_t y = RowTop(1) + 1000;
  const size_t before = Steps();
  ASSERT_TRUE(engine_->MoveRulerMark(1281, y));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepChangePosition);
  // The new gap is the old one, both staves' shares together, plus the distance dragged. With
  // shares of 600 and 400 a drag of 1000 gives 2000, and each staff gets 1000. Integer division
  // loses one unit when the sum is odd.
  const int32_t d = 1000 + above1 + below0;
  EXPECT_EQ(Row(1)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceAbove), d / 2);
  EXPECT_EQ(Row(0)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceBelow), d / 2);
  // The value must reach each bar of the row, not just the first one that the other checks read.
  for (CMeasure* m : Row(1)->GetMeasures()) EXPECT_EQ(m->GetParam(CMeasure::kSpaceAbove), d / 2);
  // The first staff has nobody above: all of it is its own space above.
  const int32_t above0 = Row(0)->GetTopDistance();
  ASSERT_TRUE(engine_->MoveRulerMark(1280, RowTop(0) + 500));
  EXPECT_EQ(Row(0)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceAbove), above0 + 500);
  // Undo takes the whole drop back.
  ASSERT_TRUE(engine_->UndoStep(false));
  // There were two drops, so the first undo took back the one on 1280 and this one takes back the
  // split, restoring both staves together.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(Row(1)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceAbove), above1);
  EXPECT_EQ(Row(0)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceBelow), below0);
}

TEST_F(LayoutRulerTest, SizeAndSpaceDropsKeepTheirLimits) {
  Build({3}, 60);
  GoToUntitledLine();
  struct Case {
    int id;
    int32_t offset;  // from the staff's top
    CMeasure::Param param;
    int32_t expected;
  };
  // Row 0's top and row 2's height are taken before any drop. Row 2's top is read inside the loop
  // instead, because resizing row 0 may have moved it.
  const int32_t top0 = RowTop(0);
  const int32_t height2 = Row(2)->GetStaffHeight();
  for (const Case c : {Case{1536, 0, CMeasure::kLineSpacing, 2},       // flattened: the least size
                       Case{1536, 2400, CMeasure::kLineSpacing, 600},  // a five-line staff: height / 4
                       Case{1794, -5000, CMeasure::kSpaceBelow, 0}}) {  // above the staff's bottom
    SCOPED_TRACE(c.id);
    // The low byte of the id is the row: 1536 gives 0 and 1794 gives 2.
    const int row = c.id & 0xFF;
    const int32_t top = row == 0 ? top0 : RowTop(row);
    // The 1794 mark belongs below the staff, so its offset counts from the staff's bottom. With
    // -5000 the drop lands above that bottom, and the space is held at 0 instead of going
    // negative.
    const int32_t y = c.id == 1794 ? top + height2 + c.offset : top + c.offset;
    ASSERT_TRUE(engine_->MoveRulerMark(c.id, y));
    EXPECT_EQ(Row(row)->GetFirstRowMeasure()->GetParam(c.param), c.expected);
  }
}

TEST_F(LayoutRulerTest, BadDropsChangeNothingOrStayInRange) {
  Build({3}, 60);
  GoToUntitledLine();
  // A one-line staff keeps its size (there is no height to divide).
  for (CMeasure* m : Row(1)->GetMeasures()) m->SetParamRaw(CMeasure::kLineCount, 1);
  const int32_t size = Row(1)->GetFirstRowMeasure()->GetParam(CMeasure::kLineSpacing);
  // Counted after the line counts were changed, so only the drops themselves could alter it.
  const size_t before = Steps();
  EXPECT_FALSE(engine_->MoveRulerMark(1537, RowTop(1) + 5000));
  EXPECT_EQ(Row(1)->GetFirstRowMeasure()->GetParam(CMeasure::kLineSpacing), size);
  EXPECT_EQ(Steps(), before);
  // Unknown ids and staves the line does not have.
  EXPECT_FALSE(engine_->MoveRulerMark(1536 + 40, 1000));
  EXPECT_FALSE(engine_->MoveRulerMark(4000, 1000));
  EXPECT_EQ(Steps(), before);
  // A drop far below the page: a large space, the score still lays out.
  ASSERT_TRUE(engine_->MoveRulerMark(1282, 50000000));
  // A negative value here would mean that the huge coordinate had overflowed or slipped past the
  // lower limit.
  EXPECT_GE(Row(2)->GetFirstRowMeasure()->GetParam(CMeasure::kSpaceAbove), 0);
  EXPECT_TRUE(engine_->EnsurePosition());
  Rulers();
}

TEST_F(LayoutRulerTest, AnIndentDropRunsAsABusyJobAndKeepsTheOtherLinesWithMinimalReformatting) {
  Build({2}, 60);
  CPart* part = engine_->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  std::vector<int32_t> widths;
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) widths.push_back(grid->GetSystem(c)->GetWidth());
  // The number of columns is taken before the drop, since the new indent may change how many fit
  // on the first line.
  const int32_t firstLineColumns = engine_->GetLine()->GetColumnCount();
  doc_.SetPrefInt(kMinimizeReformat, 1);
  const CPageTemplate t = engine_->GetPage()->GetTemplate();
  ASSERT_TRUE(engine_->MoveRulerMark(256, t.leftMargin + 7200));
  EXPECT_EQ(host_.busyRuns, 1);
  // The busy state must have ended by the time MoveRulerMark returns, so the results can be read
  // right away.
  EXPECT_FALSE(host_.busy);
  EXPECT_EQ(LastStepId(), CScoreEditEngine::kStepChangePosition);
  EXPECT_EQ(grid->GetSystem(0)->GetParam(1), 7200);
  // Every column after the first line keeps its width.
  for (int32_t c = firstLineColumns; c < grid->GetSystemCount(); ++c)
    EXPECT_EQ(grid->GetSystem(c)->GetWidth(), widths[static_cast<size_t>(c)]) << "column " << c;
  // The right indent: page width - right margin - x.
  ASSERT_TRUE(engine_->MoveRulerMark(512, t.width - t.rightMargin - 3600));
  EXPECT_EQ(grid->GetSystem(0)->GetParam(2), 3600);
}

TEST_F(LayoutRulerTest, LineTopAndPartNameDropsSetEveryColumnOfTheLine) {
  Build({2}, 60);
  GoToUntitledLine();
  CSystemLayout* line = engine_->GetLine();
  std::vector<CSystem*> columns;
  // The columns are collected before the drops, because a new layout may replace the line object
  // or regroup its columns.
  for (const auto& c : line->GetColumns()) columns.push_back(c.column);
  const int32_t reference = engine_->GetPage()->GetLineY(line);
  const int32_t left = engine_->GetPage()->GetTemplate().leftMargin;
  ASSERT_TRUE(engine_->MoveRulerMark(1024, reference + 900));
  ASSERT_TRUE(engine_->MoveRulerMark(768, left + 1800));
  for (CSystem* c : columns) {
    EXPECT_EQ(c->GetParam(4), 900);
    EXPECT_EQ(c->GetParam(3), 1800);
  }
}

TEST_F(LayoutRulerTest, MarginDropsChangeThisPagesTemplate) {
  Build({2}, 60);
  PartTemplatesRecord templates = engine_->GetPart()->GetPageTemplates();
  templates.mode = 1;
  engine_->GetPart()->SetPageTemplates(templates);
  const CPageTemplate t = engine_->GetPage()->GetTemplate();
  // This is a copy, so it keeps the old margins for comparison while the drops change the part's
  // own record.
  const PageTemplateRecord before = engine_->GetPart()->GetPageTemplates().fixed[0];
  ASSERT_TRUE(engine_->MoveRulerMark(2048, t.topMargin + 1000));
  // Moving the right margin mark 500 to the left makes the margin 500 wider, hence the plus sign
  // in the check below.
  ASSERT_TRUE(engine_->MoveRulerMark(3328, t.width - t.rightMargin - 500));
  const PageTemplateRecord after = engine_->GetPart()->GetPageTemplates().fixed[0];
  EXPECT_EQ(after.topMargin, before.topMargin + 1000);
  EXPECT_EQ(after.rightMargin, before.rightMargin + 500);
  EXPECT_EQ(after.leftMargin, before.leftMargin);
}

// ---- Navigation ----------------------------------------------------------------------------

TEST_F(LayoutRulerTest, PreviousLineCrossesIntoTheLastLineOfThePartBefore) {
  Build({2, 2}, 60);
  engine_->GoToPosition(0, 2);
  ASSERT_EQ(engine_->GetPartIndex(), 1);
  // The page number counts within the part, while GetPageIndex, used in the next test, counts
  // through the whole score.
  ASSERT_EQ(engine_->GetPageNumber(), 0);
  ASSERT_EQ(engine_->GetLineIndex(), 0);
  EXPECT_TRUE(engine_->HasPrevSystem());
  engine_->GoToPrevSystem();
  CPart* first = doc_.GetScore()->GetPart(0);
  EXPECT_EQ(engine_->GetPartIndex(), 0);
  EXPECT_EQ(engine_->GetPage(), first->GetLastPage());
  EXPECT_EQ(engine_->GetLineIndex(), first->GetLastPage()->GetLineCount() - 1);
}

TEST_F(LayoutRulerTest, MovesStopAtTheEndsOfTheScore) {
  Build({2, 2}, 60);
  EXPECT_FALSE(engine_->HasPrevPart());
  EXPECT_FALSE(engine_->HasPrevSystem());
  // With nothing before the first line, each of these three calls must leave the position as it
  // is.
  engine_->GoToPrevSystem();
  engine_->GoToPrevPage();
  engine_->GoToPrevPart();
  EXPECT_EQ(engine_->GetPageIndex(), 0);
  EXPECT_EQ(engine_->GetLineIndex(), 0);
  engine_->GoToNextPart();
  EXPECT_EQ(engine_->GetPartIndex(), 1);
  const int32_t page = engine_->GetPageIndex();
  EXPECT_FALSE(engine_->HasNextPart());
  engine_->GoToNextPart();  // the last part: nothing
  EXPECT_EQ(engine_->GetPageIndex(), page);
  // To the very last line, where the next line goes nowhere.
  while (engine_->HasNextSystem()) engine_->GoToNextSystem();
  const int32_t last = engine_->GetPageIndex(), line = engine_->GetLineIndex();
  EXPECT_EQ(last, static_cast<int32_t>(doc_.GetScore()->GetPages().size()) - 1);
  engine_->GoToNextSystem();
  engine_->GoToNextPage();
  EXPECT_EQ(engine_->GetPageIndex(), last);
  EXPECT_EQ(engine_->GetLineIndex(), line);
}

TEST_F(LayoutRulerTest, OnePartHasNoNeighbourParts) {
  Build({2}, 12);
  EXPECT_FALSE(engine_->HasNextPart());
  EXPECT_FALSE(engine_->HasPrevPart());
}

TEST_F(LayoutRulerTest, GoToBarFindsTheLineHoldingIt) {
  Build({2}, 60);
  // Bars 1 and 60 are the two ends of the score, and the others fall in between.
  for (const int32_t bar : {1, 17, 42, 60}) {
    engine_->GoToPosition(2, bar);
    const CSystemLayout* line = engine_->GetLine();
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->GetFirstSystem()->GetBarNumber(), bar);
    EXPECT_GE(line->GetLastSystem()->GetBarNumber(), bar);
    EXPECT_EQ(engine_->GetPage(), line->GetPage());
  }
  const int32_t page = engine_->GetPageIndex();
  engine_->GoToPosition(2, 999);  // no such bar: the position stays
  EXPECT_EQ(engine_->GetPageIndex(), page);
}

TEST_F(LayoutRulerTest, ScrollToLinePutsTheFirstRowAtTheWindowsTopLeft) {
  Build({2}, 60);
  engine_->GoToPosition(1, 2);
  engine_->GoToNextSystem();
  engine_->ScrollToLine(0, nullptr);
  const CSystemLayout* line = engine_->GetLine();
  const CPageLayout* page = line->GetPage();
  // The page origin is in unscaled document units, so the margin, the indent and the row offset
  // are added first and the sum is scaled once.
  const CPoint origin = engine_->GetPainter().GetPageOriginRaw(engine_->GetPageIndex());
  const auto& painter = engine_->GetPainter();
  EXPECT_EQ(host_.scroll.x, painter.Scale(origin.x + page->GetTemplate().leftMargin + line->GetLeftIndent()));
  EXPECT_EQ(host_.scroll.y, painter.Scale(origin.y + line->GetStaffRowY(line->GetFirstRow())));
  // With the line already in a window that shows it, no scroll at all.
  const int scrolls = host_.scrolls;
  // The window starts 200 left of and 50 above the line's corner and measures 1600 by 1550, so the
  // line lies inside it and the scroll count must not change.
  const CRect visible{host_.scroll.x - 200, host_.scroll.y - 50, host_.scroll.x + 1400, host_.scroll.y + 1500};
  host_.scroll = visible.TopLeft();
  engine_->ScrollToLine(0, &visible);
  EXPECT_EQ(host_.scrolls, scrolls);
}

}  // namespace
