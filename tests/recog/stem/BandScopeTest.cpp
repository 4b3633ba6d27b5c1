// The stem passes' page queries answer the same inside a stave's band (running column sums, row
// run hints) and through the column cache as straight from the run tables, and the filled-only
// head measurement agrees with the full one, on generated pages of chords.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "StemPageFixture.h"
#include "recog/driver/RunLengths.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stave/SearchZones.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

std::vector<ChordSpec> Chords(double sp, int staves, int right = 1500) {
  std::vector<ChordSpec> chords;
  for (int st = 0; st < staves; ++st) {
    int k = 0;
    for (double x = 100 + 3 * sp; x < right - 4 * sp; x += 2.5 * sp, ++k) {
      ChordSpec c;
      c.stave = st;
      c.x = x;
      const double step = -6 + (k * 5 + st) % 21;
      c.steps = {step};
      if (k % 3 == 0) c.steps.push_back(step + 1);  // a second: heads on both sides
      if (k % 4 == 0) c.steps.push_back(step + 4);
      c.up = step < 4;
      c.head = (k % 2) ? "noteheadHalf" : "noteheadBlack";
      chords.push_back(c);
    }
  }
  return chords;
}

// A context kept from page to page reads `page`'s run tables and nets.
void ReadPageOf(StemPageContext& kept, const StemPageContext& page) {
  kept.runs = page.runs;
  kept.pageWidth = page.pageWidth;
  kept.pageHeight = page.pageHeight;
  kept.nets = page.nets;
}

struct Answers {
  std::vector<int> values;
  void Add(int a, int b = 0, int c = 0) { values.insert(values.end(), {a, b, c}); }
};

// Every query kind over rows, columns and rectangles of the page, from one generator seed.
Answers AskEverything(StemPageContext& ctx, int seed) {
  Answers out;
  const int w = ctx.pageWidth, h = ctx.pageHeight;
  for (int y = -1; y <= h; y += 3)
    for (int x = -2; x <= w + 1; x += 7) {
      int s = x, e = 0;
      const int c = ctx.RowRunAt(s, e, y);
      out.Add(c, s, e);
    }
  for (int x = -1; x <= w; x += 3)
    for (int y = -2; y <= h + 1; y += 7) {
      int s = y, e = 0;
      const int c = ctx.ColumnRunAt(x, s, e);
      out.Add(c, s, e);
    }
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> X(0, w - 1), Y(0, h - 1), L(0, 60);
  std::vector<int16_t> counts(200);
  for (int i = 0; i < 4000; ++i) {
    const int x = X(rng), y = Y(rng), cw = L(rng), ch = L(rng);
    out.Add(ctx.ColumnCount(x, y, std::min(h, y + ch)));
    out.Add(ctx.RowCount(y, x, std::min(w, x + cw)));
    out.Add(ctx.BoxCount(x, y, x + cw, y + ch));
    std::fill(counts.begin(), counts.end(), int16_t(-7));
    out.Add(ctx.RowCounts(x, y, x + cw, y + ch, counts.data()) ? 1 : 0);
    for (int k = 0; k < ch; ++k) out.Add(counts[size_t(k)]);
    const int right = std::min(w, x + cw);
    ctx.ColumnCounts(x, right, y, std::min(h, y + ch), counts.data());
    for (int k = 0; k < right - x; ++k) out.Add(counts[size_t(k)]);
  }
  return out;
}

TEST(StemBand, QueriesAnswerAsTheRunTables) {
  for (double sp : {12.0, 20.0, 30.0}) {
    StemPage page(StavesPage(sp, 2), Chords(sp, 2));
    const Answers direct = AskEverything(page.ctx, 1);
    for (int stave : {0, 1}) {
      const StemPageContext::BandScope scope(page.ctx, &page.page.Record(stave));
      EXPECT_GT(page.ctx.bandBottom, page.ctx.bandTop);
      const Answers indexed = AskEverything(page.ctx, 1);
      EXPECT_TRUE(indexed.values == direct.values) << "spacing " << sp << ", band of stave " << stave;
      {
        // Nested scopes keep the outer band; the column cache on top gives the same counts.
        const StemPageContext::BandScope inner(page.ctx);
        page.ctx.BeginColumnCache();
        const Answers cached = AskEverything(page.ctx, 1);
        page.ctx.EndColumnCache();
        EXPECT_TRUE(cached.values == direct.values) << "spacing " << sp;
      }
    }
    EXPECT_EQ(page.ctx.bandBottom, 0);
  }
}

