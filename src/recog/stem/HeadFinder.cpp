/*
 * Looks for noteheads along one stem by placing boxes beside it, measuring a head shape in each
 * and asking a net about a square around the measured head. The medians, beam rows and stem rows
 * are taken first, because the trials at computed positions depend on them. The listed candidates
 * come next, then the stave positions outside their span, then the ledger positions. All of them
 * go through TestHead and share one list of tried positions, so an earlier pass wins. Positions
 * count downward from 0 at the top line, and the staff step is 136 minus the position.
 */
#include "recog/stem/HeadFinder.h"

#include <algorithm>

#include "recog/driver/StaveTable.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/LedgerLines.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

CLocStemHeadFinder::CLocStemHeadFinder(CLocStem& stem, const CLocNoteCandidate* begin, const CLocNoteCandidate* end,
                                       const CLocStaveParams& params, StemPageContext& page,
                                       const RecogStaveTable* staves, int staveIndex)
    : stem_(stem), begin_(begin), end_(end), params_(params), page_(page), staves_(staves), staveIndex_(staveIndex) {}

void CLocStemHeadFinder::Run(std::vector<ChosenHead>& chosen) {
  Measure();
  TestCandidates(chosen);
  TestLedgerPositions(chosen);
}

void CLocStemHeadFinder::Measure() {
  std::vector<int> w, h;
  int taken = 0;
  for (const CLocNoteCandidate* c = begin_; c != end_ && taken < kMaxNoteCandidates; ++c, ++taken) {
    w.push_back(c->rect.Width());
    h.push_back(c->rect.Height());
  }
  std::sort(w.begin(), w.end());
  std::sort(h.begin(), h.end());
  const int s = params_.LineSpacing();
  // Widths and heights are sorted apart, so the two medians may come from different candidates. An
  // even count takes the upper middle value, the third of four. Without candidates a spacing of 20
  // gives a height of 18.
  medianWidth_ = w.empty() ? params_.solidHeadMean * 9 / 8 : w[w.size() / 2];
  medianHeight_ = h.empty() ? s - 2 : h[h.size() / 2];
  int k = 0;
  for (int end = 0; end < 2; ++end)
    for (int side = 0; side < 2; ++side) {
      CRecogBox b = CLocStemAnalysis::GetBeamCover(stem_, end, side);
      if (b.width > 0 && b.height > 0) {
        // Half a spacing, rounded up, is added above and below, so a head centre right next to a
        // beam counts as covered: spacing 21 adds 11 rows each way.
        b.y -= (s + 1) / 2;
        b.height += 2 * ((s + 1) / 2);
      }
      covers_[k++] = b;
    }
  const CRect& r = stem_.stemRect;
  stemBox_ = CRecogBox{r.left, r.top - (s + 1) / 2, r.Width(), r.Height() + 2 * ((s + 1) / 2)};
}

// Only rows are compared, so a beam cover blocks its rows for heads on both sides of the stem.
bool CLocStemHeadFinder::IsOnFreeStem(int y) const {
  for (const CRecogBox& c : covers_)
    if (c.width > 0 && c.height > 0 && y >= c.y && y < c.y + c.height) return false;
  return y >= stemBox_.y && y <= stemBox_.y + stemBox_.height - 1;
}

// False means the box gave no measurement or clashes with a note, and TestPosition then tries its
// second box. True means the position is settled, even when the net found no head.
bool CLocStemHeadFinder::TestHead(const CRect& box, int side, int position, std::vector<ChosenHead>& chosen) {
  if (!page_.InPage(box.left, box.top, box.right, box.bottom)) return false;
  if (stem_.HasNoteWithKey(position)) return false;
  const CRecogBox bb{box.left, box.top, box.Width(), box.Height()};
  for (int i = 0; i < stem_.noteCount && i < kMaxNotesPerStem; ++i) {
    const CRect& hr = stem_.notes[i].headRect;
    const CRecogBox nb{hr.left, hr.top, hr.Width(), hr.Height()};
    const long smaller = std::min(static_cast<long>(bb.width) * bb.height, static_cast<long>(nb.width) * nb.height);
    // An overlap of a fifth of the smaller box or more rejects: with a smaller area of 400, 80
    // shared pixels give 200 and fail, 79 give 197 and pass.
    if (smaller > 0 && CRecogBox::OverlapArea(bb, nb) * 1000L / smaller > 199) return false;
  }
  // Each position and side is tried once: a second try would give the same head again.
  const int key = position * 2 + (side ? 1 : 0);
  if (std::find(tried_.begin(), tried_.end(), key) != tried_.end()) return true;
  CLocNote note;
  note.Reset(stem_.page);
  if (!CLocNoteHead::MeasureHead(note, page_, side == 0 ? 1 : 0, position, box, params_)) return false;
  // Recorded only after a successful measurement, so a failed box leaves the key free for another
  // box at the same position.
  tried_.push_back(key);
  const int s = params_.LineSpacing();
  CRect cut = note.headRect;
  // The edge at the stem stays and the far edge moves, which makes the box exactly one spacing
  // wide.
  const int stemMiddle = (stem_.stemRect.left + stem_.stemRect.right) / 2;
  if ((cut.left + cut.right) / 2 < stemMiddle)
    cut.left = cut.right - s;
  else
    cut.right = cut.left + s;
  CRecogBox cb;
  RectToXYWH(cb, cut);
  const CRecogBox sq = SquareAroundCentre(cb, s);
  if (!page_.InPage(sq.x, sq.y, sq.x + sq.width, sq.y + sq.height)) return true;
  ++page_.netQueries;
  const int code = page_.nets ? page_.nets->ClassifyStemNote(position % 2 == 0, sq.x, sq.y, sq.width, sq.height) : kNetReject;
  if (code != kNetHollowHead && code != kNetSolidHead) return true;
  ++classified_;
  if (static_cast<int>(chosen.size()) < kMaxChosenHeads) {
    ChosenHead h;
    h.box = cut;
    h.rightOfStem = (cut.left + cut.right) / 2 >= stem_.stemRect.left ? 1 : 0;
    h.position = position;
    chosen.push_back(h);
  }
  return true;
}

