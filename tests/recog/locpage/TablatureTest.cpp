// Fret numbers of tablature staves on generated pages: the band search per line and bar, the
// fitting of the number boxes, the joining of two-digit frets, the grouping into chords and
// the commit into tablature stems and notes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../stave/StaveTestPage.h"
#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/LocTabulature.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog::test {
namespace {

constexpr int kSpacing = 12;

// A page with one level stave of `lines` lines (spacing 12, thickness 2) from x 50 to 750, and
// a bar table of one block per stave.
class TabPage {
 public:
  explicit TabPage(int lines, int width = 800, int height = 300) : width_(width), height_(height) {
    cant::pages::PageSpec spec = SmallPage(width, height);
    spec.staves.push_back(MakeStave(100, 50, 750, kSpacing, 2, lines));
    page = std::make_unique<StavePage>(spec);
    loc = std::make_unique<CLocPage>(&page->ctx.runLengths, page->ctx.staveTable, width, height);
    bars.assign(CLocTabulature::kBarBlockWords * 2, 0);
  }
  int LineRow(int j, int x = 300) const { return page->Record(0).samples[0].lineY[j] + 0 * x; }
  // A solid digit-like block of 7 x 11 pixels centred on line j at column x.
  void Digit(int x, int j, int w = 7) { page->Fill(x, LineRow(j) - 5, x + w, LineRow(j) + 6); }
  // Bars of stave 0 from the given (left, right) columns.
  void Bars(const std::vector<std::pair<int, int>>& list) {
    bars[0] = static_cast<int16_t>(list.size());
    for (size_t i = 1; i <= list.size(); ++i) {
      bars[5 * i + 2] = static_cast<int16_t>(list[i - 1].first);
      bars[5 * i + 5] = static_cast<int16_t>(list[i - 1].second);
    }
  }
  CLocTabulature& Tab() { return loc->tablature; }
  void Find() {
    page->Encode();
    Tab().SetBarTable(bars.data(), 1);
    Tab().FindNumbers(nullptr);
  }

