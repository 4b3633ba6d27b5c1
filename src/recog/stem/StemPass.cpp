#include "recog/stem/StemPass.h"

#include <climits>
#include <exception>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/BeamSegment.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

CStemPass::CStemPass(StemPageContext& page, const RecogStaveTable* staves)
    : narrow(page.runs), tolerant(page.runs), page_(page), staves_(staves) {
  narrow.SetColumnSums(&page_);
  tolerant.SetColumnSums(&page_);
}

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
  // The head boxes on the positions measure column after column around the stave.
  const StemPageContext::BandScope band(page_, s.current);
  narrow.SelectStave(s.index);
  tolerant.SelectStave(s.index);
  const int wide = NarrowSegmentWidth(StaveLineWeight(*s.current)) + 2;
  if (runner_) {
    ScanSideBySide(s, wide);
  } else {
    for (const CRecogZoneSet& z : s.zones) {
      narrow.ScanStave(s.above, s.current, s.below, z, -1);
      tolerant.ScanStave(s.above, s.current, s.below, z, wide);
    }
    narrow.RemoveContainedSegments();
    tolerant.RemoveContainedSegments();
  }
  StaveSetupHooks hooks = hooks_;
  if (!hooks.evaluateSecondPass) {
    const int index = s.index;
    hooks.evaluateSecondPass = [this, index](CLocStave& stave, CLocStem& stem) {
      try {
        CLocStemEvaluator(page_, stave, staves_, index).EvaluateSecondPass(stem);
      } catch (const CLocExc&) {
        stem.noteCount = 0;  // a broken trial stem carries no heads
      }
    };
  }
  if (!hooks.findStemEndSegments) {
    hooks.findStemEndSegments = [this](CLocStave& stave, int) {
      for (int i = 0; i < stave.stemCount; ++i) {
        try {
          FitEndSegments(page_, stave.stems[i], stave.params, nullptr);
        } catch (const CLocExc&) {
          // this stem keeps no end segments
        }
      }
    };
  }
  try {
    CLocStaveSetup::SetupFromSegments(*s.stave, page_, s.transferBuffers, narrow, tolerant, hooks);
  } catch (const CLocExc&) {
    ++counts.lostStaves;  // the rest of this stave's set-up is dropped
  }
  CLocStaveSetup::ComputeMedianStemWidth(*s.stave);
  try {
    CLocStaveSetup::FindHeadBoxesOnPositions(*s.stave, page_, hooks, runner_);
  } catch (const CLocExc&) {
    ++counts.lostStaves;
  }
}

// The narrow and the tolerant scanner each walk the zones as pieces of their own, each with
// the column sums of the thread running it. What one of them throws is thrown here as the
// walk one after another would have met it first: zone by zone, the narrow scanner before
// the tolerant one, the dropping of contained segments last.
void CStemPass::ScanSideBySide(StemPassStave& s, int wide) {
  CLocSegmentScanner* const scanners[2] = {&narrow, &tolerant};
  const int widths[2] = {-1, wide};
  const int zoneCount = static_cast<int>(s.zones.size());
  int failedAt[2] = {INT_MAX, INT_MAX};
  std::exception_ptr failures[2];
  runner_->Run(2, [&](int i, StemPageContext& on) {
    CLocSegmentScanner& scanner = *scanners[i];
    const StemPageContext::BandScope band(on, s.current);
    scanner.SetColumnSums(&on);
    int z = 0;
    try {
      for (; z < zoneCount; ++z) scanner.ScanStave(s.above, s.current, s.below, s.zones[size_t(z)], widths[i]);
      scanner.RemoveContainedSegments();
    } catch (...) {
      failedAt[i] = 2 * z + i;
      failures[i] = std::current_exception();
    }
    scanner.SetColumnSums(&page_);
  });
  const int first = failedAt[0] <= failedAt[1] ? 0 : 1;
  if (failures[first]) std::rethrow_exception(failures[first]);
}

void CStemPass::FindHeads(CLocStave& stave, int staveIndex, StemPassCounts& counts) {
  const StemPageContext::BandScope band(page_, stave.params.stave);
  CLocStemEvaluator evaluator(page_, stave, staves_, staveIndex);
  for (int i = 0; i < stave.stemCount; ++i) {
    CLocStem& stem = stave.stems[i];
    ++counts.stems;
    try {
      evaluator.EvaluateFull(stem);
      counts.candidates += stem.candidatesA.count;
      counts.heads += stem.noteCount;
      if (stem.valid) ++counts.accepted;
    } catch (const CLocExc&) {
      ++counts.lostStems;
    }
  }
}

StemPassCounts RunStemPass(CStemPass& pass, StemPassStave& stave) {
  StemPassCounts counts;
  // One band of column sums for the set-up and the heads of the stave.
  const StemPageContext::BandScope band(pass.Page(), stave.current);
  pass.SetupStave(stave, counts);
  if (stave.stave) pass.FindHeads(*stave.stave, stave.index, counts);
  return counts;
}

}  // namespace cant::recog
