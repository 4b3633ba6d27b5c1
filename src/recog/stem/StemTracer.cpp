/*
 * Finds a beam that starts at the top or the bottom of a stem and follows it sideways through the
 * page's black runs. Four thicknesses are tried at an end: a short bar touching the stem is
 * probed, tilted to the best slope, then extended left and right until the ink thins out. Bands
 * with ink just outside them are dropped, and the best of the remaining ones is chosen by density,
 * length and thickness. Densities are black pixels per thousand, with 800 as the bar for solid
 * ink, and lengths scale with the stave's line spacing. Of the two ends, just the longer result is
 * kept.
 */
#include "recog/stem/StemTracer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

// The columns x0 and x1 both belong to the segment; y0 and y1 are rows of its upper edge, and the
// thickness counts downwards from there.
CThickSegment Seg(int x0, int y0, int x1, int y1, int t) {
  CThickSegment s;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.thickness = t;
  return s;
}

TracedBand Band(const CThickSegment& s, int d) {
  TracedBand b;
  b.seg = s;
  b.density = d;
  return b;
}

bool Same(const CThickSegment& a, const CThickSegment& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.thickness == b.thickness;
}

// Black pixels of the 3-column window from column f along the segment's line.
int WindowCount(const StemPageContext& page, const CThickSegment& r, int f) {
  const CThickSegment w = Seg(f, SegmentYAt(r, f), f + 2, SegmentYAt(r, f + 2), r.thickness);
  return page.runs->CountBlackAlongLine(w, nullptr);
}

}  // namespace

// Rounds to the nearest row, halves away from y0: from (0,10) to (4,11), column 2 gives (4 + 4) /
// 8 = 1, so row 11. Columns outside the segment extrapolate its line, which the extension relies
// on. The rounding needs x0 <= x1; a single column gives y0.
int SegmentYAt(const CThickSegment& seg, int x) {
  const long p = static_cast<long>(x - seg.x0) * (seg.y1 - seg.y0);
  const long dx = seg.x1 - seg.x0;
  if (p == 0 || dx == 0) return seg.y0;
  const long sign = p < 0 ? -1 : 1;
  return seg.y0 + static_cast<int>((sign * dx + 2 * p) / (2 * dx));
}

CLocStemTracer::CLocStemTracer(const StemPageContext& page, const CLocStaveParams& params)
    : page_(page), params_(params), s_(params.LineSpacing()) {}

// A box that ends exactly at the page's last column or row still counts as inside.
bool CLocStemTracer::InPage(const CThickSegment& seg) const {
  const CRecogBox b = seg.GetBoundingBox();
  return b.x >= 0 && b.x + b.width <= page_.pageWidth && b.y >= 0 && b.y + b.height <= page_.pageHeight;
}

// Black pixels per thousand of the band's area, both end columns counted. An empty band or a page
// without runs gives 0, so it fails the density tests instead of dividing by zero.
int CLocStemTracer::Density(const CThickSegment& seg) {
  const long area = static_cast<long>(seg.thickness) * (seg.x1 - seg.x0 + 1);
  if (area <= 0 || !page_.runs) return 0;
  return static_cast<int>(page_.runs->CountBlackAlongLine(seg, nullptr) * 1000L / area);
}

void CLocStemTracer::TraceEnds(const CLocStem& stem, CLocSegment& upper, CLocSegment& lower) {
  // The page pointers are saved around Clear and put back, so the caller's segments keep them even
  // when nothing is found.
  CLocPage* pu = upper.page;
  CLocPage* pl = lower.page;
  upper.Clear();
  lower.Clear();
  upper.page = pu;
  lower.page = pl;
  const TracedBand u = TraceEnd(stem, 0), l = TraceEnd(stem, 1);
  const auto set = [](CLocSegment& out, const CThickSegment& s) {
    out.valid = 1;
    out.x0 = s.x0;
    out.y0 = s.y0;
    out.x1 = s.x1;
    out.y1 = s.y1;
    out.thickness = s.thickness;
    out.beamCount = 1;
    out.slope = s.x1 > s.x0 ? double(s.y1 - s.y0) / double(s.x1 - s.x0) : 0.0;
    out.intercept = 0;
  };
  if (u.Found()) set(upper, u.seg);
  if (l.Found()) set(lower, l.seg);
  if (upper.valid && lower.valid) {
    // A stem keeps a beam at one end only. At equal lengths the upper one is cleared.
    CLocSegment& shorter = (upper.x1 - upper.x0 + 1) > (lower.x1 - lower.x0 + 1) ? lower : upper;
    CLocPage* p = shorter.page;
    shorter.Clear();
    shorter.page = p;
  }
}

