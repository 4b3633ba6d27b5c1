#include "recog/driver/RunLengths.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <future>
#include <vector>

#include "recog/driver/TestPage.h"

namespace cant::recog {
namespace {

using test::TestPage;

// A run-length object over a test page with 300-dpi lengths.
struct Encoded {
  explicit Encoded(const TestPage& page) : format(page.Format()), rl(&format, &sixth, &u) {
    EXPECT_TRUE(rl.EncodePage(format, page.View().bits));
  }
  RecogPageFormat format;
  int16_t sixth = 50;
  int16_t u = 4;
  CRecogRunLengths rl;
};

std::vector<int> BoundariesOf(const uint16_t* rec) {
  return {RecogRunTable::Boundaries(rec), RecogRunTable::Boundaries(rec) + RecogRunTable::BoundaryCount(rec)};
}

TEST(RunLengths, AllWhiteRowHoldsOneEmptyBlackRunAtTheLineEnd) {
  TestPage page(100, 3);
  page.Fill(10, 1, 20, 2);
  Encoded e(page);
  const uint16_t* rec = e.rl.Rows().Record(0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec[0], 10);
  EXPECT_EQ(RecogRunTable::BlackCount(rec), 0);
  EXPECT_EQ(BoundariesOf(rec), (std::vector<int>{128, 128}));
  for (int x : {0, 1, 50, 99}) {
    int start = x, end = -1;
    EXPECT_EQ(e.rl.GetRowRunAt(start, end, 0), 1) << x;
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 100);
  }
  // Record links: word 1 is the previous record's length.
  EXPECT_EQ(e.rl.Rows().Record(1)[1], 10);
  EXPECT_EQ(BoundariesOf(e.rl.Rows().Record(1)), (std::vector<int>{10, 20, 128, 128}));
  EXPECT_EQ(RecogRunTable::BlackCount(e.rl.Rows().Record(1)), 10);
}

TEST(RunLengths, LeadingBlackPixelAndInkedPaddingAreEncodedLikePixels) {
  TestPage page(100, 2);
  page.Fill(0, 0, 3, 1);
  page.Fill(90, 1, 100, 2);
  page.InkPadding();
  Encoded e(page);
  // Row 0: black at 0..3, then white, then the padding's black run to 128.
  EXPECT_EQ(BoundariesOf(e.rl.Rows().Record(0)), (std::vector<int>{0, 3, 100, 128}));
  // Row 1: the last black run reaches into the padding; queries stop at the width.
  EXPECT_EQ(BoundariesOf(e.rl.Rows().Record(1)), (std::vector<int>{90, 128}));
  int start = 95, end = 0;
  EXPECT_EQ(e.rl.GetRowRunAt(start, end, 1), 0);
  EXPECT_EQ(start, 90);
  EXPECT_EQ(end, 100);
  // Columns: the first column is black at its top pixel only.
  EXPECT_EQ(BoundariesOf(e.rl.Columns().Record(0)), (std::vector<int>{0, 1, 2, 2}));
  EXPECT_EQ(BoundariesOf(e.rl.Columns().Record(95)), (std::vector<int>{1, 2}));
}

// Reference answers from the pixels themselves.
int RunByPixels(const TestPage& p, bool alongRow, int line, int pos, int& start, int& end) {
  const int len = alongRow ? p.Width() : p.Height();
  auto ink = [&](int k) { return alongRow ? p.Ink(k, line) : p.Ink(line, k); };
  const bool black = ink(pos);
  start = pos;
  while (start > 0 && ink(start - 1) == black) --start;
  end = pos;
  while (end < len && ink(end) == black) ++end;
  return black ? 0 : 1;
}

// Every column record, header and boundaries, as the column's pixels give it; the pages take
// a column's list to its room: a change of colour at every row, ending white or black.
TEST(RunLengths, ColumnRecordsAreThoseOfTheColumnsPixels) {
  struct Case {
    const char* name;
    int width, height;
    int pattern;  // 0 noise, 1 a change at every row, 2 black columns, 3 white page
  };
  const Case cases[] = {
      {"noise", 70, 41, 0},         {"every row, even height", 64, 40, 1}, {"every row, odd height", 96, 33, 1},
      {"black columns", 40, 17, 2}, {"white", 33, 5, 3},                  {"one row", 100, 1, 1},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage page(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool ink = c.pattern == 0   ? random() % 3 == 0
                         : c.pattern == 1 ? (x + y) % 2 == 0
                         : c.pattern == 2 ? x % 5 < 2
                                          : false;
        page.Set(x, y, ink);
      }
    Encoded e(page);
    const RecogRunTable& columns = e.rl.Columns();
    ASSERT_EQ(columns.LineCount(), page.Stride() * 8);
    int previous = 0;
    for (int x = 0; x < columns.LineCount(); ++x) {
      std::vector<int> expected;
      int black = 0;
      bool ink = false;
      for (int y = 0; y < c.height; ++y) {
        if (page.Ink(x, y) != ink) expected.push_back(y);
        ink = page.Ink(x, y);
        black += ink ? 1 : 0;
      }
      expected.push_back(c.height);
      if (!ink) expected.push_back(c.height);
      const uint16_t* rec = columns.Record(x);
      ASSERT_EQ(BoundariesOf(rec), expected) << x;
      EXPECT_EQ(RecogRunTable::BlackCount(rec), black) << x;
      EXPECT_EQ(rec[1], previous) << x;
      for (int k = 3; k < RecogRunTable::kHeaderWords; ++k) EXPECT_EQ(rec[k], 0) << x;
      previous = rec[0];
    }
    EXPECT_EQ(columns.WordsUsed(), CRecogRunLengths::ExactColumnWords(e.format, page.View().bits));
  }
}

TEST(RunLengths, RunsAndCountsAgreeWithThePixelsOfANoisyPage) {
  for (int blackIsZero : {1, 0}) {
    std::mt19937 rng(7);
    TestPage page(77, 53);
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < page.Width(); ++x) page.Set(x, y, rng() % 3 == 0);
    page.Fill(0, 20, 77, 22);    // a full black row pair
    page.Fill(40, 0, 42, 53);    // a full black column pair
    Encoded e(page);
    TestPage source = page;
    if (blackIsZero == 0) {
      // The same ink stored with set bits as black.
      for (auto& b : source.Bits()) b = static_cast<uint8_t>(~b);
      e.format.blackIsZero = 0;
      ASSERT_TRUE(e.rl.EncodePage(e.format, source.View().bits));
    }
    for (int y = 0; y < page.Height(); ++y) {
      for (int x = 0; x < page.Width(); ++x) {
        int s = x, en = 0, rs = 0, re = 0;
        ASSERT_EQ(e.rl.GetRowRunAt(s, en, y), RunByPixels(page, true, y, x, rs, re)) << x << "," << y;
        ASSERT_EQ(s, rs);
        ASSERT_EQ(en, re);
        s = y;
        ASSERT_EQ(e.rl.GetColumnRunAt(x, s, en), RunByPixels(page, false, x, y, rs, re)) << x << "," << y;
        ASSERT_EQ(s, rs);
        ASSERT_EQ(en, re);
      }
    }
    // Counts over a window, both ways, against the pixels.
    const ShortRect r{5, 7, 60, 45};
    std::vector<int16_t> rows(38), cols(55);
    int mn = 0, mx = 0, mean = 0, sum = 0;
    e.rl.RowBlackCounts(r, &mn, &mx, &mean, rows.data());
    e.rl.ColumnBlackCounts(r, nullptr, nullptr, nullptr, cols.data(), &sum);
    int total = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      int c = 0;
      for (int x = r.left; x < r.right; ++x) c += page.Ink(x, y);
      EXPECT_EQ(rows[static_cast<size_t>(y - r.top)], c);
      total += c;
    }
    for (int x = r.left; x < r.right; ++x) {
      int c = 0;
      for (int y = r.top; y < r.bottom; ++y) c += page.Ink(x, y);
      EXPECT_EQ(cols[static_cast<size_t>(x - r.left)], c);
    }
    EXPECT_EQ(sum, total);
    EXPECT_EQ(e.rl.CountBlackInRect({5, 7, 55, 38}, nullptr), total);
    EXPECT_EQ(e.rl.CountBlackByColumns({5, 7, 55, 38}, nullptr), total);
  }
}

