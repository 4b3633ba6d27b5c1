/*
 * Works out what a stem record carries from the page's black and white runs and from the heads,
 * beam stubs and candidates already stored in it. Candidate boxes become notes in the stem's
 * slots, CheckHeads then thins them to heads that can stand together, and SplitStem or SplitByFill
 * may deal the rest out to two stems. The beam methods read or extend the stubs at the two ends,
 * with a signed line step that leads from one line to the next. The methods hold no state of their
 * own: results go into the records passed in, so stored head counts and rectangles must be current
 * before a call.
 */
#include "recog/stem/StemAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/SlantedBand.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

bool HasBeams(const CLocBeamStub& s) { return s.leftCount >= 1 || s.rightCount >= 1; }
int Centre(const CLocNote& n) { return (n.headRect.top + n.headRect.bottom) / 2; }

// The note slots of a stem are moved by whole-slot copies.
void MoveNote(CLocStem& from, int i, CLocStem& to) {
  // The limit is checked before the copy, so a full target throws with both stems unchanged by
  // this move.
  if (to.noteCount >= kMaxNotesPerStem - 1) throw CLocExc_NoEmptyNote();
  to.notes[to.noteCount] = from.notes[i];
  ++to.noteCount;
  from.RemoveNote(i, false);
}

// Must run before the stem is cut, because the lower part takes its bottom from the whole stroke
// here. The callers then move only stemRect.top, so boundingRect keeps the full stroke.
void PrepareLower(CLocStem& stem, CLocStem& lower) {
  lower.Clear();
  lower.valid = 1;
  lower.copyMark = stem.copyMark;
  lower.boundingRect = stem.stemRect;
  lower.stemRect = stem.stemRect;
}

// The old bottom end, index 1 of the fits, now belongs to the lower part. Zeroing the two counts
// is enough for HasBeams to see no beams at the upper part's new end.
void HandOverLowerEnd(CLocStem& stem, CLocStem& lower) {
  lower.bottomStub = stem.bottomStub;
  stem.bottomStub.leftCount = stem.bottomStub.rightCount = 0;
  lower.segmentFits[1] = stem.segmentFits[1];
  stem.segmentFits[1].Reset();
}

void Finish(CLocStem& stem, CLocStem& lower) {
  stem.UpdateHeadRects();
  lower.UpdateHeadRects();
  stem.stemDown = 0;
  lower.stemDown = 1;
  stem.BuildNoteOrder();
  lower.BuildNoteOrder();
}

}  // namespace

// Beams at the top force an up stem. Otherwise bottom beams, or no head on the left, make it a
// down stem. With heads on both sides the longer free end decides and a tie goes down: 10 rows
// free above and 70 below give a down stem.
void CLocStemAnalysis::UpdateDirection(CLocStem& stem) {
  const bool top = HasBeams(stem.topStub), bottom = HasBeams(stem.bottomStub);
  const int below = stem.stemRect.bottom - stem.headsRect.bottom;
  const int above = stem.headsRect.top - stem.stemRect.top;
  stem.stemDown = !top && ((bottom || stem.leftHeads == 0) || (stem.rightHeads > 0 && below >= above)) ? 1 : 0;
}

// Beams at both ends are enough. Without them the stem needs heads on both sides and 3/8 of the
// stave height free beyond the heads at each end, 15 rows for a height of 40.
bool CLocStemAnalysis::IsSharedStem(const CLocStem& stem, const CLocStaveParams& params) {
  if (stem.noteCount < 2) return false;
  if (HasBeams(stem.topStub) && HasBeams(stem.bottomStub)) return true;
  const int H = params.staveHeight;
  return stem.leftHeads > 0 && stem.rightHeads > 0 && stem.headsRect.top - stem.stemRect.top >= 3 * H / 8 &&
         stem.stemRect.bottom - stem.headsRect.bottom >= 3 * H / 8;
}

