#include "recog/stem/StemPass.h"

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

CStemPass::CStemPass(StemPageContext& page, const RecogStaveTable* staves)
    : narrow(page.runs), tolerant(page.runs), page_(page), staves_(staves) {}

void CStemPass::SetClaims(const CLocMgr* frames, const CLocMgr* clefs, const ILocSymbolAreas* symbols) {
  for (CLocSegmentScanner* sc : {&narrow, &tolerant}) {
    sc->SetManagers(frames, clefs);
    sc->SetSymbolAreas(symbols);
  }
}

void CStemPass::Reset() {
  narrow.Reset();
  tolerant.Reset();
}

void CStemPass::SetupStave(StemPassStave& s, StemPassCounts& counts) {
  if (!s.stave || !s.current) return;
  narrow.SelectStave(s.index);
  tolerant.SelectStave(s.index);
  const int wide = NarrowSegmentWidth(StaveLineWeight(*s.current)) + 2;
  for (const CRecogZoneSet& z : s.zones) {
    narrow.ScanStave(s.above, s.current, s.below, z, -1);
    tolerant.ScanStave(s.above, s.current, s.below, z, wide);
  }
  narrow.RemoveContainedSegments();
  tolerant.RemoveContainedSegments();
  try {
    CLocStaveSetup::SetupFromSegments(*s.stave, page_, s.transferBuffers, narrow, tolerant, hooks_);
  } catch (const CLocExc&) {
    ++counts.lostStaves;  // the rest of this stave's set-up is dropped
  }
  CLocStaveSetup::ComputeMedianStemWidth(*s.stave);
  try {
    CLocStaveSetup::FindHeadBoxesOnPositions(*s.stave, page_, hooks_);
  } catch (const CLocExc&) {
    ++counts.lostStaves;
  }
}

void CStemPass::FindHeads(CLocStave& stave, int staveIndex, StemPassCounts& counts) {
  (void)staveIndex;
  for (int i = 0; i < stave.stemCount; ++i) {
    CLocStem& stem = stave.stems[i];
    ++counts.stems;
    try {
      if (stem.stemRect.IsRectEmpty()) {
        const CRect& r = stem.stemRect;
        throw CLocExc_BadRect(r.left, r.top, r.right, r.bottom);
      }
      counts.candidates += CollectHeadCandidates(stem, page_, stave.params);
      CLocStemAnalysis::TakeFirstListHeads(stem, page_, stave.params, false);
      if (stem.noteCount > 0) {
        CLocStemAnalysis::CheckHeads(stem, stave.params);
        stem.UpdateHeadRects();
      }
      stem.BuildNoteOrder();
      counts.heads += stem.noteCount;
    } catch (const CLocExc&) {
      ++counts.lostStems;
    }
  }
}

StemPassCounts RunStemPass(CStemPass& pass, StemPassStave& stave) {
  StemPassCounts counts;
  pass.SetupStave(stave, counts);
  if (stave.stave) pass.FindHeads(*stave.stave, stave.index, counts);
  return counts;
}

}  // namespace cant::recog
