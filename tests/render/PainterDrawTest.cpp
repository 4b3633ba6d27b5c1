// Drawing operations of the painter: notes, stems, rests and articulations; measure
// symbols; pages, lines and staves. Each case compares the recorded calls with the
// geometry it must have, or with the font-set primitive drawn at the expected point.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

#include "render/NoteEntryGhost.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"
#include "score/model/ClefChunk.h"

namespace cant::render {
namespace {

using Op = RecordedCall::Op;

// A style table for the tests whose records differ in name alone. The vector is public, so a test
// can shorten it and leave the painter without the styles it asks for.
class CStyles : public ITextStyleTable {
 public:
  explicit CStyles(int height) {
    for (const char* name : {"Default", "Lyric", "Title", "Composer", "Part names"}) {
      CTextStyleRecord r;
      r.name = name;
      r.font.lfHeight = height;
      r.font.lfWeight = 400;
      std::strncpy(r.font.lfFaceName, "Liberation Serif", sizeof r.font.lfFaceName - 1);
      styles.push_back(r);
    }
  }
  int GetStyleCount() const override { return static_cast<int>(styles.size()); }
  // at() throws std::out_of_range for a missing index, so a caller that skips GetStyleCount fails
  // the test with an exception instead of reading past the vector.
  const CTextStyleRecord* GetStyle(int i) const override { return &styles.at(static_cast<size_t>(i)); }
  std::vector<CTextStyleRecord> styles;
};

constexpr int kSpace = 640;  // layout units: a staff of about 9 mm
constexpr int kBottom = 0x8000;
// Two steps make one staff space, so the five lines lie on the even steps 0x8000 to 0x8008, with
// 0x8004 in the middle. Odd steps are the spaces between them.
constexpr int kTop = 0x8008;

// With the defaults every staff forms a bar-line group of its own. A test that wants joined staves
// must clear groupEnd on one staff and groupStart on the next.
struct StaffSpec {
  bool groupStart = true;  // starts a bar-line group
  bool groupEnd = true;    // ends a bar-line group
  bool hidden = false;     // an ossia staff outside its ranges
};

// One page with a line of staves, a painter bound to a recording surface and a second
// painter with the same layout (the reference the primitives are drawn with).
class PainterDraw : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { Build({{}, {}, {}, {}}); }

  // Gives both painters the same layout, so a primitive drawn by ref lands on the same device
  // points as p's own output. It may be called again within a test: it replaces the layout,
  // empties both recordings and leaves staff 0 selected. At most eight staves fit, the size of the
  // key array.
  void Build(const std::vector<StaffSpec>& staves, bool printing = false) {
    for (CScorePainter* q : {&p, &ref}) {
      q->SetZoom(GetParam());
      q->Reset(0);
      q->AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
      for (size_t i = 0; i < staves.size(); ++i) {
        std::vector<OssiaRange> none;
        q->AddLineMetrics(static_cast<int>(i), &staff[i], 0, 2000, kSpace, 2000, static_cast<int>(staves.size()),
                          !staves[i].groupStart, !staves[i].groupEnd, i == 0, i + 1 == staves.size(),
                          staves[i].hidden, none, kTop, kBottom);
      }
      q->ComputeAverageStaffSpace();
    }
    // The recordings are emptied before the surfaces are attached. Tests that expect an empty
    // record right after Build therefore also rely on attaching and selecting a staff to record
    // nothing.
    rec.Clear();
    refRec.Clear();
    p.AttachDC(&rec, false, printing);
    ref.AttachDC(&refRec, false, printing);
    Select(0);
  }
  // Moves both painters together. If p alone changed staff, Ref() would draw with the staff space
  // and position of another staff.
  void Select(int i) {
    for (CScorePainter* q : {&p, &ref}) {
      q->SelectStaff(&staff[i]);
      q->LoadStaffOrigin();
    }
  }
  double z() const { return GetParam(); }
  int s() const { return p.GetStaffSpace(); }
  // X and Y ask the painter under test, so their results follow its current state: X the pushed
  // origin, Y the selected staff. Expectations have to be computed while that state still holds.
  int X(int x) const { return p.XToDevice(x); }
  int Y(int step) const { return p.StepToY(step); }
  // Thickness of a thin line: 91 layout units, truncated, but at least one device unit. Zoom 1
  // gives 0.91, which becomes 0 and is raised to 1; zoom 4 gives 3.64, so 3.
  int t1() const { return std::max(1, static_cast<int>(91 * z() / 100)); }
  // The reference painter with font units of the current staff.
  CScorePainter& Ref() {
    // The units are set again on each call, so the primitive that follows is sized for the staff
    // selected at that moment.
    ref.SetDC(&refRec, ref.GetStaffSpace(), ref.GetAverageStaffSpace(), z());
    return ref;
  }
  static std::vector<GlyphRunSpec> Runs(const CRecordingSurface& r) {
    std::vector<GlyphRunSpec> out;
    for (const RecordedCall& c : r.Calls())
      if (c.op == Op::Glyphs) out.push_back(c.glyphs);
    return out;
  }
  // Glyph names are compared as text and offsets exactly, without tolerance. Pixel size and colour
  // are not compared, so a test that cares about them has to check them itself.
  static bool SameRun(const GlyphRunSpec& a, const GlyphRunSpec& b) {
    if (a.point != b.point || !(a.align == b.align) || a.glyphs.size() != b.glyphs.size()) return false;
    for (size_t i = 0; i < a.glyphs.size(); ++i)
      if (std::strcmp(a.glyphs[i].name, b.glyphs[i].name) != 0 || a.glyphs[i].x != b.glyphs[i].x ||
          a.glyphs[i].y != b.glyphs[i].y)
        return false;
    return true;
  }
  // Compares everything recorded since the last Clear of either recorder, in drawing order, so a
  // test that uses it repeatedly must clear both. A failed ASSERT here leaves this helper but not
  // the calling test.
  void ExpectSameGlyphs() {
    const auto a = Runs(rec), b = Runs(refRec);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameRun(a[i], b[i])) << "run " << i << " " << a[i].glyphs[0].name;
  }
  std::vector<CRect> Fills() const {
    std::vector<CRect> out;
    for (const RecordedCall& c : rec.Calls())
      if (c.op == Op::FillRect) out.push_back(c.rect);
    return out;
  }
  std::vector<TextRunSpec> Texts() const {
    std::vector<TextRunSpec> out;
    for (const RecordedCall& c : rec.Calls())
      if (c.op == Op::Text) out.push_back(c.text);
    return out;
  }

