#pragma once
// The first stems and the head boxes of a stave: stems from the narrow scanner, segment
// rectangles from the tolerant one, further stems the stem-middle net confirms, the median
// stem width, candidate boxes of filled heads on every line and space position (merged, and
// groups of touching boxes replaced by the heads found along their edges), boxes that lie on
// long beam segments dropped, and the question "which note sits here" of the symbol
// classification.
#include <climits>
#include <exception>
#include <functional>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocSegmentScanner;
class CLocStave;
class CLocStem;
struct CLocNote;
struct StemPageContext;

// Seams of the stave set-up: passes that other stem code builds. Unset members do nothing.
struct StaveSetupHooks {
  // The stem evaluation's second pass on a trial stem (filled by the stem evaluation).
  std::function<void(CLocStave&, CLocStem&)> evaluateSecondPass;
  // The stem end segments of every stem, argument 0 (filled by the stem end segment code).
  std::function<void(CLocStave&, int)> findStemEndSegments;
  // Whether a beam segment joins a box (filled by the beam segment code).
  std::function<bool(const CLocStave&, int stem, int end, const CRect&)> isSegmentJoinedToRect;
};

class CLocStaveSetup {
 public:
  // CLocExc_BadStaveParams when the stave's parameters are not valid; exceptions of the
  // stem-adding operations pass to the caller.
  static void SetupFromSegments(CLocStave& stave, StemPageContext& page, int16_t* const* transferBuffers,
                                const CLocSegmentScanner& narrow, const CLocSegmentScanner& tolerant,
                                const StaveSetupHooks& hooks);
  // Segment rectangles no stem covers by half; a rectangle without area is free.
  static void CollectFreeRects(const CLocStave& stave, std::vector<CRecogBox>& out);
  static void ConfirmStemsByNet(CLocStave& stave, StemPageContext& page);
  static void ComputeMedianStemWidth(CLocStave& stave);
  // The walk over the positions in one range (side by side, a stem pass walks the ranges of
  // HeadBoxWalkBounds beside its scanners and puts the boxes with PlaceHeadBoxes).
  static void FindHeadBoxesOnPositions(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks);
  // What the head box walk measured over a range of the stave's sample intervals, in walk
  // order (position by position, then column by column), before boxes are united.
  struct HeadBoxWalk {
    std::vector<CRecogBox> boxes;
    std::vector<int> ends;  // per position from the first: the end of its boxes
    // The position whose measurement threw (the boxes before it are kept) and what it threw.
    int failedPosition = INT_MAX;
    std::exception_ptr failure;
  };
  // The sample intervals of the stave cut into about `pieces` ranges of like width: the
  // ranges' bounds, first 0 and last the interval count.
  static std::vector<int> HeadBoxWalkBounds(const CLocStave& stave, int pieces);
  // How many column ranges the walk is cut into when it runs side by side.
  static constexpr int kHeadBoxWalkPieces = 6;
  // Whether the stave has what the walk needs (a sampled stave, run tables); without it the
  // walk leaves no boxes.
  static bool CanWalkHeadBoxes(const CLocStave& stave, const StemPageContext& page);
  // The stave's head boxes from the walks of its column ranges (one per pair of neighbouring
  // bounds of HeadBoxWalkBounds, in range order), as FindHeadBoxesOnPositions puts them: the
  // walk reads nothing the stave's set-up changes before it (only the stave record, its
  // spacing and its initial head widths), so the ranges may be walked before that set-up.
  static void PlaceHeadBoxes(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks,
                             const std::vector<HeadBoxWalk>& walks);
  // The walk over sample intervals [first, last) with the page context given (its column
  // cache is used); reads the stave only.
  static void WalkHeadBoxes(const CLocStave& stave, StemPageContext& page, int first, int last, HeadBoxWalk& out);
  static void MergeOverlappingBoxes(CLocStave& stave, StemPageContext& page, const StaveSetupHooks& hooks);
  static void CollectEdgeNoteheads(CLocStave& stave, const CRecogBox& box, std::vector<CRecogBox>& out,
                                   const StaveSetupHooks& hooks);
  static void RemoveBoxesOnBeams(CLocStave& stave, const StaveSetupHooks& hooks);
  // Groups head boxes with what overlaps them; changes nothing on the stave.
  static void CheckBoxGroups(CLocStave& stave);
  static void BuildStemIndex(CLocStave& stave);
  // The note at the point's staff step on a stem just right of it, or null.
  static CLocNote* FindNoteAt(CLocStave& stave, int x, int y);
};

}  // namespace cant::recog
