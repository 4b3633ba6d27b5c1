#pragma once
// The page's slurs and ties: long thin horizontal runs in each stave's band are seeds (the
// flattest part of a curve), traced outwards to the curve's two ends, checked against the
// arcs already found, and committed to the score builder as ties where the builder can tie
// two notes, else as slurs.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
class CRecogScoreBuilder;
struct RecogStaveTable;

constexpr int kArcKindTie = 16414;
constexpr int kArcKindSlur = 16436;
constexpr int kArcKindCrescendo = 16504;
constexpr int kArcKindDecrescendo = 16505;

// One candidate arc: its apex box (the stroke at the seed), its ends and the inner box the
// ends span with the apex.
struct CArcheInfo {
  CRect box;
  int stave = 0;
  int kind = kArcKindSlur;
  int committed = 0;
  CPoint left, right;
  CRect inner;
  int bulgesDown = 0;  // 1: a cup, its ends above its lowest point
  // A hairpin's two edges (each from one point to another): the upper and the lower line.
  CPoint upperA, upperB, lowerA, lowerB;
  void UpdateInnerRect();
  bool IsHairpin() const { return kind == kArcKindCrescendo || kind == kArcKindDecrescendo; }
  static int EdgeYAt(const CPoint& a, const CPoint& b, int x) {
    return a.x == b.x ? a.y : a.y + static_cast<int>(double(b.y - a.y) / (b.x - a.x) * (x - a.x));
  }
};

// A volta bracket: its line and hooks (box: left, line row, right, hook bottom) and the
// numbers written under it (bit n-1 for number n, 0 when none was read).
struct CEnding {
  int stave = 0;
  CRect box;
  uint8_t numbers = 0;
  uint8_t leftHook = 0;
  uint8_t rightHook = 0;
};

// A tuplet candidate: its number over or under a group of notes, with the bracket parts left
// and right of the number. side: 1 when the number stands below the notes, else above.
// source: 1 a bracket, 2 a beam group, 0 an arc with a number, 3 a bracket half not yet
// joined (never committed).
struct CTuplet {
  int stave = 0;
  int side = 0;
  CRect box;
  CRect leftPart, rightPart;
  int number = 3;
  CRect numberBox;
  int source = 3;
  bool IsComplete() const { return !leftPart.IsRectEmpty() && !rightPart.IsRectEmpty(); }
  // A number of 1 or less is a triplet's.
  void SetNumber(int n) { number = n > 1 ? n : 3; }
  void SetLeftPart(const CRect& r);
  void SetRightPart(const CRect& r);
  // Where the number of a tuplet with both parts stands: the gap between them, grown by the
  // box's height towards the number's side.
  CRect NumberSearchBox() const;
};

// A piece of text read in a rectangle: its box and its characters.
struct ArcTextItem {
  CRect box;
  std::string text;
};
// Reads the text inside a rectangle (page pixels, right and bottom exclusive), in reading order.
using ArcTextReader = std::function<std::vector<ArcTextItem>(const CRect&)>;
// The short-tie net's label for a square of the page (207 a tie below notes, 208 above).
using ArcTieClassifier = std::function<int(const CRect& square)>;
// Reads the digit in a rectangle: its value and the box it was read in, -1 for none.
using ArcDigitReader = std::function<int(const CRect& box, CRect& found)>;
// Reads one glyph, its box tight on its ink (right and bottom exclusive), as a digit: its value,
// -1 for none.
using ArcGlyphDigitReader = std::function<int(const CRect& glyph)>;
// Reads a digit drawn alone in a small bitmap of its own (a stave line through it taken out):
// its value, -1 for none.
using ArcInkDigitReader = std::function<int(const RecogBitmapView& glyph)>;

class CLocArches {
 public:
  CLocArches(const CRecogRunLengths* runs, CLocPage* page) : runs_(runs), page_(page) {}
  void RemoveAll() {
    arcs_.clear();
    endings_.clear();
    tuplets_.clear();
  }
  // The reader of ending numbers; without one, endings carry no numbers.
  void SetTextReader(ArcTextReader reader) { readText_ = std::move(reader); }
  void SetDigitReader(ArcDigitReader reader) { readDigit_ = std::move(reader); }
  // The reader of the ending number's first glyph when the text reader makes nothing of it.
  void SetGlyphDigitReader(ArcGlyphDigitReader reader) { readGlyphDigit_ = std::move(reader); }
  // The reader of a tuplet number that a stave line runs through.
  void SetInkDigitReader(ArcInkDigitReader reader) { readInkDigit_ = std::move(reader); }
  void SetTieClassifier(ArcTieClassifier classifier) { classifyTie_ = std::move(classifier); }
  // The page's number candidates (digits and words read on the page), for tuplet numbers
  // standing free beside a bracket line.
  void SetNumberCandidates(std::vector<ArcTextItem> candidates) { numberCandidates_ = std::move(candidates); }
  // Setting 517: tuplets are recognised.
  bool tupletsOn = true;
  // The page pass: every stave's band scanned for seeds, then the arcs pruned.
  void Run(const RecogStaveTable& staves);
  void CommitAll(CRecogScoreBuilder& builder, int cursor);
  const std::vector<CArcheInfo>& Arcs() const { return arcs_; }
  std::vector<CArcheInfo>& Arcs() { return arcs_; }
  const std::vector<CEnding>& Endings() const { return endings_; }
  std::vector<CTuplet>& Tuplets() { return tuplets_; }

