// Arpeggio lines: the wavy-line test on drawn strokes, and the arpeggio list joining pieces,
// finding the staves they reach and placing them before the chords of a built page.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "MarkPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/marks/ArpeggioList.h"
#include "recog/marks/WavyLine.h"
#include "../locpage/StaveTableMaker.h"

namespace cant::recog::test {
namespace {

// A zigzag stroke 3 pixels wide swinging 3 pixels either side of x = 500 with a period of 12
// rows, from y0 to y1; straight below `wavyTo`.
void Zigzag(MarkPage& p, int y0, int y1, int wavyTo = INT_MAX) {
  for (int y = y0; y < y1; ++y) {
    const int phase = (y - y0) % 12;
    const int dx = y < wavyTo ? (phase < 6 ? phase - 3 : 9 - phase) : 0;
    p.Fill(500 + dx - 1, y, 500 + dx + 2, y + 1);
  }
}

bool Wavy(MarkPage& p, CRect box, int periodLimit = 20) {
  p.Encode();
  return IsWavyVerticalLine(p.Runs(), box, INT_MAX, periodLimit);
}

TEST(WavyLine, AZigzagPassesAndItsBoxBecomesTheWindow) {
  MarkPage p;
  Zigzag(p, 400, 496);
  CRect box(490, 400, 510, 496);
  p.Encode();
  ASSERT_TRUE(IsWavyVerticalLine(p.Runs(), box, INT_MAX, 20));
  EXPECT_LE(box.left, 497);
  EXPECT_GE(box.right, 503);
  EXPECT_EQ(box.top, 400);
  EXPECT_EQ(box.bottom, 496);
  // Waves longer than 1.5 times the period limit are refused.
  CRect again(490, 400, 510, 496);
  EXPECT_FALSE(IsWavyVerticalLine(p.Runs(), again, INT_MAX, 7));
}

TEST(WavyLine, TheBoxMustBeTwiceAsTallAsWide) {
  // 96 rows: a box 48 wide passes, 49 wide does not.
  for (const auto& [width, wavy] : {std::pair{48, true}, {49, false}, {20, true}}) {
    MarkPage p;
    Zigzag(p, 400, 496);
    EXPECT_EQ(Wavy(p, CRect(500 - width / 2, 400, 500 - width / 2 + width, 496)), wavy) << width;
  }
}

TEST(WavyLine, StraightPartlyWavyOrBrokenStrokesFail) {
  {
    MarkPage p;
    p.Fill(499, 400, 502, 496);  // a straight bar
    EXPECT_FALSE(Wavy(p, CRect(490, 400, 510, 496)));
  }
  {
    MarkPage p;
    Zigzag(p, 400, 496, 400 + 96 * 3 / 5);  // waves over three fifths of the height
    EXPECT_FALSE(Wavy(p, CRect(490, 400, 510, 496)));
  }
  {
    MarkPage p;
    Zigzag(p, 400, 496);
    p.Encode();
    p.page.generated.bitmap.FillRect(480, 450, 520, 451, false);  // one white row inside
    EXPECT_FALSE(Wavy(p, CRect(490, 400, 510, 496)));
  }
}

// The slanted stem of a rest of many hooks swings like an arpeggio line but leans: a zigzag
// whose axis drifts sideways over its height is a slanted stroke, an upright one is not.
TEST(WavyLine, ALeaningZigzagIsASlantedStroke) {
  struct Case {
    int drift;  // columns the axis moves over the stroke's height
    bool slanted;
  };
  for (const Case& c : {Case{0, false}, Case{4, false}, Case{16, true}, Case{-16, true}}) {
    MarkPage p;
    const int y0 = 400, y1 = 520;
    for (int y = y0; y < y1; ++y) {
      const int phase = (y - y0) % 12;
      const int dx = (phase < 6 ? phase - 3 : 9 - phase) + c.drift * (y - y0) / (y1 - y0);
      p.Fill(500 + dx - 1, y, 500 + dx + 2, y + 1);
    }
    p.Encode();
    EXPECT_EQ(IsSlantedStroke(p.Runs(), CRect(480, y0, 520, y1), kMarkSpacing), c.slanted) << c.drift;
  }
}

TEST(ArpeggioList, PiecesJoinAndTheMeanWidthFollows) {
  const auto table = MakeSystems({2}, 0, 4000);  // staves 300 .. 380 and 500 .. 580
  CLocArpeggioList list(table.get());
  ASSERT_TRUE(list.AddSegment(CRect(900, 300, 905, 340), 0));
  EXPECT_DOUBLE_EQ(list.MeanWidth(), 10);
  // 3 pixels above, the same left edge: the segment grows upwards.
  ASSERT_TRUE(list.AddSegment(CRect(900, 250, 905, 297), 0));
  EXPECT_DOUBLE_EQ(list.MeanWidth(), 10);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Segment(0), CRect(900, 250, 905, 340));
  // One below on the same left edge continues it downwards into the next stave.
  ASSERT_TRUE(list.AddSegment(CRect(900, 345, 905, 560), 1));
  EXPECT_EQ(list.Segment(0), CRect(900, 250, 905, 560));
  EXPECT_EQ(list.FirstStave(0), 0);
  EXPECT_EQ(list.LastStave(0), 1);
  // Elsewhere: a new segment on its own stave.
  ASSERT_TRUE(list.AddSegment(CRect(2000, 520, 2005, 570), 1));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FirstStave(1), 1);
  EXPECT_EQ(list.LastStave(1), 1);
  // A full list takes no new segment but still joins pieces.
  for (int i = 2; i < CLocArpeggioList::kMaxSegments; ++i)
    ASSERT_TRUE(list.AddSegment(CRect(100 + 20 * i, 700, 105 + 20 * i, 720), 1));
  EXPECT_FALSE(list.AddSegment(CRect(3900, 100, 3905, 120), 0));
  EXPECT_TRUE(list.AddSegment(CRect(2000, 575, 2005, 590), 1));
}