// Every row and column record of two tables, word for word.
void ExpectSameTables(const CRecogRunLengths& a, const CRecogRunLengths& b) {
  for (const bool rows : {true, false}) {
    const RecogRunTable& ta = rows ? a.Rows() : a.Columns();
    const RecogRunTable& tb = rows ? b.Rows() : b.Columns();
    ASSERT_EQ(ta.LineCount(), tb.LineCount());
    for (int n = 0; n < ta.LineCount(); ++n) {
      const uint16_t* ra = ta.Record(n);
      const uint16_t* rb = tb.Record(n);
      ASSERT_NE(ra, nullptr);
      ASSERT_NE(rb, nullptr);
      ASSERT_EQ(std::vector<uint16_t>(ra, ra + ra[0]), std::vector<uint16_t>(rb, rb + rb[0])) << rows << " " << n;
    }
  }
}

TEST(RunLengths, ParkedTablesComeBackAsTheEncodingOfTheirBits) {
  std::mt19937 rng(11);
  TestPage first(90, 61), second(90, 61);
  for (int y = 0; y < first.Height(); ++y)
    for (int x = 0; x < first.Width(); ++x) {
      first.Set(x, y, rng() % 4 == 0);
      second.Set(x, y, rng() % 3 == 0);
    }
  Encoded e(first), reference(first);
  // Parked, the tables of the first page make way for those of the second.
  const uint64_t before = e.rl.Encodings();
  ASSERT_TRUE(e.rl.ParkTables());
  EXPECT_FALSE(e.rl.ParkTables());  // one set at a time
  ASSERT_TRUE(e.rl.EncodeRowsAndColumns(e.format, second.View().bits));
  Encoded other(second);
  ExpectSameTables(e.rl, other.rl);
  // Back, they are the first page's again, counted as an encoding.
  ASSERT_TRUE(e.rl.UnparkTables());
  EXPECT_GT(e.rl.Encodings(), before + 1);
  EXPECT_FALSE(e.rl.UnparkTables());
  ExpectSameTables(e.rl, reference.rl);
  // A pending request is carried out before the tables are parked.
  e.rl.EncodeRowsAndColumnsWhenAsked(e.format, second.View().bits);
  ASSERT_TRUE(e.rl.ParkTables());
  EXPECT_FALSE(e.rl.Pending());
  ASSERT_TRUE(e.rl.EncodeRowsAndColumns(e.format, first.View().bits));
  ASSERT_TRUE(e.rl.UnparkTables());
  ExpectSameTables(e.rl, other.rl);
}

