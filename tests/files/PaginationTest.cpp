// Pagination: which bar columns share a line and which lines share a page, on real parts
// laid out with their page templates.
#include <gtest/gtest.h>

#include <vector>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "support/LayoutBuilder.h"

using layout_test::ScoreBuilder;

namespace {

// Runs InstallPagination before each test body, so both the direct PaginatePart calls and the
// score's own Repaginate in the long-view test start with it in place.
class PaginationTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPagination(); }
};

// Column indices of every line, page by page.
std::vector<std::vector<std::vector<int32_t>>> Lines(const CPart& part) {
  // The nesting is page, line, column: {{{0, 1}}, {{2, 3}}} means two pages of one line each,
  // while {{{0, 1}, {2}}} means one page of two lines. A page without lines still adds an empty
  // entry.
  std::vector<std::vector<std::vector<int32_t>>> pages;
  for (int32_t p = 0; p < part.GetPageCount(); ++p) {
    const CPageLayout* page = part.GetPage(p);
    EXPECT_EQ(page->GetPageIndex(), p);
    auto& lines = pages.emplace_back();
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      auto& columns = lines.emplace_back();
      for (int32_t c = 0; c < page->GetLine(l)->GetColumnCount(); ++c)
        columns.push_back(page->GetLine(l)->GetBarColumn(c)->GetIndex());
    }
  }
  return pages;
}

using Pages = std::vector<std::vector<std::vector<int32_t>>>;

// Paginates once just to have a page to ask, so callers set their column widths from the result
// and must paginate again afterwards.
int32_t TextWidth(ScoreBuilder& b) {
  PaginatePart(*b.part, false);
  return b.part->GetPage(0)->GetContentWidth();
}

// A break mark is kept on the left barline of the column that follows the break, so marking column
// 2 splits between columns 1 and 2.
void Mark(ScoreBuilder& b, int32_t beforeColumn, int32_t mark) {
  b.Column(beforeColumn)->GetLeftBarline()->SetParam(CBarlineChunk::kParamBreak, mark);
}

}  // namespace

TEST_F(PaginationTest, ColumnsThatFillTheTextWidthExactlyShareALine) {
  ScoreBuilder b(1, {1000, 1000, 1000, 1000});
  const int32_t width = TextWidth(b);
  b.Column(0)->SetParam(1, 300);  // line-start widths of the first column count
  b.Column(0)->SetParam(2, 200);
  // The line start takes 300 + 200 = 500, and the last column takes what the division leaves over,
  // so the sum is exact. With a width of 10003, three columns get 2375 and the last gets 2378.
  const int32_t each = (width - 500) / 4;
  for (int32_t c = 0; c < 3; ++c) b.Column(c)->SetWidth(each);
  b.Column(3)->SetWidth(width - 500 - 3 * each);
  PaginatePart(*b.part, false);
  EXPECT_EQ(Lines(*b.part), (Pages{{{0, 1, 2, 3}}}));
  // One unit over the width pushes only the last column down, to a new line of the same page.
  b.Column(3)->SetWidth(width - 500 - 3 * each + 1);
  PaginatePart(*b.part, false);
  EXPECT_EQ(Lines(*b.part), (Pages{{{0, 1, 2}, {3}}}));
}

TEST_F(PaginationTest, AJoinMarkKeepsAnOverWideRunOnOneLine) {
  ScoreBuilder b(1, {1000, 1000, 1000});
  // Two such columns are just too wide for a line whether the width is odd or even: 1001 gives
  // 501, and 2 * 501 = 1002.
  const int32_t half = TextWidth(b) / 2 + 1;
  for (int32_t c = 0; c < 3; ++c) b.Column(c)->SetWidth(half);
  PaginatePart(*b.part, false);
  EXPECT_EQ(Lines(*b.part), (Pages{{{0}, {1}, {2}}}));
  Mark(b, 1, CBarlineChunk::kBreakJoin);
  PaginatePart(*b.part, false);
  EXPECT_EQ(Lines(*b.part), (Pages{{{0, 1}, {2}}}));
}

TEST_F(PaginationTest, ABreakMarkStartsANewPageExceptOnTheFirstColumn) {
  ScoreBuilder b(1, {1000, 1000, 1000, 1000});
  // The columns would fit on one line, so the split comes from the mark alone, and it opens a
  // page, not just a line.
  Mark(b, 2, CBarlineChunk::kBreakNewLine);
  PaginatePart(*b.part, false);
  EXPECT_EQ(Lines(*b.part), (Pages{{{0, 1}}, {{2, 3}}}));
  EXPECT_EQ(b.score.GetPages().size(), 2u);
  // The score lists the same page objects that the part holds, not copies.
  EXPECT_EQ(b.score.GetPages()[1], b.part->GetPage(1));

  ScoreBuilder first(1, {1000, 1000});
  // Nothing stands before column 0, so a mark there must not leave an empty page in front.
  Mark(first, 0, CBarlineChunk::kBreakNewLine);
  PaginatePart(*first.part, false);
  EXPECT_EQ(Lines(*first.part), (Pages{{{0, 1}}}));
}

