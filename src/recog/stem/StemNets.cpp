/*
 * Passes the stem passes' classifier questions on to the recognition engine and counts black
 * pixels in the page's rows and columns. The counts come from run records, lists of boundaries
 * between white and black, and two shortcuts save walking them again. While a BandScope is open,
 * columns near the stave are answered from running sums and row look-ups start from hints; between
 * BeginColumnCache and EndColumnCache, column counts over repeated row ranges are kept in slots.
 * Both shortcuts mark valid columns with stamps instead of clearing memory, so they hold only
 * while the page does not change. With neither in force, the counts fall back to the run records.
 */
#include "recog/stem/StemNets.h"

#include <algorithm>
#include <cassert>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"

namespace cant::recog {

int CEngineStemNets::ClassifyStemMiddle(int x, int y, int width, int height) {
  return engine_.ClassifyStemMiddle(x, y, width, height).label;
}
int CEngineStemNets::ClassifyNotehead(int x, int y, int width, int height) {
  return engine_.ClassifyNotehead(x, y, width, height).label;
}
int CEngineStemNets::ClassifySolidNotehead(int x, int y, int width, int height) {
  return engine_.ClassifySolidNotehead(x, y, width, height).label;
}
// The caller says whether the note sits on a line or in a space, because the engine has a separate
// net for each case.
int CEngineStemNets::ClassifyStemNote(bool onLine, int x, int y, int width, int height) {
  return onLine ? engine_.ClassifyStemNoteOnLine(x, y, width, height).label
                : engine_.ClassifyStemNoteInSpace(x, y, width, height).label;
}

int CEngineStemNets::ClassifyFlags(int x, int y, int width, int height) {
  return engine_.ClassifyFlag(x, y, width, height).label;
}

std::span<const int> CEngineStemNets::NetPositions() {
  // Dots, flags, noteheads, solid noteheads, stem middles, stem notes on lines and in spaces.
  static constexpr int kPositions[] = {2, 3, 5, 14, 15, 16, 17};
  // The array is static, so the span stays valid after the return.
  return kPositions;
}

// The query is counted even when no nets are set and the answer is a plain reject; the other Ask
// methods do the same.
int StemPageContext::AskFlags(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyFlags(x, y, w, h) : kNetReject;
}

void StemPageContext::BeginColumnCache() {
  cacheOn = true;
  // Emptying the row ranges is enough to forget an earlier page. cacheStamp must not be reset
  // here: a slot taken later gets a stamp its old columns do not carry, while a restarted stamp
  // could match old counts.
  for (ColumnCache& c : cache) c.top = c.bottom = -1;
}

void StemPageContext::EndColumnCache() { cacheOn = false; }

// Walks the column's runs once and writes one sum for each row boundary of the band. With bandTop
// 8, bandBottom 20 and a black run [10, 14), sums 0 to 2 are 0, sums 3 to 6 are 1 to 4, and sums 7
// to 12 stay 4. The method is const but writes through bandSums and bandMade, so threads need a
// context each.
void StemPageContext::MakeBandColumn(int x) const {
  const int rows = bandBottom - bandTop;
  uint8_t* sums = bandSums + static_cast<size_t>(x) * static_cast<size_t>(rows + 1);
  // sums[k]: black pixels of rows [bandTop, bandTop + k), modulo 256.
  const uint16_t* rec = ColumnRecord(x);
  int y = bandTop, count = 0;
  sums[0] = 0;
  // Extends the sums from row y up to `until` and moves y there, so calls must come in rising row
  // order. A black stretch adds one a row, a white one repeats the last count.
  const auto fill = [&](int until, bool black) {
    uint8_t* out = sums + (y - bandTop + 1);
    if (black) {
      for (int k = 0; k < until - y; ++k) out[k] = static_cast<uint8_t>(count + k + 1);
      count += until - y;
    } else {
      std::fill(out, out + (until - y), static_cast<uint8_t>(count));
    }
    y = until;
  };
  if (rec) {
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    // Boundary i (odd) ends the black run [b[i - 1], b[i]).
    int i = static_cast<int>(std::upper_bound(b, b + n, static_cast<uint16_t>(bandTop)) - b);
    // An even index means bandTop lies in white and the boundary found starts the next black run;
    // one step on gives that run's end, the odd index the loop expects. An odd index means the
    // band begins inside a black run, which is clipped to bandTop.
    if (i < n && (i & 1) == 0) ++i;
    for (; i < n && b[i - 1] < bandBottom; i += 2) {
      const int from = std::max<int>(b[i - 1], bandTop), to = std::min<int>(b[i], bandBottom);
      if (to <= from) continue;
      fill(from, false);
      fill(to, true);
    }
  }
  // Fills the white rows after the last run, or the whole column when it has no record.
  fill(bandBottom, false);
  // Stamped last, once each sum of the column has been written.
  bandMade[static_cast<size_t>(x)] = bandStamp;
}

int StemPageContext::LongBandCount(int x, int top, int bottom) const {
  return CRecogRunLengths::CountBlackOnLine(ColumnRecord(x), top, bottom);
}

const uint16_t* StemPageContext::RowRecord(int y) const { return runs ? runs->Rows().Record(y) : nullptr; }

const uint16_t* StemPageContext::ColumnRecord(int x) const { return runs ? runs->Columns().Record(x) : nullptr; }

// Finds the run of row y that holds column `start` and returns 1 for white, 0 for black. With
// boundaries 10, 14, 50, 60, column 20 gives [14, 50) and 1, column 12 gives [10, 14) and 0. Past
// the last boundary the run comes back empty, start equal to end, with 0. `runs` must be set.
int StemPageContext::RowRunAt(int& start, int& end, int y) const {
  const unsigned row = static_cast<unsigned>(y - bandTop);
  // The unsigned casts let one comparison reject values below zero as well as those too large.
  // With no band open hintRows is 0, so the run tables answer.
  if (row < static_cast<unsigned>(hintRows) && static_cast<unsigned>(start) < static_cast<unsigned>(hintWidth)) {
    // As the run tables answer: upper bound of start among the boundaries, from the hints.
    const uint16_t* rec = runs->Rows().Record(y);
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    const uint16_t* hint = rowHints + static_cast<size_t>(row) * static_cast<size_t>(hintStride);
    const int block = start >> kHintShift;
    int i = hint[block];
    // Boundaries before hint[block] lie left of the block and those from hint[block + 1] on lie
    // right of it, so the upper bound of start is found by looking at this block's boundaries
    // alone.
    const int stop = hint[block + 1];
    while (i < stop && b[i] <= start) ++i;
    if (i >= n) {
      start = end = std::min<int>(b[n - 1], hintWidth);
      return 0;
    }
    end = std::min<int>(b[i], hintWidth);
    if (i == 0) {
      start = 0;
      return 1;
    }
    start = b[i - 1];
    return (i & 1) ? 0 : 1;
  }
  return runs->GetRowRunAt(start, end, y);
}

int StemPageContext::ColumnRunAt(int x, int& start, int& end) const { return runs->GetColumnRunAt(x, start, end); }

// Sums the parts of the black runs that fall inside the columns. With boundaries 10, 14, 20, 25
// and columns [12, 22), the first run gives 2 and the second 2, so the answer is 4.
int StemPageContext::RowCount(int y, int left, int right) const {
  const unsigned row = static_cast<unsigned>(y - bandTop);
  const int from = std::max(left, 0);
  if (row < static_cast<unsigned>(hintRows) && from < hintWidth) {
    // As CRecogRunLengths::CountBlackOnLine, the first run found from the hints.
    const uint16_t* rec = runs->Rows().Record(y);
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    if (from >= right || right < b[0] || from >= b[n - 1]) return 0;
    const uint16_t* hint = rowHints + static_cast<size_t>(row) * static_cast<size_t>(hintStride);
    const int block = from >> kHintShift;
    int i = hint[block];
    const int stop = hint[block + 1];
    while (i < stop && b[i] <= from) ++i;
    int count = 0;
    // i / 2 is the right pair in both cases: an odd i lies inside run i / 2, an even i lies before
    // it. A run starting exactly at `right` passes the loop test but adds nothing, since its
    // clipped end is not beyond its start.
    for (int k = i / 2; k < n / 2 && b[2 * k] <= right; ++k) {
      const int s = std::max<int>(b[2 * k], from);
      const int e = std::min<int>(b[2 * k + 1], right);
      if (e > s) count += e - s;
    }
    return count;
  }
  return CRecogRunLengths::CountBlackOnLine(RowRecord(y), left, right);
}

bool StemPageContext::RowCounts(int left, int top, int right, int bottom, int16_t* counts) const {
  if (!runs) return false;
  const RecogPageFormat& f = runs->Format();
  if (top < 0 || left < 0 || bottom > f.height || right > f.width || top >= bottom || left >= right ||
      runs->Rows().Empty())
    return false;
  for (int y = top; y < bottom; ++y) counts[y - top] = static_cast<int16_t>(RowCount(y, left, right));
  return true;
}

int StemPageContext::BoxCount(int left, int top, int right, int bottom) const {
  if (!runs) return 0;
  const RecogPageFormat& f = runs->Format();
  if (top < 0 || left < 0 || bottom > f.height || right > f.width || top >= bottom || left >= right ||
      runs->Columns().Empty())
    return 0;
  long long total = 0;
  // Spans taller than kBandSpan are still right here, because BandColumnCount turns to the
  // column's runs for them.
  if (top >= bandTop && bottom <= bandBottom && right <= pageWidth) {
    for (int x = left; x < right; ++x) total += BandColumnCount(x, top, bottom);
    return static_cast<int>(total);
  }
  for (int x = left; x < right; ++x) total += CRecogRunLengths::CountBlackOnLine(ColumnRecord(x), top, bottom);
  return static_cast<int>(total);
}

void StemPageContext::ColumnCounts(int left, int right, int top, int bottom, int16_t* out) {
  // A closed band has bandTop and bandBottom both 0, and no range with top < bottom fits into it,
  // so this test also tells whether a band is open.
  if (top >= bandTop && bottom <= bandBottom && top < bottom && left >= 0 && right <= pageWidth) {
    // The sums wrap at 256: a fully black span of 256 rows would read as 0.
    if (bottom - top > kBandSpan) {
      for (int x = left; x < right; ++x) out[x - left] = static_cast<int16_t>(LongBandCount(x, top, bottom));
      return;
    }
    const size_t stride = static_cast<size_t>(bandBottom - bandTop + 1);
    const int t = top - bandTop, b = bottom - bandTop;
    for (int x = left; x < right; ++x) {
      if (bandMade[static_cast<size_t>(x)] != bandStamp) MakeBandColumn(x);
      const uint8_t* sums = bandSums + static_cast<size_t>(x) * stride;
      // The cast back to a byte undoes the wrap. Counts of 250 and 260 are stored as 250 and 4,
      // and 4 - 250 taken modulo 256 is 10.
      out[x - left] = static_cast<int16_t>(static_cast<uint8_t>(sums[b] - sums[t]));
    }
    return;
  }
  // ColumnCount picks the path for each column by itself, so a range that sticks out of the page
  // does not index the cache outside its vectors.
  if (!cacheOn || left < 0 || right > pageWidth) {
    for (int x = left; x < right; ++x) out[x - left] = static_cast<int16_t>(ColumnCount(x, top, bottom));
    return;
  }
  ColumnCache& slot = CacheSlot(top, bottom);
  for (int x = left; x < right; ++x) {
    const size_t i = static_cast<size_t>(x);
    if (slot.seen[i] != slot.stamp) {
      slot.count[i] = static_cast<int16_t>(CRecogRunLengths::CountBlackOnLine(ColumnRecord(x), top, bottom));
      slot.seen[i] = slot.stamp;
    }
    out[x - left] = slot.count[i];
  }
}

// Returns the slot holding these rows or takes over the next one in turn. The reference keeps its
// meaning only until the turn comes round to that slot again.
StemPageContext::ColumnCache& StemPageContext::CacheSlot(int top, int bottom) {
  for (ColumnCache& c : cache)
    if (c.top == top && c.bottom == bottom) return c;
  ColumnCache* slot = &cache[cacheNext];
  cacheNext = (cacheNext + 1) % kColumnCacheSlots;
  slot->top = top;
  slot->bottom = bottom;
  if (++cacheStamp == 0) {  // the stamps wrapped: forget every column
    for (ColumnCache& c : cache) std::fill(c.seen.begin(), c.seen.end(), 0u);
    // Restarts at 1 because 0 is the mark of a column not yet counted. Slots still in use keep
    // their stamps and simply count their columns afresh.
    cacheStamp = 1;
  }
  slot->stamp = cacheStamp;
  // Only a slot being taken over is resized, so pageWidth must stay the same while the cache is
  // on.
  if (slot->seen.size() != static_cast<size_t>(pageWidth)) {
    slot->count.assign(static_cast<size_t>(pageWidth), 0);
    slot->seen.assign(static_cast<size_t>(pageWidth), 0u);
  }
  return *slot;
}

// Tries the band's sums first, then the cache, then the column's run record.
int StemPageContext::ColumnCount(int x, int top, int bottom) {
  if (top >= bandTop && bottom <= bandBottom && top < bottom && x >= 0 && x < pageWidth)
    return BandColumnCount(x, top, bottom);
  const auto direct = [&] { return CRecogRunLengths::CountBlackOnLine(ColumnRecord(x), top, bottom); };
  if (!cacheOn || x < 0 || x >= pageWidth) return direct();
  ColumnCache* slot = &CacheSlot(top, bottom);
  if (slot->seen[static_cast<size_t>(x)] != slot->stamp) {
    slot->count[static_cast<size_t>(x)] = static_cast<int16_t>(direct());
    slot->seen[static_cast<size_t>(x)] = slot->stamp;
  }
  return slot->count[static_cast<size_t>(x)];
}

int StemPageContext::AskStemMiddle(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyStemMiddle(x, y, w, h) : kNetReject;
}
int StemPageContext::AskNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyNotehead(x, y, w, h) : kNetReject;
}
int StemPageContext::AskSolidNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifySolidNotehead(x, y, w, h) : kNetReject;
}

