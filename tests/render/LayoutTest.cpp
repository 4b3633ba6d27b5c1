// Lines, staff rows and pages laid out on real bar columns, measures and staves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "base/PropertiesOwner.h"

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "support/LayoutBuilder.h"

using layout_test::Paginate;
using layout_test::ScoreBuilder;

namespace {

// Lays out lines, rows and pages on scores put together by ScoreBuilder and checks the numbers:
// column widths, header and end areas, staff distances, page room and the walk between lines. A
// line is made from bar columns, BuildStaffRows then gives it rows, and LayoutHeaderColumns,
// LayoutLineEnd or Layout work out the areas, which also land in the columns as leading and
// trailing space. Because such results are written into the score's own columns, a second line
// over the same columns overwrites what the first one left. Pages take ownership of a line only
// when AddLine returns true.
void SetLineParams(CSystem* column, int32_t spacing, int32_t left, int32_t right, int32_t topOffset) {
  column->SetParam(0, spacing);
  column->SetParam(1, left);
  column->SetParam(2, right);
  column->SetParam(4, topOffset);
}

// The line has no page and refers to the builder's columns, so the builder must outlive it. It has
// neither a set width nor rows until a test asks for them.
std::unique_ptr<CSystemLayout> LineOf(const ScoreBuilder& b, int32_t first, int32_t count) {
  auto line = std::make_unique<CSystemLayout>(nullptr);
  for (int32_t c = first; c < first + count; ++c) line->AddSystem(b.Column(c));
  return line;
}

}  // namespace

TEST(LineLayout, WidthIsSharedByNominalWidthsLessTheIndents) {
  ScoreBuilder b(1, {10668, 21336});
  SetLineParams(b.Column(0), 0, 500, 300, 0);
  auto line = LineOf(b, 0, 2);
  EXPECT_EQ(line->GetColumnsWidth(), 32004);
  line->SetWidth(60000);
  EXPECT_EQ(line->GetUsableWidth(), 59200);
  // 59200 * 10668 / 32004 is 19733.3 and 59200 * 21336 / 32004 is 39466.7; both are cut, so one
  // unit of the line stays unused.
  EXPECT_EQ(b.Column(0)->GetDisplayWidth(), 19733);
  EXPECT_EQ(b.Column(1)->GetDisplayWidth(), 39466);
  EXPECT_EQ(b.Column(0)->GetWidth(), 10668);

  // Widths that divide exactly land on the exact value.
  ScoreBuilder e(1, {1000, 3000});
  auto exact = LineOf(e, 0, 2);
  exact->SetWidth(8000);
  EXPECT_EQ(e.Column(0)->GetDisplayWidth(), 2000);
  EXPECT_EQ(e.Column(1)->GetDisplayWidth(), 6000);
}

TEST(LineLayout, RowsHeightsAndShrinking) {
  ScoreBuilder b(2, {10668});
  SetLineParams(b.Column(0), 100, 0, 0, 50);
  auto line = LineOf(b, 0, 1);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(line->GetRowCount(), 2);
  const CStaffLayout* row = line->GetRow(0);
  EXPECT_EQ(row->GetLineDistance(), CMeasure::kDefaultLineSpacing);
  // Five lines leave four gaps of 609.
  EXPECT_EQ(row->GetStaffHeight(), 2436);
  const int32_t perRow = row->GetTopDistance() + row->GetBottomDistance() + 2436;
  // The top offset of 50 counts once per line, the spacing of 100 once per row.
  EXPECT_EQ(line->GetHeight(), 2 * perRow + 50 + 200);

  // All the room that can be given up: two rows with a default space above and one below each.
  const int32_t s = 4 * CMeasure::kDefaultSpace;
  line->ShrinkSpacing(s + 1);  // more than the spacing holds: unchanged
  EXPECT_EQ(line->GetHeight(), 2 * perRow + 250);
  line->ShrinkSpacing(0);
  line->ShrinkSpacing(s / 2);
  EXPECT_EQ(line->GetRow(0)->GetTopDistance(), CMeasure::kDefaultSpace / 2);
  // Shrinking works on the row's copy of the distances; the bar in the score keeps its own.
  EXPECT_EQ(b.Column(0)->GetMeasure(0)->GetParam(CMeasure::kSpaceAbove), CMeasure::kDefaultSpace);
}

