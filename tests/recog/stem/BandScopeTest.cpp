// The stem passes' page queries answer the same inside a stave's band (running column sums, row
// run hints) and through the column cache as straight from the run tables, and the filled-only
// head measurement agrees with the full one, on generated pages of chords.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "StemPageFixture.h"
#include "recog/driver/RunLengths.h"
#include "recog/stem/HeadMeasure.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StemPass.h"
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

// Row queries (runs and counts) and column counts over the rows about a band's edges and about
// one more row, at columns across the page.
Answers AskRows(StemPageContext& ctx, int top, int bottom, int cut) {
  Answers out;
  const int w = ctx.pageWidth;
  std::vector<int> rows;
  for (const int at : {top, bottom, cut})
    for (int d = -2; d <= 2; ++d) rows.push_back(at + d);
  for (const int y : rows) {
    for (int x = -1; x <= w; x += 3) {
      int s = x, e = 0;
      const int c = ctx.RowRunAt(s, e, y);
      out.Add(c, s, e);
      out.Add(ctx.RowCount(y, x, x + 1), ctx.RowCount(y, x, x + 37), ctx.RowCount(y, x - 70, x));
    }
    out.Add(ctx.RowCount(y, 0, w), ctx.ColumnCount(w / 2, std::max(0, y - 20), y + 1));
  }
  std::vector<int16_t> counts(64);
  for (const int y : rows)
    for (int x = 0; x + 60 <= w; x += 41) {
      std::fill(counts.begin(), counts.end(), int16_t(-7));
      out.Add(ctx.RowCounts(x, y - 30, x + 60, y + 30, counts.data()) ? 1 : 0, ctx.BoxCount(x, y - 30, x + 60, y + 1));
      for (int k = 0; k < 60; ++k) out.Add(counts[size_t(k)]);
    }
  return out;
}

// A piece of a stave's pass on another thread's context opens its band with the pass's context
// as the owner: when the owner's band covers the same rows of the same page, the piece's band
// reads the owner's row hints, and answers as the owner's band and as the run tables do, also
// about the band's edges and where the hints stop early (a row record that lost its closing
// boundary). A band of other rows, an owner without a band and an owner on another page leave
// the piece's band making hints of its own.
TEST(StemBand, LentBandReadsTheOwnersHintsOverTheSameRows) {
  enum class Owner { SameRows, OtherStave, NoBand, OtherPage };
  struct Case {
    double sp;
    int stave;
    bool cutRow;
    Owner owner;
  };
  const Case cases[] = {
      {12.0, 0, false, Owner::SameRows},   {30.0, 1, false, Owner::SameRows}, {20.0, 0, true, Owner::SameRows},
      {20.0, 1, true, Owner::SameRows},    {20.0, 1, false, Owner::OtherStave}, {16.0, 0, false, Owner::NoBand},
      {16.0, 0, false, Owner::OtherPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("spacing " + std::to_string(c.sp) + ", stave " + std::to_string(c.stave) +
                 (c.cutRow ? ", cut row" : "") + ", owner " + std::to_string(int(c.owner)));
    StemPage page(StavesPage(c.sp, 2), Chords(c.sp, 2));
    StemPage other(StavesPage(c.sp, 2), Chords(c.sp, 2));
    const RecogStaveRecord& rec = page.page.Record(c.stave);
    // A row inside the band, 1.2 stave heights above the stave's top line.
    const int top = rec.samples[0].lineY[0], height = rec.samples[0].lineY[rec.samples[0].lineCount - 1] - top;
    const int cut = top - height * 6 / 5;
    if (c.cutRow) {
      auto* r = const_cast<uint16_t*>(page.ctx.runs->Rows().Record(cut));
      ASSERT_GE(RecogRunTable::BoundaryCount(r), 2);
      r[0] = static_cast<uint16_t>(RecogRunTable::kHeaderWords + 1);
    }
    StemPageContext plain;
    ReadPageOf(plain, page.ctx);
    StemPageContext& owner = c.owner == Owner::OtherPage ? other.ctx : page.ctx;
    const RecogStaveRecord* ownersStave =
        c.owner == Owner::NoBand ? nullptr : c.owner == Owner::OtherStave ? &page.page.Record(1 - c.stave) : &rec;
    const StemPageContext::BandScope owners(owner, c.owner == Owner::OtherPage ? &other.page.Record(c.stave) : ownersStave);
    StemPageContext lent;
    ReadPageOf(lent, page.ctx);
    int bandTop = 0, bandBottom = 0;
    {
      const StemPageContext::BandScope band(lent, &rec, &owner);
      bandTop = lent.bandTop;
      bandBottom = lent.bandBottom;
      ASSERT_GT(bandBottom, bandTop);
      ASSERT_TRUE(cut > bandTop + 2 && cut < bandBottom - 2);
      const bool shared = c.owner == Owner::SameRows;
      EXPECT_EQ(lent.hintsLender, shared ? &owner : nullptr);
      EXPECT_EQ(lent.rowHints == owner.rowHints, shared);
      EXPECT_EQ(owner.hintReaders.load(), shared ? 1 : 0);
      EXPECT_EQ(lent.hintRows, c.cutRow ? cut - bandTop : bandBottom - bandTop);
      const Answers fromLent = AskRows(lent, bandTop, bandBottom, cut);
      EXPECT_TRUE(fromLent.values == AskRows(plain, bandTop, bandBottom, cut).values) << "against the run tables";
      if (shared) {
        EXPECT_TRUE(fromLent.values == AskRows(owner, bandTop, bandBottom, cut).values) << "against the owner";
      }
    }
    EXPECT_EQ(owner.hintReaders.load(), 0);
    EXPECT_EQ(lent.hintsLender, nullptr);
    EXPECT_EQ(lent.rowHints, nullptr);
    EXPECT_EQ(lent.hintRows, 0);
    // The same context later on its own, with no owner: hints of its own, the same answers.
    const StemPageContext::BandScope alone(lent, &rec);
    EXPECT_EQ(lent.hintsLender, nullptr);
    EXPECT_NE(lent.rowHints, owner.rowHints);
    EXPECT_TRUE(AskRows(lent, bandTop, bandBottom, cut).values == AskRows(plain, bandTop, bandBottom, cut).values);
  }
}

// The owner's band must outlast every band reading its hints: ending it first trips an
// assertion (in builds that keep them).
TEST(StemBandDeathTest, OwnersBandEndingBeforeALentBandTrips) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StemPage page(StavesPage(20.0, 1), Chords(20.0, 1));
  const RecogStaveRecord& rec = page.page.Record(0);
  StemPageContext lent;
  ReadPageOf(lent, page.ctx);
  {
    // In order: nothing trips.
    const StemPageContext::BandScope owners(page.ctx, &rec);
    const StemPageContext::BandScope band(lent, &rec, &page.ctx);
    ASSERT_EQ(lent.hintsLender, &page.ctx);
  }
  EXPECT_DEATH(
      {
        auto owners = std::make_unique<StemPageContext::BandScope>(page.ctx, &rec);
        const StemPageContext::BandScope band(lent, &rec, &page.ctx);
        owners.reset();
      },
      "hintReaders");
#endif
}

