/*
 * Reads a key signature by tracing sharps and flats separately along the clef's fixed staff steps,
 * then settling a clash by where the two traces start. Each trace moves a window rightwards; the
 * locators turn a window and a step into a glyph box through column ink counts and leave the last
 * word to the scorers. A separate path pairs vertical strokes into naturals and matches them
 * against the previous key's row. All column counts share the cols_ buffer, so a profile must be
 * read or copied before the next band is measured.
 */
#include "recog/times/KeySignatureSearch.h"

#include <algorithm>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/times/BandCounts.h"
#include "recog/times/KeyAccidentalScorers.h"
#include "recog/times/TimeSignPasses.h"

namespace cant::recog {

namespace {

// Sharp row F C G D A E B, flat row B E A D G C F, per clef.
constexpr uint8_t kTrebleSharps[] = {136, 133, 137, 134, 131, 135, 132, 0};
// The values are steps for StepY: 132 gives the middle line, 135 the space below the top line. The
// loops over a row stop after seven entries, so the closing 0 is not used as a step.
constexpr uint8_t kTrebleFlats[] = {132, 135, 131, 134, 130, 133, 136, 0};
constexpr uint8_t kBassSharps[] = {134, 131, 135, 132, 129, 133, 130, 0};
constexpr uint8_t kBassFlats[] = {130, 133, 129, 132, 128, 131, 134, 0};
constexpr uint8_t kLowCSharps[] = {133, 130, 134, 131, 135, 132, 136, 0};
constexpr uint8_t kLowCFlats[] = {129, 132, 128, 131, 134, 137, 133, 0};
constexpr uint8_t kAltoSharps[] = {135, 132, 136, 133, 137, 134, 131, 0};
constexpr uint8_t kAltoFlats[] = {131, 134, 130, 133, 129, 132, 128, 0};
constexpr uint8_t kHighCSharps[] = {130, 134, 131, 135, 132, 136, 133, 0};
constexpr uint8_t kHighCFlats[] = {133, 136, 132, 135, 131, 134, 130, 0};

}  // namespace

// r_ is kept at 1 or more because it serves as the smallest offset and margin throughout the
// search; at 0 the stroke offsets that a natural needs would accept two level strokes.
CKeySignatureSearch::CKeySignatureSearch(CRecogPageContext& ctx, IKeyAccidentalScorers& scorers, CTimeSignPasses* times)
    : ctx_(ctx), scorers_(scorers), times_(times), r_(std::max<int>(1, ctx.sixtyFourthInch)) {}

const uint8_t* CKeySignatureSearch::KeyRow(int clef, int kind) {
  const bool sharps = kind == kKeyKindSharp;
  switch (clef) {
    case 1:
    case 7: return sharps ? kTrebleSharps : kTrebleFlats;
    case 2:
    case 8: return sharps ? kBassSharps : kBassFlats;
    case 3: return sharps ? kLowCSharps : kLowCFlats;
    case 4: return sharps ? kAltoSharps : kAltoFlats;
    case 5: return sharps ? kHighCSharps : kHighCFlats;
    default: return nullptr;
  }
}

// Integer halving picks the same line twice for an even step and two neighbours for an odd one.
// With lines at 100, 110, 120, 130 and 140, step 132 gives 120 and 135 gives 105. Steps outside
// the stave are moved by eight, one stave height: 137 becomes 129, at 135, less 40, so 95.
int CKeySignatureSearch::StepY(const CStaveLineSet& lines, int p) {
  const int H = lines.lineY[4] - lines.lineY[0];
  if (p < 128) return StepY(lines, p + 8) + H;
  if (p > 136) return StepY(lines, p - 8) - H;
  return (lines.lineY[(137 - p) / 2] + lines.lineY[(136 - p) / 2]) / 2;
}

// Overwrites cols_, with entry 0 standing for column `left`. The returned totals stay valid after
// a further call, but the column entries do not.
CKeySignatureSearch::Counts CKeySignatureSearch::Columns(int left, int top, int right, int bottom) {
  return CountBandColumns(ctx_.runLengths, cols_, left, top, right, bottom);
}

CStaveLineSet CKeySignatureSearch::LinesAt(int stave, int x) const { return StaveLinesAt(ctx_.staveTable, stave, x); }

// A column black over three quarters of rows top .. bottom - 1 (a stem or a barline).
bool CKeySignatureSearch::CrossedByStroke(int left, int right, int top, int bottom) {
  const int span = bottom - top;
  const Counts c = Columns(left, top, right, bottom);
  // One column is enough: over 20 rows a single column with 15 black ones counts as a stroke. An
  // empty band never does.
  return c.size > 0 && span > 0 && 4 * c.maximum >= 3 * span;
}

// ---------------------------------------------------------------------------------------------

int CKeySignatureSearch::FindKeySignature(int mode, int clef, KeyBoxes& boxes, int stave) {
  const uint8_t* sharpRow = KeyRow(clef, kKeyKindSharp);
  const uint8_t* flatRow = KeyRow(clef, kKeyKindFlat);
  if (!sharpRow || !flatRow) return 0;
  const int c = boxes[0].right;
  KeyBoxes sharps{}, flats{};
  // Both traces begin as zero-width boxes at the right edge of the box passed in; the trace itself
  // opens the window.
  sharps[0] = flats[0] = MakeShortRect(c, boxes[0].top, c, boxes[0].bottom);
  if (mode == 1) {
    auto startAt = [](ShortRect& b, int x) { b.left = b.right = static_cast<int16_t>(x); };
    if (clef == 1) {
      startAt(sharps[0], c - r_);
      startAt(flats[0], c + r_);
    } else if (clef == 7 || clef == 4 || clef == 5) {
      startAt(flats[0], c + r_);
    }
  }
  const bool narrow = mode == 0;
  int ns = TraceKeyAccidentals(sharps, sharpRow, kKeyKindSharp, clef, stave, narrow);
  int nf = TraceKeyAccidentals(flats, flatRow, kKeyKindFlat, clef, stave, narrow);
  if (ns > 0 && nf > 0) {
    // Sharps win unless the flats start at least r_ columns further left. With r_ 4 and the first
    // sharp at 100, a first flat at 97 loses and one at 96 wins.
    if (sharps[0].left < flats[0].left + r_) nf = 0;
    else ns = 0;
  }
  // Equal counts can only be two zeros here, since a clash has just cleared one side. The caller's
  // boxes are then left as they came.
  if (ns == nf) return 0;
  if (ns > nf) {
    boxes = sharps;
    return ns | kKeySharps;
  }
  boxes = flats;
  return nf | kKeyFlats;
}

int CKeySignatureSearch::TraceKeyAccidentals(KeyBoxes& boxes, const uint8_t* row, int kind, int clef, int stave,
                                             bool narrow) {
  if (!ctx_.staveTable || stave < 0 || stave >= ctx_.staveTable->staveCount) return 0;
  const CStaveLineSet& first = ctx_.staveTable->staves[stave].samples[0];
  if (first.lineCount < 5) return 0;
  const int H = first.lineY[4] - first.lineY[0];
  const int S = (H + 2) / 4;
  const int limit = ctx_.pageFormat.width - r_;
  // For clefs 3, 4 and 5 an accidental may also stand an octave away from its row's step: 130 is
  // tried again at 137 and 134 at 127. Steps 131 to 133 get no second try.
  const bool retry = !(clef == 1 || clef == 2 || clef == 7 || clef == 8);
  auto test = [&](ShortRect& box, int step) {
    const ShortRect window = box;
    if (TestKeyAccidental(kind, box, step, stave) > 0) return true;
    if (!retry || (step > 130 && step < 134)) return false;
    box = window;
    const int other = step <= 130 ? step + 7 : step - 7;
    if (TestKeyAccidental(kind, box, other, stave) > 0) return true;
    box = window;
    return false;
  };
  // A time signature can pass for an accidental, so the quick test may veto a find. It needs the
  // stave cursor on this stave, and the cursor is put back afterwards because other code shares
  // the table.
  auto vetoed = [&](const ShortRect& box) {
    if (narrow || !times_) return false;
    const CStaveLineSet lines = LinesAt(stave, box.left);
    // The digit reader behind the test reads the stave cursor's stave.
    RecogStaveTable& table = *ctx_.staveTable;
    const int current = table.currentStave;
    table.SelectStave(stave);
    const bool stop = times_->IsTimeSignatureStart(box, lines) != 0;
    table.SelectStave(current);
    return stop;
  };
  const int start = boxes[0].left;
  ShortRect box = boxes[0];
  // The first accidental may stand some way off, so its window is wide: with H 40 it spans 40
  // columns, or 30 in the narrow mode.
  box.right = static_cast<int16_t>(std::min(box.left + (narrow ? 3 * S : H), limit));
  if (!test(box, row[0])) return 0;
  if (vetoed(box)) return 0;
  // The wide window only locates the first accidental. The loop looks for it again from r_ columns
  // further left in a window of normal width, so row[0] is tested twice and a failure the second
  // time gives 0.
  box.left = static_cast<int16_t>(box.left - r_);
  box.right = box.left;
  int previousLeft = start;
  for (int i = 0; i < 7; ++i) {
    box.right = static_cast<int16_t>(std::min(box.left + S + (H + 4) / 8, limit));
    if (!test(box, row[i])) return i;
    // A step of more than a quarter of the stave height from the last left edge calls for the
    // time-signature test again. A veto here discards the whole key, including accidentals already
    // found.
    if (box.left - previousLeft > H / 4 && vetoed(box)) return 0;
    previousLeft = box.left;
    boxes[static_cast<size_t>(i)] = box;
    ShortRect next = box;
    next.left = next.right;
    // The entry after the last accidental holds the zero-width start of the next window. With
    // seven found this is index 7, which is why KeyBoxes has eight entries.
    boxes[static_cast<size_t>(i + 1)] = next;
    box = next;
  }
  return 7;
}

// A positive result means that `box` now holds the glyph; otherwise the locators leave it
// unchanged, which lets the trace try another step with the same window.
int CKeySignatureSearch::TestKeyAccidental(int kind, ShortRect& box, int step, int stave) {
  if (kind == kKeyKindFlat) return LocateKeyFlat(box, step, stave);
  if (kind == kKeyKindSharp) return LocateKeySharp(box, step, stave);
  return 0;
}

bool CKeySignatureSearch::FrameAt(const ShortRect& box, int p, int stave, Frame& fr) const {
  fr.L = box.left;
  fr.R = box.right;
  if (fr.R <= fr.L) return false;
  // The lines are taken at the window's middle column, so the rows derived from them suit the
  // stave at that place rather than at its start.
  fr.lines = LinesAt(stave, (fr.L + fr.R) / 2);
  if (fr.lines.lineCount < 5) return false;
  fr.y0 = fr.lines.lineY[0];
  fr.y4 = fr.lines.lineY[4];
  fr.H = fr.y4 - fr.y0;
  fr.f = StepY(fr.lines, p);
  return true;
}

int CKeySignatureSearch::LocateKeySharp(ShortRect& box, int p, int stave) {
  Frame fr;
  if (!FrameAt(box, p, stave, fr)) return 0;
  int L = fr.L, R = fr.R;
  const int y0 = fr.y0, y4 = fr.y4, H = fr.H, f = fr.f;
  const int n = 2 * H / 5;
  // 2. Where the window ends: before the first empty column or the first tall peak.
  int end = -1;
  Counts c = Columns(L, y0, R, y4 + 1);
  if (c.size <= 0) return 0;
  int empty = 0;
  while (empty < c.size && cols_[static_cast<size_t>(empty)] != 0) ++empty;
  if (empty < c.size) {
    // Stops two columns short of the gap. When the gap comes too early for that, `end` stays
    // negative and the window is measured from the stroke instead.
    if (empty - 2 > 0) end = L + empty - 2;
  } else if (c.maximum > H - 3) {
    const int pk = scorers_.FindFirstPeak(cols_.data(), c.size, c.maximum, 4);
    if (pk > 2) end = L + pk - 2;
  }
  // 3. The first stroke.
  c = Columns(L, f - n, R, f + n + 1);
  // The profile must rise and fall by more than 2 around its mean; an even one, such as stave
  // lines alone give, has no stroke to find.
  if (!(c.minimum < c.mean - 2 && c.mean + 2 < c.maximum)) return 0;
  const int B = L + scorers_.FindFirstPeak(cols_.data(), c.size, c.maximum, 7);
  // The window is laid out again around the stroke at B, n columns to its left, and may begin
  // before the caller's window.
  L = std::max(0, B - n);
  R = end > 0 ? end : B + n;
  R = std::min<int>(R, ctx_.pageFormat.width);
  if (R <= B) return 0;
  // 4-5. The two bands' extents around the stroke.
  auto extent = [&](int top, int bottom, bool atOrAbove, int& left, int& right) {
    const Counts b = Columns(L, top, R, bottom);
    if (!(b.minimum < b.mean - 1 || b.mean + 1 < b.maximum)) return false;
    const int bi = B - L;
    int F = INT16_MAX, G = INT16_MAX;
    for (int i = 0; i < std::min(n, b.size); ++i) F = std::min<int>(F, cols_[static_cast<size_t>(i)]);
    for (int i = bi; i < std::min(bi + n, b.size); ++i) G = std::min<int>(G, cols_[static_cast<size_t>(i)]);
    // The walk left stops halfway between the band's mean and its lowest count on that side: with
    // mean 6 and lowest 2, columns above 4 belong to the sign.
    const int lt = (b.mean + F) / 2;
    int l = 0;
    while (l < n && bi - l - 1 >= 0 && cols_[static_cast<size_t>(bi - l - 1)] > lt) ++l;
    // Even steps are lines, odd ones spaces, and a space gets the lower threshold: mean 6 and
    // lowest 2 give 4 on a line and 3 in a space. The floor of 1 makes the lower band's
    // at-or-above test stop at an empty column.
    const int T = std::max(1, (p % 2 == 0) ? (b.mean + G) / 2 : (b.mean + 3 * G) / 4);
    int k = 0;
    while (bi + k < b.size && (atOrAbove ? cols_[static_cast<size_t>(bi + k)] >= T : cols_[static_cast<size_t>(bi + k)] > T)) ++k;
    left = B - l;
    right = B + k;
    return true;
  };
  int lu = 0, ru = 0, ll = 0, rl = 0;
  if (!extent(f - H / 4, f + 1, false, lu, ru)) return 0;
  if (!extent(f, f + H / 4 + 1, true, ll, rl)) return 0;
  const int left = std::max(lu, ll);
  // Right edges within 2 columns of each other count as agreeing and the outer one is used.
  // Otherwise the nearer one is, so that ink touching just one band does not widen the sign.
  const int right = std::abs(ru - rl) <= 2 ? std::max(ru, rl) : std::min(ru, rl);
  const int w = right - left;
  // With H 40, n is 16 and the width must lie between 7 and 32. A centre left of the caller's
  // window belongs to something before it, which the re-laid window can reach.
  if (w < n / 16 + n / 8 + n / 4 || w > 2 * n || (left + right) / 2 < box.left) return 0;
  // 7. A stem or barline crossing above or below.
  if (y4 - (f + n) >= H / 8 && CrossedByStroke(left, right, f + n, y4 + 1)) return 0;
  if ((f - n) - y0 >= H / 8 && CrossedByStroke(left, right, y0, f - n + 1)) return 0;
  // 8. Two strokes, and not too flat a box.
  const Counts strokes = Columns(left, f - n, right, f + n + 1);
  if (scorers_.IsSinglePeaked(cols_.data(), strokes.size) || 4 * w < 2 * n) return 0;
  ShortRect scored;
  const int score = scorers_.ScoreSharp(MakeShortRect(left, f - n, right, f + n), scored, f, w / 2, n, H);
  if (score > 0) box = MakeShortRect(left, f - n, right, f + n);
  return score;
}

int CKeySignatureSearch::LocateKeyFlat(ShortRect& box, int p, int stave) {
  Frame fr;
  if (!FrameAt(box, p, stave, fr)) return 0;
  int L = fr.L;
  const int R = fr.R, y0 = fr.y0, y4 = fr.y4, H = fr.H, f = fr.f;
  // Widened to the left so that a stem touching the window's edge is seen whole.
  L = std::max(0, L - r_);
  // 2. A tall peak ends the window. A stroke the widened window starts on (the barline a key
  // change follows) is left out of it first.
  int end = -1;
  Counts c = Columns(L, y0, R, y4 + 1);
  if (c.size <= 0) return 0;
  int lead = 0;
  while (lead < c.size && cols_[static_cast<size_t>(lead)] > H - 3) ++lead;
  // The columns must be counted again because the offsets in cols_ start at L. If the strokes fill
  // the whole window, nothing remains and the search ends.
  if (lead > 0) {
    L += lead;
    c = Columns(L, y0, R, y4 + 1);
    if (c.size <= 0) return 0;
  }
  if (c.maximum > H - 3) {
    const int pk = scorers_.FindFirstPeak(cols_.data(), c.size, c.maximum, 4);
    if (L + pk - 2 > 0) end = L + pk - 2;
  }
  // 3. The stem.
  const int t = H / 8;
  c = Columns(L, f - H / 4, R, f + H / 4 + 1);
  if (c.maximum <= 0) return 0;
  const int stem = scorers_.FindFirstPeak(cols_.data(), c.size, c.maximum, t);
  // From the peak back to the stem's left edge, which becomes the origin for the bowl's width and
  // the glyph box.
  int sl = stem;
  while (sl - 1 >= 0 && cols_[static_cast<size_t>(sl - 1)] >= c.mean + 1) --sl;
  const int stemLeft = L + sl;
  // Room for the stem and the bowl: with H 40 this is 5 + 20 columns, cut short by a tall peak or
  // the page edge.
  int wr = stemLeft + t + H / 2;
  if (end > 0) wr = std::min(wr, end);
  wr = std::min<int>(wr, ctx_.pageFormat.width);
  if (wr <= stemLeft) return 0;
  // 4. The bowl.
  c = Columns(stemLeft, f - t, wr, f + t + 1);
  if (!(c.minimum + 1 < c.mean && c.mean < c.maximum - 1)) return 0;
  // Nearer to the mean than to the minimum: minimum 2 and mean 5 give 4. The ink must still exceed
  // this t columns in, past the stem, or there is no bowl.
  const int C = (c.minimum + 2 * c.mean) / 3;
  if (t >= c.size || cols_[static_cast<size_t>(t)] <= C) return 0;
  int bowl = t;
  while (bowl < c.size && cols_[static_cast<size_t>(bowl)] > C) ++bowl;
  const int g = bowl;
  // With H 40 the glyph must be 2 to 15 columns wide.
  if (g < H / 16 || g > H / 4 + H / 8) return 0;
  const int bowlEnd = stemLeft + g;
  // 5. Tall enough.
  if (Columns(stemLeft, f - H / 4, bowlEnd, f + H / 4 + 1).maximum <= H / 4) return 0;
  // 6. No stroke crossing the left half above or below.
  const int halfRight = std::max(stemLeft + 1, stemLeft + g / 2);
  if (y4 - (f + H / 4) >= H / 4 && CrossedByStroke(stemLeft, halfRight, f + H / 4, y4 + 1)) return 0;
  // A flat's stem ends at its bowl, also where the bowl sits low in the stave: a stroke going
  // on below it for a line space is the stem of a chord whose head stands on the flat's step
  // (after a barline, where a key change may begin).
  if (y4 - (f + H / 4) < H / 4 && CrossedByStroke(stemLeft, halfRight, f + H / 4, f + H / 2 + 1)) return 0;
  // Starts half a stave height above the step, where the test below starts at a quarter, because a
  // flat's own stem rises above its bowl and must not count as a crossing stroke.
  if ((f - H / 2) - y0 >= H / 4 && CrossedByStroke(stemLeft, halfRight, y0, f - H / 2 + 1)) return 0;
  ShortRect scored;
  const ShortRect glyph = MakeShortRect(stemLeft, f - H / 4, bowlEnd, f + H / 4);
  const int score = scorers_.ScoreFlat(glyph, scored, f, H);
  if (score > 0) box = glyph;
  return score;
}

// ---------------------------------------------------------------------------------------------
// Naturals cancelling the previous key

int CKeySignatureSearch::NaturalStep(const ShortRect& a, const ShortRect& b, const CStaveLineSet& lines) const {
  if (lines.lineCount < 5) return 0;
  const int y0 = lines.lineY[0], y1 = lines.lineY[1], y3 = lines.lineY[3], y4 = lines.lineY[4];
  const int H = y4 - y0;
  // Two thin strokes side by side, overlapping, the left one standing higher.
  const bool overlap = (a.top >= b.top && a.top <= b.bottom) || (a.bottom >= b.top && a.bottom <= b.bottom);
  const int maxWidth = 2 * (r_ + (r_ + 1) / 2);
  if (!overlap || a.right - a.left >= H / 2 || b.left - a.right >= H / 4 || a.right - a.left > maxWidth ||
      b.right - b.left > maxWidth)
    return 0;
  // The rows the two strokes share. With H 40 they must number 11 to 21, and both pairs of ends
  // must be offset by at least r_, which rejects two parallel stems or a double barline.
  const int span = a.bottom - b.top;
  if (span <= H / 4 || span >= H / 2 + H / 16 || std::abs(a.top - b.top) < r_ || std::abs(a.bottom - b.bottom) < r_)
    return 0;
  // The sign's centre on a staff step.
  const int o = (b.top + a.bottom) / 2;
  if (o < y0 - (H + (H + 4) / 8)) return 0;
  int bestStep = 0, bestDist = INT32_MAX;
  // The comparison is strict, so on a tie the step offered first, the higher one, is kept.
  auto consider = [&](int step, int y) {
    if (std::abs(o - y) < bestDist) {
      bestDist = std::abs(o - y);
      bestStep = step;
    }
  };
  consider(138, 2 * y0 - y1);
  consider(137, y0 - (y1 - y0) / 2);
  for (int p = 136; p >= 128; --p) consider(p, StepY(lines, p));
  consider(127, y4 + (y4 - y3) / 2);
  consider(126, 2 * y4 - y3);
  // A centre an eighth of the stave height or more from its nearest step is refused; this matters
  // beyond the outermost steps, 126 and 138.
  return bestDist < H / 8 ? bestStep : 0;
}

std::vector<ShortRect> CKeySignatureSearch::FindNaturals(int stave, int left, int right,
                                                         const std::vector<ShortRect>& strokes) const {
  std::vector<ShortRect> naturals;
  // Written as i + 1 because size() - 1 would wrap round on an empty list.
  for (size_t i = 0; i + 1 < strokes.size();) {
    const ShortRect& a = strokes[i];
    const ShortRect& b = strokes[i + 1];
    if (a.left < left || b.right > right) {
      ++i;
      continue;
    }
    if (NaturalStep(a, b, LinesAt(stave, a.left)) == 0) {
      ++i;
      continue;
    }
    naturals.push_back(MakeShortRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                                     std::max(a.bottom, b.bottom)));
    // Both strokes are used up by a match. After a failure only one is passed over, so the right
    // stroke can still be the left one of the next pair.
    i += 2;
  }
  return naturals;
}