// Gives 0 to 2: one point for length, at most one more for head placement. For a stave height of
// 40 the length must exceed 23 rows and the end limit a is 10. Heads 5 rows from the top, 60 rows
// free below and more heads right than left leave T false and earn the second point; so do 60 rows
// above, 3 below and more heads left.
int CLocStemAnalysis::PairScore(const CLocStem& stem, const CLocStaveParams& params, const CLocStem& other) {
  const int H = params.staveHeight;
  const int base = stem.stemRect.Height() > (4 * H + 6) / 7 ? 1 : 0;
  const int a = (H + 2) / 4;
  const int dt = stem.headsRect.top - stem.stemRect.top, db = stem.stemRect.bottom - stem.headsRect.bottom;
  bool T;
  if (a >= dt || db >= a)
    T = dt >= a || a >= db || stem.rightHeads < stem.leftHeads;
  else
    T = stem.leftHeads < stem.rightHeads;
  if (!T) return base + 1;
  CRect meet;
  if (!stem.stemDown && other.stemDown && other.flagCount >= 1 && meet.IntersectRect(other.flagRect, stem.stemRect) &&
      db > a)
    return base + 1;
  return base;
}

// Rows before the first solid one are skipped, a single gap row is ignored, and a gap still open
// at `to` is not reported. Solid rows 10 to 14, gap rows 15 to 17 and a solid row 18 give y1 = 15
// and y2 = 17. Walking upward, y1 is the larger of the two.
bool CLocStemAnalysis::FindGap(const StemPageContext& page, int mode, int from, int to, int left, int right, int& y1,
                               int& y2) {
  if (std::abs(to - from) <= 1 || !page.runs) return false;
  const int step = to > from ? 1 : -1;
  const int middle = (left + right) / 2;
  for (int pass = 0; pass < (mode == 0 ? 2 : 1); ++pass) {
    const auto isGap = [&](int y) {
      int s = left, e = 0;
      const int c = page.RowRunAt(s, e, y);
      // The first pass wants one white run across the whole width. Only mode 0 goes on to the
      // second pass, which asks less: black at the left edge may reach no further than the middle,
      // or white there must pass it.
      if (pass == 0) return c != 0 && s <= left && e > right;
      if (c == 0) return e <= middle;
      return e > middle;
    };
    bool seenSolid = false;
    int runStart = 0, runLen = 0, prev = from;
    for (int y = from; y != to + step; y += step) {
      if (isGap(y)) {
        if (seenSolid) {
          if (runLen == 0) runStart = y;
          ++runLen;
        }
      } else {
        if (runLen >= 2) {
          y1 = runStart;
          y2 = prev;
          return true;
        }
        runLen = 0;
        seenSolid = true;
      }
      prev = y;
    }
  }
  y1 = y2 = -1;
  return false;
}

bool CLocStemAnalysis::GetBeamLine(const CLocStem& stem, int end, int side, int i, int& x, int& y1, int& y2) {
  const CLocBeamStub& s = end ? stem.bottomStub : stem.topStub;
  const int count = side ? s.rightCount : s.leftCount;
  if (i < 0 || i >= count) return false;
  x = side ? stem.stemRect.right : stem.stemRect.left;
  y1 = s.firstLineY + i * s.step;
  y2 = y1 + s.step;
  if (y1 > y2) std::swap(y1, y2);
  return true;
}

bool CLocStemAnalysis::GetBeamBand(const CLocStem& stem, int end, int side, int& x, int& y1, int& y2) {
  const CLocBeamStub& s = end ? stem.bottomStub : stem.topStub;
  const int count = side ? s.rightCount : s.leftCount;
  if (count < 1) return false;
  x = side ? stem.stemRect.right : stem.stemRect.left;
  y1 = s.firstLineY;
  y2 = side ? s.lastRightLineY : s.lastLeftLineY;
  if (y1 > y2) std::swap(y1, y2);
  return true;
}