  int page = 0;
  // The tests pass the addresses of these ints as the keys under which the page and staves are
  // registered and selected; the values play no part in the expectations.
  int staff[8] = {};
  // Declared before the painters, which keep being used with its address: members are built in
  // this order and destroyed in reverse, so the table outlives both.
  CStyles styles{-16};
  CScorePainter p{&styles};
  CScorePainter ref{&styles};
  CRecordingSurface rec;
  CRecordingSurface refRec;
};

// Zoom is a percentage. A staff space of 640 units comes to 6.4 device units at zoom 1 and 25.6 at
// zoom 4, so the low zoom exercises the one-unit minimum and the high one the rounding of halves
// and quarters.
INSTANTIATE_TEST_SUITE_P(Zooms, PainterDraw, ::testing::Values(1.0, 4.0));

// ---- Stems and heads ------------------------------------------------------------------

TEST_P(PainterDraw, StemsByDurationCode) {
  const int w = p.GetStemWidth();
  const int x = 1000;
  // Integer halving puts the odd unit on the right: a stem 3 wide runs from X - 1 up to X + 2.
  const int left = X(x) - w / 2;
  // Whole note: no stem, no flag.
  p.DrawStem(x, 2, 0x8002, 0x8002, 0x700, false, 0, false);
  EXPECT_TRUE(rec.Calls().empty());
  // Half note: a stem without flag.
  p.DrawStem(x, 3, 0x8002, 0x8002, 0x700, false, 0, false);
  ASSERT_EQ(Fills().size(), 1u);
  EXPECT_TRUE(Runs(rec).empty());
  rec.Clear();
  // Sixteenth up: the stem from its end e to the head and two flags at e.
  p.DrawStem(x, 6, 0x8002, 0x8004, 0x700, false, 0, false);
  // The placement word holds the step above an eight-bit fraction, so the length 0x700 is seven
  // steps. From the upper head, 0x800400 + 0x700 = 0x800B00, which is step 0x800B, three steps
  // above the top line.
  const int e = p.PitchExToY(0x700 + (0x8004 << 8));
  ASSERT_EQ(Fills().size(), 1u);
  // The length counts from the upper head at 0x8004, yet the stem runs down to the lower head at
  // 0x8002, so a chord's stem grows by the span of its notes.
  EXPECT_EQ(Fills()[0], CRect(left, e, left + w, Y(0x8002)));
  Ref().DrawFlagGlyph(left, e, 2, false);
  ExpectSameGlyphs();
  ASSERT_EQ(Runs(rec).size(), 1u);
  EXPECT_STREQ(Runs(rec)[0].glyphs[0].name, "flag16thUp");
  rec.Clear();
  // A beamed stem comes as code 4: no flag.
  p.DrawStem(x, 4, 0x8002, 0x8004, 0x700, false, 0, true);
  EXPECT_EQ(Fills().size(), 1u);
  EXPECT_TRUE(Runs(rec).empty());
}

TEST_P(PainterDraw, HeadsBesideTheStem) {
  const int w = p.GetStemWidth();
  const int x = 1000;
  p.DrawNoteHead(x, 4, 0x8003, true, 0);
  p.DrawNoteHead(x, 4, 0x8004, false, 0);
  const auto runs = Runs(rec);
  ASSERT_EQ(runs.size(), 2u);
  // Left of the stem: right-aligned at the stem's right edge; right of it: left-aligned at its left edge.
  EXPECT_EQ(runs[0].align.h, HAlign::Right);
  // Kept as - w / 2 + w because it is not the same as + w / 2 for odd widths: with w = 3 the right
  // edge is X + 2, not X + 1.
  EXPECT_EQ(runs[0].point.x, X(x) - w / 2 + w);
  EXPECT_EQ(runs[1].align.h, HAlign::Left);
  EXPECT_EQ(runs[1].point.x, X(x) - w / 2);
  Ref().DrawNoteHeadGlyph(X(x) - w / 2, Y(0x8003), 0, true, false, w);
  Ref().DrawNoteHeadGlyph(X(x) - w / 2, Y(0x8004), 0, false, false, w);
  ExpectSameGlyphs();
}

// ---- Ledger lines ---------------------------------------------------------------------

