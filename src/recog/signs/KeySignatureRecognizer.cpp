/*
 * Finds rows of key-signature signs by looking for upright strokes at the staff positions where a
 * clef's signs are expected. A column profile gives a first hit, RefineX moves it to the middle of
 * the stroke, ink comparisons weed out false pairs, and the classifier confirms the sign's box.
 * The first two sharps must be found together before a row counts; further signs are then added
 * until one fails. Positions are turned into rows through the stave lines at the column in
 * question, and a larger position lies lower on the page. Candidates are written into the caller's
 * array from index n on.
 */
#include "recog/signs/KeySignatureRecognizer.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

namespace {

// A box without area is the value for "nothing found", returned by ConfirmSharp and left in the
// parts of a StrokePair that were not located.
bool Empty(const CRecogBox& b) { return b.width <= 0 || b.height <= 0; }

}  // namespace

// For an unknown table, or for sharps with table 0 or 1, out is left untouched, so the caller must
// initialise it.
void GetKeySignaturePositions(bool flats, int clefTable, int* out) {
  static constexpr int kSharps[6][7] = {
      {}, {}, {6, 2, 5, 1, 4, 0, 3}, {1, 4, 0, 3, 6, 2, 5}, {-1, -1, -1, -1, -1, -1, -1}, {5, 1, 4, 0, 3, -1, -1}};
  static constexpr int kFlats[6][7] = {{4, 1, 5, 2, 6, 3, 7}, {6, 3, 7, 4, 8, 5, -1}, {3, 0, 4, 1, 5, 2, 6},
                                       {5, 2, 6, 3, 7, 4, 8}, {-1, -1, -1, -1, -1, -1, -1}, {2, 6, 3, 7, 4, 8, 5}};
  if (clefTable < 0 || clefTable > 5) return;
  if (!flats && clefTable < 2) return;
  std::copy_n(flats ? kFlats[clefTable] : kSharps[clefTable], 7, out);
}

// ---- base ----

int KeySignatureRecognizer::StripBlack(int left, int top, int right, int bottom) const {
  if (!page_.runs || right <= left || bottom <= top) return 0;
  const RecogPageFormat& f = page_.runs->Format();
  // Right and bottom are exclusive. A rectangle that leaves the page is not clipped but counts as
  // having no black at all.
  if (left < 0 || top < 0 || right > f.width || bottom > f.height) return 0;
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  int mn = 0, mx = 0, mean = 0, sum = 0;
  page_.runs->ColumnBlackCounts(r, &mn, &mx, &mean, page_.buffer, &sum);
  return sum;
}

// Columns outside the prepared range are interpolated on the spot, so a search may run past the
// prepared margin at the cost of speed.
CStaveLineSet KeySignatureRecognizer::LinesAt(const KeySignStave& stave, int x) const {
  if (stave.lines && x >= stave.lineLeft && x < stave.lineLeft + stave.lineCount) return stave.lines[x - stave.lineLeft];
  CStaveLineSet lines;
  lines.x = x;
  if (stave.record) CStaveLineSet::Interpolate(lines, *stave.record);
  return lines;
}

// Without a classifier nothing is confirmed, so no sharp row can come about.
bool KeySignatureRecognizer::Confirm(const CRecogBox& box, int label) const {
  return !Empty(box) && page_.classifier && page_.classifier->ClassifySign(box) == label;
}

int KeySignatureRecognizer::RecognizeAll(const KeySignStave* staves, int staveCount,
                                         KeySignatureCandidate* candidates) {
  int n = 0;
  for (int i = 0; i < staveCount; ++i) n = RecognizeOnStave(staves[i], candidates, n);
  return n;
}

// Slot n is initialised before the search but counted only once FindFirst succeeds, so a failed
// attempt leaves a slot beyond the returned count. The search resumes 4 columns after the last
// sign, and at least one column further on, which guarantees an end.
int KeySignatureRecognizer::RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n) {
  int x = LeftX(stave) + 10;
  while (n < page_.capacity) {
    KeySignatureCandidate& c = candidates[n];
    c.Init(stave.index, 0, 0);
    InitCandidate(c);
    if (FindFirst(stave, x, c) == -1) return n;
    FindRest(stave, c);
    ++n;
    const CRecogBox& last = c.signs[std::clamp(c.count, 1, KeySignatureCandidate::kMaxSigns) - 1];
    x = std::max(x + 1, last.x + last.width + 4);
  }
  return n;
}