TEST(LineLayout, ShownStavesAndTheFallbackRow) {
  ScoreBuilder b(3, {1000, 1000});
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 3; ++s) b.Column(c)->GetMeasure(s)->SetVisibleRaw(false);
  {
    auto line = LineOf(b, 0, 2);
    line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    // With every bar hidden the line still shows one row, that of the first staff, so a line with
    // columns does not end up empty.
    ASSERT_EQ(line->GetRowCount(), 1);
    EXPECT_EQ(line->GetRow(0)->GetStaff(), b.Staff(0));
  }
  // One visible bar is enough to bring in its staff for the whole line: the bar in column 0 counts
  // as shown although its own flag is off.
  b.Column(1)->GetMeasure(2)->SetVisibleRaw(true);
  auto line = LineOf(b, 0, 2);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(line->GetRowCount(), 1);
  EXPECT_EQ(line->GetRow(0)->GetStaff(), b.Staff(2));
  EXPECT_TRUE(b.Column(0)->GetMeasure(2)->IsShown());
  EXPECT_FALSE(b.Column(0)->GetMeasure(0)->IsShown());
  EXPECT_EQ(line->FindRowOfStaff(b.Staff(0)), nullptr);

  CSystemLayout empty(nullptr);
  empty.BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.GetRowCount(), 0);
  CStaffLayout* none = nullptr;
  EXPECT_EQ(empty.FindNearestRow(0, 0, 100, none), 0x7FFFFFFF);
  EXPECT_EQ(none, nullptr);
}

TEST(LineLayout, BracketOpensAtTheFirstShownStaff) {
  ScoreBuilder b(3, {1000});
  b.Staff(0)->SetBracketingRaw(16 | 32);
  b.Staff(1)->SetBracketingRaw(16);
  b.Staff(2)->SetBracketingRaw(16 | 64);
  // The staff that carries the opening bit 32 is hidden, so the next shown staff, which has only
  // 16, must take that bit over. Bit 64 stays on the last staff.
  b.Column(0)->GetMeasure(0)->SetVisibleRaw(false);
  auto line = LineOf(b, 0, 1);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(line->GetRowCount(), 2);
  EXPECT_TRUE(line->GetRow(0)->GetFlags() & 32);
  EXPECT_FALSE(line->GetRow(0)->GetFlags() & 64);
  EXPECT_TRUE(line->GetRow(1)->GetFlags() & 64);
  EXPECT_FALSE(line->GetRow(1)->GetFlags() & 32);
  EXPECT_TRUE(line->GetRow(0)->GetFlags() & 1);
}

TEST(StaffRow, ExtentsAndLineDistance) {
  struct Case {
    int32_t lines, top, bottom;
  };
  // A row reaches from its bottom line to its top line; four or six lines stand around the
  // middle line of five, their bottom line a step higher or lower.
  for (const Case& c : {Case{1, 0x8008, 0x8000}, Case{3, 0x8008, 0x8000}, Case{5, 0x8008, 0x8000},
                        Case{4, 0x8007, 0x8001}, Case{6, 0x8009, 0x7FFF}}) {
    SCOPED_TRACE(c.lines);
    ScoreBuilder b(1, {1000});
    b.Column(0)->GetMeasure(0)->SetLineCount(c.lines);
    auto line = LineOf(b, 0, 1);
    line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(line->GetRow(0)->GetTopPosition(), c.top);
    EXPECT_EQ(line->GetRow(0)->GetBottomPosition(), c.bottom);
  }
  ScoreBuilder z(1, {1000});
  z.Column(0)->GetMeasure(0)->SetParamRaw(CMeasure::kLineSpacing, 0);
  auto line = LineOf(z, 0, 1);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  // A spacing of 0 is raised to 1, so the row keeps a distance that can be divided by.
  EXPECT_EQ(line->GetRow(0)->GetLineDistance(), 1);
}

