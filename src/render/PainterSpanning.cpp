/*
 * Draws the items that stretch over a horizontal distance: beams, arcs, dashed lines with an end
 * hook, and tuplet brackets. A caller passes the item's full ends plus clipFrom and clipTo, so an
 * item split into pieces keeps one geometry and each call shows its own stretch. Heights come in
 * as pitch words, larger meaning higher, and PitchExToY turns them into device pixels. Beams are
 * cut to the stretch by arithmetic; the others narrow the surface's clip, draw, and put the
 * painter's own clip back.
 */
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>

#include "render/DrawSurface.h"
#include "render/ScorePainter.h"
#include "render/ThickBezier.h"

namespace cant::render {

// Without down, two full-size beams at word W run from W to W-187 and from W-375 to W-562. With
// down they run from W+187 to W and from W+562 to W+375, so W stays the outer edge of the first
// beam either way. A count above 16 is cut to 16.
std::vector<CScorePainter::BeamBand> CScorePainter::BeamBands(int count, int word, bool down, bool small) {
  std::vector<BeamBand> bands;
  const int thickness = small ? 93 : 187;
  const int pitch = small ? 187 : 375;
  if (count < 1) return bands;
  count = std::min(count, 16);
  int at = down ? word + pitch / 2 : word;
  for (int i = 0; i < count; ++i) {
    bands.push_back({at, at - thickness});
    at += down ? pitch : -pitch;
  }
  return bands;
}

void CScorePainter::DrawBeam(int count, int length, int rise, int x, int clipFrom, int clipTo, int word, bool down,
                             bool small) {
  for (const BeamBand& band : BeamBands(count, word, down, small))
    DrawBeamPolygon(length, rise, x, clipFrom, clipTo, band.top, small, false);
}

// The slope is measured from x over the full length, not over the stretch: with length 1000 and
// rise 200, a stretch from x+250 to x+750 starts 50 above word and ends 150 above it. Neighbouring
// stretches therefore meet at the same height.
void CScorePainter::DrawBeamPolygon(int length, int rise, int x, int clipFrom, int clipTo, int word, bool small,
                                    bool inner) {
  if (!m_dc || clipFrom >= clipTo || length < 1) return;
  const int m = small ? 93 : 187;
  const int t = inner ? m / 2 : m;
  int from = clipFrom;
  int to = clipTo;
  if (inner) {
    // Inner tremolo bars stop half a space short of each end.
    const int half = GetStaffSpace() > 0 && m_zoomPct > 0 ? static_cast<int>(GetStaffSpace() * 50.0 / m_zoomPct) : 0;
    // The staff space is in zoomed pixels but from and to are not, so half divides the zoom out:
    // 20 pixels at 200 percent give 5.
    from += half;
    to -= half;
    if (from >= to) return;
  }
  // The stroke between the clip edges: the line's height there, then both edges.
  auto wordAt = [&](int at) {
    return static_cast<int>(word + static_cast<int64_t>(at - x) * rise / length);
  };
  const int wa = wordAt(from);
  const int wb = wordAt(to);
  const int o = PitchExToY(wa);
  const int r = PitchExToY(wb);
  // Rounding to pixels can make one end thicker than the other; 5 pixels at the left and 4 at the
  // right become 4 and 4.
  int u = PitchExToY(wb - t);
  int v = PitchExToY(wa - t);
  // The end with the larger pixel thickness is thinned by one so that both ends match.
  if (v - o > u - r) --v;
  else if (u - r > v - o) --u;
  const int X0 = XToDevice(from);
  const int Xa = XToDevice(to);
  m_dc->Polygon({CPoint(X0, o), CPoint(Xa, r), CPoint(Xa, u), CPoint(X0, v)});
}

void CScorePainter::DrawArc(const int xs[4], const int words[4], int clipFrom, int clipTo) {
  if (!m_dc) return;
  BezierPoint points[4];
  int low = INT32_MAX, high = INT32_MIN;
  for (int i = 0; i < 4; ++i) {
    points[i] = {double(XToDevice(xs[i])), double(PitchExToY(words[i]))};
    low = std::min(low, int(points[i].y));
    high = std::max(high, int(points[i].y));
  }
  const double thickness = std::max(1, GetStaffSpace() / 6);
  const ThickBezierBand band = ComputeThickBezier(points, thickness);
  if (band.empty) return;
  // Only the piece's own stretch shows; the clip in force before comes back afterwards.
  const std::vector<CRect> savedClip = m_clip;
  const bool savedClipped = m_clipped;
  // The curve stays inside the box of its four control points, so low and high bound it, with 5
  // pixels added for the thickness. The return for an empty band comes before the clip changes and
  // has nothing to restore.
  CRect strip(XToDevice(clipFrom), std::max(0, low - 5), XToDevice(clipTo), std::max(0, high + 5));
  strip.NormalizeRect();
  m_dc->SetClip({strip}, true);
  auto round = [](const BezierPoint& p) {
    return CPoint(static_cast<int>(std::floor(p.x + 0.5)), static_cast<int>(std::floor(p.y + 0.5)));
  };
  if (band.thin) {
    m_dc->Cubic({round(points[0]), round(points[1]), round(points[2]), round(points[3])});
  } else {
    // One filled outline: the left edge forward, the right edge back.
    std::vector<CPoint> outline;
    outline.reserve(band.steps.size() * 2);
    for (const ThickBezierStep& step : band.steps) {
      const CPoint p = round(step.left);
      if (outline.empty() || outline.back() != p) outline.push_back(p);
    }
    for (auto it = band.steps.rbegin(); it != band.steps.rend(); ++it) {
      const CPoint p = round(it->right);
      if (outline.back() != p) outline.push_back(p);
    }
    m_dc->Polygon(outline);
  }
  m_dc->SetClip(savedClip, savedClipped);
}

// gap is in device pixels and is added after lineX is converted, leaving room for a word there.
// When the gap reaches endX, neither the dashes nor the solid hook appear.
void CScorePainter::DrawDashedHookLine(int lineX, int clipFrom, int clipTo, int endX, int word, int hookWord,
                                       int gap) {
  if (!m_dc) return;
  const int ya = PitchExToY(word);
  const int yb = PitchExToY(hookWord);
  const int h = std::abs(yb - ya) + 1;
  const std::vector<CRect> savedClip = m_clip;
  const bool savedClipped = m_clipped;
  // A clip rectangle excludes its right edge, so the extra pixel keeps a hook that stands exactly
  // on clipTo.
  CRect strip(XToDevice(clipFrom), std::min(ya, yb) - h, XToDevice(clipTo) + 1, std::max(ya, yb) + h);
  strip.NormalizeRect();
  m_dc->SetClip({strip}, true);
  const PenSpec pen = m_pen;
  const int from = XToDevice(lineX) + gap;
  const int to = XToDevice(endX);
  if (from < to) {
    PushPen(pen.colour, pen.width, kPenDash);
    m_dc->Line(CPoint(from, ya), CPoint(to, ya));
    PopPens(1);
    PushPen(pen.colour, pen.width, kPenSolid);
    m_dc->Line(CPoint(to, ya), CPoint(to, yb));
    PopPens(1);
  }
  m_dc->SetClip(savedClip, savedClipped);
}

void CScorePainter::DrawOttavaLine(bool showText, int x, int clipFrom, int clipTo, int endX, bool above, int word) {
  if (!m_dc) return;
  const int y = PitchExToY(word);
  StaffFontUnits();
  if (showText) DrawOttavaText(XToDevice(x), y, above);
  constexpr int kMiddleLine = 0x8800400;
  const int hook = word > kMiddleLine ? word - 256 : word + 256;
  // The dashes begin three and a half spaces after x, 35 pixels for a space of 10, whether or not
  // the text is shown, so the pieces of one line agree on the start.
  DrawDashedHookLine(x, clipFrom, clipTo, endX, word, hook, 7 * GetStaffSpace() / 2);
}

void CScorePainter::DrawTupletBracket(int xa, int word1, int clipFrom, int clipTo, int xb, int word2,
                                      std::string_view text, int shape, bool small, bool inside) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  const int Xa = XToDevice(xa);
  const int Xb = XToDevice(xb);
  const int o = PitchExToY(word1);
  const int f = PitchExToY(word2);
  int v = o - PitchExToY(word1 + 512);
  if (small) v /= 2;
  constexpr int kMiddleLine = 0x8800400;
  const bool below = word1 < kMiddleLine;
  const std::vector<CRect> savedClip = m_clip;
  const bool savedClipped = m_clipped;
  // The clip also covers the number, so a bracket drawn in several pieces shows its number where
  // the middle falls.
  m_dc->SetClip({CRect(XToDevice(clipFrom), -32000, XToDevice(clipTo) + 1, 32000)}, true);
  if (shape == 0 || shape == 1) {
    const int d = std::max(1, static_cast<int>(45 * m_zoomPct / 100.0));
    const int hook = below ? -v : v;  // hooks point toward the notes
    m_dc->Polygon({CPoint(Xa, o + hook), CPoint(Xa, o), CPoint(Xb, f), CPoint(Xb, f + hook), CPoint(Xb - d, f + hook),
                   CPoint(Xb - d, f + d), CPoint(Xa + d, o + d), CPoint(Xa + d, o + hook)});
  } else if (shape == 2) {
    // Control points a quarter in from each end and one space out make the curve bulge three
    // quarters of a space at the middle: 9 pixels for a space of 12.
    const int q = (Xb - Xa) / 4;
    const int bow = below ? s : -s;
    const BezierPoint points[4] = {{double(Xa), double(o)}, {double(Xa + q), double(o + bow)},
                                   {double(Xb - q), double(f + bow)}, {double(Xb), double(f)}};
    const ThickBezierBand band = ComputeThickBezier(points, std::max(1, s / 5));
    if (band.thin) {
      m_dc->Cubic({CPoint(Xa, o), CPoint(Xa + q, o + bow), CPoint(Xb - q, f + bow), CPoint(Xb, f)});
    } else if (!band.empty) {
      std::vector<CPoint> outline;
      for (const ThickBezierStep& step : band.steps)
        outline.emplace_back(int(std::floor(step.left.x + 0.5)), int(std::floor(step.left.y + 0.5)));
      for (auto it = band.steps.rbegin(); it != band.steps.rend(); ++it)
        outline.emplace_back(int(std::floor(it->right.x + 0.5)), int(std::floor(it->right.y + 0.5)));
      m_dc->Polygon(outline);
    }
  }
  if (!text.empty()) {
    SetDC(m_dc, std::max(1, small ? s / 2 : s), m_avgSpace > 0 ? m_avgSpace : s, m_zoomPct);
    const int m = (o + f) / 2;
    const int cx = (Xa + Xb) / 2;
    constexpr int kNumberFont = 8;
    // The number goes on the outer side of the bracket, and inside swaps the side. Outside a curve
    // it moves a full space to clear the bulge.
    if ((!inside && !below) || (inside && below)) {
      const int lift = shape == 2 && !inside ? s : s / 2;
      DrawNumberGlyphs(cx, m - lift, kNumberFont, text);
    } else {
      DrawTextTopCentre(cx, m + (shape == 2 ? s : s / 2), kNumberFont, text);
    }
  }
  m_dc->SetClip(savedClip, savedClipped);
}

}  // namespace cant::render
