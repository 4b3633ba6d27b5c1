#pragma once
// Small image tools of the localisers:
//  - CRegionTracer grows the 8-connected region of equal value around a seed pixel of the
//    page's grey copy, run by run, and returns its bounding box; with size limits it gives
//    up as soon as the region outgrows them.
//  - FirstZeroTopDown, FirstZeroBottomUp, FirstZeroSpiral find a black pixel in a box.
//  - CRowBoxIndex answers which boxes of which rows overlap a given box.
//  - CLineRunCollector collects the vertical black runs met along a traced stave line.
#include <utility>
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cimg_library {
template <typename T>
struct CImg;
}

namespace cant::recog {

class CRecogRunLengths;

class CRegionTracer {
 public:
  using Image = cimg_library::CImg<unsigned char>;
  struct Run {
    int start = 0;  // both columns included
    int end = 0;
  };
  struct PendingRun {
    int row = 0;
    int start = 0;
    int end = 0;
  };

  explicit CRegionTracer(const Image* image);

  void Reset();
  // 0 for both: no limit.
  void SetSizeLimit(int maxWidth, int maxHeight) {
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
  }
  // The bounding box of the region of (x, y) inside the window (null: the whole image);
  // the empty box (all zero) when a size limit is exceeded or the seed lies outside.
  CRecogBox Trace(int x, int y, const CRecogBox* window);

  Run ExpandRun(int x, int y) const;
  void AddRun(int row, int start, int end);
  void FindNeighbourRuns(int row, int start, int end, int direction, std::vector<Run>& out) const;
  bool GrowBox(CRecogBox& box, int row, const std::vector<Run>& runs) const;

 private:
  int Pixel(int x, int y) const;
  int WindowRight() const { return window_.x + window_.width - 1; }
  int WindowBottom() const { return window_.y + window_.height - 1; }

  const Image* image_;
  std::vector<std::vector<Run>> rowRuns_;
  std::vector<PendingRun> pending_;
  std::vector<int> touchedRows_;
  CRecogBox window_;
  int maxWidth_ = 0;
  int maxHeight_ = 0;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
};

// The first pixel of value 0 in the box: rows top to bottom (bottom to top), each left to
// right; (-1, -1) when there is none.
RecogPoint FirstZeroTopDown(const CRegionTracer::Image& image, const CRecogBox& box);
RecogPoint FirstZeroBottomUp(const CRegionTracer::Image& image, const CRecogBox& box);
// The box's centre when black, else the first black pixel on a square spiral around it;
// (-1, -1) once the spiral leaves the box.
RecogPoint FirstZeroSpiral(const CRegionTracer::Image& image, const CRecogBox& box);

// Boxes by rows; each row holds lists of boxes by increasing right edge.
class CRowBoxIndex {
 public:
  using BoxList = std::vector<CRecogBox>;
  using Row = std::vector<BoxList>;
  struct Range {
    int row = 0;
    int list = 0;
    int first = 0;  // index range of boxes in the list, last included
    int last = 0;
  };

  std::vector<Row>& Rows() { return rows_; }
  // First and last row holding boxes that may overlap `box`, or (-1, -2).
  std::pair<int, int> FindRowRange(const CRecogBox& box) const;
  // Every maximal run of consecutive boxes (by right edge within the box's columns) that
  // overlap the box.
  void CollectOverlaps(const CRecogBox& box, std::vector<Range>& out) const;

 private:
  std::vector<Row> rows_;
};

class CLineRunCollector {
 public:
  // For every column between consecutive points the vertical black run at the line's
  // course (or the nearest one just above or below when the line is white there) of at most
  // maxHeight rows, as a box one column wide.
  static void Collect(const CRecogRunLengths& runLengths, const std::vector<RecogPoint>& points, int maxHeight,
                      std::vector<CRecogBox>& out);
  // The same for several lines whose points share their columns (the lines of one stave),
  // column by column: each column's runs are looked up once for all of them.
  static void CollectLines(const CRecogRunLengths& runLengths, const std::vector<RecogPoint>* const* lines,
                           std::vector<CRecogBox>* const* outs, int count, int maxHeight);
};

}  // namespace cant::recog