TEST(StaffRow, MeasureAtX) {
  ScoreBuilder b(1, {1000, 1000});
  auto line = LineOf(b, 0, 2);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  const CStaffLayout* row = line->GetRow(0);
  CMeasure* first = b.Column(0)->GetMeasure(0);
  CMeasure* second = b.Column(1)->GetMeasure(0);
  struct Case {
    int32_t x;
    bool clamp;
    CMeasure* measure;
    int32_t inside;
  };
  // A shared edge belongs to the bar on its right, so 1000 is the second bar at 0. With clamp the
  // nearest bar answers, but the offset is not cut to it: 2500 gives 2500 - 1000 = 1500 in a bar
  // 1000 wide, and -5 stays -5.
  const Case cases[] = {{0, false, first, 0},       {999, false, first, 999},  {1000, false, second, 0},
                        {2500, true, second, 1500}, {2500, false, nullptr, 0}, {-5, false, nullptr, 0},
                        {-5, true, first, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.clamp);
    int32_t inside = 0;
    EXPECT_EQ(row->FindMeasureAtX(c.x, c.clamp, inside), c.measure);
    if (c.measure) EXPECT_EQ(inside, c.inside);
  }
  // Through the chunks' view of a row.
  const IStaffRow* seam = row;
  int32_t inBar = 0;
  EXPECT_EQ(seam->FindMeasureAtX(1500, inBar), static_cast<IChunkMeasure*>(second));
  EXPECT_EQ(inBar, 500);
  EXPECT_EQ(seam->GetFirstMeasure(), static_cast<IChunkMeasure*>(first));
  EXPECT_EQ(seam->GetLastMeasure(), static_cast<IChunkMeasure*>(second));
  EXPECT_EQ(seam->GetStaff(), b.Staff(0));

  CStaffLayout* lists = line->GetRow(0);
  lists->Hits() = {1, 2};
  lists->BarlineHits() = {3};
  lists->LyricHits() = {4};
  // The flag picks the list to search: 0x20 barlines, 0x10 lyrics, 0 the general one. An index
  // that is in no list, like 9, is ignored.
  lists->RemoveHitRef(3, 0x20);
  lists->RemoveHitRef(4, 0x10);
  lists->RemoveHitRef(1, 0);
  lists->RemoveHitRef(9, 0);
  EXPECT_EQ(lists->Hits(), std::vector<int32_t>{2});
  EXPECT_TRUE(lists->BarlineHits().empty());
  EXPECT_TRUE(lists->LyricHits().empty());
  // Index 2 belongs to no pool, as the row was built without any, so it is taken out by hand
  // rather than left for the row's destruction.
  lists->Hits().clear();

  int32_t x = 0;
  EXPECT_TRUE(row->GetXInMeasure(second, 1200, x));
  EXPECT_EQ(x, 200);
  EXPECT_FALSE(row->GetXInMeasure(nullptr, 1200, x));
}

TEST(LineLayout, NearestRowPrefersTheUpperOnATie) {
  ScoreBuilder b(2, {1000});
  auto line = LineOf(b, 0, 1);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  line->GetRow(0)->SetDrawnPosition(0, 1000, 100, 200);
  line->GetRow(1)->SetDrawnPosition(0, 1000, 300, 400);
  CStaffLayout* row = nullptr;
  // The result is a squared distance: 250 lies 50 from both rows, 50 * 50 = 2500, and the tie
  // stays with the upper. At 260 the lower one is 40 away, which gives 1600.
  EXPECT_EQ(line->FindNearestRow(500, 250, 100, row), 2500);
  EXPECT_EQ(row, line->GetRow(0));
  EXPECT_EQ(line->FindNearestRow(500, 260, 100, row), 1600);
  EXPECT_EQ(row, line->GetRow(1));
  // Zoom 200 halves vertical distances; a zoom of 0 counts as 100.
  EXPECT_EQ(line->FindNearestRow(500, 80, 200, row), 100);
  EXPECT_EQ(line->FindNearestRow(500, 80, 0, row), 400);
  EXPECT_EQ(line->FindNearestRow(1010, 150, 100, row), 100);
}

TEST(LineLayout, HeaderAreasOfColumns) {
  ScoreBuilder b(1, {10000, 10000, 10000});
  auto line = LineOf(b, 0, 3);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  line->LayoutHeaderColumns();
  const auto& cols = line->GetColumns();
  const int32_t u = 609;
  // Inside a line no clef or key is repeated here, so these ends all stay at the opening gap, 609
  // / 2 = 304.
  EXPECT_EQ(cols[1].gap, 304);
  EXPECT_EQ(cols[1].clefEnd, 304);
  EXPECT_EQ(cols[1].keyEnd, 304);
  // Each area starts where the one before it ends, so an area without a sign has the same end as
  // its predecessor. A time signature adds two line distances: 304 + 1218 = 1522.
  EXPECT_EQ(cols[1].timeEnd, b.Column(1)->BeginsTimeSignature() ? 304 + 2 * u : 304);
  EXPECT_EQ(b.Column(1)->GetLeadingSpace(), cols[1].contentStart);
  line->LayoutLineEnd();
  for (const auto& e : cols) EXPECT_EQ(e.reservedEnd, e.column->GetTrailingSpace());
}