TEST(RunLengths, CountWindowsAtAndPastThePageEdge) {
  TestPage page(40, 30);
  page.Fill(0, 29, 40, 30);  // the bottom row black
  page.Fill(7, 7, 8, 8);
  Encoded e(page);
  int mn = -1, mx = -1, mean = -1;
  std::vector<int16_t> counts(31, 99);
  EXPECT_EQ(e.rl.RowBlackCounts({0, 25, 40, 30}, &mn, &mx, &mean, counts.data()), 40);
  EXPECT_EQ(counts[4], 40);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 40);
  EXPECT_EQ(mean, 8);
  EXPECT_EQ(e.rl.RowBlackCounts({0, 25, 40, 31}, &mn, &mx, &mean, counts.data()), 0);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(e.rl.ColumnBlackCounts({-1, 0, 5, 5}, &mn, &mx, &mean, nullptr, nullptr), 0);
  EXPECT_EQ(e.rl.CountBlackInRect({7, 7, 1, 1}, nullptr), 1);
  EXPECT_EQ(e.rl.CountBlackInRect({-1, 7, 3, 1}, nullptr), 0);
  EXPECT_EQ(e.rl.CountBlackInRect({0, 29, 41, 1}, nullptr), 0);
}

TEST(RunLengths, CountAlongLineFollowsTheDigitisedLine) {
  TestPage page(60, 80);
  page.Fill(0, 10, 60, 12);                                    // 2 px thick horizontal band
  for (int x = 0; x < 40; ++x) page.Fill(x, 30 + x, x + 1, 32 + x);  // 2 px thick diagonal
  Encoded e(page);
  CThickSegment seg;
  std::vector<int16_t> buf(60);
  seg.Set(0, 10, 59, 10, 2);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, buf.data()), 120);
  seg.Set(0, 9, 59, 9, 2);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, buf.data()), 60);
  EXPECT_EQ(buf[59], 1);
  seg.Set(0, 30, 39, 69, 2);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, buf.data()), 80);
  seg.Set(0, 69, 39, 30, 1);  // the rising line crosses the diagonal once
  EXPECT_LE(e.rl.CountBlackAlongLine(seg, buf.data()), 3);
  seg.Set(0, 0, 10000, 0, 1);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, nullptr), -1);
  seg.Set(0, 0, 9999, 0, 1);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, nullptr), 0);  // leaves the page: only the page part counts
  seg.Set(5, 0, 4, 0, 1);
  EXPECT_EQ(e.rl.CountBlackAlongLine(seg, nullptr), 0);
}