// (The band's set-up and the row hints stay after the queries above: placed ahead of them,
// they moved the queries' code and the one-thread job measured about 1 ms slower for the same
// work.)
StemPageContext::BandScope::BandScope(StemPageContext& page, const RecogStaveRecord* stave,
                                      const StemPageContext* owner)
    : page_(page) {
  // Only the outermost scope sets up a band; a nested one keeps the outer band even if it names
  // another stave. The count rises before the test on runs, so the destructor's decrement always
  // matches.
  if (page_.bandScopes++ != 0 || !page_.runs) return;
  // The returns below leave the band empty, and counts then take the other paths.
  page_.bandTop = page_.bandBottom = 0;
  const int samples = stave ? std::min<int>(stave->sampleCount, kMaxStaveSamples) : 0;
  if (samples < 1 || page_.runs->Format().width <= 0) return;
  int top = 0, bottom = 0;
  for (int k = 0; k < samples; ++k) {
    const CStaveLineSet& l = stave->samples[k];
    // At least one line is assumed, so a sample with lineCount 0 uses lineY[0] as both its top and
    // its bottom.
    const int n = std::clamp<int>(l.lineCount, 1, kMaxStaveLines);
    top = k == 0 ? l.lineY[0] : std::min(top, l.lineY[0]);
    bottom = k == 0 ? l.lineY[n - 1] : std::max(bottom, l.lineY[n - 1]);
  }
  // The head boxes on the positions reach a stave height above and below, their
  // measurement a spacing further.
  const int margin = std::max(bottom - top, 16) * 3 / 2;
  // Lines from 400 to 480 give a margin of 120 and the band [280, 601), the 1 making the bottom
  // exclusive. A stave of no height still gets 16 * 3 / 2 = 24 rows on each side.
  top = std::max(0, top - margin);
  bottom = std::min(page_.runs->Format().height, bottom + margin + 1);
  if (bottom - top < 2 || bottom - top > 4000) return;
  const int width = page_.runs->Format().width;
  // The owner's hints, when its band is this one. Its fields read here were written when its
  // band was set up, before its pass handed out the piece this scope is part of.
  const StemPageContext* lender = owner && owner != &page_ && owner->runs == page_.runs &&
                                          owner->bandTop == top && owner->bandBottom == bottom &&
                                          owner->hintWidth == width && owner->rowHints
                                      ? owner
                                      : nullptr;
  // One block: the stamps of every column, the hints of every band row (unless lent), the sums.
  const auto roundUp = [](size_t bytes) { return (bytes + 63) / 64 * 64; };
  // The stamps come first so that their place does not depend on the band's height; they can then
  // be kept from one stave to the next.
  const size_t madeBytes = roundUp(static_cast<size_t>(width) * sizeof(uint32_t));
  // The extra entries cover the last, partial block and the block + 1 read after it: width 100
  // gives 5 entries, for columns 0, 32, 64, 96 and 128.
  const size_t hintStride = static_cast<size_t>(width >> kHintShift) + 2;
  const size_t hintBytes =
      lender ? 0 : roundUp(static_cast<size_t>(bottom - top) * hintStride * sizeof(uint16_t));
  const size_t sumBytes = static_cast<size_t>(width) * static_cast<size_t>(bottom - top + 1) * sizeof(uint8_t);
  const auto hints = [&](char* room) {
    if (!lender) {
      page_.MakeRowHints(reinterpret_cast<uint16_t*>(room + madeBytes));
      return;
    }
    lender->hintReaders.fetch_add(1, std::memory_order_relaxed);
    page_.hintsLender = lender;
    page_.hintRows = lender->hintRows;
    page_.hintWidth = lender->hintWidth;
    page_.hintStride = lender->hintStride;
    page_.rowHints = lender->rowHints;
  };
  char* room = nullptr;
  const void* held = page_.bandMemory.Data();
  try {
    room = static_cast<char*>(page_.bandMemory.Reserve(madeBytes + hintBytes + sumBytes));
  } catch (...) {
    // Nothing of the band is left (the old room was given back).
    page_.bandMade = nullptr;
    page_.bandSums = nullptr;
    page_.rowHints = nullptr;
    page_.bandMadeWidth = 0;
    // A constructor that throws gets no destructor call, so the scope is uncounted here.
    --page_.bandScopes;
    throw;
  }
  page_.bandMade = reinterpret_cast<uint32_t*>(room);
  page_.bandSums = reinterpret_cast<uint8_t*>(room + madeBytes + hintBytes);
  if (room != held) {
    page_.bandMadeWidth = width;  // fresh memory: no column stamped
  } else if (page_.bandMadeWidth != width) {
    // With another width, part of this area may hold hints or sums of an earlier band, which could
    // pass for stamps.
    std::fill(page_.bandMade, page_.bandMade + width, 0u);
    page_.bandMadeWidth = width;
  }
  if (++page_.bandStamp == 0) {  // the stamps wrapped: forget every column
    std::fill(page_.bandMade, page_.bandMade + width, 0u);
    page_.bandStamp = 1;
  }
  // The rows are set once the memory and stamps are ready, and before the hints, since
  // MakeRowHints reads them.
  page_.bandTop = top;
  page_.bandBottom = bottom;
  hints(room);
}