int KeySignatureRecognizer::ColumnBlack(int x, int top, int bottom) const {
  if (!page_.runs || bottom <= top) return 0;
  const RecogPageFormat& f = page_.runs->Format();
  if (x < 0 || top < 0 || x >= f.width || bottom > f.height || page_.runs->Columns().Empty()) return 0;
  return CRecogRunLengths::CountBlackOnLine(page_.runs->Columns().Record(x), top, bottom);
}

// Returns the first column where each rule holds at one of the offsets 0 to 2 or more, shifted to
// the offset that most rules chose. A rule votes for the first offset where it holds, and ties go
// to the left. An empty profile matches at the start of the range.
int KeySignatureRecognizer::ScanProfile(const KeySignStave& stave, SignRange range, const ColumnProfile& profile) {
  if (profile.count == 0) return range.width > 0 ? range.x : -1;
  // A column is given up as soon as one rule holds at none of the three offsets, and a rule's
  // vote does not depend on the others: the black rules, which most columns fail, go first.
  int order[ColumnProfile::kMaxRules];
  int k = 0;
  for (int pass = 1; pass >= 0; --pass)
    for (int i = 0; i < profile.count; ++i)
      if (profile.rules[i].black == pass) order[k++] = i;
  const int end = range.x + range.width;
  const int width = page_.runs ? page_.runs->Format().width : 0;
  for (int x = range.x; x < end; ++x) {
    const CStaveLineSet lines = LinesAt(stave, x);
    int votes[3] = {};
    bool held = true;
    for (int r = 0; r < profile.count && held; ++r) {
      const ColumnProfile::Rule& rule = profile.rules[order[r]];
      const int y0 = lines.GetPositionY(rule.position - 1), y1 = lines.GetPositionY(rule.position + 1);
      // The strip is two columns wide and reaches one position either side of the rule's. With 20
      // rows the area is 40, so 15 black pixels in each column give 750, just enough for a black
      // rule of 750.
      const int area = 2 * (y1 - y0);
      if (area <= 0) {
        held = false;
        break;
      }
      // Strips at offsets 0 .. 2 are pairs of the columns x .. x + 3.
      int col[4];
      StripCountCache::Counts* cached = stave.counts ? stave.counts->At(rule.position, x) : nullptr;
      // A negative first entry marks a column group not yet counted; the four counts are then
      // stored for the other recognisers on this stave.
      if (cached && (*cached)[0] >= 0) {
        for (int c = 0; c < 4; ++c) col[c] = (*cached)[c];
      } else {
        for (int c = 0; c < 4; ++c) col[c] = ColumnBlack(x + c, y0, y1);
        if (cached)
          for (int c = 0; c < 4; ++c) (*cached)[c] = static_cast<int16_t>(col[c]);
      }
      int vote = -1;
      for (int o = 0; o < 3 && vote < 0; ++o) {
        const bool inside = x + o >= 0 && x + o + 2 <= width;  // a strip leaving the page is white
        const int ratio = inside ? (col[o] + col[o + 1]) * 1000 / area : 0;
        if (rule.black ? ratio >= rule.threshold : ratio <= rule.threshold) vote = o;
      }
      if (vote < 0) held = false;
      else ++votes[vote];
    }
    if (!held) continue;
    int best = 0;
    for (int o = 1; o < 3; ++o)
      if (votes[o] > votes[best]) best = o;
    // A best offset beyond the range ends the scan with -1, so a hit lies inside the range.
    return x + best < end ? x + best : -1;
  }
  return -1;
}

// Climbs from x to the darkest two-column strip, looking up to 3 strips either way at each step,
// and returns the middle of a run of equal strips. If strips 6 to 9 are equally darkest, the
// result is strip 8, which is x + 1. The result can lie up to 7 columns either side of x, so
// callers check their range again.
int KeySignatureRecognizer::RefineX(const KeySignStave& stave, int x, int position) {
  const CStaveLineSet lines = LinesAt(stave, x);
  const int top = lines.GetPositionY(position - 3), bottom = lines.GetPositionY(position + 3) + 1;
  int b[15];
  for (int k = 0; k < 15; ++k) b[k] = StripBlack(x - 7 + k, top, x - 5 + k, bottom);
  int m = 7;
  for (int guard = 0; guard < 15; ++guard) {
    const int lo = std::max(0, m - 3), hi = std::min(14, m + 3);
    int best = lo;
    for (int k = lo + 1; k <= hi; ++k)
      if (b[k] > b[best]) best = k;
    if (best == m) break;
    m = best;
  }
  int l = m, h = m;
  while (l > 0 && b[l - 1] == b[m]) --l;
  while (h < 14 && b[h + 1] == b[m]) ++h;
  return (l + h + 1) / 2 + x - 7;
}