TEST(RunLengths, QueriesOutsideThePageAnswerWhite) {
  TestPage page(20, 10);
  page.Fill(0, 0, 20, 10);
  Encoded e(page);
  struct Case { int x, y, start, end; };
  for (const Case c : {Case{-1, 5, 0, 0}, Case{20, 5, 20, 20}, Case{500, 5, 20, 20}, Case{5, -1, 0, 0}, Case{5, 10, 0, 0}}) {
    int s = c.x, en = -7;
    EXPECT_EQ(e.rl.GetRowRunAt(s, en, c.y), 1) << c.x << "," << c.y;
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(en, c.end);
  }
  for (const Case c : {Case{-1, 5, 0, 0}, Case{20, 5, 0, 0}, Case{5, -3, 0, 0}, Case{5, 10, 10, 10}}) {
    int s = c.y, en = -7;
    EXPECT_EQ(e.rl.GetColumnRunAt(c.x, s, en), 1) << c.x << "," << c.y;
    EXPECT_EQ(s, c.start);
    EXPECT_EQ(en, c.end);
  }
  // Queries on an object that holds no tables.
  CRecogRunLengths empty(&e.format, &e.sixth, &e.u);
  int s = 3, en = 0;
  EXPECT_EQ(empty.GetRowRunAt(s, en, 3), 1);
  EXPECT_EQ(empty.CountBlackInRect({0, 0, 5, 5}, nullptr), 0);
}