  // Steps, open for tests.
  // Takes stave i's measures as the current stave's.
  void SetStave(int i);
  bool HasSolidBand(const CRect& box) const;
  // The band (right and bottom exclusive) overlaps some stave between its top and bottom line,
  // within the stave's columns.
  bool MeetsStave(const CRect& band) const;
  void ScanBand(int left, int top, int right, int bottom);
  void ExamineSeed(const CRect& seed, bool downward);
  bool TryArc(const CRect& seed, bool downward);
  bool BuildArc(const CRect& seed, bool cup, bool outside);
  bool IsThinSeed(const CRect& seed) const;
  void TightenBox(CRect& box, bool downward) const;
  void GetTraceLimits(int x, int y, int& upper, int& lower) const;
  // The stave a mark of stave n belongs to: a cup (direction +1) high above stave n goes to
  // the stave above unless four times closer to stave n; a cap (-1) low below goes to the
  // stave below likewise.
  int AssignStave(int n, int direction, int x, int y) const;
  void PruneArcs();
  bool MergeWithExisting(CArcheInfo& arc);
  bool IsNoiseArc(const CArcheInfo& arc) const;
  bool IsNoiseArcInside(const CArcheInfo& arc) const;
  bool IsSolidArc(const CArcheInfo& arc) const;
  bool HasNotePairAtEnds(const CArcheInfo& arc) const;
  // A flat stroke outside the stave (box with inclusive edges) that is a pedal line, or lies on
  // one found before: true, the line merged into the page's pedal lines.
  bool AbsorbPedalLine(const CRect& box, int stave);
  bool TryEnding(const CRect& seed);
  // Wedges: the seed is the upper line's far end (its right end for a crescendo, its left end
  // for a decrescendo); true when a hairpin was appended.
  bool TryHairpin(CRect& seed, bool crescendo);
  // A thin slanted line followed down one row at a time, to the left (run starts) or to the
  // right (run ends); false when it is no such line.
  bool TraceEdgeDown(int x, int y, bool toLeft, CPoint& end) const;
  // False when the wedge runs into a stave; otherwise its stave is set.
  bool CheckHairpinStave(CArcheInfo& wedge) const;
  bool VerifyHairpinInside(const CArcheInfo& wedge, bool crescendo) const;
  bool IsDuplicateHairpin(const CArcheInfo& wedge) const;