// An empty left box means no first stroke; an empty right box means the first has no partner. Both
// boxes take their rows from the first profile's centre, measured at the start of the range.
StrokePair KeySignatureRecognizer::FindStrokePair(const KeySignStave& stave, SignRange range,
                                                  const ColumnProfile& first, const ColumnProfile& second) {
  StrokePair pair;
  const int s = Spacing(stave);
  const CStaveLineSet lines = LinesAt(stave, range.x);
  const int top = lines.GetPositionY(first.centre - 3), bottom = lines.GetPositionY(first.centre + 3);
  int d = ScanProfile(stave, range, first);
  if (d == -1) return pair;
  d = RefineX(stave, d, first.centre);
  pair.left = {d, top, 2, bottom + 1 - top};
  // With a spacing of 20 the partner is sought 8 to 19 columns right of the first stroke.
  const int e = (2 * s + 2) / 5;
  const SignRange r2{d + e, s - e};
  int f = ScanProfile(stave, r2, second);
  if (f == -1) return pair;
  f = RefineX(stave, f, second.centre);
  // Refinement may have carried the stroke out of the permitted distance, so it is tested once
  // more.
  if (f >= r2.x && f < r2.x + r2.width) pair.right = {f, top, 2, bottom + 1 - top};
  return pair;
}

bool KeySignatureRecognizer::NextStrokePair(const KeySignStave& stave, int& x, int& prev, const ColumnProfile& first,
                                            const ColumnProfile& second, StrokePair& pair) {
  // Refinement can place a stroke left of where its search began. If a search from 200 ends at
  // 196, x becomes 197 and the next search starts at 202, so the loop cannot find the same stroke
  // forever.
  if (prev >= x) x = prev + 2;
  prev = x;
  const int width = RightX(stave) - x - 9;
  if (width <= 0) return false;
  pair = FindStrokePair(stave, {x, width}, first, second);
  if (Empty(pair.left)) return false;
  x = pair.left.x + 1;
  return true;
}

// ---- sharps ----

int SharpSignatureRecognizer::FindSecondStem(const KeySignStave& stave, int x, int position) {
  const int s = Spacing(stave);
  const int start = x + (s + 1) / 3;
  const int count = x + s - start;
  if (count > 300 || count <= 0) return -1;
  const CStaveLineSet lines = LinesAt(stave, start);
  const int top = lines.GetPositionY(position - 3), bottom = lines.GetPositionY(position + 3) + 1;
  int best = 0, bestCount = -1;
  for (int i = 0; i < count; ++i) {
    const int b = StripBlack(start + i, top, start + i + 2, bottom);
    if (b > bestCount) {
      bestCount = b;
      best = i;
    }
  }
  return start + best;
}

bool SharpSignatureRecognizer::MakeStemBoxes(const KeySignStave& stave, int x, int position, CRecogBox& left,
                                             CRecogBox& right) {
  const int u = FindSecondStem(stave, x, position);
  if (u == -1) return false;
  // Both stems share the rows found midway between them, which keeps their black counts comparable
  // on a sloping stave.
  const CStaveLineSet lines = LinesAt(stave, (x + u) / 2);
  const int top = lines.GetPositionY(position - 3);
  const int height = lines.GetPositionY(position + 3) - top;
  left = {x, top, 2, height};
  right = {u, top, 2, height};
  return true;
}

bool SharpSignatureRecognizer::StemsAlike(const CRecogBox& left, const CRecogBox& right) const {
  const int a = StripBlack(left), b = StripBlack(right);
  const int hi = std::max(a, b);
  // Counts of 40 and 30 give 750 and pass, 40 and 29 give 725 and fail. Two blank stems fail
  // before the division.
  return hi > 0 && std::min(a, b) * 1000 / hi >= 750;
}

