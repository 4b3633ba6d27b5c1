#pragma once
// Evaluation of a stem: beam lines at its ends, notes from its candidate lists (heads
// measured beside the stem, heads the notehead net reads, heads found along the stem),
// accidentals in front of the heads and augmentation dots behind them, the direction, and
// flags at a free end. A stem that survives is marked valid; a rejected one keeps no notes.
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocStave;
class CLocStem;
class CLocStaveParams;
struct CLocNote;
struct RecogStaveTable;
struct StemPageContext;

constexpr int kMaxNotesThroughEvaluation = 15;
constexpr int kMaxDotsPerNote = 3;
constexpr int kMaxGatheredDotBoxes = 10;

// The scans of the symbols that stand beside a stem's heads. The stave passes answer the
// accidentals in front of noteheads, the articulation marks around them and, with the dot
// net of their engine, the augmentation dots behind them (CSignScans over CBlobStemScans); a
// question without an answer finds nothing.
class IStemSymbolScans {
 public:
  virtual ~IStemSymbolScans() = default;
  // Whether an answer can depend on the stems of the stave evaluated before (the evaluation
  // gathers the dots found so far): such scans keep a stave's stems evaluated one after
  // another; scans that only read the page let them be evaluated side by side.
  virtual bool DependsOnEarlierStems() const { return true; }
  // Each box (in front of a head) is rewritten to the accidental found there and each value
  // (the head's staff step) to its code, 0 for none; the answer is whether any was found.
  virtual bool FindNoteAccidentals(ShortRect* boxes, int* values, int count, const CLocStaveParams& params) {
    (void)boxes, (void)values, (void)count, (void)params;
    return false;
  }
  // A filled blob of minSize to maxSize pixels in the area; `column` is the column where the
  // scan stopped.
  virtual bool FindFilledBlob(const CRect& area, int minSize, int maxSize, int rightMargin, CRect& blob,
                              int& column) {
    (void)area, (void)minSize, (void)maxSize, (void)rightMargin, (void)blob, (void)column;
    return false;
  }
  virtual bool IsDotAt(const CRect& box, int staveHeight) {
    (void)box, (void)staveHeight;
    return false;
  }
  // A dot in the box's centre, not one of the boxes to ignore, on the stave of `params`; an
  // empty box when none.
  virtual CRect ScanBoxCentre(const CRect& box, const std::vector<CRect>& ignore, const CLocStaveParams& params) {
    (void)box, (void)ignore, (void)params;
    return {};
  }
  // The articulation scans around a stem's heads (`box`: heads and stem; the stave's top and
  // bottom line rows, its line weight and mean solid-head width). The answer holds the pair's
  // bits: 1 the first (above the heads; for bowings an up-bow), 2 the second (below; a
  // down-bow), each with its rectangle.
  enum MarkScan { kFermatas, kBowings, kAccents, kStrongAccents, kTenutos, kStaccatoDots };
  virtual int FindMarks(MarkScan scan, const CRect& box, int topRow, int bottomRow, int lineWeight, int headWidth,
                        bool stemUp, CRect& first, CRect& second) {
    (void)scan, (void)box, (void)topRow, (void)bottomRow, (void)lineWeight, (void)headWidth, (void)stemUp,
        (void)first, (void)second;
    return 0;
  }
  // A wave-ornament region near the stem (`box`: heads and stem; direction -1 upwards, +1
  // downwards, 0 from the box alone): its rectangle, whether its crossing stroke was
  // flattened, and whether it lies above.
  virtual bool FindWaveRegion(const CRect& box, const CRect& stem, int direction, const CLocStaveParams& params,
                              CRect& region, bool& flattened, bool& above) {
    (void)box, (void)stem, (void)direction, (void)params, (void)region, (void)flattened, (void)above;
    return false;
  }
};

class CLocStemEvaluator {
 public:
  // The stems of `stave`; `staves` and `staveIndex` lead to the neighbouring staves for the
  // heads along a stem (may be null). `params`: the parameter block the evaluation reads and
  // whose running head widths it adds to (null: the stave's own).
  CLocStemEvaluator(StemPageContext& page, CLocStave& stave, const RecogStaveTable* staves, int staveIndex,
                    CLocStaveParams* params = nullptr);

  int EvaluateFull(CLocStem& stem);
  int EvaluateSecondPass(CLocStem& stem);
  int Evaluate(CLocStem& stem);
  int FindNotes(CLocStem& stem);
  int AddClassifiedCandidates(CLocStem& stem);
  static int DropCoveredCandidates(CLocStem& stem);
  void AddSelectedCandidates(CLocStem& stem);
  static void AddNoteCopy(CLocStem& stem, const CLocNote& note, bool updateRects);
  void RefineCandidatesBySearch(CLocStem& stem);

  // Accidentals and dots.
  int FindAccidentals(CLocStem& stem, int pass);
  void FindDots(CLocStem& stem);
  void FindDotsByCentreScan(CLocStem& stem);
  int CollectStaveDots(const CRect& searchBox, std::vector<CRect>& out, int limit) const;
  static CLocNote* NearestNoteWithoutDots(CLocStem& stem, const CRect& box);
  static void UpdateDotSummary(CLocStem& stem);
  static int RemoveDotsInBox(CLocStem& stem, const CRect& box);

  // The flag finder the job's setting chooses, on an evaluated stem.
  void FindStemFlags(CLocStem& stem);

 private:
  IStemSymbolScans& Scans() const;

  StemPageContext& page_;
  CLocStave& stave_;
  CLocStaveParams& params_;
  const RecogStaveTable* staves_;
  int staveIndex_;
};

}  // namespace cant::recog
