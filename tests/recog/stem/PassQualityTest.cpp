// The stem pass on generated pages of stemmed heads and chords (300 dpi): stems found against
// the drawn ones, list-A candidates at every head's step, heads matched. The nets answer from
// the page's truth.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemPass.h"

namespace cant::recog::test {
namespace {

// Raw counts are summed over pages and turned into percentages only at the end, so a page weighs
// by its stems and heads. Matches are counted from both sides: a drawn stem found twice adds 1 to
// matchedTruth but 2 to matchedFound.
struct Quality {
  int truthStems = 0, foundStems = 0, matchedTruth = 0, matchedFound = 0;
  int heads = 0, headsWithCandidate = 0, headsMatched = 0;
  void Add(const Quality& o) {
    truthStems += o.truthStems;
    foundStems += o.foundStems;
    matchedTruth += o.matchedTruth;
    matchedFound += o.matchedFound;
    heads += o.heads;
    headsWithCandidate += o.headsWithCandidate;
    headsMatched += o.headsMatched;
  }
};

// A gap of one column is tolerated sideways. Downwards the overlap must reach half the drawn
// height, 30 rows for a stem of 60; stems apart in height give a negative overlap and fail. Extra
// length of the found stem is not penalised.
bool Matches(const CRect& r, const cant::pages::Box& b) {
  if (r.left > b.right + 1 || b.left > r.right + 1) return false;
  const double overlap = std::min<double>(r.bottom, b.bottom) - std::max<double>(r.top, b.top);
  return overlap >= 0.5 * b.Height();
}

Quality RunPage(uint32_t seed, double sp, bool trained = false) {
  const cant::pages::StemmedPage sp_page = cant::pages::RandomStemmedPage(seed, sp, 6);
  StemPage page(sp_page.spec, sp_page.chords);
  // Declared outside the branch because page.ctx.nets points into it, so it has to live as long as
  // the pass runs.
  std::unique_ptr<TrainedNets> engine;
  if (trained) {
    engine = std::make_unique<TrainedNets>(page.page.generated.bitmap);
    page.ctx.nets = &engine->nets;
  }
  CStemPass pass(page.ctx, page.page.ctx.staveTable);
  const int n = int(sp_page.spec.staves.size());
  // The staves are kept to the end of the function, since matchOf holds pointers to stems inside
  // them.
  std::vector<std::unique_ptr<CLocStave>> staves;
  for (int i = 0; i < n; ++i) {
    auto st = RunStaveStemPass(pass, page, i, n);
    staves.push_back(std::move(st));
  }
  Quality q;
  q.truthStems = int(page.truth.stems.size());
  std::vector<const CLocStem*> matchOf(page.truth.stems.size(), nullptr);
  for (int i = 0; i < n; ++i) {
    const CLocStave& st = *staves[size_t(i)];
    q.foundStems += st.stemCount;
    for (int k = 0; k < st.stemCount; ++k) {
      bool any = false;
      for (size_t t = 0; t < page.truth.stems.size(); ++t) {
        if (page.truth.stems[t].stave != i || !Matches(st.stems[k].stemRect, page.truth.stems[t].box)) continue;
        any = true;
        // The first matching stem stands for the drawn one and supplies the candidates and notes
        // checked below. Later matches still count as found correctly.
        if (!matchOf[t]) matchOf[t] = &st.stems[k];
      }
      if (any) ++q.matchedFound;
    }
  }
  for (const CLocStem* m : matchOf) q.matchedTruth += m ? 1 : 0;
  for (const auto& h : page.truth.heads) {
    ++q.heads;
    const CLocStem* m = matchOf[size_t(h.stem)];
    // Heads of a missed stem stay in the total, so they lower both head figures.
    if (!m) continue;
    // Drawn steps are counted from 0 and the recognised ones from 128, so step -2 becomes 126.
    const int step = 128 + int(h.step);
    // Candidates code the left side as 0, whereas leftOfStem in the notes below is 1 for left.
    const int side = h.left_of_stem ? 0 : 1;
    for (int c = 0; c < m->candidatesA.count; ++c)
      if (m->candidatesA.entries[c].staffStep == step && m->candidatesA.entries[c].side == side) {
        ++q.headsWithCandidate;
        // Leaving at the first hit keeps several candidates at one step from counting a head
        // twice.
        break;
      }
    for (int k = 0; k < m->noteCount; ++k)
      if (int(m->notes[k].key) == step && m->notes[k].leftOfStem == (h.left_of_stem ? 1u : 0u)) {
        ++q.headsMatched;
        break;
      }
  }
  return q;
}

TEST(StemPassQuality, GeneratedPagesWithOracleNets) {
  Quality all;
  for (uint32_t seed : {1u, 2u, 3u})
    for (double sp : {18.0, 22.0}) all.Add(RunPage(seed, sp));
  const double recall = 100.0 * all.matchedTruth / std::max(1, all.truthStems);
  const double precision = 100.0 * all.matchedFound / std::max(1, all.foundStems);
  const double cand = 100.0 * all.headsWithCandidate / std::max(1, all.heads);
  const double matched = 100.0 * all.headsMatched / std::max(1, all.heads);
  std::printf("[ figures  ] stems %d drawn, %d found: recall %.2f %%, precision %.2f %%\n", all.truthStems,
              all.foundStems, recall, precision);
  std::printf("[ figures  ] heads %d: list-A candidate at the exact step %.2f %%, matched on the stem %.2f %%\n",
              all.heads, cand, matched);
  // The matched share of heads is only printed; the bounds cover stems and candidates.
  EXPECT_GE(recall, 99.0);
  EXPECT_GE(precision, 95.0);
  // This bound also limits missed stems, whose heads count as having no candidate.
  EXPECT_GE(cand, 99.5);
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

// The same pages with the trained tables of the engine in place of the oracle: figures only.
TEST(StemPassQuality, GeneratedPagesWithTrainedNets) {
  Quality all;
  for (double sp : {18.0, 22.0}) all.Add(RunPage(1, sp, true));
  std::printf("[ figures  ] trained nets: stems %d drawn, %d found: recall %.2f %%, precision %.2f %%\n", all.truthStems,
              all.foundStems, 100.0 * all.matchedTruth / std::max(1, all.truthStems),
              100.0 * all.matchedFound / std::max(1, all.foundStems));
  std::printf("[ figures  ] trained nets: heads %d: list-A candidate %.2f %%, matched on the stem %.2f %%\n", all.heads,
              100.0 * all.headsWithCandidate / std::max(1, all.heads), 100.0 * all.headsMatched / std::max(1, all.heads));
  // One matched stem is enough here, as the trained nets are measured rather than held to a bound.
  EXPECT_GT(all.matchedTruth, 0);
}

}  // namespace
}  // namespace cant::recog::test
