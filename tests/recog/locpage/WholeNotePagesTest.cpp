// Whole notes on ledger lines drawn in the music font on generated staves, through the whole
// recognition job: one to three ledger lines above and below the stave, on the lines and in
// the spaces, alone and in chords; each found must reach the page score at its staff step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

class WholeNotePages : public test::MusicFontTest {};

struct Head {
  int stave, step;
  double x;  // the glyph's origin
};

TEST_F(WholeNotePages, WholeNotesOnLedgerLinesAboveAndBelowAreFoundWithTheirSteps) {
  // Chords and single notes, staff steps from the bottom line (8 the top line): one to three
  // ledger lines above (10, 12, 14) and below (-2, -4, -6), and the spaces beside them.
  const std::vector<std::vector<int>> columns = {{10}, {11}, {12}, {14}, {13}, {-2}, {-3}, {-4},
                                                 {-6}, {-5}, {10, 12}, {-2, -4, -6}, {9, 11, 13}, {-1, -3}};
  int truth = 0, found = 0, right = 0, extra = 0;
  std::string misses;
  for (int spacing : {16, 20, 24}) {
    pages::PageSpec spec = pages::RegularPageSpec(300, 3, spacing, std::max(2, spacing / 8), 300, 12.0 * spacing);
    std::vector<Head> heads;
    for (int s = 0; s < 3; ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
      double x = st.left + 5.0 * spacing;
      for (size_t c = s; c < columns.size() + s && x + 4 * spacing < st.right; ++c) {
        for (int step : columns[c % columns.size()]) {
          spec.glyphs.push_back({"noteheadWhole", s, double(step), x});
          heads.push_back({s, step, x});
        }
        x += 5.0 * spacing;
      }
    }
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].score);
    std::vector<const RecogChunk*> notes;
    for (const auto& p : results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::Note && p.chunk.hasPageRect) notes.push_back(&p.chunk);
    std::vector<bool> used(notes.size(), false);
    for (const Head& h : heads) {
      ++truth;
      const double cx = h.x + 0.85 * spacing;
      const double cy = spec.staves[size_t(h.stave)].top + (8 - h.step) * spacing / 2.0;
      bool matched = false;
      for (size_t i = 0; i < notes.size() && !matched; ++i) {
        const CRect& r = notes[i]->pageRect;
        if (used[i] || std::abs((r.left + r.right) / 2.0 - cx) > spacing || std::abs((r.top + r.bottom) / 2.0 - cy) > spacing / 2.0)
          continue;
        used[i] = matched = true;
        ++found;
        const int step = (notes[i]->pitch & 0xFFFF) - 0x8000;
        if (step == h.step)
          ++right;
        else
          misses += " s" + std::to_string(spacing) + ":" + std::to_string(h.step) + "->" + std::to_string(step);
      }
      if (!matched) misses += " s" + std::to_string(spacing) + ":" + std::to_string(h.step) + " missed";
    }
    for (bool u : used) extra += u ? 0 : 1;
  }
  std::printf("whole notes on ledger lines: %d of %d found, %d at their step, %d notes where none was drawn\n", found,
              truth, right, extra);
  RecordProperty("found", found);
  RecordProperty("right", right);
  // 141 of the 180 at the last measurement (none of them was found before the search along
  // the ledger stacks): at spacing 16 no ledger head is found alone, and the middle heads of
  // the chords {-2, -4, -6} and {9, 11, 13} and the outer head of {-1, -3} are missed at every
  // size. Every head found has its step, and nothing is found where no head was drawn.
  EXPECT_GE(right, 141) << misses;
  EXPECT_EQ(found, right) << misses;
  EXPECT_EQ(extra, 0);
}

}  // namespace
}  // namespace cant::recog
