#pragma once
// Run-length encoding of a 1-bit page and the queries every recognition stage asks of it:
// the run through a pixel along a row or column, black counts of rows, columns and boxes,
// box growing, line tracing, least-squares fits and small profile helpers.
//
// Coordinates: origin at the top-left pixel, x right, y down (row 0 is the last row stored
// in the bottom-up bitmap). Run colours: 1 white, 0 black.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "recog/driver/PageTasks.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

// One table of line records (rows or columns). A record is
//   word 0 record length in words (header included), word 1 length of the previous record,
//   word 2 black pixels of the line, words 3..7 zero, words 8.. run boundaries b0, b1, ...
// Position 0 starts a white run ending at b0; black runs are [b0, b1), [b2, b3), ...; the
// count of boundaries is even and the last one is the full line length (padding included).
class RecogRunTable {
 public:
  static constexpr int kHeaderWords = 8;

  RecogRunTable() = default;

  void Release();
  // Empties the table, keeping its memory for the next encoding.
  void Reuse() {
    words_.clear();
    index_.clear();
    lineCount_ = 0;
  }
  bool Empty() const { return words_.empty(); }
  int LineCount() const { return lineCount_; }
  // The record of line n, or nullptr outside [0, LineCount()).
  const uint16_t* Record(int n) const {
    if (n < 0 || n >= lineCount_ || words_.empty()) return nullptr;
    return words_.data() + index_[static_cast<size_t>(n)];
  }
  size_t WordsUsed() const { return words_.size(); }
  size_t BytesHeld() const { return words_.capacity() * sizeof(uint16_t) + index_.capacity() * sizeof(int32_t); }

  static int BoundaryCount(const uint16_t* rec) { return rec[0] - kHeaderWords; }
  static const uint16_t* Boundaries(const uint16_t* rec) { return rec + kHeaderWords; }
  static int BlackCount(const uint16_t* rec) { return rec[2]; }

 private:
  friend class CRecogRunLengths;
  std::vector<uint16_t> words_;
  std::vector<int32_t> index_;  // offset of every line's record (a lookup, not a walk along the records)
  int lineCount_ = 0;
};

// Result codes of the encoders (0 words = failure, as the callers test).
// OutOfMemory: the table could not be allocated; GrowFailed: it could not grow while encoding.
// A line-tracing request: where to look for the seed, the widest white gap to bridge at the
// seed's ends, and the traced line's ends (x or y along the line, then its row or column).
struct RecogTraceRequest {
  ShortRect rect;
  int gapTolerance = 0;
  RecogPoint first;   // left (top) end: position, line
  RecogPoint second;  // right (bottom) end: exclusive position, line
};

enum class RecogEncodeError { None, OutOfMemory, GrowFailed, BadFormat };

struct CStaveLineSet;

class CRecogRunLengths {
 public:
  CRecogRunLengths(const RecogPageFormat* format, const int16_t* sixthInch, const int16_t* sixtyFourthInch);

