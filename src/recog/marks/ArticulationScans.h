#pragma once
// The marks printed above and below a note: staccato dots, tenuto bars, accents, strong
// accents, fermatas and the two bowing signs. Each scan builds a band above or below the
// note's box (the stem with its heads), runs its shape detector there on the page's run
// tables, and answers its two bits of the stem's mark flags with the box of each mark.
//
// Rectangles are half-open (right and bottom one past). L is the stave's line weight (the
// summed thickness of its lines), W the stave's mean solid-head width, yT and yB the rows of
// the stave's top and bottom line at the note.
#include <cstdint>
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CRecogRunLengths;

struct ArticulationNote {
  CRect box;  // the stem with its heads
  int L = 0;  // line weight
  int W = 0;  // mean solid-head width
  int yT = 0, yB = 0;
};

class CArticulationScans {
 public:
  // Mark bits.
  static constexpr int kUpBow = 0x1, kDownBow = 0x2, kFermataAbove = 0x4, kFermataBelow = 0x8;
  static constexpr int kAccentAbove = 0x10, kAccentBelow = 0x20, kStrongAbove = 0x40, kStrongBelow = 0x80;
  static constexpr int kTenutoAbove = 0x100, kTenutoBelow = 0x200, kDotAbove = 0x400, kDotBelow = 0x800;

  CArticulationScans(const CRecogRunLengths& runs, int pageWidth, int pageHeight);

  // Each answers its own two bits; `above` gets the mark above the note, `below` the one
  // below (the bowings: `above` the down-bow, `below` the up-bow, both signs above the note).
  int FindBowings(const ArticulationNote& note, CRect& above, CRect& below);
  int FindFermatas(const ArticulationNote& note, CRect& above, CRect& below);
  int FindAccents(const ArticulationNote& note, CRect& above, CRect& below);
  int FindStrongAccents(const ArticulationNote& note, CRect& above, CRect& below);
  int FindTenutos(const ArticulationNote& note, CRect& above, CRect& below);
  int FindStaccatoDots(const ArticulationNote& note, CRect& above, CRect& below);

  // ---- detectors, open for the tests; 1 when found, `out` untouched otherwise ----
  // A V (apex at the bottom) or caret (apex on top) of two strokes; the stroke widths are -1
  // for a filled shape.
  int FindChevron(const CRect& band, int L, int W, bool apexTop, CRect& out, int& leftWidth, int& rightWidth);
  // An arc (apex on top: opening downwards) with its dot inside.
  int FindFermataArc(const CRect& band, int L, int W, bool apexTop, CRect& out, int& leftWidth, int& rightWidth);
  // A wedge with its tip on the right.
  int FindAccentWedge(const CRect& band, int L, int W, CRect& out);
  // A bar with a leg down at each end.
  int FindDownBowMark(const CRect& band, int L, int W, CRect& out);
  // A short bar; `down` scans away from a note above the band.
  int FindTenutoBar(const CRect& band, int L, int W, bool down, CRect& out);

  // The row of y0 .. y1 whose black row run through column x reaches furthest left (right)
  // of x, runs of `limit` or more ignored; mode 0 the first maximum, 1 the last; y0 when none.
  int RowWithLongestRunLeft(int x, int y0, int y1, int mode, int limit) const;
  int RowWithLongestRunRight(int x, int y0, int y1, int mode, int limit) const;
  // The column of x0 .. x1 whose black column run through row y reaches furthest below
  // (above) y, runs of `limit` or more ignored; mode -1 the first strict maximum, 1 the last
  // maximum, 0 from the middle outwards (ties to the column nearest the middle, left first).
  int ColumnWithLongestRunDown(int x0, int x1, int y, int mode, int limit) const;
  int ColumnWithLongestRunUp(int x0, int x1, int y, int mode, int limit) const;

 private:
  struct Arm {
    std::vector<int16_t> left, right;  // run bounds per row, inclusive
    int Length() const { return int(left.size()); }
  };
  struct Apex {
    int row = 0, left = 0, right = 0;  // the apex row's run, inclusive
  };
  bool Black(int x, int y) const;
  // The black run through a pixel (half-open); false on white or outside the page.
  bool RowRun(int x, int y, int& start, int& end) const;
  bool ColumnRun(int x, int y, int& start, int& end) const;
  CRect Clip(const CRect& r) const;
  int ColumnBest(int x0, int x1, int y, int mode, int limit, bool down) const;
  int RowBest(int x, int y0, int y1, int mode, int limit, bool right) const;
  bool TraceApex(const CRect& band, int W, int startRow, bool apexTop, int apexLimit, Apex& apex) const;
  bool TraceArm(const Apex& apex, bool apexTop, bool leftArm, int W, int maxRows, Arm& arm) const;
  // Both arms from the first apex the band's centre column leads to that passes `accept`.
  template <typename Accept>
  int TraceArcs(const CRect& band, int W, bool apexTop, int apexLimit, Accept accept);
  bool FindDot(const CRect& area, int minSize, int maxSize, int margin, CRect& dot);

  const CRecogRunLengths& runs_;
  int pageWidth_, pageHeight_;
  Arm leftArm_, rightArm_;
  std::vector<int16_t> counts_, rowBuffer_, edgeBuffer_;
};

}  // namespace cant::recog