TEST_F(PaginationTest, TitleAndComposerAreReservedOnTheFirstPageOnly) {
  // Enough columns to need a second page, which the assertion below confirms before page 1 is
  // used.
  ScoreBuilder b(4, std::vector<int32_t>(60, 10668));
  b.part->SetParam(CPart::kParamTitleFlag, 1);
  b.part->SetParam(CPart::kParamComposerFlag, 1);
  PaginatePart(*b.part, false);
  ASSERT_GT(b.part->GetPageCount(), 1);
  EXPECT_EQ(b.part->GetPage(0)->GetTitleHeight(), 4572);
  EXPECT_EQ(b.part->GetPage(0)->GetComposerHeight(), 3048);
  EXPECT_EQ(b.part->GetPage(1)->GetTitleHeight(), 0);
  EXPECT_EQ(b.part->GetPage(1)->GetComposerHeight(), 0);
  int32_t columns = 0;
  // Reserving the heights may move columns to later pages but must not lose or repeat one.
  for (const auto& page : Lines(*b.part))
    for (const auto& line : page) columns += static_cast<int32_t>(line.size());
  EXPECT_EQ(columns, 60);

  b.part->SetParam(CPart::kParamComposerFlag, 0);
  PaginatePart(*b.part, false);
  EXPECT_EQ(b.part->GetPage(0)->GetComposerHeight(), 0);
}

TEST_F(PaginationTest, APartWithoutColumnsGetsOneEmptyPage) {
  ScoreBuilder b(1, {});
  b.part->SetParam(CPart::kParamTitleFlag, 1);
  // Taken before the layout, to show that even an empty result changes the stamp.
  const int32_t stamp = b.score.GetLayoutStamp();
  PaginatePart(*b.part, false);
  ASSERT_EQ(b.part->GetPageCount(), 1);
  EXPECT_EQ(b.part->GetPage(0)->GetLineCount(), 0);
  EXPECT_EQ(b.part->GetPage(0)->GetTitleHeight(), 4572);
  EXPECT_NE(b.score.GetLayoutStamp(), stamp);
}

TEST_F(PaginationTest, LongViewIsOnePageAsWideAsAllColumns) {
  ScoreBuilder b(2, std::vector<int32_t>(30, 10668));
  b.Column(0)->SetParam(1, 400);
  // In this view the mark has no effect: all 30 columns stay on one line.
  Mark(b, 7, CBarlineChunk::kBreakNewLine);
  b.score.SetViewMode(3);
  b.score.Repaginate(nullptr);
  ASSERT_EQ(b.part->GetPageCount(), 1);
  const CPageLayout* page = b.part->GetPage(0);
  ASSERT_EQ(page->GetLineCount(), 1);
  EXPECT_EQ(page->GetLine(0)->GetColumnCount(), 30);
  const CPageTemplate& t = page->GetTemplate();
  EXPECT_EQ(page->GetPageWidth(), 30 * 10668 + 400 + t.leftMargin + t.rightMargin);
  EXPECT_EQ(page->GetPageHeight(), t.topMargin + t.bottomMargin + page->GetLine(0)->GetHeight());
}

TEST_F(PaginationTest, WidthsTooLargeForThirtyTwoBitsStillBreakLines) {
  // Columns as wide as "append lines" makes them: their sum overflows 32 bits.
  ScoreBuilder b(1, std::vector<int32_t>(12, 429496729));
  Mark(b, 4, CBarlineChunk::kBreakJoin);
  PaginatePart(*b.part, false);
  Pages expected(1);
  // Builds the lines {0}, {1}, {2}, {3}, {5} and so on; entry 3 then receives column 4, giving {3,
  // 4}, because the join mark outweighs the width. Five columns sum to 2147483645, which still
  // fits a signed 32-bit number; the sixth passes it.
  for (int32_t c = 0; c < 12; ++c)
    if (c != 4) expected[0].push_back({c});
  expected[0][3].push_back(4);
  const Pages lines = Lines(*b.part);
  std::vector<std::vector<int32_t>> flat;
  // Pages are merged because only the line breaks matter here, not how many lines fit a page.
  for (const auto& page : lines) flat.insert(flat.end(), page.begin(), page.end());
  EXPECT_EQ(flat, expected[0]);
}