int CKeySignatureSearch::FindKeyCancellation(int clef, int previous, ShortRect& box, std::vector<ShortRect>& strokes,
                                             int stave) {
  const ShortRect entry = box;
  // Used only before a first natural is accepted, while box.left is still the entry's: the box
  // shrinks to zero width at that edge.
  auto collapse = [&]() {
    const int x = (box.left + entry.left) / 2;
    box.left = box.right = static_cast<int16_t>(x);
    return 0;
  };
  const CStaveLineSet lines = LinesAt(stave, box.right);
  if (lines.lineCount < 5) return collapse();
  const int y0 = lines.lineY[0], y1 = lines.lineY[1], y4 = lines.lineY[4];
  const int H = y4 - y0;
  // 1-4. The first natural's pair of strokes and its staff step.
  size_t i = 0;
  while (i < strokes.size() && strokes[i].left <= box.right) ++i;
  if (i + 1 >= strokes.size()) return collapse();
  // References into the caller's list: each natural found later overwrites these same two entries.
  ShortRect& a = strokes[i];
  ShortRect& b = strokes[i + 1];
  if (a.left - box.right > 2 * (y4 - y1)) return collapse();
  const int bestStep = NaturalStep(a, b, lines);
  if (bestStep == 0) return collapse();
  // 5. Where the previous key's row has that step.
  const uint8_t* row = KeyRow(clef, (previous & kKeySharps) ? kKeyKindSharp : kKeyKindFlat);
  // The low byte is the count, capped at the row's seven steps. A previous result of 0 leaves
  // nothing to match and ends in the collapse below.
  const int n = std::min(previous & 0xFF, 7);
  if (!row) return collapse();
  int index = -1;
  // The first natural need not cancel the first accidental. With four treble sharps, 136 133 137
  // 134, a natural on 137 gives index 2 and two cancellations to expect.
  for (int k = 0; k < n; ++k)
    if (row[k] == bestStep) {
      index = k;
      break;
    }
  if (index < 0) return collapse();
  box = MakeShortRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
  const int firstLeft = box.left;
  // 6. The naturals after it, each in a window right of the one before.
  int found = 1;
  const int lineWeight = ctx_.staveTable ? ctx_.staveTable->staves[stave].lineThickness : 0;
  const int pageW = ctx_.pageFormat.width, pageH = ctx_.pageFormat.height;
  for (int k = index + 1; k < n; ++k) {
    const int yc = StepY(lines, row[k]);
    // Slightly less than half the stave height: H 40 gives 17 rows on either side of the step.
    const int half = (H - 2 * ((H + 8) / 16)) / 2;
    const int wl = box.right + 1, wr = std::min(pageW, wl + H / 2);
    const int wt = std::max(0, yc - half), wb = std::min(pageH, yc + half);
    if (wr <= wl || wb <= wt) break;
    const Counts c = Columns(wl, wt, wr, wb);
    // A copy, because `tallest` measures further bands into cols_ while these counts are still
    // needed.
    std::vector<int16_t> col(cols_.begin(), cols_.begin() + c.size);
    auto stroke = [&](int from, int threshold, int& s, int& e, int& finalThr) {
      s = from;
      while (s < c.size && col[static_cast<size_t>(s)] <= threshold) ++s;
      e = s;
      int t = H / 4;
      while (e < c.size && col[static_cast<size_t>(e)] > t) {
        // The threshold rises to three quarters of the tallest column so far: after a column of 24
        // it is 18, so one of 17 ends the stroke. This parts a stroke from the lower ink of the
        // crossbars.
        t = std::max(t, col[static_cast<size_t>(e)] - col[static_cast<size_t>(e)] / 4);
        ++e;
      }
      finalThr = t;
    };
    int s1 = 0, e1 = 0, t1 = 0, s2 = 0, e2 = 0, t2 = 0;
    stroke(0, H / 4, s1, e1, t1);
    // The second stroke must be nearly as tall as the first: t1 18 asks for columns above 16. When
    // H is 40 the floor is 10.
    stroke(e1 + r_ / 2, std::max(H / 4, t1 - (t1 + 4) / 8), s2, e2, t2);
    if (e1 <= s1 || e2 <= s2) break;
    const int mid = (wt + wb) / 2;
    // Heights of the strokes' columns over row ranges.
    auto tallest = [&](int l, int r, int top, int bottom) {
      return bottom > top ? Columns(wl + l, top, wl + r, bottom).maximum : 0;
    };
    // Black counts serve as lengths: the left stroke is measured up from the middle row and then
    // down from its top, the right one down first and then up from its bottom.
    const int aTop = mid - tallest(s1, e1, wt, mid);
    const int aBottom = aTop + tallest(s1, e1, aTop, wb);
    const int bBottom = mid + tallest(s2, e2, mid, wb);
    const int bTop = bBottom - tallest(s2, e2, wt, bBottom);
    // The right stroke must stand lower at both ends, by at least r_ each and more than 2 * r_
    // together: with r_ 4, offsets 4 and 5 pass, 4 and 4 do not.
    const int dTop = bTop - aTop, dBottom = bBottom - aBottom;
    const bool natural = s1 < H / 2 && s2 - e1 < H / 4 && e1 - s1 < t2 && e2 - s2 < t2 &&
                         aBottom - bTop > H / 4 && aBottom - bTop < H / 2 + lineWeight / 2 && dTop >= r_ &&
                         dBottom >= r_ && dTop + dBottom > 2 * r_;
    if (!natural) break;
    ++found;
    a = MakeShortRect(wl + s1, aTop, wl + e1, aBottom);
    b = MakeShortRect(wl + s2, bTop, wl + e2, bBottom);
    // Top and bottom follow the latest natural while the left edge stays with the first; the right
    // edge also places the next window.
    box.top = static_cast<int16_t>(aTop);
    box.right = static_cast<int16_t>(wl + e2);
    box.bottom = static_cast<int16_t>(bBottom);
  }
  // 7-8.
  box.left = static_cast<int16_t>(firstLeft);
  const int expected = n - index;
  // More than half of the expected naturals are enough, and the expected number is returned, not
  // the number found: 2 of 3 give 3, 1 of 2 gives 0. On this 0 the box still spans what was found.
  return expected < 2 * found ? expected : 0;
}

}  // namespace cant::recog
