#include "recog/stem/StemPass.h"

#include <atomic>
#include <climits>
#include <memory>
#include <exception>
#include <new>
#include <type_traits>
#include <vector>

#include "recog/driver/RunLengths.h"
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

void CStemPass::SetClaims(const CLocMgr* frames, const CLocMgr* clefs, const CLocPage* symbols) {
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
  // Side by side, the head box walk's column ranges go with the scanners: the walk reads only
  // the stave record, its spacing and initial head widths, which the set-up leaves as they are.
  SideBySideWalk walk;
  if (runner_) {
    if (CLocStaveSetup::CanWalkHeadBoxes(*s.stave, page_)) {
      walk.bounds = CLocStaveSetup::HeadBoxWalkBounds(*s.stave, CLocStaveSetup::kHeadBoxWalkPieces);
      walk.ranges.resize(walk.bounds.size() - 1);
      walk.failures.resize(walk.ranges.size());
    }
    ScanSideBySide(s, wide, walk);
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
    if (runner_) {
      // What a range's piece threw outside its walk, as the walk's own runner would throw it:
      // the lowest range's.
      for (const std::exception_ptr& f : walk.failures)
        if (f) std::rethrow_exception(f);
      CLocStaveSetup::PlaceHeadBoxes(*s.stave, page_, hooks, walk.ranges);
    } else {
      CLocStaveSetup::FindHeadBoxesOnPositions(*s.stave, page_, hooks);
    }
  } catch (const CLocExc&) {
    ++counts.lostStaves;
  }
}