bool SharpSignatureRecognizer::IsLightBetween(const KeySignStave& stave, const StrokePair& pair, int position,
                                              int threshold, int margin) {
  const CRecogBox& a = pair.left;
  const CRecogBox& b = pair.right;
  const CStaveLineSet lines = LinesAt(stave, (a.x + b.x + 1) / 2);
  const int y0 = lines.GetPositionY(position - 1), y1 = lines.GetPositionY(position + 1) + 1;
  const int area = 2 * (y1 - y0);
  // A single strip above the threshold is enough to fail. With margin 0 the columns of the strokes
  // themselves are tested too.
  for (int x = a.x + margin; x <= b.x + b.width - margin - 1; ++x) {
    const int ratio = area > 0 ? StripBlack(x, y0, x + 2, y1) * 1000 / area : 0;
    if (ratio > threshold) return false;
  }
  return true;
}

CRecogBox SharpSignatureRecognizer::ConfirmSharp(const CRecogBox& a, const CRecogBox& b, int position,
                                                 const KeySignStave& stave) {
  const int s = Spacing(stave);
  const CStaveLineSet lines = LinesAt(stave, (a.x + b.x + b.width - 1) / 2);
  const int pad = (s + 1) / 3;
  const int left = std::min(a.x, b.x);
  const int top = lines.GetPositionY(position - 3);
  // With s = 20 and stems at 100 and 112 the padding is 7, so the box starts at 93 and is 27 wide.
  const CRecogBox box{left - pad, top, std::max(a.x + a.width - 1, b.x + b.width - 1) - left + 2 * pad,
                      lines.GetPositionY(position + 3) - top + 1};
  return Confirm(box, kLabelSharp) ? box : CRecogBox{};
}

// The average distance between neighbouring signs, taken from the first sign and the one at index
// count - 1.
int SharpSignatureRecognizer::MeanStep(const KeySignatureCandidate& c) {
  const int n = std::max(1, c.count - 1);
  return (c.signs[std::min(n, KeySignatureCandidate::kMaxSigns - 1)].x - c.signs[0].x) / n;
}

void SharpSignatureRecognizer::ExtendSharps(const KeySignStave& stave, const CRecogBox& firstLeft,
                                            const StrokePair& second, KeySignatureCandidate& c,
                                            const ColumnProfile* profiles, const int* positions) {
  const CRecogBox& b2 = second.right;
  // The window is about as wide as the first two signs together and keeps that width while it
  // moves right from sign to sign.
  SignRange range{b2.x + b2.width + 2, b2.x + b2.width - firstLeft.x - 1};
  for (int i = 2; i < KeySignatureCandidate::kMaxSigns; ++i) {
    int e = ScanProfile(stave, range, profiles[i]);
    if (e == -1) return;
    e = RefineX(stave, e, positions[i]);
    if (e < range.x || e >= range.x + range.width) return;
    CRecogBox a, b;
    if (!MakeStemBoxes(stave, e, positions[i], a, b)) return;
    const CRecogBox r = ConfirmSharp(a, b, positions[i], stave);
    c.signs[i] = r;
    // The count excludes the new sign here, so the mean step comes from the accepted signs only.
    // With signs at 100 and 120 the mean is 20: a third at 149 is kept, one at 150 is dropped as
    // too far away.
    c.count = i;
    const int mean = MeanStep(c);
    if (Empty(r) || c.signs[i].x - c.signs[i - 1].x >= (3 * mean + 1) / 2) {
      c.signs[i] = CRecogBox{};
      return;
    }
    c.count = i + 1;
    range.x = b.x + b.width + 2;
  }
}

