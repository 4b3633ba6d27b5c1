// The articulation scans on a generated stave: each mark drawn near a quarter note whose head
// lies below the stave and whose stem reaches above it, so that the bands stay off the lines.
#include <gtest/gtest.h>

#include "recog/driver/RunLengths.h"
#include "recog/marks/ArticulationScans.h"
#include "MarkPage.h"

namespace cant::recog::test {
namespace {

using Scans = CArticulationScans;

// Ready-made note for the tests to draw marks around. Its head fills columns 500..523, so marks
// centre on column 512, lying above row 160 or from row 316 down.
struct NotePage : MarkPage {
  NotePage() { box = StemUpNote(500, 160, 300); }
  // The last two values are the rows of the stave's outer lines: four spacings of 20 put the
  // bottom line at 200 + 80 = 280.
  ArticulationNote Note() const { return {box, kMarkLineWeight, kMarkHeadWidth, kMarkTop, kMarkTop + 80}; }
  // Every stroke has to be drawn before this call: the scans work on the run lengths, which Encode
  // takes from the bitmap. The size passed on matches MarkPage's default of 1000 by 600.
  Scans MakeScans() {
    Encode();
    return Scans(Runs(), 1000, 600);
  }
  CRect box;  // [500, 160) - (524, 316)
};

// Right and bottom edges are exclusive, as in Fill, so a point on column `right` counts as
// outside.
bool Inside(const CRect& outer, int x, int y) { return x >= outer.left && x < outer.right && y >= outer.top && y < outer.bottom; }

TEST(ArticulationScans, StaccatoBelowHidesTheDotAbove) {
  struct Case {
    bool above, below;
    int bits;
  };
  // With both dots drawn only the lower bit may come back; the second case shows that the same
  // upper dot is found when it stands alone.
  for (const Case c : {Case{true, true, Scans::kDotBelow}, Case{true, false, Scans::kDotAbove},
                       Case{false, true, Scans::kDotBelow}, Case{false, false, 0}}) {
    NotePage p;
    if (c.above) p.Fill(509, 148, 515, 154);
    if (c.below) p.Fill(509, 322, 515, 328);
    Scans scans = p.MakeScans();
    CRect above, below;
    EXPECT_EQ(scans.FindStaccatoDots(p.Note(), above, below), c.bits) << c.above << c.below;
    if (c.bits == Scans::kDotBelow) {
      EXPECT_TRUE(Inside(below, 511, 325));
    }
    if (c.bits == Scans::kDotAbove) {
      EXPECT_TRUE(Inside(above, 511, 151));
    }
  }
}

TEST(ArticulationScans, TenutoNoThickerThanTwoThirdsOfTheLineWeight) {
  // 2L / 3 = 6.67 rows.
  for (const auto& [thick, found] : {std::pair{3, true}, {6, true}, {7, false}, {10, false}}) {
    NotePage p;
    p.Fill(500, 322, 524, 322 + thick);
    // The lower edge stays at row 150 and the bar grows upwards, so the gap of 10 rows to the
    // stem's top is the same for every thickness and only the thickness decides.
    p.Fill(500, 160 - 10 - thick, 524, 160 - 10);
    Scans scans = p.MakeScans();
    CRect above, below;
    EXPECT_EQ(scans.FindTenutos(p.Note(), above, below), found ? Scans::kTenutoAbove | Scans::kTenutoBelow : 0)
        << thick;
    if (found) {
      EXPECT_EQ(below, CRect(500, 322, 524, 322 + thick));
      EXPECT_EQ(above, CRect(500, 150 - thick, 524, 150));
    }
  }
}

// Each wedge is two strokes meeting at column 530, open to the left. The points tested at column
// 515 lie in the white between the strokes, so a box round just one stroke would fail.
TEST(ArticulationScans, AccentWedgeAboveAndBelow) {
  NotePage p;
  p.Line(502, 122, 530, 130, 3);
  p.Line(502, 138, 530, 130, 3);
  p.Line(502, 330, 530, 338, 3);
  p.Line(502, 346, 530, 338, 3);
  Scans scans = p.MakeScans();
  CRect above, below;
  EXPECT_EQ(scans.FindAccents(p.Note(), above, below), Scans::kAccentAbove | Scans::kAccentBelow);
  EXPECT_TRUE(Inside(above, 515, 130));
  EXPECT_GE(above.right, 530);
  EXPECT_TRUE(Inside(below, 515, 338));
}

TEST(ArticulationScans, AWedgeWithOneStrokeIsNoAccent) {
  NotePage p;
  p.Line(502, 122, 530, 130, 3);
  Scans scans = p.MakeScans();
  CRect above, below;
  EXPECT_EQ(scans.FindAccents(p.Note(), above, below), 0);
}

// The filled and the stroked shapes share one outline, about 27 columns wide at the base with the
// tip pointing away from the note, so only the white inside tells them apart.
TEST(ArticulationScans, StrongAccentsOfTwoStrokesNotFilledTriangles) {
  for (const bool filled : {false, true}) {
    NotePage p;
    if (filled) {
      for (int y = 110; y < 137; ++y) p.Fill(512 - (y - 110) / 2, y, 513 + (y - 110) / 2, y + 1);
      for (int y = 322; y < 349; ++y) p.Fill(512 - (348 - y) / 2, y, 513 + (348 - y) / 2, y + 1);
    } else {
      p.Line(512, 110, 499, 136, 3);
      p.Line(512, 110, 525, 136, 3);
      p.Line(512, 348, 499, 322, 3);
      p.Line(512, 348, 525, 322, 3);
    }
    Scans scans = p.MakeScans();
    CRect above, below;
    EXPECT_EQ(scans.FindStrongAccents(p.Note(), above, below), filled ? 0 : Scans::kStrongAbove | Scans::kStrongBelow);
    if (!filled) {
      EXPECT_TRUE(Inside(above, 512, 120));
      EXPECT_TRUE(Inside(below, 512, 340));
    }
    // The bowings read a V above the note as an up-bow, not a filled one.
    CRect a2, b2;
    // The V needs a page of its own, because it covers the same rows above the note as the wedge.
    // Its tip is at row 136, towards the note, the reverse of the strong accent.
    NotePage v;
    if (filled) {
      for (int y = 110; y < 137; ++y) v.Fill(512 - (136 - y) / 2, y, 513 + (136 - y) / 2, y + 1);
    } else {
      v.Line(512, 136, 499, 110, 3);
      v.Line(512, 136, 525, 110, 3);
    }
    Scans bowScans = v.MakeScans();
    EXPECT_EQ(bowScans.FindBowings(v.Note(), a2, b2), filled ? 0 : Scans::kUpBow);
  }
}

TEST(ArticulationScans, DownBowIsABarWithTwoLegs) {
  for (const bool legs : {true, false}) {
    NotePage p;
    p.Fill(500, 120, 525, 125);
    if (legs) {
      p.Fill(500, 125, 503, 142);
      p.Fill(522, 125, 525, 142);
    }
    Scans scans = p.MakeScans();
    CRect above, below;
    EXPECT_EQ(scans.FindBowings(p.Note(), above, below), legs ? Scans::kDownBow : 0);
    if (legs) {
      // The box has to take in the legs, which end at row 141; the bar alone would give a bottom
      // of 125.
      EXPECT_EQ(above, CRect(500, 120, 525, 142));
    }
  }
}

TEST(ArticulationScans, FermataNeedsItsDot) {
  for (const bool dot : {true, false}) {
    NotePage p;
    // The arch keeps only rows above 140 and opens towards the note, with the dot inside its inner
    // radius of 13.5. Row 125 at column 512 is on the arch itself, 14.5 from the centre, so the
    // box checked below must hold more than the dot.
    p.HalfRing(512, 140, 13.5, 18, true);
    if (dot) p.Fill(509, 131, 515, 137);
    p.HalfRing(512, 330, 13.5, 18, false);
    if (dot) p.Fill(509, 333, 515, 339);
    Scans scans = p.MakeScans();
    CRect above, below;
    EXPECT_EQ(scans.FindFermatas(p.Note(), above, below), dot ? Scans::kFermataAbove | Scans::kFermataBelow : 0);
    if (dot) {
      EXPECT_TRUE(Inside(above, 512, 125));
      EXPECT_TRUE(Inside(below, 512, 345));
    }
  }
}

TEST(ArticulationScans, LongestRunsByMode) {
  MarkPage p;
  // Columns 100..104 reaching down to rows 110, 120, 120, 115, 120 from row 100.
  const int ends[] = {110, 120, 120, 115, 120};
  // The ends are exclusive, giving runs of 10, 20, 20, 15 and 20 rows; row 109 is the last one
  // black in all five columns.
  for (int i = 0; i < 5; ++i) p.Fill(100 + i, 100, 101 + i, ends[i]);
  p.Encode();
  const Scans scans(p.Runs(), 1000, 600);
  // Columns 101, 102 and 104 tie at 20 rows. The fourth argument settles the tie: -1 takes the
  // first, 1 the last and 0 one in between.
  EXPECT_EQ(scans.ColumnWithLongestRunDown(100, 104, 100, -1, 100), 101);
  EXPECT_EQ(scans.ColumnWithLongestRunDown(100, 104, 100, 1, 100), 104);
  EXPECT_EQ(scans.ColumnWithLongestRunDown(100, 104, 100, 0, 100), 102);
  // Runs of the limit or longer do not count; nothing left answers x0.
  EXPECT_EQ(scans.ColumnWithLongestRunDown(100, 104, 100, 0, 16), 103);
  EXPECT_EQ(scans.ColumnWithLongestRunDown(100, 104, 100, 0, 5), 100);
  // Upwards from row 109 all five runs are 10 rows long, so mode 1 answers the last column.
  EXPECT_EQ(scans.ColumnWithLongestRunUp(100, 104, 109, 1, 100), 104);
  // Rows 100..119 at column 101: the runs of rows 100..109 reach left to 100, later ones to 101.
  EXPECT_EQ(scans.RowWithLongestRunLeft(101, 100, 119, 0, 100), 100);
  // Rows 100..109 tie with two columns each. Here mode 0 gives the first tied row, unlike the
  // column scan, and mode 1 the last.
  EXPECT_EQ(scans.RowWithLongestRunLeft(101, 100, 119, 1, 100), 109);
  EXPECT_EQ(scans.RowWithLongestRunRight(101, 100, 119, 0, 100), 100);
  // A range given backwards answers its first argument: row 119 has a run of only 2 columns, while
  // rows 100..114 have 4.
  EXPECT_EQ(scans.RowWithLongestRunRight(101, 119, 100, 0, 100), 119);
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

// The font's marks above a stem-down quarter note in the space above the stave (step 9): each
// is found by its own scan only.
TEST(ArticulationScans, FontMarksAboveANoteFoundByTheirOwnScanOnly) {
  struct Case {
    const char* glyph;
    double step, x;  // x: the glyph centred over the head
    int bit;
  };
  // The last entry is the bare note: step 99 means that no mark is added, and no scan may report
  // anything.
  const Case cases[] = {
      {"articAccentAbove", 11.5, 499, Scans::kAccentAbove}, {"articMarcatoAbove", 11.5, 500, Scans::kStrongAbove},
      {"articTenutoAbove", 11, 500, Scans::kTenutoAbove},   {"articStaccatoAbove", 10.5, 508, Scans::kDotAbove},
      {"fermataAbove", 11.5, 488, Scans::kFermataAbove},    {"noteheadBlack", 99, 0, 0},
  };
  for (const Case& c : cases) {
    auto spec = MarkPage::Spec(1000, 600);
    spec.glyphs.push_back({"noteheadBlack", 0, 9, 500, true});
    if (c.step < 99) spec.glyphs.push_back({c.glyph, 0, c.step, c.x});
    StavePage page(spec);
    // The note must stay the first glyph in the spec, because its head and stem are read here as
    // symbols 0 and 1; the note's box is the union of the two.
    const auto& head = page.generated.truth.symbols[0].box;
    const auto& stem = page.generated.truth.symbols[1].box;
    const CRect box(int(std::min(head.left, stem.left)), int(std::min(head.top, stem.top)),
                    int(std::max(head.right, stem.right)), int(std::max(head.bottom, stem.bottom)));
    Scans scans(page.ctx.runLengths, 1000, 600);
    // The head width comes from the drawn glyph, since kMarkHeadWidth describes only the
    // rectangular head of StemUpNote.
    const ArticulationNote note{box, kMarkLineWeight, int(head.right - head.left), kMarkTop, kMarkTop + 80};
    CRect a, b;
    int bits = scans.FindFermatas(note, a, b) | scans.FindAccents(note, a, b) | scans.FindStrongAccents(note, a, b) |
               scans.FindTenutos(note, a, b) | scans.FindBowings(note, a, b);
    // A fermata has a dot of its own, so the staccato scan is asked only when no fermata was
    // found. The other scans all run on every glyph, and one extra bit from any of them fails the
    // comparison.
    if (!(bits & (Scans::kFermataAbove | Scans::kFermataBelow))) bits |= scans.FindStaccatoDots(note, a, b);
    EXPECT_EQ(bits, c.bit) << c.glyph;
  }
}

}  // namespace
}  // namespace cant::recog::test