// The narrow and the tolerant scanner each walk the zones as pieces of their own, each with
// the column sums of the thread running it, and beside them the head box walk's column ranges
// (`walk`, none when its bounds are empty). What a scanner throws is thrown here as the walk
// one after another would have met it first: zone by zone, the narrow scanner before the
// tolerant one, the dropping of contained segments last; what a range throws is kept for its
// turn after the set-up.
// Every piece's band names this pass's context as its owner: the band SetupStave opened on it
// (or the one it nests in) lasts until Run has returned, that is until every piece has ended,
// so a piece on another context may read its row hints.
void CStemPass::ScanSideBySide(StemPassStave& s, int wide, SideBySideWalk& walk) {
  CLocSegmentScanner* const scanners[2] = {&narrow, &tolerant};
  const int widths[2] = {-1, wide};
  const int zoneCount = static_cast<int>(s.zones.size());
  int failedAt[2] = {INT_MAX, INT_MAX};
  std::exception_ptr failures[2];
  const CLocStave& walked = *s.stave;
  runner_->Run(2 + static_cast<int>(walk.ranges.size()), [&](int i, StemPageContext& on) {
    if (i >= 2) {
      const size_t k = static_cast<size_t>(i - 2);
      try {
        const StemPageContext::BandScope band(on, walked.params.stave, &page_);
        CLocStaveSetup::WalkHeadBoxes(walked, on, walk.bounds[k], walk.bounds[k + 1], walk.ranges[k]);
      } catch (...) {
        walk.failures[k] = std::current_exception();
      }
      return;
    }
    CLocSegmentScanner& scanner = *scanners[i];
    const StemPageContext::BandScope band(on, s.current, &page_);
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

namespace {

void CountStem(const CLocStem& stem, bool lost, StemPassCounts& counts) {
  ++counts.stems;
  if (lost) {
    ++counts.lostStems;
    return;
  }
  counts.candidates += stem.candidatesA.count;
  counts.heads += stem.noteCount;
  if (stem.valid) ++counts.accepted;
}

void EvaluateStem(CLocStemEvaluator& evaluator, CLocStem& stem, StemPassCounts& counts) {
  bool lost = false;
  try {
    evaluator.EvaluateFull(stem);
  } catch (const CLocExc&) {
    lost = true;
  }
  CountStem(stem, lost, counts);
}

// A stem evaluated ahead of its turn: the running mean head widths it was evaluated with,
// the widths it added (sums and counts), and how it ended.
struct AheadStem {
  int solidMean = 0, hollowMean = 0;
  int solidSum = 0, solidCount = 0, hollowSum = 0, hollowCount = 0;
  bool lost = false;             // a CLocExc ended it
  std::exception_ptr failure;    // anything else it threw
};

// Stems in a row evaluated ahead with other means than the stave's at their turn that are
// evaluated again in turn before a new round of pieces begins.
constexpr int kStemsRedoneInTurn = 3;

// Adds `count` head widths summing to `sum`: the running mean depends on the sum and the
// count only, so this leaves the block as adding the widths one by one does.
void AddWidths(CLocStaveParams& p, int sum, int count, bool solid) {
  for (int k = 1; k <= count; ++k) {
    const int w = k == count ? sum : 0;
    if (solid) p.AddSolidHeadWidth(w);
    else p.AddHollowHeadWidth(w);
  }
}

}  // namespace

void CStemPass::FindHeads(CLocStave& stave, int staveIndex, StemPassCounts& counts) {
  const StemPageContext::BandScope band(page_, stave.params.stave);
  CLocStemEvaluator evaluator(page_, stave, staves_, staveIndex);
  // Stems evaluated side by side need an evaluation that reads no other stem of the stave
  // (the dot scan gathers the dots found so far).
  const StemPieces& sp = stemPieces_;
  if (runner_ && (!page_.scans || !page_.scans->DependsOnEarlierStems()) && sp.perPiece > 0 &&
      stave.stemCount >= sp.alone + 2 * sp.perPiece) {
    // Run tables that wait to be encoded anew are encoded here, before the pieces read them
    // (a failure leaves the scans to find nothing, as on one thread).
    if (page_.scans && page_.runs) (void)page_.runs->Settle();
    FindHeadsSideBySide(evaluator, stave, staveIndex, counts);
    return;
  }
  for (int i = 0; i < stave.stemCount; ++i) EvaluateStem(evaluator, stave.stems[i], counts);
}

// The stems after the first few in pieces, each evaluating its stems in turn with its own
// copy of the stave's parameters as they were when the pieces began. What a stem's evaluation
// depends on besides its own record and the page is the running mean head widths, which the
// stems before it add to: taken in stave order, a stem evaluated with the means the stave has
// when its turn comes keeps its result (and its widths are added), one evaluated with other
// means is evaluated again in turn from its record as it was, and where a few in a row were,
// the next pieces begin, each stem again from its record as it was.
// The first piece always begins with the stave's own means, so every round takes at least it.
// (The pieces' bands read the row hints of this pass's band, open in FindHeads until the
// pieces of every round have ended.)
void CStemPass::FindHeadsSideBySide(CLocStemEvaluator& evaluator, CLocStave& stave, int staveIndex,
                                    StemPassCounts& counts) {
  const int n = stave.stemCount;
  int from = std::min(n, std::max(0, stemPieces_.alone));
  for (int i = 0; i < from; ++i) EvaluateStem(evaluator, stave.stems[i], counts);
  const size_t spareBytes = sizeof(CLocStem) * static_cast<size_t>(n);
  static_assert(alignof(CLocStem) <= RecogPageBuffer::kAlign);
  auto* spares = static_cast<CLocStem*>(page_.spareStems.Reserve(spareBytes));
  std::vector<char> kept(static_cast<size_t>(n), 0);  // spares[i] holds stem i as it was
  // The spare records made end with the stave (a record may own its second candidate list).
  struct SpareEnd {
    CLocStem* spares;
    const std::vector<char>& kept;
    ~SpareEnd() {
      for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k]) spares[k].~CLocStem();
    }
  } spareEnd{spares, kept};
  std::vector<AheadStem> ahead(static_cast<size_t>(n));
  while (from < n) {
    const int left = n - from;
    const int pieces = std::min(left / stemPieces_.perPiece, stemPieces_.most);
    if (pieces < 2) break;
    const CLocStaveParams start = stave.params;
    const int first = from;
    // A piece that begins once the piece before it has ended, that one having begun with the
    // stave's own parameters, begins where it ended: it evaluates its stems as the stave in
    // turn would (pieces that one thread takes in turn evaluate nothing twice, and keep no
    // records to put back).
    std::vector<CLocStaveParams> ends(static_cast<size_t>(pieces));
    const std::unique_ptr<std::atomic<bool>[]> ended(new std::atomic<bool>[static_cast<size_t>(pieces)]);
    for (int j = 0; j < pieces; ++j) ended[static_cast<size_t>(j)].store(false, std::memory_order_relaxed);
    runner_->Run(pieces, [&](int j, StemPageContext& on) {
      const StemPageContext::BandScope band(on, start.stave, &page_);
      const size_t piece = static_cast<size_t>(j);
      const bool inTurn = j == 0 || ended[piece - 1].load(std::memory_order_acquire);
      CLocStaveParams params = j == 0 || !inTurn ? start : ends[piece - 1];
      CLocStemEvaluator own(on, stave, staves_, staveIndex, &params);
      const int end = first + left * (j + 1) / pieces;
      for (int i = first + left * j / pieces; i < end; ++i) {
        CLocStem& stem = stave.stems[i];
        const size_t k = static_cast<size_t>(i);
        if (kept[k]) {
          stem = spares[k];
        } else if (!inTurn) {
          new (&spares[k]) CLocStem(stem);
          kept[k] = 1;
        }
        AheadStem& a = ahead[k];
        a = AheadStem{};
        a.solidMean = params.solidHeadMean;
        a.hollowMean = params.hollowHeadMean;
        const int solidSum = params.solidHeadSum, solidCount = params.solidHeadCount;
        const int hollowSum = params.hollowHeadSum, hollowCount = params.hollowHeadCount;
        try {
          own.EvaluateFull(stem);
        } catch (const CLocExc&) {
          a.lost = true;
        } catch (...) {
          a.failure = std::current_exception();
        }
        a.solidSum = params.solidHeadSum - solidSum;
        a.solidCount = params.solidHeadCount - solidCount;
        a.hollowSum = params.hollowHeadSum - hollowSum;
        a.hollowCount = params.hollowHeadCount - hollowCount;
      }
      if (inTurn) {
        ends[piece] = params;
        ended[piece].store(true, std::memory_order_release);
      }
    });
    // A stem evaluated with other means is evaluated again here, in turn, from its record as
    // it was (the stems after it may well have been evaluated with the means the stave has at
    // their turn); after a few such stems in a row the next round of pieces begins with it.
    int i = from;
    int missed = 0;
    for (; i < n; ++i) {
      const AheadStem& a = ahead[static_cast<size_t>(i)];
      if (a.solidMean != stave.params.solidHeadMean || a.hollowMean != stave.params.hollowHeadMean) {
        if (++missed > kStemsRedoneInTurn || !kept[static_cast<size_t>(i)]) break;
        ++counts.redone;
        stave.stems[i] = spares[i];
        EvaluateStem(evaluator, stave.stems[i], counts);
        continue;
      }
      missed = 0;
      if (a.failure) std::rethrow_exception(a.failure);
      AddWidths(stave.params, a.solidSum, a.solidCount, true);
      AddWidths(stave.params, a.hollowSum, a.hollowCount, false);
      CountStem(stave.stems[i], a.lost, counts);
    }
    counts.redone += n - i;  // all of them evaluated ahead, by the pieces after the first
    from = i;
  }
  for (int i = from; i < n; ++i) {
    if (kept[static_cast<size_t>(i)]) stave.stems[i] = spares[i];
    EvaluateStem(evaluator, stave.stems[i], counts);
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