// Nets answering as the page's, noting for every question asked on a context other than the
// owner's whether that context's band then reads the owner's hints.
class HintWatchingNets : public IStemNets {
 public:
  HintWatchingNets(IStemNets& nets, const StemPageContext& on, const StemPageContext& owner, int& shared, int& own)
      : nets_(nets), on_(on), owner_(owner), shared_(shared), own_(own) {}
  int ClassifyStemMiddle(int x, int y, int w, int h) override { return Note(nets_.ClassifyStemMiddle(x, y, w, h)); }
  int ClassifyNotehead(int x, int y, int w, int h) override { return Note(nets_.ClassifyNotehead(x, y, w, h)); }
  int ClassifySolidNotehead(int x, int y, int w, int h) override {
    return Note(nets_.ClassifySolidNotehead(x, y, w, h));
  }
  int ClassifyStemNote(bool onLine, int x, int y, int w, int h) override {
    return Note(nets_.ClassifyStemNote(onLine, x, y, w, h));
  }
  int ClassifyFlags(int x, int y, int w, int h) override { return Note(nets_.ClassifyFlags(x, y, w, h)); }

 private:
  int Note(int answer) {
    ++(on_.hintsLender == &owner_ && on_.rowHints == owner_.rowHints && on_.hintRows > 0 ? shared_ : own_);
    return answer;
  }
  IStemNets& nets_;
  const StemPageContext& on_;
  const StemPageContext& owner_;
  int& shared_;
  int& own_;
};

// Runs each piece on a fresh context of the page in turn, on this thread.
class FreshContextRunner : public IStemPieceRunner {
 public:
  FreshContextRunner(StemPage& page, int& shared, int& own) : page_(page), shared_(shared), own_(own) {}
  void Run(int count, const std::function<void(int, StemPageContext&)>& piece) override {
    for (int i = 0; i < count; ++i) {
      StemPageContext c;
      ReadPageOf(c, page_.ctx);
      HintWatchingNets nets(page_.nets, c, page_.ctx, shared_, own_);
      c.nets = &nets;
      piece(i, c);
    }
  }

 private:
  StemPage& page_;
  int& shared_;
  int& own_;
};

// The pass names its own context as the owner of every piece's band: the head box walk's
// ranges and the stems evaluated in pieces ask their questions with the hints of the stave's
// band, and the stave comes out as with no pieces.
TEST(StemBand, PiecesOfAStavesPassReadTheHintsOfItsBand) {
  const cant::pages::StemmedPage spec = cant::pages::RandomStemmedPage(7, 18.0, 3);
  StemPage page(spec.spec, spec.chords);
  const int n = int(spec.spec.staves.size());
  int shared = 0, own = 0;
  FreshContextRunner runner(page, shared, own);
  CStemPass alone(page.ctx, page.page.ctx.staveTable);
  CStemPass pieces(page.ctx, page.page.ctx.staveTable);
  pieces.SetPieceRunner(&runner);
  pieces.SetStemPieces({0, 2, 8});
  for (int i = 0; i < n; ++i) {
    const auto one = RunStaveStemPass(alone, page, i, n);
    const int before = shared;
    const auto cut = RunStaveStemPass(pieces, page, i, n);
    EXPECT_GT(shared, before) << "stave " << i;
    EXPECT_EQ(cut->stemCount, one->stemCount) << "stave " << i;
    for (int k = 0; k < std::min(one->stemCount, cut->stemCount); ++k) {
      EXPECT_EQ(cut->stems[k].noteCount, one->stems[k].noteCount) << "stave " << i << ", stem " << k;
      EXPECT_EQ(cut->stems[k].valid, one->stems[k].valid) << "stave " << i << ", stem " << k;
    }
  }
  EXPECT_EQ(own, 0);
  EXPECT_EQ(page.ctx.hintReaders.load(), 0);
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
