#pragma once
// Small filled marks on the page's run tables: a compact, convex, filled blob inside a box
// (the dots of bass clefs, augmentation dots), the dot net's verdict on a small square, and
// a scan of the rows around a box's centre that grows a blob from each black run it meets.
// Nothing here throws: a scan that finds nothing answers 0 or an all-zero box.
#include <cstdint>
#include <span>

#include "recog/driver/RecogGeometry.h"

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

class CRecogRunLengths;
class CLocStaveParams;

// The dot question of the recognition engine: the text code of the best class of a square of
// the page (15 is a full stop).
class IDotClassifier {
 public:
  virtual ~IDotClassifier() = default;
  virtual int ClassifyDot(int x, int y, int width, int height) = 0;
};

class CEngineDotClassifier : public IDotClassifier {
 public:
  explicit CEngineDotClassifier(duzirir::Duzirir& engine) : engine_(engine) {}
  int ClassifyDot(int x, int y, int width, int height) override;

 private:
  duzirir::Duzirir& engine_;
};

constexpr int kFullStopCode = 15;

// What the dot checks read of a stave: the mean line thickness, the line spacing, the stave
// height (the size of the square the dot net is shown) and the line count.
struct DotStaveValues {
  int lineThickness = 0;
  int lineSpacing = 0;
  int staveHeight = 0;
  int lineCount = 0;
  static DotStaveValues FromParams(const CLocStaveParams& params);
};

class CBlobScanner {
 public:
  // `dots` may be null: the dot test then never passes.
  CBlobScanner(const CRecogRunLengths& runs, int pageWidth, int pageHeight, IDotClassifier* dots = nullptr)
      : runs_(runs), pageWidth_(pageWidth), pageHeight_(pageHeight), dots_(dots) {}

  // A filled blob of `minSize` to `maxSize` pixels a side in `box` (right and bottom one past),
  // probed every `minSize` columns; with `margin` >= 1 its right edge must lie left of
  // box.right - margin. 0 when none; otherwise the blob's rightmost column, and `out` gets its
  // box: second-smallest left edge, top, second-largest right edge (inclusive), bottom + 1.
  // `rowCounts` must hold a value per row of the box, `edges` two values per row of a traced
  // blob (a blob taller than edges.size() / 2 rows is not taken).
  int FindFilledBlob(const ShortRect& box, std::span<int16_t> rowCounts, std::span<int16_t> edges, int minSize,
                     int maxSize, int margin, ShortRect& out) const;

  // Whether the dot net reads a full stop in the square of side `size` centred on the box.
  bool IsDotAt(const CRecogBox& box, int size) const;

  // The first dot met on the rows around the box's centre (the centre row, then one step
  // below, one above, two below, ...), none of the boxes to ignore; an all-zero box when none.
  CRecogBox ScanBoxCentre(const CRecogBox& box, std::span<const CRecogBox> ignore, const DotStaveValues& stave) const;

  // The blob grown both ways from the black run [first, last] of row y, when it is a dot.
  CRecogBox CheckDotBlob(int first, int last, int y, const CRecogBox& limit, std::span<const CRecogBox> ignore,
                         const DotStaveValues& stave) const;

  // Grows a blob from the run row by row (direction -1 up, +1 down) and answers the last box
  // that stayed inside `limit` and within the largest dot size; `cleanEnd` tells whether the
  // growth stopped on a row without ink.
  CRecogBox GrowRunBlob(int first, int last, int y, const CRecogBox& limit, int direction,
                        const DotStaveValues& stave, bool& cleanEnd) const;

  static constexpr int kMaxGrowRuns = 50;

 private:
  bool BlackRunAt(int x, int y, int& start, int& end) const;
  int TryBlobAt(int probeStart, int probeEnd, int row, const ShortRect& box, std::span<int16_t> edges, int m, int M,
                int g, ShortRect& out, int& boxRight) const;

  const CRecogRunLengths& runs_;
  int pageWidth_;
  int pageHeight_;
  IDotClassifier* dots_;
};

}  // namespace cant::recog