  // Tuplets.
  // The number in a search box: -1 when a time signature covers more than half of the box or
  // nothing is read; not nested, a digit just beside the one read makes a two-digit number.
  int ReadTupletNumber(const CRect& searchBox, CRect& found, bool nested = false) const;
  // The tuplet number read there when it is 2 to 10, else -1.
  int ReadNumber(const CRect& searchBox, CRect& found) const;
  void FindBeamGroupTuplets();
  bool TryBeamGroupNumber(const CThickSegment& segment, int group, CTuplet& tuplet) const;
  bool TryBracketTuplet(const CRect& seed);
  // A bracket half joins a listed half with its number, or is listed on its own.
  void AddOrMergeHalf(const CTuplet& half);
  bool TryMerge(CTuplet& listed, const CTuplet& half) const;
  bool IsInTupletArea(const CRect& box) const;
  // Whether the box lies wholly inside a clef found on the page: a curve of the clef's own
  // stroke, no slur or tie.
  bool IsInClef(const CRect& box) const;
  // The first tuplet the page would commit whose number box covers more than 0.65 of the
  // box; null when none.
  const CTuplet* FindTupletAt(const CRecogBox& box) const;
  // Removes the first such tuplet found on a beam group (source 2); true when one went.
  bool RemoveTupletAt(const CRecogBox& box);
  void PlaceNumberCandidates();
  // Last chance for the halves: each looks along its rows for the line of its other half
  // (within ten head widths) with a number in the gap.
  void CompleteTuplets();
  bool FindMissingHalf(CTuplet& tuplet);
  // An arc that carries a tuplet number becomes that tuplet (true: it is no arc).
  bool TryArcTuplet(const CArcheInfo& arc);
  // A bracket half for a number 3, 5 or 6 when a thin line with a hook at its far end runs
  // beside it (to its left when toLeft).
  // `shortest`: the shortest line taken (0: a spacing).
  bool TryNumberWithLine(const CRect& box, int number, bool toLeft, int shortest = 0);
  // A seed shorter than a bracket seed, outside the stave, with a hook at one end only: half
  // of a short bracket, whose number beside its open end is read and offered with its lines
  // as a free-standing number is.
  bool TryShortBracketHalf(const CRect& seed);
  // A thin line of at least a spacing (or `shortest`) beside the number's box (one or two box widths off, on
  // the side asked), with its ends, its row and the hook at its outer end.
  bool FindLineBeside(const CRect& box, bool toLeft, CPoint& left, CPoint& right, int& row, int& hook,
                      int& hookSide, int shortest = 0) const;
  // A beam group's tuplet whose number stands in the gap of a bracket takes the bracket's
  // extent where it reaches beyond the beam.
  void WidenToBracket(CTuplet& tu) const;
  void RemoveTupletBrackets();
  // The longest vertical black extension from `row` over columns first .. last - 1: its
  // length, its side (0 up, 1 down) and its column.
  int LongestBlackExtension(int first, int last, int row, int& length, int& side) const;
  bool IsCommittableTuplet(const CTuplet& tuplet, size_t index) const;

  // Ends at noteheads: the traced ends of a new arc moved onto the thin trails that leave the
  // pair of equal noteheads the arc most likely joins (cap: the arc lies above them).
  void RefineArcEnds(const CRect& seed, CPoint& left, CPoint& right, bool cap) const;
  // The pair of equal heads of the current stave (left head a, right head b) nearest the
  // ends in a window one arc width beyond either end; false when none.
  bool FindNotePair(const CRect& seed, const CPoint& left, const CPoint& right, bool cap, CRect& a,
                    CRect& b) const;
  // The stave line a column run (rows top .. bottom) lies on or touches at column x; -1 none.
  int FindStaveLineAt(int top, int bottom, int x) const;
  // A thin trail of column runs (rows [top, bottom] at column x), grown column by column.
  struct Trail {
    int firstX = 0, firstTop = 0, firstBottom = 0;
    int lastX = 0, lastTop = 0, lastBottom = 0;
    // Both the top and the bottom go down from its first run to its last.
    bool Descends() const { return lastTop > firstTop && lastBottom > firstBottom; }
  };
  // Follows a trail from the run at (x, top .. bottom) one column at a time in direction
  // step: 0 when it ends in white, 3 when it grows as thick as (4s + 3) / 6, 2 when it
  // touches a stave line. `trail` is ordered by x; `visited` gets every column's rows.
  int FollowTrail(int x, int top, int bottom, int step, Trail& trail,
                  std::vector<std::array<int, 3>>* visited = nullptr) const;
  // Whether the runs grown from (x, top .. bottom) towards `end`'s column hold its row there.
  bool TrailReachesEnd(int x, int top, int bottom, const CPoint& end) const;

  // Ties between equal noteheads of the current stave (and from its outermost heads to the
  // margins, with a phantom head a stave height away), each confirmed by the short-tie net.
  void SearchTiesInStave();
  // dir +1: a tie above the heads, -1 below. Heads are boxes; a phantom head is a box too.
  void SearchTie(const CRect& left, const CRect& right, int dir);
  bool BuildTieBetweenNotes(const CRect& left, const CRect& right, int dir, int row, int x0, int x1,
                            std::vector<std::pair<CPoint, CPoint>>& found);
  // Follows a thin trail column by column from (x, top .. bottom) in direction step; the end
  // point on the notes' side of its last column.
  CPoint FollowTieTrail(int x, int top, int bottom, int step, int dir) const;
  bool CheckTieEnds(const CRect& left, const CRect& right, int dir, int row, int x0, int x1, const CPoint& a,
                    const CPoint& b) const;
  bool OverlapsExistingArc(const CArcheInfo& arc) const;
  bool IsInEnding(const CRect& box) const;
  // The numbers of the text items under an ending's line, as a mask; 0 when none is read.
  static uint8_t NumberMask(const std::vector<ArcTextItem>& items, const CRect& region, int spacing);

