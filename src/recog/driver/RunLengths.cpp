#include "recog/driver/RunLengths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <new>
#include <utility>

#include "recog/driver/BitWords.h"

namespace cant::recog {

void RecogRunTable::Release() {
  std::vector<uint16_t>().swap(words_);
  std::vector<int32_t>().swap(index_);
  lineCount_ = 0;
}

CRecogRunLengths::CRecogRunLengths(const RecogPageFormat* format, const int16_t* sixthInch,
                                   const int16_t* sixtyFourthInch)
    : format_(format), sixthInch_(sixthInch), sixtyFourthInch_(sixtyFourthInch) {}

bool CRecogRunLengths::ParkTables() {
  if (parked_) return false;
  Settle();
  std::swap(rows_, parkedRows_);
  std::swap(columns_, parkedColumns_);
  rows_.Reuse();
  columns_.Reuse();
  parked_ = true;
  parkedError_ = lastError_;
  return true;
}

bool CRecogRunLengths::UnparkTables() {
  if (!parked_) return false;
  pending_ = false;
  ++encodings_;
  std::swap(rows_, parkedRows_);
  std::swap(columns_, parkedColumns_);
  parkedRows_.Reuse();
  parkedColumns_.Reuse();
  parked_ = false;
  lastError_ = parkedError_;
  return true;
}

void CRecogRunLengths::Release() {
  pending_ = false;
  ++encodings_;
  rows_.Release();
  columns_.Release();
  parkedRows_.Release();
  parkedColumns_.Release();
  parked_ = false;
  for (auto& s : columnScratch_) std::vector<uint16_t>().swap(s);
}

namespace {

bool FormatUsable(const RecogPageFormat& f, const uint8_t* pixels) {
  return pixels != nullptr && f.width > 0 && f.height > 0 && f.width <= kMaxPageSide && f.height <= kMaxPageSide &&
         f.stride == PackedStride(f.width) && f.byteSize == f.stride * f.height;
}

// Closes a line's boundary list: a line ending black gets its last boundary at the line's
// length, a line ending white an empty black run there.
template <class Words>
inline void CloseLine(Words& w, bool white, int length) {
  w.push_back(static_cast<uint16_t>(length));
  if (white) w.push_back(static_cast<uint16_t>(length));
}

// The words an encoder reserves before it starts: a run boundary per sixteen pixels of the
// page and every line's header and closing boundaries (a page with more runs grows them).
size_t RowWordsReserved(const RecogPageFormat& f) {
  return static_cast<size_t>(f.byteSize) / 2 + static_cast<size_t>(f.height) * (RecogRunTable::kHeaderWords + 2);
}

size_t ColumnWordsReserved(const RecogPageFormat& f) {
  return static_cast<size_t>(f.byteSize) / 2 + static_cast<size_t>(f.stride) * 8 * (RecogRunTable::kHeaderWords + 2);
}

// The words of the column table of a page, exactly: every column (padding included) has its
// header and one closing boundary, a second one when it ends white, and a boundary at every
// change of colour down the column (columns start white).
template <bool kPopcnt>
[[gnu::always_inline]] inline size_t ColumnWordsOf(const RecogPageFormat& f, const uint8_t* pixels) {
  auto bitsIn = [](uint64_t v) -> size_t {
    if constexpr (kPopcnt) return static_cast<size_t>(__builtin_popcountll(v));
    else return static_cast<size_t>(std::popcount(v));
  };
  const size_t stride = static_cast<size_t>(f.stride);
  const size_t columns = stride * 8;
  const uint8_t invert = f.blackIsZero ? 0x00 : 0xFF;  // a set bit after it: white
  // The bottom-up bitmap's last row is the page's top row (y = 0), its first the bottom row.
  const uint8_t* top = pixels + (static_cast<size_t>(f.height) - 1) * stride;
  size_t whiteTop = 0, whiteBottom = 0;
  for (size_t b = 0; b < stride; ++b) {
    whiteTop += bitsIn(static_cast<uint8_t>(top[b] ^ invert));
    whiteBottom += bitsIn(static_cast<uint8_t>(pixels[b] ^ invert));
  }
  // Changes between vertically adjacent pixels: every byte against the byte a row further on.
  size_t changes = columns - whiteTop;
  const size_t pairs = (static_cast<size_t>(f.height) - 1) * stride;
  size_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, pixels + i, 8);
    std::memcpy(&b, pixels + i + stride, 8);
    changes += bitsIn(a ^ b);
  }
  for (; i < pairs; ++i) changes += bitsIn(static_cast<uint8_t>(pixels[i] ^ pixels[i + stride]));
  return columns * (RecogRunTable::kHeaderWords + 1) + changes + whiteBottom;
}

size_t ColumnWordsPortable(const RecogPageFormat& f, const uint8_t* pixels) { return ColumnWordsOf<false>(f, pixels); }

#ifdef CANT_POPCNT_AT_RUN_TIME
__attribute__((target("popcnt"))) size_t ColumnWordsPopcnt(const RecogPageFormat& f, const uint8_t* pixels) {
  return ColumnWordsOf<true>(f, pixels);
}
#endif

size_t ColumnWords(const RecogPageFormat& f, const uint8_t* pixels) {
#ifdef CANT_POPCNT_AT_RUN_TIME
  if (HasPopcnt()) return ColumnWordsPopcnt(f, pixels);
#endif
  return ColumnWordsPortable(f, pixels);
}

}  // namespace

