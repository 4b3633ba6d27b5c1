// The barline stage on pages of the synthetic page generator: brackets, braces, repeats and
// varied systems, with the generator's ground truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "recog/barlines/PageScoring.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

using test::BarlinePage;
using test::Evaluate;
using test::Score;

class GeneratedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    auto f = pages::MusicFont::Load(pages::DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
    ASSERT_TRUE(f) << err << " (scripts/deps puts the music font into the build tree)";
    font_ = std::move(*f);
  }
  pages::GeneratedPage Make(const pages::PageSpec& spec) {
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    EXPECT_TRUE(page) << err;
    return page ? std::move(*page) : pages::GeneratedPage{};
  }
  std::optional<pages::MusicFont> font_;
};

// Two systems: a braced piano pair, then four bracketed staves; barlines of every style.
pages::PageSpec LinkedSystems() {
  pages::PageSpec spec = pages::RegularPageSpec(300, 6, 20, 3, 250, 160);
  spec.systems = {{0, 1}, {2, 3, 4, 5}};
  spec.links = {{pages::LinkSpec::Brace, 0, 1}, {pages::LinkSpec::Bracket, 2, 5}};
  const int left = spec.staves[0].left, right = spec.staves[0].right;
  for (auto [a, b] : {std::pair{0, 1}, std::pair{2, 5}}) {
    spec.bars.push_back({left, pages::BarStyle::Single, a, b});
    spec.bars.push_back({700, pages::BarStyle::RepeatStart, a, b});
    spec.bars.push_back({1100, pages::BarStyle::Single, a, b});
    spec.bars.push_back({1500, pages::BarStyle::RepeatEnd, a, b});
    spec.bars.push_back({right - 18, pages::BarStyle::Final, a, b});
  }
  return spec;
}

TEST_F(GeneratedPages, BracesCurvedBracketsStraightRepeatsMarked) {
  const pages::PageSpec spec = LinkedSystems();
  const pages::GeneratedPage page = Make(spec);
  std::unique_ptr<BarlinePage> p;
  const Score sc = Evaluate(page.bitmap, spec.dpi, page.truth, p);
  ASSERT_TRUE(p);
  EXPECT_EQ(sc.matched, sc.truth);
  EXPECT_EQ(sc.found, sc.truth);
  EXPECT_EQ(sc.repeatsFound, sc.repeats);
  EXPECT_EQ(sc.repeatMarks, sc.repeats);
  // The brace: curved at both starts and in the gap, no straight link.
  EXPECT_EQ(p->Record(0).barlineWord5, 4);
  EXPECT_EQ(p->Record(1).barlineWord5, 8);
  // The bracket: straight links from stave 2 to stave 5, none to the pair above.
  EXPECT_EQ(p->Record(2).barlineWord3, 4);
  EXPECT_EQ(p->Record(3).barlineWord3, 12);
  EXPECT_EQ(p->Record(4).barlineWord3, 12);
  EXPECT_EQ(p->Record(5).barlineWord3, 8);
  EXPECT_EQ(p->Record(1).barlineWord3 & 4, 0);
  for (int s = 2; s < 6; ++s) EXPECT_EQ(p->Record(s).barlineWord5, 0) << s;
  // Every stroke is thin or thick, the same on every stave of a system.
  for (int s = 0; s < 6; ++s) {
    const int first = s < 2 ? 0 : 2;
    ASSERT_EQ(p->Bars(s).Count(), p->Bars(first).Count()) << s;
    for (int k = 1; k <= p->Bars(s).EntryCount(); ++k) {
      const int kind = p->Bars(s).Entry(k).kind & ~16;
      EXPECT_TRUE(kind == 2 || kind == 4) << s << " " << k << " " << kind;
      EXPECT_EQ(kind, p->Bars(first).Entry(k).kind & ~16) << s << " " << k;
    }
  }
}

TEST_F(GeneratedPages, VariedPagesPrecisionAndRecall) {
  Score total;
  for (uint32_t seed : {3u, 5u, 8u, 11u, 21u, 34u}) {
    for (int dpi : {300, 200}) {
      const pages::PageSpec spec = pages::RandomPageSpec(seed, dpi);
      const pages::GeneratedPage page = Make(spec);
      std::unique_ptr<BarlinePage> p;
      const Score sc = Evaluate(page.bitmap, spec.dpi, page.truth, p);
      std::printf("synthetic seed %u @%d: strokes %d found %d matched %d; repeats %d found %d marks %d\n", seed, dpi,
                  sc.truth, sc.found, sc.matched, sc.repeats, sc.repeatsFound, sc.repeatMarks);
      total.Add(sc);
    }
  }
  std::printf("synthetic total: precision %.3f recall %.3f, repeat recall %.3f\n", total.Precision(), total.Recall(),
              total.repeats ? double(total.repeatsFound) / total.repeats : 1.0);
  RecordProperty("precision", std::to_string(total.Precision()));
  RecordProperty("recall", std::to_string(total.Recall()));
  // Measured 0.938 / 1.000. The extra strokes are stems as tall as the stave whose head sits
  // on the top line with a white row right above it, and C clefs whose bar stands exactly
  // half a space after the stave's start: the per-stave test takes both for barlines.
  EXPECT_GE(total.Precision(), 0.92);
  EXPECT_GE(total.Recall(), 0.98);
}

}  // namespace
}  // namespace cant::recog