TEST(PageLayout, FittingLinesAndBreakMarks) {
  ScoreBuilder b(1, {10000, 10000, 10000});
  CPageTemplate t;
  // First a probe for the height of a one-column line.
  int32_t h = 0;
  {
    auto probe = LineOf(b, 0, 1);
    probe->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    h = probe->GetHeight();
  }
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    CPageTemplate tt = t;
    // Exactly enough for both headers and two lines, less extra: one unit short and the second
    // line must be refused. The headers' 7620 units are not part of the used height.
    tt.height = tt.topMargin + tt.bottomMargin + 4572 + 3048 + 2 * h - extra;
    CPageLayout page(tt, 0, b.part);
    page.SetHeaderHeights(4572, 3048);
    auto first = LineOf(b, 0, 1);
    ASSERT_TRUE(page.AddLine(first.get()));
    first.release();
    auto second = LineOf(b, 1, 1);
    const bool taken = page.AddLine(second.get());
    EXPECT_EQ(taken, extra == 0);
    if (taken) second.release();
    EXPECT_EQ(page.GetLineCount(), taken ? 2 : 1);
    EXPECT_EQ(page.GetUsedHeight(), taken ? 2 * h : h);
  }

  // A break mark on the left barline makes its bar begin a page. A page that already holds a line
  // refuses it however much room is left, while an empty page takes it, or no page ever would.
  b.Column(1)->GetLeftBarline()->SetParam(CBarlineChunk::kParamBreak, 1);
  CPageLayout page(t, 0, b.part);
  auto first = LineOf(b, 0, 1);
  ASSERT_TRUE(page.AddLine(first.release()));
  auto broken = LineOf(b, 1, 1);
  EXPECT_FALSE(page.AddLine(broken.get()));
  CPageLayout empty(t, 1, b.part);
  EXPECT_TRUE(empty.AddLine(broken.get()));
  broken.release();
  EXPECT_TRUE(empty.IsFirstLine(empty.GetLine(0)));
  EXPECT_FALSE(CPageLayout(t, 2, b.part).IsFirstLine(nullptr));
}

TEST(PageLayout, NumbersAndHeaders) {
  CPageTemplate left;
  left.slotCode = 2;
  CPageTemplate right;
  right.slotCode = 3;
  CPageLayout p0(right, 0, nullptr), p1(left, 1, nullptr), p2(right, 2, nullptr);
  int32_t align = 9;
  bool top = true;
  EXPECT_EQ(p0.PageNumber(1, 2, 1, 1, align, top), -1);
  // Page index plus first number: 1 + 1 = 2, and 2 + 5 = 7 further down. -1 means the page carries
  // no number.
  EXPECT_EQ(p1.PageNumber(1, 2, 1, 1, align, top), 2);
  EXPECT_FALSE(top);
  EXPECT_EQ(align, 0);
  EXPECT_EQ(p1.PageNumber(2, 2, 1, 1, align, top), -1);
  p1.PageNumber(0, 3, 0, 5, align, top);
  // Setting 3 puts the number on opposite sides of left and right pages: 1 on this left page, -1
  // on the right one below. Setting 4 gives the left page -1 instead.
  EXPECT_EQ(align, 1);
  EXPECT_TRUE(top);
  EXPECT_EQ(p2.PageNumber(0, 3, 0, 5, align, top), 7);
  EXPECT_EQ(align, -1);
  p1.PageNumber(0, 4, 0, 1, align, top);
  EXPECT_EQ(align, -1);

  EXPECT_EQ(CPageLayout::HeaderText("Title", "Violin", 1), "Title");
  EXPECT_EQ(CPageLayout::HeaderText("Title", "Violin", 2), "Title - Violin");
  EXPECT_EQ(CPageLayout::HeaderText("Title", "", 2), "Title");
}