// Sides 0 takes the left lines, 1 the right ones, other values both. The span is clipped to the
// stem, and an empty box comes back when nothing of it remains.
CRecogBox CLocStemAnalysis::GetBeamCover(const CLocStem& stem, int end, int sides) {
  const CLocBeamStub& s = end ? stem.bottomStub : stem.topStub;
  if (!HasBeams(s)) return CRecogBox{};
  int lo = s.firstLineY, hi = s.firstLineY;
  if (sides != 1 && s.leftCount >= 1) {
    lo = std::min(lo, s.lastLeftLineY);
    hi = std::max(hi, s.lastLeftLineY);
  }
  if (sides != 0 && s.rightCount >= 1) {
    lo = std::min(lo, s.lastRightLineY);
    hi = std::max(hi, s.lastRightLineY);
  }
  lo = std::max(lo, stem.stemRect.top);
  hi = std::min(hi, stem.stemRect.bottom);
  if (hi <= lo) return CRecogBox{};
  return CRecogBox{stem.stemRect.left, lo, stem.stemRect.Width(), hi - lo};
}

// Counts the columns, walking from x along the slope, whose black run at the line is at least 3/4
// of minLength: 6 rows for a minLength of 8. The first column that fails or leaves the page ends
// the count, so 0 means the line fails at x itself.
int CLocStemAnalysis::TraceBeamLine(const StemPageContext& page, int x, int y, int minLength, double slope, int step) {
  if (!page.runs) return 0;
  int n = 0;
  for (int cx = x;; cx += step, ++n) {
    if (cx < 0 || cx >= page.pageWidth) break;
    const int cy = y + static_cast<int>(std::lround(slope * (cx - x)));
    if (cy < 0 || cy >= page.pageHeight) break;
    int s = cy, e = 0;
    if (page.ColumnRunAt(cx, s, e) != 0) break;
    if ((e - s) * 4 < 3 * minLength) break;
  }
  return n;
}

