// How the painter draws the marks that perform: the words of crescendos and tempo changes
// with their dashed continuations, hairpins, glissandos, pedal brackets and tremolo bands,
// recorded on one staff (zoom 4 % unless said).
#include <gtest/gtest.h>

#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"

namespace {
using Op = cant::render::RecordedCall::Op;

struct RecordedStaff {
  explicit RecordedStaff(double zoom = 4.0) {
    painter.SetZoom(zoom);
    painter.Reset(0);
    painter.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
    painter.AddLineMetrics(0, &staff, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
    painter.AttachDC(&surface, false, false);
    painter.SelectStaff(&staff);
    painter.LoadStaffOrigin();
  }
  ~RecordedStaff() { painter.DetachDC(); }
  int X(int x) const { return painter.XToDevice(x); }
  int Y(int word) const { return painter.PitchExToY(word); }
  int S() const { return painter.GetStaffSpace(); }
  size_t Words() const { return surface.CallsOf(Op::Text).size() + surface.CallsOf(Op::Glyphs).size(); }
  int page = 0, staff = 0;
  cant::render::CScorePainter painter;
  cant::render::CRecordingSurface surface;
};

constexpr int kAbove = 0x8801000;  // above the middle line: hooks point down
constexpr int kBelow = 0x87ff000;  // below it: hooks point up
}  // namespace

// The dashed line starts a gap after the word (10 spaces for crescendo words, 5 for tempo
// words, one per character of an own text) and ends in a one-step hook toward the staff; a
// piece on a later line (lineX before clipFrom) draws only the dashes.
TEST(SpanTextDrawing, GapsHooksAndContinuedPieces) {
  struct Case {
    int which;  // 0 crescendo word, 1 tempo word, 2 own dynamics text, 3 own tempo text
    int word;
    int gapSpaces;
  };
  for (const Case& c : {Case{0, kAbove, 10}, Case{1, kBelow, 5}, Case{2, kAbove, 4}, Case{3, kBelow, 4}}) {
    for (const bool continued : {false, true}) {
      RecordedStaff r;
      const int lineX = continued ? -8000 : 1000;
      auto draw = [&](int clipFrom) {
        switch (c.which) {
          case 0: r.painter.DrawCrescendoText(1000, c.word, true, 0, true, lineX, clipFrom, 20000, 20000); break;
          case 1: r.painter.DrawAccelerandoText(1000, c.word, 9, 0, true, lineX, clipFrom, 20000, 20000); break;
          case 2: r.painter.DrawCrescendoUncommonText(1000, c.word, "cr. ", 0, true, lineX, clipFrom, 20000, 20000); break;
          default: r.painter.DrawAccelerandoUncommonText(1000, c.word, "rall", 0, true, lineX, clipFrom, 20000, 20000);
        }
      };
      draw(continued ? 0 : 1000);
      const auto lines = r.surface.CallsOf(Op::Line);
      ASSERT_EQ(lines.size(), 2u) << c.which;
      EXPECT_EQ(lines[0].pen.style, cant::render::kPenDash);
      EXPECT_EQ(lines[0].points.front().x, r.X(lineX) + c.gapSpaces * r.S()) << c.which;
      EXPECT_EQ(lines[1].pen.style, cant::render::kPenSolid);
      const int hook = c.word == kAbove ? c.word - 256 : c.word + 256;
      EXPECT_EQ(lines[1].points.back().y, r.Y(hook)) << c.which;
      EXPECT_EQ(r.Words() > 0, !continued) << c.which;
    }
  }
}

TEST(HairpinDrawing, TwoLinesMeetAtTheClosedEnd) {
  RecordedStaff r;
  r.painter.DrawHairpin(1000, 1000, 9000, 9000, true, kAbove + 512, kAbove - 512);
  const auto lines = r.surface.CallsOf(Op::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  const int ya = r.Y(kAbove + 512), yb = r.Y(kAbove - 512), m = (ya + yb) / 2;
  EXPECT_EQ(lines[0].points, (std::vector<CPoint>{CPoint(r.X(9000), 2 * m - ya), CPoint(r.X(1000), m), CPoint(r.X(9000), ya)}));
  EXPECT_EQ(lines[0].pen.width, static_cast<int>(91 * 4.0 / 100));
  r.surface.Clear();
  r.painter.DrawHairpin(1000, 1000, 9000, 9000, false, kAbove + 512, kAbove - 512);
  EXPECT_EQ(r.surface.CallsOf(Op::Polyline)[0].points[1], CPoint(r.X(9000), m));
}

// The glissando's pen is trunc(2 x zoom / 100) wide (zoom in percent).
TEST(GlissandoDrawing, OneLineWithAZoomedPen) {
  for (const double zoom : {100.0, 250.0, 400.0}) {
    RecordedStaff r(zoom);
    r.painter.DrawGlissando(1000, kAbove, 5000, kAbove + 1024, 0, 6000);
    const auto lines = r.surface.CallsOf(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pen.width, static_cast<int>(2 * zoom / 100)) << zoom;
    EXPECT_EQ(lines[0].points.front(), CPoint(r.X(1000), r.Y(kAbove)));
  }
}

// A notch at p runs along the line to p - s, up to the middle at p and goes on from p + s;
// the plain bracket goes down, along and up again (never across).
TEST(PedalDrawing, BracketAndNotches) {
  RecordedStaff r;
  const int word1 = kBelow, word2 = kBelow + 2304;
  r.painter.DrawPedalLine(1000, 1000, 9000, 9000, word1, word2);
  const int ya = r.Y(word1), yb = r.Y(word2);
  ASSERT_EQ(r.surface.CallsOf(Op::Polyline).size(), 1u);
  EXPECT_EQ(r.surface.CallsOf(Op::Polyline)[0].points,
            (std::vector<CPoint>{CPoint(r.X(1000), yb), CPoint(r.X(1000), ya), CPoint(r.X(9000), ya), CPoint(r.X(9000), yb)}));
  r.surface.Clear();
  r.painter.DrawPedalSteps(1000, 1000, 9000, 9000, word1, word2, {4000});
  const auto paths = r.surface.CallsOf(Op::Polyline);
  ASSERT_EQ(paths.size(), 2u);
  const int p = r.X(1000 + 4000), s = r.S();
  EXPECT_EQ(paths[0].points, (std::vector<CPoint>{CPoint(r.X(1000), yb), CPoint(r.X(1000), ya), CPoint(p - s, ya),
                                                  CPoint(p, (ya + yb) / 2)}));
  EXPECT_EQ(paths[1].points, (std::vector<CPoint>{CPoint(p + s, ya), CPoint(r.X(9000), ya), CPoint(r.X(9000), yb)}));
}

// The second tremolo band is inner: thinner and kept half a space from each end.
TEST(TremoloDrawing, SecondBandIsInner) {
  RecordedStaff r;
  r.painter.DrawTremoloBeams(2, 4000, 0, 1000, 1000, 5000, kAbove, false);
  const auto bands = r.surface.CallsOf(Op::Polygon);
  ASSERT_EQ(bands.size(), 2u);
  auto thickness = [](const cant::render::RecordedCall& c) { return c.points[3].y - c.points[0].y; };
  EXPECT_LT(thickness(bands[1]), thickness(bands[0]));
  EXPECT_GT(bands[1].points[0].x, bands[0].points[0].x);
  EXPECT_LT(bands[1].points[1].x, bands[0].points[1].x);
}