  // Encoding. `pixels` is the bottom-up bitmap of `format`. Each returns the words used,
  // 0 on failure (LastError() tells why). A table encoded again (the page masked and
  // encoded anew) keeps its memory; Release gives it back.
  size_t EncodeRows(const RecogPageFormat& format, const uint8_t* pixels);
  size_t EncodeColumns(const RecogPageFormat& format, const uint8_t* pixels);
  bool EncodePage(const RecogPageFormat& format, const uint8_t* pixels);
  // Both tables, each whatever becomes of the other (a page encoded again after masking);
  // true when both were built, LastError() as after EncodeRows then EncodeColumns.
  bool EncodeRowsAndColumns(const RecogPageFormat& format, const uint8_t* pixels);
  // Encoding on demand: the page's bits at `pixels` changed (the mask step edits the page in
  // place), and the tables are to be encoded anew from them as EncodeRowsAndColumns would,
  // but only once a reader asks for them (Settle). Until then the tables stay what they were
  // and must not be read (asserted where the queries start), and the bits at `pixels` must
  // stay as they are. Any other encoding, or Release, cancels the request.
  void EncodeRowsAndColumnsWhenAsked(const RecogPageFormat& format, const uint8_t* pixels);
  bool Pending() const { return pending_; }
  // Carries out a pending request (EncodeRowsAndColumns' answer); true when none is pending.
  // A reader holding the tables as const may ask too: what the tables describe (the page's
  // bits) is the same before and after.
  bool Settle() const;
  // Forgets a pending request: the bits it would have read were put back to those the
  // tables were encoded from, so the tables are current as they are.
  void DropPending() { pending_ = false; }
  // How many times the tables were encoded (or released) so far.
  uint64_t Encodings() const { return encodings_; }
  // Keeping the tables of bits that come back: ParkTables sets the current tables aside (a
  // pending request carried out first) and leaves the tables empty for the next encoding,
  // which reuses the memory of tables parked before. UnparkTables, once the caller has put
  // back the very bits the parked tables were encoded from, takes them back as if those bits
  // had been encoded again (an encoding, with its error code); the tables it replaces become
  // the spare memory. Only one set is parked at a time: ParkTables answers false (nothing
  // done) while one is; UnparkTables answers false when none is.
  bool ParkTables();
  bool UnparkTables();
  // The job's threads lent to this page (null: none, the default). When one is idle,
  // EncodePage and EncodeRowsAndColumns encode the columns on this thread and the rows on
  // the lent one; the tables, the errors and the table memory end as one after the other
  // leaves them (the memory's blocks in another order).
  void SetPageTasks(IRecogPageTasks* tasks) { tasks_ = tasks; }
  // The words of the column table of a page (0 for a format the encoders refuse).
  static size_t ExactColumnWords(const RecogPageFormat& format, const uint8_t* pixels);
  RecogEncodeError LastError() const { return lastError_; }
  void Release();
  bool HasTables() const { return !rows_.Empty() || !columns_.Empty(); }
  size_t BytesHeld() const {
    return rows_.BytesHeld() + columns_.BytesHeld() + parkedRows_.BytesHeld() + parkedColumns_.BytesHeld();
  }

  const RecogRunTable& Rows() const {
    assert(!pending_);
    return rows_;
  }
  const RecogRunTable& Columns() const {
    assert(!pending_);
    return columns_;
  }
  const RecogPageFormat& Format() const { return *format_; }
  int SixthInch() const { return *sixthInch_; }
  int SixtyFourthInch() const { return *sixtyFourthInch_; }

  // Run through (start, y): `start` holds x on entry; start/end (exclusive) on return.
  int GetRowRunAt(int& start, int& end, int y) const;
  // Run through (x, start): `start` holds y on entry.
  int GetColumnRunAt(int x, int& start, int& end) const;

  // Black pixels of one line record in [from, to).
  static int CountBlackOnLine(const uint16_t* rec, int from, int to);

  // Per-row / per-column black counts of a rect; the result is max - min, 0 with
  // min = max = mean = 0 for a rect that is empty or leaves the page. `counts` (may be null)
  // receives one count per row / column.
  int RowBlackCounts(const ShortRect& rect, int* min, int* max, int* mean, int16_t* counts) const;
  int ColumnBlackCounts(const ShortRect& rect, int* min, int* max, int* mean, int16_t* counts,
                        int* sum) const;
  // Black pixels in a box, counted along its shorter side; `buffer` receives the line
  // counts (it must hold min(width, height) entries, or be null).
  int CountBlackInRect(const CRecogBox& box, int16_t* buffer) const;
  int CountBlackByColumns(const CRecogBox& box, int16_t* buffer) const;
  // Black pixels along a thick line; -1 when wider than 10000 columns, 0 when reversed.
  int CountBlackAlongLine(const CThickSegment& seg, int16_t* buffer) const;

