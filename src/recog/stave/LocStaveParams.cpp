/*
 * Holds the size estimates a stave's passes share and refines: note head widths, beam thickness,
 * stave height and slope. SetFromStave seeds them from the sampled stave columns, each mean
 * starting with a count or weight of one, and the Add methods then fold measurements into the
 * running sums. Origin, top line and line weight are worked out on demand from the bound stave
 * record, which must therefore outlive the binding. A free function packs the first head widths,
 * and another scores weighted trapezoid memberships.
 */
#include "recog/stave/LocStaveParams.h"

#include <algorithm>
#include <cmath>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {
// Stored counts are clamped, so a negative or oversized one cannot drive an index past the
// maximum.
int SampleCount(const RecogStaveRecord& s) { return std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples); }
int LineCount(const CStaveLineSet& l) { return std::clamp<int>(l.lineCount, 0, kMaxStaveLines); }
}  // namespace

void CLocStaveParams::Init() {
  valid = 0;
  stave = nullptr;
  pageSize = nullptr;
  medianStemWidth = 0;
  solidHeadMean = solidHeadCount = solidHeadSum = 0;
  hollowHeadMean = hollowHeadCount = hollowHeadSum = 0;
  beamThicknessMean = beamWeightSum = beamWeightedSum = 0;
  transferBuffers = nullptr;
}

void CLocStaveParams::SetFromStave(const RecogStaveRecord* s, const uint16_t* size, int solidWidth, int hollowWidth,
                                   int lineInk) {
  stave = s;
  pageSize = size;
  valid = 1;
  const int samples = s ? SampleCount(*s) : 0;
  const int spacing = s ? s->lineSpacing : 0;
  if (samples > 0) {
    const CStaveLineSet& mid = s->samples[samples / 2];
    const int k = LineCount(mid);
    staveHeight = k > 0 ? mid.lineY[k - 1] - mid.lineY[0] : 0;
    // With three lines or fewer the measured span is short or zero, so two hinted spacings are
    // added; a single line gets exactly those two.
    if (k <= 3) staveHeight += 2 * mid.spacingHint;
  } else {
    staveHeight = 4 * solidWidth;
  }
  const int k0 = samples > 0 ? LineCount(s->samples[0]) : 0;
  // The stave record's line weight is the summed thickness of its lines (the barline stage's
  // plain-column count).
  int d = s ? s->lineThickness : 0;
  if (k0 > 2) d = std::max(d, (staveHeight + k0) / (2 * k0));
  else d = std::max(d, (2 * spacing) / 5);
  // Half the distance between neighbouring lines, rounded. Five lines over a height of 80 give (80
  // + 4) / 8 = 10.
  const int e = k0 > 2 ? (staveHeight + k0 - 1) / (2 * k0 - 2) : (spacing + 1) / 2;
  slope = 0.0;
  // Rounded middle of the half spacing and 3/5 of the line weight. With e = 10 and d = 8 it is (10
  // + 5 + 2) / 2 = 8.
  beamThicknessMean = (e + (3 * d + 2) / 5 + 2) / 2;
  beamWeightedSum = beamThicknessMean;
  beamWeightSum = 1;
  solidHeadMean = solidHeadSum = solidWidth;
  solidHeadCount = 1;
  hollowHeadMean = hollowHeadSum = hollowWidth;
  hollowHeadCount = 1;
  // This also catches a null stave, so the sample accesses below need no test of their own. A
  // caller that catches it finds slope 0 and medianLineInk unchanged.
  if (samples < 2) throw CLocExc_BadStaveParamsCut();
  const CStaveLineSet& first = s->samples[0];
  const CStaveLineSet& last = s->samples[samples - 1];
  // Columns that do not advance leave the slope at 0 and avoid a division by zero.
  if (first.x < last.x) slope = double(last.lineY[0] - first.lineY[0]) / double(last.x - first.x);
  medianLineInk = lineInk;
}

int16_t* CLocStaveParams::GetTransferBuffer(int i) const {
  if (!transferBuffers) throw CLocExc_BadStaveParamsTrBuf();
  // The unsigned cast turns a negative index into a huge one, so one comparison rejects both ends.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(kTransferBufferCount)) throw CLocExc_BadStaveParamsTrBufNum(i);
  return transferBuffers[i];
}

int CLocStaveParams::AddSolidHeadWidth(int w) {
  solidHeadSum += w;
  ++solidHeadCount;
  // Half the count is added to round to nearest: a seed of 20 and a new width of 23 give (43 + 1)
  // / 2 = 22.
  solidHeadMean = (solidHeadSum + solidHeadCount / 2) / solidHeadCount;
  return solidHeadMean;
}

int CLocStaveParams::AddHollowHeadWidth(int w) {
  hollowHeadSum += w;
  ++hollowHeadCount;
  hollowHeadMean = (hollowHeadSum + hollowHeadCount / 2) / hollowHeadCount;
  return hollowHeadMean;
}