TEST_P(PainterDraw, LedgerLinesAreBoundedAndSized) {
  // The step arguments come in two pairs, one for each side of the stem. A side that stays between
  // the bottom and top line adds nothing, which is why the first two calls give 25 fills and not
  // 50.
  const int x = 1000;
  // 26 ledger lines' worth below the staff: 25 drawn.
  p.DrawLedgerLines(x, kBottom - 52, kBottom - 52, kBottom, kBottom, 0, kBottom, kTop);
  EXPECT_EQ(Fills().size(), 25u);
  rec.Clear();
  // Sixty steps above the top line would be 30 ledger lines; the same limit of 25 applies above
  // the staff as below.
  p.DrawLedgerLines(x, kTop, kTop, kTop + 60, kTop + 60, 0, kBottom, kTop);
  EXPECT_EQ(Fills().size(), 25u);
  rec.Clear();
  // A whole note (width class 2) right of the stem, three lines below.
  p.DrawLedgerLines(x, kBottom, kTop, kBottom - 6, kTop, 2, kBottom, kTop);
  const auto f = Fills();
  ASSERT_EQ(f.size(), 3u);
  for (size_t i = 0; i < f.size(); ++i) {
    // Ledger lines lie two steps apart, at kBottom - 2, - 4 and - 6, and are centred on their
    // step: a thickness of 3 starts one unit above it.
    const int y = Y(kBottom - 2 * static_cast<int>(i + 1)) - t1() / 2;
    // The line reaches half a space left and seven quarters right. Multiplying before dividing
    // matters: for a space of 25, 7 * 25 / 4 is 43, while 7 * (25 / 4) would be 42.
    EXPECT_EQ(f[i], CRect(X(x) - s() / 2, y, X(x) + 7 * s() / 4, y + t1()));
    EXPECT_EQ(f[i].Height(), std::max(1, static_cast<int>(91 * z() / 100)));
  }
}

// ---- Articulations and dots -----------------------------------------------------------

TEST_P(PainterDraw, ArticulationCursors) {
  const int x = 1000;
  const int X0 = X(x);
  struct Case {
    const char* what;
    // The byte is the index into the articulation record; -1 places the mark above the note and 1
    // below it. The index is not the glyph kind: byte 1 gives kind 2, byte 3 kind 8 and byte 8
    // kind 6.
    std::vector<std::pair<int, int>> bytes;  // (byte, value)
    // Uses the same signs as the record: -1 above, 1 below, 0 for no fermata.
    int fermata;
    int above, below;
    // The marks expected, in drawing order: (step, kind, above) or kind 100+ for sf/sfz.
    std::vector<std::tuple<int, int, bool>> marks;
  };
  // 0x80000 marks the selected staff, so a0 is its middle line and b0 lies four steps below its
  // bottom line. Marks stack outwards from these cursors: the accent after a staccato at b0 is
  // expected at b0 - 3.
  const int a0 = 0x88004, b0 = 0x87FFC;
  const std::vector<Case> cases = {
      {"staccato and accent below", {{0, 1}, {1, 1}}, 0, a0, b0, {{b0, 0, false}, {b0 - 3, 2, false}}},
      {"byte 5 above a low note", {{5, -1}}, 0, 0x88002, b0, {{0x8800B, 5, true}}},
      {"a fermata over a mark stands a step further out", {{8, -1}}, -1, 0x8800A, b0,
       {{0x8800A, 6, true}, {0x8800D, 9, true}}},
      {"an accent under a fermata over a note at the top line", {{1, -1}}, -1, 0x88009, b0,
       {{0x88009, 2, true}, {0x8800C, 9, true}}},
      {"fermata below moves the cursor by 4", {{9, 1}}, 1, a0, 0x87FFC, {{0x87FFA, 9, false}, {0x87FF6, 111, false}}},
      {"a fermata stays clear of the staff", {}, -1, a0, 0x88002, {{0x8800A, 9, true}}},
      {"a fermata below stays clear of the staff", {}, 1, a0, 0x88006, {{0x87FFE, 9, false}}},
      // The turn keeps the ornaments' distance from the staff, and the cursors move on from there.
      {"a turn above a note in the staff", {{3, -1}, {8, -1}}, 0, 0x88007, b0, {{0x8800B, 8, true}, {0x8800E, 6, true}}},
      {"a turn below a note in the staff", {{3, 1}, {8, 1}}, 0, a0, 0x88001, {{0x87FFC, 8, false}, {0x87FFA, 6, false}}},
      {"a turn high above the staff stays", {{3, -1}}, 0, 0x8800E, b0, {{0x8800E, 8, true}}},
  };
  // The expected marks are drawn by the reference painter at the listed steps, so the table states
  // positions and kinds while the glyph names and offsets come from the font-set primitives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.Clear();
    refRec.Clear();
    // Starts at zero so that the bytes a case does not list ask for no mark.
    int8_t record[16] = {};
    for (auto [byte, value] : c.bytes) record[byte] = static_cast<int8_t>(value);
    p.DrawArticulations(x, c.above, c.below, record, c.fermata);
    for (auto [step, kind, above] : c.marks) {
      // Kinds from 100 up carry a dynamics word number: 111 asks for word 11.
      if (kind >= 100) Ref().DrawDynamicsWord(X0, Y(step), kind - 100);
      else Ref().DrawArticulationGlyph(X0, Y(step), kind, above);
    }
    const auto a = Runs(rec), b = Runs(refRec);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameRun(a[i], b[i])) << i;
    // A dynamics word may be recorded as text rather than glyphs, which the run comparison would
    // miss, so the number of texts must agree too.
    EXPECT_EQ(Texts().size(), refRec.CallsOf(Op::Text).size());
  }
  // Without a record only the fermata is drawn.
  rec.Clear();
  p.DrawArticulations(x, a0, b0, nullptr, 1);
  EXPECT_EQ(Runs(rec).size(), 1u);
}