// Looks for a stem of the first sharp, then the nearest match for the second, and starts a row
// only if their distance, stem likeness, surroundings and both classifications agree. A rejected
// pair leaves n unchanged, so its slot is used again.
int SharpSignatureRecognizer::RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates,
                                               int n) {
  ColumnProfile profiles[7];
  int p[7] = {};
  BuildProfiles(profiles);
  GetPositions(p);
  const int s = Spacing(stave);
  // With s = 20 the second sharp must lie 15 to 30 columns after the first.
  const int far = (3 * s + 1) / 2, near = (3 * s + 2) / 4;
  const int rightX = RightX(stave);
  const int end = rightX - 10;  // last column of the range
  SignRange range{LeftX(stave) + 10, 0};
  range.width = rightX - range.x - 9;
  int e = ScanProfile(stave, range, profiles[0]);
  while (e != -1) {
    int next = e + 2;
    const int f = RefineX(stave, e, p[0]);
    int g = 0;
    bool ok = false;
    if (f + 2 <= end) {
      const SignRange r2{f + 2, rightX - (f + 2) - 9};
      const int e2 = ScanProfile(stave, r2, profiles[1]);
      if (e2 != -1) {
        g = RefineX(stave, e2, p[1]);
        ok = !(g > f + far || g - f < near);
      }
    }
    if (ok) {
      // Once the distance fits, the search goes on behind the second stem even if a later test
      // rejects the pair.
      next = g + 2;
      if (n >= page_.capacity) return n;
      KeySignatureCandidate& c = candidates[n];
      c.Init(stave.index, 0, KeySignatureCandidate::kSharps);
      InitCandidate(c);
      StrokePair first, second;
      if (MakeStemBoxes(stave, f, p[0], first.left, first.right) &&
          MakeStemBoxes(stave, g, p[1], second.left, second.right) && StemsAlike(first.left, first.right) &&
          StemsAlike(second.left, second.right) && AcceptCandidate(stave, first, second)) {
        const CRecogBox b0 = ConfirmSharp(first.left, first.right, p[0], stave);
        const CRecogBox b1 = Empty(b0) ? CRecogBox{} : ConfirmSharp(second.left, second.right, p[1], stave);
        if (!Empty(b0) && !Empty(b1)) {
          c.signs[0] = b0;
          c.signs[1] = b1;
          c.count = 2;
          ExtendSharps(stave, first.left, second, c, profiles, p);
          const CRecogBox& last = c.signs[c.count - 1];
          next = last.x + last.width + 4;
          ++n;
        }
      }
    }
    // Refinement may have moved the stems left, so the next start is forced past the last hit to
    // keep the loop advancing.
    next = std::max(next, e + 1);
    range = {next, rightX - next - 9};
    e = ScanProfile(stave, range, profiles[0]);
  }
  return n;
}

// ---- treble and bass sharps ----

void TrebleSharpSignatureRecognizer::InitCandidate(KeySignatureCandidate& c) {
  c.clefTable = 0;
  c.kind = KeySignatureCandidate::kSharps;
  c.count = 2;
}

void TrebleSharpSignatureRecognizer::GetPositions(int* p) {
  static constexpr int kPositions[7] = {0, 3, -1, 2, 5, 1, 4};
  std::copy_n(kPositions, 7, p);
}

namespace {

struct RuleText {
  int position, threshold;
  bool black;
};

// The order of the rules has no effect on the result, as ScanProfile sorts them itself. The
// profile's centre is not set here; the sharp search takes its centres from GetPositions.
void Fill(ColumnProfile& profile, std::initializer_list<RuleText> rules) {
  for (const RuleText& r : rules) profile.Add(r.position, r.threshold, r.black);
}

constexpr bool B = true, W = false;

}  // namespace

// Entry i describes a stem of the sign at entry i of GetPositions, in thousandths of black. For
// the first sign, the windows around -1 and 1 must be at least 750 black, while those around -3, 3
// and 5 may hold at most 600, 900 and 300.
void TrebleSharpSignatureRecognizer::BuildProfiles(ColumnProfile* p) {
  Fill(p[0], {{-3, 600, W}, {-1, 750, B}, {1, 750, B}, {3, 900, W}, {5, 300, W}});
  Fill(p[1], {{-1, 400, W}, {1, 400, B}, {3, 700, B}, {5, 400, B}, {7, 400, W}});
  Fill(p[2], {{-3, 300, B}, {-1, 600, B}, {1, 500, B}, {3, 500, W}, {5, 400, W}, {7, 400, W}});
  Fill(p[3], {{-1, 600, W}, {1, 700, B}, {3, 700, B}, {5, 900, W}, {7, 400, W}});
  Fill(p[4], {{-1, 300, W}, {1, 600, W}, {3, 450, B}, {5, 600, B}, {7, 450, B}, {9, 400, W}});
  Fill(p[5], {{-1, 400, B}, {1, 600, B}, {3, 400, B}, {5, 400, W}, {7, 400, W}});
  Fill(p[6], {{-1, 400, W}, {1, 900, W}, {3, 500, B}, {5, 500, B}, {7, 900, W}});
}

