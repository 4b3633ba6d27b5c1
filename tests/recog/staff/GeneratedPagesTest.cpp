// Both algorithms on generated pages with exact ground truth: staves with clefs, notes,
// rests and barlines of every style; stave count, spacing and line rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "StaffTestPage.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog::test {
namespace {

using namespace cant::pages;

TEST(GeneratedPages, StavesAndLinesMatchTheTruth) {
  std::string err;
  auto font = MusicFont::Load(DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
  ASSERT_TRUE(font) << err << " (scripts/deps puts the music font into the build tree)";
  // Seed 4 draws a very wide bar; seed 8 tilts its staves.
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    const PageSpec spec = RandomPageSpec(seed, 300);
    auto page = GeneratePage(spec, *font, &err);
    ASSERT_TRUE(page) << err;
    const PageGeometry& g = page->truth;
    for (const bool tracking : {false, true}) {
      const StaffResult r = DetectStaves(page->bitmap, 300, tracking);
      std::printf("seed %u %-9s staves %d/%zu\n", seed, tracking ? "tracking" : "project", r.Count(), g.staves.size());
      std::string truth;
      for (const StaveTruth& t : g.staves)
        truth += std::to_string(int(t.left)) + ".." + std::to_string(int(t.right)) + " y " + std::to_string(int(t.lines[0].y_left)) + "\n";
      ASSERT_EQ(r.Count(), static_cast<int>(g.staves.size())) << "seed " << seed << " " << tracking << "\n" << Describe(r) << truth;
      // Line rows within 2 px at the samples inside the truth's extent; a few staves may
      // come out with lines lost to symbols lying on them.
      int checked = 0, ok = 0, staves = 0;
      for (int i = 0; i < r.Count(); ++i) {
        const StaveTruth& t = g.staves[static_cast<size_t>(i)];
        const bool complete = r[i].samples[0].lineCount == static_cast<int>(t.lines.size());
        staves += complete && std::fabs(r[i].lineSpacing - t.spacing) <= 1.0;
        for (int k = 0; complete && k < r[i].sampleCount; ++k) {
          const CStaveLineSet& set = r[i].samples[k];
          if (set.x < t.left || set.x > t.right) continue;
          for (int l = 0; l < set.lineCount; ++l) {
            ++checked;
            ok += std::fabs(set.lineY[l] + 0.5 - t.LineY(static_cast<size_t>(l), set.x)) <= 2.0;
          }
        }
      }
      std::printf("seed %u %-9s complete staves with spacing +-1: %d/%d, line rows +-2: %d/%d\n", seed,
                  tracking ? "tracking" : "project", staves, r.Count(), ok, checked);
      // Projection completes every stave; tracking may keep one stave of a page with four
      // lines when the fifth is broken by symbols into pieces that reach neither stave end.
      if (!tracking) {
        EXPECT_EQ(staves, r.Count()) << "seed " << seed << "\n" << Describe(r);
      } else {
        EXPECT_GE(staves + 1, r.Count()) << "seed " << seed << "\n" << Describe(r);
      }
      EXPECT_GE(ok * 100, checked * 95) << "seed " << seed << " " << tracking << "\n" << Describe(r);
    }
  }
}

}  // namespace
}  // namespace cant::recog::test
