// Barlines that the barline detection loses under a dynamics mark come back from their
// strokes through the stem pass, and one crossed by a slur stays; arpeggio lines and brackets
// standing before chords never become barlines. Pages through the whole recognition job.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

class StemBarlinePages : public test::MusicFontTest {};

// A slur of thickness `t` from (x0, y0) to (x1, y0), its middle `rise` pixels higher.
void DrawSlur(pages::PageBitmap& page, int x0, int x1, int y0, double rise, int t) {
  const double half = (x1 - x0) / 2.0, mid = (x0 + x1) / 2.0;
  for (int x = x0; x <= x1; ++x) {
    const double u = (x - mid) / half;
    const int y = static_cast<int>(std::lround(y0 - rise * (1 - u * u)));
    const int thick = std::max(1, static_cast<int>(std::lround(t * (1 - 0.6 * u * u))));
    page.FillRect(x, y, x + 1, y + thick);
  }
}

// Bars of quarter notes on each stave of a page; the barline between the second and third
// bar carries the given overlay.
struct BarPage {
  pages::PageSpec spec;
  std::vector<int> barX;  // barlines of each stave, the system's end included
  int spacing = 20;
};

BarPage MakeBarPage(int staves, int spacing) {
  BarPage p;
  p.spacing = spacing;
  p.spec = pages::RegularPageSpec(300, staves, spacing, std::max(2, spacing / 8), 300, 10.0 * spacing);
  const pages::StaveSpec& st = p.spec.staves.front();
  const double bar = 16.0 * spacing;
  for (double x = st.left + 4.0 * spacing + bar; x < st.right - spacing; x += bar) p.barX.push_back(int(x));
  p.barX.push_back(st.right - 3);
  for (int s = 0; s < staves; ++s) {
    p.spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
    for (int x : p.barX) p.spec.bars.push_back({x, pages::BarStyle::Single, s, s});
    double start = st.left + 4.0 * spacing;
    for (int x : p.barX) {
      for (int k = 0; k < 4; ++k) {
        const int step = (k * 3 + s) % 7 + 1;
        p.spec.glyphs.push_back({"noteheadBlack", s, double(step), start + 1.5 * spacing + k * 3.5 * spacing, true});
      }
      start = x;
    }
  }
  return p;
}

int BarColumns(const std::vector<RecogJobPageResult>& results) {
  if (results.size() != 1 || !results[0].score) return -1;
  return static_cast<int>(results[0].score->columns.size());
}

TEST_F(StemBarlinePages, ABarlineUnderASlurOrADynamicsMarkComesBack) {
  struct Case {
    std::string name;
    int overlay;  // 0 none, 1 slur through the stave, 2 forte over the barline
  };
  // The detection alone loses the barline under the forte (a bar fewer on every stave).
  const std::vector<Case> cases = {{"clean", 0}, {"slur", 1}, {"forte", 2}};
  for (int spacing : {18, 24}) {
    for (const Case& c : cases) {
      BarPage p = MakeBarPage(3, spacing);
      const int at = p.barX[1];
      if (c.overlay == 2)
        for (int s = 0; s < 3; ++s) p.spec.glyphs.push_back({"dynamicForte", s, 3, at - 0.6 * spacing});
      std::string err;
      auto page = pages::GeneratePage(p.spec, *font_, &err);
      ASSERT_TRUE(page) << err;
      if (c.overlay == 1)
        for (int s = 0; s < 3; ++s) {
          const pages::StaveSpec& st = p.spec.staves[size_t(s)];
          DrawSlur(page->bitmap, at - 5 * spacing, at + 5 * spacing, int(st.top + 3 * spacing), 2.5 * spacing,
                   std::max(3, spacing / 5));
        }
      if (const char* dir = std::getenv("CANT_STEM_BARLINE_DIR"))
        pages::WriteGeneratedPage(*page, p.spec, dir, c.name + std::to_string(spacing), &err);
      const int expected = 3 * static_cast<int>(p.barX.size());
      EXPECT_EQ(BarColumns(test::RecogniseA4Page(page->bitmap)), expected) << c.name << " at spacing " << spacing;
    }
  }
}

// Four wavy arpeggios and two brackets stand before chords whose stems run through the
// stave: the page keeps its three bars.
TEST(StemBarlineArpeggios, NoArpeggioLineOrBracketBecomesABarline) {
  test::RecognisedPage page = test::RecogniseEngravedPage("lp-32d-Arpeggio-p1");
  ASSERT_TRUE(page.record);
  EXPECT_EQ(BarColumns(page.results), 3);
}

}  // namespace
}  // namespace cant::recog
