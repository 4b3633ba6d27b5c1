/*
 * Searches a stave for rows of naturals by trying eight rows of positions in turn. A row starts
 * from two neighbouring signs, each found as a pair of strokes, checked together for shape and
 * confirmed by the classifier; the following positions are then tried one by one until a sign
 * fails. A candidate slot is filled in place and counted once its first two signs stand, and the
 * search goes on to the right of that row. Different position rows can claim the same ink, so the
 * stave's candidates are compared at the end and the weaker of two overlapping ones is dropped.
 */
#include "recog/signs/NaturalSignatureRecognizer.h"

#include <algorithm>
#include <cstdlib>

#include "recog/stave/BoxOps.h"

namespace cant::recog {

namespace {

bool Empty(const CRecogBox& b) { return b.width <= 0 || b.height <= 0; }

}  // namespace

const int (&NaturalSignatureRecognizer::GetRows())[8][7] {
  static constexpr int kRows[8][7] = {
      {0, 3, -1, 2, 5, 1, 4}, {4, 1, 5, 2, 6, 3, 7}, {2, 5, 1, 4, 7, 3, 6}, {6, 3, 7, 4, 8, 5, 10},
      {6, 2, 5, 1, 4, 0, 3},  {3, 0, 4, 1, 5, 2, 6}, {1, 4, 0, 3, 6, 2, 5}, {5, 2, 6, 3, 7, 4, 8},
  };
  return kRows;
}

// White rules sit at odd positions, the spaces, so the staff lines do not darken their strips. For
// p = 3 the stroke must be black at 3 and white at -1 and 7 (limit 400) and at 9 (limit 350). For
// p = 0, a line, the black strips are the spaces -1 and 1, the white ones 5, 7 and 9.
void NaturalSignatureRecognizer::BuildStrokeProfile(int p, bool above, bool oneSide, ColumnProfile& profile) {
  profile.centre = p;
  const auto side = [&](int j) { return !oneSide || (above ? j <= p : j >= p); };
  if (p % 2 == 0) {
    profile.Add(p - 1, 600, true);
    profile.Add(p + 1, 600, true);
    for (int j = -1; j <= 9; j += 2)
      if (std::abs(j - p) > 4 && side(j)) profile.Add(j, 350, false);
  } else {
    profile.Add(p, 750, true);
    for (int j = -1; j <= 9; j += 2)
      if (std::abs(j - p) > 3 && side(j)) profile.Add(j, std::abs(j - p) == 4 ? 400 : 350, false);
  }
}

int NaturalSignatureRecognizer::RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates,
                                                 int n) {
  const int first = n;
  for (const auto& row : GetRows()) {
    // Tested before the slot is initialised, because the slot at n is written even when the search
    // then finds nothing.
    if (n >= page_.capacity) break;
    candidates[n].Init(stave.index, 0, KeySignatureCandidate::kNaturals);
    candidates[n].count = 2;
    int d = FindFirstNaturals(stave, LeftX(stave) + 10, candidates[n], row[0], row[1]);
    while (d != -1) {
      KeySignatureCandidate& c = candidates[n];
      ExtendNaturals(stave, d, row, c);
      ++n;
      const CRecogBox& last = c.signs[c.count - 1];
      const int x = last.x + last.width + 4;
      if (n >= page_.capacity) break;
      candidates[n].Init(stave.index, 0, KeySignatureCandidate::kNaturals);
      candidates[n].count = 2;
      d = FindFirstNaturals(stave, x, candidates[n], row[0], row[1]);
    }
  }
  // Lowers n by the number of candidates removed, so the returned count leaves them out.
  RemoveOverlaps(candidates, first, n);
  return n;
}

