/*
 * Turns leftover boxes into rests, pedal marks and accidentals on the page in two steps that share
 * the public result lists. CollectCandidates must run first: it narrows the boxes list by list and
 * splits the net's answers at a score of 0.5. ClassifyCandidates then passes the accepted ones to
 * Check, which measures them against the nearest stave's lines, interpolated at the box's middle
 * column. Rests and pedal marks reach the page at once, while accidentals wait in marks_ until the
 * loop over the results is done.
 */
#include "recog/locpage/NetClassifier.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LeftoverRegrow.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

CRect RectOf(const CRecogBox& b) { return CRect(b.x, b.y, b.x + b.width, b.y + b.height); }

}  // namespace

CNetClassifier::CNetClassifier(CLocPage& page, const CRecogRunLengths& runs, const RecogStaveTable& staves,
                               int pageWidth, int pageHeight)
    : page_(page), runs_(runs), staves_(staves), pageWidth_(pageWidth), pageHeight_(pageHeight) {}

// Rows are scanned run by run, and a run reaching past the box is clipped to it. For a box over
// columns 10 to 29, a run over columns 5 to 14 gives left 10 and right 14, a width of 5.
CRecogBox CNetClassifier::Regrow(const CRecogBox& box) const {
  const CRecogBox none{-1, -1, -1, -1};
  if (box.width <= 0 || box.height <= 0) return none;
  int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  const RecogRunTable& rows = runs_.Rows();
  for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, pageHeight_); ++y) {
    const int from = std::max(box.x, 0), to = std::min(box.x + box.width, pageWidth_);
    if (CRecogRunLengths::CountBlackOnLine(rows.Record(y), from, to) == 0) continue;
    top = std::min(top, y);
    bottom = y;
    for (int x = from; x < to; ++x) {
      int a = x, b = x;
      if (runs_.GetRowRunAt(a, b, y) != 0) {
        // b is one past the run's last column, so after the loop's ++x the scan goes on at the
        // next run.
        x = std::max(x, b - 1);
        continue;
      }
      left = std::min(left, std::max(a, from));
      right = std::max(right, std::min(b, to) - 1);
      x = std::max(x, b - 1);
    }
  }
  if (bottom < 0 || right < 0) return none;
  return CRecogBox{left, top, right - left + 1, bottom - top + 1};
}

// With a spacing of 20 a box must be 11 to 109 wide and 11 to 199 high. Without staves s is 0, no
// width can pass and every box is implausible.
bool CNetClassifier::HasImplausibleSize(const CRecogBox& box) const {
  const int stave = staves_.staveCount > 0 ? CBlobClassifier::NearestStave(staves_, RectOf(box)) : -1;
  const int s = stave >= 0 ? staves_.staves[stave].lineSpacing : 0;
  const int h = s / 2;
  return !(h < box.height && h < box.width && box.width < static_cast<int>(5.5 * s) && box.height < 10 * s);
}

int CNetClassifier::HalfStaveHeightNear(const CRecogBox& box) const {
  const int stave = staves_.staveCount > 0 ? CBlobClassifier::NearestStave(staves_, RectOf(box)) : -1;
  if (stave < 0) return 0;
  const CLocStave* loc = stave < kMaxLocStaves ? page_.GetExistingStave(stave) : nullptr;
  if (loc && loc->params.staveHeight > 0) return loc->params.staveHeight / 2;
  return 2 * staves_.staves[stave].lineSpacing;
}

void CNetClassifier::CollectCandidates(const std::vector<CRecogBox>& input, IBlobNets* nets, const TextTest& inText) {
  inPage.clear();
  outsideText.clear();
  regrown.clear();
  plausible.clear();
  accepted.clear();
  rejected.clear();
  committed.clear();
  notCommitted.clear();
  for (const CRecogBox& b : input)
    if (b.x >= 0 && b.y >= 0 && b.x + b.width <= pageWidth_ && b.y + b.height <= pageHeight_) inPage.push_back(b);
  for (const CRecogBox& b : inPage)
    if (!inText || !inText(b)) outsideText.push_back(b);
  for (const CRecogBox& b : outsideText) {
    const CRecogBox g = regrower_ ? regrower_->Regrow(b, HalfStaveHeightNear(b)) : Regrow(b);
    if (std::find(regrown.begin(), regrown.end(), g) == regrown.end()) regrown.push_back(g);
  }
  for (const CRecogBox& b : regrown) {
    if (b.width < 0 || HasImplausibleSize(b)) continue;
    // Regrowing may have changed the box, so the text test made on the leftover box is repeated.
    if (inText && inText(b)) continue;
    plausible.push_back(b);
  }
  for (const CRecogBox& b : plausible) {
    TResult r;
    r.box = b;
    // Without a net, or when it gives no answer, the zero score sends the box to the rejected
    // list.
    if (!nets || !nets->ClassifySymbol(b, r.code, r.score)) r.score = 0;
    (r.score >= 0.5 ? accepted : rejected).push_back(r);
  }
}

bool CNetClassifier::CheckHangingRest(const TResult& r, int stave) {
  const RecogStaveRecord& rec = staves_.staves[stave];
  const int s = rec.lineSpacing;
  CStaveLineSet lines;
  lines.x = r.box.x + (r.box.width - 1) / 2;
  CStaveLineSet::Interpolate(lines, rec);
  if (lines.lineCount != 5) return false;
  const int a = lines.lineY[1], b = lines.lineY[2];
  if (b <= a) return false;
  const CRecogBox& x = r.box;
  if (x.height > s || x.width > 2 * s || x.width <= x.height) return false;
  const int overlap = std::min(x.y + x.height, b) - std::max(x.y, a);
  if (overlap * 10 < 7 * x.height) return false;
  // The position decides the kind, not the net's code. With the second line at 100 and the third
  // at 120, a box of height 10 at row 101 leaves gaps of 1 and 9 and gets kind 2; at row 109 the
  // gaps are 9 and 1 and it gets kind 3, as do equal gaps.
  const int kind = (x.y - a >= b - (x.y + x.height)) ? 3 : 2;
  page_.rests.AddRestItem(stave, RectOf(x), kind, r.code, s);
  return true;
}

