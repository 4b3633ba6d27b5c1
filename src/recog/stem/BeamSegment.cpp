/*
 * Finds the thick bands that leave a stem at its two ends and counts the beams stacked there. For
 * each end, FitEndSegments lets a CLocSegmentFitter follow the band's outer edge to the right and
 * the left, joins the two sides, puts the result in left-to-right form and may replace it with a
 * segment from the tracer. The fitter's steps share one column count n, which later steps may
 * shorten. A second path starts from a known beam line: AttachBeam fills the stub that
 * CountStackedBeams needs before it can look for further beams.
 */
#include "recog/stem/BeamSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

bool SlopesAgree(double s1, double s2) { return std::fabs(s1 - s2) < 0.9; }

void ReestimateBeamCount(CLocSegment& segment, const CLocStaveParams& params) {
  const int b = params.beamThicknessMean;
  // Without a beam thickness mean there is nothing to count against.
  if (!segment.valid || segment.beamCount <= 1 || segment.thickness == 0 || b < 1) return;
  const int count = segment.beamCount;
  // Thickness is held per beam, so the product is the whole band. With a mean of 10, two beams of
  // 14 give 28, more than 20 + 5, so the count becomes 3 and the thickness (28 + 1) / 3 = 9.
  const int total = count * std::abs(segment.thickness);
  int c = count;
  if (total + b / 2 < count * b) c = count - 1;
  else if (count * b < total - b / 2) c = count + 1;
  if (c == count || c < 1) return;
  segment.beamCount = c;
  segment.thickness = (total + c / 2) / c;
}

}  // namespace cant::recog