size_t CRecogRunLengths::ExactColumnWords(const RecogPageFormat& format, const uint8_t* pixels) {
  return FormatUsable(format, pixels) ? ColumnWords(format, pixels) : 0;
}

template <bool kBounded>
CRecogRunLengths::FillResult CRecogRunLengths::FillRows(const RecogPageFormat& f, const uint8_t* pixels) {
  auto& w = rows_.words_;
  try {
    // A row is read a word of 64 pixels at a time (a last word of 32 when the stride is not a
    // multiple of eight bytes): a boundary lies at every pixel whose colour differs from its
    // left neighbour's (the row starts white), found from the word's changes one by one.
    const uint64_t invert = f.blackIsZero ? 0 : ~uint64_t{0};  // a set bit after it: white
    const int bits = f.stride * 8;
    const int wholeWords = f.stride / 8;
    const bool halfWord = (f.stride % 8) != 0;
    uint16_t previousLength = 0;
    for (int y = 0; y < f.height; ++y) {
      // Bounded: a row never makes the words grow (the room of its worst case must be left).
      if constexpr (kBounded)
        if (w.capacity() - w.size() < static_cast<size_t>(RecogRunTable::kHeaderWords + bits + 2) ||
            rows_.index_.size() == rows_.index_.capacity())
          return FillResult::Full;
      rows_.index_.push_back(static_cast<int32_t>(w.size()));
      const size_t start = w.size();
      w.resize(start + RecogRunTable::kHeaderWords, 0);
      w[start + 1] = previousLength;
      const uint8_t* row = pixels + static_cast<size_t>(f.height - 1 - y) * f.stride;
      uint64_t left = 1;  // the colour of the pixel left of the word: white
      int pos = 0;
      for (int k = 0; k < wholeWords; ++k, pos += 64) {
        const uint64_t v = BigEndianWord(row + 8 * k) ^ invert;
        uint64_t changes = v ^ ((v >> 1) | (left << 63));
        left = v & 1;
        while (changes) {
          const int at = __builtin_clzll(changes);
          w.push_back(static_cast<uint16_t>(pos + at));
          changes &= ~(uint64_t{1} << (63 - at));
        }
      }
      if (halfWord) {
        const uint32_t v = BigEndianHalf(row + 8 * wholeWords) ^ static_cast<uint32_t>(invert);
        uint32_t changes = v ^ ((v >> 1) | (static_cast<uint32_t>(left) << 31));
        left = v & 1;
        while (changes) {
          const int at = __builtin_clz(changes);
          w.push_back(static_cast<uint16_t>(pos + at));
          changes &= ~(uint32_t{1} << (31 - at));
        }
      }
      CloseLine(w, left != 0, bits);
      // Black pixels: the black runs [b0, b1), [b2, b3), ... (a row ending white closes with
      // an empty one).
      int black = 0;
      for (size_t i = start + RecogRunTable::kHeaderWords; i + 1 < w.size(); i += 2) black += w[i + 1] - w[i];
      w[start + 2] = static_cast<uint16_t>(black);
      previousLength = static_cast<uint16_t>(w.size() - start);
      w[start] = previousLength;
    }
    rows_.lineCount_ = f.height;
  } catch (const std::bad_alloc&) {
    return FillResult::GrowFailed;
  }
  return FillResult::Done;
}

template <bool kBounded>
CRecogRunLengths::FillResult CRecogRunLengths::FillColumns(const RecogPageFormat& f, const uint8_t* pixels) {
  auto& w = columns_.words_;
  const int strips = f.stride / 4;  // (the stride is a multiple of four bytes)
  // Boundaries of the columns of a strip, gathered while the strip's rows are read once.
  auto& scratch = columnScratch_;
  if constexpr (kBounded) {
    // (Each column's list takes at most a boundary per row and two closing ones.)
    if (columns_.index_.capacity() < static_cast<size_t>(f.stride) * 8) return FillResult::Full;
    for (auto& s : scratch)
      if (s.capacity() < static_cast<size_t>(f.height) + 2) return FillResult::Full;
  }
  try {
    // A column's list holds at most a boundary per row and two closing ones: each list is
    // given that room once, and filled through a cursor of its own.
    const size_t room = static_cast<size_t>(f.height) + 2;
    uint16_t* lists[kStripColumns];
    for (int c = 0; c < kStripColumns; ++c) {
      if (scratch[c].size() < room) scratch[c].resize(room);
      lists[c] = scratch[c].data();
    }
    const uint32_t invert = f.blackIsZero ? 0 : ~uint32_t{0};
    const size_t stride = static_cast<size_t>(f.stride);
    const uint8_t* top = pixels + (static_cast<size_t>(f.height) - 1) * stride;  // row y = 0
    uint16_t previousLength = 0;
    for (int s = 0; s < strips; ++s) {
      uint16_t* ends[kStripColumns];
      std::copy(lists, lists + kStripColumns, ends);
      uint32_t previous = ~uint32_t{0};  // every column starts white
      const uint8_t* at = top + 4 * static_cast<size_t>(s);
      for (int y = 0; y < f.height; ++y, at -= stride) {
        const uint32_t word = BigEndianHalf(at) ^ invert;
        uint32_t changed = word ^ previous;
        previous = word;
        while (changed) {
          const int column = __builtin_clz(changed);  // the top bit is the strip's first column
          *ends[column]++ = static_cast<uint16_t>(y);
          changed &= ~(uint32_t{1} << (31 - column));
        }
      }
      for (int c = 0; c < kStripColumns; ++c) {
        uint16_t* list = lists[c];
        size_t n = static_cast<size_t>(ends[c] - list);
        const bool endsWhite = (n % 2) == 0;
        list[n++] = static_cast<uint16_t>(f.height);
        if (endsWhite) list[n++] = static_cast<uint16_t>(f.height);
        const size_t length = RecogRunTable::kHeaderWords + n;
        if constexpr (kBounded)
          if (w.capacity() - w.size() < length) return FillResult::Full;
        columns_.index_.push_back(static_cast<int32_t>(w.size()));
        int black = 0;
        for (size_t k = 0; k + 1 < n; k += 2) black += list[k + 1] - list[k];
        const uint16_t header[RecogRunTable::kHeaderWords] = {static_cast<uint16_t>(length), previousLength,
                                                             static_cast<uint16_t>(black)};
        w.insert(w.end(), header, header + RecogRunTable::kHeaderWords);
        w.insert(w.end(), list, list + n);
        previousLength = static_cast<uint16_t>(length);
      }
    }
    columns_.lineCount_ = f.stride * 8;
  } catch (const std::bad_alloc&) {
    return FillResult::GrowFailed;
  }
  return FillResult::Done;
}

