#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/ClefScorer.h"
#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {
namespace {

// One stave (top line at row 100, spacing s) with a glyph at x 80 placed at `step`.
struct ClefPage {
  ClefPage(const std::string& glyph, double step, double spacing = 20, int lines = 5) {
    cant::pages::PageSpec spec = SmallPage(1200, 600);
    spec.staves.push_back(MakeStave(100, 40, 1150, spacing, 2, lines));
    if (!glyph.empty()) spec.glyphs.push_back({glyph, 0, step, 80});
    page = std::make_unique<StavePage>(spec);
    if (!glyph.empty()) ink = page->generated.truth.symbols.back().box;
  }
  CClefScorer Scorer() {
    blobs = std::make_unique<CBlobScanner>(page->ctx.runLengths, 1200, 600);
    return CClefScorer(page->ctx.runLengths, 1200, 600, 4, page->Record(0), *blobs);
  }
  // The candidate box the searches hand over: the glyph's columns, the stave's outer lines.
  ShortRect Candidate() const {
    const RecogStaveRecord& r = page->Record(0);
    const int lines = r.samples[0].lineCount;
    ShortRect b;
    SetShortRect(b, static_cast<int>(std::floor(ink.left)), r.samples[0].lineY[0],
                 static_cast<int>(std::ceil(ink.right)), r.samples[0].lineY[lines - 1]);
    return b;
  }
  std::unique_ptr<StavePage> page;
  std::unique_ptr<CBlobScanner> blobs;
  cant::pages::Box ink;
  std::vector<int16_t> buffer = std::vector<int16_t>(4000);
};

struct Scores {
  double bass, treble, c;
};

Scores ScoreAll(ClefPage& p, bool startMode = true) {
  CClefScorer scorer = p.Scorer();
  ShortRect b1 = p.Candidate(), b2 = p.Candidate(), b3 = p.Candidate();
  return {scorer.ScoreBassClef(b1, p.buffer, startMode), scorer.ScoreTrebleClef(b2, p.buffer, startMode),
          scorer.ScoreCClef(b3, p.buffer)};
}

TEST(ClefScorers, EachClefScoresAboveItsThresholdOnItsOwnGlyph) {
  for (double spacing : {12.0, 16.0, 20.0, 25.0}) {
    SCOPED_TRACE(spacing);
    {
      ClefPage p("fClef", 6, spacing);
      const Scores s = ScoreAll(p);
      EXPECT_GT(s.bass, 0.66);
      EXPECT_GT(s.bass, s.c);
    }
    {
      ClefPage p("gClef", 2, spacing);
      const Scores s = ScoreAll(p);
      EXPECT_GT(s.treble, 0.64);
      EXPECT_GT(s.treble, s.bass);
      EXPECT_GT(s.treble, s.c);
    }
    {
      ClefPage p("cClef", 4, spacing);
      const Scores s = ScoreAll(p);
      EXPECT_GT(s.c, 0.55);
      EXPECT_LE(s.bass, 0.66);
    }
  }
}

TEST(ClefScorers, TrebleTopRatedMoreStrictlyForAChange) {
  // Only the glyph top's rating differs between a stave start and a change inside the bar.
  // Lowered by 1.5 steps, the glyph's top lies 12 pixels (0.15 stave heights) above the top
  // line. (The glyph top is sought at most a quarter of the stave height above the top line.)
  ClefPage p("gClef", 0.5);
  CClefScorer scorer = p.Scorer();
  ShortRect atStart = p.Candidate(), asChange = p.Candidate();
  const double start = scorer.ScoreTrebleClef(atStart, p.buffer, true);
  const double change = scorer.ScoreTrebleClef(asChange, p.buffer, false);
  EXPECT_EQ(atStart, asChange);
  EXPECT_EQ(atStart.top, p.Candidate().top - 12);
  // Rated 0.8 at a start and 1 for a change, of a total weight of 10.25.
  EXPECT_GT(start, 0.64);
  EXPECT_NEAR(change - start, 0.2 / 10.25, 1e-9);
}

TEST(ClefScorers, SpaceBandsLieBetweenTheLines) {
  ClefPage p("", 0);
  ShortRect box;
  SetShortRect(box, 100, 100, 140, 181);
  int16_t bands[8];
  p.Scorer().GetSpaceBands(box, bands);
  // Lines 2 thick from rows 100, 120, 140, 160, 180: middle rows 100, 120, ...
  const int line0 = p.page->Record(0).samples[0].lineY[0];
  EXPECT_EQ(line0, 100);
  const int16_t expected[8] = {4, 16, 24, 36, 44, 56, 64, 76};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bands[i], expected[i]) << i;
}

TEST(ClefScorers, BassClefRejectedOffFiveLinesOrTooWide) {
  for (int lines : {4, 6}) {
    ClefPage p("fClef", 2 * lines - 4, 20, lines);
    ShortRect b = p.Candidate();
    EXPECT_EQ(p.Scorer().ScoreBassClef(b, p.buffer, true), 0.0) << lines;
  }
  ClefPage p("fClef", 6);
  ShortRect b = p.Candidate();
  b.right = static_cast<int16_t>(b.left + 2 * (b.bottom - b.top) + 1);
  EXPECT_EQ(p.Scorer().ScoreBassClef(b, p.buffer, true), 0.0);
}

TEST(ClefScorers, ShortCClefGlyphScoresZero) {
  // A bar and a blob 0.55 stave heights tall.
  ClefPage p("", 0);
  p.page->Fill(100, 118, 106, 162);
  p.page->Fill(110, 125, 125, 155);
  p.page->Encode();
  ShortRect b;
  SetShortRect(b, 98, 100, 130, 180);
  EXPECT_EQ(p.Scorer().ScoreCClef(b, p.buffer), 0.0);
}

}  // namespace
}  // namespace cant::recog::test
