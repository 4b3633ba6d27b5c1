#pragma once
// The clefs of a stave: the clef at its left end, and clef changes inside its bars. Three
// candidate searches (bass, treble, C clef) cut the column profile of a region into
// candidate boxes and ask the shape scorers; at a stave start the best of each family
// decides, inside a bar every candidate above 0.86 becomes a clef-change item of the clef
// manager.
#include <cstdint>
#include <span>

#include "recog/clefs/ClefScorer.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CClefRecognizer;
class CLocMgr;
class CRecogRunLengths;
struct RecogStaveRecord;

// Clef codes: 1 treble, 2 bass, 3, 4 and 5 C clef set low, centred and set high, 10
// percussion, 0 none; plus kClefChange for a clef found inside a bar.
enum : int {
  kClefNone = 0,
  kClefTreble = 1,
  kClefBass = 2,
  kClefCLow = 3,
  kClefCCentred = 4,
  kClefCHigh = 5,
  kClefPercussion = 10,
  kClefChange = 0x80,
};

// Octave clefs, coded as the score's clef kinds: a treble or bass clef with a small 8 over
// (sounding an octave higher) or under it (an octave lower).
enum : int {
  kClefTrebleOctaveUp = 6,
  kClefTrebleOctaveDown = 7,
  kClefBassOctaveUp = 8,
  kClefBassOctaveDown = 9,
};

// The plain clef of an octave clef (treble or bass); any other code as it is.
constexpr int PlainClefCode(int code) {
  if (code == kClefTrebleOctaveUp || code == kClefTrebleOctaveDown) return kClefTreble;
  if (code == kClefBassOctaveUp || code == kClefBassOctaveDown) return kClefBass;
  return code;
}