int CLocStaveParams::AddBeamThickness(int t, int quality) {
  const int weight = 4 - quality;
  // The value returned here is the weight, not a thickness, so callers must not use a result of 0
  // or less as a mean.
  if (weight <= 0) return weight;
  beamWeightSum += weight;
  beamWeightedSum += weight * t;
  // A seed of 8 with weight 1 and a thickness of 12 at quality 1 (weight 3) give (44 + 2) / 4 =
  // 11.
  beamThicknessMean = (beamWeightedSum + beamWeightSum / 2) / beamWeightSum;
  return beamThicknessMean;
}

void CLocStaveParams::ResetBeamThickness(int t) {
  beamThicknessMean = t;
  // Weight 1 lets the next measurement move the mean strongly, as after SetFromStave.
  beamWeightSum = 1;
  beamWeightedSum = t;
}

CRect CLocStaveParams::ClipRect(const CRect& r) const {
  const int w = PageWidth(), h = PageHeight();
  CRect out = r;
  // The inner max keeps the clamp bounds in order when no page size is bound; every edge then
  // becomes 0.
  out.left = std::clamp(out.left, 0, std::max(0, w - 1));
  out.right = std::clamp(out.right, 0, std::max(0, w - 1));
  out.top = std::clamp(out.top, 0, std::max(0, h - 1));
  out.bottom = std::clamp(out.bottom, 0, std::max(0, h - 1));
  return out;
}

int CLocStaveParams::GetLineWeightRatio() const {
  if (!stave || SampleCount(*stave) == 0) return 0;
  const int lines = LineCount(stave->samples[0]);
  const int spacing = stave->lineSpacing;
  if (lines <= 0 || spacing <= 0) return 0;
  // The record already holds the summed thickness of the lines: divided by the lines' count it
  // is one line's thickness, so the ratio is that thickness per thousand of the spacing.
  const long long weight = stave->lineThickness;
  // Widened to 64 bits before multiplying. A summed thickness of 15 on five lines spaced 20 gives
  // 15000 / 100 = 150, neither light nor heavy.
  return static_cast<int>(weight * 1000 / (static_cast<long long>(lines) * spacing));
}

CPoint CLocStaveParams::GetStaveOrigin() const {
  if (!stave || SampleCount(*stave) < 2) throw CLocExc_BadStaveParamsCut();
  return {stave->samples[0].x, stave->samples[0].lineY[0]};
}

int CLocStaveParams::TopLineAt(int x) const {
  const CPoint o = GetStaveOrigin();
  // Truncation is towards zero on both sides of the origin: at slope 0.02, 120 columns right or
  // left move the line by 2 or -2 rows.
  return o.y + static_cast<int>(std::trunc((x - o.x) * slope));
}

int CLocStaveParams::LineSpacing() const { return stave ? stave->lineSpacing : 0; }

uint16_t InitialHeadWidths(const RecogStaveRecord& stave) {
  int solid = 0, hollow = 0;
  const int lines = SampleCount(stave) > 0 ? LineCount(stave.samples[0]) : 0;
  if (lines > 2) {
    const int h = stave.samples[0].lineY[lines - 1] - stave.samples[0].lineY[0];
    // A height of 80 gives solid 3 + 20 = 23 and, below, hollow 5 + 20 = 25.
    solid = (h + 16) / 32 + (h + 2) / 4;
    hollow = (h + 8) / 16 + (h + 2) / 4;
  } else {
    const int s = stave.lineSpacing;
    solid = s + (s + 1) / 2;
    hollow = s + (s + 2) / 4;
  }
  // Clamping to one byte keeps a large width from spilling into the other half of the packed
  // value.
  return static_cast<uint16_t>((std::clamp(hollow, 0, 255) << 8) | std::clamp(solid, 0, 255));
}

double FuzzyScore(FuzzyRecord* r, int n) {
  if (n < 1 || !r) return 0.0;
  if (n == 1) {
    r[0].value = r[0].membership = 0.0;
    return 0.0;
  }
  // Record n-1 only receives the result; its weight and trapezoid are not read.
  double sum = 0.0, total = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    FuzzyRecord& f = r[i];
    const double x = f.value;
    double m;
    if (x < f.supportStart || x > f.supportEnd) {
      m = 0.0;
    } else if (f.plateauStart <= x && x <= f.plateauEnd) {
      m = 1.0;
    } else if (x < f.plateauStart) {
      const double w = f.plateauStart - f.supportStart;
      // An edge of almost no width would divide by nearly zero, so it counts as half. With support
      // from 0 and plateau from 4, a value of 2 gives 0.5.
      m = w < 0.00001 ? 0.5 : (x - f.supportStart) / w;
    } else {
      const double w = f.supportEnd - f.plateauEnd;
      m = w < 0.00001 ? 0.5 : (f.supportEnd - x) / w;
    }
    f.membership = m;
    sum += f.weight * m;
    total += f.weight;
  }
  // Memberships 0.5 and 0.25 with weights 1 and 3 give 1.25 / 4 = 0.3125; a total weight near zero
  // gives 0.
  const double result = total > 0.00001 ? sum / total : 0.0;
  r[n - 1].value = r[n - 1].membership = result;
  return result;
}

}  // namespace cant::recog