  // A tie when the ends lie less than the tolerance apart in height, else a slur.
  static int ArcKind(const CPoint& left, const CPoint& right, int tolerance) {
    return std::abs(left.y - right.y) < tolerance ? kArcKindTie : kArcKindSlur;
  }
  // When set, every seed the band scan finds is appended here.
  std::vector<CRect>* seedLog = nullptr;

  // Measures of the current stave: stave height, line spacing, length unit (1.25 spacings),
  // tolerance (0.4 spacings) and summed line thickness.
  int H = 80, s = 20, u = 25, t = 8, lineWeight = 10;
  int stave = 0;

 private:
  struct PixelRun {
    int s = 0, e = 0;  // [s, e)
  };
  bool BlackRowRun(int x, int y, PixelRun& r) const;
  // The box of the largest eight-connected piece of a digit's size among the marked pixels
  // (1 in a w x h map whose first pixel is x0, y0; visited pixels become 2); empty when none.
  CRect LargestDigitPiece(std::vector<uint8_t>& ink, int x0, int y0, int w, int h) const;
  // The digit of the ink box read without the stave line through it: the marked pixels (1 the
  // digit's ink, 3 ink of a wide row, in a w x h map whose first pixel is x0, y0) copied to a
  // bitmap of their own, a line's rows kept only where the digit's ink meets them from both
  // sides. -1 without an ink reader or a line.
  int ReadDigitAcrossLine(const std::vector<uint8_t>& ink, int x0, int y0, int w, int h, const CRect& box) const;
  bool BlackColumnRun(int x, int y, PixelRun& r) const;
  // The black runs of column x touching (8-connected) the runs of the column beside it.
  void GrowColumnRuns(int x, const std::vector<PixelRun>& from, std::vector<PixelRun>& to) const;
  // Trails leaving a head's end region, followed away from the head (step +1 for the left
  // head, -1 for the right one); those ending at a stave line or in a thick part.
  void CollectEndTrails(const CRect& region, int step, std::vector<Trail>& trails) const;
  // The end of one side of a curve, traced row by row from (x, y): dir -1 climbs (a cup's
  // arms), +1 descends (a cap's); the left side follows run starts, the right side run ends.
  bool TraceEnd(int x, int y, int dir, bool leftSide, bool outside, bool cup, CPoint& end) const;
  int LineY(int stave, int x, int line) const;
  int TopLine(int stave, int x) const { return LineY(stave, x, 0); }
  int BottomLine(int stave, int x) const { return LineY(stave, x, 4); }
  double ArmDensity(const CArcheInfo& arc) const;
  // Follows a thin horizontal line from its seed to both ends (gaps bridged).
  void ExtendLineEnds(const CRect& seed, CPoint& left, CPoint& right, bool bridge = true) const;
  int HookLength(int from, int to, int step, int row) const;
  bool IsOnStem(const CRect& line) const;
  void ReadEndingNumber(CEnding& ending) const;
  bool FirstGlyphBox(const CRect& region, CRect& glyph) const;
  bool FarFromStave(int k, int x, int y) const;
  int PageWidth() const;
  int PageHeight() const;
  bool IsOnStaveLine(const CRect& seed) const;

  const CRecogRunLengths* runs_;
  CLocPage* page_;
  const RecogStaveTable* staves_ = nullptr;
  int staveCount_ = 0;
  int halfSeed_ = 12;
  std::vector<CArcheInfo> arcs_;
  std::vector<CEnding> endings_;
  std::vector<CTuplet> tuplets_;
  ArcTextReader readText_;
  ArcDigitReader readDigit_;
  ArcGlyphDigitReader readGlyphDigit_;
  ArcInkDigitReader readInkDigit_;
  ArcTieClassifier classifyTie_;
  std::vector<ArcTextItem> numberCandidates_;
};

// The page localisers the symbol stage hands its page localiser: the arcs pass.
class CPageArcLocalisers {
 public:
  CPageArcLocalisers(const CRecogRunLengths* runs, CLocPage* page) : arches(runs, page) {}
  void CommitArches(CRecogScoreBuilder& builder, int cursor) { arches.CommitAll(builder, cursor); }
  void CommitArpeggios(CRecogScoreBuilder& builder, int cursor) {
    if (blobRecognizers) blobRecognizers->CommitArpeggios(builder, cursor);
  }
  void ResetPage() {
    arches.RemoveAll();
    blobRecognizers = nullptr;
  }
  CLocArches arches;
  // The blob pass's recognisers of the page, which keep its arpeggio lines.
  IBlobRecognizers* blobRecognizers = nullptr;
};

}  // namespace cant::recog