bool TrebleSharpSignatureRecognizer::AcceptCandidate(const KeySignStave& stave, const StrokePair& first,
                                                     const StrokePair& second) {
  // A sign centred on 3 reaches down to 6, so the window from 6 to 8 lies just below it. Ink there
  // across the pair points to something taller than two sharps.
  return IsLightBetween(stave, {first.left, second.right}, 7, 600, 0);
}

void BassSharpSignatureRecognizer::InitCandidate(KeySignatureCandidate& c) {
  c.clefTable = 1;
  c.kind = KeySignatureCandidate::kSharps;
  c.count = 2;
}

void BassSharpSignatureRecognizer::GetPositions(int* p) {
  // The fifth to seventh signs' boxes lie around position 0.
  static constexpr int kPositions[7] = {2, 5, 1, 4, 0, 0, 0};
  std::copy_n(kPositions, 7, p);
}

void BassSharpSignatureRecognizer::BuildProfiles(ColumnProfile* p) {
  Fill(p[0], {{-1, 400, W}, {1, 750, B}, {3, 750, B}, {5, 900, W}, {7, 400, W}});
  Fill(p[1], {{-1, 300, W}, {1, 400, W}, {3, 500, B}, {5, 750, B}, {7, 500, B}, {9, 300, W}});
  Fill(p[2], {{-1, 300, B}, {1, 700, B}, {3, 400, B}, {5, 400, W}, {7, 350, W}});
  Fill(p[3], {{-1, 400, W}, {1, 900, W}, {3, 700, B}, {5, 700, B}, {7, 900, W}});
  for (int i = 4; i < 7; ++i)
    Fill(p[i], {{-1, 400, W}, {1, 400, W}, {3, 400, B}, {5, 750, B}, {7, 450, B}, {9, 300, W}});
}

bool BassSharpSignatureRecognizer::AcceptCandidate(const KeySignStave& stave, const StrokePair& first,
                                                   const StrokePair& second) {
  // The first sign is tested below its reach and the second above it; the margin of 2 keeps the
  // second sign's own stems out of the test.
  return IsLightBetween(stave, first, 7, 600, 0) && IsLightBetween(stave, second, 1, 500, 2);
}

// ---- C-clef sharps ----

void CClefSharpSignatureRecognizer::BuildStrokeProfile(int p, ColumnProfile& profile) {
  profile.centre = p;
  if (p % 2 == 0) {
    profile.Add(p - 1, 600, true);
    profile.Add(p + 1, 600, true);
    for (int j = -1; j <= 9; j += 2)
      if (std::abs(j - p) > 4) profile.Add(j, 350, false);
  } else {
    profile.Add(p, 750, true);
    for (int j = -1; j <= 9; j += 2) {
      if (std::abs(j - p) == 4) profile.Add(j, 400, false);
      else if (std::abs(j - p) > 4) profile.Add(j, 350, false);
    }
  }
}

// The four stems together must hold at least as much black in their own rows as in the same rows
// moved one position up or down. This rejects strokes centred on a neighbouring position; a tie
// passes.
bool CClefSharpSignatureRecognizer::PairShapeFits(const KeySignStave& stave, const StrokePair& first,
                                                  const StrokePair& second) {
  long long t0 = 0, t1 = 0, t2 = 0;
  const StrokePair* pairs[2] = {&first, &second};
  for (int k = 0; k < 2; ++k) {
    const StrokePair& pr = *pairs[k];
    const int p = table_[k];
    const CStaveLineSet lines = LinesAt(stave, (pr.left.x + pr.right.x) / 2);
    for (const CRecogBox* b : {&pr.left, &pr.right}) {
      t0 += StripBlack(b->x, lines.GetPositionY(p - 3), b->x + 2, lines.GetPositionY(p + 3) + 1);
      t1 += StripBlack(b->x, lines.GetPositionY(p - 4), b->x + 2, lines.GetPositionY(p + 2) + 1);
      t2 += StripBlack(b->x, lines.GetPositionY(p - 2), b->x + 2, lines.GetPositionY(p + 4) + 1);
    }
  }
  return t0 >= t1 && t0 >= t2;
}

