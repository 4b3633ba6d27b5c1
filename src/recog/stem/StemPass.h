#pragma once
// The stem pass of one stave, as the page driver calls it: both segment scanners over the
// stave's zones, the first stems and head boxes, then for every stem its notehead candidates
// and the heads matched beside it. A broken stem or stave (CLocExc) loses only itself.
#include <functional>
#include <vector>

#include "recog/stave/SearchZones.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StaveSetup.h"

namespace cant::recog {

class CLocMgr;
class CLocPage;
class CLocStave;
class CLocStemEvaluator;
struct RecogStaveRecord;
struct RecogStaveTable;
struct StemPageContext;

struct StemPassStave {
  CLocStave* stave = nullptr;
  int index = 0;
  const RecogStaveRecord* above = nullptr;
  const RecogStaveRecord* current = nullptr;
  const RecogStaveRecord* below = nullptr;
  // The zone sets to scan: one per bar, and the stave's own.
  std::vector<CRecogZoneSet> zones;
  int16_t* const* transferBuffers = nullptr;
};

struct StemPassCounts {
  int stems = 0;
  int candidates = 0;
  int heads = 0;
  int accepted = 0;   // stems the evaluation kept
  int lostStems = 0;  // stems whose analysis raised
  int lostStaves = 0;
  int redone = 0;     // stem evaluations made ahead of their turn and dropped (other mean head widths)
};

// Runs pieces of one stave's pass side by side: piece(i, page) for every i in [0, count),
// returning when all have ended. `page` is the page context of the thread that runs the
// piece: the pass's own, or another thread's context set up on the same page (its own band
// sums, scratch and nets; the row hints of the pass's band, read in place). A piece reads the
// page and the stave and writes only its own results, which the pass then applies in piece
// order, so the stave comes out as on one thread whichever thread ran which piece. Run
// returns only once every piece has ended: the pass's band, whose hints the pieces on other
// contexts read, ends after it.
class IStemPieceRunner {
 public:
  virtual ~IStemPieceRunner() = default;
  virtual void Run(int count, const std::function<void(int, StemPageContext&)>& piece) = 0;
};

class CStemPass {
 public:
  CStemPass(StemPageContext& page, const RecogStaveTable* staves);
  void SetClaims(const CLocMgr* frames, const CLocMgr* clefs, const CLocPage* symbols);
  void SetHooks(const StaveSetupHooks& hooks) { hooks_ = hooks; }
  // Where the set-up's independent pieces (the two segment scanners, the head box walk in
  // column ranges) run; none: one after another on this pass.
  void SetPieceRunner(IStemPieceRunner* runner) { runner_ = runner; }
  // How a stave's stems are cut into pieces: the first stems evaluated in turn, the stems of
  // a piece, the most pieces at a time.
  struct StemPieces {
    int alone = 4;
    int perPiece = 8;
    int most = 8;
  };
  void SetStemPieces(const StemPieces& p) { stemPieces_ = p; }
  // Clears the scanners between pages.
  void Reset();

  // Scanning, first stems, median stem width and head boxes of one stave.
  void SetupStave(StemPassStave& s, StemPassCounts& counts);
  // Every stem of the stave evaluated: candidates, heads, accidentals, dots, direction and
  // flags; rejected stems keep no notes.
  void FindHeads(CLocStave& stave, int staveIndex, StemPassCounts& counts);

  StemPageContext& Page() { return page_; }

  CLocSegmentScanner narrow;
  CLocSegmentScanner tolerant;

 private:
  // The head box walk's column ranges run beside the scanners.
  struct SideBySideWalk {
    std::vector<int> bounds;
    std::vector<CLocStaveSetup::HeadBoxWalk> ranges;
    std::vector<std::exception_ptr> failures;
  };
  void ScanSideBySide(StemPassStave& s, int wide, SideBySideWalk& walk);
  void FindHeadsSideBySide(CLocStemEvaluator& evaluator, CLocStave& stave, int staveIndex, StemPassCounts& counts);

  StemPageContext& page_;
  const RecogStaveTable* staves_;
  StaveSetupHooks hooks_;
  IStemPieceRunner* runner_ = nullptr;
  StemPieces stemPieces_;
};

// The whole pass of one stave: SetupStave, then FindHeads.
StemPassCounts RunStemPass(CStemPass& pass, StemPassStave& stave);

}  // namespace cant::recog
