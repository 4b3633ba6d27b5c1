// Flags counted on generated pages of flagged notes: one to four flags on up and down stems
// at three spacings, through the whole stem pass.
#include <gtest/gtest.h>

#include <cmath>

#include "StemPageFixture.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemFlags.h"
#include "recog/stem/StemPass.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

struct FlagCounts {
  int stems = 0, exact = 0, found = 0;
  double worstMiddle = 0;  // in spacings
};

FlagCounts RunFlags(double sp, bool trained) {
  std::vector<ChordSpec> chords;
  const int perStave = 16;
  const int staves = 2;
  for (int st = 0; st < staves; ++st)
    for (int k = 0; k < perStave; ++k) {
      ChordSpec c;
      c.stave = st;
      c.x = 200 + k * 5.0 * sp;
      c.flags = 1 + k % 4;
      c.up = (k / 4) % 2 == 0;
      c.steps = {double(c.up ? (k % 3) : 6 + k % 3)};
      c.length = 3.5 + 0.75 * (c.flags - 1);
      chords.push_back(c);
    }
  const int width = int(200 + perStave * 5.0 * sp + 200);
  cant::pages::PageSpec spec = SmallPage(width, int(200 + staves * 16 * sp + 200));
  for (int st = 0; st < staves; ++st)
    spec.staves.push_back(MakeStave(200 + 6 * sp + st * 16 * sp, 100, width - 100, sp, std::max(1, int(std::lround(sp / 8)))));
  StemPage page(spec, chords);
  std::unique_ptr<TrainedNets> engine;
  if (trained) {
    engine = std::make_unique<TrainedNets>(page.page.generated.bitmap);
    page.ctx.nets = &engine->nets;
  }
  CStemPass pass(page.ctx, page.page.ctx.staveTable);
  FlagCounts out;
  for (int i = 0; i < staves; ++i) {
    auto st = RunStaveStemPass(pass, page, i, staves);
    for (const auto& t : page.truth.stems) {
      if (t.stave != i) continue;
      ++out.stems;
      for (int k = 0; k < st->stemCount; ++k) {
        const CLocStem& stem = st->stems[k];
        if (stem.noteCount == 0 || std::abs((stem.stemRect.left + stem.stemRect.right) / 2.0 - t.box.CentreX()) > 3)
          continue;
        ++out.found;
        {
          // The box the finder traces (before the caller pins it to the stem end) places the
          // net's square: its middle follows the middle of all the flags' ink.
          CRect box;
          FindFlags(page.ctx, stem.stemRect, !stem.stemDown, box, st->params);
          const double off = std::abs((box.top + box.bottom) / 2.0 - (t.flag_box.top + t.flag_box.bottom) / 2.0);
          out.worstMiddle = std::max(out.worstMiddle, off / sp);
        }
        if (stem.flagCount == t.flags) ++out.exact;
        else
          std::printf("[ miss     ] s=%g %s stem at x=%d: %d flags counted %d\n", sp, t.up ? "up" : "down",
                      stem.stemRect.left, t.flags, stem.flagCount);
        break;
      }
    }
  }
  return out;
}

TEST(FlagQuality, OneToFourFlagsWithTheOracle) {
  for (const double sp : {16.0, 20.0, 25.0}) {
    const FlagCounts c = RunFlags(sp, false);
    std::printf("[ figures  ] flags s=%g (oracle net): %d of %d stems counted exactly (%d found)\n", sp, c.exact,
                c.stems, c.found);
    EXPECT_EQ(c.exact, c.stems) << "s=" << sp;
    // Every flag's stroke is its own lobe: a lobe that swallowed the strokes after it left the
    // box on the far flags, 0.98 s off at four flags on a down stem.
    EXPECT_LE(c.worstMiddle, 0.75) << "s=" << sp;
  }
}

// The trained flag net on the square the finder cuts: side H, centred on the stem and on the
// traced flag box.
TEST(FlagQuality, OneToFourFlagsWithTheTrainedNet) {
  int stems = 0, exact = 0;
  for (const double sp : {16.0, 20.0, 25.0}) {
    const FlagCounts c = RunFlags(sp, true);
    std::printf("[ figures  ] flags s=%g (trained net): %d of %d stems counted exactly (%d found)\n", sp, c.exact,
                c.stems, c.found);
    EXPECT_EQ(c.found, c.stems) << "s=" << sp;
    stems += c.stems;
    exact += c.exact;
  }
  EXPECT_GE(exact * 100, stems * 97) << exact << " of " << stems;
}

}  // namespace
}  // namespace cant::recog::test
