// Spanning marks and stem marks of the recognition score builder, on the in-memory page
// score a recognition thread fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {
namespace {

// A place in a bar as a fraction of its width in 32768ths, cut toward zero: 500 of 1000 gives
// 16384, 2000 of 3000 gives 21845. An offset beyond the width is not clamped, so 3600 of 3000
// gives 39321.
int Pos(int offset, int width) { return static_cast<int>(std::trunc(offset * 32768.0 / width)); }

// Two one-stave systems at 9144 dpi (a pixel is a unit): stave 0 lines 300 .. 380 with bars
// 0 .. 1000 (column 0) and 1000 .. 4000 (column 1); stave 1 lines 700 .. 780 in column 2.
class SpanningMarksTest : public ::testing::Test {
 protected:
  // Cursor 0 goes to page stave 0 and cursor 1 to page stave 1, the second system. The split at
  // 1000 makes a new column 1 in the first system, which pushes the second system from column 1 to
  // column 2. A failed ASSERT here keeps the test body from running on a half-built page.
  void SetUp() override {
    builder.CreatePart();
    table_ = test::MakeSystems({1, 1}, 0, 4000);
    builder.BeginPage("", 1, {10000, 20000}, 9144);
    builder.BuildMeasures(*table_);
    ASSERT_TRUE(builder.SelectPageStave(0, 0));
    ASSERT_TRUE(builder.SelectPageStave(1, 1));
    ASSERT_EQ(builder.SplitBarAt(0, 1000, -1), (RecogBarRef{1, false}));
    ASSERT_EQ(score.ColumnCount(), 3);
  }
  // Expected heights are taken through the stave's own conversion from a pixel row, so the tests
  // state pixels and not staff positions.
  int Word(int y, int stave = 0) const { return builder.Systems()->GetStave(stave)->GetStaffPosition(y); }
  // A quarter stem at x with one head; the head's handle.
  int Note(int cursor, int x, int step, const CRect& head) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns int. The head goes to the stem just added, as AddNote names none.
    EXPECT_GE(builder.AddStem(cursor, x, 4, 0, false), 0);
    return builder.AddNote(step, 0, 0, head);
  }
  // A handle is an index into the spans; -1 becomes a huge index and at() throws. The tests finish
  // with one reference before they add the next mark, and ask again after the grid changes.
  const RecogSpan& Span(int handle) const { return score.spans.at(static_cast<size_t>(handle)); }

  CRecogScoreGrid score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
  std::unique_ptr<RecogStaveTable> table_;
};