TEST(PageLayout, AScoreLaysOutIntoPagesThatHoldTheirLines) {
  std::vector<int32_t> widths(120, 10668);
  ScoreBuilder b(2, widths);
  CPartPageTemplates templates(1, 0);
  auto pages = Paginate(b.part, templates, CPageLayout::kTitleHeight, CPageLayout::kComposerHeight);
  ASSERT_GT(pages.size(), 1u);
  int32_t columns = 0;
  for (const auto& page : pages) {
    ASSERT_GT(page->GetLineCount(), 0);
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      EXPECT_EQ(line->GetPage(), page.get());
      int32_t sum = 0;
      for (int32_t c = 0; c < line->GetColumnCount(); ++c) sum += line->GetBarColumn(c)->GetDisplayWidth();
      EXPECT_LE(sum, line->GetUsableWidth());
      // Each column loses less than one unit to cutting, so the shortfall is bounded by the number
      // of columns.
      EXPECT_GE(sum, line->GetUsableWidth() - line->GetColumnCount());
      columns += line->GetColumnCount();
      if (l > 0) {
        EXPECT_LE(page->GetLineY(line) + line->GetHeight(),
                  page->GetPageHeight() - page->GetTemplate().bottomMargin);
      }
    }
  }
  EXPECT_EQ(columns, 120);
}

TEST(LineLayout, SplitAfterABarline) {
  ScoreBuilder b(2, {20000, 20000, 20000});
  SetLineParams(b.Column(0), 0, 500, 300, 0);
  b.Column(0)->GetMeasure(1)->SetParamRaw(CMeasure::kLineSpacing, 700);
  auto line = LineOf(b, 0, 3);
  line->SetWidth(60800);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(line->GetUsableWidth(), 60000);
  const int32_t height = line->GetHeight();
  CBarlineChunk* barline = b.Column(1)->GetLeftBarline();
  // The barline stands at 500 + 20000 = 20500 of the line's 60800, and each side gives up 1800.
  // The first part ends at 18700, so its right indent becomes 60800 - 18700 = 42100; the second
  // begins at 22300. Both bars beside the cut shrink to 20000 - 1800 = 18200, and the third keeps
  // its width.
  ASSERT_TRUE(line->SplitAfterBarline(nullptr, barline, 20000));
  EXPECT_EQ(b.Column(1)->GetParam(1), 22300);
  EXPECT_EQ(b.Column(0)->GetParam(2), 42100);
  EXPECT_EQ(b.Column(0)->GetWidth(), 18200);
  EXPECT_EQ(b.Column(1)->GetWidth(), 18200);
  EXPECT_EQ(b.Column(2)->GetWidth(), 20000);
  // Lines follow one another downwards, so the new line is lifted by the old one's height to stand
  // beside it.
  EXPECT_EQ(b.Column(1)->GetParam(4), 0 - height);
  // Only the first column was given this spacing. The bar that now opens a line has to receive it
  // too, or the staff would change its size at the cut.
  EXPECT_EQ(b.Column(1)->GetMeasure(1)->GetParam(CMeasure::kLineSpacing), 700);

  CBarlineChunk lone(999999);
  EXPECT_FALSE(line->SplitAfterBarline(nullptr, &lone, 100));
}

TEST(LineLayout, PartNamesBySetting) {
  struct Case {
    int32_t setting;
    bool first;
    CSystemLayout::PartNameText text;
  };
  const Case cases[] = {{0, true, CSystemLayout::kFullName},      {0, false, CSystemLayout::kAbbreviation},
                        {1, true, CSystemLayout::kFullName},      {1, false, CSystemLayout::kNoName},
                        {2, true, CSystemLayout::kAbbreviation},  {2, false, CSystemLayout::kAbbreviation},
                        {3, true, CSystemLayout::kAbbreviation},  {3, false, CSystemLayout::kNoName},
                        {4, false, CSystemLayout::kPartNumber},   {5, true, CSystemLayout::kNoName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.first);
    std::string number;
    EXPECT_EQ(CSystemLayout::PartNameFor(c.setting, c.first, false, 1, number), c.text);
    if (c.text == CSystemLayout::kPartNumber) EXPECT_EQ(number, "2.");
    // The third argument switches names off under every setting in the table.
    EXPECT_EQ(CSystemLayout::PartNameFor(c.setting, c.first, true, 1, number), CSystemLayout::kNoName);
  }
}