TracedBand CLocStemTracer::TraceEnd(const CLocStem& stem, int end) {
  const int s = s_;
  const int b = BeamEdgeTolerance(params_);
  // The thicknesses run from about a third to two thirds of the spacing in near even steps: a
  // spacing of 20 with a tolerance of at most 6 gives 6, 8, 11 and 13. The tolerance is also the
  // floor for each, which matters when it exceeds the upper limit.
  const int m = std::max(s / 3, b), M = (4 * s + 3) / 6;
  const int ts[4] = {m, m + (2 * M - 2 * m + 3) / 6, m + (4 * (M - m) + 3) / 6, M};
  std::vector<TracedBand> candidates;
  for (int t : ts) {
    t = std::max(t, b);
    if (t <= 0) continue;
    const TracedBand r = TraceWithThickness(stem, end, t);
    if (!r.Found()) continue;
    const TracedBand c = CheckBeyond(stem, r, end);
    if (c.Found()) candidates.push_back(c);
  }
  if (candidates.empty()) return {};
  return ChooseTracedSegment(candidates, s);
}

TracedBand CLocStemTracer::TraceWithThickness(const CLocStem& stem, int end, int t) {
  const TracedBand p = ProbeStart(stem, t, end);
  if (!p.Found()) return {};
  const TracedBand q = FitSlope(stem, p, end);
  // The slope must hold solid ink before it is extended, and the extended band must span two
  // spacings, so short blobs at the stem end drop out.
  if (q.density <= 799) return {};
  TracedBand e = ExtendBothWays(q, end);
  if (e.Length() < 2 * s_) return {};
  e.density = 0;
  return e;
}

TracedBand CLocStemTracer::ProbeStart(const CLocStem& stem, int t, int end) {
  const CRect& r = stem.stemRect;
  const int s = s_, x = r.left, y = r.top, w = r.Width(), h = r.Height();
  if (s <= 0) return {};
  // The search covers about a third of a spacing to either side of the stem end. At the bottom the
  // thickness is subtracted, so that the bar's lower edge is what lines up with the end.
  const int from = end ? y + h - t - s / 3 - 2 : y - s / 3;
  const int to = end ? y + h - t + s / 3 : y + s / 3;
  TracedBand best;
  // One bar reaches left from the stem's right edge, the other right from its left edge; both
  // include the stem's own columns. On equal density the first one tried stays.
  for (const int start : {x + w - s, x}) {
    for (int row = from; row < to; row += 2) {
      const CThickSegment piece = Seg(start, row, start + s - 1, row, t);
      if (!InPage(piece)) continue;
      const int d = Density(piece);
      if (d > 799 && d > best.density) best = Band(piece, d);
    }
  }
  // Only the densest bar is tested; if it is a stave line, no second best is tried.
  if (best.Found() && IsLineInk(best.seg)) return {};
  return best;
}

bool CLocStemTracer::IsLineInk(const CThickSegment& seg) {
  // Without a measured line ink no bar can be told from a stave line, so all are refused; this
  // also keeps the division below from meeting zero. With a median of 50, a box holding fewer than
  // 80 black pixels counts as line.
  if (params_.medianLineInk == 0) return true;
  if (!InPage(seg)) return false;
  const long black = page_.runs->CountBlackInRect(seg.GetBoundingBox(), nullptr);
  return black * 1000 / params_.medianLineInk < 1600;
}

TracedBand CLocStemTracer::FitSlope(const CLocStem& stem, const TracedBand& p, int end) {
  if (p.seg.x1 == p.seg.x0) return p;
  const CRect& r = stem.stemRect;
  const int t = p.seg.thickness;
  const int c = (2 * s_ + 3) / 6;
  const int from = end ? r.bottom - t - c : r.top;
  const int to = end ? r.bottom - t : r.top + c;
  // Slopes are compared on a bar twice as long as the probe, where a wrong tilt loses more ink. It
  // pivots on the probe's end nearest the stem.
  const int f = 2 * (p.seg.x1 - p.seg.x0) + 2;
  const CRecogBox box = p.seg.GetBoundingBox();
  const bool leftOfStem = (2 * box.x + box.width - 1) / 2 < (r.left + r.right) / 2;
  const int anchor = leftOfStem ? p.seg.x1 : p.seg.x0;
  // Tangents of 0 to 38 degrees in steps of 2; both signs are tried. As only a higher density
  // replaces the best, ties go to the flatter slope within a row.
  static const float kTangents[] = {0.0f,    0.0349f, 0.0699f, 0.1051f, 0.1405f,   0.1763f,  0.2126f,
                                    0.2493f, 0.2867f, 0.3249f, 0.364f,  0.404f,    0.4452f,  0.4877f,
                                    0.5317f, 0.57735f, 0.624869f, 0.674509f, 0.726542f, 0.781285f};
  TracedBand best;
  for (int o = from; o <= to; o += 2) {
    for (const float tan : kTangents) {
      for (const int sign : {-1, 1}) {
        const int u = static_cast<int>(std::trunc(sign * double(f) * double(tan) + 0.5));
        CThickSegment cand = leftOfStem ? Seg(anchor - f + 1, o - u, anchor, o, t) : Seg(anchor, o, anchor + f - 1, o + u, t);
        if (!InPage(cand)) continue;
        const int d = Density(cand);
        if (d > best.density) best = Band(cand, d);
      }
    }
  }
  if (!best.Found()) return p;
  // The winner is cut back to the probe's columns and measured again, since the longer bar may run
  // past the beam's end; the caller judges this shorter piece.
  CThickSegment cut = best.seg;
  if (leftOfStem) {
    cut.y0 = SegmentYAt(best.seg, p.seg.x0);
    cut.x0 = p.seg.x0;
  } else {
    cut.y1 = SegmentYAt(best.seg, p.seg.x1);
    cut.x1 = p.seg.x1;
  }
  if (!InPage(cut)) return p;
  return Band(cut, Density(cut));
}