// Runs only while neither side counts more than one line. It first corrects firstLineY, then looks
// for further lines on the sides that already have one, stepping from this end toward the other.
void CLocStemAnalysis::CountEndBeams(CLocStem& stem, StemPageContext& page, int end, const CLocStaveParams& params) {
  CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  if (!((b.leftCount == 1 || b.rightCount == 1) && b.leftCount <= 1 && b.rightCount <= 1) || !page.runs) return;
  const int H = params.staveHeight, s = params.LineSpacing();
  const CRect& r = stem.stemRect;
  const int middle = (r.left + r.right) / 2;
  // The stem's real end: the last row near the end that is white across the stem.
  const int reach = (H + 4) / 8;
  const int dir = end ? -1 : 1;
  const int from = end ? r.bottom - 1 : r.top;
  for (int k = 0; k < reach; ++k) {
    const int y = from + dir * k;
    int x0 = middle, x1 = 0;
    // There is no break, so the innermost white row within the reach wins; without one, firstLineY
    // stays as it was.
    if (page.RowRunAt(x0, x1, y) != 0 && x0 <= r.left && x1 >= r.right) b.firstLineY = y;
  }
  const int step = b.step;
  if (step == 0) return;
  // Keeps the search a line spacing clear of the stem's other end.
  const auto inside = [&](int y) { return end ? y > r.top + s : y < r.bottom - s; };
  const int margin = std::min((H + 3) / 6, s) + 2;
  bool searchLeft = b.leftCount == 1, searchRight = b.rightCount == 1;
  int n = b.firstLineY + step;
  while (inside(n + step) && (searchLeft || searchRight)) {
    bool found[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
      if (!(side ? searchRight : searchLeft)) continue;
      const int xA = side ? r.right : r.left;
      const int xB = side ? std::min(page.pageWidth - 1, r.right + margin) : std::max(0, r.left - margin);
      int yA = n, yB = n + step, yFar = 0;
      if (!FindBeamBand(page, yA, yB, yFar, xA, xB, b.slope) || !inside(yA + step)) continue;
      int& count = side ? b.rightCount : b.leftCount;
      int& last = side ? b.lastRightLineY : b.lastLeftLineY;
      // K is where the next line should start. With one line known, a gap of half a step is
      // assumed; with more, the mean gap so far is used. First line at 100, step 8, two lines and
      // last edge 120 leave 120 - 16 - 100 = 4 rows of gap, so K = 124.
      const int K = count < 2 ? last + (step + 1) / 2 : last + (last - count * step - b.firstLineY) / (count - 1);
      const int as = std::abs(step);
      bool ok = std::abs(yA - K) <= (3 * as + 3) / 5 && std::abs(yFar - (K + step)) < (4 * as + 3) / 5;
      if (!ok) {
        // A band off the expected place still counts if it can be followed outward from the stem
        // for about one and a half solid head widths, 18 columns for a mean of 12.
        const int len = TraceBeamLine(page, xA, yA + (step + 1) / 2, as, b.slope, side ? 1 : -1);
        ok = len >= (3 * params.solidHeadMean + 1) / 2;
      }
      if (!ok) continue;
      ++count;
      last = yA + step;
      found[side] = true;
    }
    // A side that found nothing in this round is not searched again, so its lines are counted
    // without a break.
    searchLeft = found[0];
    searchRight = found[1];
    if (!found[0] && !found[1]) break;
    const int next = found[0] && found[1] ? (b.lastLeftLineY + b.lastRightLineY) / 2
                                          : (found[0] ? b.lastLeftLineY : b.lastRightLineY);
    const int moved = next + (step > 0 ? 2 : -2);
    // The walk must move on in the step's direction, or it would find the same band again.
    if ((step > 0 && moved <= n) || (step < 0 && moved >= n)) break;
    n = moved;
  }
}

// Each solid head not marked as excluded is measured from its outer edge to the far edge of the
// stem, so stem width is included: a head from 38 beside a stem 50 to 53 gives 15. The result is a
// real box, the one nearest the mean width, or an empty box when no head qualifies.
CRecogBox CLocStemAnalysis::GetTypicalHeadBox(const CLocStave& stave) {
  struct Entry {
    int width;
    CRecogBox box;
  };
  std::vector<Entry> entries;
  const auto visit = [&](const CLocStem& st) {
    const int sm = (st.stemRect.left + st.stemRect.right) / 2;
    for (int i = 0; i < st.noteCount && i < kMaxNotesPerStem; ++i) {
      const CLocNote& n = st.notes[i];
      if (!n.solid || n.exclusionMark) continue;
      const CRect& h = n.headRect;
      const int hm = (h.left + h.right) / 2;
      Entry e;
      if (hm < sm) {
        e.width = st.stemRect.right - h.left;
        e.box = CRecogBox{h.left, h.top, e.width, h.Height()};
      } else if (hm > sm) {
        e.width = h.right - st.stemRect.left;
        e.box = CRecogBox{st.stemRect.left, h.top, e.width, h.Height()};
      } else {
        e.width = h.Width();
        e.box = CRecogBox{h.left, h.top, e.width, h.Height()};
      }
      entries.push_back(e);
    }
  };
  for (int i = 0; i < stave.stemCount; ++i) visit(stave.stems[i]);
  for (const CLocStem& st : stave.extraStems) visit(st);
  if (entries.empty()) return CRecogBox{};
  double mean = 0;
  for (const Entry& e : entries) mean += e.width;
  mean /= static_cast<double>(entries.size());
  const Entry* best = &entries[0];
  for (const Entry& e : entries)
    if (std::abs(e.width - mean) < std::abs(best->width - mean)) best = &e;
  return best->box;
}