TEST(LineLayout, TimeSignaturesAndRepeatBarlinesWidenTheHeader) {
  ScoreBuilder b(1, {10000, 10000, 10000});
  b.Column(1)->SetTimeSignatureUndoable(nullptr, 3, 4);
  ASSERT_TRUE(b.Column(1)->BeginsTimeSignature());
  b.Column(0)->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, 4);
  auto line = LineOf(b, 0, 3);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  line->LayoutHeaderColumns();
  const auto& cols = line->GetColumns();
  const int32_t u = 609;
  EXPECT_EQ(cols[1].timeEnd, cols[1].keyEnd + 2 * u);
  EXPECT_EQ(cols[2].timeEnd, cols[2].keyEnd);
  const int32_t plainTimeEnd = b.Column(0)->BeginsTimeSignature() ? cols[0].keyEnd + 2 * u : cols[0].keyEnd;
  EXPECT_EQ(cols[0].timeEnd, plainTimeEnd + u);
  // The repeat barline sits at the end of the header: it adds one line distance to the time area
  // and two more before the content, 3 * 609 = 1827 in all.
  EXPECT_EQ(cols[0].contentStart, plainTimeEnd + 3 * u);
  EXPECT_EQ(b.Column(0)->GetLeadingSpace(), cols[0].contentStart);

  // The line before the new signature reserves its courtesy area on its last column only.
  auto before = LineOf(b, 0, 1);
  before->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  before->Layout();
  const auto& e = before->GetColumns()[0];
  if (b.Column(1)->GetTimeSignature() && b.Column(1)->GetTimeSignature()->GetCourtesy()) {
    EXPECT_EQ(e.endTimeArea, 2 * u);
    // No extra gap here: that comes only when a key stands in the end area.
    EXPECT_EQ(e.reservedEnd, 2 * u);
  }
  EXPECT_EQ(b.Column(0)->GetTrailingSpace(), e.reservedEnd);
  // The part's last line reserves nothing.
  auto last = LineOf(b, 2, 1);
  last->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  last->Layout();
  EXPECT_EQ(last->GetColumns()[0].reservedEnd, 0);
}

TEST(LineLayout, FixingAndScalingColumnWidths) {
  ScoreBuilder b(1, {10000, 30000});
  auto line = LineOf(b, 0, 2);
  line->SetWidth(20000);
  EXPECT_EQ(b.Column(0)->GetDisplayWidth(), 5000);
  // Makes the displayed widths the nominal ones, so the scaling below starts from 5000 and 15000.
  line->FixColumnWidthsUndoable(nullptr);
  EXPECT_EQ(b.Column(0)->GetWidth(), 5000);
  EXPECT_EQ(b.Column(1)->GetWidth(), 15000);
  line->ScaleColumnWidthsUndoable(nullptr, 2000);
  // The line grows by 2000 to 22000, a factor of 1.1 for every column.
  EXPECT_EQ(b.Column(0)->GetWidth(), 5500);
  EXPECT_EQ(b.Column(1)->GetWidth(), 16500);

  ScoreBuilder z(1, {10000});
  auto none = LineOf(z, 0, 1);
  none->SetWidth(0);
  // A line without width gives no factor to scale by, so the column is left alone.
  none->ScaleColumnWidthsUndoable(nullptr, 500);
  EXPECT_EQ(z.Column(0)->GetWidth(), 10000);
}

TEST(PageLayout, WalkingLinesAcrossPages) {
  std::vector<int32_t> widths(40, 10668);
  ScoreBuilder b(2, widths);
  CPartPageTemplates templates(1, 0);
  auto pages = Paginate(b.part, templates);
  ASSERT_GE(pages.size(), 2u);
  // The part owns the pages it is handed and deletes them through the page deleter (the
  // pagination installs the same one).
  CPart::SetPageDeleter([](CPageLayout* page) { delete page; });
  std::vector<CPageLayout*> raw;
  for (auto& p : pages) raw.push_back(p.get());
  // The walk from page to page goes through the part, so it must know the pages first. Until the
  // release below they are held both here and by the part.
  b.part->SetPages(raw);

  CPageLayout* p0 = pages[0].get();
  CPageLayout* p1 = pages[1].get();
  CSystemLayout* firstOfP1 = p1->GetLine(0);
  CSystemLayout* lastOfP0 = p0->GetLine(p0->GetLineCount() - 1);
  EXPECT_EQ(p0->GetPrevLine(p0->GetLine(0), true), nullptr);
  EXPECT_EQ(p1->GetPrevLine(firstOfP1, false), nullptr);
  EXPECT_EQ(p1->GetPrevLine(firstOfP1, true), lastOfP0);
  EXPECT_EQ(p0->GetNextLine(lastOfP0, true), firstOfP1);
  // No starting line means starting from outside: next gives the first line, previous the last.
  EXPECT_EQ(p0->GetNextLine(nullptr, false), p0->GetLine(0));
  EXPECT_EQ(p0->GetPrevLine(nullptr, false), lastOfP0);
  if (p0->GetLineCount() > 1) EXPECT_EQ(p0->GetNextLine(p0->GetLine(0), false), p0->GetLine(1));

  const int32_t n = firstOfP1->GetFirstSystem()->GetIndex();
  EXPECT_EQ(p1->FindLineByColumnIndex(n), firstOfP1);
  EXPECT_EQ(p0->FindLineByColumnIndex(n), nullptr);
  EXPECT_EQ(p1->FindLineOfColumn(firstOfP1->GetLastSystem()), firstOfP1);

  // The unique_ptrs let go before the part drops its pages, or each page would be deleted twice.
  for (auto& p : pages) p.release();
  b.part->SetPages({});
}