// A recognition thread keeps its page context from page to page: each band finds the band
// memory as earlier pages left it (sums, hints and column stamps of another width or height;
// grown when the band is larger than any before). The answers stay those of the run tables.
TEST(StemBand, KeptContextAnswersAsTheRunTablesPageAfterPage) {
  struct Case {
    double sp;
    int width;
  };
  const Case cases[] = {{20.0, 1600}, {12.0, 1600}, {20.0, 1200}, {30.0, 2000}, {40.0, 2400}, {12.0, 1200}, {30.0, 2000}, {50.0, 3600}};
  StemPageContext kept;
  int pageNumber = 0, grown = 0;
  for (const Case& c : cases) {
    StemPage page(StavesPage(c.sp, 2, c.width), Chords(c.sp, 2, c.width - 100));
    const Answers direct = AskEverything(page.ctx, pageNumber);
    ReadPageOf(kept, page.ctx);
    for (int stave : {0, 1}) {
      const size_t before = kept.bandMemory.Capacity();
      const StemPageContext::BandScope scope(kept, &page.page.Record(stave));
      ASSERT_GT(kept.bandBottom, kept.bandTop);
      if (before != 0 && kept.bandMemory.Capacity() > before) ++grown;
      // Every column's sums first, then the row queries: the band's tables must not overlap.
      std::vector<int16_t> counts(size_t(kept.pageWidth));
      kept.ColumnCounts(0, kept.pageWidth, kept.bandTop, kept.bandBottom, counts.data());
      EXPECT_TRUE(AskEverything(kept, pageNumber).values == direct.values)
          << "page " << pageNumber << " (spacing " << c.sp << ", width " << c.width << "), band of stave " << stave;
    }
    ++pageNumber;
  }
  EXPECT_GT(grown, 0) << "no band outgrew the memory of an earlier page";
}

// On a recognition thread a band is a block of the thread's page arena while it lasts, in
// memory earlier blocks left as they were: here every word of it holds the stamp the band is
// about to use (or the last one), and the sums and hints hold what another page's band wrote.
// The answers stay those of the run tables; the block goes back when the band ends, and a
// band that does not fit in the arena falls back to the context's own memory.
TEST(StemBand, BandsInTheThreadsArenaAnswerAsTheRunTables) {
  RecogPageArena arena;
  ASSERT_TRUE(arena.Reserve(8u << 20));
  const RecogThreadArenaScope bound(&arena);
  StemPageContext kept;
  int pageNumber = 0, inArena = 0, outside = 0;
  for (const double sp : {20.0, 12.0, 30.0, 20.0}) {
    StemPage page(StavesPage(sp, 2, 1600), Chords(sp, 2, 1500));
    const Answers direct = AskEverything(page.ctx, pageNumber);
    ReadPageOf(kept, page.ctx);
    for (int stave : {0, 1}) {
      for (const uint32_t dirt : {kept.bandStamp + 1, kept.bandStamp, 0xFFFFFFFFu}) {
        {
          auto* words = static_cast<uint32_t*>(arena.Take(arena.Capacity() / 2, 64));
          ASSERT_NE(words, nullptr);
          std::fill(words, words + arena.Capacity() / 8, dirt);
          arena.Give(words, arena.Capacity() / 2);
        }
        // A filler on the last page's second stave leaves no room: the band falls back to
        // bandMemory.
        const bool full = pageNumber == 3 && stave == 1;
        void* filler = full ? arena.Take(arena.Capacity() - 4096, 16) : nullptr;
        {
          const StemPageContext::BandScope scope(kept, &page.page.Record(stave));
          ASSERT_GT(kept.bandBottom, kept.bandTop);
          const bool here = arena.Holds(kept.bandSums) && arena.Holds(kept.bandMade) && arena.Holds(kept.rowHints);
          EXPECT_EQ(here, !full);
          (here ? inArena : outside)++;
          EXPECT_EQ(arena.BlocksOut(), 1u) << "the band's block, or the filler";
          std::vector<int16_t> counts(size_t(kept.pageWidth));
          kept.ColumnCounts(0, kept.pageWidth, kept.bandTop, kept.bandBottom, counts.data());
          EXPECT_TRUE(AskEverything(kept, pageNumber).values == direct.values)
              << "page " << pageNumber << " (spacing " << sp << "), band of stave " << stave << ", dirt " << dirt;
        }
        if (filler) arena.Give(filler, arena.Capacity() - 4096);
        EXPECT_EQ(arena.BlocksOut(), 0u);
        if (!full) {
          EXPECT_EQ(kept.bandSums, nullptr);
        }
      }
    }
    ++pageNumber;
  }
  EXPECT_GT(inArena, 0);
  EXPECT_GT(outside, 0);
}

