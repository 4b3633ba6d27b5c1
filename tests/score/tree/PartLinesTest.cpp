// A part's laid-out lines: finding the line of a column or a bar, and spreading bar
// columns evenly, a given number to a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "support/LayoutBuilder.h"

namespace {

using layout_test::ScoreBuilder;
using Lines = std::vector<std::vector<int32_t>>;

class PartLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPagination(); }
  // The hooks are process-wide: later tests of this program start without pagination.
  void TearDown() override {
    CPart::SetPageDeleter(nullptr);
    CScore::SetPaginator(nullptr);
    CSystem::SetLayoutRecomputer(nullptr);
    CSystemLayout::SetColumnMerger(nullptr);
  }
};

// Column indices of every line of every page.
Lines LinesOf(const CPart& part) {
  Lines lines;
  for (int32_t p = 0; p < part.GetPageCount(); ++p)
    for (int32_t l = 0; l < part.GetPage(p)->GetLineCount(); ++l) {
      auto& columns = lines.emplace_back();
      const CSystemLayout* line = part.GetPage(p)->GetLine(l);
      for (int32_t c = 0; c < line->GetColumnCount(); ++c) columns.push_back(line->GetBarColumn(c)->GetIndex());
    }
  return lines;
}

std::vector<int32_t> Widths(ScoreBuilder& b) {
  std::vector<int32_t> widths;
  for (int32_t c = 0; c < b.Grid()->GetSystemCount(); ++c) widths.push_back(b.Column(c)->GetWidth());
  return widths;
}

int32_t LineWidth(ScoreBuilder& b) {
  b.part->Repaginate();
  return b.part->GetPage(0)->GetLine(0)->GetLineWidth();
}