size_t CRecogRunLengths::EncodeRows(const RecogPageFormat& f, const uint8_t* pixels) {
  pending_ = false;
  ++encodings_;
  lastError_ = RecogEncodeError::None;
  if (!FormatUsable(f, pixels)) {
    rows_.Release();
    lastError_ = RecogEncodeError::BadFormat;
    return 0;
  }
  rows_.Reuse();
  try {
    // The index first: the words, reserved for the worst case, are cut to what they filled.
    rows_.index_.reserve(static_cast<size_t>(f.height));
    rows_.words_.reserve(RowWordsReserved(f));
  } catch (const std::bad_alloc&) {
    rows_.Release();
    lastError_ = RecogEncodeError::OutOfMemory;
    return 0;
  }
  if (FillRows<false>(f, pixels) != FillResult::Done) {
    rows_.Release();
    lastError_ = RecogEncodeError::GrowFailed;
    return 0;
  }
  return rows_.words_.size();
}

size_t CRecogRunLengths::EncodeColumns(const RecogPageFormat& f, const uint8_t* pixels) {
  pending_ = false;
  ++encodings_;
  lastError_ = RecogEncodeError::None;
  if (!FormatUsable(f, pixels)) {
    columns_.Release();
    lastError_ = RecogEncodeError::BadFormat;
    return 0;
  }
  columns_.Reuse();
  try {
    columns_.index_.reserve(static_cast<size_t>(f.stride) * 8);
    for (auto& s : columnScratch_) s.reserve(static_cast<size_t>(f.height) + 2);
    columns_.words_.reserve(ColumnWordsReserved(f));
  } catch (const std::bad_alloc&) {
    columns_.Release();
    lastError_ = RecogEncodeError::OutOfMemory;
    return 0;
  }
  if (FillColumns<false>(f, pixels) != FillResult::Done) {
    columns_.Release();
    lastError_ = RecogEncodeError::GrowFailed;
    return 0;
  }
  return columns_.words_.size();
}

bool CRecogRunLengths::EncodeSideBySide(const RecogPageFormat& f, const uint8_t* pixels, RecogEncodeError& rowsError,
                                        RecogEncodeError& columnsError) {
  if (!tasks_ || !FormatUsable(f, pixels) || !tasks_->HasIdleThread()) return false;
  // This thread takes all the memory first: the row index, the column index and scratch, the
  // column words (counted exactly), the row words for the worst case. The tasks only fill
  // what they were given.
  const size_t columnWords = ColumnWords(f, pixels);
  rows_.Reuse();
  columns_.Reuse();
  try {
    rows_.index_.reserve(static_cast<size_t>(f.height));
    columns_.index_.reserve(static_cast<size_t>(f.stride) * 8);
    for (auto& s : columnScratch_) s.reserve(static_cast<size_t>(f.height) + 2);
    columns_.words_.reserve(columnWords);
    rows_.words_.reserve(RowWordsReserved(f));
  } catch (const std::bad_alloc&) {
    return false;  // one after the other, as they report it
  }
  // The columns (the dearer table) on this thread (task 0 is the caller's), the rows on a
  // lent thread when one takes them. A task on a lent thread never allocates: a table that
  // would outgrow its room there is encoded here again afterwards.
  FillResult results[2] = {FillResult::Full, FillResult::Full};  // rows, columns
  tasks_->RunPageTasks(2, [&](int i, bool lent) {
    if (i == 1) results[0] = lent ? FillRows<true>(f, pixels) : FillRows<false>(f, pixels);
    else results[1] = lent ? FillColumns<true>(f, pixels) : FillColumns<false>(f, pixels);
  });
  rowsError = RecogEncodeError::None;
  columnsError = RecogEncodeError::None;
  if (results[0] == FillResult::GrowFailed) {
    rows_.Release();
    rowsError = RecogEncodeError::GrowFailed;
  } else if (results[0] != FillResult::Done && EncodeRows(f, pixels) == 0) {
    rowsError = lastError_;
  }
  if (results[1] == FillResult::GrowFailed) {
    columns_.Release();
    columnsError = RecogEncodeError::GrowFailed;
  } else if (results[1] != FillResult::Done && EncodeColumns(f, pixels) == 0) {
    columnsError = lastError_;
  }
  return true;
}