// A page encoded again into the same tables (a smaller, different page after a larger one,
// as the mask's rebuilds do) gives exactly what fresh tables give and keeps the memory; a
// refused page and Release leave no tables and give the memory back.
TEST(RunLengths, EncodingAgainKeepsTheMemoryAndNothingOfTheLastPage) {
  auto noisy = [](int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    TestPage page(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) page.Set(x, y, rng() % 4 == 0);
    return page;
  };
  const TestPage large = noisy(300, 200, 3), small = noisy(90, 61, 5);
  Encoded reused(large);
  const size_t heldLarge = reused.rl.BytesHeld();
  reused.format = small.Format();
  ASSERT_TRUE(reused.rl.EncodePage(reused.format, small.View().bits));
  EXPECT_EQ(reused.rl.BytesHeld(), heldLarge) << "the larger page's memory is kept";
  Encoded fresh(small);
  for (const auto table : {&CRecogRunLengths::Rows, &CRecogRunLengths::Columns}) {
    const RecogRunTable& a = (reused.rl.*table)();
    const RecogRunTable& b = (fresh.rl.*table)();
    ASSERT_EQ(a.LineCount(), b.LineCount());
    EXPECT_EQ(a.WordsUsed(), b.WordsUsed());
    for (int n = 0; n < a.LineCount(); ++n) {
      ASSERT_EQ(a.Record(n)[0], b.Record(n)[0]) << n;
      ASSERT_EQ(a.Record(n)[1], b.Record(n)[1]) << n;
      ASSERT_EQ(RecogRunTable::BlackCount(a.Record(n)), RecogRunTable::BlackCount(b.Record(n))) << n;
      ASSERT_EQ(BoundariesOf(a.Record(n)), BoundariesOf(b.Record(n))) << n;
    }
    EXPECT_EQ(a.Record(a.LineCount()), nullptr);
  }
  RecogPageFormat bad = reused.format;
  bad.stride += 4;
  EXPECT_EQ(reused.rl.EncodeRows(bad, small.View().bits), 0u);
  EXPECT_EQ(reused.rl.Rows().LineCount(), 0);
  EXPECT_EQ(reused.rl.Rows().Record(0), nullptr);
  reused.rl.Release();
  EXPECT_FALSE(reused.rl.HasTables());
  EXPECT_EQ(reused.rl.BytesHeld(), 0u);
}

TEST(RunLengths, DegeneratePagesEncodeWithoutFault) {
  {
    TestPage tiny(1, 1);
    tiny.Set(0, 0, true);
    Encoded e(tiny);
    EXPECT_EQ(e.rl.CountBlackInRect({0, 0, 1, 1}, nullptr), 1);
    int s = 0, en = 0;
    EXPECT_EQ(e.rl.GetColumnRunAt(0, s, en), 0);
    EXPECT_EQ(en, 1);
  }
  {
    TestPage black(333, 97);
    black.Fill(0, 0, 333, 97);
    Encoded e(black);
    EXPECT_EQ(e.rl.CountBlackInRect({0, 0, 333, 97}, nullptr), 333 * 97);
    EXPECT_EQ(BoundariesOf(e.rl.Columns().Record(332)), (std::vector<int>{0, 97}));
  }
  {
    TestPage wide(32767, 3);
    wide.Fill(32000, 1, 32767, 2);
    Encoded e(wide);
    int s = 32766, en = 0;
    EXPECT_EQ(e.rl.GetRowRunAt(s, en, 1), 0);
    EXPECT_EQ(s, 32000);
    EXPECT_EQ(en, 32767);
    EXPECT_EQ(e.rl.CountBlackInRect({0, 0, 32767, 3}, nullptr), 767);
  }
  {
    // Too wide for 16-bit positions: refused, not mis-encoded.
    RecogPageFormat f{40000, 1, PackedStride(40000), PackedStride(40000), 1};
    std::vector<uint8_t> bits(static_cast<size_t>(f.byteSize), 0xFF);
    int16_t sixth = 50, u = 4;
    CRecogRunLengths rl(&f, &sixth, &u);
    EXPECT_FALSE(rl.EncodePage(f, bits.data()));
    EXPECT_EQ(rl.LastError(), RecogEncodeError::BadFormat);
  }
}

TEST(RunLengths, CollectRunsWalksForwardOnly) {
  TestPage page(40, 20);
  page.Fill(2, 5, 6, 6);
  page.Fill(10, 5, 12, 6);
  page.Fill(30, 5, 35, 6);
  page.Fill(8, 3, 9, 9);  // column 8 black in rows 3..8
  Encoded e(page);
  const int16_t intervals[] = {0, 11, 4, 33};  // the second overlaps the first: no run twice
  int16_t out[16] = {};
  int cap = 8;
  EXPECT_TRUE(e.rl.CollectRowRuns(intervals, 2, 5, out, cap, 0));
  ASSERT_EQ(cap, 4);
  EXPECT_EQ(std::vector<int16_t>(out, out + 8), (std::vector<int16_t>{2, 5, 8, 8, 10, 11, 30, 34}));
  cap = 2;
  EXPECT_FALSE(e.rl.CollectRowRuns(intervals, 2, 5, out, cap, 0));

  std::vector<int16_t> runs;
  e.rl.CollectColumnRuns({0, 4, 6, 19}, 8, runs, ShortRect{0, 4, 40, 7}, 0, false);
  EXPECT_EQ(runs, (std::vector<int16_t>{4, 6}));
  runs.clear();
  e.rl.CollectColumnRuns({0, 19}, 8, runs, ShortRect{}, 1, false);
  EXPECT_EQ(runs, (std::vector<int16_t>{0, 2, 9, 19}));
}

