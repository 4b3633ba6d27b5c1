/*
 * Finds the clef at the start of a stave and the clef changes further along it. Counts of black
 * pixels per column propose spans of columns, the scorer rates them, and CClefCandidateKeeper
 * either keeps the best one (start clef) or holds one pending and commits it to the claimed boxes
 * and the clef list (changes). Treble and bass clefs are then checked for a small 8 above or
 * below. The searches share the caller's profile buffer and overwrite it, so its counts must be
 * renewed between them.
 */
#include "recog/clefs/ClefRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMgr.h"
#include "recog/stave/RunLists.h"

namespace cant::recog {

namespace {

bool OverlapHorizontally(const ShortRect& a, const ShortRect& b) {
  return !IsShortRectEmpty(a) && !IsShortRectEmpty(b) && a.left < b.right && b.left < a.right;
}

ShortRect Box(int left, int top, int right, int bottom) {
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  return r;
}

}  // namespace

// A start clef search keeps one best box, the earlier one on a tie. In a change search, a score
// above the threshold competes with the pending box if the two share columns, the later one
// winning a tie; otherwise the pending box is committed and replaced.
void CClefCandidateKeeper::Offer(const ShortRect& box, double score, int cCode) {
  if (!change_) {
    if (score > bestScore_) {
      bestScore_ = score;
      best_ = box;
      if (bestCode_) *bestCode_ = cCode;
    }
    return;
  }
  if (score <= kChangeThreshold) return;
  // The box is remembered before it competes with the pending one, so a later pass also skips
  // columns where a candidate lost.
  if (remember_ && remembered_ < kMaxRemembered) memory_[remembered_++] = box;
  if (dropRemembered_)
    for (int i = 0; i < remembered_; ++i)
      if (OverlapHorizontally(box, memory_[i])) return;
  if (hasPending_ && OverlapHorizontally(box, pending_)) {
    if (score >= pendingScore_) Pend(box, score, cCode);
    return;
  }
  Commit();
  Pend(box, score, cCode);
}

// Must follow the last offer, or the final pending clef is lost. A repeated call does nothing,
// because the pending flag is cleared first.
void CClefCandidateKeeper::Commit() {
  if (!hasPending_) return;
  hasPending_ = false;
  if (claimed_) InsertClaimedRect(pending_, claimed_);
  int code = changeCode_ + pendingCode_;
  if (octaves_) code = octaves_->WithOctaveMark(pending_, code);
  if (clefs_)
    clefs_->AddValueItem(staveIndex_, CRect(pending_.left, pending_.top, pending_.right, pending_.bottom), code);
}

void CClefCandidateKeeper::Pend(const ShortRect& box, double score, int cCode) {
  hasPending_ = true;
  pending_ = box;
  pendingScore_ = score;
  pendingCode_ = cCode;
}

// Percussion is the answer when all three scores miss their thresholds; a tie goes to treble, then
// bass. None is still possible: with t 0.65, b 0.66 and c 0.5, treble passes its threshold but
// loses to b, which does not exceed 0.66.
int CClefRecognizer::ChooseStartClef(double t, double b, double c) {
  if (t <= 0.64 && b <= 0.66 && c <= 0.55) return kClefPercussion;
  if (t > 0.64 && t >= b && t >= c) return kClefTreble;
  if (b > 0.66 && b >= c) return kClefBass;
  if (c > 0.55) return kClefCCentred;
  return kClefNone;
}

// Returns the width counted, or 0 when the region is empty or wider than the buffer, which then
// keeps its old contents. out[i] belongs to column region.left + i.
int CClefRecognizer::Profile(const ShortRect& region, std::span<int16_t> out, int* minimum) const {
  const int w = region.right - region.left;
  if (w <= 0 || static_cast<size_t>(w) > out.size()) {
    if (minimum) *minimum = 0;
    return 0;
  }
  std::fill(out.begin(), out.begin() + w, int16_t{0});
  int mn = 0, mx = 0, mean = 0;
  runs_.ColumnBlackCounts(region, &mn, &mx, &mean, out.data(), nullptr);
  if (minimum) *minimum = mn;
  return w;
}

// On a slanting stave the rows are interpolated at the candidate's first column. With H 80, tops
// 100 and 120 over 200 columns and start 50, the difference 20 exceeds 10 and top becomes 100 + 20
// * 50 / 200 = 105.
void CClefRecognizer::CandidateRows(const ClefLineRecord& left, const ClefLineRecord& right, const ShortRect& region,
                                    int H, int start, int& top, int& bottom) const {
  const int W = region.right - region.left;
  if (std::abs(right.top - left.top) > H / 8 && W > 0) {
    top = left.top + (right.top - left.top) * start / W;
    bottom = left.bottom + (right.bottom - left.bottom) * start / W;
  } else {
    top = region.top;
    bottom = region.bottom;
  }
}

// ---- start clef ----

int CClefRecognizer::RecognizeStartClef(ShortRect& clefBox, const ClefWorkBuffers& buffers, int staveIndex) const {
  CStaveLineSet lines;
  lines.x = stave_.left;
  CStaveLineSet::Interpolate(lines, stave_);
  const int L = stave_.left;
  const int T = lines.lineCount > 0 ? lines.lineY[0] : 0;
  const int B = lines.lineCount > 0 ? lines.lineY[lines.lineCount - 1] : 0;
  const int H = B - T;
  clefBox = ShortRect{};
  if (H <= 0) return kClefNone;
  ShortRect region = Box(std::max(0, L - (H + 2) / 4), T, std::min(L + 9 * H / 8, pageWidth_ - 1), B);
  int m = 0;
  int width = Profile(region, buffers.profile, &m);

  // A barline or brace at the stave start is skipped.
  if (width > 1) {
    const int h8 = (H + 4) / 8;
    int first = -1, empty = 0;
    // `first` ends as the first heavy column after the last gap that counts. With H 80, heavy
    // means over 10 pixels, and two nearly blank columns in a row make a gap; from column 27 on it
    // takes five, so a thin break inside a clef does not cut it.
    for (int i = 0; i <= width - 2; ++i) {
      const int count = buffers.profile[i];
      if (count > h8 && first < 0) first = i;
      if (count > 1) {
        empty = 0;
      } else if (++empty > 1 && !(empty < (H + 8) / 16 && i >= (H + 2) / 3)) {
        first = -1;
      }
    }
    if (first > 0) {
      region.left = static_cast<int16_t>(region.left + first);
      width = Profile(region, buffers.profile, &m);
    }
  }
  const ClefLineRecord line{region.left, region.top, region.right, region.bottom};

  ShortRect bass, treble, cClef;
  double b = -1.0, t = -1.0, c = -1.0;
  int cCode = 0;
  FindBassClefs(false, staveIndex, line, line, region, H, buffers, bass, b);
  // The bass search has smoothed the counts in place, and the treble search leaves those of the
  // stave's lower part, hence a fresh count after each.
  Profile(region, buffers.profile);
  FindTrebleClefs(false, staveIndex, line, line, region, m, buffers, treble, t);
  Profile(region, buffers.profile);
  FindCClefs(false, staveIndex, line, line, region, m, buffers, cClef, c, cCode);

  int code = ChooseStartClef(t, b, c);
  if (code == kClefPercussion) {
    ShortRect pair;
    double score = 0;
    // Relies on FindCClefs having run last: the profile then holds the counts of the stave's
    // middle half. For H 80 that band is 40 rows, so a bar filling it lies between the 36 and 44
    // pixels that count as thick.
    ScorePercussionClef(region, buffers.profile.data(), pair, score);
    if (score > 0) clefBox = pair;
    else code = kClefNone;
  } else if (code == kClefTreble) {
    clefBox = treble;
  } else if (code == kClefBass) {
    clefBox = bass;
  } else if (code == kClefCCentred) {
    code = cCode;
    clefBox = cClef;
  }
  if ((code == kClefTreble || code == kClefBass) && clefBox.right > clefBox.left) {
    const int octave = FindOctaveMark(clefBox, T, B, code == kClefBass);
    if (octave != 0)
      code = code == kClefTreble ? (octave > 0 ? kClefTrebleOctaveUp : kClefTrebleOctaveDown)
                                 : (octave > 0 ? kClefBassOctaveUp : kClefBassOctaveDown);
  }
  if (code != kClefNone && clefBox.left < L) clefBox.left = static_cast<int16_t>(L);
  return code;
}

// Returns +1 for an 8 above the clef, -1 for one below and 0 for none. The 8 is recognised by its
// two enclosed white eyes. s is one space of a five-line stave; under 4 pixels the search is not
// tried.
int CClefRecognizer::FindOctaveMark(const ShortRect& clef, int staveTop, int staveBottom, bool bass, bool small) const {
  const int s = (staveBottom - staveTop) / 4;
  if (s < 4) return 0;
  const int x0 = std::max(0, clef.left - s / 2), x1 = std::min(pageWidth_, clef.right + s / 2);
  const int w = x1 - x0;
  if (w <= 0) return 0;
  std::vector<uint8_t> ink;
  std::vector<int> region, fill;
  struct Hole {
    int left, top, right, bottom;  // inclusive
  };
  std::vector<Hole> holes;
  static const int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  // Each side in turn, a window reaching four spaces off the stave. The 8 of a
  // treble clef stands clear of the stave; that of a bass clef may touch the
  // outer line (over the clef) or sit in the lowest space (under it), where a
  // bass clef has no loop of its own. A small 8 may be engraved with a hairline
  // gap in a bowl: a second look widens every run of ink by a pixel each way.
  for (int attempt = 0; attempt < 2; ++attempt)
    for (const int side : {-1, +1}) {
      int y0, y1;
      if (side < 0) {
        // With s 20, a treble window starts 6 rows under the bottom line, a bass window 20 rows
        // above it, or 40 for a small clef.
        y0 = bass ? staveBottom - (small ? 2 : 1) * s : staveBottom + s / 3;
        y1 = staveBottom + 4 * s;
      } else {
        y0 = staveTop - 4 * s;
        y1 = bass ? staveTop + s / 3 : staveTop - s / 3;
      }
      y0 = std::max(0, y0);
      y1 = std::min(pageHeight_, y1);
      const int h = y1 - y0;
      if (h < s) continue;
      ink.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
      const RecogRunTable& rows = runs_.Rows();
      for (int y = y0; y < y1; ++y) {
        const uint16_t* rec = rows.Record(y);
        if (!rec) continue;
        const int n = RecogRunTable::BoundaryCount(rec);
        const uint16_t* b = RecogRunTable::Boundaries(rec);
        // Boundaries come in pairs: a run's first column and one past its last. On the second
        // attempt a run ending at 14 and one starting at 16 both reach 15, which closes the gap.
        for (int k = 0; k + 1 < n; k += 2)
          for (int x = std::max<int>(b[k] - attempt, x0); x < std::min<int>(b[k + 1] + attempt, x1); ++x)
            ink[static_cast<size_t>((y - y0) * w + (x - x0))] = 1;
      }
      // The holes: white areas (four-connected) the window's edge does not
      // reach, the size of the eyes of a digit.
      holes.clear();
      region.assign(ink.size(), 0);
      for (size_t start = 0; start < ink.size(); ++start) {
        if (ink[start] || region[start]) continue;
        region[start] = 1;
        fill.assign(1, static_cast<int>(start));
        bool open = false;
        Hole hole{w, h, -1, -1};
        // `fill` grows while it is walked, so it is indexed. An area that reaches the edge is
        // still filled to its end; otherwise its remaining pixels could start a new area and pass
        // for a hole.
        for (size_t f = 0; f < fill.size(); ++f) {
          const int px = fill[f] % w, py = fill[f] / w;
          hole = {std::min(hole.left, px), std::min(hole.top, py), std::max(hole.right, px), std::max(hole.bottom, py)};
          if (px == 0 || py == 0 || px == w - 1 || py == h - 1) open = true;
          for (const auto& d : kSteps) {
            const int nx = px + d[0], ny = py + d[1];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t m = static_cast<size_t>(ny * w + nx);
            if (!ink[m] && !region[m]) {
              region[m] = 1;
              fill.push_back(static_cast<int>(m));
            }
          }
        }
        const int hw = hole.right + 1 - hole.left, hh = hole.bottom + 1 - hole.top;
        const int least = std::max(2, s / 6);  // smaller: a speck of paper inside a stroke
        // With s 20, a hole is 3 to 13 rows high and 3 to 15 columns wide.
        if (!open && hh >= least && hw >= least && 5 * hh <= 3 * s + 5 && 10 * hw <= 7 * s + 10) holes.push_back(hole);
      }
      // An 8: two such holes one over the other, about half a space apart,
      // under or over the clef.
      for (const Hole& upper : holes)
        for (const Hole& lower : holes) {
          if (lower.top <= upper.bottom) continue;
          const int ux = upper.left + upper.right, lx = lower.left + lower.right;  // doubled centres
          const int uy = upper.top + upper.bottom, ly = lower.top + lower.bottom;
          // The differences are of doubled centres: with s 20 the eyes may be 5 columns out of
          // line, and their centres must be 4 to 18 rows apart.
          if (std::abs(ux - lx) > std::max(4, s / 2)) continue;
          if (5 * (ly - uy) < 2 * s || 10 * (ly - uy) > 18 * s) continue;
          const int centre = x0 + (ux + lx) / 4;
          if (4 * centre < 4 * clef.left - s || 4 * centre > 4 * clef.right + s) continue;
          // The 8 is engraved against its clef: past the stroke over (under) its eye nearer
          // the stave, no band of white as much as three quarters of a space lies across its
          // columns before the clef (or the stave's outer line). An 8 further off belongs to
          // the clef of the stave over or under this one.
          const int near = side < 0 ? y0 + upper.top - 1 : y0 + lower.bottom + 1;
          if (WhiteRowsTowards(near, side < 0 ? staveBottom : staveTop, centre - s / 3, centre + s / 3 + 1) >=
              (3 * s + 3) / 4)
            continue;
          return side;
        }
    }
  return 0;
}

// Returns the height of the first white band met from row `from` to row `to`, both included. Ink
// at the start is walked over first: two inked rows, four white ones and an inked one give 4. Rows
// off the page or without a record count as white.
int CClefRecognizer::WhiteRowsTowards(int from, int to, int x0, int x1) const {
  x0 = std::max(0, x0);
  x1 = std::min(pageWidth_, x1);
  if (x1 <= x0) return 0;
  const RecogRunTable& rows = runs_.Rows();
  const int step = to >= from ? 1 : -1;
  int white = 0;
  bool leaving = true;  // still on the ink the walk starts on
  for (int y = from; y != to + step; y += step) {
    bool ink = false;
    if (const uint16_t* rec = y >= 0 && y < pageHeight_ ? rows.Record(y) : nullptr) {
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      for (int k = 0; k + 1 < n && !ink; k += 2) ink = b[k] < x1 && b[k + 1] > x0;
    }
    if (ink && !leaving) break;
    if (!ink) {
      leaving = false;
      ++white;
    }
  }
  return white;
}

// The change flag is masked off to compare the plain clef and put back on the result. Codes other
// than plain treble or bass pass through unchanged. The stave lines are taken at the clef's middle
// column, so a slanting stave is measured where the clef stands.
int CClefRecognizer::WithOctaveMark(const ShortRect& clef, int code) const {
  const int change = code & kClefChange, plain = code & ~kClefChange;
  if ((plain != kClefTreble && plain != kClefBass) || clef.right <= clef.left) return code;
  CStaveLineSet lines;
  lines.x = (clef.left + clef.right) / 2;
  CStaveLineSet::Interpolate(lines, stave_);
  if (lines.lineCount < 2) return code;
  const int octave =
      FindOctaveMark(clef, lines.lineY[0], lines.lineY[lines.lineCount - 1], plain == kClefBass, change != 0);
  if (octave == 0) return code;
  if (plain == kClefTreble) return change | (octave > 0 ? kClefTrebleOctaveUp : kClefTrebleOctaveDown);
  return change | (octave > 0 ? kClefBassOctaveUp : kClefBassOctaveDown);
}

// Looks for two upright bars reaching from a quarter to three quarters of the stave's height. P
// must hold the counts of the stave's middle half, starting at region.left. `pair` has a meaning
// only when the score is above 0.
void CClefRecognizer::ScorePercussionClef(const ShortRect& region, const int16_t* P, ShortRect& pair,
                                          double& score) const {
  const int y0 = region.top, H = region.bottom - region.top, W = region.right - region.left;
  const int a = H / 4;
  score = 0;
  // With a 20, the black run must start between y0 + 10 and y0 + 24 and end between y0 + 56 and y0
  // + 70, so a barline starting at the top line fails.
  const auto passes = [&](int column) {
    int s = y0 + a, e = s;
    if (runs_.GetColumnRunAt(region.left + column, s, e) != 0) return false;
    const int last = e - 1;
    return y0 + a - 0.5 * a < s && s < y0 + a + 0.2 * a && y0 + 3 * a - 0.2 * a < last && last < y0 + 3 * a + 0.5 * a;
  };
  const auto thick = [&](int i) { return 1.8 * a < P[i] && P[i] < 2.2 * a; };
  int q = -a;
  for (int i = 0; i < W; ++i) {
    if (!thick(i)) continue;
    // q is the last thick column seen. With a 20, another one up to 8 columns on belongs to the
    // same bar, one 9 to 19 columns on opens a second bar, and one further off starts afresh.
    if (i - q <= 0.4 * a) {
      q = i;
    } else if (i - q < a) {
      if (passes(i)) score = 0.5;
      if (passes(q)) score += 0.5;
      pair = Box(region.left + q, y0 + a, region.left + i, y0 + 3 * a);
      if (score > 0) q = i;
    } else {
      q = i;
    }
  }
  if (score >= 1 || W <= 0) return;
  // Heavy bars a narrow gap apart, closer than the bridge over a broken bar
  // above: two bars when only the stave lines' ink lies between them. The
  // pair's box then covers both bars (also where the pass above only paired a
  // barline at the stave start with the first bar).
  const int lineInk = *std::min_element(P, P + W);
  int first = -1, end = -1;  // the current bar: its first column and one past its last
  // Take a 20 and thick columns 10 to 13 and 18 to 21: the pass above took the step of 5 for one
  // bar. Here the first bar ends at 14, the gap of 4 holds line ink only, and the pair spans
  // columns 10 to 21.
  for (int i = 0; i <= W; ++i) {
    if (i < W && thick(i)) {
      if (first < 0) first = i;
      end = i + 1;
      continue;
    }
    if (i < W && P[i] > lineInk + 1 && first >= 0 && i - end <= 0.4 * a) continue;
    if (first < 0) continue;
    // A bar ended at `end`; look for the next one within a space.
    int next = end;
    while (next < W && !thick(next) && P[next] <= lineInk + 1) ++next;
    if (next > end && next < W && next - end < a && passes(end - 1) && passes(next)) {
      int last = next;
      while (last + 1 < W && thick(last + 1)) ++last;
      if (end - first <= a && last + 1 - next <= a) {
        score = 1;
        pair = Box(region.left + first, y0 + a, region.left + last + 1, y0 + 3 * a);
        return;
      }
    }
    first = -1;
  }
}

// ---- clef changes ----

int CClefRecognizer::GetClefChangeZone(int leftX, int rightX, ClefLineRecord& left, ClefLineRecord& right) const {
  leftX = std::max(0, leftX);
  rightX = std::min(rightX, pageWidth_);
  const auto at = [&](int x, ClefLineRecord& r) {
    CStaveLineSet lines;
    lines.x = x;
    CStaveLineSet::Interpolate(lines, stave_);
    const int n = std::max(1, lines.lineCount);
    r.left = leftX;
    r.right = rightX;
    r.top = std::max(0, lines.lineY[0]);
    r.bottom = std::min(lines.lineY[n - 1], pageHeight_);
  };
  at(leftX, left);
  at(rightX, right);
  // The mean stave height of the two ends plus half of unit_: heights 80 and 80 with unit_ 10 give
  // (10 + 80 + 80 + 1) / 2 = 85. Callers stop on 0 or less.
  return (unit_ + (left.bottom - left.top) + (right.bottom - right.top) + 1) / 2;
}

// The clefs found leave through the keepers; the return value is 0 in every case, and the local
// `best`, `score` and `code` are not read afterwards.
int CClefRecognizer::FindClefChanges(int leftX, int rightX, const ClefWorkBuffers& buffers, int staveIndex) const {
  ClefLineRecord left, right;
  const int H = GetClefChangeZone(leftX, rightX, left, right);
  if (H <= 0) return 0;
  const int top = (left.top + right.top) / 2, bottom = (left.bottom + right.bottom) / 2;
  const int zoneRight = std::min(left.right + 3 * H / 8, pageWidth_ - 1);
  // This first zone, at most H columns wide, serves to find the right edge. The trim must come
  // before zone.left moves to leftX, because its index counts from the present left edge.
  ShortRect zone = Box(std::max(left.left, zoneRight - H), top, zoneRight, bottom);
  int width = Profile(zone, buffers.profile);
  // Trim the right edge back to the last column with more than specks of ink.
  for (int i = width - 1; i >= 0; --i)
    if (buffers.profile[i] > (H + 10) / 20) {
      zone.right = static_cast<int16_t>(zone.left + i);
      break;
    }
  zone.left = static_cast<int16_t>(std::max(0, leftX));
  if (zone.right <= zone.left) return 0;
  ShortRect best;
  double score = -1.0;
  int code = 0, m = 0;
  // Each scorer works in the profile buffer: the zone's profile is counted once and given
  // back to each.
  width = Profile(zone, buffers.profile, &m);
  const std::vector<int16_t> profile(buffers.profile.begin(), buffers.profile.begin() + width);
  const auto restore = [&] { std::copy(profile.begin(), profile.end(), buffers.profile.begin()); };
  FindBassClefs(true, staveIndex, left, right, zone, H, buffers, best, score);
  restore();
  FindTrebleClefs(true, staveIndex, left, right, zone, m, buffers, best, score);
  restore();
  FindCClefs(true, staveIndex, left, right, zone, m, buffers, best, score, code);
  return 0;
}

int CClefRecognizer::FindCClefChanges(int leftX, int rightX, const ClefWorkBuffers& buffers, int staveIndex) const {
  ClefLineRecord left, right;
  if (GetClefChangeZone(leftX, rightX, left, right) <= 0) return 0;
  const ShortRect zone = Box(left.left, (left.top + right.top) / 2, std::min<int>(right.right, pageWidth_ - 1),
                             (left.bottom + right.bottom) / 2);
  if (zone.right <= zone.left || zone.bottom <= zone.top) return 0;
  ShortRect best;
  double score = -1.0;
  int code = 0;
  FindCClefs(true, staveIndex, left, right, zone, 0, buffers, best, score, code);
  return 0;
}

// ---- bass clef search ----

void CClefRecognizer::FindBassClefs(bool change, int staveIndex, const ClefLineRecord& left,
                                    const ClefLineRecord& right, const ShortRect& region, int H,
                                    const ClefWorkBuffers& buffers, ShortRect& best, double& bestScore) const {
  CClefCandidateKeeper keeper(change, staveIndex, kClefChange + kClefBass, clefs_, buffers.claimed, best, bestScore, nullptr);
  keeper.ReadOctaveMarks(this);
  const int W = region.right - region.left;
  if (W <= 0 || static_cast<size_t>(W) > buffers.profile.size()) return;
  int16_t* P = buffers.profile.data();
  // Two passes weigh each column 1-2-1 with its neighbours. They run in place, so P[i - 1] is
  // already smoothed: 0 0 8 0 0 becomes 0 2 5 1 0 after the first pass. The end columns keep their
  // counts.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= W - 2; ++i) P[i] = static_cast<int16_t>((P[i - 1] + 2 * P[i] + P[i + 1] + 2) / 4);

  const auto score = [&](int s, int e) {
    int top = 0, bottom = 0;
    CandidateRows(left, right, region, H, s, top, bottom);
    ShortRect box = Box(region.left + s, top, region.left + e + 1, bottom);
    const double value = scorer_.ScoreBassClef(box, buffers.rows, !change);
    keeper.Offer(box, value, 0);
  };

  int j = 0;
  if (!change) {
    const int limit = std::min(W, (region.bottom - region.top) / 3);
    while (j < limit && P[j] <= (H + 2) / 4) ++j;
  }
  int starts[3] = {}, ends[3] = {}, segments = 0;
  int previousStart = -1;
  // Each round cuts one segment, a hump of ink, out of the profile. `trend` is 1 on a rise, -1 on
  // a fall and 0 on the level; `flat` is where the present level stretch began. On the level S
  // moves along with J, so a segment starts just before its slope. It ends at a new rise after a
  // fall, or once the profile has levelled out again.
  while (j < W) {
    const int scanStart = j;
    int S = j, trend = 0, flat = -1, end = -1, J = j;
    for (; J < W; ++J) {
      const bool rising = J >= 2 && (P[J] >= P[J - 2] + 3 || (J >= 3 && P[J] >= P[J - 3] + 3));
      const bool falling = J >= 2 && (P[J] <= P[J - 2] - 3 || (J >= 3 && P[J] <= P[J - 3] - 3));
      if (rising) {
        if (trend < 0) end = J - 1;
        else {
          trend = 1;
          flat = -1;
        }
      } else if (falling) {
        trend = -1;
        flat = -1;
      } else if ((change ? J : S) - scanStart > 2 || (previousStart >= 0 && P[J] < P[previousStart] + 3)) {
        if (trend == 0) {
          S = J;
          flat = J;
        } else if (trend < 0 && flat >= 0 && J - flat > 2) {
          end = J - 3;
        } else {
          if (flat < 0) flat = J;
          if (J - flat > 2 && 3 * std::abs(P[J] - P[S]) < J - flat) {
            trend = 0;
            S = J;
            flat = J;
          }
        }
      } else if (flat < 0) {
        flat = J;
      }
      if (end >= 0) {
        // With H 80, a segment of 1 to 8 columns is too narrow to stand alone: its end is dropped
        // and the scan goes on.
        if (end + 1 - S < H / 8 - 1 && end + 1 - S > 0) {
          end = -1;
          trend = 0;
          flat = -1;
          continue;
        }
        break;
      }
    }
    if (end < 0) end = W - 1;
    if (end + 1 - S <= 0) break;
    score(S, end);
    // The last three segments close together, and the previous segment with this one.
    starts[segments % 3] = S;
    ends[segments % 3] = end;
    ++segments;
    if (segments >= 3) {
      // The arrays are rings of three: after four segments a, b and c are 1, 2 and 0, oldest
      // first. With H 80, three segments at most 5 columns apart are also scored as one box, since
      // one clef can show as several humps.
      const int a = (segments - 3) % 3, b = (segments - 2) % 3, c = (segments - 1) % 3;
      const int gap = (H + 8) / 16;
      if (starts[b] - ends[a] <= gap && starts[c] - ends[b] <= gap) score(starts[a], end);
    }
    if (segments >= 2 && S - scanStart <= H / 8 + 1) score(starts[(segments - 2) % 3], end);
    previousStart = S;
    if (J >= W) break;
    // Moves on by at least one column, so the loop ends even if the scan stopped where it began.
    j = std::max(J, scanStart + 1);
  }
  keeper.Commit();
}

// ---- treble and C clef searches ----

void CClefRecognizer::FindProfileCandidates(bool change, int staveIndex, const ClefLineRecord& left,
                                            const ClefLineRecord& right, const ShortRect& region,
                                            const ClefWorkBuffers& buffers, int pass, int T, bool cClef,
                                            CClefCandidateKeeper& keeper) const {
  (void)staveIndex, (void)pass;
  const int W = region.right - region.left;
  const int H = region.bottom - region.top;
  const int16_t* P = buffers.profile.data();
  struct Region {
    int start, end;
  };
  // A C clef's thick bar, thin bar and the two strokes of its bowl make four regions in the
  // middle band: its joins reach one region further back than the treble clef's.
  constexpr int kKept = 4;
  Region regions[kKept];
  int count = 0;
  const auto offer = [&](int s, int e) {
    if (e - s < H / 4 || e - s > H) return;
    int top = 0, bottom = 0;
    CandidateRows(left, right, region, H, s, top, bottom);
    ShortRect box = Box(region.left + s, top, region.left + e + 1, bottom);
    if (cClef) {
      // The score must come before the code: the box is built with the rows `top` and `bottom`,
      // and CClefCode measures the box against those same rows, so an unchanged box gives the
      // centred clef.
      const double value = scorer_.ScoreCClef(box, buffers.rows);
      keeper.Offer(box, value, CClefCode(box, top, bottom));
    } else {
      keeper.Offer(box, scorer_.ScoreTrebleClef(box, buffers.rows, !change), 0);
    }
  };
  int x = 1;
  while (x < W) {
    // The next region: columns above T, with shoulders a little below it.
    int first = x;
    while (first < W && P[first] <= T) ++first;
    if (first >= W) break;
    int start = first;
    while (start > x && P[start - 1] > T) --start;
    int last = first, shoulders = 0;
    // Shoulders are columns not above T but over five sixths of it. With T 25, counts of 21 to 25
    // qualify and a run of up to 6 extends the region; a column above T cuts the tally to a
    // quarter.
    for (int i = first + 1; i < W; ++i) {
      if (P[i] > T) {
        shoulders /= 4;
      } else if (6 * P[i] > 5 * T && shoulders + 1 <= T / 4) {
        ++shoulders;
      } else {
        break;
      }
      last = i;
    }
    const Region current{start, last};
    // The region is offered alone, then joined to the one, two and, for C clefs, three before it,
    // as long as the whole spans at most H columns and each gap at most H / 2.
    offer(current.start, current.end);
    if (count >= 1) {
      const Region& previous = regions[(count - 1) % kKept];
      if (current.end - previous.start <= H && current.start - previous.end <= H / 2) {
        offer(previous.start, current.end);
        if (count >= 2) {
          const Region& before = regions[(count - 2) % kKept];
          if (current.end - before.start <= H && previous.start - before.end <= H / 2) {
            offer(before.start, current.end);
            if (cClef && count >= 3) {
              const Region& first = regions[(count - 3) % kKept];
              if (current.end - first.start <= H && before.start - first.end <= H / 2) offer(first.start, current.end);
            }
          }
        }
      }
    }
    regions[count % kKept] = current;
    ++count;
    x = last + 1;
  }
}

// Compares the free rows above and below the glyph. On a stave 80 rows high, a glyph at the top
// line with 30 free rows below differs by 30, which reaches the limit of 20, so it is a high clef.
int CClefRecognizer::CClefCode(const ShortRect& glyph, int staveTop, int staveBottom) const {
  const int above = glyph.top - staveTop, below = staveBottom - glyph.bottom;
  if (std::abs(above - below) >= (staveBottom - staveTop + 2) / 4) return above < below ? kClefCHigh : kClefCLow;
  return kClefCCentred;
}

void CClefRecognizer::FindTrebleClefs(bool change, int staveIndex, const ClefLineRecord& left,
                                      const ClefLineRecord& right, const ShortRect& region, int m,
                                      const ClefWorkBuffers& buffers, ShortRect& best, double& bestScore) const {
  const int W = region.right - region.left, H = region.bottom - region.top;
  if (W <= 0 || H <= 0 || static_cast<size_t>(W) > buffers.profile.size()) return;
  // T is the count a column must exceed to open a region: 25 for H 80. If even the barest column
  // holds m pixels, T is fitted to m: m 10 asks for at least 22, then at most 24 and at most 26,
  // which leaves 24.
  int T = (5 * H + 8) / 16 + (H < 30 ? 1 : 0);
  if (m > 2) {
    T = std::max(T, m + (H + 4) / 7);
    T = std::min(T, (5 * m + 1) / 2 - 1);
    const int o = (H - m) / 6;
    T = std::min(T, m + o + o / 2);
  }
  CClefCandidateKeeper first(change, staveIndex, kClefChange + kClefTreble, clefs_, buffers.claimed, best, bestScore, nullptr);
  first.ReadOctaveMarks(this);
  first.Remember(true);
  FindProfileCandidates(change, staveIndex, left, right, region, buffers, 0, T, false, first);
  first.Commit();

  // Second pass on the lower three eighths of the region.
  const ShortRect lower = Box(region.left, region.top + (5 * H + 4) / 8, region.right, region.bottom);
  int lowMin = 0;
  Profile(lower, buffers.profile, &lowMin);
  // For H 80 and a first T of 24, the lower band of 30 rows gets T 9. If its barest column already
  // holds that much, T goes one above it; otherwise the whole band could merge into one region.
  T = std::max((T - 1) / 2 - 2, (H + 5) / 10 + 1);
  if (lowMin >= T) T = lowMin + 1;
  // The second pass drops candidates over the first pass's accepted ones.
  first.Remember(false);
  first.DropRemembered(true);
  // The profile is the lower band's, but the full region is passed, so the boxes keep the full
  // stave rows and the width limits still follow from H.
  FindProfileCandidates(change, staveIndex, left, right, region, buffers, 1, T, false, first);
  first.Commit();
}

void CClefRecognizer::FindCClefs(bool change, int staveIndex, const ClefLineRecord& left,
                                 const ClefLineRecord& right, const ShortRect& region, int m,
                                 const ClefWorkBuffers& buffers, ShortRect& best, double& bestScore,
                                 int& code) const {
  (void)m;
  const int H = region.bottom - region.top;
  const ShortRect middle =
      Box(region.left, region.top + (H + 2) / 4, region.right, region.bottom - (H + 2) / 4);
  if (Profile(middle, buffers.profile) <= 0) return;
  CClefCandidateKeeper keeper(change, staveIndex, kClefChange, clefs_, buffers.claimed, best, bestScore, &code);
  keeper.Remember(change);
  FindProfileCandidates(change, staveIndex, left, right, region, buffers, 0, (5 * H + 8) / 16, true, keeper);
  keeper.Commit();
  // A start clef search stops here with the middle band's counts in the profile, which
  // ScorePercussionClef then reads.
  if (!change) return;
  // A change's clef is often the smaller glyph; set high or low, its bowls then leave the
  // stave's middle half: the band a space higher and a space lower is searched as well,
  // leaving out what the middle band found.
  keeper.Remember(false);
  keeper.DropRemembered(true);
  // For a region of 80 rows the middle band is rows 20 to 60, so the shifted ones are 0 to 40 and
  // 40 to 80. `region` itself is passed on, so CClefCode still measures against the stave's rows.
  for (const int shift : {-(H + 2) / 4, (H + 2) / 4}) {
    const ShortRect band = Box(region.left, middle.top + shift, region.right, middle.bottom + shift);
    if (Profile(band, buffers.profile) <= 0) continue;
    FindProfileCandidates(change, staveIndex, left, right, region, buffers, 0, (5 * H + 8) / 16, true, keeper);
  }
  // One pending candidate over both bands: the same clef found in each is committed once.
  keeper.Commit();
}

}  // namespace cant::recog
