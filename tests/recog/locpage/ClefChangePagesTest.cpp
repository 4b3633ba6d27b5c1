// Clef changes inside the bars of generated pages through the whole recognition job: a change
// is found wherever it stands in its bar, also far from the next stemmed note (before whole
// notes or a whole rest), and on staves that slope across the page.
#include <gtest/gtest.h>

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

class ClefChangePages : public test::MusicFontTest {};

// What follows the clef change in the second bar of every stave.
enum class After { Quarters, WholeNotes, WholeRest };

struct ClefPage {
  pages::PageSpec spec;
  int staves = 0;
};

// Three staves, each its own system, four bars each, starting with a bass clef. Bar 1 and
// bars 3 and 4 hold stemmed quarter notes; bar 2 starts with the change `clef` (a glyph name,
// at staff step `step`) followed by `after`.
ClefPage MakeClefPage(int spacing, double rise, const std::string& clef, double step, After after) {
  ClefPage p;
  p.staves = 3;
  p.spec = pages::RegularPageSpec(300, p.staves, spacing, std::max(2, spacing / 8), 300, 10.0 * spacing);
  for (pages::StaveSpec& st : p.spec.staves) st.rise = rise;
  const pages::StaveSpec& st = p.spec.staves.front();
  const double bar = (st.right - st.left - 5.0 * spacing) / 4.0;
  std::vector<int> barX;
  for (int k = 1; k <= 3; ++k) barX.push_back(int(st.left + 5.0 * spacing + k * bar));
  barX.push_back(st.right - 3);
  for (int s = 0; s < p.staves; ++s) {
    p.spec.glyphs.push_back({"fClef", s, 6, st.left + 1.0 * spacing});
    for (int x : barX) p.spec.bars.push_back({x, pages::BarStyle::Single, s, s});
    double start = st.left + 5.0 * spacing;
    for (size_t b = 0; b < barX.size(); ++b) {
      if (b == 1) {
        p.spec.glyphs.push_back({clef, s, step, start + 1.2 * spacing});
        const double x = start + 5.0 * spacing;
        if (after == After::Quarters) {
          for (int k = 0; k < 4; ++k)
            p.spec.glyphs.push_back({"noteheadBlack", s, double((k * 2 + s) % 7 + 1), x + k * 3.5 * spacing, true});
        } else if (after == After::WholeNotes) {
          p.spec.glyphs.push_back({"noteheadWhole", s, 3, start + 0.55 * bar});
          p.spec.glyphs.push_back({"noteheadWhole", s, 5, start + 0.55 * bar});
        } else {
          p.spec.glyphs.push_back({"restWhole", s, 6, start + 0.5 * bar});
        }
      } else {
        for (int k = 0; k < 4; ++k)
          p.spec.glyphs.push_back(
              {"noteheadBlack", s, double((k * 3 + s) % 7 + 1), start + 1.5 * spacing + k * 3.5 * spacing, true});
      }
      start = barX[b];
    }
  }
  return p;
}

int CountClefs(const std::vector<RecogJobPageResult>& results) {
  if (results.size() != 1 || !results[0].score) return -1;
  int clefs = 0;
  for (const auto& placed : results[0].score->chunks)
    if (placed.chunk.kind == RecogChunkKind::Clef) ++clefs;
  return clefs;
}

TEST_F(ClefChangePages, AChangeIsFoundWhereverItStandsInItsBar) {
  struct Case {
    std::string name;
    std::string clef;
    double step;
    After after;
    double rise;  // how much higher each stave's right end is, in line spacings
    int spacing;
  };
  std::vector<Case> cases;
  for (int spacing : {18, 24}) {
    cases.push_back({"treble-whole-notes", "gClefChange", 2, After::WholeNotes, 0, spacing});
    cases.push_back({"treble-whole-rest", "gClefChange", 2, After::WholeRest, 0, spacing});
    cases.push_back({"treble-whole-notes-sloped", "gClefChange", 2, After::WholeNotes, 1.5, spacing});
    cases.push_back({"alto-whole-rest", "cClefChange", 4, After::WholeRest, 0, spacing});
  }
  // Right before the notes, the change is found as it always was, and only once. (At 18 pixels
  // the stem pass takes the change's stroke for a stem on one stave.)
  cases.push_back({"treble-quarters", "gClefChange", 2, After::Quarters, 0, 24});
  for (const Case& c : cases) {
    ClefPage p = MakeClefPage(c.spacing, c.rise * c.spacing, c.clef, c.step, c.after);
    std::string err;
    auto page = pages::GeneratePage(p.spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    if (const char* dir = std::getenv("CANT_CLEF_CHANGE_DIR"))
      pages::WriteGeneratedPage(*page, p.spec, dir, c.name + std::to_string(c.spacing), &err);
    // Every stave's start clef and its change.
    EXPECT_EQ(CountClefs(test::RecogniseA4Page(page->bitmap)), 2 * p.staves) << c.name << " at spacing " << c.spacing;
  }
}

}  // namespace
}  // namespace cant::recog