TEST(ArpeggioList, AnEndWithinHalfASpacingOfTheNextStavesLineReachesThatStave) {
  // Staves 300 .. 380 and 500 .. 580, spacing 20: a wave running on into a stave is cut at its
  // outer line when the lines go, so its end lies just clear of the line.
  const auto table = MakeSystems({2}, 0, 4000);
  struct Case {
    CRect piece;
    int stave, first, last;
  };
  for (const Case& c : {Case{CRect(900, 384, 905, 560), 1, 0, 1}, Case{CRect(900, 392, 905, 560), 1, 1, 1},
                        Case{CRect(900, 320, 905, 496), 0, 0, 1}, Case{CRect(900, 320, 905, 488), 0, 0, 0}}) {
    CLocArpeggioList list(table.get());
    ASSERT_TRUE(list.AddSegment(c.piece, c.stave));
    EXPECT_EQ(list.FirstStave(0), c.first) << c.piece.top << ".." << c.piece.bottom;
    EXPECT_EQ(list.LastStave(0), c.last) << c.piece.top << ".." << c.piece.bottom;
  }
}

// A two-stave system (staves 300 .. 380 and 500 .. 580) with a chord on each stave.
struct Built {
  explicit Built(RecogObjectIdCounter& ids) : builder(score, ids) {
    builder.CreatePart();
    table = MakeSystems({2}, 0, 4000);
    builder.BeginPage("", 1, {10000, 20000}, 9144);
    builder.BuildMeasures(*table);
  }
  void Chord(int stave, int x, int top) {
    builder.SelectPageStave(0, stave);
    builder.AddStem(0, x, 4, 0, false);
    builder.AddNote(132, 0, 0, CRect(x - 20, top, x, top + 20));
  }
  std::vector<const CRecogScoreGrid::Placed*> Arpeggios() const {
    std::vector<const CRecogScoreGrid::Placed*> out;
    for (const auto& p : score.chunks)
      if (p.chunk.kind == RecogChunkKind::Arpeggio) out.push_back(&p);
    return out;
  }
  CRecogScoreGrid score;
  CRecogScoreBuilder builder;
  std::unique_ptr<RecogStaveTable> table;
};

