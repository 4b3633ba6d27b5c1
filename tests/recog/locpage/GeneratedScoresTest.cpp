// Generated pages through staff detection (or the generator's own staves), the barline stage,
// the score builder's systems and measures and the system barline pass: systems, staves per
// system and bars per system against the generator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "FakeScoreTarget.h"
#include "recog/barlines/PageScoring.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"
#ifdef CANT_HAVE_RECOG_STAFF
#include "recog/staff/StaffDetection.h"
#endif

namespace cant::recog {
namespace {

struct Tally {
  int pages = 0, systems = 0, systemsRight = 0, stavesRight = 0, barsExact = 0;
};

// Bars of each truth system: one more than the barlines well inside the staves' ends.
std::vector<int> TruthBars(const pages::PageGeometry& g) {
  std::vector<int> bars;
  for (const auto& sys : g.systems) {
    // A barline's middle is that of all its strokes: the bare stave past a final barline's
    // thick stroke is no bar after it unless it is half a stave height long.
    std::map<int, std::pair<double, double>> groups;  // group -> its strokes' left and right
    const pages::StaveTruth& st = g.staves[static_cast<size_t>(sys.front())];
    const double half = 2 * st.spacing;
    for (const auto& b : g.barlines) {
      if (b.first_stave < sys.front() || b.first_stave > sys.back()) continue;
      auto [it, fresh] = groups.try_emplace(b.group, b.box.left, b.box.right);
      if (!fresh) it->second = {std::min(it->second.first, b.box.left), std::max(it->second.second, b.box.right)};
    }
    int inside = 0;
    for (const auto& [group, ends] : groups) {
      const double x = (ends.first + ends.second) / 2;
      inside += x > st.left + half && x < st.right - half;
    }
    bars.push_back(1 + inside);
  }
  return bars;
}

class GeneratedScores : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    auto f = pages::MusicFont::Load(pages::DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
    ASSERT_TRUE(f) << err << " (scripts/deps puts the music font into the build tree)";
    font_ = std::move(*f);
  }

  // Runs one page; adds its figures to `tally`.
  void RunPage(const pages::PageSpec& spec, IRecogStaffDetection* detection, Tally& tally) {
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    std::unique_ptr<test::BarlinePage> p;
    test::Evaluate(page->bitmap, spec.dpi, page->truth, p, detection);
    ASSERT_TRUE(p && p->context && p->context->staveTable);
    CRecogPageContext& ctx = *p->context;

    test::FakeScoreTarget score;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder(score, ids);
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, spec.dpi);
    builder.BuildMeasures(*ctx.staveTable);
    CLocMgrBarline barlines(nullptr);
    CRecogSystemBarlines pass(spec.dpi);
    pass.GroupSystems(*ctx.staveTable, *ctx.barlineTable, builder, barlines);
    barlines.CommitAll(builder, 0);

    const pages::PageGeometry& g = page->truth;
    const std::vector<int> truthBars = TruthBars(g);
    if (std::getenv("LOCPAGE_SYSTEMS")) {  // lists truth and found stave counts and bars per system
      std::printf("truth:");
      for (size_t k = 0; k < g.systems.size(); ++k) std::printf(" %zu/%d", g.systems[k].size(), truthBars[k]);
      std::printf("\nfound:");
      for (int k = 0; k < builder.GetSystemCount(); ++k)
        std::printf(" %d/%d", builder.Systems()->System(k).StaveCount(), builder.GetSystemBarCount(k));
      std::printf("\n");
    }
    ++tally.pages;
    tally.systems += static_cast<int>(g.systems.size());
    if (builder.GetSystemCount() == static_cast<int>(g.systems.size())) {
      ++tally.systemsRight;
      bool staves = true;
      for (int k = 0; k < builder.GetSystemCount(); ++k) {
        staves = staves && builder.Systems()->System(k).StaveCount() == static_cast<int>(g.systems[static_cast<size_t>(k)].size());
        if (builder.GetSystemBarCount(k) == truthBars[static_cast<size_t>(k)]) ++tally.barsExact;
      }
      if (staves) ++tally.stavesRight;
    }
  }
  std::optional<pages::MusicFont> font_;
};

void Report(const char* name, const Tally& t) {
  std::printf("%s: %d pages, systems right on %d, staves per system right on %d, bars exact on %d of %d systems\n",
              name, t.pages, t.systemsRight, t.stavesRight, t.barsExact, t.systems);
}

TEST_F(GeneratedScores, SystemsStavesAndBarsFromTheGeneratorsStaves) {
  Tally t;
  for (uint32_t seed = 1; seed <= 12; ++seed) RunPage(pages::RandomPageSpec(seed, 300), nullptr, t);
  Report("generator staves", t);
  EXPECT_EQ(t.systemsRight, t.pages);
  EXPECT_EQ(t.stavesRight, t.pages);
  EXPECT_GE(t.barsExact * 100, t.systems * 85);
}

#ifdef CANT_HAVE_RECOG_STAFF
class TrackedStaves : public IRecogStaffDetection {
 public:
  int DetectStaves(CRecogPageContext& context) override { return DetectStavesByTracking(context, &BarlineStrokeTest()) ? 1 : 0; }
};
class ProjectedStaves : public IRecogStaffDetection {
 public:
  int DetectStaves(CRecogPageContext& context) override {
    return DetectStavesByProjection(context, &BarlineStrokeTest()) ? 1 : 0;
  }
};

TEST_F(GeneratedScores, SystemsStavesAndBarsAfterStaffDetection) {
  TrackedStaves tracked;
  ProjectedStaves projected;
  for (IRecogStaffDetection* d : std::initializer_list<IRecogStaffDetection*>{&projected, &tracked}) {
    Tally t;
    for (uint32_t seed = 1; seed <= 12; ++seed) RunPage(pages::RandomPageSpec(seed, 300), d, t);
    Report(d == &tracked ? "tracking" : "projection", t);
    // Floors of what the detectors give today (systems split where staff detection does not
    // join two staves; bars off where a stem passes for a barline stroke or one is missed).
    EXPECT_GE(t.systemsRight, t.pages - 2);
    EXPECT_GE(t.stavesRight, t.pages - 2);
    EXPECT_GE(t.barsExact * 100, t.systems * (d == &tracked ? 50 : 70));
  }
}
#endif

}  // namespace
}  // namespace cant::recog
