#pragma once
// The committed test pages' index, and checks that a page's ground truth agrees with its pixels.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::pages::test {

// A page of tests/data/pages/index.json: its JSON and the folder its image path is relative
// to (both relative to PagesDir()), and its kind.
struct Listed {
  std::string json, root, kind;
};
inline void PrintTo(const Listed& l, std::ostream* os) { *os << l.json; }

std::filesystem::path PagesDir();
std::vector<Listed> ListedPages();
// The page's file name without extension ("lp-own-piano-p1-rot").
std::string PageStem(const Listed& l);

struct LineAgreement {
  int columns = 0;         // columns sampled
  int on_ink = 0;          // columns with ink within the line's band (thickness + tolerance)
  int clean_runs = 0;      // columns where the ink run through the line is about a line thick
  double centre_err = 0;   // mean |run centre - truth centre| over those columns
};

// Samples the line every `step` columns between its ends (a margin of 3 px left out).
LineAgreement CheckStaffLine(const PageBitmap& page, const StaveTruth& stave, size_t line, double tol, int step = 4);

// Fraction of points along a barline stroke's centre line with ink within `tol` pixels
// horizontally. `rotation_degrees` (counter-clockwise) tells which diagonal of the box the
// stroke follows on a rotated page.
double BarlineInkFraction(const PageBitmap& page, const BarlineTruth& bar, double rotation_degrees, double tol);

}  // namespace cant::pages::test