TEST(ArpeggioList, ASegmentOverTwoStavesGoesBeforeBothChordsLinked) {
  RecogObjectIdCounter ids{0};
  Built b(ids);
  b.Chord(0, 1000, 330);
  b.Chord(1, 1000, 530);
  CLocArpeggioList list(b.table.get());
  ASSERT_TRUE(list.AddSegment(CRect(970, 320, 975, 570), 1));  // top above stave 0's last line
  EXPECT_EQ(list.FirstStave(0), 0);
  ASSERT_TRUE(list.CommitAll(b.builder, 0));
  EXPECT_EQ(list.Count(), 0);
  const auto made = b.Arpeggios();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->chunk.linked, -1);
  EXPECT_EQ(made[1]->chunk.linked, int(made[0] - b.score.chunks.data()));
  EXPECT_EQ(b.score.chunks[size_t(made[0]->owner)].chunk.kind, RecogChunkKind::VerticalEvent);
  EXPECT_NE(made[0]->owner, made[1]->owner);
}

TEST(ArpeggioList, AChordTooFarRightGetsNone) {
  // W = 10: the chord's left edge (x - 20) must lie less than 15 right of the segment's last
  // column (979).
  for (const auto& [x, found] : {std::pair{1000, true}, {1014, false}, {1013, true}}) {
    RecogObjectIdCounter ids{0};
    Built b(ids);
    b.Chord(0, x, 330);
    CLocArpeggioList list(b.table.get());
    ASSERT_TRUE(list.AddSegment(CRect(975, 320, 980, 370), 0));
    ASSERT_TRUE(list.CommitAll(b.builder, 0));
    EXPECT_EQ(b.Arpeggios().size(), found ? 1u : 0u) << x;
  }
}

// A bracket in front of a chord: a stroke 2 wide at x 500 over rows 400 .. 479 (spacing 20),
// with hooks 8 long at its ends, one across the stave, and the variants that are no such
// bracket.
TEST(ArpeggioBracket, AStrokeWithAHookAtBothEndsIsABracket) {
  struct Case {
    const char* what;
    int top, bottom;   // of the stroke
    int hookTop, hookBottom;  // hook lengths (negative: to the left)
    int thickness;
    bool zigzag;
    bool bracket;
  };
  const std::vector<Case> cases = {
      {"bracket", 400, 480, 8, 8, 2, false, true},
      {"across the stave's lines", 190, 290, 8, 8, 2, false, true},
      {"no bottom hook", 400, 480, 8, 0, 2, false, false},
      {"a straight bar", 400, 480, 0, 0, 2, false, false},
      {"hooks to the left", 400, 480, -8, -8, 2, false, false},
      {"shorter than two spacings", 400, 434, 8, 8, 2, false, false},
      {"a stroke too thick", 400, 480, 8, 8, 8, false, false},
      {"a wavy line with hooks", 400, 480, 8, 8, 2, true, false},
  };
  for (const Case& c : cases) {
    MarkPage p;
    if (c.zigzag) {
      Zigzag(p, c.top, c.bottom);
    } else {
      p.Fill(500, c.top, 500 + c.thickness, c.bottom);
    }
    const auto hook = [&](int y, int length) {
      if (length > 0) p.Fill(500, y, 500 + length, y + 2);
      if (length < 0) p.Fill(500 + length, y, 502, y + 2);
    };
    hook(c.top, c.hookTop);
    hook(c.bottom - 2, c.hookBottom);
    p.Encode();
    const int left = c.hookTop < 0 ? 490 : 498;
    EXPECT_EQ(IsArpeggioBracket(p.Runs(), CRect(left, c.top - 2, left + 14, c.bottom + 2), kMarkSpacing), c.bracket)
        << c.what;
  }
}

}  // namespace
}  // namespace cant::recog::test
