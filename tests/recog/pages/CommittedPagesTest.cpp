// The committed test pages (tests/data/pages): every page loads, and its ground truth agrees
// with its pixels and with its own page JSON. What staff detection finds on them is checked in
// StaffDetectionPagesTest.cpp.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <set>

#include "recog/pages/PageChecks.h"
#include "support/TestEnv.h"
#include "support/pages/NoteScore.h"
#include "support/pages/PageTruth.h"

namespace fs = std::filesystem;

namespace cant::pages {
namespace {

using test::Listed;
using test::ListedPages;
using test::PagesDir;

TEST(CommittedPages, IndexListsEnoughPagesAndEveryImageOnce) {
  const auto pages = ListedPages();
  std::map<std::string, int> kinds;
  std::set<std::string> images;
  for (const auto& p : pages) {
    ++kinds[p.kind];
    std::string err;
    auto rec = ReadPageRecord((PagesDir() / p.json).string(), (PagesDir() / p.root).string(), &err);
    ASSERT_TRUE(rec) << err;
    EXPECT_TRUE(images.insert(fs::path(rec->image_path).lexically_normal().string()).second) << p.json;
  }
  EXPECT_GE(kinds["engraved"] + kinds["corpus"], 30);
  EXPECT_GE(kinds["degraded"] + kinds["corpus-degraded"], 10);
  EXPECT_GE(kinds["synthetic"], 2);
  // No image lies in the folders without a page JSON that describes it.
  for (const char* sub : {"engraved", "degraded", "synthetic", "corpus/pages", "corpus/degraded"})
    for (const auto& e : fs::directory_iterator(PagesDir() / sub))
      if (e.path().extension() == ".tif") {
        EXPECT_TRUE(images.count(e.path().lexically_normal().string())) << e.path() << " is not listed";
      }
}

class CommittedPage : public ::testing::TestWithParam<Listed> {};

TEST_P(CommittedPage, LoadsAndAgreesWithItsTruth) {
  const Listed& p = GetParam();
  std::string err;
  auto rec = ReadPageRecord((PagesDir() / p.json).string(), (PagesDir() / p.root).string(), &err);
  ASSERT_TRUE(rec) << err;
  auto page = ReadTiffPage(rec->image_path, &err);
  ASSERT_TRUE(page) << err;
  EXPECT_EQ(page->bitmap.Width(), rec->width_px);
  EXPECT_EQ(page->bitmap.Height(), rec->height_px);
  EXPECT_NEAR(page->dpi_x, rec->dpi, 0.01);
  EXPECT_NEAR(page->dpi_y, rec->dpi, 0.01);
  EXPECT_GT(page->bitmap.CountBlack(), 1000);

  // A degraded page points to its clean page, which has the same music.
  QJsonObject music = rec->raw;
  if (rec->format == "corpus-degraded/1") {
    const std::string clean = rec->raw.value("clean_page").toString().toStdString();
    const fs::path inRoot = PagesDir() / p.root / clean, beside = fs::path(rec->json_path).parent_path() / clean;
    const fs::path cleanPath = fs::exists(inRoot) ? inRoot : beside;
    auto c = ReadPageRecord(cleanPath.string(), (PagesDir() / p.root).string(), &err);
    ASSERT_TRUE(c) << err;
    music = c->raw;
    if (rec->raw.contains("systems")) {
      EXPECT_EQ(MeasuresPerSystem(rec->raw), MeasuresPerSystem(c->raw));
    }
    if (rec->geometry && c->geometry) {
      EXPECT_EQ(rec->geometry->staves.size(), c->geometry->staves.size());
      EXPECT_EQ(rec->geometry->barlines.size(), c->geometry->barlines.size());
      EXPECT_EQ(rec->geometry->systems, c->geometry->systems);
    }
  }
  // Every page with music lists the measures of each of its systems, numbered in page order
  // (a measure broken across two systems in both): the evaluator counts a system's bars from
  // this list. A generated page has no music.
  if (rec->raw.value("source").toObject().value("kind").toString() != "synthetic") {
    const std::vector<int> bars = MeasuresPerSystem(music);
    EXPECT_EQ(bars.size(), size_t(music.value("systems").toArray().size()));
    EXPECT_FALSE(bars.empty());
    int last = -1;
    for (const auto& sys : music.value("systems").toArray())
      for (const auto& m : sys.toObject().value("measures").toArray()) {
        const int i = m.toInt(-1);
        if (music.contains("measures")) {
          EXPECT_TRUE(music.value("measures").toArray().contains(i)) << "measure " << i;
        } else {
          EXPECT_TRUE(i == last || i == last + 1) << "measure " << i << " after " << last;
        }
        last = i;
      }
  }

  if (!rec->geometry) return;  // corpus pages engraved by another program carry no geometry
  const PageGeometry& g = *rec->geometry;
  const bool degraded = rec->format == "corpus-degraded/1" || g.origin == "synthetic";
  const double rotation = rec->raw.value("degradation").toObject().value("rotate_degrees_counterclockwise").toDouble(
      rec->raw.value("source").toObject().value("degradation").toObject().value("rotate_degrees_counterclockwise").toDouble());

  // Systems: they partition the staves, top to bottom, and agree with the page JSON.
  ASSERT_FALSE(g.staves.empty());
  std::vector<int> seen(g.staves.size(), 0);
  size_t most = 0;
  for (size_t r = 0; r < g.systems.size(); ++r) {
    most = std::max(most, g.systems[r].size());
    for (int i : g.systems[r]) {
      ++seen[size_t(i)];
      EXPECT_EQ(g.staves[size_t(i)].system, int(r));
    }
    if (r > 0) {
      EXPECT_LT(g.staves[size_t(g.systems[r - 1][0])].LineY(0, 0), g.staves[size_t(g.systems[r][0])].LineY(0, 0));
    }
  }
  for (int s : seen) EXPECT_EQ(s, 1);
  if (rec->system_count >= 0) {
    EXPECT_EQ(int(g.systems.size()), rec->system_count) << "systems of the page JSON";
  }
  if (rec->staves_per_system > 0) {
    EXPECT_EQ(int(most), rec->staves_per_system);
  }

  // Staff lines lie on the ink along their length, centred on it where no symbol crosses.
  // A line may be interrupted where the engraver whites it out (fret numbers on tablature),
  // so the strict rule holds for nearly every line of a page and a looser one for all.
  int lines = 0, strict = 0;
  for (size_t si = 0; si < g.staves.size(); ++si) {
    const StaveTruth& s = g.staves[si];
    for (size_t i = 0; i < s.lines.size(); ++i) {
      SCOPED_TRACE("stave " + std::to_string(si) + " line " + std::to_string(i));
      const auto a = test::CheckStaffLine(page->bitmap, s, i, degraded ? 1.0 : 0.5);
      ASSERT_GT(a.columns, 10);
      ++lines;
      strict += a.on_ink >= a.columns * (degraded ? 90 : 99) / 100;
      EXPECT_GE(a.on_ink, a.columns / 2) << a.on_ink << " of " << a.columns;
      if (a.clean_runs > a.columns / 4) {
        EXPECT_LT(a.centre_err, degraded ? 1.0 : 0.6);
      }
    }
  }
  EXPECT_GE(strict, lines * 9 / 10) << "lines mostly on ink: " << strict << " of " << lines;
  // Barline strokes lie on the ink from top to bottom.
  for (size_t bi = 0; bi < g.barlines.size(); ++bi) {
    const auto& b = g.barlines[bi];
    EXPECT_GE(test::BarlineInkFraction(page->bitmap, b, rotation, degraded ? 1.0 : 0.5), degraded ? 0.9 : 0.99)
        << "barline " << bi << " at x " << b.box.left;
  }
  // Brackets, braces and symbols have ink in their boxes.
  for (const auto& l : g.links)
    EXPECT_GT(page->bitmap.CountBlack(int(l.box.left), int(l.box.top), int(l.box.right), int(l.box.bottom)), 0) << l.kind;
  for (const auto& s : g.symbols) {
    const auto area = std::max(1.0, s.box.Width() * s.box.Height());
    EXPECT_GT(double(page->bitmap.CountBlack(int(s.box.left), int(s.box.top), int(std::ceil(s.box.right)),
                                             int(std::ceil(s.box.bottom)))) / area, 0.1)
        << s.name << " at " << s.box.left << "," << s.box.top;
  }
}

std::string PageName(const ::testing::TestParamInfo<Listed>& info) {
  std::string n = fs::path(info.param.json).stem().string();
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return info.param.kind == "corpus" || info.param.kind == "corpus_degraded" ? "corpus_" + n : n;
}

INSTANTIATE_TEST_SUITE_P(All, CommittedPage, ::testing::ValuesIn(ListedPages()), PageName);

}  // namespace
}  // namespace cant::pages