TEST(RunLengths, BoxGrowing) {
  TestPage page(50, 50);
  page.Fill(10, 10, 20, 30);
  Encoded e(page);
  CRect r(14, 12, 15, 13);
  e.rl.GrowBoxSideways(r);
  EXPECT_EQ(r, CRect(10, 12, 19, 13));
  CRect g(14, 12, 15, 13);
  EXPECT_EQ(e.rl.GrowBoxUntilWhite(g, 100), 1);
  EXPECT_EQ(g, CRect(10, 10, 19, 29));
  CRect small(14, 12, 15, 13);
  EXPECT_EQ(e.rl.GrowBoxUntilWhite(small, 5), 0);
  CRect d(12, 10, 15, 10);
  e.rl.GrowBoxDown(d, 2);
  EXPECT_EQ(d.bottom, 29);
}

TEST(RunLengths, FitLineUsesOneMoreThanThePointCount) {
  TestPage page(8, 8);
  Encoded e(page);
  std::vector<int16_t> v = {0, 12, 14, 16, 18, 20, 22, 24, 26, 0, 5};
  float m = 0, c = 0, err = -1;
  // Eight points; the fit counts nine, as if (0, 0) were one of them.
  ASSERT_EQ(e.rl.FitLine(v.data(), 11, &m, &c, &err), 9);
  EXPECT_GT(m, 2.0f);
  EXPECT_GT(err, 0.0f);
  std::vector<int16_t> shortRun = {0, 3, 0};
  EXPECT_EQ(e.rl.FitLine(shortRun.data(), 3, &m, &c, &err), 0);
  float a = 0, b = 0, cc = 0;
  EXPECT_EQ(e.rl.FitParabola(v.data(), 11, &a, &b, &cc, &err), 9);
}

TEST(RunLengths, HistogramIgnoresValuesOutsideTheRect) {
  const ShortRect r{0, 0, 6, 4};
  const int16_t values[] = {2, 2, 3, 9, -1, 2};
  std::vector<int16_t> rec(static_cast<size_t>(CRecogRunLengths::HistogramRecordWords(r)) + 2, 77);
  EXPECT_EQ(CRecogRunLengths::BuildValueHistogram(r, values, rec.data()), 3);
  EXPECT_EQ(rec[8 + 2], 3);
  EXPECT_EQ(rec[8 + 3], 1);
  EXPECT_EQ(rec[rec.size() - 1], 77);  // nothing written past the record
  std::vector<int16_t> buf(4, -1);
  const int16_t profile[] = {0, 1, 2, 3, 3, 1};
  EXPECT_EQ(CRecogRunLengths::CumulativeProfile(r, -5, 100, profile, buf.data()), 1);
  EXPECT_EQ(buf, (std::vector<int16_t>{6, 5, 3, 2}));
  EXPECT_EQ(CRecogRunLengths::CumulativeProfile(ShortRect{0, 4, 6, 3}, 0, 6, profile, buf.data()), 0);
}

// A histogram whose first pass finds an index well above `start`: with counts 4..7 the
// limit cannot fall, and the passes used to alternate between two indices for ever.
std::vector<int16_t> ThresholdRecord(int expected, int count) {
  const ShortRect r{0, 0, 100, 40};
  std::vector<int16_t> rec(static_cast<size_t>(CRecogRunLengths::HistogramRecordWords(r)), 0);
  rec[3] = 40;
  rec[6] = static_cast<int16_t>(expected);
  rec[7] = static_cast<int16_t>(count);
  rec[8 + 20] = 30;
  rec[8 + 21] = 40;
  rec[8 + 22] = 35;
  return rec;
}

