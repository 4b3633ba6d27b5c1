// The arcs pass: seeds, tracing of drawn curves, the stave a curve belongs to, pruning of
// doubled traces, and the commit of ties and slurs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog {
namespace {

// A white page with one or two staves (spacing 20: u 25, t 8) to draw on.
struct ArcPage {
  int w = 1000, h = 900;
  std::vector<uint8_t> bits;
  RecogStaveTable table;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;

  explicit ArcPage(int staves = 1) : bits(static_cast<size_t>(PackedStride(w) * h), 0xFF) {
    for (int k = 0; k < staves; ++k) test::AddStave(table, 50, 950, 300 + 200 * k, 20, k + 1 < staves, 2, 10);
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
  }
  void Black(int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    bits[static_cast<size_t>((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  void Row(int x0, int x1, int y) {
    for (int x = x0; x < x1; ++x) Black(x, y);
  }
  void Lines() {
    for (int k = 0; k < table.staveCount; ++k)
      for (int j = 0; j < 5; ++j) {
        Row(50, 950, 300 + 200 * k + 20 * j);
        Row(50, 950, 301 + 200 * k + 20 * j);
      }
  }
  // A curve from x0 to x1 whose middle lies at row `middle` and whose ends are `rise` rows
  // higher (a cup) or lower (a cap, negative rise), three rows thick.
  void Curve(int x0, int x1, int middle, int rise) {
    const double half = (x1 - x0) / 2.0, xm = (x0 + x1) / 2.0;
    int last = -1;
    for (int x = x0; x <= x1; ++x) {
      const double d = (x - xm) / half;
      const int y = middle - static_cast<int>(std::lround(rise * d * d));
      const int from = last < 0 ? y : std::min(y, last), to = last < 0 ? y : std::max(y, last);
      for (int yy = from - 1; yy <= to + 1; ++yy) Black(x, yy);
      last = y;
    }
  }
  CLocArches& Arches() {
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    EXPECT_TRUE(runs->EncodePage(format, bits.data()));
    page = std::make_unique<CLocPage>(runs.get(), &table, w, h);
    arches = std::make_unique<CLocArches>(runs.get(), page.get());
    return *arches;
  }
  std::unique_ptr<CLocPage> page;
  std::unique_ptr<CLocArches> arches;
};

TEST(Arcs, ARunLongerThanTheLengthUnitIsASeed) {
  for (const int length : {25, 26}) {
    ArcPage p;
    p.Row(400, 400 + length, 200);
    std::vector<CRect> seeds;
    CLocArches& a = p.Arches();
    a.seedLog = &seeds;
    a.Run(p.table);
    ASSERT_EQ(a.u, 25);
    EXPECT_EQ(seeds.empty(), length == 25) << length;
  }
}

TEST(Arcs, ACurveBelowTheStaveIsTracedToItsEnds) {
  ArcPage p;
  p.Lines();
  p.Curve(300, 500, 440, 20);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  ASSERT_EQ(a.Arcs().size(), 1u);
  const CArcheInfo& arc = a.Arcs()[0];
  EXPECT_EQ(arc.bulgesDown, 1);
  EXPECT_EQ(arc.kind, kArcKindTie);
  EXPECT_EQ(arc.stave, 0);
  EXPECT_LE(std::abs(arc.left.x - 300), 12);
  EXPECT_LE(std::abs(arc.right.x - 500), 12);
  EXPECT_LE(std::abs(arc.left.y - 421), 4);
  EXPECT_GE(arc.box.bottom, 439);
}

TEST(Arcs, ACapAboveTheStaveIsFoundAndABeamIsNot) {
  ArcPage p;
  p.Lines();
  p.Curve(300, 560, 230, -25);
  // A beam: too thick to be a curve's seed.
  for (int y = 200; y < 210; ++y) p.Row(650, 800, y);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  ASSERT_EQ(a.Arcs().size(), 1u);
  EXPECT_EQ(a.Arcs()[0].bulgesDown, 0);
  EXPECT_LT(a.Arcs()[0].right.x, 600);
}

TEST(Arcs, EndsDifferingByLessThanTheToleranceMakeATie) {
  const int t = 8;
  EXPECT_EQ(CLocArches::ArcKind(CPoint(0, 100), CPoint(50, 100 + t - 1), t), kArcKindTie);
  EXPECT_EQ(CLocArches::ArcKind(CPoint(0, 100), CPoint(50, 100 + t), t), kArcKindSlur);
  EXPECT_EQ(CLocArches::ArcKind(CPoint(0, 100 + t), CPoint(50, 100), t), kArcKindSlur);
}

TEST(Arcs, ACupBetweenStavesBelongsToTheUpperUnlessFourTimesCloserToTheLower) {
  // Stave 0 ends at row 380, stave 1 begins at row 500.
  ArcPage p(2);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  struct Case {
    int y, direction, from, expected;
  };
  const Case cases[] = {
      {476, 1, 1, 1},   // 96 below stave 0, 24 above stave 1: four times closer to stave 1
      {475, 1, 1, 0},   // 95 and 25: stave 0
      {420, 1, 1, 0},
      {404, -1, 0, 0},  // a cap: 24 below stave 0, 96 above stave 1
      {405, -1, 0, 1},
      {300, 1, 0, 0},   // the first stave has none above
  };
  for (const Case& c : cases) EXPECT_EQ(a.AssignStave(c.from, c.direction, 500, c.y), c.expected) << c.y;
}

// A cup whose ends reach well beyond its apex box.
CArcheInfo Cup() {
  CArcheInfo a;
  a.bulgesDown = 1;
  a.box = CRect(400, 600, 440, 603);
  a.left = CPoint(300, 580);
  a.right = CPoint(500, 590);
  a.UpdateInnerRect();
  return a;
}

TEST(Arcs, TracesWhoseEndsLieCloseTogetherAreBothDropped) {
  for (const int apart : {9, 10}) {
    ArcPage p;
    CLocArches& a = p.Arches();
    a.Run(p.table);
    const CArcheInfo first = Cup();
    CArcheInfo second = first;
    second.left = CPoint(300 + apart, 580);
    second.right = CPoint(560, 560);
    CArcheInfo other = first;  // the other direction is never compared
    other.bulgesDown = 0;
    a.Arcs() = {first, second, other};
    a.PruneArcs();
    EXPECT_EQ(a.Arcs().size(), apart == 9 ? 1u : 3u) << apart;
  }
}

TEST(Arcs, ASecondTraceSharingAnEndIsAbsorbed) {
  ArcPage p;
  CLocArches& a = p.Arches();
  a.Run(p.table);
  const CArcheInfo first = Cup();
  a.Arcs().push_back(first);
  CArcheInfo again = first;
  again.right = CPoint(520, 585);
  again.UpdateInnerRect();
  EXPECT_TRUE(a.MergeWithExisting(again));
  EXPECT_EQ(a.Arcs()[0].right.x, 500);
}

// ---- hairpins ----

// A straight line two rows thick from (x0, y0) to (x1, y1).
void Line(ArcPage& p, int x0, int y0, int x1, int y1) {
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
    const int y = y0 + static_cast<int>(std::lround(double(y1 - y0) * (x - x0) / (x1 - x0)));
    p.Black(x, y);
    p.Black(x, y + 1);
  }
}

int CountKind(const CLocArches& a, int kind) {
  int n = 0;
  for (const CArcheInfo& arc : a.Arcs()) n += arc.kind == kind;
  return n;
}

TEST(Hairpins, WedgesOutsideTheStaveAreFoundOnce) {
  struct Case {
    int apexX, farX, apexY, kind;
  };
  const Case cases[] = {{300, 500, 450, kArcKindCrescendo}, {500, 300, 450, kArcKindDecrescendo},
                        {300, 500, 220, kArcKindCrescendo}, {500, 300, 220, kArcKindDecrescendo}};
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    Line(p, c.apexX, c.apexY, c.farX, c.apexY - 10);
    Line(p, c.apexX, c.apexY, c.farX, c.apexY + 10);
    CLocArches& a = p.Arches();
    a.Run(p.table);
    EXPECT_EQ(CountKind(a, c.kind), 1) << c.apexX << " " << c.apexY;
    EXPECT_EQ(a.Arcs().size(), 1u);
    if (a.Arcs().empty()) continue;
    const CArcheInfo& w = a.Arcs()[0];
    EXPECT_EQ(w.stave, 0);
    EXPECT_LE(std::abs(std::min(w.box.left, w.box.right) - 300), 6);
    EXPECT_LE(std::abs(std::max(w.box.left, w.box.right) - 500), 6);
  }
}

TEST(Hairpins, AWedgeInsideTheStaveOrWithUnequalLinesIsNone) {
  {
    ArcPage p;
    p.Lines();
    Line(p, 300, 340, 500, 330);
    Line(p, 300, 340, 500, 350);
    CLocArches& a = p.Arches();
    a.Run(p.table);
    EXPECT_EQ(CountKind(a, kArcKindCrescendo), 0);
  }
  {
    ArcPage p;
    p.Lines();
    Line(p, 300, 450, 500, 440);
    Line(p, 300, 450, 390, 470);  // 92 long against 200
    CLocArches& a = p.Arches();
    a.Run(p.table);
    EXPECT_EQ(CountKind(a, kArcKindCrescendo), 0);
  }
}

// ---- endings ----

// A volta line over x 300..600 at `row`, three rows thick, with hooks of `left` and `right`
// rows (0 for none).
void Ending(ArcPage& p, int row, int left, int right) {
  for (int y = row; y < row + 3; ++y) p.Row(300, 600, y);
  for (int y = row; y < row + left; ++y) p.Row(300, 303, y);
  for (int y = row; y < row + right; ++y) p.Row(597, 600, y);
}

TEST(Endings, AVoltaLineNeedsAHookAndRoomAboveTheStave) {
  struct Case {
    int row, left, right;
    size_t count;
    int leftHook, rightHook;
  };
  // The stave's top line is row 300; spacing 20.
  const Case cases[] = {
      {200, 45, 45, 1, 1, 1},  // closed
      {200, 45, 0, 1, 1, 0},   // open: only a left hook
      {200, 0, 0, 0, 0, 0},    // no hook at either end
      {200, 0, 45, 1, 0, 1},
      {285, 10, 10, 0, 0, 0},  // less than a spacing above the stave
      {200, 25, 25, 0, 0, 0},  // hooks shorter than 1.5 spacings
  };
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    Ending(p, c.row, c.left, c.right);
    CLocArches& a = p.Arches();
    a.Run(p.table);
    ASSERT_EQ(a.Endings().size(), c.count) << c.row << " " << c.left << " " << c.right;
    if (c.count == 0) continue;
    const CEnding& e = a.Endings()[0];
    EXPECT_EQ(e.stave, 0);
    EXPECT_EQ(e.leftHook, c.leftHook);
    EXPECT_EQ(e.rightHook, c.rightHook);
    EXPECT_EQ(e.box.left, 300);
    EXPECT_EQ(e.box.top, c.row);
    EXPECT_EQ(e.numbers, 0);  // nothing reads numbers here
  }
}

TEST(Endings, ALineBelowAStaveBelongsToTheNextStaveAndNeverToTheLast) {
  ArcPage two(2);  // staves at rows 300..380 and 500..580
  two.Lines();
  Ending(two, 420, 45, 45);
  CLocArches& a = two.Arches();
  a.Run(two.table);
  ASSERT_EQ(a.Endings().size(), 1u);
  EXPECT_EQ(a.Endings()[0].stave, 1);

  ArcPage one;
  one.Lines();
  Ending(one, 420, 45, 45);
  CLocArches& b = one.Arches();
  b.Run(one.table);
  EXPECT_TRUE(b.Endings().empty());
}

TEST(Endings, NumbersUnderTheLineMakeTheMask) {
  const CRect region(100, 100, 400, 160);
  const auto item = [](int left, const char* text) { return ArcTextItem{CRect(left, 110, left + 12, 130), text}; };
  struct Case {
    std::vector<ArcTextItem> items;
    int mask;
  };
  const Case cases[] = {
      {{item(105, "1"), item(118, "."), item(131, "2"), item(144, ".")}, 3},
      {{item(105, "2"), item(118, ".")}, 2},
      {{item(105, "I")}, 1},
      {{item(105, "*")}, 0},               // unreadable
      {{item(105, "3"), item(300, "4")}, 4},  // too far right of the previous number
      {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CLocArches::NumberMask(c.items, region, 20), c.mask);
}

TEST(Endings, TheReaderIsAskedUnderTheLineRightOfTheLeftHook) {
  ArcPage p;
  p.Lines();
  Ending(p, 200, 45, 45);
  CLocArches& a = p.Arches();
  std::vector<CRect> asked;
  a.SetTextReader([&](const CRect& r) {
    asked.push_back(r);
    return std::vector<ArcTextItem>{{CRect(r.left + 4, r.top + 4, r.left + 14, r.top + 24), "1"},
                                    {CRect(r.left + 16, r.top + 4, r.left + 20, r.top + 24), "."}};
  });
  a.Run(p.table);
  ASSERT_EQ(a.Endings().size(), 1u);
  EXPECT_EQ(a.Endings()[0].numbers, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_GT(asked[0].left, 302);
  EXPECT_LT(asked[0].right, 598);
  EXPECT_GE(asked[0].top, 203);
  EXPECT_LE(asked[0].bottom, 300);
}

// A solid band counts unless it lies on a stave: between its top and bottom line and within
// its columns (the stave runs over x 50..950, rows 300..380).
TEST(Endings, ASolidBandCountsOffTheStaveEvenBesideItsLines) {
  struct Case {
    const char* name;
    CRect box;
    bool solid;
  };
  const Case cases[] = {
      {"above the stave", CRect(400, 200, 460, 240), true},
      {"on the stave", CRect(400, 330, 460, 370), false},
      {"beside the stave's right end, level with its lines", CRect(955, 330, 995, 370), true},
      {"reaching onto the stave's columns", CRect(930, 330, 990, 370), false},
  };
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    const int middle = (c.box.top + c.box.bottom) / 2;
    for (int y = middle + 4; y < c.box.bottom; ++y) p.Row(c.box.left, c.box.right, y);
    CLocArches& a = p.Arches();
    a.Run(p.table);
    a.SetStave(0);
    EXPECT_EQ(a.HasSolidBand(c.box), c.solid) << c.name;
  }
}

// A number the text reader rejects: its first glyph, tight on its ink, goes to the digit reader,
// which is asked nothing when the text reader read the number or there is no glyph.
TEST(Endings, ARejectedNumberIsReadGlyphByGlyph) {
  struct Case {
    const char* name;
    bool text;    // the text reader reads "2."
    bool glyph;   // a glyph stands under the line
    int digit;    // what the glyph reader answers
    int mask;
    std::vector<CRect> asked;
  };
  const Case cases[] = {
      {"read by the glyph reader", false, true, 1, 1, {CRect(320, 210, 328, 232)}},
      {"the text reader's number holds", true, true, 1, 2, {}},
      {"no glyph under the line", false, false, 1, 0, {}},
      {"the glyph is no digit", false, true, -1, 0, {CRect(320, 210, 328, 232)}},
      {"a nine sets no bit", false, true, 9, 0, {CRect(320, 210, 328, 232)}},
  };
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    Ending(p, 200, 45, 45);
    if (c.glyph) {
      for (int y = 210; y < 232; ++y) p.Row(320, 326, y);  // a bold one with a foot
      p.Row(320, 328, 231);
      for (int y = 226; y < 232; ++y) p.Row(334, 339, y);  // its dot, apart
    }
    CLocArches& a = p.Arches();
    a.SetTextReader([&](const CRect&) {
      return c.text ? std::vector<ArcTextItem>{{CRect(320, 210, 330, 232), "2"}, {CRect(334, 226, 339, 232), "."}}
                    : std::vector<ArcTextItem>{};
    });
    std::vector<CRect> asked;
    a.SetGlyphDigitReader([&](const CRect& r) {
      asked.push_back(r);
      return c.digit;
    });
    a.Run(p.table);
    ASSERT_EQ(a.Endings().size(), 1u) << c.name;
    EXPECT_EQ(a.Endings()[0].numbers, c.mask) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// ---- tuplets ----

TEST(Tuplets, ANumberOfOneOrLessIsATriplet) {
  CTuplet t;
  for (const auto& [read, stored] : std::vector<std::pair<int, int>>{{1, 3}, {0, 3}, {-1, 3}, {2, 2}, {5, 5}}) {
    t.SetNumber(read);
    EXPECT_EQ(t.number, stored) << read;
  }
}

// Ink of a digit: a block 10 columns wide and 20 rows high from (x, y).
void Digit(ArcPage& p, int x, int y) {
  for (int k = y; k < y + 20; ++k) p.Row(x, x + 10, k);
}

// Reads a 2 at columns 200..210 and a 1 at 188..198 of any rows; nothing elsewhere.
int FakeDigits(const CRect& r, CRect& found) {
  if (r.left <= 201 && r.right >= 209) {
    found = CRect(200, r.top, 210, r.bottom);
    return 2;
  }
  if (r.left <= 189 && r.right >= 197) {
    found = CRect(188, r.top, 198, r.bottom);
    return 1;
  }
  return -1;
}

TEST(Tuplets, ADigitAQuarterWidthLeftMakesTwoDigits) {
  ArcPage p;
  Digit(p, 200, 102);
  Digit(p, 188, 102);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  a.SetDigitReader(FakeDigits);
  CRect found;
  EXPECT_EQ(a.ReadTupletNumber(CRect(199, 100, 212, 125), found), 12);
  EXPECT_EQ(found.left, 188);
  EXPECT_EQ(found.right, 210);
  // Read nested, the neighbour is not looked at.
  EXPECT_EQ(a.ReadTupletNumber(CRect(199, 100, 212, 125), found, true), 2);
  // 12 is beyond the tuplet numbers.
  EXPECT_EQ(a.ReadNumber(CRect(199, 100, 212, 125), found), -1);
}

TEST(Tuplets, ABoxMostlyUnderATimeSignatureReadsNothing) {
  for (const int covered : {12, 13}) {  // of a box 25 rows high: 480 and 520 per mille
    ArcPage p;
    Digit(p, 200, 102);
    CLocArches& a = p.Arches();
    a.Run(p.table);
    a.SetDigitReader(FakeDigits);
    p.page->timeSignatures.AddStaveSignature(true, 0, CRect(150, 100, 260, 100 + covered), 3, 4);
    CRect found;
    EXPECT_EQ(a.ReadTupletNumber(CRect(200, 100, 210, 125), found, true), covered == 12 ? 2 : -1) << covered;
  }
}

// A 3 in the middle of any ink read.
int CentredThree(const CRect& r, CRect& found) {
  if (r.Width() < 8) return -1;
  found = CRect((r.left + r.right) / 2 - 5, r.top, (r.left + r.right) / 2 + 5, r.top + 20);
  return 3;
}

TEST(Tuplets, HalvesMergeOnlyWhenLevelEnoughAndNumbered) {
  ArcPage p;
  Digit(p, 195, 195);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  a.SetDigitReader(CentredThree);
  ASSERT_EQ(a.t, 8);
  for (const int apart : {15, 16}) {
    CTuplet left;
    left.side = -1;
    left.SetLeftPart(CRect(100, 200, 180, 212));
    CTuplet right;
    right.side = -1;
    right.SetRightPart(CRect(220, 200 + apart, 300, 212 + apart));
    EXPECT_EQ(a.TryMerge(left, right), apart < 16) << apart;
    if (apart < 16) {
      EXPECT_TRUE(left.IsComplete());
      EXPECT_EQ(left.number, 3);
      EXPECT_EQ(left.source, 1);
    }
  }
  // Both halves of one side never merge.
  CTuplet one, two;
  one.SetLeftPart(CRect(100, 200, 180, 212));
  two.SetLeftPart(CRect(220, 200, 300, 212));
  EXPECT_FALSE(a.TryMerge(one, two));
}

// A bracket over x 300..500 at row `row` with hooks of 15 rows; hooks point down unless
// told otherwise.
void Bracket(ArcPage& p, int row, bool leftDown, bool rightDown) {
  for (int y = row; y < row + 2; ++y) p.Row(300, 500, y);
  for (int k = 0; k < 15; ++k) {
    p.Row(300, 302, leftDown ? row + k : row - k);
    p.Row(498, 500, rightDown ? row + k : row - k);
  }
}

TEST(Tuplets, ABracketWithItsNumberUnlessTurnedOffOrItsHooksDisagree) {
  struct Case {
    bool on, leftDown, rightDown;
    size_t tuplets;
  };
  const Case cases[] = {{true, true, true, 1}, {false, true, true, 0}, {true, true, false, 0}, {true, false, true, 0}};
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    Bracket(p, 200, c.leftDown, c.rightDown);
    Digit(p, 395, 206);
    CLocArches& a = p.Arches();
    a.tupletsOn = c.on;
    a.SetDigitReader(CentredThree);
    a.Run(p.table);
    ASSERT_EQ(a.Tuplets().size(), c.tuplets) << c.on << c.leftDown << c.rightDown;
    if (c.tuplets == 0) continue;
    const CTuplet& t = a.Tuplets()[0];
    EXPECT_TRUE(t.IsComplete());
    EXPECT_EQ(t.number, 3);
    EXPECT_EQ(t.source, 1);
    EXPECT_EQ(t.side, -1);
    EXPECT_EQ(t.stave, 0);
    EXPECT_EQ(t.box.left, 300);
  }
}

TEST(Tuplets, AFreeNumberThreeFiveOrSixBesideThinHookedLinesMakesATuplet) {
  struct Case {
    const char* text;
    bool lines;
    size_t complete;
  };
  const Case cases[] = {{"3", true, 1}, {"5", true, 1}, {"4", true, 0}, {"3", false, 0}};
  for (const Case& c : cases) {
    ArcPage p;
    p.Lines();
    Digit(p, 385, 190);
    if (c.lines) {
      // Too short for a bracket of their own: only the number finds them.
      for (int y = 200; y < 202; ++y) {
        p.Row(350, 380, y);
        p.Row(400, 430, y);
      }
      for (int y = 200; y < 215; ++y) {
        p.Row(350, 352, y);
        p.Row(428, 430, y);
      }
    }
    CLocArches& a = p.Arches();
    p.page->GetStave(0)->params.hollowHeadMean = 22;
    a.SetDigitReader(CentredThree);
    a.SetNumberCandidates({{CRect(385, 190, 395, 210), c.text}});
    a.Run(p.table);
    size_t complete = 0;
    for (const CTuplet& t : a.Tuplets()) complete += t.IsComplete() ? 1 : 0;
    EXPECT_EQ(complete, c.complete) << c.text << " " << c.lines;
    if (c.complete == 0 && c.lines) EXPECT_TRUE(a.Tuplets().empty()) << c.text;
  }
}

TEST(Tuplets, AnArcCarryingANumberIsATupletUnlessTupletsAreOff) {
  for (const bool on : {true, false}) {
    ArcPage p;
    p.Lines();
    p.Curve(300, 500, 440, 20);  // a cup under the stave
    Digit(p, 395, 405);          // its number inside, over the apex
    CLocArches& a = p.Arches();
    a.tupletsOn = on;
    a.SetDigitReader(CentredThree);
    a.Run(p.table);
    EXPECT_EQ(a.Tuplets().size(), on ? 1u : 0u) << on;
    EXPECT_EQ(a.Arcs().size(), on ? 0u : 1u) << on;
    if (on && !a.Tuplets().empty()) {
      EXPECT_EQ(a.Tuplets()[0].source, 0);
      EXPECT_EQ(a.Tuplets()[0].number, 3);
      EXPECT_TRUE(a.Tuplets()[0].IsComplete());
    }
  }
}

TEST(Tuplets, AHalfFindsItsOtherLineWithinTenHeadWidths) {
  // Head width 22: a half ending at column 359 looks at runs starting up to 220 columns on.
  for (const int start : {579, 580}) {
    ArcPage p;
    p.Lines();
    for (int y = 200; y < 202; ++y) p.Row(300, 360, y);
    for (int y = 200; y < 215; ++y) p.Row(300, 302, y);  // the left hook
    Digit(p, 370, 190);
    for (int y = 200; y < 202; ++y) p.Row(start, start + 60, y);
    CLocArches& a = p.Arches();
    p.page->GetStave(0)->params.hollowHeadMean = 22;
    a.SetDigitReader(CentredThree);
    a.Run(p.table);
    ASSERT_EQ(a.Tuplets().size(), 1u);
    const CTuplet& t = a.Tuplets()[0];
    EXPECT_EQ(t.IsComplete(), start == 579) << start;
    if (t.IsComplete()) {
      EXPECT_EQ(t.source, 1);
      EXPECT_EQ(t.rightPart.right, start + 59);
    }
  }
}

// ---- ties between heads ----

// Two heads on the bottom line (row 380) `apart` columns apart, a tie under them unless
// `tie` is off, and the arcs pass run; then the heads' stems put on the stave and only the
// tie search run with a net answering `label`.
struct TiePage : ArcPage {
  std::vector<CRect> asked;
  void Draw(int apart, bool tie, bool thick) {
    Lines();
    for (const int x : {400, 400 + apart}) {
      for (int y = 372; y < 389; ++y) Row(x, x + 24, y);
    }
    if (tie && !thick) Curve(410, 410 + apart + 4, 400, 9);
    if (thick) {
      for (int y = 392; y < 408; ++y) Row(420, 420 + apart - 20, y);
    }
  }
  CLocArches& Search(int apart, int label, bool rightHeadToo = true) {
    CLocArches& a = Arches();
    a.Run(table);
    a.Arcs().clear();
    CLocStave* st = page->GetStave(0);
    const auto head = [&](int x) {
      const int k = st->AddStem(CRect(x + 24, 300, x + 26, 380));
      CLocStem& stem = st->stems[k];
      stem.noteCount = 1;
      stem.notes[0].headRect = CRect(x, 372, x + 24, 388);
      stem.notes[0].key = 0;
    };
    if (rightHeadToo) head(400 + apart);
    head(400);
    a.SetTieClassifier([this, label](const CRect& r) {
      asked.push_back(r);
      return label;
    });
    a.SearchTiesInStave();
    return a;
  }
};

TEST(Ties, ATieUnderTwoEqualHeadsConfirmedByTheNet) {
  TiePage p;
  p.Draw(60, true, false);
  CLocArches& a = p.Search(60, 207);
  ASSERT_EQ(a.Arcs().size(), 1u);
  const CArcheInfo& tie = a.Arcs()[0];
  EXPECT_EQ(tie.kind, kArcKindTie);
  EXPECT_EQ(tie.bulgesDown, 1);
  EXPECT_EQ(tie.stave, 0);
  EXPECT_GE(tie.left.x, 400);
  EXPECT_LE(tie.right.x, 484);
  ASSERT_FALSE(p.asked.empty());
  EXPECT_EQ(p.asked[0].Width(), 80);  // a stave height square
}

TEST(Ties, TheNetMustSayTieAndTheHeadsMustBeClose) {
  {
    TiePage p;  // labelled otherwise
    p.Draw(60, true, false);
    EXPECT_TRUE(p.Search(60, 0).Arcs().empty());
    EXPECT_FALSE(p.asked.empty());
  }
  {
    TiePage p;  // a label for a tie above does not confirm one below
    p.Draw(60, true, false);
    EXPECT_TRUE(p.Search(60, 208).Arcs().empty());
  }
  {
    TiePage p;  // H + s = 100 between the heads is the most searched: 101 gets no search
    p.Draw(125, true, false);
    EXPECT_TRUE(p.Search(125, 207).Arcs().empty());
    for (const CRect& r : p.asked) EXPECT_FALSE((r.left + r.right) / 2 > 424 && (r.left + r.right) / 2 < 525);
  }
  {
    TiePage p;  // a solid band between the heads is no tie
    p.Draw(60, false, true);
    EXPECT_TRUE(p.Search(60, 207).Arcs().empty());
  }
}

TEST(Ties, TheRightmostHeadTiesIntoTheMarginThroughAPhantomHead) {
  TiePage p;
  p.Lines();
  for (int y = 372; y < 389; ++y) p.Row(400, 424, y);
  p.Curve(410, 470, 400, 9);  // leaves the head to the right, towards the margin
  CLocArches& a = p.Search(0, 207, false);
  ASSERT_EQ(a.Arcs().size(), 1u);
  EXPECT_GT(a.Arcs()[0].right.x, 440);
}

TEST(Arcs, NoStavesNoArcs) {
  ArcPage p(0);
  p.Curve(300, 500, 440, 20);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  EXPECT_TRUE(a.Arcs().empty());
}

// ---- ends at noteheads ----

// Heads in the second space (rows 303 .. 317) at x 400, 560 and 700 on stems of stave 0 (key
// 5), and a cup under the first two, crossing the fourth line on both sides.
struct HeadPairPage : ArcPage {
  static int CurveY(int x) {
    const double d = (x - 492) / 66.0;
    return 345 - static_cast<int>(std::lround(20 * d * d));
  }
  CLocArches& Draw(bool withHeads) {
    Lines();
    for (const int x : {400, 560, 700})
      for (int y = 303; y < 318; ++y) Row(x, x + 24, y);
    Curve(426, 558, 345, 20);
    CLocArches& a = Arches();
    a.Run(table);
    a.Arcs().clear();
    a.SetStave(0);
    if (withHeads) {
      CLocStave* st = page->GetStave(0);
      for (const int x : {400, 560, 700}) {
        const int k = st->AddStem(CRect(x + 24, 240, x + 26, 318));
        CLocStem& stem = st->stems[k];
        stem.noteCount = 1;
        stem.notes[0].headRect = CRect(x, 303, x + 24, 318);
        stem.notes[0].key = 5;
      }
    }
    return a;
  }
};

TEST(ArcEnds, TheEndsMoveToTheTrailsLeavingTheNearestPairOfEqualHeads) {
  HeadPairPage p;
  CLocArches& a = p.Draw(true);
  const CRect seed(470, 345, 515, 345);
  CPoint left(440, HeadPairPage::CurveY(440)), right(545, HeadPairPage::CurveY(545));
  CRect ha, hb;
  ASSERT_TRUE(a.FindNotePair(seed, left, right, false, ha, hb));
  EXPECT_EQ(ha.left, 400);
  EXPECT_EQ(hb.left, 560);  // the head at 700 starts right of the seed's left end
  a.RefineArcEnds(seed, left, right, false);
  // A cup's ends take the top rows of the trails' outer runs, just beside the heads.
  EXPECT_EQ(left, CPoint(426, 324));
  EXPECT_EQ(right, CPoint(558, 324));
}

TEST(ArcEnds, WithoutAPairOfHeadsTheEndsStay) {
  HeadPairPage p;
  CLocArches& a = p.Draw(false);
  const CRect seed(470, 345, 515, 345);
  CPoint left(440, HeadPairPage::CurveY(440)), right(545, HeadPairPage::CurveY(545));
  const CPoint l0 = left, r0 = right;
  a.RefineArcEnds(seed, left, right, false);
  EXPECT_EQ(left, l0);
  EXPECT_EQ(right, r0);
  // A cap's window lies below its seed: the pair above is not looked at.
  HeadPairPage q;
  CLocArches& b = q.Draw(true);
  CRect ha, hb;
  EXPECT_FALSE(b.FindNotePair(CRect(470, 345, 515, 345), CPoint(440, 350), CPoint(545, 350), true, ha, hb));
}

TEST(ArcEnds, ARunTouchesAStaveLineOnItOrAcrossItsGap) {
  ArcPage p;
  p.Lines();
  // The second line broken at column 600.
  p.bits[static_cast<size_t>((p.h - 1 - 320) * PackedStride(p.w) + 600 / 8)] |= static_cast<uint8_t>(0x80 >> (600 % 8));
  p.bits[static_cast<size_t>((p.h - 1 - 321) * PackedStride(p.w) + 600 / 8)] |= static_cast<uint8_t>(0x80 >> (600 % 8));
  for (int y = 323; y <= 326; ++y) p.Black(600, y);
  CLocArches& a = p.Arches();
  a.Run(p.table);
  a.SetStave(0);
  struct Case {
    int top, bottom, x, line;
  };
  const Case cases[] = {
      {318, 322, 500, 320},  // holds the line's row
      {323, 326, 500, -1},   // close below an unbroken line: no contact
      {323, 326, 600, 320},  // reaches into the gap where the line is broken
      {325, 328, 600, -1},   // too far from it
  };
  for (const Case& c : cases) EXPECT_EQ(a.FindStaveLineAt(c.top, c.bottom, c.x), c.line) << c.top << " " << c.x;
}

}  // namespace
}  // namespace cant::recog