TEST_F(SpanningMarksTest, AnchoredMarksFindBothEndsTakeTheirIdsInOrderAndTheBoxMiddle) {
  using Add = std::function<int(const CRect&)>;
  struct Case {
    std::string name;
    Add add;
    CRect box;
    RecogSpanKind kind;
    int value;
    RecogSpanAnchor start, end;  // ids not compared
  };
  // Each expected anchor is written with its column second and its position last. The box 500 ..
  // 3000 starts 500 into column 0 and ends 2000 into column 1, which begins at 1000 and is 3000
  // wide. The octave line's value depends on the box's middle against the middle line at 340: 240
  // lies above and gives 5, while 340 and 410 give 6.
  const Case cases[] = {
      {"crescendo hairpin over the barline", [&](const CRect& b) { return builder.AddHairpin(0, b, true); },
       CRect(500, 250, 3000, 270), RecogSpanKind::Hairpin, 1, {0, 0, 0, Pos(500, 1000)}, {0, 1, 0, Pos(2000, 3000)}},
      // Past the system's last bar the last bar is still found, its offset beyond its width.
      {"hairpin past the system's end", [&](const CRect& b) { return builder.AddHairpin(0, b, false); },
       CRect(2000, 250, 4600, 270), RecogSpanKind::Hairpin, 2, {0, 1, 0, Pos(1000, 3000)}, {0, 1, 0, Pos(3600, 3000)}},
      {"written crescendo", [&](const CRect& b) { return builder.AddCrescendo(0, b, 3); }, CRect(100, 400, 900, 420),
       RecogSpanKind::Crescendo, 3, {0, 0, 0, Pos(100, 1000)}, {0, 0, 0, Pos(900, 1000)}},
      {"trill line", [&](const CRect& b) { return builder.AddTrill(0, b); }, CRect(1100, 250, 1500, 260),
       RecogSpanKind::Trill, 0, {0, 1, 0, Pos(100, 3000)}, {0, 1, 0, Pos(500, 3000)}},
      // Both ends in one bar at 1004 and 19999: the end moves to the bar's end.
      {"accelerando inside one bar", [&](const CRect& b) { return builder.AddAccelerando(0, b, 2); },
       CRect(1092, 250, 2831, 260), RecogSpanKind::Accelerando, 2, {0, 1, 0, 1004}, {0, 1, 0, 0x7fff}},
      {"accelerando over a barline", [&](const CRect& b) { return builder.AddAccelerando(0, b, 2); },
       CRect(900, 250, 1100, 260), RecogSpanKind::Accelerando, 2, {0, 0, 0, Pos(900, 1000)}, {0, 1, 0, Pos(100, 3000)}},
      {"octave line above the middle line", [&](const CRect& b) { return builder.AddAll8(0, b); },
       CRect(1100, 230, 2000, 250), RecogSpanKind::Ottava, 5, {0, 1, 0, Pos(100, 3000)}, {0, 1, 0, Pos(1000, 3000)}},
      {"octave line on the middle line", [&](const CRect& b) { return builder.AddAll8(0, b); },
       CRect(1100, 335, 2000, 345), RecogSpanKind::Ottava, 6, {0, 1, 0, Pos(100, 3000)}, {0, 1, 0, Pos(1000, 3000)}},
      {"octave line below the stave", [&](const CRect& b) { return builder.AddAll8(0, b); },
       CRect(1100, 400, 2000, 420), RecogSpanKind::Ottava, 6, {0, 1, 0, Pos(100, 3000)}, {0, 1, 0, Pos(1000, 3000)}},
  };
  for (const Case& c : cases) {
    // Read before each call, because a mark takes three ids in a row and the expected ones are
    // counted from here.
    const uint32_t before = ids.load();
    const int handle = c.add(c.box);
    ASSERT_GE(handle, 0) << c.name;
    const RecogSpan& s = Span(handle);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.value, c.value) << c.name;
    EXPECT_EQ(s.row, 0) << c.name;
    EXPECT_EQ(s.start.column, c.start.column) << c.name;
    EXPECT_EQ(s.start.position, c.start.position) << c.name;
    EXPECT_EQ(s.end.column, c.end.column) << c.name;
    EXPECT_EQ(s.end.position, c.end.position) << c.name;
    // The mark, then its start anchor, then its end anchor.
    EXPECT_EQ(s.id, before + 1) << c.name;
    EXPECT_EQ(s.start.id, before + 2) << c.name;
    EXPECT_EQ(s.end.id, before + 3) << c.name;
    EXPECT_TRUE(s.hasBasePitch) << c.name;
    // The height comes from the box's vertical middle; for 250 .. 270 that is 260.
    EXPECT_EQ(s.basePitch, Word((c.box.top + c.box.bottom) / 2) | 0x8000000) << c.name;
  }
  // Without a stave under the cursor nothing is made and no id is taken.
  builder.ResetCursor(2);
  const uint32_t before = ids.load();
  const size_t count = score.spans.size();
  EXPECT_EQ(builder.AddHairpin(2, CRect(500, 250, 3000, 270), true), -1);
  EXPECT_EQ(builder.AddAll8(2, CRect(500, 250, 3000, 270)), -1);
  EXPECT_EQ(builder.AddLongPedal(2, CRect(500, 250, 3000, 270), {}), -1);
  EXPECT_EQ(builder.AddBeam(2, 250, 260), -1);
  EXPECT_EQ(ids.load(), before);
  EXPECT_EQ(score.spans.size(), count);
}

