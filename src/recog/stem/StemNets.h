#pragma once
// The classifier questions the stem passes ask, and what every stem pass needs of the page:
// its run-length tables, its size and the nets. Each question takes a square of the page
// (x, y, width, height) and answers a symbol code: 191 stem middle, 169 hollow notehead,
// 170 solid notehead, 171 reject.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "recog/driver/PageBuffer.h"

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

class CRecogRunLengths;
class IStemSymbolScans;
struct RecogStaveRecord;

enum : int {
  kNetStemMiddle = 191,
  kNetHollowHead = 169,
  kNetSolidHead = 170,
  kNetReject = 171,
};

class IStemNets {
 public:
  virtual ~IStemNets() = default;
  virtual int ClassifyStemMiddle(int x, int y, int width, int height) = 0;
  virtual int ClassifyNotehead(int x, int y, int width, int height) = 0;
  virtual int ClassifySolidNotehead(int x, int y, int width, int height) = 0;
  virtual int ClassifyStemNote(bool onLine, int x, int y, int width, int height) = 0;
  // The flags at a stem end: 202 to 206 for one to five flags, 171 none.
  virtual int ClassifyFlags(int, int, int, int) { return kNetReject; }
};

// The nets of the page's recognition engine.
class CEngineStemNets : public IStemNets {
 public:
  explicit CEngineStemNets(duzirir::Duzirir& engine) : engine_(engine) {}
  int ClassifyStemMiddle(int x, int y, int width, int height) override;
  int ClassifyNotehead(int x, int y, int width, int height) override;
  int ClassifySolidNotehead(int x, int y, int width, int height) override;
  int ClassifyStemNote(bool onLine, int x, int y, int width, int height) override;
  int ClassifyFlags(int x, int y, int width, int height) override;
  // The engine positions of the nets these questions ask (the only ones an engine serving the
  // stem passes needs loaded).
  static std::span<const int> NetPositions();

 private:
  duzirir::Duzirir& engine_;
};

// The page as the stem passes see it, with the counts the benchmark reports.
struct StemPageContext {
  const CRecogRunLengths* runs = nullptr;
  IStemNets* nets = nullptr;  // none: every question is rejected
  int pageWidth = 0;
  int pageHeight = 0;
  // Scratch profiles (the stave's transfer buffers 4 and 5 in spirit); grown on demand.
  std::vector<int16_t> profile;
  std::vector<int16_t> rows;
  std::vector<int16_t> scratch;
  // A column's count is known when its stamp is the slot's: a slot taken for new rows gets a
  // new stamp instead of clearing its columns.
  struct ColumnCache {
    int top = -1, bottom = -1;
    uint32_t stamp = 0;
    std::vector<int16_t> count;
    std::vector<uint32_t> seen;
  };
  static constexpr int kColumnCacheSlots = 8;
  bool cacheOn = false;
  ColumnCache cache[kColumnCacheSlots];
  int cacheNext = 0;
  uint32_t cacheStamp = 0;
  long measureHeadCalls = 0;
  long netQueries = 0;
  // The scans of other symbols that the stem evaluation asks (none: they find nothing).
  IStemSymbolScans* scans = nullptr;
  // Settings of the job: hymnal flag shapes (520).
  bool hymnalFlags = false;
  // Settings of the job: bowing marks (523).
  bool bowings = false;
  // Heads that fail at their candidate box are measured once more 3 pixels off the stem.
  bool retryShifted = false;

  // While a stem pass works on one stave of an unchanged page (between the outermost
  // BandScope's start and end), column counts in the rows around the stave (1.5 stave
  // heights above and below) come from running sums, made column by column as they are
  // first asked.
  //
  // `owner`: for a piece of a stave's pass that runs on another thread's context, the
  // context of the pass that lent it (see IStemPieceRunner). The owner's band must stay open
  // for as long as this scope lasts: the pass opens it before it hands out its pieces and
  // waits for every piece before it ends it. When this scope is the outermost one on `page`
  // and the owner's band covers the same rows of the same page, the band reads the owner's
  // row hints (made in full when the owner's band was set up, and never written again while
  // it lasts) instead of making its own; its column sums stay its own.
  class BandScope {
   public:
    explicit BandScope(StemPageContext& page, const RecogStaveRecord* stave = nullptr,
                       const StemPageContext* owner = nullptr);
    ~BandScope();
    BandScope(const BandScope&) = delete;
    BandScope& operator=(const BandScope&) = delete;