// The stave's lines at one end of a searched span: left x, top line y, right x, bottom line y.
struct ClefLineRecord {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Work buffers the symbol stage lends: the column profile (a value per column of the
// region), the scorers' rows (CClefScorer::kBufferFactor times the larger of a candidate's
// width and height) and, for changes, the claimed-rectangle list.
struct ClefWorkBuffers {
  std::span<int16_t> profile;
  std::span<int16_t> rows;
  int16_t* claimed = nullptr;
};

// Keeps the best candidate of a search at a stave start, or commits the accepted ones of a
// change search: a candidate above 0.86 becomes pending; a later one overlapping it
// horizontally replaces it when its score is not lower, a later one apart from it commits it.
class CClefCandidateKeeper {
 public:
  static constexpr double kChangeThreshold = 0.86;
  static constexpr int kMaxRemembered = 40;

  // `changeCode`: the item value of a change (added to a C clef's own code).
  CClefCandidateKeeper(bool change, int staveIndex, int changeCode, CLocMgr* clefs, int16_t* claimed,
                       ShortRect& best, double& bestScore, int* bestCode)
      : change_(change),
        staveIndex_(staveIndex),
        changeCode_(changeCode),
        clefs_(clefs),
        claimed_(claimed),
        best_(best),
        bestScore_(bestScore),
        bestCode_(bestCode) {}

  void Offer(const ShortRect& box, double score, int cCode);
  // Ends a pass: the pending candidate goes to the claimed list and the clef manager.
  void Commit();
  // The treble search remembers its first pass's accepted candidates and drops second-pass
  // candidates over them.
  void Remember(bool on) { remember_ = on; }
  void DropRemembered(bool on) { dropRemembered_ = on; }
  // A committed treble or bass clef change with the small 8 of an octave clef over or under
  // it is committed as that octave clef (the recognizer looks for the 8).
  void ReadOctaveMarks(const CClefRecognizer* recognizer) { octaves_ = recognizer; }

 private:
  void Pend(const ShortRect& box, double score, int cCode);

  bool change_;
  int staveIndex_;
  int changeCode_;
  CLocMgr* clefs_;
  int16_t* claimed_;
  ShortRect& best_;
  double& bestScore_;
  int* bestCode_;
  bool hasPending_ = false;
  ShortRect pending_;
  double pendingScore_ = 0;
  int pendingCode_ = 0;
  bool remember_ = false, dropRemembered_ = false;
  ShortRect memory_[kMaxRemembered];
  int remembered_ = 0;
  const CClefRecognizer* octaves_ = nullptr;
};

class CClefRecognizer {
 public:
  // `clefs`: the manager that takes clef changes (may be null for start clefs only).
  CClefRecognizer(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int unit,
                  const RecogStaveRecord& stave, const CBlobScanner& blobs, CLocMgr* clefs)
      : runs_(runs),
        pageWidth_(pageWidth),
        pageHeight_(pageHeight),
        unit_(unit),
        stave_(stave),
        scorer_(runs, pageWidth, pageHeight, unit, stave, blobs),
        clefs_(clefs) {}

  // The clef at the stave's left end: its code (0 for none) and its box.
  int RecognizeStartClef(ShortRect& clefBox, const ClefWorkBuffers& buffers, int staveIndex) const;
  // Clef changes in the stretch from leftX to rightX of the stave, added to the clef manager
  // (and their boxes to the claimed list). Always 0.
  int FindClefChanges(int leftX, int rightX, const ClefWorkBuffers& buffers, int staveIndex) const;
  // C-clef changes whose glyph lies inside the stretch from leftX to rightX (a C clef the
  // barline stage took for a barline), added as FindClefChanges adds them. Always 0.
  int FindCClefChanges(int leftX, int rightX, const ClefWorkBuffers& buffers, int staveIndex) const;
  // The lines at both ends of a stretch; answers the stave height used by the change searches.
  int GetClefChangeZone(int leftX, int rightX, ClefLineRecord& left, ClefLineRecord& right) const;

  // The searches. Start mode (change = false) keeps the best candidate in best/bestScore
  // (bestScore preset to -1 by the caller; only a strictly higher score replaces it); change
  // mode commits every accepted candidate itself.
  void FindBassClefs(bool change, int staveIndex, const ClefLineRecord& left, const ClefLineRecord& right,
                     const ShortRect& region, int staveHeight, const ClefWorkBuffers& buffers, ShortRect& best,
                     double& bestScore) const;
  void FindTrebleClefs(bool change, int staveIndex, const ClefLineRecord& left, const ClefLineRecord& right,
                       const ShortRect& region, int lineInk, const ClefWorkBuffers& buffers, ShortRect& best,
                       double& bestScore) const;
  // Leaves the column counts of the region's middle half in the profile buffer.
  void FindCClefs(bool change, int staveIndex, const ClefLineRecord& left, const ClefLineRecord& right,
                  const ShortRect& region, int lineInk, const ClefWorkBuffers& buffers, ShortRect& best,
                  double& bestScore, int& code) const;
  // Two thick bars across the two middle spaces: score > 0 when a bar of a pair passed.
  void ScorePercussionClef(const ShortRect& region, const int16_t* middleProfile, ShortRect& pair,
                           double& score) const;

  // The small 8 of an octave clef over or under the clef glyph `clef` (its box inside the
  // stave whose top and bottom lines are at staveTop and staveBottom; `bass` for a bass clef):
  // +1 over, -1 under, 0 when there is none. The 8 is found by its two small holes, one over
  // the other, whether or not its ink touches the clef's or a stave line. `small`: a clef
  // change, drawn smaller, whose 8 under a bass clef may stand on the second line from the
  // bottom.
  int FindOctaveMark(const ShortRect& clef, int staveTop, int staveBottom, bool bass, bool small = false) const;
  // The code of a treble or bass clef (a change's code with kClefChange, or a start code) whose
  // glyph is `clef`, made the octave clef's code when the 8 is found at the stave's lines
  // there; any other code as it is.
  int WithOctaveMark(const ShortRect& clef, int code) const;

  const CClefScorer& Scorer() const { return scorer_; }

  // The decision at a stave start from the best treble, bass and C scores: kClefTreble,
  // kClefBass, kClefCCentred (any C clef), kClefPercussion (the percussion test decides) or
  // kClefNone.
  static int ChooseStartClef(double treble, double bass, double c);

 private:
  int Profile(const ShortRect& region, std::span<int16_t> out, int* minimum = nullptr) const;
  void CandidateRows(const ClefLineRecord& left, const ClefLineRecord& right, const ShortRect& region, int H,
                     int start, int& top, int& bottom) const;
  void FindProfileCandidates(bool change, int staveIndex, const ClefLineRecord& left, const ClefLineRecord& right,
                             const ShortRect& region, const ClefWorkBuffers& buffers, int pass, int threshold,
                             bool cClef, CClefCandidateKeeper& keeper) const;
  int CClefCode(const ShortRect& glyph, int staveTop, int staveBottom) const;
  // Walking from row `from` towards row `to` (both included) across columns [x0, x1): past
  // the ink the walk starts on, the white rows up to the next row with ink there.
  int WhiteRowsTowards(int from, int to, int x0, int x1) const;

  const CRecogRunLengths& runs_;
  int pageWidth_;
  int pageHeight_;
  int unit_;
  const RecogStaveRecord& stave_;
  CClefScorer scorer_;
  CLocMgr* clefs_;
};

}  // namespace cant::recog