int NaturalSignatureRecognizer::FindFirstNaturals(const KeySignStave& stave, int x, KeySignatureCandidate& c,
                                                  int p0, int p1) {
  const int s = Spacing(stave);
  ColumnProfile q0, q1, q2, q3;
  BuildStrokeProfile(p0, true, false, q0);
  // The two strokes that face each other have white rules on one side: the first sign's right
  // stroke below it, the second sign's left stroke above it.
  BuildStrokeProfile(p0, false, true, q1);
  BuildStrokeProfile(p1, true, true, q2);
  BuildStrokeProfile(p1, false, false, q3);
  int prev = -1;
  for (;;) {
    StrokePair a;
    if (!NextStrokePair(stave, x, prev, q0, q1, a)) return -1;
    if (Empty(a.right)) continue;
    // A second sign lower than the first must start past its right stroke. A higher one may start
    // earlier: with s = 20, from 4 columns after the first sign's left stroke. The range ends 13
    // columns after the start of the right stroke in both cases.
    const int start = p0 < p1 ? a.right.x + a.right.width : a.left.x + (s + 2) / 5;
    const int end = a.right.x + (2 * s + 1) / 3;
    const StrokePair b = FindStrokePair(stave, {start, end - start}, q2, q3);
    if (Empty(b.left) || Empty(b.right)) continue;
    if (p0 < p1 && BoxIntersects(a.right, b.left)) continue;
    if (!PairShapeFits(stave, a, b, p0, p1)) continue;
    const CRecogBox b0 = ConfirmNatural(a, p0, stave);
    if (Empty(b0)) continue;
    const CRecogBox b1 = ConfirmNatural(b, p1, stave);
    if (Empty(b1)) continue;
    c.signs[0] = b0;
    c.signs[1] = b1;
    c.count = 2;
    // The last column of the second sign's left stroke; ExtendNaturals places its first range from
    // here.
    return b.left.x + b.left.width - 1;
  }
}

void NaturalSignatureRecognizer::ExtendNaturals(const KeySignStave& stave, int x, const int* row,
                                                KeySignatureCandidate& c) {
  const int s = Spacing(stave);
  const int g = (2 * s + 2) / 5;
  SignRange range{x + g, s};
  for (int i = 2; i < 7; ++i) {
    const int p = row[i];
    // A sign higher than the one before has its left stroke tested for white above only, and one
    // followed by a higher sign has its right stroke tested below only, since the neighbour's ink
    // may stand on the other side. The 1000 after the last position gives that sign's right stroke
    // both sides.
    const bool above = p < row[i - 1];
    const int next = i < 6 ? row[i + 1] : 1000;
    const bool below = next < p;
    ColumnProfile first, second;
    BuildStrokeProfile(p, true, above, first);
    BuildStrokeProfile(p, false, below, second);
    const StrokePair pair = FindStrokePair(stave, range, first, second);
    // A missing or refused sign ends the row, so the signs kept are an unbroken start of the
    // position order.
    if (Empty(pair.left) || Empty(pair.right)) return;
    const CRecogBox r = ConfirmNatural(pair, p, stave);
    if (Empty(r)) return;
    range = {pair.left.x + g, s};
    if (c.count < KeySignatureCandidate::kMaxSigns) c.signs[c.count++] = r;
  }
}

// Compares each stroke's black count in its expected band with the same band moved one position up
// and one down; a stroke scores when the unmoved band is at least as black as both. For position 4
// the left band runs from 0.5 to 6 and the right one from 2 to 7.5. One of the four strokes may
// miss.
bool NaturalSignatureRecognizer::PairShapeFits(const KeySignStave& stave, const StrokePair& first,
                                               const StrokePair& second, int p0, int p1) {
  int score = 0;
  const StrokePair* pairs[2] = {&first, &second};
  const int positions[2] = {p0, p1};
  for (int k = 0; k < 2; ++k) {
    const StrokePair& pr = *pairs[k];
    const int v = positions[k];
    const CStaveLineSet l = LinesAt(stave, (pr.left.x + pr.right.x) / 2);
    const auto y = [&](int p) { return l.GetPositionY(p); };
    // Half positions: the mean of the two neighbours; below the centre the upper middle.
    const auto half = [&](int lower) { return (y(lower) + y(lower + 1)) / 2; };
    const auto halfUp = [&](int lower) { return (y(lower) + y(lower + 1) + 1) / 2; };
    const int lx = pr.left.x, rx = pr.right.x;
    const int l0 = StripBlack(lx, half(v - 4), lx + 2, y(v + 2) + 1);
    const int l1 = StripBlack(lx, half(v - 5), lx + 2, y(v + 1) + 1);
    const int l2 = StripBlack(lx, half(v - 3), lx + 2, y(v + 3) + 1);
    if (l0 >= l1 && l0 >= l2) ++score;
    const int r0 = StripBlack(rx, y(v - 2), rx + 2, halfUp(v + 3));
    const int r1 = StripBlack(rx, y(v - 3), rx + 2, halfUp(v + 2));
    const int r2 = StripBlack(rx, y(v - 1), rx + 2, halfUp(v + 4));
    if (r0 >= r1 && r0 >= r2) ++score;
  }
  return score >= 3;
}

