// A stave's stem pass with its set-up cut into pieces (the two segment scanners and beside
// them the head box walk in column ranges) that other page contexts run, in a scrambled order, on this thread or
// on threads of their own: the stave's records come out as from the pass run in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "StemPageFixture.h"
#include "recog/stem/StaveSetup.h"
#include "recog/stem/StemPass.h"

namespace cant::recog::test {
namespace {

void Put(std::string& s, const CRect& r) {
  char b[64];
  std::snprintf(b, sizeof b, "[%d,%d,%d,%d]", r.left, r.top, r.right, r.bottom);
  s += b;
}
void Put(std::string& s, const CRecogBox& r) {
  char b[64];
  std::snprintf(b, sizeof b, "(%d,%d,%d,%d)", r.x, r.y, r.width, r.height);
  s += b;
}

// What the pass leaves on a stave: segment rectangles, head boxes, the stems with their end
// segments, candidates and notes, and the head widths learnt.
std::string Records(const CLocStave& st) {
  std::string s = "segments";
  for (int i = 0; i < st.segmentRectCount; ++i) Put(s, st.segmentRects[i]);
  s += "\nboxes";
  for (const CRecogBox& b : st.headBoxes) Put(s, b);
  s += "\nmeans " + std::to_string(st.params.solidHeadMean) + " " + std::to_string(st.params.hollowHeadMean) + " " +
       std::to_string(st.params.medianStemWidth) + " " + std::to_string(st.params.beamThicknessMean) + "\n";
  for (int i = 0; i < st.stemCount; ++i) {
    const CLocStem& m = st.stems[i];
    s += "stem v" + std::to_string(m.valid) + " d" + std::to_string(m.stemDown) + " f" + std::to_string(m.flagCount);
    Put(s, m.stemRect);
    Put(s, m.boundingRect);
    for (const CLocSegment& g : m.segmentFits)
      s += " seg" + std::to_string(g.valid) + "," + std::to_string(g.x0) + "," + std::to_string(g.y0) + "," +
           std::to_string(g.x1) + "," + std::to_string(g.y1) + "," + std::to_string(g.thickness);
    s += " cand";
    for (int c = 0; c < m.candidatesA.count; ++c) {
      Put(s, m.candidatesA.entries[c].rect);
      s += std::to_string(m.candidatesA.entries[c].staffStep);
    }
    s += " notes";
    for (int k = 0; k < m.noteCount && k < kMaxNotesPerStem; ++k) {
      s += " " + std::to_string(m.notes[k].key) + (m.notes[k].solid ? "s" : "o") + std::to_string(m.notes[k].dotCount);
      Put(s, m.notes[k].headRect);
    }
    s += "\n";
  }
  return s;
}

// RunStaveStemPass with the pass's counts.
std::unique_ptr<CLocStave> RunStave(CStemPass& pass, StemPage& page, int i, int n, StemPassCounts& counts) {
  auto st = std::make_unique<CLocStave>(nullptr, i);
  const RecogStaveRecord& r = page.page.Record(i);
  const uint16_t widths = InitialHeadWidths(r);
  st->params.SetFromStave(&r, page.page.pageSize, widths & 0xFF, widths >> 8, 0);
  counts = RunStemPassOnStave(pass, page.page.ctx, *st, i, n);
  return st;
}

// Runs a stave's pieces with page contexts of its own (each set up on the test page as a lent
// thread's would be), in an order scrambled by the seed: one after another on this thread, or
// each on a thread of its own started in that order. Counts the pieces it ran.
class ScrambledRunner : public IStemPieceRunner {
 public:
  ScrambledRunner(StemPage& page, uint32_t seed, bool threads, bool inTurn = false)
      : page_(page), random_(seed), threads_(threads), inTurn_(inTurn) {}
  void Run(int count, const std::function<void(int, StemPageContext&)>& piece) override {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[size_t(i)] = i;
    if (!inTurn_) {
      std::shuffle(order.begin(), order.end(), random_);
      if (order.size() > 1 && std::is_sorted(order.begin(), order.end())) std::reverse(order.begin(), order.end());
    }
    std::vector<std::unique_ptr<StemPageContext>> contexts;
    for (int i = 0; i < count; ++i) {
      auto c = std::make_unique<StemPageContext>();
      c->runs = page_.ctx.runs;
      c->pageWidth = page_.ctx.pageWidth;
      c->pageHeight = page_.ctx.pageHeight;
      c->nets = page_.ctx.nets;
      contexts.push_back(std::move(c));
    }
    if (threads_) {
      std::vector<std::thread> running;
      for (int i : order)
        running.emplace_back([&, i] { piece(i, *contexts[size_t(i)]); });
      for (std::thread& t : running) t.join();
    } else {
      for (int i : order) piece(i, *contexts[size_t(i)]);
    }
    pieces += count;
    ++batches;
  }
  int pieces = 0, batches = 0;