bool CRecogRunLengths::EncodePage(const RecogPageFormat& format, const uint8_t* pixels) {
  pending_ = false;
  ++encodings_;
  RecogEncodeError rows = RecogEncodeError::None, columns = RecogEncodeError::None;
  // (Side by side only from empty columns: a failed row table leaves them as they were.)
  if (columns_.Empty() && EncodeSideBySide(format, pixels, rows, columns)) {
    // As one after the other: a row table that failed leaves no columns, a column table that
    // failed takes the rows with it.
    if (rows != RecogEncodeError::None) {
      columns_.Release();
      lastError_ = rows;
      return false;
    }
    lastError_ = columns;
    if (columns != RecogEncodeError::None) {
      rows_.Release();
      return false;
    }
    return true;
  }
  if (EncodeRows(format, pixels) == 0) return false;
  if (EncodeColumns(format, pixels) == 0) {
    rows_.Release();
    return false;
  }
  return true;
}

bool CRecogRunLengths::EncodeRowsAndColumns(const RecogPageFormat& format, const uint8_t* pixels) {
  pending_ = false;
  ++encodings_;
  RecogEncodeError rows = RecogEncodeError::None, columns = RecogEncodeError::None;
  if (EncodeSideBySide(format, pixels, rows, columns)) {
    lastError_ = columns;  // the last encoder's word, as one after the other
    return rows == RecogEncodeError::None && columns == RecogEncodeError::None;
  }
  const bool rowsBuilt = EncodeRows(format, pixels) != 0;
  const bool columnsBuilt = EncodeColumns(format, pixels) != 0;
  return rowsBuilt && columnsBuilt;
}

void CRecogRunLengths::EncodeRowsAndColumnsWhenAsked(const RecogPageFormat& format, const uint8_t* pixels) {
  pending_ = true;
  pendingFormat_ = format;
  pendingPixels_ = pixels;
}

bool CRecogRunLengths::Settle() const {
  if (!pending_) return true;
  // (The tables are never made const themselves: they belong to a page context.)
  CRecogRunLengths& self = const_cast<CRecogRunLengths&>(*this);
  const RecogPageFormat format = pendingFormat_;
  return self.EncodeRowsAndColumns(format, pendingPixels_);
}

namespace {

// The run of a record through `pos`; `limit` bounds the reported ends (page width or height).
int RunAt(const uint16_t* rec, int pos, int limit, int& start, int& end) {
  const int n = RecogRunTable::BoundaryCount(rec);
  const uint16_t* b = RecogRunTable::Boundaries(rec);
  const uint16_t* it = std::upper_bound(b, b + n, static_cast<uint16_t>(pos));
  const int i = static_cast<int>(it - b);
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

}  // namespace

int CRecogRunLengths::GetRowRunAt(int& start, int& end, int y) const {
  assert(!pending_);
  const int x = start;
  const RecogPageFormat& f = *format_;
  const uint16_t* rec = (y >= 0 && y < f.height) ? rows_.Record(y) : nullptr;
  if (!rec || x < 0) {
    start = end = 0;
    return 1;
  }
  if (x >= f.width) {
    start = end = f.width;
    return 1;
  }
  return RunAt(rec, x, f.width, start, end);
}

int CRecogRunLengths::GetColumnRunAt(int x, int& start, int& end) const {
  assert(!pending_);
  const int y = start;
  const RecogPageFormat& f = *format_;
  const uint16_t* rec = (x >= 0 && x < f.width) ? columns_.Record(x) : nullptr;
  if (!rec || y < 0) {
    start = end = 0;
    return 1;
  }
  if (y >= f.height) {
    start = end = f.height;
    return 1;
  }
  return RunAt(rec, y, f.height, start, end);
}

int CRecogRunLengths::CountBlackOnLine(const uint16_t* rec, int from, int to) {
  if (!rec) return 0;
  const int n = RecogRunTable::BoundaryCount(rec);
  const uint16_t* b = RecogRunTable::Boundaries(rec);
  if (n < 2) return 0;
  from = std::max(from, 0);
  if (from >= to || to < b[0] || from >= b[n - 1]) return 0;
  // First black run [b2k, b2k+1) whose end lies beyond `from`.
  int lo = 0, hi = n / 2;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (b[2 * mid + 1] <= from) lo = mid + 1;
    else hi = mid;
  }
  int count = 0;
  for (int k = lo; k < n / 2 && b[2 * k] <= to; ++k) {
    const int s = std::max<int>(b[2 * k], from);
    const int e = std::min<int>(b[2 * k + 1], to);
    if (e > s) count += e - s;
  }
  return count;
}

int CRecogRunLengths::RowBlackCounts(const ShortRect& r, int* min, int* max, int* mean, int16_t* counts) const {
  assert(!pending_);
  const RecogPageFormat& f = *format_;
  int mn = 0, mx = 0, me = 0;
  int result = 0;
  if (r.top >= 0 && r.left >= 0 && r.bottom <= f.height && r.right <= f.width && r.top < r.bottom &&
      r.left < r.right && !rows_.Empty()) {
    const int rows = r.bottom - r.top;
    mn = r.right - r.left;
    long long sum = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      const int c = CountBlackOnLine(rows_.Record(y), r.left, r.right);
      if (counts) counts[y - r.top] = static_cast<int16_t>(c);
      mn = std::min(mn, c);
      mx = std::max(mx, c);
      sum += c;
    }
    me = static_cast<int>((sum + rows / 2) / rows);
    result = mx - mn;
  }
  if (min) *min = mn;
  if (max) *max = mx;
  if (mean) *mean = me;
  return result;
}

