// Barline records gathered from note-less stem strokes: which strokes become barlines of
// which systems, gaps bridged by the page's ink, arpeggio lines taking records away, and the
// barlines the commit adds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {
namespace {

using Spans = std::vector<CLocMgrBarline::Span>;

// Takes the last row as inclusive, so RowBox(0, 90, 210) is 121 rows high; each box is two columns
// wide.
CRecogBox RowBox(int x, int top, int bottom) { return CRecogBox{x, top, 2, bottom - top + 1}; }

// The range is rows 100 to 200, both inclusive, and so are the expected spans. Only uncovered rows
// that touch an end of the range are reported, cut to the range: with pieces at 50..80 and
// 110..210 the hole is 81..109, of which 100..109 remains.
TEST(BarlineRecords, UncoveredSpansOfARange) {
  struct Case {
    std::string name;
    std::vector<CRecogBox> pieces;
    Spans expected;
  };
  const std::vector<Case> cases = {
      {"no pieces", {}, {{100, 200}}},
      {"fully covered", {RowBox(0, 90, 210)}, {}},
      {"open at the top", {RowBox(0, 150, 210)}, {{100, 149}}},
      {"open at the bottom", {RowBox(0, 90, 180)}, {{181, 200}}},
      {"open at both ends", {RowBox(0, 120, 180)}, {{100, 119}, {181, 200}}},
      {"a gap inside the range is no span", {RowBox(0, 90, 140), RowBox(0, 150, 210)}, {}},
      {"a gap holding the top", {RowBox(0, 50, 80), RowBox(0, 110, 210)}, {{100, 109}}},
      {"a gap holding the bottom", {RowBox(0, 90, 190), RowBox(0, 230, 250)}, {{191, 200}}},
      {"overlapping pieces count as one", {RowBox(0, 90, 150), RowBox(3, 140, 210)}, {}},
      {"a piece wholly below the range", {RowBox(0, 300, 320)}, {{100, 200}}},
  };
  for (const Case& c : cases) EXPECT_EQ(CLocMgrBarline::FindUncoveredSpans(100, 200, c.pieces), c.expected) << c.name;
}

TEST(BarlineRecords, PiecesOfARecordAndTheirTopStave) {
  TLocBarlineData r;
  r.Init(3, CRecogBox{10, 20, 2, 30}, 1);
  EXPECT_EQ(r.topStave, 3) << "the first box keeps the given top stave";
  EXPECT_EQ(r.bounds, (CRecogBox{10, 20, 2, 30}));
  // With kNoStave a box widens the bounds but leaves the top stave alone. The union runs over
  // columns 10..13 and rows 20..69, hence width 4 and height 50.
  r.AddBox(CRecogBox{11, 60, 3, 10}, TLocBarlineData::kNoStave);
  EXPECT_EQ(r.topStave, 3);
  EXPECT_EQ(r.bounds, (CRecogBox{10, 20, 4, 50}));
  // A stave above the present one replaces it: 1 is less than 3.
  r.AddBox(CRecogBox{10, 5, 2, 5}, 1);
  EXPECT_EQ(r.topStave, 1);
  while (static_cast<int>(r.pieces.size()) < TLocBarlineData::kMaxPieces) r.AddBox(CRecogBox{10, 20, 2, 2}, 0);
  // Taken in, this box would push the right edge to 502; it stays at 14, set by the second box.
  r.AddBox(CRecogBox{500, 20, 2, 2}, 0);
  EXPECT_EQ(static_cast<int>(r.pieces.size()), TLocBarlineData::kMaxPieces);
  EXPECT_EQ(r.bounds.x + r.bounds.width, 14) << "a box past the last piece is dropped";
}

// Two systems: staves 0 and 1 (lines 300 .. 380 and 500 .. 580), then stave 2 alone
// (900 .. 980), spacing 20 (the tested range leaves 5 rows at each end).
class BarlineRecordsPage : public ::testing::Test {
 protected:
  static constexpr int kWidth = 2200, kHeight = 1100;
  void SetUp() override {
    // A set bit is blank paper and Ink clears bits, so this fill also wipes whatever an earlier
    // call left on the page.
    bits.assign(static_cast<size_t>(PackedStride(kWidth) * kHeight), 0xFF);
    // BuildMeasures comes last, and Sort later reads the resulting systems through
    // builder.Systems().
    builder.CreatePart();
    builder.BeginPage("", 1, {20000, 28000}, 300);
    builder.BuildMeasures(*table);
  }
  // Rows are stored bottom-up, one bit a pixel with the leftmost in the high bit: column 1001 is
  // bit 0x40 of byte 125 in its row. Both end rows are inked.
  void Ink(int x, int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
      bits[static_cast<size_t>((kHeight - 1 - y) * PackedStride(kWidth) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  // The page's staves bound to their records, the candidates sorted into records.
  CLocMgrBarline& Sort(const std::vector<CRecogBox>& candidates) {
    // The ink has to be drawn before EncodeRuns, because the page sees only the encoded runs, not
    // the bitmap.
    for (const CRecogBox& c : candidates) Ink(c.x, c.y, c.y + c.height - 1);
    EncodeRuns();
    page = std::make_unique<CLocPage>(runs.get(), table.get(), kWidth, kHeight);
    for (int k = 0; k < table->staveCount; ++k) page->SetupStaveGeometry(k, table->staves[k], 24, 26, 3);
    page->barlines.strokeCandidates = candidates;
    page->barlines.SortCandidates(builder.Systems());
    return page->barlines;
  }
  // Kept apart from Sort because ASSERT_TRUE needs a function returning void. A failure ends only
  // this function, and Sort carries on.
  void EncodeRuns() {
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    ASSERT_TRUE(runs->EncodePage(format, bits.data()));
  }

  // The order of the members matters: page is given raw pointers to runs and table, so it stands
  // after them and is destroyed first.
  std::vector<uint8_t> bits;
  RecogPageFormat format{kWidth, kHeight, PackedStride(kWidth), PackedStride(kWidth) * kHeight, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
  std::unique_ptr<RecogStaveTable> table = test::MakeSystems({2, 1});
  std::unique_ptr<CLocPage> page;
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
};

// (top stave, top row, height, width) of every record.
std::vector<std::vector<int>> Made(const CLocMgrBarline& m) {
  std::vector<std::vector<int>> out;
  for (const TLocBarlineData& r : m.Records()) out.push_back({r.topStave, r.bounds.y, r.bounds.height, r.bounds.width});
  return out;
}

TEST_F(BarlineRecordsPage, RecordsStandWhereTheStrokesCoverWholeSystems) {
  struct Case {
    std::string name;
    std::vector<CRecogBox> candidates;
    std::vector<int> inkRows;  // top and bottom of ink in column 1001, none when empty
    std::vector<std::vector<int>> expected;
    int headRow = 0;  // a notehead beside the strokes there, none when 0
  };
  // Stave 2 is tested over rows 905..975. A stroke from 915 leaves a gap of 10 rows: ink on
  // 906..914 fills 9, exactly 90%, and fails. From 935 the gap is 30 rows and ink on 907..934
  // fills 28, about 93%, and passes. A record's rows are those of the system's lines, not of the
  // stroke, so pieces off the staves change only its width: columns 1000..1004 give 5.
  const std::vector<Case> cases = {
      {"one stroke through a two-stave system", {RowBox(1000, 300, 580)}, {}, {{0, 300, 281, 2}}},
      {"strokes of both staves, one a piece", {RowBox(1000, 300, 380), RowBox(1001, 500, 580)}, {}, {{0, 300, 281, 3}}},
      {"a stroke of one stave of two", {RowBox(1000, 300, 380)}, {}, {}},
      {"a stroke through both systems", {RowBox(1000, 300, 980)}, {}, {{0, 300, 281, 2}, {2, 900, 81, 2}}},
      {"a stave covered within its margins", {RowBox(1000, 905, 975)}, {}, {{2, 900, 81, 2}}},
      {"a short gap without ink", {RowBox(1000, 915, 980)}, {}, {}},
      {"a short gap bridged by ink", {RowBox(1000, 915, 980)}, {900, 920}, {{2, 900, 81, 2}}},
      {"exactly 90% of a gap is not enough", {RowBox(1000, 915, 980)}, {906, 914}, {}},
      {"just over 90% is", {RowBox(1000, 935, 980)}, {907, 934}, {{2, 900, 81, 2}}},
      {"a gap longer than what is covered", {RowBox(1000, 950, 980)}, {900, 980}, {}},
      {"gaps at both ends", {RowBox(1000, 915, 960)}, {900, 980}, {}},
      {"a stroke meeting no stave alone", {RowBox(1000, 100, 200)}, {}, {}},
      {"a piece off the staves joins a record within 2 pixels",
       {RowBox(1000, 850, 880), RowBox(1000, 905, 975), RowBox(1003, 700, 720)}, {}, {{2, 900, 81, 5}}},
      {"but not one farther off", {RowBox(1000, 905, 975), RowBox(1004, 700, 720)}, {}, {{2, 900, 81, 2}}},
      {"a stem whose head went unread", {RowBox(1000, 905, 985)}, {}, {}, 980},
      {"a head in the middle of the stave leaves a barline", {RowBox(1000, 905, 985)}, {}, {{2, 900, 81, 2}}, 940},
  };
  for (const Case& c : cases) {
    // The framework has already run SetUp once for the test; repeating it keeps the ink of one
    // case out of the next.
    SetUp();
    // Extra ink goes in before Sort, which encodes the page. Column 1001 is the right column of
    // the strokes at 1000.
    if (!c.inkRows.empty()) Ink(1001, c.inkRows[0], c.inkRows[1]);
    // The head is a solid block 17 rows high that ends on the stroke's right column. At row 980 it
    // covers 972..988, around the stroke's lower end at 985; at 940 it lies mid-stave.
    if (c.headRow)
      for (int x = 980; x <= 1001; ++x) Ink(x, c.headRow - 8, c.headRow + 8);
    EXPECT_EQ(Made(Sort(c.candidates)), c.expected) << c.name;
  }
}

// The first stroke gives a record in each system and the second one in the lower system, three in
// all.
TEST_F(BarlineRecordsPage, AnArpeggioLineTakesAwayTheFirstRecordItMeets) {
  CLocMgrBarline& m = Sort({RowBox(1000, 300, 980), RowBox(1400, 900, 980)});
  ASSERT_EQ(Made(m).size(), 3u);
  // The rectangle crosses both records of the first stroke, yet only the upper system's goes; the
  // lower one stays at the front of the list.
  m.RemoveArpeggioBarlines({CRect(995, 350, 1005, 950)});
  EXPECT_EQ(Made(m), (std::vector<std::vector<int>>{{2, 900, 81, 2}, {2, 900, 81, 2}}));
  EXPECT_EQ(m.Records().front().bounds.x, 1000);
  // This line spans the rows of both systems but lies between columns 1001 and 1400, so it touches
  // neither record left.
  m.RemoveArpeggioBarlines({CRect(1300, 100, 1350, 1000)});
  EXPECT_EQ(m.Records().size(), 2u) << "a line meeting no record takes none";
  // The 2 by 2 box lies wholly inside the stroke at 1400, so the overlap is all 4 of its pixels.
  CRecogBox piece{1400, 950, 2, 2};
  EXPECT_EQ(m.MaxItemArea(piece), 4) << "the pieces count for the overlap";
}

TEST_F(BarlineRecordsPage, TheCommitAddsABarlineAtEachRecord) {
  // Columns are compared as differences, so the count left by the fixture's setup does not matter.
  const int before = score.ColumnCount();
  CLocMgrBarline& m = Sort({RowBox(1000, 300, 980)});
  ASSERT_EQ(m.Records().size(), 2u);
  m.CommitAll(builder, 0);
  EXPECT_EQ(score.ColumnCount(), before + 2) << "one bar split in each system";
  const int after = score.ColumnCount();
  // Committing the same records twice must not split the bars again.
  m.CommitAll(builder, 0);
  EXPECT_EQ(score.ColumnCount(), after) << "a barline already there is found again";
}

}  // namespace
}  // namespace cant::recog