TEST_P(PainterDraw, DotsInTheSpaceAbove) {
  const int x = 1000;
  const int steps[] = {0x8005};  // a note on the middle line, moved to the space above
  p.DrawDurationGlyphs(x, 2, 1, steps);
  // Dots follow one another at three quarters of a space. For a space of 25 the second one is at 3
  // * 25 / 4 = 18.
  for (int j = 0; j < 2; ++j) Ref().DrawDotGlyph(X(x) + j * 3 * s() / 4, Y(0x8005));
  ExpectSameGlyphs();
  rec.Clear();
  p.DrawDurationGlyphs(x, 1000, 1, steps);  // a damaged dot count stays bounded
  EXPECT_LE(Runs(rec).size(), 8u);
}

// ---- Tablature ------------------------------------------------------------------------

TEST_P(PainterDraw, FretNumberOverAHalo) {
  // Voice -1 with flags 0x08 resolves to the plain default colour, which the check on the last
  // text depends on.
  p.BeginObject(0x08, -1, 0);
  p.DrawTablatureNote(1000, 0x8004, 12);
  p.EndObject(1);
  const auto texts = rec.CallsOf(Op::Text);
  ASSERT_GE(texts.size(), 2u);
  const COLORREF page = p.GetColour(ColourSlot::PageBackground);
  // All texts but the last form the halo. They are zeros, as many as the number has digits, in the
  // page colour, and must come first so that the number is drawn on top.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    EXPECT_EQ(texts[i].text.text, "00");
    EXPECT_EQ(texts[i].textColour, page);
  }
  EXPECT_EQ(texts.back().text.text, "12");
  EXPECT_EQ(texts.back().textColour, p.GetColour(ColourSlot::Default));
  // Truncation applies before the 1 is added: 0.91 gives a halo of 1 at zoom 1, and 3.64 gives 4
  // at zoom 4.
  const int halo = 1 + static_cast<int>(91 * z() / 100);
  Ref().DrawFretNumber(X(1000), Y(0x8004), 12, halo);
  const auto refTexts = refRec.CallsOf(Op::Text);
  // The painter records one text more than the bare primitive, so positions are compared for the
  // texts both have.
  ASSERT_EQ(refTexts.size() + 1, texts.size());
  for (size_t i = 0; i < refTexts.size(); ++i) EXPECT_EQ(texts[i].text.point, refTexts[i].text.point);
}

// ---- The note-entry ghost -------------------------------------------------------------

TEST_P(PainterDraw, GhostWaitsForItsCountdown) {
  CNoteEntryGhost ghost(&p);
  ghost.Reset();
  ghost.Enable(true);
  ghost.SetPosition(0, 1500, Y(0x8003), &staff[0]);
  // The first call after Reset uses up the countdown and draws nothing; the next one finds it at 0
  // and draws.
  ghost.DrawFirst(0, &staff[0], false);
  EXPECT_TRUE(rec.Calls().empty());
  EXPECT_EQ(ghost.GetCountdown(0), 0);
  ghost.DrawFirst(0, &staff[0], false);
  const auto ellipses = rec.CallsOf(Op::Ellipse);
  ASSERT_EQ(ellipses.size(), 1u);
  // XOR lets a second identical drawing erase the first. The depth checks below make sure that the
  // mode and pen do not leak into whatever the painter draws next.
  EXPECT_EQ(ellipses[0].rop, kRop2XorPen);
  EXPECT_EQ(p.Rop2Depth(), 0u);
  EXPECT_EQ(p.PenDepth(), 0u);
  // Far outside the staff it is not drawn.
  rec.Clear();
  ghost.SetPosition(0, 1500, Y(0x8003) + 40 * s(), &staff[0]);
  ghost.DrawFirst(0, &staff[0], false);
  EXPECT_TRUE(rec.Calls().empty());
  // Disabled: nothing.
  ghost.Reset();
  // Reset has switched the ghost off again. With the countdown forced to 0, an empty record can
  // come from the disabled state alone and not from waiting.
  ghost.SetCountdown(0, 0);
  ghost.SetPosition(0, 1500, Y(0x8003), &staff[0]);
  ghost.DrawFirst(0, &staff[0], false);
  EXPECT_TRUE(rec.Calls().empty());
}