TEST(PageLayout, ATooTallFirstLineIsShrunkAndContinuousPagesFitTheirLine) {
  ScoreBuilder b(2, {10000});
  int32_t h = 0;
  {
    auto probe = LineOf(b, 0, 1);
    probe->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    h = probe->GetHeight();
  }
  CPageTemplate t;
  t.height = t.topMargin + t.bottomMargin + h - 1000;
  CPageLayout page(t, 0, b.part);
  auto line = LineOf(b, 0, 1);
  CSystemLayout* raw = line.get();
  ASSERT_TRUE(page.AddLine(line.release()));
  EXPECT_EQ(raw->GetHeight(), h - 1000);
  EXPECT_EQ(page.GetUsedHeight(), h - 1000);
  EXPECT_EQ(raw->GetPage(), &page);

  page.SetHeaderHeights(CPageLayout::kTitleHeight, 0);
  page.FitHeightToFirstLine();
  EXPECT_EQ(page.GetPageHeight(), CPageLayout::kTitleHeight + t.topMargin + t.bottomMargin + h - 1000);
}

// The clef at a line's start takes no room when it continues from an earlier line and the
// document shows clefs on the first line only (setting 8254).
namespace {
// Takes the place of the builder's document to control the clef setting. It borrows that
// document's id counter, so objects made under either one get their ids from one sequence, and it
// must not outlive the counter.
class ClefSettingDocument : public IScoreDocument {
 public:
  explicit ClefSettingDocument(std::atomic<uint32_t>& counter) : m_counter(counter) {
    m_settings.CreatePreferenceSet(false);
    m_settings.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
    m_settings.AddInt(CMeasure::kSettingShowClefs, false, 0);
    m_settings.CreateInternalSet(false);
  }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &m_counter; }
  IPropertiesOwner* GetProperties() override { return &m_settings; }
  CPaletteState* GetPaletteState() override { return &m_palette; }
  CMidiInstrumentList* GetInstrumentList() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return nullptr; }

 private:
  std::atomic<uint32_t>& m_counter;
  IPropertiesOwner m_settings;
  CPaletteState m_palette;
};
}  // namespace

TEST(LineLayout, AContinuingClefTakesNoRoomWhenClefsShowOnTheFirstLineOnly) {
  RegisterEventChunkClasses();
  ScoreBuilder b(1, {10000, 10000, 10000});
  ClefSettingDocument document(b.document.counter);
  b.score.SetDocument(&document);
  ASSERT_NE(DoInsertClef(b.Column(0)->GetMeasure(0), 0, ++b.document.counter), nullptr);
  // Bars after the first learn of the new clef through the chain, so it is updated before any
  // layout.
  b.Staff(0)->UpdateClefChain();
  const int32_t gap = 609 / 2;
  for (int32_t showClefs : {0, 1}) {
    SCOPED_TRACE(showClefs);
    document.GetProperties()->SetPrefInt(CMeasure::kSettingShowClefs, showClefs);
    auto opening = LineOf(b, 0, 1);
    opening->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    opening->LayoutHeaderColumns();
    // 609 * 7 / 2 = 2131 for the clef and 304 for the gap, 2435 in all.
    EXPECT_EQ(opening->GetColumns()[0].clefEnd, 609 * 7 / 2 + gap);  // the clef begins in this bar
    auto continuing = LineOf(b, 1, 2);
    continuing->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
    continuing->LayoutHeaderColumns();
    EXPECT_EQ(continuing->GetColumns()[0].clefEnd, showClefs == 1 ? gap : 609 * 7 / 2 + gap);
  }
  // The local document is destroyed before the builder, whose score must not be left pointing at
  // it.
  b.score.SetDocument(&b.document);
}

