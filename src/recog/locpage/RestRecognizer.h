#pragma once
// Rests among the blobs of the blob pass: whole and half rests by the shape of their block
// and its place against the lines, any rest by the engine's rest net.
//
// Duration codes: 1 breve, 2 whole, 3 half, 4 quarter, 5 eighth, 6 sixteenth, 7 thirty-
// second, 8 sixty-fourth, 9 hundred-twenty-eighth; 15 not a rest. Classify answers 0 for a
// longa rest, which the score, holding nothing longer than a breve, takes as two breve rests.
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

class CRecogRunLengths;
class IBlobNets;

class CRestRecognizer {
 public:
  CRestRecognizer(const CRecogRunLengths& runs, const RecogStaveTable& staves, int pageWidth, int pageHeight,
                  IBlobNets* nets);

  // Shape-based test of a blob (inclusive edges). On true the rectangle is the rest's and
  // `duration` its code; `score` is the accepting test's score x 100 (0 for a block).
  bool Classify(CRect& rect, int stave, int& duration, int& score);

  struct TNetResult {
    CRecogBox box;       // empty: no rest
    int symbolCode = 0;  // 112 .. 117
  };
  // Net-based test of a box (x, y, width, height).
  TNetResult ClassifyByNet(const CRecogBox& box, int stave, int& duration);

  // The block test (whole and half rests) on a blob with inclusive edges: true when the
  // block is a rest; `hang` says it hangs below the second line (whole).
  bool BlockTest(CRect& rect, int stave, bool& hang, double* score = nullptr);
  // A breve rest: a filled block a line space tall and narrower than a space, a long edge on
  // a stave line (hung from a line or standing on one, inside the stave or on its top or
  // bottom line), nothing beside it. `rect` is the block's ink.
  bool BreveBlock(const CRect& rect) const { return LongBlock(rect, 1); }
  // A longa rest: the same block two line spaces tall.
  bool LongaBlock(const CRect& rect) const { return LongBlock(rect, 2); }
  static constexpr int kLongaDuration = 0;
  // Whole (2) or half (3) for a block rest the net found (x, y, width, height).
  int WholeOrHalf(const CRecogBox& block, int stave) const;
  // The quarter-rest test on a rectangle with inclusive edges (the stave selected): its mean
  // score, 0 when the shape is refused before scoring; the rectangle as prepared.
  double QuarterScore(CRect& rect);
  // The hook tests on a rectangle with inclusive edges: `hooks` 1 for the eighth rest, 2 for
  // the sixteenth, 3 for the thirty-second, 4 for the sixty-fourth, 5 for the hundred-twenty-
  // eighth; the mean score, 0 when the shape is refused; the rectangle as prepared.
  double HookScore(CRect& rect, int hooks);
  // The hook heads the tests found in the bands of one prepared rectangle: the tests of two to
  // five hooks look at the same rectangle and its same bands, so a blob's tests find each
  // band's head once.
  struct THeadFeatures {
    bool found = false;
    CRect box;
    double height = 0, width = 0, fill = 0;
  };
  struct THookHeads {
    CRect rect{0, 0, -1, -1};
    struct TBand {
      int top, height;
      THeadFeatures head;
    };
    std::vector<TBand> bands;
  };
  double HookScore(CRect& rect, int hooks, THookHeads* known);

 private:
  // A filled block `spaces` line spaces tall, narrower than a space, an edge on a stave line,
  // nothing beside it.
  bool LongBlock(const CRect& rect, int spaces) const;
  int RowCount(int y, int left, int right) const;     // inclusive columns
  // The column profile rises and falls smoothly: neighbours differ by no more than a jump and
  // there is at most one steep rise.
  bool SmoothColumns(const CRect& r) const;
  // The round head of a hook in the band of rows [bandTop, bandTop + bandHeight), searched in the
  // glyph's left part; false when there is none or it is too large.
  bool FindHead(const CRect& r, int bandTop, int bandHeight, CRect& head) const;
  // FindHead's head with its size and fill, found only when no larger than half of `extent`.
  THeadFeatures FindHookHead(const CRect& r, int bandTop, int bandHeight, int extent) const;
  // The stroke followed upward from the glyph's bottom; it ends at white or where it meets the
  // first hook (rows at or above `stopBelow`).
  struct TTail {
    int top = 0, bottom = 0, right = 0;
    double length = 0, width = 0;  // in line spacings
  };
  TTail FollowTail(const CRect& r, int stopBelow) const;
  int ColumnCount(int x, int top, int bottom) const;  // inclusive rows
  // The black run of row y through column x (inclusive ends); false on white.
  bool RowRun(int x, int y, int& start, int& end) const;
  // Whether row y lies within `zone` of a line (or its ledger repeats) at the column.
  bool NearLine(const CStaveLineSet& lines, int y, double zone) const;
  // Moves the edges inward past rows of stave line only and columns holding no black away
  // from the lines; false when nothing is left.
  bool Tighten(CRect& r) const;
  bool SelectStave(int stave);
  CStaveLineSet LinesAt(int x) const;
  // Stave height at a column (bottom - top line), thickened for staves of three lines or fewer.
  void StaveEndsAt(const CStaveLineSet& lines, int& top, int& bottom) const;
  int BlackInRect(int left, int top, int right, int bottom) const;  // exclusive right/bottom
  // Smallest black count of the 2-row bands between rows `from` and `to` over the block's
  // columns, after finding the line near `to`; -1 when unmeasurable.
  int GapCount(int centreX, int blockLeft, int blockRight, int from, int to, int s) const;

  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  int pageWidth_;
  int pageHeight_;
  IBlobNets* nets_;
  RecogStaveRecord stave_{};
  int s_ = 0;
  int height_ = 0;  // stave height
};

}  // namespace cant::recog