void CLocStemAnalysis::TakeFirstListHeads(CLocStem& stem, StemPageContext& page, const CLocStaveParams& params,
                                          bool retryShifted) {
  for (int i = 0; i < stem.candidatesA.count; ++i) {
    const CLocNoteCandidate& c = stem.candidatesA.entries[i];
    // Checked before measuring, so a full stem throws even if this candidate would have been no
    // head.
    if (stem.noteCount >= kMaxNotesPerStem - 1) throw CLocExc_NoEmptyNote();
    CLocNote& note = stem.notes[stem.noteCount];
    note.Reset(stem.page);
    note.checkFlag = note.secondFlag = stem.secondPass ? 0 : 1;
    const int side = c.side ? 0 : 1;  // a candidate right of the stem is a head starting at the box
    int found = CLocNoteHead::MeasureHead(note, page, side, c.staffStep, c.rect, params);
    // The second try moves the box three columns away from the stem, with secondFlag cleared.
    if (!found && retryShifted) {
      CRect moved = c.rect;
      moved.OffsetRect(c.side ? 3 : -3, 0);
      note.secondFlag = 0;
      found = CLocNoteHead::MeasureHead(note, page, side, c.staffStep, moved, params);
    }
    if (found) {
      note.key = static_cast<unsigned>(c.staffStep);
      note.accepted = 1;
      ++stem.noteCount;
      if (c.side)
        ++stem.rightHeads;
      else
        ++stem.leftHeads;
    } else {
      // noteCount has not moved, so the next candidate reuses this slot.
      note.Clear();
    }
  }
}

// Asks the net about a square centred on the candidate, 31 pixels wide for a spacing of 10. The
// note is written only on success; a square that leaves the page or another answer returns false
// with it untouched.
bool CLocStemAnalysis::ClassifyCandidate(StemPageContext& page, const CLocNoteCandidate& candidate,
                                         const CLocStaveParams& params, CLocNote& note) {
  const int side = 3 * params.LineSpacing() + 1;
  const int cx = (candidate.rect.left + candidate.rect.right) / 2, cy = (candidate.rect.top + candidate.rect.bottom) / 2;
  const int x = cx - side / 2, y = cy - side / 2;
  if (!page.InPage(x, y, x + side, y + side)) return false;
  const int code = page.AskSolidNotehead(x, y, side, side);
  if (code != kNetHollowHead && code != kNetSolidHead) return false;
  note.accepted = note.classified = 1;
  note.headRect = candidate.rect;
  note.leftOfStem = candidate.side ? 0 : 1;
  note.solid = code == kNetSolidHead ? 1 : 0;
  note.key = static_cast<unsigned>(candidate.staffStep);
  return true;
}

void CLocStemAnalysis::CollectPositions(const CLocStem& stem, std::vector<StemPosition>& table) {
  for (int i = 0; i < stem.candidatesA.count; ++i) {
    const CLocNoteCandidate& c = stem.candidatesA.entries[i];
    // The first candidate at a staff position sets its row; later ones at that position are
    // skipped.
    const bool known = std::any_of(table.begin(), table.end(), [&](const StemPosition& p) { return p.position == c.staffStep; });
    if (known) continue;
    if (table.size() >= 100) return;
    table.push_back({c.staffStep, (c.rect.top + c.rect.bottom) / 2});
  }
}

void CLocStemAnalysis::RemoveCandidate(CLocCandidateList& list, int entry) {
  if (entry < 0 || entry >= list.count) return;
  for (int i = entry; i + 1 < list.count; ++i) list.entries[i] = list.entries[i + 1];
  --list.count;
}

