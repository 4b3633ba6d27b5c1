#pragma once
// The stem pass of one stave, as the page driver calls it: both segment scanners over the
// stave's zones, the first stems and head boxes, then for every stem its notehead candidates
// and the heads matched beside it. A broken stem or stave (CLocExc) loses only itself.
#include <vector>

#include "recog/stave/SearchZones.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StaveSetup.h"

namespace cant::recog {

class CLocMgr;
class CLocStave;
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
};

class CStemPass {
 public:
  CStemPass(StemPageContext& page, const RecogStaveTable* staves);
  void SetClaims(const CLocMgr* frames, const CLocMgr* clefs, const ILocSymbolAreas* symbols);
  void SetHooks(const StaveSetupHooks& hooks) { hooks_ = hooks; }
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
  StemPageContext& page_;
  const RecogStaveTable* staves_;
  StaveSetupHooks hooks_;
};

// The whole pass of one stave: SetupStave, then FindHeads.
StemPassCounts RunStemPass(CStemPass& pass, StemPassStave& stave);

}  // namespace cant::recog