TracedBand CLocStemTracer::EndPiece(const TracedBand& q, int side) {
  // About two thirds of a spacing, 13 columns for 20, taken from the outer end on the given side
  // as the start of the walk.
  const int L = (4 * s_ + 3) / 6;
  const CThickSegment& g = q.seg;
  CThickSegment piece = side > 0 ? Seg(g.x1 - L + 1, SegmentYAt(g, g.x1 - L + 1), g.x1, g.y1, g.thickness)
                                 : Seg(g.x0, g.y0, g.x0 + L - 1, SegmentYAt(g, g.x0 + L - 1), g.thickness);
  if (static_cast<long>(piece.thickness) * (piece.x1 - piece.x0 + 1) == 0) return {};
  return Band(piece, Density(piece));
}

TracedBand CLocStemTracer::ExtendBothWays(const TracedBand& q, int end) {
  const TracedBand left = ExtendSide(EndPiece(q, -1), end, -1);
  const TracedBand right = ExtendSide(EndPiece(q, 1), end, 1);
  // Only the outer ends of the two walks are joined, by one straight line, so drift along the way
  // is not kept.
  return Band(Seg(left.seg.x0, left.seg.y0, right.seg.x1, right.seg.y1, (right.seg.thickness + left.seg.thickness) / 2), 0);
}

TracedBand CLocStemTracer::ExtendSide(const TracedBand& p, int end, int side) {
  if (!p.Found()) return p;
  // The rows a step may drift up or down: a tenth of the spacing, rounded, and at least 1. This
  // lets the walk follow a slope that was fitted slightly wrong.
  const int v = std::max(1, (s_ + 5) / 10);
  TracedBand c = p, result;
  if (c.density > 799) {
    const int g = side * ((p.seg.x1 - p.seg.x0 + 2) / 2);
    // Each accepted step moves on by half a piece; the page bounds the walk.
    for (int guard = 0; guard < page_.pageWidth + 1; ++guard) {
      const int ya = SegmentYAt(c.seg, c.seg.x0 + g), yb = SegmentYAt(c.seg, c.seg.x1 + g);
      TracedBand best;
      best.density = 0;
      bool held = false;
      for (int i = -v; i <= v; ++i) {
        const CThickSegment cand = Seg(c.seg.x0 + g, ya + i, c.seg.x1 + g, yb + i, c.seg.thickness);
        if (!InPage(cand)) continue;
        const int d = Density(cand);
        // Among nearly equal densities the row farther out from the stem's middle wins: the lower
        // one at the bottom end, the higher one at the top.
        const auto further = [&] {
          if (end) return std::max(cand.y0, cand.y1) + cand.thickness > std::max(best.seg.y0, best.seg.y1) + best.seg.thickness;
          return std::min(cand.y0, cand.y1) < std::min(best.seg.y0, best.seg.y1);
        };
        if (d > best.density + 10 || (held && std::abs(d - best.density) <= 10 && further())) {
          best = Band(cand, d);
          held = true;
        } else if (!held && d > 0 && std::abs(d - best.density) <= 10) {
          // A faint first candidate is held so that a later one is compared with it.
          best = Band(cand, d);
          held = true;
        }
      }
      if (best.density >= 800) {
        c = best;
        continue;
      }
      // The step that failed still holds some ink, so the beam may end inside it. It is joined to
      // the last accepted piece, and TrimSide finds the end column.
      if (best.density >= 1) {
        result = side < 0 ? Band(Seg(best.seg.x0, best.seg.y0, c.seg.x1, c.seg.y1, c.seg.thickness), 0)
                          : Band(Seg(c.seg.x0, c.seg.y0, best.seg.x1, best.seg.y1, c.seg.thickness), 0);
      } else {
        result = c;
      }
      break;
    }
  }
  if (!result.Found()) result = c;
  return FinishSide(p, c, result);
}