// Columns with more than 255 black pixels in the band (solid blocks, stripes) counted over
// spans on either side of 255 rows and over the whole band: the band's sums (a byte a row)
// and its long-span path give the run tables' counts.
TEST(StemBand, LongSpansAndDarkColumnsAnswerAsTheRunTables) {
  for (double sp : {30.0, 40.0}) {
    StemPage page(StavesPage(sp, 1), Chords(sp, 1));
    const int h = page.ctx.pageHeight;
    page.page.Fill(300, 0, 340, h);
    for (int y = 0; y + 3 <= h; y += 5) page.page.Fill(400, y, 402, y + 3);
    page.page.Encode();
    int top = 0, bottom = 0;
    {
      const StemPageContext::BandScope scope(page.ctx, &page.page.Record(0));
      top = page.ctx.bandTop;
      bottom = page.ctx.bandBottom;
    }
    ASSERT_GT(bottom - top, 300) << "spacing " << sp << ": the band must hold spans over 255 rows";
    const int w = page.ctx.pageWidth;
    struct Span {
      int from, to;
    };
    std::vector<Span> spans = {{top, bottom}, {top + 1, bottom - 1}};
    for (int n : {1, 17, 254, 255, 256, 257, 300})
      for (int at : {top, (top + bottom - n) / 2, bottom - n}) spans.push_back({at, at + n});
    std::vector<int> direct, band;
    std::vector<int16_t> counts(static_cast<size_t>(w));
    const auto ask = [&](std::vector<int>& out) {
      for (const Span& s : spans) {
        page.ctx.ColumnCounts(0, w, s.from, s.to, counts.data());
        out.insert(out.end(), counts.begin(), counts.end());
        for (int x : {0, 299, 300, 320, 339, 340, 400, 401, 402, w - 1}) out.push_back(page.ctx.ColumnCount(x, s.from, s.to));
        out.push_back(page.ctx.BoxCount(290, s.from, 410, s.to));
      }
    };
    ask(direct);
    EXPECT_GT(*std::max_element(direct.begin(), direct.end()), 255) << "spacing " << sp;
    const StemPageContext::BandScope scope(page.ctx, &page.page.Record(0));
    ask(band);
    EXPECT_TRUE(band == direct) << "spacing " << sp;
  }
}

// The scanners take a zone's column counts from the band while it lasts (the zone above
// reaches past the band and is counted from the run tables): the same segments either way.
TEST(StemBand, ScannersFindTheSameSegments) {
  for (double sp : {12.0, 20.0, 30.0}) {
    StemPage page(StavesPage(sp, 2), Chords(sp, 2));
    for (int stave : {0, 1}) {
      const RecogStaveRecord& rec = page.page.Record(stave);
      const CStaveLineSet& l = rec.samples[0];
      const int top = l.lineY[0], bottom = l.lineY[l.lineCount - 1], H = bottom - top;
      CRecogZoneSet z;
      SetShortRect(z.above, 100, std::max(0, top - 2 * H), 1500, top - 1);
      SetShortRect(z.on, 100, top - 1, 1500, bottom + 2);
      SetShortRect(z.below, 100, bottom + 2, 1500, bottom + H);
      for (const int maxWidth : {-1, 9}) {
        CLocSegmentScanner plain(&page.page.ctx.runLengths), summed(&page.page.ctx.runLengths);
        summed.SetColumnSums(&page.ctx);
        plain.SelectStave(stave);
        plain.ScanStave(nullptr, &rec, nullptr, z, maxWidth);
        {
          const StemPageContext::BandScope scope(page.ctx, &rec);
          ASSERT_GT(page.ctx.bandTop, z.above.top) << "the zone above must leave the band";
          summed.SelectStave(stave);
          summed.ScanStave(nullptr, &rec, nullptr, z, maxWidth);
        }
        ASSERT_EQ(summed.Count(), plain.Count()) << "spacing " << sp << ", stave " << stave;
        EXPECT_GT(plain.Count(), 0);
        for (int i = 0; i < plain.Count(); ++i) EXPECT_EQ(summed.Segment(i), plain.Segment(i)) << i;
      }
    }
  }
}

// The head boxes on the staff positions take only filled heads: the shortened measurement
// must find exactly the heads the full one finds filled, at every column of every position.
TEST(StemBand, FilledOnlyMeasurementAgreesWithTheFullOne) {
  for (double sp : {12.0, 16.0, 20.0, 25.0, 30.0}) {
    StemPage page(StavesPage(sp, 1), Chords(sp, 1));
    const CLocStaveParams& p = page.Params(0);
    const RecogStaveRecord& rec = page.page.Record(0);
    const int s = p.LineSpacing();
    const int hw = (p.solidHeadMean * 9 / 8 + 1) / 2;
    const StemPageContext::BandScope scope(page.ctx);
    page.ctx.BeginColumnCache();
    int solid = 0, tried = 0;
    for (int pos = -8; pos < 16; ++pos) {
      const int y = rec.samples[0].GetPositionY(pos);
      for (int x = 100; x < 1500; ++x) {
        const CRect box(x - hw, y - s / 2 + 1, x + hw, y + s / 2 - 1);
        CLocNote full, shortened;
        const bool expected = CLocNoteHead::MeasureHead(full, page.ctx, 1, 136 - pos, box, p) == 1 && full.solid;
        const bool got = CLocNoteHead::MeasureSolidHead(shortened, page.ctx, 1, 136 - pos, box, p);
        ASSERT_EQ(got, expected) << "spacing " << sp << " x " << x << " position " << pos;
        if (got) {
          EXPECT_EQ(shortened.headRect, full.headRect);
          EXPECT_DOUBLE_EQ(shortened.score, full.score);
          ++solid;
        }
        ++tried;
      }
    }
    page.ctx.EndColumnCache();
    EXPECT_GT(solid, 0) << "spacing " << sp;
    std::printf("[ figures  ] spacing %.0f: %d of %d boxes filled\n", sp, solid, tried);
  }
}

}  // namespace
}  // namespace cant::recog::test