int CRecogRunLengths::ColumnBlackCounts(const ShortRect& r, int* min, int* max, int* mean, int16_t* counts,
                                        int* sum) const {
  assert(!pending_);
  const RecogPageFormat& f = *format_;
  int mn = 0, mx = 0, me = 0;
  long long total = 0;
  int result = 0;
  if (r.top >= 0 && r.left >= 0 && r.bottom <= f.height && r.right <= f.width && r.top < r.bottom &&
      r.left < r.right && !columns_.Empty()) {
    const int cols = r.right - r.left;
    mn = r.bottom - r.top;
    for (int x = r.left; x < r.right; ++x) {
      const int c = CountBlackOnLine(columns_.Record(x), r.top, r.bottom);
      if (counts) counts[x - r.left] = static_cast<int16_t>(c);
      mn = std::min(mn, c);
      mx = std::max(mx, c);
      total += c;
    }
    me = static_cast<int>((total + cols / 2) / cols);
    result = mx - mn;
  }
  if (min) *min = mn;
  if (max) *max = mx;
  if (mean) *mean = me;
  if (sum) *sum = static_cast<int>(total);
  return result;
}

namespace {

// A box as a short rect, or an empty rect when it does not fit 16 bits.
ShortRect BoxRect(const CRecogBox& box) {
  const long long r = static_cast<long long>(box.x) + box.width;
  const long long b = static_cast<long long>(box.y) + box.height;
  if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0 || r > kMaxPageSide || b > kMaxPageSide) {
    return {};
  }
  ShortRect s;
  BoxToShortRect(s, box);
  return s;
}

}  // namespace

int CRecogRunLengths::CountBlackInRect(const CRecogBox& box, int16_t* buffer) const {
  assert(!pending_);
  const ShortRect r = BoxRect(box);
  if (IsShortRectEmpty(r)) return 0;
  int mean = 0;
  if (box.width < box.height) {
    int sum = 0;
    ColumnBlackCounts(r, nullptr, nullptr, &mean, buffer, &sum);
    return sum;
  }
  long long sum = 0;
  const RecogPageFormat& f = *format_;
  if (r.bottom > f.height || r.right > f.width) return 0;
  for (int y = r.top; y < r.bottom; ++y) {
    const int c = CountBlackOnLine(rows_.Record(y), r.left, r.right);
    if (buffer) buffer[y - r.top] = static_cast<int16_t>(c);
    sum += c;
  }
  return static_cast<int>(sum);
}

int CRecogRunLengths::CountBlackByColumns(const CRecogBox& box, int16_t* buffer) const {
  assert(!pending_);
  const ShortRect r = BoxRect(box);
  if (IsShortRectEmpty(r)) return 0;
  int sum = 0;
  ColumnBlackCounts(r, nullptr, nullptr, nullptr, buffer, &sum);
  return sum;
}

