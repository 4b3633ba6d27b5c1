// Glyphs drawn through QPainter on images: where the ink lands, and a sheet of every
// mapped symbol on a staff at three sizes, kept as a build artefact for people to check.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "render/QtDrawSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"

namespace cant::render {
namespace {

using test::FindInk;
using test::WhiteImage;

// Draws into a white image with a painter at font unit u; returns the image.
template <class F>
QImage Render(int w, int h, int u, F draw) {
  QImage img = WhiteImage(w, h);
  QPainter qp(&img);
  CQtDrawSurface surface(&qp, true);
  CScorePainter p;
  p.AttachDC(&surface, false, false);
  p.SetDC(&surface, u, u, 100);
  draw(p, surface);
  return img;
}

TEST(GlyphInk, NoteHeadsSitOnTheNoteAndTheirEdges) {
  const int x = 50, y = 60;
  const QImage left = Render(160, 120, 12, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawNoteHeadGlyph(x, y, 0, false, false, 0);
  });
  const test::InkBox a = FindInk(left);
  ASSERT_FALSE(a.empty);
  EXPECT_NEAR(a.CentreY(), y, 1.0);
  EXPECT_NEAR(a.left, x, 1);
  EXPECT_NEAR(a.bottom - a.top, 12, 1.5);  // one staff space tall

  const QImage right = Render(160, 120, 12, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawNoteHeadGlyph(x, y, 0, true, false, 20);
  });
  const test::InkBox b = FindInk(right);
  EXPECT_NEAR(b.right, x + 20, 1);
  EXPECT_NEAR(b.CentreY(), y, 1.0);

  // A whole note written for the same note is centred like the black head.
  for (bool rightAligned : {false, true}) {
    const QImage head = Render(160, 120, 12, [&](CScorePainter& p, IDrawSurface&) {
      p.DrawNoteHeadGlyph(x, y, 0, rightAligned, false, 0);
    });
    const QImage whole = Render(160, 120, 12, [&](CScorePainter& p, IDrawSurface&) {
      p.DrawWholeNoteGlyph(x, y, 2, rightAligned);
    });
    const test::InkBox h = FindInk(head), w = FindInk(whole);
    EXPECT_NEAR(w.CentreX(), h.CentreX(), 1.0) << rightAligned;
    EXPECT_NEAR(w.CentreY(), h.CentreY(), 1.0) << rightAligned;
  }
}

TEST(GlyphInk, RestsAndClefsStandWhereEngraversPutThem) {
  // Staff: top line at 40, space 12; middle line at 64.
  const int top = 40, s = 12;
  auto Y = [&](int step) { return top + (8 - step) * s / 2; };
  // The whole rest hangs from the fourth line, the half rest sits on the middle line.
  const test::InkBox whole = FindInk(Render(120, 140, s, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawRestGlyph(40, Y(4), 2);
  }));
  EXPECT_NEAR(whole.top, Y(6), 1);
  const test::InkBox half = FindInk(Render(120, 140, s, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawRestGlyph(40, Y(4), 3);
  }));
  EXPECT_NEAR(half.bottom, Y(4), 1);
  // The G clef's curl encloses the second line: its ink reaches above the top line and
  // below the bottom line.
  const test::InkBox g = FindInk(Render(120, 140, s, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawClefGlyph(1, false, 20, Y(2));
  }));
  EXPECT_LT(g.top, Y(8));
  EXPECT_GT(g.bottom, Y(0));
  // A flag starts at the end of its stem.
  const test::InkBox f = FindInk(Render(120, 140, s, [&](CScorePainter& p, IDrawSurface&) {
    p.DrawFlagGlyph(40, 30, 1, false);
  }));
  EXPECT_NEAR(f.top, 30, 1);
  EXPECT_NEAR(f.left, 40, 1);
}