// The box spans 3.5 positions up and down from p, on lines taken midway between the strokes, with
// a third of a spacing added at the sides. An empty box means that the classifier gave another
// label.
CRecogBox NaturalSignatureRecognizer::ConfirmNatural(const StrokePair& pair, int p, const KeySignStave& stave) {
  const CRecogBox& a = pair.left;
  const CRecogBox& b = pair.right;
  const int s = Spacing(stave);
  const CStaveLineSet l = LinesAt(stave, (a.x + b.x + b.width - 1) / 2);
  const int pad = (s + 1) / 3;
  const int left = std::min(a.x, b.x);
  const int top = (l.GetPositionY(p - 4) + l.GetPositionY(p - 3)) / 2;
  const int bottom = (l.GetPositionY(p + 4) + l.GetPositionY(p + 3)) / 2;
  const CRecogBox box{left - pad, top, std::max(a.x + a.width - 1, b.x + b.width - 1) - left + 2 * pad,
                      bottom - top + 1};
  return Confirm(box, kLabelNatural) ? box : CRecogBox{};
}

// Positive when a varies more. Widths 20, 22 and 27 have the mean 23 and the spread 3 + 1 + 4 = 8.
int NaturalSignatureRecognizer::WidthSpread(const KeySignatureCandidate& a, const KeySignatureCandidate& b) {
  const auto spread = [](const KeySignatureCandidate& c) {
    const int n = std::clamp(c.count, 0, KeySignatureCandidate::kMaxSigns);
    if (n == 0) return 0;
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += c.signs[i].width;
    const int m = sum / n;
    int d = 0;
    for (int i = 0; i < n; ++i) d += std::abs(c.signs[i].width - m);
    return d;
  };
  return spread(a) - spread(b);
}

void NaturalSignatureRecognizer::RemoveOverlaps(KeySignatureCandidate* candidates, int first, int& end) {
  const auto erase = [&](int i) {
    std::copy(candidates + i + 1, candidates + end, candidates + i);
    --end;
  };
  for (int a = first; a < end;) {
    bool removedA = false;
    for (int i = a + 1; i < end;) {
      const CRecogBox ba = candidates[a].BoundingBox(), bb = candidates[i].BoundingBox();
      const int narrower = std::min(ba.width, bb.width);
      // Rows clash from 150 per mille of the narrower width: 12 shared columns of 80 are enough.
      if (!BoxIntersects(ba, bb) || narrower <= 0 || CRecogBox::OverlapWidth(ba, bb) * 1000 / narrower < 150) {
        ++i;
        continue;
      }
      const KeySignatureCandidate& ca = candidates[a];
      const KeySignatureCandidate& cb = candidates[i];
      if (ca.count < cb.count || (ca.count == cb.count && WidthSpread(ca, cb) > 0)) {
        erase(a);
        // The next candidate has moved into slot a, so the outer loop compares that slot afresh
        // without advancing.
        removedA = true;
        break;
      }
      erase(i);
    }
    if (!removedA) ++a;
  }
}

}  // namespace cant::recog