bool CNetClassifier::AttachNoteMark(const Mark& m) {
  const CRect box = RectOf(m.result.box);
  const int stave = CBlobClassifier::NearestStave(staves_, box);
  if (stave >= staves_.staveCount) return false;
  const int s = staves_.staves[stave].lineSpacing;
  if (m.result.box.width * 2 <= s) return false;
  CLocStave* loc = page_.GetExistingStave(stave);
  if (!loc) return false;
  // The head right of the mark whose rows hold the mark's reference point.
  CLocNote* best = nullptr;
  int bestGap = s + 1;
  for (int i = 0; i < loc->StemCount(); ++i) {
    CLocStem& stem = loc->stems[i];
    for (int k = 0; k < std::min(stem.noteCount, kMaxNotesPerStem); ++k) {
      CLocNote& note = stem.notes[k];
      const CRect& h = note.headRect;
      const int gap = h.left - m.x;
      // m.x is the mark's last column, so a head may start from one column before it up to a
      // spacing after it.
      if (gap < -1 || gap > s || m.y < h.top || m.y >= h.bottom) continue;
      if (gap < bestGap) {
        bestGap = gap;
        best = &note;
      }
    }
  }
  // Only the nearest head is considered: if it already has an accidental the mark is refused, not
  // passed to the next head. Of two marks for one head, the earlier in marks_ wins.
  if (!best || best->symbolKind != kAccidentalNone) return false;
  best->symbolKind = m.flag;
  best->symbolRect = box;
  return true;
}

bool CNetClassifier::Check(const TResult& r) {
  if (staves_.staveCount <= 0) return false;
  const CRect rect = RectOf(r.box);
  const int stave = CBlobClassifier::NearestStave(staves_, rect);
  const RecogStaveRecord& rec = staves_.staves[stave];
  const int s = rec.lineSpacing;
  CStaveLineSet lines;
  lines.x = r.box.x + (r.box.width - 1) / 2;
  CStaveLineSet::Interpolate(lines, rec);
  const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
  const bool inStave = r.box.y >= lines.lineY[0] - s / 2 && r.box.y + r.box.height <= lines.lineY[n - 1] + s / 2;
  const int h = r.box.height, w = r.box.width;
  // Adds the rest and returns true, so it must stand last in the && chains below, where it runs
  // only once the size and position conditions hold.
  auto rest = [&](int kind) {
    page_.rests.AddRestItem(stave, rect, kind, r.code, s);
    return true;
  };
  // A piece of a beam the mask left between its stems is no rest.
  if (r.code >= 112 && r.code <= 119 && page_.beams.LiesOnBeams(rect)) return false;
  switch (r.code) {
    case 112: case 113: return CheckHangingRest(r, stave);
    case 114: return h * 2 > 3 * s && w * 2 > s && inStave && rest(4);
    case 115: return h * 2 > 3 * s && inStave && rest(5);
    case 116: return h > 2 * s && inStave && rest(6);
    case 117: return h > 2 * s && inStave && rest(7);
    case 118: case 119: {
      // The sixty-fourth and hundred-twenty-eighth rests are taller than the stave: each hook
      // beyond the third lets the rest stand out a spacing further.
      const int more = (r.code - 117) * s;
      // With a spacing of 20, code 118 may reach 30 rows beyond the outer lines and becomes kind
      // 8; code 119 may reach 50 and becomes kind 9.
      const bool within = r.box.y >= lines.lineY[0] - s / 2 - more && r.box.y + r.box.height <= lines.lineY[n - 1] + s / 2 + more;
      return h > 2 * s && within && rest(r.code - 110);
    }
    case 158: case 159: {
      const int reach = lines.lineY[std::min(2, n - 1)] - lines.lineY[0];
      if (!(lines.lineY[n - 1] < r.box.y && w < reach && h < reach && h > s)) return false;
      (r.code == 158 ? page_.pedalPed : page_.pedalStar).AddRect(stave, rect);
      return true;
    }
    default: break;
  }
  static constexpr int kFlags[] = {128, 32, 8, 48, 192};
  if (r.code >= 120 && r.code <= 124) {
    Mark m{r, kFlags[r.code - 120], r.box.x + r.box.width - 1, 0};
    // The reference row lies two thirds down for codes 121 and 123, else in the middle: a mark at
    // row 100, 30 high, gets 120 or 114.
    m.y = (r.code == 121 || r.code == 123) ? r.box.y + (2 * r.box.height) / 3 : (2 * r.box.y + r.box.height - 1) / 2;
    marks_.push_back(m);
    return false;  // decided when the marks are attached
  }
  return false;
}

void CNetClassifier::ClassifyCandidates() {
  marks_.clear();
  committed.clear();
  notCommitted.clear();
  for (const TResult& r : accepted) {
    bool ok = false;
    try {
      ok = Check(r);
    } catch (const CLocExc&) {
      ok = false;
    }
    // Marks are listed by the second loop alone, once it is known whether a head took them.
    if (r.code >= 120 && r.code <= 124) continue;
    (ok ? committed : notCommitted).push_back(r);
  }
  for (const Mark& m : marks_) (AttachNoteMark(m) ? committed : notCommitted).push_back(m.result);
}

}  // namespace cant::recog
