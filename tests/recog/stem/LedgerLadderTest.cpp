// The whole stem work of a stave on a ladder of black heads from four ledger lines below the
// stave to four above, and chords with seconds: the pass, stems without notes dropped,
// overlapping stems resolved, every stem finished. Every head is found once at its step with
// its stem's direction, and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "StemPageFixture.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemFinish.h"
#include "recog/stem/StemOverlap.h"
#include "recog/stem/StemPass.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

struct Found {
  int step;
  bool up;
  int x;
};

// Runs the stave's stem work and lists the notes of the stems that stay.
std::vector<Found> Recognise(StemPage& page, int staves) {
  CStemPass pass(page.ctx, page.page.ctx.staveTable);
  std::vector<Found> out;
  for (int i = 0; i < staves; ++i) {
    auto st = RunStaveStemPass(pass, page, i, staves);
    CLocStave& stave = *st;
    for (int k = stave.stemCount - 1; k >= 0; --k)
      if (stave.stems[k].noteCount == 0) stave.RemoveStem(k);
    ResolveStemOverlaps(page.ctx, stave);
    for (int k = stave.stemCount - 1; k >= 0; --k)
      if (CLocStemFinish::FinishStem(page.ctx, stave.stems[k], stave.params) == 1) stave.RemoveStem(k);
    for (int k = 0; k < stave.stemCount; ++k) {
      const CLocStem& stem = stave.stems[k];
      for (int n = 0; n < stem.noteCount; ++n)
        out.push_back({int(stem.notes[n].key), stem.stemDown == 0, (stem.notes[n].headRect.left + stem.notes[n].headRect.right) / 2});
    }
  }
  return out;
}

TEST(LedgerLadder, EveryStepFromFourLedgersBelowToFourAbove) {
  for (const double sp : {16.0, 20.0, 25.0}) {
    std::vector<ChordSpec> chords;
    double x = 200;
    for (int step = -8; step <= 16; ++step) {
      ChordSpec c;
      c.x = x;
      c.steps = {double(step)};
      c.up = step < 4;
      chords.push_back(c);
      x += 3.2 * sp;
    }
    // Chords with seconds, both directions.
    for (const std::vector<double>& steps : std::vector<std::vector<double>>{{1, 2}, {5, 6, 8}, {-3, -2, 0}, {9, 10}}) {
      ChordSpec c;
      c.x = x;
      c.steps = steps;
      c.up = steps[0] < 4;
      chords.push_back(c);
      x += 4 * sp;
    }
    const int width = int(x + 200);
    cant::pages::PageSpec spec = SmallPage(width, int(40 * sp + 200));
    spec.staves.push_back(MakeStave(18 * sp, 100, width - 100, sp, std::max(1, int(std::lround(sp / 8)))));
    StemPage page(spec, chords);
    const std::vector<Found> found = Recognise(page, 1);
    // Every head once, at its step, with its direction.
    std::map<std::pair<int, int>, int> seen;  // (step, truth head index)
    int matched = 0, wrong = 0;
    std::vector<bool> used(found.size(), false);
    for (size_t h = 0; h < page.truth.heads.size(); ++h) {
      const auto& head = page.truth.heads[h];
      const int step = 128 + int(std::lround(head.step));
      const bool up = page.truth.stems[size_t(head.stem)].up;
      int hits = 0;
      for (size_t f = 0; f < found.size(); ++f) {
        if (std::abs(found[f].x - head.box.CentreX()) > head.box.Width() / 2 || found[f].step != step) continue;
        ++hits;
        used[f] = true;
        if (found[f].up != up) ++wrong;
      }
      EXPECT_EQ(hits, 1) << "s=" << sp << " head at step " << step << " x " << head.box.CentreX();
      matched += hits == 1;
    }
    const int extra = int(std::count(used.begin(), used.end(), false));
    EXPECT_EQ(wrong, 0) << "s=" << sp;
    EXPECT_EQ(extra, 0) << "s=" << sp;
    std::printf("[ figures  ] ledger ladder s=%g: %d of %zu heads once at their step, %d wrong direction, %d other notes\n",
                sp, matched, page.truth.heads.size(), wrong, extra);
  }
}

}  // namespace
}  // namespace cant::recog::test