  // Runs of one colour met walking row y over ascending inclusive x-intervals
  // (intervals[2k], intervals[2k + 1]); pairs (start, end - 1) go to `out`. Returns false as
  // soon as `capacity` pairs are full, else true with `capacity` set to the pairs found.
  bool CollectRowRuns(const int16_t* intervals, int intervalCount, int y, int16_t* out, int& capacity,
                      int colour) const;
  // Runs of one colour met walking column x down over inclusive y-intervals, clipped to the
  // box's rows (the whole page when the box has no area), optionally widened by one pixel.
  void CollectColumnRuns(const std::vector<int16_t>& intervals, int x, std::vector<int16_t>& out,
                         const ShortRect& clip, int colour, bool widen) const;

  // Box growing; rects have inclusive edges here.
  void GrowBoxSideways(CRect& r) const;
  int GrowBoxUntilWhite(CRect& r, int limit) const;
  void GrowBoxDown(CRect& r, int minRun) const;

  // Line tracers: seed on the longest black run inside the rect, then follow the run from
  // line to line (one or two lines at a step) towards both ends. 1 with the ends set, 0
  // when the rect holds no black run to start from.
  int TraceHorizontalLine(RecogTraceRequest& request) const;
  int TraceVerticalLine(RecogTraceRequest& request) const;

  // Least-squares fits over values[1], values[2], ... (stopping before the first zero or at
  // count). Results as described with the page's lengths.
  int FitLine(const int16_t* values, int count, float* slope, float* intercept, float* error) const;
  int FitParabola(const int16_t* values, int count, float* a, float* b, float* c, float* error) const;

  static int CumulativeProfile(const ShortRect& rect, int firstColumn, int endColumn, const int16_t* values,
                               int16_t* buffer);
  // Histogram record: words 0..3 the rect, 4..7 extra (6 = expected value, 7 = count, set by
  // the caller before FindProfileThreshold), then h[v] for v = 0 .. bottom - top. The record
  // must hold HistogramRecordWords(rect) words.
  static int HistogramRecordWords(const ShortRect& rect) { return 8 + std::max(0, rect.bottom - rect.top + 1); }
  static int BuildValueHistogram(const ShortRect& rect, const int16_t* values, int16_t* record);
  static int FindProfileThreshold(const int16_t* record);

  void ClampIntRect(CRect& r) const;
  void ClampShortRect(ShortRect& r) const;

 private:
  // How filling a table ended. Full: a bounded fill (on a lent thread, which must not take
  // memory) stopped where the table would have had to grow.
  enum class FillResult { Done, GrowFailed, Full };
  template <bool kBounded>
  FillResult FillRows(const RecogPageFormat& format, const uint8_t* pixels);
  template <bool kBounded>
  FillResult FillColumns(const RecogPageFormat& format, const uint8_t* pixels);
  // Rows and columns side by side when a lent thread is idle; false (nothing done) when not.
  bool EncodeSideBySide(const RecogPageFormat& format, const uint8_t* pixels, RecogEncodeError& rowsError,
                        RecogEncodeError& columnsError);

  const RecogPageFormat* format_;
  const int16_t* sixthInch_;
  const int16_t* sixtyFourthInch_;
  RecogRunTable rows_;
  RecogRunTable columns_;
  // Tables set aside (ParkTables), or the spare memory for the next park.
  RecogRunTable parkedRows_;
  RecogRunTable parkedColumns_;
  bool parked_ = false;
  RecogEncodeError parkedError_ = RecogEncodeError::None;
  // The boundaries of the columns of a strip (four bytes of every row) while the column
  // encoder reads the rows.
  static constexpr int kStripColumns = 32;
  std::vector<uint16_t> columnScratch_[kStripColumns];
  RecogEncodeError lastError_ = RecogEncodeError::None;
  IRecogPageTasks* tasks_ = nullptr;
  // A re-encoding asked for and not yet carried out (EncodeRowsAndColumnsWhenAsked).
  bool pending_ = false;
  uint64_t encodings_ = 0;
  RecogPageFormat pendingFormat_{};
  const uint8_t* pendingPixels_ = nullptr;
};

// Position (left + index) of the last value of a span below / not below the threshold;
// left - 1 when there is none.
int LastIndexBelow(int threshold, int left, int width, const int16_t* values);
int LastIndexNotBelow(int threshold, int left, int width, const int16_t* values);

}  // namespace cant::recog