int CRecogRunLengths::CountBlackAlongLine(const CThickSegment& seg, int16_t* buffer) const {
  assert(!pending_);
  if (seg.x0 > seg.x1) return 0;
  if (static_cast<long long>(seg.x1) - seg.x0 + 1 > 10000) return -1;
  const int columns = seg.x1 - seg.x0 + 1;
  // Bresenham over the segment, keeping the last y reached in each column.
  std::vector<int> lastY(static_cast<size_t>(columns), seg.y0);
  const int dx = seg.x1 - seg.x0;
  const int dy = std::abs(seg.y1 - seg.y0);
  const int sy = seg.y0 < seg.y1 ? 1 : -1;
  int x = seg.x0, y = seg.y0;
  int err = dx - dy;
  for (;;) {
    lastY[static_cast<size_t>(x - seg.x0)] = y;
    if (x == seg.x1 && y == seg.y1) break;
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      ++x;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
  const RecogPageFormat& f = *format_;
  int total = 0;
  for (int i = 0; i < columns; ++i) {
    const int cx = seg.x0 + i;
    int c = 0;
    if (cx >= 0 && cx < f.width) {
      const int from = lastY[static_cast<size_t>(i)];
      const int to = std::min(from + seg.thickness, f.height);
      c = CountBlackOnLine(columns_.Record(cx), from, to);
    }
    if (buffer) buffer[i] = static_cast<int16_t>(c);
    total += c;
  }
  return total;
}

bool CRecogRunLengths::CollectRowRuns(const int16_t* intervals, int intervalCount, int y, int16_t* out,
                                      int& capacity, int colour) const {
  assert(!pending_);
  const int cap = capacity;
  int found = 0;
  int walked = 0;  // the walk never moves back left
  const RecogPageFormat& f = *format_;
  for (int k = 0; k < intervalCount; ++k) {
    int s = std::max<int>(intervals[2 * k], walked);
    const int e = std::min<int>(intervals[2 * k + 1], f.width - 1);
    while (s <= e) {
      int start = s, end = 0;
      const int c = GetRowRunAt(start, end, y);
      if (end <= s) break;  // outside the page
      if (c == colour) {
        if (found >= cap) return false;
        out[2 * found] = static_cast<int16_t>(start);
        out[2 * found + 1] = static_cast<int16_t>(end - 1);
        ++found;
      }
      s = end;
    }
    walked = std::max(walked, s);
  }
  capacity = found;
  return true;
}

void CRecogRunLengths::CollectColumnRuns(const std::vector<int16_t>& intervals, int x, std::vector<int16_t>& out,
                                         const ShortRect& clip, int colour, bool widen) const {
  assert(!pending_);
  const RecogPageFormat& f = *format_;
  const bool hasBox = clip.right > clip.left && clip.bottom > clip.top;
  const int boxTop = hasBox ? clip.top : 0;
  const int boxBottom = hasBox ? clip.bottom : f.height;
  int walked = 0;  // the walk never moves back up
  for (size_t k = 0; k + 1 < intervals.size(); k += 2) {
    int s = intervals[k], e = intervals[k + 1];
    if (widen) {
      s = std::max(0, s - 1);
      e = std::min(e + 1, f.height - 1);
    }
    s = std::max({s, boxTop, walked});
    e = std::min(e, boxBottom - 1);
    while (s <= e) {
      int start = s, end = 0;
      const int c = GetColumnRunAt(x, start, end);
      if (end <= s) break;
      if (c == colour) {
        const int a = std::max(start, boxTop);
        const int b = std::min(end - 1, boxBottom - 1);
        if (a <= b) {
          out.push_back(static_cast<int16_t>(a));
          out.push_back(static_cast<int16_t>(b));
        }
      }
      s = end;
    }
    walked = std::max(walked, s);
  }
}

namespace {

// Whether column x holds a black pixel in rows [top, bottom] (inclusive).
bool ColumnHasBlack(const CRecogRunLengths& rl, int x, int top, int bottom) {
  int start = top, end = 0;
  const int c = rl.GetColumnRunAt(x, start, end);
  return !(c == 1 && end > bottom);
}

bool RowHasBlack(const CRecogRunLengths& rl, int y, int left, int right) {
  int start = left, end = 0;
  const int c = rl.GetRowRunAt(start, end, y);
  return !(c == 1 && end > right);
}

}  // namespace

void CRecogRunLengths::GrowBoxSideways(CRect& r) const {
  assert(!pending_);
  const int w = format_->width;
  while (r.right < w - 1 && ColumnHasBlack(*this, r.right + 1, r.top, r.bottom)) ++r.right;
  while (r.left > 0 && ColumnHasBlack(*this, r.left - 1, r.top, r.bottom)) --r.left;
}

int CRecogRunLengths::GrowBoxUntilWhite(CRect& r, int limit) const {
  assert(!pending_);
  const int w = format_->width, h = format_->height;
  while (r.right - r.left + 1 < limit && r.right < w - 1 && ColumnHasBlack(*this, r.right + 1, r.top, r.bottom)) ++r.right;
  while (r.right - r.left + 1 < limit && r.left > 0 && ColumnHasBlack(*this, r.left - 1, r.top, r.bottom)) --r.left;
  while (r.bottom - r.top + 1 < limit && r.top > 0 && RowHasBlack(*this, r.top - 1, r.left, r.right)) --r.top;
  while (r.bottom - r.top + 1 < limit && r.bottom < h - 1 && RowHasBlack(*this, r.bottom + 1, r.left, r.right)) ++r.bottom;
  return (r.right - r.left + 1 < limit && r.bottom - r.top + 1 < limit) ? 1 : 0;
}

void CRecogRunLengths::GrowBoxDown(CRect& r, int minRun) const {
  assert(!pending_);
  const int h = format_->height;
  while (r.bottom < h - 1) {
    const int y = r.bottom + 1;
    int start = r.left, end = 0;
    int c = GetRowRunAt(start, end, y);
    if (c == 1 && end > r.right) break;  // one white run covers the span
    if (c == 1) {  // leading white run: look at the black run after it
      start = end;
      c = GetRowRunAt(start, end, y);
      if (end <= start) break;
    }
    if (end - start >= minRun) {
      ++r.bottom;
      continue;
    }
    int next = end, nextEnd = 0;
    const int c2 = GetRowRunAt(next, nextEnd, y);
    if (nextEnd <= next) {
      ++r.bottom;
      continue;
    }
    if (c2 == 1 && nextEnd > r.right) break;
    ++r.bottom;
  }
}

int CRecogRunLengths::FitLine(const int16_t* values, int count, float* slope, float* intercept, float* error) const {
  int n = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int x = 1; x < count && values[x] != 0; ++x, ++n) {
    sx += x;
    sy += values[x];
    sxx += static_cast<double>(x) * x;
    sxy += static_cast<double>(x) * values[x];
  }
  const int used = n + 1;
  if (used < std::max(count / 4, 2 * SixtyFourthInch())) return 0;
  const double det = used * sxx - sx * sx;
  if (std::fabs(det) < 1e-10) return 0;
  const double m = (used * sxy - sx * sy) / det;
  const double c = (sy - m * sx) / used;
  double sq = 0;
  for (int x = 1; x <= n; ++x) {
    const double r = values[x] - (m * x + c);
    sq += r * r;
  }
  if (slope) *slope = static_cast<float>(m);
  if (intercept) *intercept = static_cast<float>(c);
  if (error) *error = static_cast<float>(sq / used);
  return used;
}