TEST(PainterGhost, DrawnTwiceLeavesTheImageAsItWas) {
  CScorePainter p;
  int page = 0, staff = 0;
  const double zoom = 4;
  p.SetZoom(zoom);
  p.Reset(0);
  p.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  p.AddLineMetrics(0, &staff, 0, 2000, kSpace, 2000, 1, false, false, true, true, false, {}, kTop, kBottom);
  // Large enough for the staff at zoom 4: its top line is at (3600 + 4572 + 2000) * 4 / 100 = 406
  // and its bottom line about 102 further down.
  QImage img = test::WhiteImage(900, 700);
  {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    p.AttachDC(&surface, false, false);
    p.SelectStaff(&staff);
    p.LoadStaffOrigin();
    // Puts staff lines on the image first, so the ghost is inverted over ink as well as over white
    // paper.
    p.DrawMeasureRect(5, kBottom, 0, 12000, false, false, false, false);
    // The surface and QPainter end with this block, so the painter has to let go of them first.
    p.DetachDC();
  }
  const QImage before = img.copy();
  CNoteEntryGhost ghost(&p);
  ghost.Reset();
  ghost.Enable(true);
  ghost.SetCountdown(0, 0);
  p.SelectStaff(&staff);
  // Step 0x7FFC is four steps below the bottom line, which calls for ledger lines at 0x7FFE and
  // 0x7FFC.
  ghost.SetPosition(0, 3000, p.StepToY(0x7FFC), &staff);  // below the staff: with ledger lines
  {
    // Each pass has its own block so that the QPainter has finished with the image before it is
    // compared.
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    ghost.PaintFirst(&surface, 0, &staff, false);
  }
  // Without this check, two passes that drew nothing would also leave the image equal to before.
  EXPECT_NE(img, before);
  {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    ghost.PaintFirst(&surface, 0, &staff, false);
  }
  EXPECT_EQ(img, before);
  // On a printer or PDF writer no XOR item is drawn at all.
  CRecordingSurface print(false);
  QImage sheet = test::WhiteImage(900, 700);
  {
    QPainter qp(&sheet);
    CQtDrawSurface surface(&qp, false);
    ghost.PaintFirst(&surface, 0, &staff, false);
  }
  EXPECT_TRUE(test::FindInk(sheet, 250).empty);
}

// ---- Bar lines ------------------------------------------------------------------------

TEST_P(PainterDraw, EndRepeatAndBothSidedRepeatAtLineEndAreTheSame) {
  // Returns the rectangle and first glyph name of every recorded call, in order, so the two types
  // must agree in strokes, dots and drawing sequence.
  auto draw = [&](int type) {
    rec.Clear();
    p.PushOrigin(5000);
    p.DrawBarline(type, false, true);
    p.PopOrigin();
    std::vector<std::pair<CRect, std::string>> out;
    for (const RecordedCall& c : rec.Calls())
      out.emplace_back(c.rect, c.op == Op::Glyphs ? c.glyphs.glyphs[0].name : "");
    return out;
  };
  const auto five = draw(5);
  // Guards the comparison below, which two empty drawings would pass.
  EXPECT_FALSE(five.empty());
  EXPECT_EQ(draw(6), five);
}

TEST_P(PainterDraw, StartRepeatAtLineEndAndStart) {
  // One bar-line group over the four staves.
  Build({{true, false}, {false, false}, {false, false}, {false, true}});
  for (bool start : {false, true}) {
    SCOPED_TRACE(start ? "line start" : "line end");
    rec.Clear();
    p.PushOrigin(5000);
    p.DrawBarline(4, start, !start);
    p.PopOrigin();
    const auto f = Fills();
    // One stroke for each staff. Inside a group the strokes have to meet, which the checks on top
    // and bottom below establish.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(Runs(rec).empty());  // no repeat dots
    for (const CRect& r : f) {
      EXPECT_EQ(r.left, f[0].left);
      EXPECT_EQ(r.Width(), t1());
    }
    // The strokes join into one line from the first top line to the last bottom line.
    EXPECT_EQ(f[0].top, Y(kTop) - t1() / 2);
    // Y grows downwards, so a top at or above the previous bottom means there is no gap between
    // the staves.
    for (size_t i = 1; i < f.size(); ++i) EXPECT_LE(f[i].top, f[i - 1].bottom);
  }
}

TEST_P(PainterDraw, HiddenStavesAreBridgedWhenJoiningAll) {
  Build({{}, {true, true, true}, {true, true, true}, {}});
  p.PushOrigin(5000);
  // The last argument joins the staves even though each is a bar-line group of its own here. The
  // two hidden staves get no stroke, so the fourth one has to reach across them.
  p.DrawBarlineStaves(X(0), t1(), true);
  p.PopOrigin();
  const auto f = Fills();
  ASSERT_EQ(f.size(), 2u);
  // Y measures on the selected staff, so the staff is selected explicitly before each expected
  // edge is computed.
  Select(0);
  const int firstTop = Y(kTop) - t1() / 2;
  EXPECT_EQ(f[0].top, firstTop);
  EXPECT_EQ(f[1].top, firstTop);  // staff 4 joins up to staff 1
  Select(3);
  EXPECT_EQ(f[1].bottom, Y(kBottom) - t1() / 2 + t1());
}

// ---- Measure symbols ------------------------------------------------------------------

TEST_P(PainterDraw, EndingNumbersAndRepeatCount) {
  p.PushOrigin(5000);
  // The mask has one bit for each ending: 0x3 sets bits 0 and 1 and gives the numbers 1 and 2.
  p.DrawBarlineBoxedText(false, false, 0x3, false);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, " 1. 2.");
  EXPECT_EQ(texts[0].font.kind, 5);
  EXPECT_EQ(texts[0].point, CPoint(X(0), Y(kTop) - 2 * s()));
  EXPECT_EQ(texts[0].align, (TextAlign{HAlign::Left, VAlign::Baseline}));
  rec.Clear();
  p.DrawRepeatCount(0);
  EXPECT_TRUE(rec.Calls().empty());
  p.DrawRepeatCount(3);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].point, CPoint(X(0), Y(kTop) - s() / 2));
  // Popped last, because X(0) in the expectations above must still include the pushed origin.
  p.PopOrigin();
}

