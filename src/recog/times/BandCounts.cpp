/*
 * Adapts the page's run-length counters to plain edge coordinates and a reusable buffer, and looks
 * up a stave's lines at a given column.
 */
#include "recog/times/BandCounts.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

ShortRect MakeShortRect(int left, int top, int right, int bottom) {
  ShortRect s;
  SetShortRect(s, left, top, right, bottom);
  return s;
}

namespace {

// The buffer made to hold n counts, cleared.
int16_t* Cleared(std::vector<int16_t>& buffer, int n) {
  if (buffer.size() < static_cast<size_t>(n)) buffer.resize(static_cast<size_t>(n));
  std::fill_n(buffer.begin(), n, int16_t{0});
  return n > 0 ? buffer.data() : nullptr;
}

}  // namespace

CBandCounts CountBandColumns(const CRecogRunLengths& runs, std::vector<int16_t>& buffer, int left, int top, int right,
                             int bottom) {
  CBandCounts c;
  c.size = std::max(0, right - left);
  int16_t* out = Cleared(buffer, c.size);
  runs.ColumnBlackCounts(MakeShortRect(left, top, right, bottom), &c.minimum, &c.maximum, &c.mean, out, nullptr);
  return c;
}

CBandCounts CountBandRows(const CRecogRunLengths& runs, std::vector<int16_t>& buffer, int left, int top, int right,
                          int bottom) {
  CBandCounts c;
  c.size = std::max(0, bottom - top);
  int16_t* out = Cleared(buffer, c.size);
  runs.RowBlackCounts(MakeShortRect(left, top, right, bottom), &c.minimum, &c.maximum, &c.mean, out);
  return c;
}

CStaveLineSet StaveLinesAt(const RecogStaveTable* table, int stave, int x) {
  CStaveLineSet lines;
  // x is set first because Interpolate receives the column only through `lines`. A stave outside
  // the table leaves the lines as constructed, apart from x.
  lines.x = x;
  if (table && stave >= 0 && stave < std::min<int>(table->staveCount, kMaxStaves))
    CStaveLineSet::Interpolate(lines, table->staves[stave]);
  return lines;
}

}  // namespace cant::recog