TEST_F(SpanningMarksTest, SlursTakeTheirEndsAndCurveFromTheArc) {
  RecogArc arc;
  arc.box = CRect(600, 250, 2000, 300);
  arc.left = CPoint(620, 290);
  arc.right = CPoint(1980, 295);
  arc.innerTop = 255;
  arc.innerBottom = 270;
  // q = 80 / 4: the start moves 20 left, the end 5 right.
  const int handle = builder.AddSlur(0, arc);
  ASSERT_GE(handle, 0);
  const RecogSpan& s = Span(handle);
  EXPECT_EQ(s.kind, RecogSpanKind::Slur);
  EXPECT_EQ(s.start.column, 0);
  EXPECT_EQ(s.start.position, Pos(600, 1000));
  EXPECT_EQ(s.end.column, 1);
  EXPECT_EQ(s.end.position, Pos(985, 3000));
  EXPECT_FALSE(s.hasBasePitch);
  const int a = Word(290) | 0x8000000, b = Word(295) | 0x8000000, c = Word(255) | 0x8000000;
  // The curve's middle is the box's centre, (600 + 2000) / 2 = 1300, so the two sideways values
  // are 685 / 3 = 228 and 700 / 3 = 233. The end heights stay 290 and 295 as given, and the
  // extreme is the inner box's top, 255.
  EXPECT_EQ(s.arc, (std::array<int, 6>{a, (1985 - 1300) / 3, c - a, (1300 - 600) / 3, c - b, b}));
  // Bulging downward, the curve's extreme is the inner box's bottom.
  arc.bulgesDown = true;
  const RecogSpan& down = Span(builder.AddSlur(0, arc));
  EXPECT_EQ(down.arc[2], (Word(270) | 0x8000000) - a);
}

TEST_F(SpanningMarksTest, TupletsKeepToOneBarAndHugTheirEvents) {
  Note(0, 620, 130, CRect(600, 355, 620, 365));  // column 0 at 20348
  Note(0, 900, 130, CRect(880, 355, 900, 365));  // column 0 at 29523
  Note(0, 1500, 130, CRect(1480, 355, 1500, 365));  // column 1 at 5472
  // Pins the numbers used in the table below: 621 * 32.768 is 20348.9 and is cut to 20348. An
  // event's place is thus one pixel right of its stem's x, and the expected tuplet ends lie one
  // unit outside it.
  ASSERT_EQ(Pos(621, 1000), 20348);
  ASSERT_EQ(Pos(901, 1000), 29523);
  ASSERT_EQ(Pos(501, 3000), 5472);
  builder.tripletsOnly = true;
  struct Case {
    CRect box;
    int number;
    int column;  // -1: refused
    int start, end;
    bool bracketBelow;
  };
  // The box 600 .. 1200 has 400 pixels in the first bar and 200 in the second, so column 0 wins,
  // with ends at 20348 - 1 and 29523 + 1. In the last case the event at 900 lies past the box's
  // right edge at 800, so the tuplet closes right after the event at 620.
  const Case cases[] = {
      // Most of it in the first bar: all of it there, from before the event nearest its start
      // to after the last event.
      {CRect(600, 400, 1200, 420), 3, 0, 20347, 29524, false},
      // Most of it in the second bar: all of it there.
      {CRect(900, 400, 2500, 420), 3, 1, 5471, 5473, false},
      {CRect(600, 400, 1200, 420), 5, -1, 0, 0, false},  // triplets only
      {CRect(600, 420, 800, 400), 3, 0, 20347, 20349, true},  // top below bottom: bracket below
  };
  for (const Case& c : cases) {
    const int handle = builder.AddTuplet(0, c.box, c.number);
    if (c.column < 0) {
      EXPECT_EQ(handle, -1);
      continue;
    }
    ASSERT_GE(handle, 0);
    const RecogSpan& s = Span(handle);
    EXPECT_EQ(s.value, c.number);
    EXPECT_EQ(s.start.column, c.column);
    EXPECT_EQ(s.end.column, c.column);
    EXPECT_EQ(s.start.position, c.start);
    EXPECT_EQ(s.end.position, c.end);
    EXPECT_EQ(s.hasParams, c.bracketBelow);
    if (c.bracketBelow) EXPECT_EQ(s.params, (std::array<int, 2>{0x87FFA00, 0x87FFA00}));
  }
  builder.tripletsOnly = false;
  EXPECT_GE(builder.AddTuplet(0, CRect(600, 400, 1200, 420), 5), 0);
}