// One staff of every mapped symbol, at font unit s, drawn at the band's top y.
void DrawSheetBand(CScorePainter& p, IDrawSurface& dc, int bandTop, int s, int width) {
  int top = bandTop + 6 * s;
  auto Y = [&](int step) { return top + (8 - step) * s / 2; };
  const int line = std::max(1, s / 10);
  auto staff = [&] {
    for (int k = 0; k <= 8; k += 2) dc.FillSolidRect(CRect(10, Y(k) - line / 2, width - 10, Y(k) - line / 2 + line), 0);
  };
  staff();
  const int w = std::max(1, s / 8);  // stem width
  p.SetStemWidth(w);
  int x = 20 + 2 * s;
  auto newRow = [&] {
    top += 16 * s;
    x = 20 + 2 * s;
    staff();
  };
  auto next = [&](double spaces) { x += static_cast<int>(spaces * s); };
  // An up stem at centre X from a head at step n; returns the stem's left edge and end.
  auto upStem = [&](int X, int n, double len) {
    const int left = X - w / 2;
    const int e = Y(n) - static_cast<int>(len * s);
    dc.FillSolidRect(CRect(left, e, left + w, Y(n)), 0);
    return std::make_pair(left, e);
  };
  auto downStem = [&](int X, int n, double len) {
    const int left = X - w / 2;
    const int e = Y(n) + static_cast<int>(len * s);
    dc.FillSolidRect(CRect(left, Y(n), left + w, e), 0);
    return std::make_pair(left, e);
  };

  p.DrawBracketHookGlyph(true, 12, Y(8));
  p.DrawBracketHookGlyph(false, 12, Y(0));
  p.DrawClefGlyph(1, false, x, Y(2)); next(3.5);
  p.DrawClefGlyph(2, false, x, Y(6)); next(3.5);
  p.DrawClefGlyph(4, false, x, Y(4)); next(3.5);
  p.DrawClefGlyph(1, true, x, Y(2)); next(2.5);
  p.DrawClefGlyph(2, true, x, Y(6)); next(2.5);
  p.DrawClefGlyph(4, true, x, Y(4)); next(2.5);
  p.DrawClefGlyph(10, false, x, Y(4)); next(2.5);
  p.DrawClefGlyph(10, true, x, Y(4)); next(2.5);
  p.DrawClefGlyph(11, false, x, Y(8)); next(3);
  p.DrawTimeSignatureGlyphs(x, Y(4), 4, 4); next(2.5);
  p.DrawTimeSignatureGlyphs(x, Y(4), 4, 0); next(2.5);
  p.DrawTimeSignatureGlyphs(x, Y(4), 2, 0); next(3);
  p.DrawTimeSignatureGlyphs(x, Y(4), 12, 8); next(3.5);
  // Key signature style accidentals, then accidentals before heads.
  const int codes[] = {0x80, 0x20, 0x08, 0xC0, 0x30, 0x84, 0x24};
  int step = 7;
  for (int code : codes) {
    p.DrawAccidentalGlyph(x, Y(step), code, false);
    step -= 1;
    next(1.4);
  }
  next(1);
  for (int code : codes) {
    const int X = x + 2 * s;
    p.DrawAccidentalGlyph(X - 2 * s + s / 2, Y(3), code, true);
    p.DrawNoteHeadGlyph(X - s / 2 - w / 2, Y(3), 0, true, false, s / 2 + w);
    next(3.8);
  }
  newRow();
  // Notes: breve, whole, half, quarter and flagged values with up stems, then down stems.
  p.DrawWholeNoteGlyph(x, Y(3), 1, false); next(3.2);
  p.DrawWholeNoteGlyph(x, Y(3), 2, false); next(2.5);
  for (int code = 3; code <= 9; ++code) {
    const int X = x + s;
    const auto [left, e] = upStem(X, 3, 3.5 + (code > 6 ? 0.5 * (code - 6) : 0));
    p.DrawNoteHeadGlyph(left, Y(3), 0, true, code == 3, w);
    if (code > 4) p.DrawFlagGlyph(left, e, code - 4, false);
    if (code == 4) p.DrawDotGlyph(X + s, Y(3));
    next(code > 4 ? 3 : 2.5);
  }
  for (int code = 3; code <= 9; ++code) {
    const int X = x + s / 2;
    const auto [left, e] = downStem(X, 7, 3.5 + (code > 6 ? 0.5 * (code - 6) : 0));
    p.DrawNoteHeadGlyph(left, Y(7), 0, false, code == 3, w);
    if (code > 4) p.DrawFlagGlyph(left, e, code - 4, true);
    next(2.5);
  }
  newRow();
  // Head shapes, a small head, grace flags and tremolos.
  for (int shape = 1; shape <= 5; ++shape) {
    const int X = x + s;
    const auto [left, e] = upStem(X, 4, 3.5);
    (void)e;
    p.DrawNoteHeadGlyph(left, Y(4), shape, true, false, w);
    next(2.5);
  }
  for (int n = 1; n <= 3; ++n) {
    const int X = x + s;
    const auto [left, e] = upStem(X, 5, 2.5);
    p.DrawSmallNoteHeadGlyph(left, Y(5), true, w);
    p.DrawGraceFlagGlyph(left, e, n, false);
    const auto [left2, e2] = downStem(X + 2 * s, 3, 2.5);
    p.DrawSmallNoteHeadGlyph(left2, Y(3), false, w);
    p.DrawGraceFlagGlyph(left2, e2, n, true);
    next(5);
  }
  for (int n = 1; n <= 4; ++n) {
    const int X = x + s;
    const auto [left, e] = upStem(X, 3, 3.5);
    p.DrawNoteHeadGlyph(left, Y(3), 0, true, false, w);
    p.DrawTremoloGlyph(left, e, n, false);
    next(2.5);
  }
  newRow();
  // Rests on the middle line.
  for (int code = 1; code <= 9; ++code) {
    p.DrawRestGlyph(x, Y(4), code);
    next(code <= 2 ? 2 : 1.8);
  }
  newRow();
  // Articulations above and below a note, one kind per note.
  for (int k = 0; k <= 9; ++k) {
    const int X = x + s;
    const auto [left, e] = upStem(X, 4, 3.5);
    (void)e;
    p.DrawNoteHeadGlyph(left, Y(4), 0, true, false, w);
    const int cx = X - s / 2;
    p.DrawArticulationGlyph(cx, Y(12 + (k == 9 ? 1 : 0)), k, true);
    p.DrawArticulationGlyph(cx, Y(k == 9 ? -3 : -2), k, false);
    next(3.2);
  }
  newRow();
  p.DrawTrillGlyph(x, Y(12), 0);
  p.DrawTrillWave(x + 2 * s, Y(12), 6 * s);
  next(9);
  p.DrawTrillGlyph(x, Y(12), 0x80); next(3);
  p.DrawTrillGlyph(x, Y(12), 0x20); next(3);
  p.DrawTrillGlyph(x, Y(12), 0x08); next(3);
  p.DrawBreathGlyph(x, Y(10)); next(1.5);
  p.DrawPedalGlyph(x, Y(-5), false); next(4.5);
  p.DrawPedalGlyph(x, Y(-5), true); next(2);
  p.DrawRehearsalGlyph(x, Y(13), 0, true); next(2.5);
  p.DrawRehearsalGlyph(x, Y(13), 9, false); next(3);
  p.DrawMeasureRepeatGlyph(x + s, Y(4)); next(3);
  p.DrawMultiRestGlyph(x + 2 * s, Y(4)); next(4.5);
  p.DrawCodaGlyph(x + 2 * s, Y(11)); next(5);
  p.DrawSegnoGlyph(x + 2 * s, Y(11)); next(5);
  // A chord with an arpeggio.
  {
    const int X = x + 2 * s;
    const auto [left, e] = upStem(X, 1, 6.5);
    (void)e;
    for (int n : {1, 3, 5, 7}) p.DrawNoteHeadGlyph(left, Y(n), 0, true, false, w);
    p.DrawArpeggioGlyphs(X - s - s / 2, Y(8), Y(0), true);
    next(4);
  }
  p.DrawMetronome(x, Y(12), 4, 1, 120); next(12);
  p.DrawChordName(x + 2 * s, Y(12), "Bb7", false);
}

TEST(GlyphSheet, EveryMappedSymbolOnAStaff) {
  const int units[] = {10, 14, 20};
  const int width = 1800;
  QImage img = WhiteImage(width, (10 + 14 + 20) * 96);
  {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    CScorePainter p;
    p.AttachDC(&surface, false, false);
    int band = 0;
    for (int s : units) {
      // Zoom as for a staff space of 630 layout units (1.75 mm).
      p.SetDC(&surface, s, s, s * 100.0 / 630);
      DrawSheetBand(p, surface, band, s, width);
      band += 96 * s;
    }
  }
  const std::filesystem::path out = std::filesystem::path(CANT_RENDER_ARTEFACT_DIR) / "glyph-sheet.png";
  ASSERT_TRUE(img.save(QString::fromStdString(out.string())));
  EXPECT_FALSE(FindInk(img).empty);
}

}  // namespace
}  // namespace cant::render