int CRecogRunLengths::FitParabola(const int16_t* values, int count, float* a, float* b, float* c,
                                  float* error) const {
  int n = 0;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, sxy = 0, sxxy = 0;
  for (int x = 1; x < count && values[x] != 0; ++x, ++n) {
    const double dx = x, y = values[x];
    s1 += dx;
    s2 += dx * dx;
    s3 += dx * dx * dx;
    s4 += dx * dx * dx * dx;
    sy += y;
    sxy += dx * y;
    sxxy += dx * dx * y;
  }
  const double used = n + 1;
  auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
                 double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
  };
  const double d = det3(s4, s3, s2, s3, s2, s1, s2, s1, used);
  if (std::fabs(d) < 1e-10) return 0;
  const double da = det3(sxxy, s3, s2, sxy, s2, s1, sy, s1, used);
  const double db = det3(s4, sxxy, s2, s3, sxy, s1, s2, sy, used);
  const double dc = det3(s4, s3, sxxy, s3, s2, sxy, s2, s1, sy);
  const double pa = da / d, pb = db / d, pc = dc / d;
  double sq = 0;
  for (int x = 1; x <= n; ++x) {
    const double r = values[x] - (pa * x * x + pb * x + pc);
    sq += r * r;
  }
  if (a) *a = static_cast<float>(pa);
  if (b) *b = static_cast<float>(pb);
  if (c) *c = static_cast<float>(pc);
  if (error) *error = static_cast<float>(sq / used);
  return static_cast<int>(used);
}

int CRecogRunLengths::CumulativeProfile(const ShortRect& rect, int firstColumn, int endColumn, const int16_t* values,
                                        int16_t* buffer) {
  if (rect.bottom < rect.top) return 0;
  const int h = rect.bottom - rect.top;
  std::fill(buffer, buffer + h, int16_t{0});
  const int last = std::min<int>(endColumn, rect.right);
  for (int x = std::max<int>(firstColumn, rect.left); x < last; ++x) {
    const int v = values[x - rect.left];
    // Column x counts for every k <= v.
    for (int k = 0; k < h && k <= v; ++k) ++buffer[k];
  }
  return 1;
}

int CRecogRunLengths::BuildValueHistogram(const ShortRect& rect, const int16_t* values, int16_t* record) {
  const int words = HistogramRecordWords(rect);
  std::fill(record, record + words, int16_t{0});
  record[0] = rect.left;
  record[1] = rect.top;
  record[2] = rect.right;
  record[3] = rect.bottom;
  const int span = rect.bottom - rect.top;
  int16_t* h = record + 8;
  for (int i = 0; i < rect.right - rect.left; ++i) {
    const int v = values[i];
    // A value outside the rect's height has no entry; counting it would write past the record.
    if (v >= 0 && v <= span) ++h[v];
  }
  if (span < 3) return 0;
  int best = 0;
  for (int v = 2; v <= span - 1; ++v) best = std::max<int>(best, h[v]);
  return best;
}

int CRecogRunLengths::FindProfileThreshold(const int16_t* record) {
  const int16_t expected = record[6];
  const int16_t count = record[7];
  const int lastIndex = 8 + std::max(0, record[3] - record[1]);  // last histogram word
  const int16_t start = static_cast<int16_t>(expected + (expected >> 2) + 8);
  int16_t limit = static_cast<int16_t>(count - (count >> 2));
  int16_t d = 4095;
  if (start >= 4095) return 4087;
  // With a count below 8 an eighth of it is 0 and the limit would never fall, so the passes
  // could alternate between two indices for ever; the limit then falls by one per pass.
  const int16_t step = static_cast<int16_t>(std::max(count >> 3, 1));
  while (limit >= (count >> 1)) {
    limit = static_cast<int16_t>(limit - step);
    int i = 10;
    while (i <= lastIndex && record[i] <= limit) ++i;
    if (i > lastIndex || i + 1 > lastIndex) {
      --d;
    } else {
      int best = i + 1;
      for (int j = i + 1; j <= lastIndex && record[j] > limit; ++j) {
        if (record[j] > record[best]) best = j;
      }
      if (best == d) --d;
      else d = static_cast<int16_t>(best);
    }
    if (d <= start) break;
  }
  return d - 8;
}

void CRecogRunLengths::ClampIntRect(CRect& r) const {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, format_->width);
  r.bottom = std::min(r.bottom, format_->height);
}

void CRecogRunLengths::ClampShortRect(ShortRect& r) const {
  r.left = std::max<int16_t>(r.left, 0);
  r.top = std::max<int16_t>(r.top, 0);
  r.right = static_cast<int16_t>(std::min<int>(r.right, format_->width));
  r.bottom = static_cast<int16_t>(std::min<int>(r.bottom, format_->height));
}

int LastIndexBelow(int threshold, int left, int width, const int16_t* values) {
  for (int i = width - 1; i >= 0; --i) {
    if (values[i] < threshold) return left + i;
  }
  return left - 1;
}

int LastIndexNotBelow(int threshold, int left, int width, const int16_t* values) {
  for (int i = width - 1; i >= 0; --i) {
    if (values[i] >= threshold) return left + i;
  }
  return left - 1;
}

}  // namespace cant::recog

