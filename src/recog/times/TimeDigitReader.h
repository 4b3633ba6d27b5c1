#pragma once
// Printed time-signature numbers read by projections, without a trained classifier: the box
// is cut at the stave's middle line into numerator and denominator, each half is read with a
// fixed tree of row and column black-count tests (of the box, its halves and quarters) and a
// few run walks, and the pair counts only when both numbers are usual time-signature values.
#include <array>
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogPageContext;
class CRecogRunLengths;

// A black-count profile of a box (rows or columns) with its extremes and rounded mean.
struct CDigitProfile {
  std::vector<int16_t> counts;
  int size = 0;
  int minimum = 0;
  int maximum = 0;
  int mean = 0;

  int At(int i) const { return (i >= 0 && i < size) ? counts[static_cast<size_t>(i)] : 0; }
  // Rounded mean of entries a .. b inclusive (clipped to the profile); 0 when a >= b.
  int Mean(int a, int b) const;
  // Smallest / largest entry of a .. b inclusive (the bounds in either order, clipped) and
  // the index of its first occurrence; 0 and index a for a profile without entries there.
  int Minimum(int a, int b, int* index = nullptr) const;
  int Maximum(int a, int b, int* index = nullptr) const;
};

// Reads the numbers of a time signature on the stave the page context's stave cursor points
// at. One reader serves a page; its profiles keep their memory from call to call.
class CTimeDigitReader {
 public:
  explicit CTimeDigitReader(CRecogPageContext& ctx);

  // Both numbers of the signature in `box`: 1 when both were read and are allowed (numerators
  // 1-22, 24, 28, 31, 32; denominators 1, 2, 4, 8, 16, 32, a 3, 6 or 9 below being taken for
  // an 8), else 0.
  // The outputs hold the filtered values either way (0 for a refused number).
  int ReadTimeSignatureDigits(const ShortRect& box, int& numerator, int& denominator);
  // One number in a half box whose top, middle and bottom stave lines are given (page rows):
  // 1..9, 10..39 (a one followed by a digit, or two digits side by side) or 0.
  int ReadTimeSignatureNumber(ShortRect box, int topLine, int middleLine, int bottomLine);
  // A one followed by a digit (10..19), else two digits side by side (ReadTwoDigits), else 0.
  int ReadOneAndDigit(const ShortRect& box, int topLine, int middleLine, int bottomLine);
  // One digit: 1 to 9, or 0 when none is read (a nought is IsNought's).
  int ClassifyDigit(const ShortRect& box, int topLine, int middleLine, int bottomLine);
  // Two digits side by side in a wide box, parted at the column of least ink in its middle
  // half: 10..39, or 0 when either digit is not read.
  int ReadTwoDigits(const ShortRect& box, int topLine, int middleLine, int bottomLine);
  // A number standing free of the stave lines somewhere inside `area` (the count over a
  // multi-bar rest): the tallest band of inked rows, widened over the ink beside it, read as
  // one number. 1..39, or 0 when nothing is read.
  int ReadFreeNumber(const ShortRect& area);
  // One digit standing free of the stave lines, its ink exactly `glyph` (one glyph of such a
  // number, set apart from the others): 0..9, or -1 when none is read.
  int ReadFreeDigit(const ShortRect& glyph);
  // The units digit of a two-digit number: 0..9, or -1 when none is read.
  int ReadUnits(const ShortRect& box, int topLine, int middleLine, int bottomLine);
  // A nought: a ring, ink at both sides and paper in the middle between its top and bottom.
  bool IsNought(const ShortRect& box) const;

  // The two halves of a signature box, each tightened; `lines` receives the five line rows.
  void SplitTimeSignatureBox(const ShortRect& box, ShortRect& upper, ShortRect& lower, std::array<int, 5>& lines);
  ShortRect TightenDigitRows(const ShortRect& box) const;
  ShortRect TightenDigitColumns(const ShortRect& box) const;
  ShortRect TrimWideDigitBox(const ShortRect& box, int middleLine) const;
  // A half box widened over the ink next to it (the stave lines `line0..2` left out) when
  // that makes it two digits wide: a two-digit number above or below a one-digit one.
  ShortRect GrowNumberColumns(const ShortRect& box, int line0, int line1, int line2) const;
  // Hole of one half of a digit: 0xffff no usable hole; else open-left (0x300) or
  // thinner-left-stroke (0x200) bits and open-right (3) or thinner-right-stroke (2) bits.
  int AnalyseDigitHole(const ShortRect& half, int startRow, bool upperHalf) const;
  // 3, 6, 8, 9 or 0 from the holes of both halves; `flag` as the shapes' table sets it.
  int ClassifyDigitHoles(const ShortRect& box, int& flag) const;
  // A seven: a bar across the top, below the middle a stroke no wider than three fifths of
  // the box that ends short of the right quarter. A one: a stem of columns black nearly from
  // top to bottom, beside which there is ink only above the middle on its left (the flag) and
  // in the last rows (the foot). Rows on the three stave lines are left out.
  bool IsSevenShape(const ShortRect& box, int topLine, int middleLine, int bottomLine) const;
  bool IsOneShape(const ShortRect& box, int topLine, int middleLine, int bottomLine);
  bool CheckDigitTwoSlope(const ShortRect& box, int middleLine) const;
  int CheckDigitFour(const ShortRect& box, int middleLine) const;
  bool CheckDigitFive(const ShortRect& box) const;

  static bool IsAllowedNumerator(int n);
  static bool IsAllowedDenominator(int d);

 private:
  enum Slot { kR, kRL, kRR, kRQ1, kRQ3, kRQ4, kC, kCL, kSlots };
  void RowProfile(CDigitProfile& p, int left, int top, int right, int bottom);
  void ColumnProfile(CDigitProfile& p, int left, int top, int right, int bottom);
  bool IsBlack(int x, int y) const;
  // The run of row y through x: true when black; [start, end) its columns.
  bool RowRun(int x, int y, int& start, int& end) const;
  bool RowWhiteAcross(int left, int right, int y) const;
  bool ColumnEmptyAbove(int x, const ShortRect& box) const;
  bool ColumnEmptyBelow(int x, const ShortRect& box) const;
  // Whether row y lies on one of the stave lines given.
  bool OnLine(int y, int topLine, int middleLine, int bottomLine) const;
  // The black runs of row y inside [left, right): how many, their ink, the first run's start
  // and the last run's end.
  int RowRuns(int left, int right, int y, int& ink, int& first, int& last) const;

  CRecogPageContext& ctx_;
  const CRecogRunLengths& rl_;
  int u_ = 1;
  std::array<CDigitProfile, kSlots> prof_;
};

}  // namespace cant::recog