TEST_P(PainterDraw, BarNumberLeftAlignedTwoSpacesAboveTheStaff) {
  p.PushOrigin(7000);
  // Numbers below 1 leave no trace, not even an empty text.
  for (int number : {0, -3}) {
    p.DrawBarNumber(number);
    EXPECT_TRUE(rec.Calls().empty()) << number;
  }
  p.DrawBarNumber(17);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "17");
  EXPECT_EQ(texts[0].font.kind, 4);
  EXPECT_EQ(texts[0].point, CPoint(X(0), Y(kTop) - 2 * s()));
  EXPECT_EQ(texts[0].align, (TextAlign{HAlign::Left, VAlign::Baseline}));
  p.PopOrigin();
}

TEST_P(PainterDraw, MeasureLinesAndBackground) {
  p.PushOrigin(3000);
  // Bit 2 of the mask leaves out the third of the five lines, so four fills remain.
  p.DrawMeasureRect(5, kBottom, 0x4, 4000, false, false, false, false);
  const auto f = Fills();
  ASSERT_EQ(f.size(), 4u);
  for (const CRect& r : f) EXPECT_NE(r.top, Y(0x8004) - t1() / 2);  // no middle line
  p.DrawMeasureRect(40, kBottom, 0xFFFFFFFFu, 4000, false, false, false, false);  // damaged line count
  // The record was not cleared, so an unchanged count means the second call drew nothing. Its 40
  // lines exceed the 32 bits of the mask, and C++ does not define a shift by 32 or more on such a
  // value.
  EXPECT_EQ(Fills().size(), 4u);
  p.PopOrigin();
  // A measure in error on a printed page gets the page background.
  Build({{}}, true);
  p.DrawMeasureRect(5, kBottom, 0, 4000, false, false, true, true);
  const auto calls = rec.CallsOf(Op::FillRect);
  ASSERT_FALSE(calls.empty());
  // The background has to be the first fill, or it would cover the staff lines.
  EXPECT_EQ(calls[0].brush.colour, p.GetColour(ColourSlot::PageBackground));
  Build({{}}, false);
  p.DrawMeasureRect(5, kBottom, 0, 4000, false, false, true, true);
  EXPECT_EQ(rec.CallsOf(Op::FillRect)[0].brush.colour, p.GetColour(ColourSlot::Error));
}

TEST_P(PainterDraw, KeyChangeCancelsThenSigns) {
  const int naturals[] = {0x8009, 0x8006};
  const int sharps[] = {0x8008, 0x8005};
  p.DrawKeySignature(1000, 0x80, 2, naturals, 2, sharps);
  const int X0 = X(1000);
  // Signs stand one space apart starting at half a space, and the sharps carry on after the
  // naturals without a gap: for a space of 25 the offsets are 12, 37, 62 and 87.
  Ref().DrawAccidentalGlyph(X0 + s() / 2, Y(0x8009), 0x08, false);
  Ref().DrawAccidentalGlyph(X0 + 3 * s() / 2, Y(0x8006), 0x08, false);
  Ref().DrawAccidentalGlyph(X0 + 5 * s() / 2, Y(0x8008), 0x80, false);
  Ref().DrawAccidentalGlyph(X0 + 7 * s() / 2, Y(0x8005), 0x80, false);
  ExpectSameGlyphs();
  rec.Clear();
  // Damaged counts are clamped to the seven places of a key's table.
  const int seven[7] = {0x8008, 0x8005, 0x8009, 0x8006, 0x8003, 0x8007, 0x8004};
  // The count 50 is cut to 7, since reading further would run past the array, and -3 counts as
  // none.
  p.DrawKeySignature(1000, 0x80, 50, seven, -3, seven);
  EXPECT_EQ(Runs(rec).size(), 7u);
}

// Every C clef is the same glyph, centred on the line the clef stands for: line 2 for the
// mezzo-soprano clef, 3 for the alto clef, 4 for the tenor clef, a staff space apart.
TEST_P(PainterDraw, CClefsStandOnTheirOwnLines) {
  for (bool small : {false, true}) {
    std::vector<int> ys;
    for (int kind : {CClefChunk::kMezzoSoprano, CClefChunk::kAlto, CClefChunk::kTenor}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << (small ? " small" : ""));
      rec.Clear();
      refRec.Clear();
      const int line = ClefLinePosition(kind);
      p.DrawClef(kind, 1000, line, small);
      // The reference uses the alto glyph for all three kinds, so a match shows that only the
      // position tells them apart.
      Ref().DrawClefGlyph(CClefChunk::kAlto, small, X(1000), Y(line));
      const auto runs = Runs(rec);
      ASSERT_EQ(runs.size(), 1u);
      ExpectSameGlyphs();
      ys.push_back(runs[0].point.y);
    }
    EXPECT_EQ(ys[0] - ys[1], Y(0x8002) - Y(0x8004));
    EXPECT_EQ(ys[1] - ys[2], Y(0x8004) - Y(0x8006));
    // Device y grows downwards, so the mezzo-soprano clef on the lower line has the larger value.
    EXPECT_GT(ys[0], ys[1]);
  }
}

