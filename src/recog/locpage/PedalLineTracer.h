#pragma once
// A pedal line: a thin horizontal line under a stave, closed by hooks and broken by small
// notches where the pedal is changed. The tracer follows such a line from a flat stroke the
// arcs pass found, scores how thin it is, follows its ends across small gaps and joins the
// pieces beyond notches, recording where the pieces meet.
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CRecogRunLengths;
struct RecogStaveRecord;

class CPedalLineTracer {
 public:
  // One tracer serves one candidate: construct it, call Check, read LineBox and Joints.
  CPedalLineTracer(const CRecogRunLengths* runs, const RecogStaveRecord* stave, int spacing);

  // True when the box (inclusive edges) holds a pedal line under the stave.
  bool Check(const CRect& box);
  // The traced line with its ends and joined pieces (right and bottom one past the last pixel).
  const CRect& LineBox() const { return line_; }
  // x of every joint between two pieces, ascending.
  const std::vector<int>& Joints() const { return joints_; }

  // Steps, open for tests.
  // The box is stored and scored; ends with code 2 join the pieces beyond them when asked.
  bool Confirm(const CRect& box, bool joinLeft, bool joinRight);
  // A piece beyond a notch that is thin enough even without clean ends.
  bool AcceptThin(const CRect& box);
  // The box's top lies below the stave's last line at its centre column.
  bool IsBelowStave(const CRect& box) const;
  // Traces the line through the candidate's centre column; count of thin columns / (4 s), at most 1.
  double TraceLine();
  // Follows one end of the line box (direction -1 left, +1 right) across a small gap; 1 with
  // `code` set (1 clean end, 2 a tall mark bridging the gap, 0 a short tall mark), else 0.
  int ExtendEnd(int direction, int& code);
  double ScoreLine(bool traceOnly);
  // Joins the pieces beyond the line box's end in one direction, one after the other.
  void JoinNeighbour(int direction);

  int Thin() const { return thin_; }
  int LeftCode() const { return leftCode_; }
  int RightCode() const { return rightCode_; }
  const CRect& SavedBox() const { return saved_; }

 private:
  bool Black(int x, int y) const;
  // The run of the pixel's colour through (x, y) in its row / column, [start, end).
  bool RowRun(int x, int y, int& start, int& end) const;
  bool ColumnRun(int x, int y, int& start, int& end) const;
  void SetThin();
  // One neighbour piece in the direction joined; false when there is none or it fails.
  bool JoinOne(int direction, bool& further);

  const CRecogRunLengths* runs_;
  const RecogStaveRecord* stave_;
  int width_ = 0, height_ = 0;
  int spacing_ = 1;
  CRect box_;    // the candidate, inclusive
  CRect saved_;  // the traced line before its ends were followed
  CRect line_;   // the traced line with ends and joins
  std::vector<int> joints_;
  int leftCode_ = 1, rightCode_ = 1;
  int thin_ = 1;
};

}  // namespace cant::recog