TEST(RunLengths, FindProfileThresholdTerminates) {
  for (int count = 0; count <= 40; ++count) {
    auto rec = ThresholdRecord(2, count);
    auto fut = std::async(std::launch::async, [&] { return CRecogRunLengths::FindProfileThreshold(rec.data()); });
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "count " << count;
    const int v = fut.get();
    EXPECT_GE(v, 0) << count;
    EXPECT_LE(v, 4087) << count;
  }
  // Ordinary counts keep the described result: the peak index after the first entry over the limit.
  EXPECT_EQ(CRecogRunLengths::FindProfileThreshold(ThresholdRecord(2, 40).data()), 21);
  EXPECT_EQ(CRecogRunLengths::FindProfileThreshold(ThresholdRecord(4000, 40).data()), 4087);
}

TEST(RunLengths, LastIndexAndClamp) {
  const int16_t v[] = {5, 1, 7, 2, 9};
  EXPECT_EQ(LastIndexBelow(3, 100, 5, v), 103);
  EXPECT_EQ(LastIndexNotBelow(8, 100, 5, v), 104);
  EXPECT_EQ(LastIndexBelow(0, 100, 5, v), 99);
  TestPage page(30, 20);
  Encoded e(page);
  CRect r(-4, -2, 50, 25);
  e.rl.ClampIntRect(r);
  EXPECT_EQ(r, CRect(0, 0, 30, 20));
  ShortRect s{-4, 3, 31, 21};
  e.rl.ClampShortRect(s);
  EXPECT_EQ(s, (ShortRect{0, 3, 30, 20}));
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

TEST(RunLengths, TracersFollowASkewedThinLineAndBridgeGaps) {
  TestPage page(400, 400);
  // A 2 px line falling one row every 60 px from (20, 30) to (320, 35).
  for (int k = 0; k < 5; ++k) page.Fill(20 + 60 * k, 30 + k, 80 + 60 * k, 32 + k);
  // A 1 px line at row 70 with a 4 px gap.
  page.Fill(20, 70, 100, 71);
  page.Fill(104, 70, 200, 71);
  // A 3 px vertical stroke, and a longer one that mostly lies below the search rect.
  page.Fill(100, 120, 103, 280);
  page.Fill(105, 190, 107, 399);
  test::TestPage const& p = page;
  RecogPageFormat f = p.Format();
  int16_t sixth = 50, u = 4;
  CRecogRunLengths rl(&f, &sixth, &u);
  ASSERT_TRUE(rl.EncodePage(f, p.View().bits));

  RecogTraceRequest req;
  req.rect = {100, 25, 150, 40};
  ASSERT_EQ(rl.TraceHorizontalLine(req), 1);
  EXPECT_EQ(req.first, (RecogPoint{20, 31}));
  EXPECT_EQ(req.second, (RecogPoint{320, 34}));

  req = {};
  req.rect = {30, 65, 90, 75};
  ASSERT_EQ(rl.TraceHorizontalLine(req), 1);
  EXPECT_EQ(req.second, (RecogPoint{100, 70}));
  req.gapTolerance = 5;
  ASSERT_EQ(rl.TraceHorizontalLine(req), 1);
  EXPECT_EQ(req.first, (RecogPoint{20, 70}));
  EXPECT_EQ(req.second, (RecogPoint{200, 70}));

  req = {};
  req.rect = {95, 150, 110, 200};
  ASSERT_EQ(rl.TraceVerticalLine(req), 1);
  EXPECT_EQ(req.first, (RecogPoint{120, 100}));
  EXPECT_EQ(req.second, (RecogPoint{280, 100}));

  req = {};
  req.rect = {300, 300, 350, 350};  // nothing black
  EXPECT_EQ(rl.TraceHorizontalLine(req), 0);
  EXPECT_EQ(rl.TraceVerticalLine(req), 0);
}

}  // namespace
}  // namespace cant::recog