// Direction comes first because the ranking below uses stemDown to break ties. Then duplicates and
// fill conflicts are removed, the remaining heads are accepted best first, and the side counts are
// rebuilt from what stays.
void CLocStemAnalysis::CheckHeads(CLocStem& stem, const CLocStaveParams& params) {
  UpdateDirection(stem);
  for (int i = 0; i < stem.noteCount; ++i) stem.notes[i].accepted = 0;
  // Duplicates at one key.
  bool again = true;
  while (again) {
    again = false;
    for (int i = 0; i < stem.noteCount && !again; ++i) {
      for (int j = i + 1; j < stem.noteCount && !again; ++j) {
        const CLocNote& a = stem.notes[i];
        const CLocNote& b = stem.notes[j];
        // Two heads at one key are settled here only if their fill differs or they are the stem's
        // only two. Of a pair on opposite sides, the right head stays near the stem's top and the
        // left one near its bottom; elsewhere both wait for the acceptance step. Each removal
        // restarts the search, since indexes and the count have changed.
        if (a.key != b.key || (a.solid == b.solid && stem.noteCount != 2)) continue;
        const int h = a.headRect.Height(), c = Centre(a);
        int victim = -1;
        if (c < stem.stemRect.top + h)
          victim = a.leftOfStem ? i : j;
        else if (c > stem.stemRect.bottom - h)
          victim = a.leftOfStem ? j : i;
        if (victim >= 0) {
          stem.RemoveNote(victim, false);
          again = true;
        }
      }
    }
  }
  // A solid head between two hollow ones a step apart on one side: the hollow heads win.
  {
    const int n = stem.noteCount;
    int m = 0;
    for (int i = 0; i < n; ++i) m += stem.notes[i].solid ? 1 : 0;
    if (m <= n - m && n > 2) {
      for (int k = 1; k + 1 < n; ++k) {
        const CLocNote& p = stem.notes[k - 1];
        const CLocNote& q = stem.notes[k];
        const CLocNote& r = stem.notes[k + 1];
        if (q.solid && !p.solid && !r.solid && p.leftOfStem == q.leftOfStem && q.leftOfStem == r.leftOfStem &&
            std::abs(static_cast<int>(q.key) - static_cast<int>(p.key)) == 1 &&
            std::abs(static_cast<int>(r.key) - static_cast<int>(q.key)) == 1) {
          stem.RemoveNotesBySolid(0);
          break;
        }
      }
    }
  }
  // Acceptance in order of quality.
  const int n = stem.noteCount;
  int m = 0;
  for (int i = 0; i < n; ++i) m += stem.notes[i].solid ? 1 : 0;
  std::vector<char> picked(static_cast<size_t>(n), 0);
  // Scores within 0.001 count as equal. Then solid pairs go by key and stem direction, hollow
  // pairs by slot order, and mixed pairs by the commoner fill, solid on a tie. The tolerance makes
  // this order not transitive, so it suits the linear search below but not std::sort.
  const auto better = [&](int a, int b) {  // is note a better than note b
    const CLocNote& x = stem.notes[a];
    const CLocNote& y = stem.notes[b];
    if (std::abs(x.score - y.score) > 0.001) return x.score > y.score;
    if (x.solid && y.solid) return stem.stemDown ? x.key < y.key : x.key > y.key;
    if (!x.solid && !y.solid) return a < b;
    const bool solidWins = m >= n - m;
    return solidWins ? x.solid != 0 : x.solid == 0;
  };
  const int H = params.staveHeight;
  for (int round = 0; round < n; ++round) {
    int best = -1;
    for (int i = 0; i < n; ++i)
      if (!picked[i] && (best < 0 || better(i, best))) best = i;
    if (best < 0) break;
    picked[best] = 1;
    const CLocNote& b = stem.notes[best];
    bool ok = true;
    // Only accepted heads can block. On one side keys must differ by at least 2: keys 4, 5 and 6,
    // ranked in that order, leave 4 and 6. Equal keys on opposite sides need a stem of at least
    // 7/4 stave heights, 70 rows for a height of 40.
    for (int i = 0; i < n && ok; ++i) {
      const CLocNote& o = stem.notes[i];
      if (i == best || !o.accepted) continue;
      const int dk = std::abs(static_cast<int>(o.key) - static_cast<int>(b.key));
      if (o.leftOfStem == b.leftOfStem && dk < 2) ok = false;
      if (o.leftOfStem != b.leftOfStem && dk == 0 && stem.stemRect.Height() < (7 * H + 2) / 4) ok = false;
    }
    if (ok) stem.notes[best].accepted = 1;
  }
  // Runs backward so that a removal does not shift slots still to be visited.
  for (int i = stem.noteCount - 1; i >= 0; --i)
    if (!stem.notes[i].accepted) stem.RemoveNote(i, false);
  m = 0;
  for (int i = 0; i < stem.noteCount; ++i) m += stem.notes[i].solid ? 1 : 0;
  stem.solidHeads = m > 0 ? 1 : 0;
  if (stem.noteCount >= 2 && m > 0 && m < stem.noteCount) {
    int hi = 0, lo = 0;
    for (int i = 1; i < stem.noteCount; ++i) {
      if (stem.notes[i].key > stem.notes[hi].key) hi = i;
      if (stem.notes[i].key < stem.notes[lo].key) lo = i;
    }
    const CLocNote& h = stem.notes[hi];
    const CLocNote& l = stem.notes[lo];
    // With both extreme heads on the right, solid at the highest key and hollow at the lowest, the
    // hollow one goes if it ends near the stem's bottom. For a stem of 70 rows and a head of 10,
    // near means under 20 rows. Removing a hollow head leaves solidHeads valid.
    if (h.solid && !l.solid && !h.leftOfStem && !l.leftOfStem) {
      const int limit = std::min(stem.stemRect.Height() / 2, 2 * l.headRect.Height());
      if (std::abs(stem.stemRect.bottom - l.headRect.bottom) < limit) stem.RemoveNote(lo, false);
    }
  }
  stem.leftHeads = stem.rightHeads = 0;
  for (int i = 0; i < stem.noteCount; ++i) (stem.notes[i].leftOfStem ? stem.leftHeads : stem.rightHeads)++;
}

