#pragma once
// A thin, wavy object lying above or below a note (a mordent or a short trill wave): from a
// point next to the note the search walks up or down the column, grows the first suitable
// black object it meets column by column into a profile of its top and bottom edges, and
// accepts it when both edges have the crests and troughs of a short wave in the right order.
// A vertical stroke crossing the wave's middle is flattened first and reported.
#include <cstdint>
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CRecogRunLengths;
struct RecogStaveRecord;

class CLocRegion {
 public:
  static constexpr int kNothing = 3, kWave = 0, kWaveWithStroke = 2;

  struct Column {
    int top, bottom;  // the black run's first row and one past its last
  };
  struct Extremum {
    int start, end;  // columns, end one past
    int value;
  };

  // `stave` (may be null) gives the spacing, the mean line weight and the staff lines.
  CLocRegion(const CRecogRunLengths& runs, const RecogStaveRecord* stave);

  // From the box's centre column: upwards from its top (direction -1), downwards from its
  // bottom (+1), or up then down (0). True when a wave was found.
  bool FindFrom(const CRect& box, int direction, bool keepList = false);
  // Up from the box, then down; failing both, from the stem extended along its column runs
  // in the direction given.
  bool FindNearStem(const CRect& box, const CRect& stem, int direction);
  void ExtendAlongColumns(CRect& rect, int direction) const;

  int Status() const { return status_; }
  const CRect& Rect() const { return rect_; }
  bool Above() const { return above_; }

  // ---- steps, open for the tests ----
  // Grows the object of the black pixel (x, y) into the profile; false when it is no object
  // of a wave's size.
  bool GrowFromSeed(int x, int y);
  const std::vector<Column>& Profile() const { return profile_; }
  void SetProfile(std::vector<Column> profile, const CRect& rect) {
    profile_ = std::move(profile);
    rect_ = rect;
  }
  bool FlattenStroke();
  double ShapeScore() const;
  int Spacing() const { return spacing_; }

 private:
  bool Search(int direction, int x, int y0);
  bool TraceSide(int side);
  bool IsStaffLineRun(int x, int top, int bottom) const;
  bool Black(int x, int y, int& start, int& end) const;

  const CRecogRunLengths& runs_;
  const RecogStaveRecord* stave_;
  int spacing_ = 20;
  int lineWeight_ = 2;  // mean line thickness
  int width_ = 0, height_ = 0;
  int status_ = kNothing;
  CRect rect_;
  bool above_ = false;
  std::vector<Column> profile_;
  std::vector<CRect> tried_;
};

}  // namespace cant::recog