TEST_F(SpanningMarksTest, PedalLinesAreStepsInBarOrderAndBeamsCollectTheirStems) {
  const uint32_t before = ids.load();
  // The change at 2500 comes first in the list and takes the earlier id, yet it sorts behind the
  // one at 1500: ids follow the order of creation, the stored steps the order in the bar.
  const int handle = builder.AddLongPedal(0, CRect(1100, 400, 3000, 440), {2500, 1500});
  ASSERT_GE(handle, 0);
  const RecogSpan& s = Span(handle);
  EXPECT_EQ(s.value, 8);
  EXPECT_EQ(s.id, before + 1);
  EXPECT_EQ(s.start.column, -1);  // no anchors
  ASSERT_EQ(s.steps.size(), 4u);
  // The two ends first (ids 2, 3), then the further steps (4, 5); kept in bar order.
  const std::vector<std::pair<int, uint32_t>> expected = {
      {Pos(100, 3000), before + 2}, {Pos(500, 3000), before + 5}, {Pos(1500, 3000), before + 4},
      {Pos(2000, 3000), before + 3}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(s.steps[k].column, 1);
    EXPECT_EQ(s.steps[k].position, expected[k].first) << k;
    EXPECT_EQ(s.steps[k].id, expected[k].second) << k;
  }
  // A pedal takes its height from the bottom of its box, not from the middle as the anchored marks
  // do, and keeps the distance up to the top separately.
  EXPECT_EQ(s.basePitch, Word(440) | 0x8000000);
  EXPECT_EQ(s.property0, Word(400) - Word(440));

  const int beam = builder.AddBeam(0, 250, 262);
  ASSERT_GE(beam, 0);
  EXPECT_EQ(Span(beam).row, 0);
  EXPECT_EQ(Span(beam).startPitch, Word(250) | 0x8000000);
  EXPECT_EQ(Span(beam).endPitch, Word(262) | 0x8000000);
  // A stem joins the beam through the handle given to AddStem; the beam lists its stems in the
  // order they were added.
  const int first = builder.AddStem(0, 1200, 5, 0, false, beam);
  const int second = builder.AddStem(0, 1400, 5, 0, false, beam);
  EXPECT_EQ(Span(beam).stems, (std::vector<int>{first, second}));
}

