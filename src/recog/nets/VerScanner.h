#pragma once
// Finds the connected ink objects of a rectangle of the page, column by column: vertical runs
// of ink joined with the runs of the next column that they touch, corners included.
#include "recog/nets/RecogTask.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <utility>
#include <vector>

namespace duzirir {

using VerRun = std::pair<int, int>;  // first row, last row, both inclusive

struct VerObject {
  std::map<int, std::vector<VerRun>> columns;  // column -> runs sorted by first row

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Box BoundingBox() const;
  // An object from a scanner asked for boxes only: no columns, its bounding box here.
  bool boxOnly = false;
  Box box;
};

using VerObjectPtr = boost::shared_ptr<VerObject>;
using VerObjectList = std::vector<VerObjectPtr>;

class VerScanner : public RecogTask {
 public:
  // A rectangle of 0, 0, 0, 0 means the whole image.
  VerScanner(ImagePtr image, int x, int y, int width, int height);
  bool Run() override;
  // Hands the found objects over; the scanner keeps none.
  VerObjectList TakeObjects();
  // Objects that carry only their bounding box (no columns of runs): what a reader that
  // looks at their boxes alone needs, without building every object's columns.
  void SetBoxesOnly(bool on) { boxOnly_ = on; }

  static constexpr int kInkLimit = 170;  // grey values up to this one are ink

 private:
  void FindColumnRuns();
  void Group();

  struct ColumnRun {
    int column;
    VerRun run;
  };
  int x_, y_, width_, height_;
  bool boxOnly_ = false;
  std::vector<ColumnRun> columnRuns_;  // by column, each column's from the top
  VerObjectList objects_;
};

}  // namespace duzirir
