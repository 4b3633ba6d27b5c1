/*
 * Keeps a pointer to the run record of each row and column, and finds the run at a position within
 * one record by binary search. The pointers lead into the tables given to Build, so those must
 * outlive the index unchanged.
 */
#include "recog/stem/LineIndex.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"

namespace cant::recog {

namespace {

void IndexTable(const RecogRunTable& table, std::vector<const uint16_t*>& out, int& count) {
  count = table.Empty() ? 0 : table.LineCount();
  out.resize(static_cast<size_t>(count));
  if (count == 0) return;
  // Record(0) is the first record; each record's word 0 is its length.
  const uint16_t* rec = table.Record(0);
  for (int n = 0; n < count; ++n) {
    if ((n & 15) == 0) rec = table.Record(n);  // resynchronise on the table's own index
    out[static_cast<size_t>(n)] = rec;
    rec += rec[0];
  }
}

}  // namespace

void CStemLineIndex::Build(const CRecogRunLengths& runs) {
  IndexTable(runs.Rows(), rows_, rowCount_);
  IndexTable(runs.Columns(), columns_, columnCount_);
  width_ = runs.Format().width;
  height_ = runs.Format().height;
  built_ = true;
}

void CStemLineIndex::Clear() {
  // Zero counts are enough to make Row and Column answer null.
  rowCount_ = columnCount_ = 0;
  built_ = false;
}

int RecordRunAt(const uint16_t* rec, int pos, int limit, int& start, int& end) {
  const int n = RecogRunTable::BoundaryCount(rec);
  const uint16_t* b = RecogRunTable::Boundaries(rec);
  // A boundary belongs to the run it starts: with boundaries 5 and 9, position 4 is in white 0 to
  // 5, position 5 in black 5 to 9.
  const uint16_t* it = std::upper_bound(b, b + n, static_cast<uint16_t>(pos));
  const int i = static_cast<int>(it - b);
  // At or past the last boundary the run is empty.
  if (i >= n) {
    start = end = std::min<int>(b[n - 1], limit);
    return 0;
  }
  end = std::min<int>(b[i], limit);
  if (i == 0) {
    start = 0;
    return 1;
  }
  start = b[i - 1];
  return (i & 1) ? 0 : 1;
}

}  // namespace cant::recog