TracedBand CLocStemTracer::FinishSide(const TracedBand& p, const TracedBand& c, const TracedBand& r) {
  // No step was accepted, so the start piece stands, even if a faint piece was joined to it.
  if (Same(c.seg, p.seg)) return p;
  const int n = p.seg.x1 - p.seg.x0 - 1;
  // No 3-column window in the start piece: the last accepted piece stands.
  if (n <= 0) return c;
  long sum = 0;
  // The start piece is known to be solid, so its mean window count is the measure for where the
  // ink thins out. 13 columns give 11 windows.
  for (int i = 0; i < n; ++i) sum += WindowCount(page_, p.seg, p.seg.x0 + i);
  const int mean = static_cast<int>(sum / n);
  if (mean == 0) return c;
  return TrimSide(r, mean, p.seg.x1 < c.seg.x1 ? 1 : -1);
}

TracedBand CLocStemTracer::TrimSide(const TracedBand& r, int mean, int side) {
  const CThickSegment& g = r.seg;
  const CRecogBox box = g.GetBoundingBox();
  const int stop = side > 0 ? g.x1 - 2 : g.x0;
  // Starts with the window centred on the middle and moves outwards. The end becomes the centre
  // column of the first window below 80 percent of the mean: with a mean of 24, 19 pixels (791)
  // end it and 20 (833) do not. If none is weak, the end lies one column inside the segment. The
  // mean must not be zero.
  int f = (2 * box.x + box.width - 1) / 2 - 1;
  int endColumn = side > 0 ? g.x1 - 1 : g.x0 + 1;
  for (int guard = 0; f != stop && guard < box.width + 4; ++guard, f += side) {
    if (WindowCount(page_, g, f) * 1000L / mean < 800) {
      endColumn = f + 1;
      break;
    }
  }
  TracedBand out;
  out.seg = g;
  if (side > 0) {
    out.seg.x1 = endColumn;
    out.seg.y1 = SegmentYAt(g, endColumn);
  } else {
    out.seg.x0 = endColumn;
    out.seg.y0 = SegmentYAt(g, endColumn);
  }
  out.density = -1;
  return out;
}

TracedBand CLocStemTracer::CheckBeyond(const CLocStem& stem, const TracedBand& r, int end) {
  (void)stem;
  if (!InPage(r.seg)) return {};
  TracedBand out = r;
  out.density = Density(r.seg);
  const int t = r.seg.thickness;
  // The neighbouring band lies one thickness further out, above at the top end and below at the
  // bottom. Much ink there means that this band covers just a part of something thicker. A band
  // whose neighbour leaves the page is dropped too.
  CThickSegment beyond = r.seg;
  beyond.y0 += end ? t : -t;
  beyond.y1 += end ? t : -t;
  if (!InPage(beyond)) return {};
  const CRecogBox box = beyond.GetBoundingBox();
  const int mid = (2 * box.x + box.width - 1) / 2;
  const int my = SegmentYAt(beyond, mid);
  // The halves are measured apart so that ink beside one half is not averaged away: 600 and 0
  // would average 300, but the 600 rejects the band.
  const CThickSegment a = Seg(beyond.x0, beyond.y0, mid, my, t), b = Seg(mid, my, beyond.x1, beyond.y1, t);
  out.beyond = std::max(Density(a), Density(b));
  if (out.beyond > 400) return {};
  return out;
}

// The list must not be empty, and the result refers into it, so it must be copied before the list
// ends. A density lead of over 100 decides first, then a length lead of over one spacing, then the
// greater thickness. With a spacing of 20, densities 900 and 850 and lengths 100 and 90, thickness
// 11 beats 8. Full ties keep the earlier candidate.
const TracedBand& ChooseTracedSegment(const std::vector<TracedBand>& candidates, int s) {
  const TracedBand* b = &candidates.front();
  for (size_t i = 1; i < candidates.size(); ++i) {
    const TracedBand& p = candidates[i];
    if (p.beyond > 400) continue;
    if (b->density - p.density > 100) continue;
    if (p.density - b->density > 100) {
      b = &p;
      continue;
    }
    const int d = (b->seg.x1 - b->seg.x0) - (p.seg.x1 - p.seg.x0);
    if (d > s || (d >= -s && b->seg.thickness >= p.seg.thickness)) continue;
    b = &p;
  }
  return *b;
}

}  // namespace cant::recog