namespace cant::recog {

namespace {

struct Run {
  int start = 0;
  int end = 0;
  int colour = 1;
  int Length() const { return end - start; }
};

// Runs along rows (horizontal) or columns (vertical) with one signature: the run of `line`
// through `pos`.
struct Lines {
  const CRecogRunLengths& rl;
  bool horizontal;
  Run At(int line, int pos) const {
    Run r;
    r.start = pos;
    r.colour = horizontal ? rl.GetRowRunAt(r.start, r.end, line) : rl.GetColumnRunAt(line, r.start, r.end);
    return r;
  }
  int Length() const { return horizontal ? rl.Format().width : rl.Format().height; }
};

// The candidate run on the neighbouring lines of `line` at `pos` (one line away, or two when
// the second line's run reaches more than `jump` further in the tracing direction).
bool Candidate(const Lines& lines, int line, int pos, int jump, bool towardsStart, Run& best, int& bestLine,
               int& bestStep) {
  bool found = false;
  for (int dir : {-1, +1}) {
    const Run one = lines.At(line + dir, pos);
    if (one.colour != 0 || one.end <= one.start) continue;
    Run run = one;
    int step = 1;
    const Run two = lines.At(line + 2 * dir, pos);
    if (two.colour == 0 && two.end > two.start &&
        (towardsStart ? two.start < one.start - jump : two.end > one.end + jump)) {
      run = two;
      step = 2;
    }
    if (!found || run.Length() > best.Length()) {  // upward first: it wins ties
      best = run;
      bestLine = line + step * dir;
      bestStep = step;
      found = true;
    }
  }
  return found;
}

int Trace(const CRecogRunLengths& rl, bool horizontal, RecogTraceRequest& req) {
  const Lines lines{rl, horizontal};
  const ShortRect& r = req.rect;
  const int u = rl.SixtyFourthInch();
  const int sixth = rl.SixthInch();
  const int jump = sixth - (sixth >> 2);
  // Lines of the rect run across it: rows for the horizontal tracer, columns for the vertical one.
  const int lineFirst = horizontal ? r.top : r.left, lineEnd = horizontal ? r.bottom : r.right;
  const int posFirst = horizontal ? r.left : r.top, posEnd = horizontal ? r.right : r.bottom;
  const int length = lines.Length();

  // 1. Seed.
  Run seed;
  int seedLine = 0;
  bool haveSeed = false;
  for (int line = std::max(lineFirst, 0); line < lineEnd; ++line) {
    int pos = std::max(posFirst, 0);
    while (pos < posEnd && pos < length) {
      Run run = lines.At(line, pos);
      if (run.end <= pos) break;
      const int next = run.end;
      if (run.colour == 0) {
        bool take;
        if (horizontal) {
          take = true;
        } else {
          if (run.start > posFirst && run.end > posEnd) run.end = (posEnd + run.end) / 2;
          take = (run.start <= posFirst && run.end >= posEnd) ||
                 (run.start >= posFirst && run.start < posEnd && run.end - posEnd < posEnd - run.start) ||
                 (run.end > posFirst && run.end <= posEnd && posFirst - run.start < run.end - posFirst);
        }
        if (take && (!haveSeed || run.Length() > seed.Length())) {
          seed = run;
          seedLine = line;
          haveSeed = true;
        }
      }
      pos = next;
    }
  }
  if (!haveSeed) return 0;
  int lo = seed.start, hi = seed.end;
  int loLine = seedLine, hiLine = seedLine;

  // 2. Bridge one short white gap at each end.
  if (req.gapTolerance > 0) {
    const int need = std::max(seed.Length(), 2 * u) / 4;
    if (lo > 0) {
      const Run gap = lines.At(seedLine, lo - 1);
      if (gap.colour == 1 && gap.Length() < req.gapTolerance && gap.start > 0) {
        const Run before = lines.At(seedLine, gap.start - 1);
        if (before.colour == 0 && before.Length() > need) lo = before.start;
      }
    }
    if (hi < length) {
      const Run gap = lines.At(seedLine, hi);
      if (gap.colour == 1 && gap.Length() < req.gapTolerance && gap.end < length) {
        const Run after = lines.At(seedLine, gap.end);
        if (after.colour == 0 && after.Length() > need) hi = after.end;
      }
    }
  }

  // 3. Towards the start.
  for (;;) {
    Run c;
    int cLine = 0, step = 1;
    if (!Candidate(lines, loLine, lo, jump, true, c, cLine, step)) break;
    const int reach = jump << (step - 1);
    if (c.start >= lo || c.Length() <= reach || c.end - lo <= reach / 4) break;
    lo = c.start;
    loLine = cLine;
  }
  // 4. Towards the end.
  for (;;) {
    Run c;
    int cLine = 0, step = 1;
    if (hi <= 0 || !Candidate(lines, hiLine, hi - 1, jump, false, c, cLine, step)) break;
    const int reach = jump << (step - 1);
    if (c.end <= hi || c.Length() <= reach || hi - c.start <= reach / 4) break;
    hi = c.end;
    hiLine = cLine;
  }
  req.first = {lo, loLine};
  req.second = {hi, hiLine};
  return 1;
}

}  // namespace

int CRecogRunLengths::TraceHorizontalLine(RecogTraceRequest& request) const {
  assert(!pending_);
  return Trace(*this, true, request);
}

int CRecogRunLengths::TraceVerticalLine(RecogTraceRequest& request) const {
  assert(!pending_);
  return Trace(*this, false, request);
}

}  // namespace cant::recog