 private:
  StemPage& page_;
  std::mt19937 random_;
  bool threads_;
  bool inTurn_;
};

TEST(StemPassPieces, ScrambledPiecesGiveTheStaveOfOnePiece) {
  struct Case {
    uint32_t seed;
    double spacing;
    bool threads;
  };
  // Pages on which a head sits across the bounds of the head box walk's column ranges (the
  // boxes of a range applied out of turn unite differently there), by threads or not.
  const Case cases[] = {{5, 14.0, false}, {6, 16.0, true}, {8, 20.0, false}, {11, 16.0, true}, {2, 22.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.threads ? ", threads" : ", one thread"));
    const cant::pages::StemmedPage spec = cant::pages::RandomStemmedPage(c.seed, c.spacing, 4);
    StemPage page(spec.spec, spec.chords);
    const int n = int(spec.spec.staves.size());
    std::vector<std::string> expected;
    {
      CStemPass pass(page.ctx, page.page.ctx.staveTable);
      for (int i = 0; i < n; ++i) expected.push_back(Records(*RunStaveStemPass(pass, page, i, n)));
    }
    ScrambledRunner runner(page, c.seed, c.threads);
    CStemPass pass(page.ctx, page.page.ctx.staveTable);
    pass.SetPieceRunner(&runner);
    int boxes = 0;
    for (int i = 0; i < n; ++i) {
      auto st = RunStaveStemPass(pass, page, i, n);
      EXPECT_EQ(Records(*st), expected[size_t(i)]) << "stave " << i;
      boxes += int(st->headBoxes.size());
    }
    // Both scanners and a walk of several ranges on every stave (in one batch).
    EXPECT_GE(runner.batches, n);
    EXPECT_GE(runner.pieces, 2 * n + 2 * n);
    EXPECT_GT(boxes, 0);
  }
}

TEST(StemPassPieces, StemsEvaluatedAheadGiveTheStaveOfStemsInTurn) {
  // Stems in small pieces from the first on, so that the running mean head widths change
  // within the pieces: evaluations made with other means are dropped and made again.
  // Pieces taken in turn by one thread begin where the one before ended: nothing is redone.
  struct Case {
    uint32_t seed;
    double spacing;
    bool threads;
    bool inTurn;
    CStemPass::StemPieces sizes;
  };
  const Case cases[] = {
      {7, 18.0, false, false, {0, 2, 8}},
      {9, 20.0, true, false, {0, 3, 4}},
      {12, 16.0, true, false, {1, 2, 16}},
      {3, 22.0, false, false, {4, 5, 3}},
      {7, 18.0, false, true, {0, 2, 8}},
  };
  int redone = 0, lent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.threads ? ", threads" : c.inTurn ? ", in turn" : ", one thread"));
    const cant::pages::StemmedPage spec = cant::pages::RandomStemmedPage(c.seed, c.spacing, 3);
    StemPage page(spec.spec, spec.chords);
    const int n = int(spec.spec.staves.size());
    std::vector<std::string> expected;
    StemPassCounts one;
    {
      CStemPass pass(page.ctx, page.page.ctx.staveTable);
      for (int i = 0; i < n; ++i) {
        StemPassCounts k;
        expected.push_back(Records(*RunStave(pass, page, i, n, k)));
        one.stems += k.stems;
        one.heads += k.heads;
        one.accepted += k.accepted;
      }
    }
    ScrambledRunner runner(page, c.seed, c.threads, c.inTurn);
    CStemPass pass(page.ctx, page.page.ctx.staveTable);
    pass.SetPieceRunner(&runner);
    pass.SetStemPieces(c.sizes);
    StemPassCounts pieces;
    int redoneHere = 0;
    for (int i = 0; i < n; ++i) {
      StemPassCounts k;
      EXPECT_EQ(Records(*RunStave(pass, page, i, n, k)), expected[size_t(i)]) << "stave " << i;
      pieces.stems += k.stems;
      pieces.heads += k.heads;
      pieces.accepted += k.accepted;
      redoneHere += k.redone;
    }
    if (c.inTurn) {
      EXPECT_EQ(redoneHere, 0);
    }
    redone += redoneHere;
    EXPECT_EQ(pieces.stems, one.stems);
    EXPECT_EQ(pieces.heads, one.heads);
    EXPECT_EQ(pieces.accepted, one.accepted);
    EXPECT_GE(one.stems, n * (c.sizes.alone + 2 * c.sizes.perPiece));
    lent += runner.batches - n;  // beyond the scanners' and the head box walk's batch
  }
  EXPECT_GT(lent, 0);
  EXPECT_GT(redone, 0);
}

TEST(StemPassPieces, HeadBoxRangesCoverTheIntervalsInOrder) {
  const cant::pages::StemmedPage spec = cant::pages::RandomStemmedPage(5, 20.0, 2);
  StemPage page(spec.spec, spec.chords);
  auto st = std::make_unique<CLocStave>(nullptr, 0);
  st->params = page.Params(0);
  const int intervals = std::min(page.page.Record(0).sampleCount, kMaxStaveSamples) - 1;
  ASSERT_GT(intervals, 2);
  for (int pieces : {1, 2, 3, 4, 50}) {
    const std::vector<int> b = CLocStaveSetup::HeadBoxWalkBounds(*st, pieces);
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b.front(), 0);
    EXPECT_EQ(b.back(), intervals);
    EXPECT_TRUE(std::adjacent_find(b.begin(), b.end(), std::greater_equal<int>()) == b.end()) << pieces;
    EXPECT_LE(int(b.size()) - 1, std::max(1, std::min(pieces, intervals))) << pieces;
    if (pieces > 1) {
      EXPECT_GT(b.size(), 2u) << pieces;
    }
  }
}

}  // namespace
}  // namespace cant::recog::test