// A next bar with a new displayed time signature and a new key: courtesy signs at the end
// of the line's last column, after a gap when a key is among them.
TEST(LineLayout, CourtesyTimeAndKeyReserveTheLastColumnsEnd) {
  ScoreBuilder b(1, {10000, 10000, 10000, 10000});
  b.Column(2)->SetTimeSignatureUndoable(nullptr, 3, 4);
  CKeySignatureChunk* key =
      b.Column(2)->GetMeasure(0)->SetKeySignatureUndoable(nullptr, 3, CKeySignatureChunk::kSharps, false);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->GetCourtesy());
  ASSERT_TRUE(b.Column(2)->GetTimeSignature()->GetCourtesy());
  const int32_t u = 609;
  auto line = LineOf(b, 0, 2);
  line->BuildStaffRows(nullptr, nullptr, nullptr, nullptr);
  line->Layout();
  const auto& cols = line->GetColumns();
  const int32_t keyWidth = key->GetWidth(u, true);
  ASSERT_GT(keyWidth, 0);
  EXPECT_EQ(cols[1].endTimeArea, 2 * u);
  // The ends add up from the left: the time signature takes 1218 and the key starts there.
  EXPECT_EQ(cols[1].endKeyArea, 2 * u + keyWidth);
  EXPECT_EQ(cols[1].reservedEnd, 2 * u + keyWidth + u / 2);
  EXPECT_EQ(b.Column(1)->GetTrailingSpace(), cols[1].reservedEnd);
  EXPECT_EQ(cols[0].reservedEnd, 0);
  EXPECT_EQ(b.Column(0)->GetTrailingSpace(), 0);
}

// The courtesy key signature after a line's last barline stands only on the staves whose key
// changes there: a staff whose next bar holds a signature of its own equal to the one before
// it (as a transposition leaves every bar) shows none, although another staff's change
// reserved the area on every staff.
TEST(LineLayout, CourtesyKeyOnlyWhereTheKeyChanges) {
  ScoreBuilder b(2, {10000, 10000, 10000, 10000});
  CKeySignatureChunk* change =
      b.Column(2)->GetMeasure(0)->SetKeySignatureUndoable(nullptr, 3, CKeySignatureChunk::kSharps, false);
  ASSERT_NE(change, nullptr);
  ASSERT_NE(b.Column(0)->GetMeasure(1)->SetKeySignatureUndoable(nullptr, 2, CKeySignatureChunk::kFlats, false),
            nullptr);
  // A separate object holding the same two flats as the key before it, so the pointers differ
  // while the keys are equal. A comparison by pointer would see a change here.
  CKeySignatureChunk* same = score_tree::InsertKeySignatureUndoable(nullptr, b.Column(2)->GetMeasure(1), 9000);
  ASSERT_NE(same, nullptr);
  ASSERT_NE(same, b.Column(1)->GetMeasure(1)->GetKeySignature());
  // The inserted signature takes over from this bar on, so the staff's chain is rebuilt before its
  // count is read.
  b.Staff(1)->RebuildKeySignatureChain();
  ASSERT_EQ(same->GetCount(), 2);
  // Declared before the line, so it is destroyed after it and the rows can still give their
  // entries back.
  CLayoutPools pools;
  auto line = LineOf(b, 0, 2);
  line->BuildStaffRows(&pools.hits, &pools.handles, &pools.velocities, &pools.tempos);
  line->Layout();
  ASSERT_GT(line->GetColumns()[1].endKeyArea, 0);
  const auto keysShown = [&](int32_t r) {
    std::vector<CChunk*> keys;
    CStaffLayout* row = line->GetRow(r);
    row->BuildHitRects(false);
    for (int32_t i : row->Hits())
      if (CChunk* owner = pools.hits.Get(i)->owner; owner && dynamic_cast<CKeySignatureChunk*>(owner))
        keys.push_back(owner);
    return keys;
  };
  const std::vector<CChunk*> first = keysShown(0);
  EXPECT_NE(std::count(first.begin(), first.end(), change), 0);
  const std::vector<CChunk*> second = keysShown(1);
  EXPECT_EQ(std::count(second.begin(), second.end(), same), 0) << "a courtesy sign of no change";
}