TEST_F(SpanningMarksTest, TiesJoinEqualNotesOrOpenAndCloseSystems) {
  const int a = Note(0, 800, 130, CRect(780, 355, 800, 365));
  const int b = Note(0, 1200, 130, CRect(1180, 355, 1200, 365));
  const int c = Note(0, 3800, 132, CRect(3780, 335, 3800, 345));  // the system's last note
  const int d = Note(1, 100, 132, CRect(80, 735, 100, 745));      // the next system's first
  const auto arc = [](int x0, int y0, int x1, int y1) {
    RecogArc r;
    r.left = CPoint(x0, y0);
    r.right = CPoint(x1, y1);
    r.box = CRect(x0, std::min(y0, y1) - 5, x1, std::max(y0, y1) + 8);
    r.innerTop = std::max(y0, y1) + 2;
    r.innerBottom = std::max(y0, y1) + 8;
    r.bulgesDown = true;
    return r;
  };
  struct Case {
    std::string name;
    int cursor;
    RecogArc arc;
    bool tie;
    int start, end;
  };
  // The cases share one score and run in order: the second is refused because the first has tied a
  // and b. A side left open has -1 for its note. Ends at 300 and 380 differ by 80, which is four
  // spacings of 20.
  const Case cases[] = {
      {"equal notes in neighbouring bars", 0, arc(805, 360, 1175, 360), true, a, b},
      {"the same notes again (both already tied)", 0, arc(805, 360, 1175, 360), false, -1, -1},
      {"notes of different pitch", 0, arc(1205, 360, 3775, 340), false, -1, -1},
      {"out of the system's last note", 0, arc(3805, 340, 3990, 340), true, c, -1},
      {"ends four line spacings apart", 0, arc(805, 300, 1175, 380), false, -1, -1},
      {"into the next system's first note", 1, arc(20, 740, 75, 740), true, -1, d},
  };
  for (const Case& k : cases) {
    const size_t count = score.spans.size();
    EXPECT_EQ(builder.AddTie(k.cursor, k.arc), k.tie) << k.name;
    if (!k.tie) {
      // A refusal leaves no half-made mark behind.
      EXPECT_EQ(score.spans.size(), count) << k.name;
      continue;
    }
    ASSERT_EQ(score.spans.size(), count + 1) << k.name;
    const RecogSpan& s = score.spans.back();
    EXPECT_EQ(s.kind, RecogSpanKind::Tie) << k.name;
    EXPECT_EQ(s.startNote, k.start) << k.name;
    EXPECT_EQ(s.endNote, k.end) << k.name;
    EXPECT_EQ(s.value, 1) << k.name;
  }
  // Not a tie: a slur when slurs are allowed, nothing otherwise.
  int kind = 0;
  EXPECT_FALSE(builder.AddTieOrSlur(0, arc(1205, 360, 3775, 340), false, kind));
  EXPECT_TRUE(builder.AddTieOrSlur(0, arc(1205, 360, 3775, 340), true, kind));
  EXPECT_EQ(kind, 16436);
  EXPECT_EQ(score.spans.back().kind, RecogSpanKind::Slur);
  // A fresh pair of equal notes, since a and b are tied already. With slurs allowed the tie still
  // wins, and kind tells the two outcomes apart: 16414 here, 16436 for the slur above.
  const int e = Note(0, 1600, 128, CRect(1580, 375, 1600, 385));
  const int f = Note(0, 2200, 128, CRect(2180, 375, 2200, 385));
  EXPECT_TRUE(builder.AddTieOrSlur(0, arc(1605, 380, 2175, 380), true, kind));
  EXPECT_EQ(kind, 16414);
  EXPECT_EQ(score.spans.back().startNote, e);
  EXPECT_EQ(score.spans.back().endNote, f);
}

TEST_F(SpanningMarksTest, StemMarksReachTheStemAndSurviveNewColumnsAndRows) {
  const int stem = builder.AddStem(0, 1200, 5, 0, false);
  ASSERT_GE(stem, 0);
  builder.SetStemBeamSide(stem, 1);
  builder.SetStemBeamSide(stem, 7);  // not a side: ignored
  builder.SetStemArticulations(stem, {255, 0, 1, 0, 0, 0, 0, 0, 254});
  builder.SetFermata(stem, -1);
  const RecogChunk& c = score.chunks.at(static_cast<size_t>(stem)).chunk;
  EXPECT_EQ(c.beamSide, 1);
  EXPECT_EQ(c.articulations, (std::array<uint8_t, 9>{255, 0, 1, 0, 0, 0, 0, 0, 254}));
  EXPECT_EQ(c.fermata, -1);
  // A mark's anchors move with their measures when the grid grows.
  const int hairpin = builder.AddHairpin(0, CRect(1100, 250, 3000, 270), true);
  ASSERT_GE(hairpin, 0);
  ASSERT_EQ(builder.SplitBarAt(0, 500, -1), (RecogBarRef{1, false}));
  // The hairpin started in column 1; cutting the bar 0 .. 1000 at 500 adds a column before it, so
  // it moves to 2. The staff inserted at row 0 likewise moves row 0 to 1, for the anchor and for
  // the mark's own row.
  EXPECT_EQ(Span(hairpin).start.column, 2);
  score.InsertStaff(0, 99, true, {});
  EXPECT_EQ(Span(hairpin).start.row, 1);
  EXPECT_EQ(Span(hairpin).row, 1);
}

}  // namespace
}  // namespace cant::recog