// Mixed fills are cut by fill. Otherwise a cut row r is chosen, first from two heads at one key,
// then from a white gap among the heads, and last from the head centres alone.
void CLocStemAnalysis::SplitStem(CLocStem& stem, CLocStem& lower, const StemPageContext& page) {
  const int n = stem.noteCount;
  int solid = 0;
  for (int i = 0; i < n; ++i) solid += stem.notes[i].solid ? 1 : 0;
  if (solid > 0 && solid < n) {
    SplitByFill(stem, lower);
    return;
  }
  int r = 0;
  bool repeated = false;
  unsigned repeatedStep = 0;
  for (int j = 0; j < n && !repeated; ++j)
    for (int i = 0; i < j; ++i)
      if (stem.notes[i].key == stem.notes[j].key) {
        r = (Centre(stem.notes[i]) + Centre(stem.notes[j]) + 1) / 2;
        repeated = true;
        repeatedStep = stem.notes[j].key;
        break;
      }
  if (!repeated) {
    int g1 = -1, g2 = -1;
    if (FindGap(page, 1, stem.headsRect.top, stem.headsRect.bottom, stem.stemRect.left, stem.stemRect.right - 1, g1,
                g2)) {
      // Gap rows 15 to 17 cut at 16. If no head centre lies at or above the cut, it moves to one
      // row below the topmost centre, so the upper stem keeps that head.
      r = (g1 + g2) / 2;
      int above = 0, low = stem.headsRect.bottom, high = stem.headsRect.top;
      for (int i = 0; i < n; ++i) {
        const int c = Centre(stem.notes[i]);
        if (c <= r) ++above;
        if (c < low)
          low = c;
        else if (c > high)
          high = c;
      }
      if (n == 0)
        r = stem.headsRect.bottom + 1;
      else if (above == 0)
        r = low + 1;
      else if (above == n)
        r = high - 1;
    } else if (n == 2) {
      r = (Centre(stem.notes[0]) + Centre(stem.notes[1]) + 1) / 2;
    } else if (n > 2) {
      std::vector<int> c;
      for (int i = 0; i < n; ++i) c.push_back(Centre(stem.notes[i]));
      std::sort(c.begin(), c.end());
      size_t k = 1;
      for (size_t i = 2; i < c.size(); ++i)
        if (c[i] - c[i - 1] < c[k] - c[k - 1]) k = i;
      r = (c[k - 1] + c[k]) / 2;
    } else {
      // With fewer than two heads and no gap, the cut goes below the heads.
      r = stem.headsRect.bottom + 1;
    }
  }
  PrepareLower(stem, lower);
  lower.stemRect.top = r + 1;
  stem.stemRect.bottom = r;
  HandOverLowerEnd(stem, lower);
  for (int i = 0; i < stem.noteCount;) {
    const CLocNote& note = stem.notes[i];
    // The key test matters when both heads of the pair share a row: centres of 50 and 50 give r =
    // 50, so neither lies below the cut, yet the right one must go to the lower stem. The index
    // stays put after a move because the next note slides into the slot.
    if (Centre(note) > r || (repeated && note.key == repeatedStep && !note.leftOfStem))
      MoveNote(stem, i, lower);
    else
      ++i;
  }
  Finish(stem, lower);
}

