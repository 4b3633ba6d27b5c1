/*
 * Gathers pieces of ink into vertical segments and later places them before the events they stand
 * in front of. AddSegment grows or appends a segment and works out again which staves it reaches;
 * CommitAll then walks the builder's systems and staves in page order and asks FindSegmentForBox
 * for the segment before each event's box. The join and search distances both come from width_,
 * which changes with each added piece, so the pieces have to be in before the commit.
 */
#include "recog/marks/ArpeggioList.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {

bool CLocArpeggioList::AddSegment(const CRect& p, int stave) {
  const int n = count_;
  // A running mean of doubled widths: a first piece 10 wide gives 20, a second 14 wide gives (28 +
  // 20) / 2 = 24. With an empty list the old value has weight zero, so nothing carries over from
  // an earlier use.
  width_ = (2.0 * p.Width() + n * width_) / (n + 1);
  for (int i = 0; i < n; ++i) {
    CRect& s = segments_[size_t(i)].box;
    if (std::abs(s.left - p.left) >= width_) continue;
    if (std::abs(s.top - p.bottom) < width_) {
      s.top = p.top;
      SetStaveRange(stave, i);
      return true;
    }
    if (std::abs(s.bottom - p.top) < width_) {
      s.bottom = p.bottom;
      SetStaveRange(stave, i);
      return true;
    }
  }
  if (n >= kMaxSegments) return false;
  // A fresh Segment_ clears the used flag and arpeggio handle an earlier use left in the slot. It
  // is stored before SetStaveRange, which reads its box.
  segments_[size_t(n)] = Segment_{p};
  SetStaveRange(stave, n);
  count_ = n + 1;
  return true;
}

void CLocArpeggioList::SetStaveRange(int stave, int i) {
  Segment_& s = segments_[size_t(i)];
  s.first = s.last = stave;
  if (!staves_) return;
  const auto lines = [&](int k) {
    CStaveLineSet set;
    set.x = s.box.left;
    CStaveLineSet::Interpolate(set, staves_->staves[size_t(k)]);
    return set;
  };
  // A wave running on into a stave is cut at that stave's outer line when the lines are
  // taken out: an end within half a spacing of the line reaches the stave.
  const auto reach = [&](int k) { return std::max(1, staves_->staves[size_t(k)].lineSpacing / 2); };
  const int count = std::min(staves_->staveCount, kMaxStaves);
  if (stave > 0 && stave - 1 < count) {
    const CStaveLineSet above = lines(stave - 1);
    if (above.lineCount > 0 &&
        s.box.top < above.lineY[std::min(above.lineCount, kMaxStaveLines) - 1] + reach(stave - 1))
      s.first = stave - 1;
  }
  if (stave + 1 < count) {
    const CStaveLineSet below = lines(stave + 1);
    if (below.lineCount > 0 && below.lineY[0] - reach(stave + 1) < s.box.bottom) s.last = stave + 1;
  }
}

int CLocArpeggioList::FindSegmentForBox(int stave, const CRect& box) const {
  for (int i = 0; i < count_; ++i) {
    const Segment_& s = segments_[size_t(i)];
    if (s.used || (s.first != stave && s.last != stave)) continue;
    // A segment whose end was cut at the outer line of the stave it reaches runs on over that
    // stave's lines.
    int top = s.box.top, bottom = s.box.bottom;
    if (staves_ && s.first != s.last && stave < std::min(staves_->staveCount, kMaxStaves)) {
      CStaveLineSet set;
      set.x = s.box.left;
      CStaveLineSet::Interpolate(set, staves_->staves[size_t(stave)]);
      const int n = std::clamp<int>(set.lineCount, 0, kMaxStaveLines);
      if (n > 0 && stave == s.first && top >= set.lineY[n - 1]) top = set.lineY[0];
      if (n > 0 && stave == s.last && bottom <= set.lineY[0]) bottom = set.lineY[n - 1];
    }
    // Measured from the segment's last column.
    const int right = s.box.right - 1;
    // As width_ averages doubled widths, the distance allowed is about three piece widths. The box
    // must also extend past the segment's last column.
    if (std::abs(box.left - right) < 1.5 * width_ && box.right - 1 > right && bottom >= box.top && box.bottom >= top)
      return i;
  }
  return -1;
}

bool CLocArpeggioList::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  const int systems = builder.GetSystemCount();
  if (systems <= 0) return false;
  // Segments carry page-wide stave numbers while the builder counts staves within a system, so
  // this counter runs on across systems.
  int pageStave = 0;
  for (int y = 0; y < systems; ++y) {
    if (!builder.SelectSystem(cursor, y)) return false;
    const int staves = builder.GetStaveCount(cursor);
    if (staves <= 0) return false;
    for (int st = 0; st < staves; ++st) {
      if (!builder.SelectStave(cursor, st)) return false;
      for (const CRecogScoreBuilder::StaveEvent& e : builder.CollectStaveObjects(cursor)) {
        const int i = FindSegmentForBox(pageStave, CRect(e.left, e.top, e.right + 1, e.bottom));
        if (i < 0) continue;
        Segment_& s = segments_[size_t(i)];
        const int made = builder.AddArpeggio(cursor, e.event, s.box, s.arpeggio);
        if (made >= 0) s.arpeggio = made;
        s.used = true;
      }
      ++pageStave;
      // The used flag only stops a second match on the same stave. Once cleared, the segment can
      // be found again on the next stave, with its arpeggio handle kept for the link.
      for (int i = 0; i < count_; ++i) segments_[size_t(i)].used = false;
    }
  }
  count_ = 0;
  return true;
}

}  // namespace cant::recog