TEST_F(PartLinesTest, SpreadingGivesEachLineItsShareOfColumns) {
  struct Case {
    int32_t perLine;
    int32_t first;
    Lines lines;
    int32_t spread;  // columns given a share; the others keep their widths
  };
  const Case cases[] = {
      {4, 0, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}, 10},
      {5, 0, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}, 10},
      // Below 1 counts as 1: a line for every column.
      {0, 0, {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}, 10},
      // The line holding a later first column is spread from its own first column; the
      // walk ends past column 9, which keeps its width on a line of its own.
      {3, 2, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9}}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perLine);
    ScoreBuilder b(2, std::vector<int32_t>(10, 1000));
    const int32_t width = LineWidth(b);
    ASSERT_EQ(LinesOf(*b.part), (Lines{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    b.part->SpreadSystemsEvenly(nullptr, c.first, 0x7fffffff, c.perLine);
    EXPECT_EQ(LinesOf(*b.part), c.lines);
    const int32_t share = width / std::max(c.perLine, 1);
    const std::vector<int32_t> widths = Widths(b);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(widths[size_t(i)], i < c.spread ? share : 1000) << i;
  }
}

TEST_F(PartLinesTest, SpreadingOverManyPagesPutsTheAskedColumnsOnEveryLine) {
  ScoreBuilder b(3, std::vector<int32_t>(150, 1000));
  b.Column(0)->SetParam(1, 2000);
  const int32_t width = LineWidth(b);
  b.part->SpreadSystemsEvenly(nullptr, 0, 0x7fffffff, 4);
  ASSERT_GT(b.part->GetPageCount(), 2);
  const Lines lines = LinesOf(*b.part);
  ASSERT_EQ(lines.size(), 38u);
  for (size_t l = 0; l < lines.size(); ++l) {
    const int32_t first = static_cast<int32_t>(4 * l);
    std::vector<int32_t> expected;
    for (int32_t c = first; c < std::min(first + 4, 150); ++c) expected.push_back(c);
    EXPECT_EQ(lines[l], expected) << l;
  }
  const std::vector<int32_t> widths = Widths(b);
  for (int32_t i = 0; i < 150; ++i) EXPECT_EQ(widths[size_t(i)], i < 4 ? (width - 2000) / 4 : width / 4) << i;
}

TEST_F(PartLinesTest, SpreadingStopsAtTheLastColumnAsked) {
  ScoreBuilder b(1, std::vector<int32_t>(10, 1000));
  const int32_t width = LineWidth(b);
  b.part->SpreadSystemsEvenly(nullptr, 0, 4, 2);
  // Columns 0-5 were spread (the line of column 4 gives 4 and 5 their shares); the rest keep
  // their widths.
  EXPECT_EQ(Widths(b), (std::vector<int32_t>{width / 2, width / 2, width / 2, width / 2, width / 2, width / 2, 1000,
                                             1000, 1000, 1000}));
  EXPECT_EQ(LinesOf(*b.part), (Lines{{0, 1}, {2, 3}, {4, 5}, {6, 7, 8, 9}}));
}

TEST_F(PartLinesTest, AnIndentedLineStillTakesItsShareOfColumns) {
  ScoreBuilder b(1, std::vector<int32_t>(10, 1000));
  b.Column(0)->SetParam(1, 2000);  // the first line starts indented
  const int32_t width = LineWidth(b);
  b.part->SpreadSystemsEvenly(nullptr, 0, 0x7fffffff, 4);
  EXPECT_EQ(LinesOf(*b.part), (Lines{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
  const std::vector<int32_t> widths = Widths(b);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(widths[size_t(i)], i < 4 ? (width - 2000) / 4 : width / 4) << i;
}

// After recognition every line carries, in its columns after the first, the settings of the
// column that follows it: a column that a later repagination makes the first of a line
// brings the settings of the line it joins. The first columns and the last line keep theirs.
TEST_F(PartLinesTest, RecognisedLinesTakeTheSettingsOfTheColumnAfterThem) {
  ScoreBuilder b(2, std::vector<int32_t>(10, 1000));
  b.part->Repaginate();
  b.part->SpreadSystemsEvenly(nullptr, 0, 0x7fffffff, 3);
  ASSERT_EQ(LinesOf(*b.part), (Lines{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9}}));
  for (int32_t c = 0; c < 10; ++c) {
    b.Column(c)->SetParam(0, 100 + c);  // system spacing
    b.Column(c)->SetParam(4, 200 + c);  // top offset
    b.Column(c)->GetMeasure(1)->SetParamRaw(CMeasure::kSpaceAbove, 300 + c);
  }
  b.score.FinishRecognizedScore(nullptr);
  ASSERT_EQ(LinesOf(*b.part), (Lines{{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9}}));
  const int32_t source[10] = {0, 3, 3, 3, 6, 6, 6, 9, 9, 9};
  for (int32_t c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(b.Column(c)->GetParam(0), 100 + source[c]);
    EXPECT_EQ(b.Column(c)->GetParam(4), 200 + source[c]);
    EXPECT_EQ(b.Column(c)->GetMeasure(1)->GetParam(CMeasure::kSpaceAbove), 300 + source[c]);
  }
}

TEST_F(PartLinesTest, NothingIsSpreadWithoutLines) {

  ScoreBuilder b(1, std::vector<int32_t>(4, 1000));
  // Not paginated: no column stands on a line.
  b.part->SpreadSystemsEvenly(nullptr, 0, 0x7fffffff, 2);
  EXPECT_EQ(Widths(b), (std::vector<int32_t>(4, 1000)));
  // A first column past the last stops at once.
  b.part->Repaginate();
  b.part->SpreadSystemsEvenly(nullptr, 7, 0x7fffffff, 2);
  EXPECT_EQ(Widths(b), (std::vector<int32_t>(4, 1000)));
}

TEST_F(PartLinesTest, LinesAreFoundByColumnIndexBarNumberAndColumn) {
  ScoreBuilder b(1, std::vector<int32_t>(6, 1000));
  const int32_t width = LineWidth(b);
  for (int32_t c = 0; c < 6; ++c) b.Column(c)->SetWidth(width / 3);
  b.part->Repaginate();
  ASSERT_EQ(LinesOf(*b.part), (Lines{{0, 1, 2}, {3, 4, 5}}));
  const CSystemLayout* first = b.part->GetPage(0)->GetLine(0);
  const CSystemLayout* second = b.part->GetPage(0)->GetLine(1);
  for (int32_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    const CSystemLayout* expected = c < 3 ? first : second;
    EXPECT_EQ(b.part->FindLineByColumnIndex(c), expected);
    EXPECT_EQ(b.part->FindLineOfSystem(b.Column(c)), expected);
    EXPECT_EQ(b.part->FindLineByBarNumber(b.Column(c)->GetBarNumber()), expected);
  }
  EXPECT_EQ(b.part->FindLineByColumnIndex(6), nullptr);
  EXPECT_EQ(b.part->FindLineByColumnIndex(-1), nullptr);
  EXPECT_EQ(b.part->FindLineByBarNumber(b.Column(5)->GetBarNumber() + 1), nullptr);
  EXPECT_EQ(b.part->FindLineOfSystem(nullptr), nullptr);
}

}  // namespace