StemPageContext::BandScope::~BandScope() {
  if (--page_.bandScopes != 0) return;
  // A band whose hints another context's band reads must outlast it.
  assert(page_.hintReaders.load(std::memory_order_acquire) == 0);
  page_.bandTop = page_.bandBottom = 0;
  page_.hintRows = 0;
  page_.rowHints = nullptr;
  if (page_.hintsLender) {
    // The release pairs with the acquire load in the owner's assertion: an owner that sees zero
    // there knows this band's reads of its hints are over.
    page_.hintsLender->hintReaders.fetch_sub(1, std::memory_order_release);
    page_.hintsLender = nullptr;
  }
}

// Each row is swept once, i moving on from block to block. With width 100 and boundaries 10, 14,
// 40, 100 the hints are 0, 2, 3, 3, 4.
void StemPageContext::MakeRowHints(uint16_t* room) {
  hintRows = 0;
  rowHints = room;
  const RecogPageFormat& f = runs->Format();
  hintWidth = f.width;
  hintStride = (f.width >> kHintShift) + 2;
  const int rows = bandBottom - bandTop;
  // (The room holds every band row: BandScope.)
  for (int r = 0; r < rows; ++r) {
    const uint16_t* rec = runs->Rows().Record(bandTop + r);
    // A row without its closing boundary is left to the run tables: the band stops there.
    if (!rec || RecogRunTable::BoundaryCount(rec) < 2) return;
    const int n = RecogRunTable::BoundaryCount(rec);
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    uint16_t* hint = room + static_cast<size_t>(r) * static_cast<size_t>(hintStride);
    int i = 0;
    for (int k = 0; k < hintStride; ++k) {
      const int at = k << kHintShift;
      while (i < n && b[i] < at) ++i;
      hint[k] = static_cast<uint16_t>(i);
    }
    // Raised only when the row is complete, so an early return leaves the rows above it usable.
    // Rows below hintRows have at least two boundaries, which lets RowRunAt and RowCount read b[0]
    // and b[n - 1] without a test.
    hintRows = r + 1;
  }
}

}  // namespace cant::recog
