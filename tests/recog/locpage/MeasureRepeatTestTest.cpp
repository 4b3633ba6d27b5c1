#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/MeasureRepeatTest.h"

namespace cant::recog {
namespace {

// A stave of spacing 20 (lines at 100 .. 180, two rows thick) and, between the second and the
// fourth line, a slash leaning right from (200, 159) to (240, 121), with or without its dots.
struct RepeatPage {
  explicit RepeatPage(bool dots) : bits(size_t(PackedStride(w) * h), 0xFF) {
    test::AddStave(t, 20, 580, 100, 20, false, 2, 10);
    for (int j = 0; j < 5; ++j) Box(20, 100 + 20 * j, 580, 101 + 20 * j);
    for (int y = 121; y <= 159; ++y) {
      const int cx = 200 + (159 - y) * 40 / 38;
      Box(std::max(cx - 4, 200), y, std::min(cx + 4, 240), y);
    }
    if (dots) {
      Box(201, 124, 208, 131);
      Box(232, 149, 239, 156);
    }
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    EXPECT_TRUE(runs->EncodePage(format, bits.data()));
  }
  void Box(int l, int tp, int r, int b) {
    for (int y = tp; y <= b; ++y)
      for (int x = l; x <= r; ++x)
        bits[size_t((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  int w = 600, h = 300;
  std::vector<uint8_t> bits;
  RecogStaveTable t;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
};

TEST(MeasureRepeatTest, SlashWithDotsPassesAndAPlainSlashScoresLess) {
  RepeatPage sign(true);
  CMeasureRepeatTest test(sign.runs.get(), &sign.t, sign.w, sign.h);
  EXPECT_TRUE(test.Test(0, CRect(200, 121, 240, 159))) << test.Score();
  EXPECT_GE(test.Score(), 0.62);
  EXPECT_EQ(test.Doubtful(), test.Score() < 0.81);
  EXPECT_LE(test.Box().left, 201);
  EXPECT_GE(test.Box().right, 239);

  RepeatPage slash(false);
  CMeasureRepeatTest plain(slash.runs.get(), &slash.t, slash.w, slash.h);
  plain.Test(0, CRect(200, 121, 240, 159));
  EXPECT_LT(plain.Score(), test.Score());
}

TEST(MeasureRepeatTest, PlaceOnTheStaveIsCheckedFirst) {
  RepeatPage sign(true);
  CMeasureRepeatTest test(sign.runs.get(), &sign.t, sign.w, sign.h);
  // 15 % of two spacings is 6 rows: 7 above the second line is too far.
  EXPECT_FALSE(test.CheckStave(0, CRect(200, 113, 240, 159)));
  EXPECT_TRUE(test.CheckStave(0, CRect(200, 114, 240, 159)));
  EXPECT_FALSE(test.CheckStave(1, CRect(200, 121, 240, 159)));   // no such stave
  EXPECT_FALSE(test.CheckStave(36, CRect(200, 121, 240, 159)));
  RecogStaveTable four = sign.t;
  for (auto& sample : four.staves[0].samples) sample.lineCount = 4;
  CMeasureRepeatTest onFour(sign.runs.get(), &four, sign.w, sign.h);
  EXPECT_FALSE(onFour.Test(0, CRect(200, 121, 240, 159)));
}

// Scores kept for a page answer the boxes that grow to a scored body exactly as scoring them
// again would, and never the boxes of another page's runs.
TEST(MeasureRepeatTest, KeptScoresAnswerAsScoringAgainAndOnlyForTheirOwnRuns) {
  RepeatPage sign(true), slash(false);
  CMeasureRepeatTest::ScoreMemo memo;
  const CRect boxes[] = {CRect(200, 121, 240, 159), CRect(204, 121, 238, 159), CRect(200, 121, 240, 159)};
  for (const CRect& box : boxes) {
    for (RepeatPage* page : {&sign, &slash}) {
      SCOPED_TRACE(page == &sign ? "with dots" : "plain slash");
      CMeasureRepeatTest kept(page->runs.get(), &page->t, page->w, page->h, &memo);
      CMeasureRepeatTest fresh(page->runs.get(), &page->t, page->w, page->h);
      EXPECT_EQ(kept.Test(0, box), fresh.Test(0, box));
      EXPECT_EQ(kept.Score(), fresh.Score());
      EXPECT_EQ(kept.Doubtful(), fresh.Doubtful());
    }
  }
  // The same runs encoded again (the page changed and its tables made again) are scored
  // afresh: the plain slash given its dots.
  CMeasureRepeatTest before(slash.runs.get(), &slash.t, slash.w, slash.h, &memo);
  before.Test(0, boxes[0]);
  slash.Box(201, 124, 208, 131);
  slash.Box(232, 149, 239, 156);
  ASSERT_TRUE(slash.runs->EncodePage(slash.format, slash.bits.data()));
  CMeasureRepeatTest kept(slash.runs.get(), &slash.t, slash.w, slash.h, &memo);
  CMeasureRepeatTest fresh(slash.runs.get(), &slash.t, slash.w, slash.h);
  EXPECT_EQ(kept.Test(0, boxes[0]), fresh.Test(0, boxes[0]));
  EXPECT_EQ(kept.Score(), fresh.Score());
  EXPECT_NE(fresh.Score(), before.Score());
}

}  // namespace
}  // namespace cant::recog