// The first two positions select the test, which looks beyond the reach of each sign on the side
// facing the other. Any other start is refused, so a table filled with -1 yields no rows.
bool CClefSharpSignatureRecognizer::AcceptCandidate(const KeySignStave& stave, const StrokePair& first,
                                                    const StrokePair& second) {
  if (!table_) return false;
  const int a = table_[0], b = table_[1];
  if (a == 6 && b == 2) return IsLightBetween(stave, first, 1, 600, 2) && IsLightBetween(stave, second, 7, 600, 2);
  if (a == 1 && b == 4) return IsLightBetween(stave, first, 7, 600, 0) && IsLightBetween(stave, second, -1, 600, 0);
  if (a == 5 && b == 1) return IsLightBetween(stave, first, -1, 600, 0) && IsLightBetween(stave, second, 7, 600, 0);
  return false;
}

int CClefSharpSignatureRecognizer::FindFirst(const KeySignStave& stave, int x, KeySignatureCandidate& c) {
  if (!table_) return -1;
  const int s = Spacing(stave);
  ColumnProfile q0, q1;
  BuildStrokeProfile(table_[0], q0);
  BuildStrokeProfile(table_[1], q1);
  int prev = -1;
  for (;;) {
    StrokePair first;
    if (!NextStrokePair(stave, x, prev, q0, q0, first)) return -1;
    // A lone stroke is passed over; NextStrokePair has already moved x beyond it.
    if (Empty(first.right)) continue;
    const StrokePair second =
        FindStrokePair(stave, {first.right.x + first.right.width, (3 * s + 1) / 2}, q1, q1);
    if (Empty(second.left) || Empty(second.right) || !PairShapeFits(stave, first, second) ||
        !StemsAlike(first.left, first.right) || !StemsAlike(second.left, second.right) ||
        !AcceptCandidate(stave, first, second))
      continue;
    const CRecogBox b0 = ConfirmSharp(first.left, first.right, table_[0], stave);
    if (Empty(b0)) continue;
    const CRecogBox b1 = ConfirmSharp(second.left, second.right, table_[1], stave);
    if (Empty(b1)) continue;
    c.signs[0] = b0;
    c.signs[1] = b1;
    c.count = 2;
    return second.right.x + second.right.width;
  }
}

// Stops at the first position where no pair is found or confirmed, so the row has no gaps. The
// table must still be set, as it is read without a check.
void CClefSharpSignatureRecognizer::FindRest(const KeySignStave& stave, KeySignatureCandidate& c) {
  const int s = Spacing(stave);
  const int b = (2 * s + 2) / 5;
  for (int i = 2; i < KeySignatureCandidate::kMaxSigns; ++i) {
    const CRecogBox& prev = c.signs[i - 1];
    ColumnProfile q;
    BuildStrokeProfile(table_[i], q);
    const StrokePair pair = FindStrokePair(stave, {prev.x + prev.width - b - 1, s}, q, q);
    if (Empty(pair.left) || Empty(pair.right)) return;
    const CRecogBox r = ConfirmSharp(pair.left, pair.right, table_[i], stave);
    if (Empty(r)) return;
    if (c.count < KeySignatureCandidate::kMaxSigns) c.signs[c.count++] = r;
  }
}

int CClefSharpSignatureRecognizer::RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates,
                                                    int n) {
  for (const int table : {2, 3, 4, 5}) {
    int positions[7] = {};
    GetKeySignaturePositions(false, table, positions);
    // The pointer refers to an array local to this pass, so it is cleared at the end of the pass.
    // Each table searches the whole stave again, and the same signs may give several rows, which
    // the page-wide overlap step resolves.
    table_ = positions;
    int x = LeftX(stave) + 10;
    while (n < page_.capacity) {
      KeySignatureCandidate& c = candidates[n];
      c.Init(stave.index, 2, KeySignatureCandidate::kSharps);
      c.count = 2;
      if (FindFirst(stave, x, c) == -1) break;
      FindRest(stave, c);
      ++n;
      const CRecogBox& last = c.signs[c.count - 1];
      x = std::max(x + 1, last.x + last.width - 1);
    }
    table_ = nullptr;
  }
  return n;
}

}  // namespace cant::recog