TEST_P(PainterDraw, SmallOctaveClefAndMultiRestAndJumps) {
  p.DrawClef(7, 1000, 0x8002, true);
  const int d = 3 * s() / 4;
  const int y = Y(0x8002);
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "8");
  EXPECT_EQ(texts[0].font.kind, 2);
  // The offset is built from the truncated d: a space of 25 gives d = 18, so the digit is 9 + 36 =
  // 45 right of and below the reference point.
  EXPECT_EQ(texts[0].point, CPoint(X(1000) + d / 2 + 2 * d, y + d / 2 + 2 * d));
  EXPECT_EQ(texts[0].align, (TextAlign{HAlign::Centre, VAlign::Baseline}));
  rec.Clear();
  p.DrawClef(0, 1000, 0x8002, false);  // no clef of that kind
  p.DrawClef(99, 1000, 0x8002, false);
  p.DrawRestAt(1000, 0, 0x8004);  // no rest of these codes
  p.DrawRestAt(1000, 10, 0x8004);
  p.DrawRest(1000, -3, 2, true);
  // The unknown codes above are out of range at either end, and none of them may leave a partial
  // drawing.
  EXPECT_TRUE(rec.Calls().empty());
  p.DrawMultiMeasureRest(1000, 12);
  texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "12");
  EXPECT_EQ(texts[0].point.y, Y(0x8009));
  rec.Clear();
  p.DrawJump(1000, 0x800C00, 1);
  p.DrawJump(1000, 0x800C00, 11);
  p.DrawJump(1000, 0x800C00, 42);
  texts = Texts();
  // Three jumps but two texts: code 42 is unknown and skipped. The word 0x800C00 places them at
  // step 0x800C, four steps above the top line.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "d.c. al coda");
  EXPECT_EQ(texts[0].point.x, X(1000) + s());
  EXPECT_EQ(texts[0].align.h, HAlign::Right);
  EXPECT_EQ(texts[1].text, "D.C.");
  EXPECT_EQ(texts[1].align.h, HAlign::Centre);
}

TEST_P(PainterDraw, TextsWithoutStyleOrWidthDrawNothing) {
  CStyles few(-16);
  // Keeps style 0 alone, so a painter that fetched a later style without looking at the count
  // would trip the exception from at().
  few.styles.resize(1);
  CScorePainter q(&few);
  q.SetZoom(z());
  q.Reset(0);
  q.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  q.AddLineMetrics(0, &staff[0], 0, 2000, kSpace, 2000, 1, false, false, true, true, false, {}, kTop, kBottom);
  CRecordingSurface r;
  q.AttachDC(&r, false, false);
  q.SelectStaff(&staff[0]);
  EXPECT_NO_THROW({
    q.DrawTextBlock(0, 0x800C00, {"text"}, 7);
    q.DrawLyric(0, 0x7FFC00, 0, 0, "la");
    q.DrawLyricLine(0, 4000, 0x7FFC00, 0, 0, "-", true);
    q.DrawPartName(&staff[0], {"Piano"}, 0, false);
    q.DrawPageHeaderText(0, {"Title"});
    q.DrawPageFooterText(0, {"Composer"});
  });
  EXPECT_TRUE(r.Calls().empty());
  // A lyric text without width fills nothing.
  p.DrawLyricLine(0, 4000, 0x7FFC00, 0, 0, "", true);
  EXPECT_TRUE(rec.Calls().empty());
}

// ---- Pages ----------------------------------------------------------------------------

TEST_P(PainterDraw, PageShadowAndNumber) {
  p.DrawPageFrame(&page, false);
  const auto f = Fills();
  ASSERT_EQ(f.size(), 2u);
  // The extra unit keeps the shadow visible at small zooms: 4.57 becomes 5 at zoom 1, and 18.28
  // becomes 19 at zoom 4.
  const int g = 1 + static_cast<int>(457 * z() / 100);
  EXPECT_EQ(f[0].Height(), g);
  EXPECT_EQ(f[1].Width(), g);
  rec.Clear();
  p.DrawPageNumber(&page, false, 2000, 4572, 9144, 0, 7);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  const int x0 = static_cast<int>((3600 + 4572) * z() / 100);
  // The margins 4572 and 9144 are the ones passed to the call, not those the page was registered
  // with. Left edge and width are truncated separately: at zoom 4 that is 326 + 2560 = 2886.
  const int x1 = x0 + static_cast<int>((77724 - 4572 - 9144) * z() / 100);
  EXPECT_EQ(texts[0].point, CPoint((x0 + x1) / 2, static_cast<int>((3600 + 100584 - 2000) * z() / 100)));
  EXPECT_EQ(texts[0].font.kind, 12);
  EXPECT_EQ(texts[0].align, (TextAlign{HAlign::Centre, VAlign::Baseline}));
  // Drawing the page number leaves the font unit at 1000 layout units, 10 at zoom 1 and 40 at zoom
  // 4, instead of the staff's own.
  EXPECT_EQ(p.GetFontUnit(), std::max(1, static_cast<int>(1000 * z() / 100)));
}

TEST(PainterPages, ShadowAtFullZoom) {
  CScorePainter p;
  int key = 0;
  p.SetZoom(100);
  p.Reset(0);
  p.AddPage(&key, 77724, 100584, 0, 0, 0, 0, 0, 0, false);
  CRecordingSurface rec;
  p.AttachDC(&rec, false, false);
  p.DrawPageFrame(&key, false);
  const auto f = rec.CallsOf(Op::FillRect);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].rect.Height(), 458);
  EXPECT_EQ(f[1].rect.Width(), 458);
  EXPECT_EQ(f[0].brush.colour, RGB(136, 136, 136));
}

