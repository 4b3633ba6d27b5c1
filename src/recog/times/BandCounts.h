#pragma once
// Black counts of the columns or rows of a band of the page, with their extremes and rounded
// mean, written into a buffer that grows as needed; shared by the time and key passes.
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogRunLengths;
struct CStaveLineSet;
struct RecogStaveTable;

struct CBandCounts {
  int minimum = 0;
  int maximum = 0;
  int mean = 0;
  int size = 0;  // entries written (the band's width or height)
};

ShortRect MakeShortRect(int left, int top, int right, int bottom);
// Columns left .. right - 1 counted over rows top .. bottom - 1 (all zero off the page).
CBandCounts CountBandColumns(const CRecogRunLengths& runs, std::vector<int16_t>& buffer, int left, int top, int right,
                             int bottom);
// Rows top .. bottom - 1 counted over columns left .. right - 1.
CBandCounts CountBandRows(const CRecogRunLengths& runs, std::vector<int16_t>& buffer, int left, int top, int right,
                          int bottom);
// The lines of stave `stave` of the table at column x; no lines outside the table.
CStaveLineSet StaveLinesAt(const RecogStaveTable* table, int stave, int x);

}  // namespace cant::recog
