#include "recog/stem/StaveSetup.h"

#include <algorithm>
#include <memory>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/StaffSteps.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

CRecogBox AsBox(const CRect& r) { return CRecogBox{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

bool LessXY(const CRecogBox& a, const CRecogBox& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

}  // namespace

void CLocStaveSetup::SetupFromSegments(CLocStave& stave, StemPageContext& page, int16_t* const* transferBuffers,
                                       const CLocSegmentScanner& narrow, const CLocSegmentScanner& tolerant,
                                       const StaveSetupHooks& hooks) {
  if (!stave.params.valid) throw CLocExc_BadStaveParams();
  if (transferBuffers) stave.params.SetTransferBuffers(transferBuffers);
  stave.AddSegmentRects(tolerant.Segments());
  stave.AddStemsFromSegments(narrow.Segments());
  ConfirmStemsByNet(stave, page);
  if (hooks.findStemEndSegments) hooks.findStemEndSegments(stave, 0);
}

void CLocStaveSetup::CollectFreeRects(const CLocStave& stave, std::vector<CRecogBox>& out) {
  for (int i = 0; i < stave.segmentRectCount; ++i) {
    const CRecogBox& r = stave.segmentRects[i];
    const long ra = static_cast<long>(r.width) * r.height;
    bool covered = false;
    for (int k = 0; k < stave.stemCount && !covered; ++k) {
      const CRecogBox s = AsBox(stave.stems[k].stemRect);
      const long sa = static_cast<long>(s.width) * s.height;
      const long smaller = std::min(ra, sa);
      if (smaller <= 0) continue;  // a rectangle without area is never covered
      covered = CRecogBox::OverlapArea(r, s) * 1000L / smaller > 499;
    }
    if (!covered) out.push_back(r);
  }
}

void CLocStaveSetup::ConfirmStemsByNet(CLocStave& stave, StemPageContext& page) {
  std::vector<CRecogBox> free;
  CollectFreeRects(stave, free);
  const int d = 3 * stave.params.LineSpacing();
  for (const CRecogBox& r : free) {
    const int cx = (2 * r.x + r.width - 1) / 2, cy = (2 * r.y + r.height - 1) / 2;
    const int x = cx - d / 2, y = cy - d / 2;
    if (!page.InPage(x, y, x + d, y + d)) continue;
    if (page.AskStemMiddle(x, y, d, d) == kNetStemMiddle) stave.AddStem(CRect(r.x, r.y, r.x + r.width, r.y + r.height));
  }
}

void CLocStaveSetup::ComputeMedianStemWidth(CLocStave& stave) {
  if (stave.stemCount <= 0) return;
  std::vector<int> w;
  w.reserve(static_cast<size_t>(stave.stemCount));
  for (int i = 0; i < stave.stemCount; ++i) w.push_back(stave.stems[i].stemRect.right - stave.stems[i].stemRect.left);
  std::sort(w.begin(), w.end());
  stave.params.medianStemWidth = w[w.size() / 2];
}

void CLocStaveSetup::FindHeadBoxesOnPositions(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks) {
  stave.headBoxes.clear();
  const RecogStaveRecord* rec = stave.params.stave;
  if (!rec || rec->sampleCount < 1 || !page.runs) return;
  const int n = rec->samples[0].lineCount;
  const int s = stave.params.LineSpacing();
  const int hw = (stave.params.solidHeadMean * 9 / 8 + 1) / 2;
  const int samples = std::min(rec->sampleCount, kMaxStaveSamples);
  // The page does not change while the positions are walked: column counts are kept.
  struct CacheScope {
    StemPageContext& p;
    explicit CacheScope(StemPageContext& c) : p(c) { p.BeginColumnCache(); }
    ~CacheScope() { p.EndColumnCache(); }
  } cacheScope(page);
  for (int p = -(2 * n - 2); p <= 2 * (2 * n - 2) - 1; ++p) {
    for (int k = 0; k + 1 < samples; ++k) {
      const CStaveLineSet& a = rec->samples[k];
      const CStaveLineSet& b = rec->samples[k + 1];
      const int xa = a.x, xb = b.x;
      const int ya = a.GetPositionY(p), yb = b.GetPositionY(p);
      for (int x = xa; x <= xb - 2; ++x) {
        const int y = ya + (x - xa + 1) * (yb - ya) / (xb - xa + 1);
        if (!stave.IsVerticalRunAt(*page.runs, x, y)) continue;
        const CRect box(x - hw, y - s / 2 + 1, x + hw, y + s / 2 - 1);
        CLocNote note;
        note.Reset(stave.page);
        if (CLocNoteHead::MeasureHead(note, page, 1, 136 - p, box, stave.params) != 1 || !note.solid) continue;
        const CRecogBox bx = AsBox(box);
        if (!stave.headBoxes.empty()) {
          CRecogBox& last = stave.headBoxes.back();
          const long smaller = std::min<long>(static_cast<long>(last.width) * last.height,
                                              static_cast<long>(bx.width) * bx.height);
          if (last.y == bx.y && last.height == bx.height && smaller > 0 &&
              CRecogBox::OverlapArea(last, bx) * 10L > smaller * 7L) {
            BoxUnite(last, bx);
            continue;
          }
        }
        stave.headBoxes.push_back(bx);
      }
    }
  }
  std::stable_sort(stave.headBoxes.begin(), stave.headBoxes.end(), LessXY);
  MergeOverlappingBoxes(stave, page, hooks);
}

void CLocStaveSetup::MergeOverlappingBoxes(CLocStave& stave, StemPageContext&, const StaveSetupHooks& hooks) {
  std::vector<CRecogBox>& list = stave.headBoxes;
  std::vector<CRecogBox> found;
  size_t i = 0;
  while (i < list.size()) {
    CRecogBox u = list[i];
    int members = 1;
    size_t j = i + 1;
    while (j < list.size()) {
      const CRecogBox& c = list[j];
      if (u.x + u.width - 1 < c.x) break;
      if (CRecogBox::OverlapWidth(u, c) > 0 && CRecogBox::OverlapHeight(u, c) > 0) {
        BoxUnite(u, c);
        list.erase(list.begin() + static_cast<long>(j));
        ++members;
        j = i + 1;
        continue;
      }
      ++j;
    }
    if (members >= 2) {
      list.erase(list.begin() + static_cast<long>(i));
      CollectEdgeNoteheads(stave, u, found, hooks);
    } else {
      ++i;
    }
  }
  list.insert(list.end(), found.begin(), found.end());
  std::stable_sort(list.begin(), list.end(), LessXY);
}

void CLocStaveSetup::CollectEdgeNoteheads(CLocStave& stave, const CRecogBox& box, std::vector<CRecogBox>& out,
                                          const StaveSetupHooks& hooks) {
  if (!hooks.evaluateSecondPass) return;
  const auto trial = [&](int left) {
    auto stem = std::make_unique<CLocStem>();
    stem->Reset(stave.page, true);
    stem->stemRect = stem->boundingRect = CRect(left, box.y, left + 2, box.y + box.height - 1);
    hooks.evaluateSecondPass(stave, *stem);
    for (int k = 0; k < stem->noteCount && k < kMaxNotesPerStem; ++k) out.push_back(AsBox(stem->notes[k].headRect));
  };
  trial(box.x);
  if (static_cast<long>(box.width) * 1000 > static_cast<long>(stave.params.LineSpacing()) * 1750) trial(box.x + box.width - 3);
}

void CLocStaveSetup::RemoveBoxesOnBeams(CLocStave& stave, const StaveSetupHooks& hooks) {
  const int s = stave.params.LineSpacing();
  for (int i = 0; i < stave.stemCount; ++i) {
    for (int end = 0; end < 2; ++end) {
      const CLocSegment& seg = stave.stems[i].segmentFits[end];
      if (!seg.valid || seg.x1 - seg.x0 + 1 < 2 * s) continue;
      for (int k = static_cast<int>(stave.headBoxes.size()) - 1; k >= 0; --k) {
        const CRecogBox& b = stave.headBoxes[static_cast<size_t>(k)];
        const bool crossed = CRecogBox::IntersectsSegment(b, seg.x0, seg.y0, seg.x1, seg.y1) ||
                             CRecogBox::IntersectsSegment(b, seg.x0, seg.y0 + seg.thickness, seg.x1, seg.y1 + seg.thickness);
        const bool joined = !crossed && hooks.isSegmentJoinedToRect &&
                            hooks.isSegmentJoinedToRect(stave, i, end, CRect(b.x, b.y, b.x + b.width, b.y + b.height));
        if (crossed || joined) stave.headBoxes.erase(stave.headBoxes.begin() + k);
      }
    }
  }
}

void CLocStaveSetup::CheckBoxGroups(CLocStave&) {
  // The grouping of head boxes with the stems and beam groups over them changes nothing on
  // the stave; nothing to do until beam groups keep their stems here.
}

void CLocStaveSetup::BuildStemIndex(CLocStave& stave) {
  const size_t want = static_cast<size_t>(stave.stemCount) + stave.extraStems.size();
  if (stave.stemIndex.size() == want) return;
  stave.stemIndex.clear();
  std::vector<CLocStem*> a, b;
  for (int i = 0; i < stave.stemCount; ++i) a.push_back(&stave.stems[i]);
  for (CLocStem& e : stave.extraStems) b.push_back(&e);
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j >= b.size() || (i < a.size() && a[i]->stemRect.left >= b[j]->stemRect.left))
      stave.stemIndex.push_back(a[i++]);
    else
      stave.stemIndex.push_back(b[j++]);
  }
}

CLocNote* CLocStaveSetup::FindNoteAt(CLocStave& stave, int x, int y) {
  BuildStemIndex(stave);
  const int key = StaffStepOfBox(stave.params, CRect(x, y, x + 1, y + 1));
  const int s = stave.params.LineSpacing();
  const auto& idx = stave.stemIndex;
  size_t first = idx.size();
  for (size_t k = 0; k < idx.size(); ++k)
    if (idx[k]->stemRect.left <= x) {
      first = k;
      break;
    }
  for (size_t k = first; k-- > 0;) {
    CLocStem* stem = idx[k];
    if (stem->headsRect.left > x + 3 * s) break;
    for (int n = 0; n < stem->noteCount && n < kMaxNotesPerStem; ++n)
      if (static_cast<int>(stem->notes[n].key) == key) return &stem->notes[n];
  }
  return nullptr;
}

}  // namespace cant::recog