TEST_P(PainterDraw, HeaderCentredOnThePage) {
  p.DrawPageFrame(&page, false);
  rec.Clear();
  p.DrawPageHeaderText(1000, {"Sonatina"});
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // Measures the same text in style 2 independently of the painter. The text is placed by its left
  // end, so half this width comes off the page centre.
  CTextDataDrawer drawer(nullptr, {"Sonatina"}, 2, styles, z(), false);
  const int width = drawer.GetLineWidth(0);
  EXPECT_EQ(texts[0].point.x, static_cast<int>(((3600 + 3600 + 77724) / 2) * z() / 100) - width / 2);
}

TEST_P(PainterDraw, BraceAndBracket) {
  p.DrawBrace(&staff[0], &staff[1], false);
  p.DrawBrace(&staff[0], &staff[1], true);
  const auto runs = Runs(rec);
  ASSERT_EQ(runs.size(), 2u);
  const int b = std::max(1, static_cast<int>(274 * z() / 100));
  // The flag moves the brace four bracket widths further left. Since b is truncated first, that is
  // 4 * 10 = 40 at zoom 4 and not 43.
  EXPECT_EQ(runs[0].point.x - runs[1].point.x, 4 * b);
  EXPECT_STREQ(runs[0].glyphs[0].name, "brace");
  Select(1);
  const int bottom = Y(kBottom);
  Select(0);
  // The ink spans the first top line to the last bottom line exactly.
  const double em = runs[0].glyphs[0].pixelSize;
  EXPECT_NEAR(runs[0].glyphs[0].y - 3.988 * em / 4, Y(kTop), 0.01);
  EXPECT_NEAR(runs[0].glyphs[0].y, bottom, 0.01);
  rec.Clear();
  p.DrawBracket(&staff[0], &staff[1]);
  const auto f = Fills();
  ASSERT_EQ(f.size(), 1u);
  const int x = X(0);
  EXPECT_EQ(f[0], CRect(x - 3 * b, Y(kTop), x - 2 * b, bottom));
  const auto names = rec.GlyphNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "bracketTop");
  EXPECT_EQ(names[1], "bracketBottom");
}

TEST_P(PainterDraw, PageImageFromTheClippedOffset) {
  QImage bitmap(2000, 3000, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  const CRect pageRect = p.CurrentPageRect();
  // Starts 7 right of and 5 below the page corner; the bitmap has to be read from that same
  // offset, or the picture would shift whenever part of the page is repainted.
  const CRect clip(pageRect.left + 7, pageRect.top + 5, pageRect.left + 60, pageRect.top + 80);
  p.DrawPageImage(&page, bitmap, clip);
  const auto calls = rec.CallsOf(Op::Bitmap);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rect, clip);
  EXPECT_EQ(calls[0].points[0], CPoint(7, 5));
  rec.Clear();
  p.DrawPageImage(&page, bitmap, CRect(pageRect.right + 10, 0, pageRect.right + 50, 40));
  EXPECT_TRUE(rec.Calls().empty());
}

TEST_P(PainterDraw, StaffMarkerRectangle) {
  const CRect r = p.DrawStaffMarker(100, 0);
  const int X0 = X(100), d = Y(kTop);
  // The marker is 7 by 14 device units, centred on the top line. The same numbers hold at both
  // zooms, so it does not scale.
  EXPECT_EQ(r, CRect(X0 - 10, d - 7, X0 - 3, d + 7));
  ASSERT_EQ(rec.CallsOf(Op::Polygon).size(), 1u);
}

TEST(PainterPages, TwoLineFooterEndsAtItsY) {
  CStyles styles(-16);
  CScorePainter p(&styles);
  int key = 0;
  // Makes 9144 layout units equal to 96 pixels, so the page measures 816 by 1056 pixels.
  const double zoom = 96.0 * 100 / 9144;
  p.SetZoom(zoom);
  p.Reset(0);
  p.AddPage(&key, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
  const CRect page = p.GetPageRect(0);
  QImage img = test::WhiteImage(static_cast<int>((3600 + 77724 + 3600) * zoom / 100),
                                static_cast<int>((3600 + 100584 + 3600) * zoom / 100));
  {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    p.AttachDC(&surface, false, false);
    // The footer call names no page, so the page has to be selected beforehand.
    p.SelectPage(&key);
    p.DrawPageFooterText(20000, {"Composer", "gypsy"});
    p.DetachDC();
  }
  const test::InkBox ink = test::FindInk(img);
  ASSERT_FALSE(ink.empty);
  // The y passed to the footer counts from the top margin: (3600 + 4572 + 20000) at this zoom is
  // 295 pixels.
  const int y = static_cast<int>((3600 + 4572 + 20000) * zoom / 100);
  // Descenders of the second line reach down to the block's bottom.
  EXPECT_NEAR(ink.bottom, y, 2);
  // An upper bound only: the ink must not pass the right margin, with one pixel of slack.
  EXPECT_LE(ink.right, static_cast<int>((3600 + 77724 - 4572) * zoom / 100) + 1);
  (void)page;
}

}  // namespace
}  // namespace cant::render