namespace cant::recog {

namespace {

// Rounds halves away from zero on both sides: -2.7 gives -3, where adding 0.5 and truncating would
// give -2.
int RSigned(double v) { return v < 0 ? -static_cast<int>(-v + 0.5) : static_cast<int>(v + 0.5); }

// The column run through (x, y): colour 0 black; [start, end).
int ColumnRun(const StemPageContext& page, int x, int y, int& start, int& end) {
  start = y;
  end = 0;
  return page.ColumnRunAt(x, start, end);
}

// Solves the normal equations for a line through n rows at evenly spaced columns. x is the page
// column, so the intercept belongs to page column 0, not to the stem. A determinant near zero, as
// with a single point, leaves slope and intercept at 0.
void FitLeastSquares(double firstX, double step, int n, const int* values, double& slope, double& intercept) {
  slope = intercept = 0;
  if (n < 1) return;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    const double x = firstX + i * step, y = values[i];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  if (std::fabs(d) < 0.000001) return;
  slope = (n * sxy - sy * sx) / d;
  intercept = (sy * sxx - sx * sxy) / d;
}

}  // namespace

CLocSegmentFitter::CLocSegmentFitter(StemPageContext& page, CLocStaveParams& params) : page_(page), params_(params) {
  if (params.stave) {
    lines_ = params.stave->samples[0].lineCount;
    weight_ = params.stave->lineThickness;
  }
}

// The line weight here is the stave record's own value: the summed thickness of its lines.
int BeamEdgeTolerance(const CLocStaveParams& params) {
  const int k = params.stave ? params.stave->samples[0].lineCount : 5;
  const int weight = params.stave ? params.stave->lineThickness : 0;
  const int h = params.staveHeight, L = params.LineSpacing(), b = params.beamThicknessMean;
  const int q = k > 2 ? (h + 2 * k - 2) / (4 * k - 4) : (L + 2) / 4;
  // The largest measure wins. Five lines over a height of 80 give 88 / 16 = 5 for the quarter
  // spacing; a summed line weight of 20 gives 65 / 10 = 6, about one and a half lines of thickness
  // 4.
  return std::max({q, (3 * weight + 5) / 10, (b + 1) / 2});
}

int CLocSegmentFitter::EdgeTolerance() const {
  const int k = lines_, h = params_.staveHeight, L = params_.LineSpacing(), b = params_.beamThicknessMean;
  const int q = k > 3 ? (h + 2 * k - 2) / (4 * k - 4) : (L + 2) / 4;
  return std::max({q, (3 * weight_ + 5) / 10, (b + 1) / 2});
}

// Fills buffer with one edge row per column, buffer[i] belonging to column x + i * dx, and returns
// their number. The trace ends at the page border or at the first column whose edge is missing or
// jumps too far.
int CLocSegmentFitter::TrackEdge(int x, int y, int dx, bool followTop, std::vector<int>& buffer) {
  buffer.clear();
  const int W = page_.pageWidth, Hp = page_.pageHeight;
  if (!page_.runs || x < 0 || x >= W || y < 0 || y >= Hp) return 0;
  const int k = lines_, h = params_.staveHeight, L = params_.LineSpacing();
  const int H = k > 3 ? (h + k - 1) / (2 * k - 2) : (L + 1) / 2;
  const int T = EdgeTolerance();
  int s = 0, e = 0;
  int seed = y;
  // A start on white moves to the nearer black run. If the white reaches the page border on that
  // side, the seed lies outside the page, the loop finds no edge and only the seed is returned.
  if (ColumnRun(page_, x, y, s, e) != 0) seed = (y - s) < (e - y) ? s - 1 : e;
  buffer.push_back(seed);
  for (int col = x + dx; col >= 0 && col < W; col += dx) {
    const int prev = buffer.back();
    int yy = prev, edge = -1;
    bool have = false;
    // Two tries per column: the first may land on a thin run such as a stave line, the second
    // looks beyond it.
    for (int attempt = 0; attempt < 2 && yy >= 0 && yy < Hp; ++attempt) {
      if (ColumnRun(page_, col, yy, s, e) == 0) {
        edge = followTop ? s : e - 1;
        have = true;
        if (edge > 0 && edge < Hp - 1 && e - s < T) {
          // A thin line: try the next black run beyond the white one after it.
          int ws = 0, we = 0;
          if (followTop) {
            if (e >= Hp || ColumnRun(page_, col, e, ws, we) == 0) break;
            yy = we;
          } else {
            if (s <= 0 || ColumnRun(page_, col, s - 1, ws, we) == 0) break;
            yy = ws - 1;
          }
          continue;
        }
        break;
      }
      // On white, the edge is where the next run begins in the search direction. Without such a
      // run this is Hp or -1, which ends the trace after the loop.
      edge = followTop ? e : s - 1;
      have = true;
      if (edge > 0 && edge < Hp - 1) {
        int bs = 0, be = 0;
        ColumnRun(page_, col, edge, bs, be);
        if (be - bs < T) {
          yy = followTop ? be : bs - 1;
          continue;
        }
      }
      break;
    }
    if (!have || edge < 0 || edge >= Hp) break;
    if (std::abs(edge - prev) > H) break;
    const int n = static_cast<int>(buffer.size());
    // The change between two steps is bounded too. With H at 10, a step of +6 followed by -6
    // passes the test above but changes by 12 and ends the trace.
    if (n >= 2 && std::abs((buffer[n - 1] - buffer[n - 2]) - (edge - prev)) > H) break;
    buffer.push_back(edge);
  }
  return static_cast<int>(buffer.size());
}

// Turns the black run at each tracked row into a beam count and lets the columns vote. Column 0 is
// left out because its row is only the seed. A column that is off the page or white at its tracked
// row fails the whole side.
bool CLocSegmentFitter::ClassifyRuns(CLocSegment& seg, int x, int dx, int& n, const std::vector<int>& buffer) {
  const int s = std::min((weight_ + 3) / 5, 4);
  const int T = EdgeTolerance();
  const int b = params_.beamThicknessMean;
  int hits[5] = {}, lengths[5] = {};
  int misses = 0, consecutive = 0;
  for (int i = 1; i < n; ++i) {
    const int col = x + i * dx;
    int rs = 0, re = 0;
    if (col < 0 || col >= page_.pageWidth || ColumnRun(page_, col, buffer[size_t(i)], rs, re) != 0) return false;
    int len = re - rs;
    // A run this thin may be a stave line just above the band, so a white gap of at most two rows
    // is bridged and the length spans both runs.
    if (2 * len < 3 * s + 1 && re < page_.pageHeight) {
      int ws = 0, we = 0;
      ColumnRun(page_, col, re, ws, we);
      if (we - ws <= 2 && we < page_.pageHeight) {
        int bs = 0, be = 0;
        ColumnRun(page_, col, we, bs, be);
        len = be - rs;
      }
    }
    int c = 0;
    if (len >= T) {
      // Without a beam thickness yet every band counts as one beam.
      if (b >= 1) {
        // With b = 10 a run of 6 rows already makes one beam, (6 + 4) / 10, while two need 15.
        c = (len + (len < b ? b / 3 + 1 : b / 2)) / b;
        // Beyond two, each further beam takes 1.25 thicknesses: with b = 10, 25 rows fall back to
        // 130 / 50 = 2 and 30 rows give 150 / 50 = 3.
        if (c > 2) c = (3 * b + 4 * len) / (5 * b);
      } else {
        c = 1;
      }
    }
    if (c >= 1 && c <= 4) {
      ++hits[c];
      lengths[c] += len;
      consecutive = 0;
    } else if (c > 4) {
      continue;
    } else {
      ++misses;
      // Three empty columns in a row mark the band's end. Two of these misses are taken back, so
      // that the end itself hardly counts against the band.
      if (++consecutive == 3) {
        n = i + 1;
        misses -= 2;
        break;
      }
    }
  }
  if (misses > n / 16) return false;
  int c = 0;
  // The smallest count seen in at least five columns wins, even if a larger one has more votes.
  for (int k = 1; k <= 4 && !c; ++k)
    if (hits[k] > 4) c = k;
  if (!c) return false;
  seg.beamCount = c;
  seg.thickness = (lengths[c] + hits[c] / 2) / hits[c];
  if (c >= 2) seg.thickness /= c;
  // A stack no higher than a quarter of the stave is one thick beam: at height 80 the limit is 20,
  // so two beams of 9 become one of 18.
  if (c >= 2 && c * seg.thickness <= (params_.staveHeight + 2) / 4) {
    seg.thickness *= c;
    seg.beamCount = 1;
  }
  return true;
}

// Averages line fits over five-column windows that start at column 2 and move by 2, then cuts n
// back where the band stops being straight. Traces under 17 columns leave n, slope and intercept
// as they are.
void CLocSegmentFitter::FitWindows(CLocSegment& seg, int dx, int& n, const std::vector<int>& buffer) {
  if (n < 17) return;
  const int b = params_.beamThicknessMean;
  const int* v = buffer.data();
  double first = 0, fi = 0;
  FitLeastSquares(seg.x0 + 2.0 * dx, dx, 5, v + 2, first, fi);
  double sumS = first, sumI = fi, lo = first, hi = first;
  int kept = 1, misses = 0, cut = n - 2;
  for (int p = 4; p <= n - 10; p += 2) {
    double sl = 0, ic = 0;
    FitLeastSquares(seg.x0 + double(p) * dx, dx, 5, v + p, sl, ic);
    // Comparing with the lowest and highest slopes kept holds all kept windows within 1 of each
    // other; against the first alone, first - 1 and first + 1 would both pass.
    if (std::fabs(sl - first) <= 1 && std::fabs(sl - lo) <= 1 && std::fabs(sl - hi) <= 1) {
      sumS += sl;
      sumI += ic;
      ++kept;
      lo = std::min(lo, sl);
      hi = std::max(hi, sl);
      misses = 0;
    } else if (++misses == 3) {
      cut = p + 6;
      break;
    }
  }
  seg.slope = sumS / kept;
  seg.intercept = sumI / kept;
  cut = std::min(cut, n);
  int m = 0;
  for (int j = cut - 1; j >= cut - 5 && j >= 0; --j) {
    // Walks back over at most five columns and drops those whose rise from the seed is off the
    // mean slope by more than half a beam.
    if (std::abs(RSigned(j * dx * seg.slope) - (v[j] - v[0])) <= (b + 1) / 2) break;
    ++m;
  }
  // With no early cut and nothing dropped, cut is n - 2 and n keeps its value.
  n = std::min(n, cut + 2 - m);
}

// xEnd only picks the side and yEnd only the edge to follow; neither limits the trace. On failure
// valid stays 0, though other fields may have been written.
bool CLocSegmentFitter::FitSide(CLocSegment& seg, int x0, int y0, int xEnd, int yEnd) {
  seg.valid = 0;
  seg.x0 = x0;
  seg.y0 = y0;
  const int dx = xEnd > x0 ? 1 : -1;
  const bool followTop = yEnd > y0;
  std::vector<int> buffer;
  int n = TrackEdge(x0, y0, dx, followTop, buffer);
  const int h = params_.staveHeight, k = lines_, L = params_.LineSpacing();
  // The length is tested again after each later step, because each may shorten n.
  if (n < h / 3) return false;
  if (!ClassifyRuns(seg, x0, dx, n, buffer) || n < h / 3) return false;
  FitWindows(seg, dx, n, buffer);
  if (n < h / 3 || n < 1) return false;
  const int h2 = k < 3 ? 2 * L : h / std::max(1, (k - 1) / 2);
  // With five lines, only bands over two spacings long (40 columns at height 80) feed the stave's
  // beam thickness. This must precede the sign change below, so that a positive thickness goes in.
  if (n > h2) params_.AddBeamThickness(seg.thickness, seg.beamCount);
  seg.x1 = x0 + (n - 1) * dx;
  // The mean of the fitted and the tracked end row: from y0 = 100, slope 0.5 over 40 columns ends
  // at 120, and a tracked row of 122 gives 243 / 2 = 121.
  seg.y1 = (RSigned(dx * seg.slope * (n - 1)) + buffer[size_t(n - 1)] + y0 + 1) / 2;
  // A negative thickness means that the line is the band's bottom edge and the band lies above it.
  // CombineSegments and FinaliseSegment rely on this sign.
  if (!followTop) seg.thickness = -seg.thickness;
  seg.valid = 1;
  return true;
}

// Weights by length and writes the result into seg: lengths 30 and 10 with slopes 0.2 and 0.4 give
// 0.75 * 0.2 + 0.25 * 0.4 = 0.25.
int BlendSlope(CLocSegment& seg, const CLocSegment& other) {
  const int la = std::abs(seg.x1 - seg.x0), lb = std::abs(other.x1 - other.x0);
  const double w = la == 0 ? 0.0 : lb == 0 ? 1.0 : double(la) / double(la + lb);
  seg.slope = (1 - w) * other.slope + w * seg.slope;
  seg.intercept = (1 - w) * other.intercept + w * seg.intercept;
  return la > 0 && lb > 0 ? la + lb : lb;
}

// out is cleared first, so it must not be one of the inputs. Once the slopes agree, left takes the
// blended values even if the join is then refused.
bool CombineSegments(CLocSegment& out, CLocSegment& left, const CLocSegment& right) {
  CLocPage* page = out.page;
  out.Clear();
  out.page = page;
  if (left.valid && !right.valid) {
    out = left;
    return true;
  }
  if (right.valid && !left.valid) {
    out = right;
    return true;
  }
  if (!left.valid || !right.valid || !SlopesAgree(left.slope, right.slope)) return false;
  BlendSlope(left, right);
  out.slope = left.slope;
  out.intercept = left.intercept;
  const bool sameSign = (left.thickness < 0) == (right.thickness < 0);
  // Both sides must run outward from the stem with their bands on the same side of the line; the
  // joined segment then spans from one outer end to the other.
  if (!(left.x1 < left.x0 && right.x0 < right.x1 && sameSign)) return false;
  out.x0 = left.x1;
  out.y0 = left.y1;
  out.x1 = right.x1;
  out.y1 = right.y1;
  out.thickness = (left.thickness + right.thickness + 1) / 2;
  out.beamCount = std::max(left.beamCount, right.beamCount);
  out.valid = 1;
  return true;
}

int FinaliseSegment(CLocSegment& seg) {
  if (seg.x1 < seg.x0) {
    std::swap(seg.x0, seg.x1);
    std::swap(seg.y0, seg.y1);
  }
  if (seg.thickness < 0) {
    // Moves the line from the band's bottom edge to its top: y 100 with thickness -10 becomes 90
    // with 10. A second call changes nothing.
    seg.y0 = std::max(0, seg.y0 + seg.thickness);
    seg.y1 = std::max(0, seg.y1 + seg.thickness);
    seg.thickness = -seg.thickness;
  }
  return seg.thickness;
}

// Fills segmentFits[0] for the top and [1] for the bottom, and may shorten stemRect. The result
// speaks for the edge fits alone; segments taken from the tracer do not change it.
int FitEndSegments(StemPageContext& page, CLocStem& stem, CLocStaveParams& params, IStemEndTracer* tracer) {
  CLocSegmentFitter fitter(page, params);
  CRect& r = stem.stemRect;
  const int len = r.Height(), reach = 3 * len / 4;
  const int w = params.solidHeadMean;
  const int yTop = std::max(r.top, 0), yBottom = std::min(r.bottom, page.pageHeight) - 1;
  const int rightEnd = std::min(r.right + w, page.pageWidth), leftEnd = std::max(r.left - w, 0);
  const auto fitEnd = [&](CLocSegment& out, int y, int toward) {
    CLocSegment left, right;
    fitter.FitSide(right, r.right, y, rightEnd, toward);
    fitter.FitSide(left, r.left, y, leftEnd, toward);
    return (left.valid || right.valid) && CombineSegments(out, left, right);
  };
  CLocSegment& upper = stem.segmentFits[0];
  CLocSegment& lower = stem.segmentFits[1];
  bool found = false;
  if (fitEnd(upper, yTop, yTop + reach)) {
    found = true;
  } else {
    int g1 = 0, g2 = 0;
    if (CLocStemAnalysis::FindGap(page, 1, r.top, r.bottom, r.left, r.right, g1, g2)) {
      const int d = std::max(g2 - r.top, 0);
      // The fit is tried again beyond a gap in the stem. The shift must exceed 3 rows and stay
      // under a third of the stem, and stemRect changes only when the new fit succeeds.
      if (d > 3 && d < len / 3 && fitEnd(upper, g2, g2 + reach)) {
        r.top = g2;
        found = true;
      }
    }
  }
  bool lowerFound = fitEnd(lower, yBottom, yBottom - reach);
  if (!lowerFound) {
    int g1 = 0, g2 = 0;
    if (CLocStemAnalysis::FindGap(page, 1, r.bottom, r.top, r.left, r.right, g1, g2)) {
      const int d = std::max(r.bottom - g2, 0);
      if (d > 3 && d < len / 3 && fitEnd(lower, g2, g2 - reach)) {
        r.bottom = g2;
        lowerFound = true;
      }
    }
  }
  found = found || lowerFound;
  if (found) {
    // Must come before ChooseEndSegment, which measures lengths as x1 - x0 and so needs the left
    // end first.
    if (upper.valid) FinaliseSegment(upper);
    if (lower.valid) FinaliseSegment(lower);
  }
  if (tracer) {
    CLocSegment tracedUpper, tracedLower;
    tracer->TraceEnds(stem, tracedUpper, tracedLower);
    const bool upperValid = upper.valid, lowerValid = lower.valid;
    // The returned reference may be upper itself, so a copy is made before assigning. If just one
    // end has a fit, the other stays empty; the trace fills ends without a fit only when both lack
    // one.
    if (upperValid) upper = CLocSegment(ChooseEndSegment(page, stem, upper, tracedUpper, 0, params));
    if (lowerValid) lower = CLocSegment(ChooseEndSegment(page, stem, lower, tracedLower, 1, params));
    if (!upperValid && !lowerValid) {
      upper = CLocSegment(ChooseEndSegment(page, stem, upper, tracedUpper, 0, params));
      lower = CLocSegment(ChooseEndSegment(page, stem, lower, tracedLower, 1, params));
    }
  }
  return found ? 1 : 0;
}

const CLocSegment& ChooseEndSegment(const StemPageContext& page, const CLocStem& stem, const CLocSegment& current,
                                    const CLocSegment& traced, int lowerEnd, const CLocStaveParams& params) {
  if (!current.valid) return traced.valid ? traced : current;
  if (!traced.valid) return current;
  const int sw = stem.stemRect.Width();
  if (std::abs(current.x0 - traced.x0) <= sw && std::abs(current.x1 - traced.x1) <= sw) return current;
  if ((traced.x1 - traced.x0) - (current.x1 - current.x0) >= params.LineSpacing()) return traced;
  const int t = std::abs(current.thickness);
  const int w = current.x1 - current.x0 + 1;
  if (t > 0 && w > 0 && page.runs) {
    // Looks at a strip as thick as the band directly outside it, above at the upper end and below
    // at the lower, since ink there hints at a band further out. Over 50 columns and 10 rows, 200
    // black pixels give 400 and keep the fit; 201 give 402 and choose the trace.
    const int shift = lowerEnd ? t : -t;
    const int top = std::min(current.y0, current.y1) + shift;
    const int left = current.x0;
    if (left >= 0 && top >= 0 && left + w <= page.pageWidth && top + t + std::abs(current.y1 - current.y0) <= page.pageHeight) {
      long black = 0;
      for (int x = left; x < left + w; ++x) {
        const int y = current.y0 + shift + RSigned((x - current.x0) * current.slope);
        black += CRecogRunLengths::CountBlackOnLine(page.ColumnRecord(x), std::max(0, y), std::max(0, y + t));
      }
      if (black * 1000 / (static_cast<long>(w) * t) > 400) return traced;
    }
  }
  return current;
}

const CLocSegment& GetValidSegmentFit(const CLocStem& stem, int i) {
  const CLocSegment& s = stem.segmentFits[i ? 1 : 0];
  if (!s.valid) throw CLocExc_NotRecognizedBeam();
  return s;
}

int AttachBeam(CLocStem& stem, int pageHeight, int y, int left, int right, int t, double slope, int end) {
  CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  if (b.leftCount > 0 || b.rightCount > 0) return 0;
  CRect& r = stem.stemRect;
  int first = end ? y + t : y;
  const int stemEnd = end ? r.bottom : r.top;
  // A line close to the stem's end moves halfway to it: with t = 10 the limit is 22 / 3 = 7, so a
  // line at 100 and an end at 106 meet at 103.
  if (std::abs(first - stemEnd) < (2 * t + 2) / 3) first = (first + stemEnd) / 2;
  b.firstLineY = first;
  // The step points from the stem's end inward, down at the top and up at the bottom;
  // CountStackedBeams takes its direction from the sign.
  b.step = end ? -t : t;
  b.slope = slope;
  b.lastLeftLineY = b.lastRightLineY = first + b.step;
  const int m = (3 * t + 1) / 2;
  b.leftCount = left <= r.left - m ? 1 : 0;
  b.rightCount = right >= r.right + m ? 1 : 0;
  // The line fields are already written here, so the counts, not the line, tell whether a beam is
  // attached. stemRect is still unchanged.
  if (!b.leftCount && !b.rightCount) return 0;
  if (end) r.bottom = std::min(pageHeight, y + t);
  else r.top = std::max(y, 0);
  return 1;
}

// Five beams make a 128th, the shortest value a score holds.
constexpr int kMostBeams = 5;

void CountStackedBeams(CLocStem& stem, const StemPageContext& page, int end, const CLocStaveParams& params) {
  CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  if (!page.runs || b.step == 0) return;
  const CRect& r = stem.stemRect;
  const int dir = b.step > 0 ? 1 : -1;
  const int beam = std::max(params.beamThicknessMean, 2);
  const int s = std::max(params.LineSpacing(), 4);
  // Beams lie within the stem's last two spacings at the end; the five beams of the shortest
  // values reach two spacings further, short of the head at the stem's other end.
  const int reach = std::min(4 * s + beam, std::max(2 * s + beam, r.Height() - (3 * s + 1) / 2));
  // With spacing 20, beam 10 and a stem of 100 rows, the reach is min(90, max(50, 70)) = 70.
  const int limit = end ? r.bottom - reach : r.top + reach;
  for (int side = 0; side < 2; ++side) {
    int& count = side ? b.rightCount : b.leftCount;
    int& last = side ? b.lastRightLineY : b.lastLeftLineY;
    if (count < 1) continue;
    // Read a little clear of the stem, whose own ink would look like one long band.
    const int x = side ? r.right + 2 : r.left - 3;
    if (x < 0 || x >= page.pageWidth) continue;
    int y = b.firstLineY + RSigned((x - (side ? r.right : r.left)) * b.slope);
    // The first band lies within a beam's thickness of the line (a line drawn through a long
    // group may pass a little beyond the beam at its middle stems); specks do not count.
    int n = 0, start = 0, runEnd = 0;
    for (int k = -beam / 2; k <= beam && n == 0; ++k) {
      const int yy = y + dir * k;
      if (yy < 0 || yy >= page.pageHeight) continue;
      start = yy;
      if (page.ColumnRunAt(x, start, runEnd) == 0 && 2 * (runEnd - start) >= beam) n = -1;
    }
    if (n == 0) continue;
    n = 0;
    y = dir > 0 ? start : runEnd - 1;
    int farEdge = 0;  // the line just beyond the last beam counted, gaps between beams included
    int gapFrom = y;  // where the gap after the last beam began
    while (n < kMostBeams && y >= 0 && y < page.pageHeight && (dir > 0 ? y < limit : y > limit)) {
      int a = y, e = 0;
      const bool white = page.ColumnRunAt(x, a, e) != 0;
      const int len = e - a;
      if (white || 2 * len < beam) {
        // A gap: another beam follows only across a gap thinner than a beam. A stave line
        // crossing the gap between two beams is part of the gap.
        const int past = dir > 0 ? e : a - 1;
        // gapFrom stays put while white and thin runs pass, so the whole gap is measured: with
        // beam 10, white 4, a line of 2 and white 3 make 9, and the next band still counts.
        if (std::abs(past - gapFrom) >= beam + (white ? 0 : 1)) break;
        y = past;
        continue;
      }
      n += std::max(1, (len + beam / 2) / beam);
      y = dir > 0 ? e : a - 1;
      farEdge = gapFrom = y;
    }
    n = std::min(n, kMostBeams);
    // The count only grows, and the last line moves only with it. count is at least 1 here, so a
    // larger n means that a band has set farEdge.
    if (n > count) {
      count = n;
      // Back on the stem's own line: the edge was found a little beside it.
      last = farEdge - RSigned((x - (side ? r.right : r.left)) * b.slope);
    }
  }
}

}  // namespace cant::recog