   private:
    StemPageContext& page_;
  };
  int bandScopes = 0;
  // Running black counts of the columns over rows [bandTop, bandBottom): column x holds
  // bandBottom - bandTop + 1 sums from bandSums[x * (bandBottom - bandTop + 1)], made when
  // its stamp bandMade[x] is bandStamp. The sums are kept modulo 256 (a byte a row: half the
  // memory a band writes and reads): the difference of two of them is the count exactly over
  // at most kBandSpan rows; longer spans are counted from the column's runs.
  static constexpr int kBandSpan = 255;
  int bandTop = 0;
  int bandBottom = 0;
  uint32_t bandStamp = 0;
  // The stamps, the row hints and the sums lie one after another in one block, bandMemory,
  // kept from page to page (bandMadeWidth stamps of it kept from band to band; fresh memory
  // reads as zero, no stamp). The sums and hints are never cleared (a column's sums are
  // written before they are read, the hints of every band row when the band is set up).
  uint8_t* bandSums = nullptr;
  uint32_t* bandMade = nullptr;
  int bandMadeWidth = 0;
  RecogPageBuffer bandMemory;
  // While the band lasts, the run look-ups in its first hintRows rows start from hints: for
  // each block of 2^kHintShift columns, the index of the row record's first boundary at or
  // beyond the block's start (hintStride entries a row from rowHints). The rows stop before
  // the first row without a record or without its closing boundary.
  static constexpr int kHintShift = 5;
  int hintRows = 0, hintWidth = 0, hintStride = 0;
  const uint16_t* rowHints = nullptr;
  // Makes the hints of the band's rows into `room` (hintStride entries for each band row).
  void MakeRowHints(uint16_t* room);

  // The record of row y / column x (nullptr outside the page).
  const uint16_t* RowRecord(int y) const;
  const uint16_t* ColumnRecord(int x) const;
  // The answers of the run tables' GetRowRunAt / GetColumnRunAt (`start` holds x, resp. y,
  // on entry).
  int RowRunAt(int& start, int& end, int y) const;
  int ColumnRunAt(int x, int& start, int& end) const;
  // Black pixels of row y in columns [left, right).
  int RowCount(int y, int left, int right) const;
  // Black pixels per row of the rectangle (one count per row from top to bottom - 1); false,
  // nothing written, when it is empty or leaves the page.
  bool RowCounts(int left, int top, int right, int bottom, int16_t* counts) const;
  // Black pixels of the rectangle, column by column; 0 when it is empty or leaves the page.
  int BoxCount(int left, int top, int right, int bottom) const;

  // Column counts over fixed rows, kept while a pass that measures column after column runs
  // on an unchanged page (between BeginColumnCache and EndColumnCache). Eight row ranges are
  // kept at a time, the oldest giving way.
  void BeginColumnCache();
  void EndColumnCache();
  // Black pixels of column x in rows [top, bottom); the rows must lie inside the page.
  int ColumnCount(int x, int top, int bottom);
  // ColumnCount of the columns [left, right) into out.
  void ColumnCounts(int left, int right, int top, int bottom, int16_t* out);
  ColumnCache& CacheSlot(int top, int bottom);
  // The same from the running sums; the rows must lie inside the band, x inside the page.
  int BandColumnCount(int x, int top, int bottom) const {
    if (static_cast<unsigned>(bottom - top) > static_cast<unsigned>(kBandSpan)) return LongBandCount(x, top, bottom);
    if (bandMade[static_cast<std::size_t>(x)] != bandStamp) MakeBandColumn(x);
    const uint8_t* sums = bandSums + static_cast<std::size_t>(x) * static_cast<std::size_t>(bandBottom - bandTop + 1);
    return static_cast<uint8_t>(sums[bottom - bandTop] - sums[top - bandTop]);
  }
  // Makes column x's running sums over the band.
  void MakeBandColumn(int x) const;
  // Black pixels of column x in rows [top, bottom) from its runs (spans the sums cannot give).
  int LongBandCount(int x, int top, int bottom) const;

  // Room for the records of stems that a stave's pass evaluates ahead of their turn, as
  // they were before, kept from stave to stave.
  RecogPageBuffer spareStems;

  int AskStemMiddle(int x, int y, int w, int h);
  int AskNotehead(int x, int y, int w, int h);
  int AskSolidNotehead(int x, int y, int w, int h);
  int AskFlags(int x, int y, int w, int h);
  bool InPage(int left, int top, int right, int bottom) const {
    return left >= 0 && top >= 0 && right <= pageWidth && bottom <= pageHeight && left < right && top < bottom;
  }

  // The owner whose row hints the band reads (none: the band made its own; see BandScope).
  const StemPageContext* hintsLender = nullptr;
  // Bands of other contexts reading this one's row hints right now; the band must not end
  // while any does (asserted).
  mutable std::atomic<int> hintReaders{0};
};

}  // namespace cant::recog