  std::unique_ptr<StavePage> page;
  std::unique_ptr<CLocPage> loc;
  std::vector<int16_t> bars;
  int width_, height_;
};

TEST(TablatureNumbers, DigitsOnEveryLineOfASixLineStaveAreFoundOnTheirStrings) {
  TabPage p(6);
  p.Bars({{60, 400}});
  for (int j = 0; j < 6; ++j) p.Digit(100 + 40 * j, j);
  p.Find();
  const auto& numbers = p.Tab().Numbers();
  ASSERT_EQ(numbers.size(), 6u);
  for (int j = 0; j < 6; ++j) {
    const auto& n = numbers[static_cast<size_t>(j)];
    EXPECT_EQ(n.string, j);
    EXPECT_EQ(n.stave, 0);
    EXPECT_EQ(n.number, -1);
    EXPECT_EQ(n.box.left, 100 + 40 * j);
    EXPECT_EQ(n.box.right, 107 + 40 * j);
    // The fitted box holds the block's rows.
    EXPECT_EQ(n.box.top, p.LineRow(j) - 5) << j;
    EXPECT_EQ(n.box.bottom, p.LineRow(j) + 6) << j;
  }
}

TEST(TablatureNumbers, BarsNarrowerThanTwiceTheBandAreSkipped) {
  // d = spacing + 1 = 13: a bar of 25 columns is skipped, one of 26 searched.
  for (const auto& [width, expected] : std::vector<std::pair<int, size_t>>{{25, 0u}, {26, 1u}}) {
    TabPage p(6);
    p.Bars({{100, 100 + width}});
    p.Digit(108, 2);
    p.Find();
    EXPECT_EQ(p.Tab().Numbers().size(), expected) << width;
  }
}

TEST(TablatureNumbers, OnlySixAndFourLineStavesAreSearchedOnTheirOwnLines) {
  for (const auto& [lines, expected] : std::vector<std::pair<int, size_t>>{{4, 4u}, {5, 0u}, {6, 4u}}) {
    TabPage p(lines);
    p.Bars({{60, 400}});
    for (int j = 0; j < 4; ++j) p.Digit(100 + 40 * j, j);
    p.Find();
    ASSERT_EQ(p.Tab().Numbers().size(), expected) << lines;
    for (size_t k = 0; k < expected; ++k) EXPECT_EQ(p.Tab().Numbers()[k].string, static_cast<int>(k));
  }
}

TEST(TablatureNumbers, BandsLeavingThePageFindNothing) {
  TabPage p(6);
  p.Digit(780, 0);
  p.page->Encode();
  const int row = p.LineRow(0);
  p.Tab().FindNumbersOnLine(CRect(760, row - 6, 801, row + 7), row, 0);
  p.Tab().FindNumbersOnLine(CRect(760, -1, 790, row + 7), row, 0);
  p.Tab().FindNumbersOnLine(CRect(760, row, 760, row + 7), row, 0);
  EXPECT_TRUE(p.Tab().Numbers().empty());
  p.Tab().FindNumbersOnLine(CRect(760, row - 6, 800, row + 7), row, 0);
  EXPECT_EQ(p.Tab().Numbers().size(), 1u);
}

TEST(TablatureNumbers, NeighbouringCandidatesMergeWhileTheGapAndWidthAllow) {
  // Band of 14 rows: h = 3. Two strokes of 3 columns each.
  struct Case {
    int gap;
    size_t found;
  };
  for (const Case& c : {Case{3, 1u}, Case{4, 2u}}) {
    TabPage p(6);
    p.Digit(200, 1, 3);
    p.Digit(203 + c.gap, 1, 3);
    p.page->Encode();
    const int row = p.LineRow(1);
    p.Tab().FindNumbersOnLine(CRect(150, row - 7, 300, row + 7), row, 1);
    ASSERT_EQ(p.Tab().Numbers().size(), c.found) << c.gap;
    EXPECT_EQ(p.Tab().Numbers().front().box.left, 200);
  }
  // Merged strokes as wide as the band stay apart.
  TabPage p(6);
  p.Digit(200, 1, 6);
  p.Digit(208, 1, 6);
  p.page->Encode();
  const int row = p.LineRow(1);
  p.Tab().FindNumbersOnLine(CRect(150, row - 7, 300, row + 7), row, 1);
  EXPECT_EQ(p.Tab().Numbers().size(), 2u);
}

TEST(TablatureNumbers, FitNumberBoxTakesTheCheapestMinimumOrStepsTheTopDown) {
  TabPage p(6);
  // A block with a one-row waist near its top.
  const int row = p.LineRow(2);
  p.page->Fill(300, row - 5, 307, row - 3);
  p.page->Fill(303, row - 3, 304, row - 2);
  p.page->Fill(300, row - 2, 307, row + 6);
  // A solid black area without any minimum.
  p.page->Fill(500, 10, 560, 90);
  p.page->Encode();
  // Searched from the block's own rows the row above it is the cheapest minimum (count 0).
  CRect box(300, row - 5, 307, row + 6);
  p.Tab().FitNumberBox(box);
  EXPECT_EQ(box.top, row - 5);
  EXPECT_EQ(box.bottom, row + 6);
  // From a smaller box only the waist is met going up, and nothing going down.
  CRect inner(300, row - 3, 307, row + 4);
  p.Tab().FitNumberBox(inner);
  EXPECT_EQ(inner.top, row - 2);
  EXPECT_EQ(inner.bottom, row + 4);
  CRect solid(510, 40, 520, 50);
  p.Tab().FitNumberBox(solid);
  EXPECT_EQ(solid.top, 41);
  EXPECT_EQ(solid.bottom, 50);
}

CLocTabulature::Number N(int left, int right, int string, int number, int stave = 0) {
  return CLocTabulature::Number{CRect(left, 100, right, 110), stave, string, number};
}

TEST(TablatureNumbers, LeadingOnesAndTwosJoinTheNextDigitOnTheSameString) {
  struct Case {
    std::vector<CLocTabulature::Number> in;
    std::vector<int> out;
  };
  const std::vector<Case> cases = {
      {{N(100, 104, 0, 1), N(106, 112, 0, 2)}, {12}},                  // close: twelve
      {{N(100, 106, 0, 2), N(108, 114, 0, 3)}, {2, 3}},                // only a 1 leads
      {{N(100, 104, 0, 1), N(106, 112, 1, 2)}, {1, 2}},                // other string
      {{N(100, 104, 0, 1), N(106, 112, 0, 2, 1)}, {1, 2}},             // other stave
      {{N(100, 104, 0, 1), N(110, 116, 0, 2)}, {1, 2}},                // gap as wide as a digit
      {{N(100, 104, 0, 1), N(105, 108, 0, -1), N(109, 115, 0, 5)}, {15}},  // unread ones go first
      {{N(100, 104, 0, 1), N(106, 110, 0, 1), N(112, 116, 0, 1)}, {11, 1}},
      {{N(100, 120, 0, 2), N(126, 146, 0, 0)}, {20}},     // the digits of one number
      {{N(100, 120, 0, 2), N(126, 146, 0, 4)}, {24}},
      {{N(100, 120, 0, 2), N(126, 146, 0, 5)}, {2, 5}},   // no fret 25
      {{N(100, 120, 0, 2), N(127, 147, 0, 0)}, {2, 0}},   // a third of a digit apart: two notes
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    CLocTabulature tab(nullptr, nullptr);
    tab.Numbers() = cases[k].in;
    tab.JoinDigits();
    std::vector<int> got;
    for (const auto& n : tab.Numbers()) got.push_back(n.number);
    EXPECT_EQ(got, cases[k].out) << k;
  }
  CLocTabulature tab(nullptr, nullptr);
  tab.Numbers() = {N(100, 104, 0, 1), N(106, 112, 0, 2)};
  tab.JoinDigits();
  EXPECT_EQ(tab.Numbers()[0].box, CRect(100, 100, 112, 110));
}

TEST(TablatureNumbers, NumbersOverlappingBeyondAnEighthFormOneChord) {
  CLocTabulature tab(nullptr, nullptr);
  tab.Numbers() = {
      N(100, 116, 0, 3),     // group A: 100..116, eighths at 102 and 114
      N(113, 125, 1, 5),     // 113 < 114 and 102 < 125: joins A (A grows to 100..125)
      N(122, 130, 2, 7),     // eighths of A are now 103 and 122: 122 is not below 122, new group
      N(90, 104, 3, 0),      // 90 < 122, 103 < 104: joins A
      N(100, 116, 4, 9, 1),  // other stave: its own group
  };
  tab.GroupChords();
  const auto& chords = tab.Chords();
  ASSERT_EQ(chords.size(), 3u);
  ASSERT_EQ(chords[0].numbers.size(), 3u);
  EXPECT_EQ(chords[0].box, CRect(90, 100, 125, 110));
  EXPECT_EQ(chords[1].numbers.size(), 1u);
  EXPECT_EQ(chords[1].numbers[0].number, 7);
  EXPECT_EQ(chords[2].stave, 1);
}

TEST(TablatureNumbers, TheWholePassReadsJoinsAndGroups) {
  TabPage p(6);
  p.Bars({{60, 400}, {420, 740}});
  p.Digit(100, 0, 4);  // "1"
  p.Digit(107, 0);     // "2"   -> 12 on the top string
  p.Digit(102, 3);     // "5" under it: same chord
  p.Digit(200, 5);     // unread
  p.Digit(500, 4);     // "0" in the second bar
  const std::map<int, int> reading = {{100, 1}, {107, 2}, {102, 5}, {500, 0}};
  p.page->Encode();
  p.Tab().Run(p.bars.data(), 1,
              [&](const CRect& r) {
                const auto it = reading.find(r.left);
                return it == reading.end() ? -1 : it->second;
              },
              nullptr);
  const auto& chords = p.Tab().Chords();
  ASSERT_EQ(chords.size(), 2u);
  ASSERT_EQ(chords[0].numbers.size(), 2u);
  EXPECT_EQ(chords[0].numbers[0].number, 12);
  EXPECT_EQ(chords[0].numbers[1].number, 5);
  EXPECT_EQ(chords[0].numbers[1].string, 3);
  EXPECT_EQ(chords[1].numbers[0].number, 0);
  EXPECT_EQ(chords[1].numbers[0].string, 4);
}

TEST(TablatureNumbers, BarRowsStayInsideTheirStaveBlock) {
  // A block claiming 150 bars: only the bars whose words lie in the block are read; the
  // next stave's block is not.
  TabPage p(6);
  p.bars[0] = 150;
  for (int i = 1; 5 * i + 5 < CLocTabulature::kBarBlockWords; ++i) {
    p.bars[static_cast<size_t>(5 * i + 2)] = 60;
    p.bars[static_cast<size_t>(5 * i + 5)] = 40;  // reversed: skipped
  }
  p.bars[CLocTabulature::kBarBlockWords + 2] = 60;   // next block's words
  p.bars[CLocTabulature::kBarBlockWords + 5] = 400;
  p.Digit(100, 0);
  p.Find();
  EXPECT_TRUE(p.Tab().Numbers().empty());
}

// The commit: one tablature stem per chord, one note per number, strings from the bottom.
class TablatureCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.CreatePart();
    auto table = std::make_unique<RecogStaveTable>();
    AddStave(*table, 0, 4000, 1000, 20, false);
    for (int k = 0; k < table->staves[0].sampleCount; ++k) {
      CStaveLineSet& s = table->staves[0].samples[k];
      s.lineCount = 6;
      s.lineY[5] = s.lineY[4] + 20;
    }
    builder.BeginPage("", 1, {10000, 20000}, 9144);
    builder.BuildMeasures(*table);
    table_ = std::move(table);
  }
  FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
  std::unique_ptr<RecogStaveTable> table_;
};

