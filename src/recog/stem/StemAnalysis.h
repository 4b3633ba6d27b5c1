#pragma once
// What a stem carries: its direction, white gaps along it, beam lines at its ends, which of
// the notehead candidates beside it are heads (matched against the stave's typical head or
// read by the notehead net), which heads at one staff position survive, and the cut of one
// stroke carrying two voices into an up and a down stem.
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocStave;
class CLocStem;
class CLocStaveParams;
struct CLocCandidateList;
struct CLocNote;
struct CLocNoteCandidate;
struct StemPageContext;

// A staff position and its row, as the head search and the candidate list exchange them.
struct StemPosition {
  int position = 0;
  int y = 0;
};

class CLocStemAnalysis {
 public:
  // Direction and shape.
  static void UpdateDirection(CLocStem& stem);
  static bool IsSharedStem(const CLocStem& stem, const CLocStaveParams& params);
  static int PairScore(const CLocStem& stem, const CLocStaveParams& params, const CLocStem& other);

  // The first run of at least two gap rows after a row that is not one, walking from `from`
  // to `to`; y1, y2 untouched when from and to are at most one row apart, -1 with no gap.
  static bool FindGap(const StemPageContext& page, int mode, int from, int to, int left, int right, int& y1, int& y2);

  // Beam lines at the stem's ends.
  static bool GetBeamLine(const CLocStem& stem, int end, int side, int i, int& x, int& y1, int& y2);
  static bool GetBeamBand(const CLocStem& stem, int end, int side, int& x, int& y1, int& y2);
  static CRecogBox GetBeamCover(const CLocStem& stem, int end, int sides);
  static int TraceBeamLine(const StemPageContext& page, int x, int y, int minLength, double slope, int step);
  // Further beam lines at an end that counts one line on one side, tracked one step at a
  // time with the slanted band search.
  static void CountEndBeams(CLocStem& stem, StemPageContext& page, int end, const CLocStaveParams& params);
  // Beam lines before the first one, toward the stem's end, while the right side counts fewer
  // than four.
  static void ExtendBeamStub(CLocStem& stem, StemPageContext& page, int end, const CLocStaveParams& params);
  // The beam count of the end's segment fit from its thickness and the stave's beam mean.
  static void ReestimateEndBeamCount(CLocStem& stem, const CLocStaveParams& params, int end);

  // A vertical stroke 1.5 to 3.1 spacings long in `rect`: the rectangle becomes a box one
  // hollow-head width wide around it, grown down to at most 3.5 spacings. False leaves it.
  static bool FindStrokeBox(const StemPageContext& page, CRect& rect, const CLocStaveParams& params);
  // The part of the page a head covers: its box grown by a quarter of its height, ends
  // pulled in to stave lines lying just inside.
  static CRect GetMaskBox(const CRect& head, const CLocStaveParams& params);

  // Neighbouring stems whose rectangles meet. True names a stem to remove: for the symbol
  // test the left one (leftIsThis tells whether that is `stem`), for the flag test the one
  // whose heads the flag covers (otherIsSecond: `stem` in the second round, else `other`).
  static bool ResolveSymbolOverlap(CLocStem& stem, CLocStem& other, bool& leftIsThis, const CLocStaveParams& params);
  static bool ResolveFlagOverlap(CLocStem& stem, CLocStem& other, bool& secondRound, const CLocStaveParams& params);

  // Notes.
  static CRecogBox GetTypicalHeadBox(const CLocStave& stave);
  // Tries every entry of candidate list A; CLocExc_NoEmptyNote once 15 notes are stored.
  static void TakeFirstListHeads(CLocStem& stem, StemPageContext& page, const CLocStaveParams& params,
                                 bool retryShifted);
  static bool ClassifyCandidate(StemPageContext& page, const CLocNoteCandidate& candidate,
                                const CLocStaveParams& params, CLocNote& note);
  // Appends the positions of list A not yet in the table (at most 100 entries).
  static void CollectPositions(const CLocStem& stem, std::vector<StemPosition>& table);
  static void RemoveCandidate(CLocCandidateList& list, int entry);

  // Which heads stay on the stem.
  static void CheckHeads(CLocStem& stem, const CLocStaveParams& params);

  // One stroke, two voices: this stem keeps the upper part, `lower` (a free record) gets the
  // lower part with its heads.
  static void SplitStem(CLocStem& stem, CLocStem& lower, const StemPageContext& page);
  static int SplitByFill(CLocStem& stem, CLocStem& lower);
};

}  // namespace cant::recog