void CLocStemHeadFinder::TestPosition(int j, int y, std::vector<ChosenHead>& chosen) {
  if (!IsOnFreeStem(y)) return;
  const int W = medianWidth_, H = medianHeight_;
  const CRect& sr = stem_.stemRect;
  const int top = y - H / 2;
  const CRect left(sr.left - W, top, sr.left, top + H);
  const CRect right(sr.right, top, sr.right + W, top + H);
  // The second box is shifted to lie over the stem's own columns, for heads that reach into the
  // stem.
  if (!TestHead(left, 0, 136 - j, chosen)) TestHead(CRect(sr.right - W, top, sr.right, top + H), 0, 136 - j, chosen);
  if (!TestHead(right, 1, 136 - j, chosen)) TestHead(CRect(sr.left, top, sr.left + W, top + H), 1, 136 - j, chosen);
}

void CLocStemHeadFinder::TestCandidates(std::vector<ChosenHead>& chosen) {
  if (begin_ == end_ || !params_.stave) return;
  CStaveLineSet lines;
  lines.x = (stem_.stemRect.left + stem_.stemRect.right) / 2;
  CStaveLineSet::Interpolate(lines, *params_.stave);
  if (lines.lineCount != 5) return;
  int a = 10, b = -1;
  bool any = false;
  for (const CLocNoteCandidate* c = begin_; c != end_; ++c) {
    if (c->staffStep < 127 || c->staffStep > 137) continue;
    TestHead(c->rect, c->side, c->staffStep, chosen);
    // Steps 132 and 130 give a = 4 and b = 7, so the loops below try positions up to 3 and from 7
    // on, but not 5, which lies between candidates.
    const int idx = 136 - c->staffStep;
    if (!any) {
      a = idx;
      b = idx + 1;
      any = true;
    } else {
      a = std::min(a, idx);
      b = std::max(b, idx + 1);
    }
  }
  const int t = std::max(-1, lines.GetNearestPosition(stemBox_.y));
  const int e = std::min(10, lines.GetNearestPosition(stemBox_.y + stemBox_.height));
  for (int j = t; j <= a - 1; ++j) TestPosition(j, lines.GetPositionY(j), chosen);
  for (int j = b; j <= e - 1; ++j) TestPosition(j, lines.GetPositionY(j), chosen);
}

void CLocStemHeadFinder::TestLedgerPositions(std::vector<ChosenHead>& chosen) {
  if (!params_.stave) return;
  const int s = params_.LineSpacing();
  const int c = (stem_.stemRect.left + stem_.stemRect.right) / 2;
  const int a = (3 * s + 1) / 2;
  if (c < a || c + a + 1 > page_.pageWidth) return;
  CStaveLineSet lines;
  lines.x = c;
  CStaveLineSet::Interpolate(lines, *params_.stave);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  const int topLine = lines.lineY[0], bottomLine = lines.lineY[n - 1];
  CLedgerLineFinder finder(page_, staves_);
  std::vector<LedgerStack> stacks;
  if (topLine >= stem_.stemRect.top) finder.FindStacks(c - a, c + a + 1, true, params_, staveIndex_, stacks);
  if (stem_.stemRect.bottom >= bottomLine) finder.FindStacks(c - a, c + a + 1, false, params_, staveIndex_, stacks);
  for (const LedgerStack& st : stacks) {
    if (st.empty()) continue;
    const bool below = st[0].y > topLine;
    // The first ledger line lies two positions outside the stave. With five lines, next starts at
    // 9 below, so the ledger is position 10 (step 126) and the space beyond it 11.
    int next = below ? 2 * n - 1 : -1;
    const int dir = below ? 1 : -1;
    const int h = below ? ((st[0].y - bottomLine) + 1) / 2 : ((topLine - st[0].y) + 1) / 2;
    for (size_t k = 0; k < st.size(); ++k) {
      const int row = st[k].y;
      const int lineIndex = next + dir;
      TestPosition(lineIndex, row, chosen);
      // The last ledger line has no neighbour to halve the distance to, so h, half the gap between
      // stave and first ledger, stands in.
      const int beyond = k + 1 < st.size() ? std::abs(st[k + 1].y - row) / 2 : h;
      TestPosition(lineIndex + dir, row + dir * beyond, chosen);
      next = lineIndex + dir;
    }
  }
}

}  // namespace cant::recog