TEST_F(TablatureCommit, ChordsBecomeStemsWithNotesCountedFromTheBottomLine) {
  CLocTabulature tab(nullptr, nullptr);
  tab.Numbers() = {N(1000, 1010, 0, 3), N(1002, 1010, 5, 12), N(2000, 2010, 2, 0), N(3000, 3010, 0, 7, 5)};
  tab.GroupChords();
  tab.Commit(builder, 0);
  std::vector<std::pair<int, int>> notes;  // (string, fret)
  int stems = 0;
  for (const auto& placed : score.chunks) {
    if (placed.chunk.kind == RecogChunkKind::TabStem) {
      ++stems;
      EXPECT_EQ(placed.chunk.duration, 9);
      EXPECT_EQ(placed.chunk.dots, 0);
    }
    if (placed.chunk.kind == RecogChunkKind::TabNote) notes.emplace_back(placed.chunk.count, placed.chunk.value);
  }
  // The chord on stave 5 has no stave in the builder: nothing of it is committed.
  EXPECT_EQ(stems, 2);
  const int n = builder.Systems()->GetStave(0)->lineCount;
  const std::vector<std::pair<int, int>> expected = {{n - 1, 3}, {n - 6, 12}, {n - 3, 0}};
  EXPECT_EQ(notes, expected);
}

}  // namespace
}  // namespace cant::recog::test