// Returns 0 before touching either stem unless both fills are present with non-empty boxes. That
// check also rules out a count of zero before the division below.
int CLocStemAnalysis::SplitByFill(CLocStem& stem, CLocStem& lower) {
  const int count = stem.noteCount;
  int sum = 0, fl = 0, fr = 0;
  CRect F, H;
  bool hasF = false, hasH = false;
  for (int i = 0; i < count; ++i) {
    const CLocNote& n = stem.notes[i];
    sum += n.headRect.Height();
    CRect& box = n.solid ? F : H;
    bool& has = n.solid ? hasF : hasH;
    if (!has)
      box = n.headRect;
    else
      box.UnionRect(box, n.headRect);
    has = true;
    if (n.solid) (n.leftOfStem ? fl : fr)++;
  }
  if (sum <= 0 || !hasF || !hasH || F.IsRectEmpty() || H.IsRectEmpty()) return 0;
  int left = 0, right = 0;
  for (int i = 0; i < count; ++i) (stem.notes[i].leftOfStem ? left : right)++;
  const int d = (sum + count / 2) / count;
  int g = 1;
  // g is the fill that goes to the lower stem, 1 for solid. Solid heads stay up if none is on the
  // right or they make up the whole left side; failing that, they go down if none is on the left
  // or they make up the whole right side. Otherwise the fill reaching further down goes, solid on
  // a tie. One solid head left and one hollow right give g = 0.
  if (fr == 0 || fl == left)
    g = 0;
  else if (fl == 0 || fr == right)
    g = 1;
  else
    g = F.bottom < H.bottom ? 0 : 1;
  PrepareLower(stem, lower);
  if (g == 1) {
    // Each part ends half a mean head height inside its own heads' box, so the two parts need not
    // meet at one row and can overlap.
    stem.stemRect.bottom = H.bottom - d / 2;
    lower.stemRect.top = F.top + d / 2;
  } else {
    stem.stemRect.bottom = F.bottom - d / 2;
    lower.stemRect.top = H.top + d / 2;
  }
  HandOverLowerEnd(stem, lower);
  for (int i = 0; i < stem.noteCount;) {
    // Only the fill decides here, not the row; solid must hold exactly 0 or 1 for this comparison.
    if (static_cast<int>(stem.notes[i].solid) == g)
      MoveNote(stem, i, lower);
    else
      ++i;
  }
  Finish(stem, lower);
  return 1;
}

}  // namespace cant::recog
