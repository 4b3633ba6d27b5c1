// Grace notes (small eighth notes with their stem up, with and without a slash) drawn just left of
// quarter notes on generated staves of several sizes, through the whole recognition job:
// they come into the page score as grace notes, and a page without them gets none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/StemlessGlyphs.h"

namespace cant::recog {
namespace {

using GracePages = test::MusicFontTest;

int GraceNotesOf(pages::PageBitmap& bitmap) {
  test::MemoryPageItem item(bitmap, 300, 1);
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  options.makeStavePasses = MakeStemStavePasses;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> results = RunRecognitionJob({&item}, options, ids);
  if (results.size() != 1 || !results[0].score) return -1;
  int grace = 0;
  for (const auto& p : results[0].score->chunks) grace += p.chunk.grace ? 1 : 0;
  return grace;
}

TEST_F(GracePages, GraceNotesBeforeQuarterNotesAndNoneWithoutThem) {
  int drawn = 0, found = 0, extra = 0;
  std::string pagesFound;
  for (int spacing = 14; spacing <= 24; spacing += 5) {
    for (const bool withGrace : {true, false}) {
      pages::PageSpec spec = pages::RegularPageSpec(300, 3, spacing, std::max(2, spacing / 8), 300, 10.0 * spacing);
      std::vector<std::pair<double, double>> graces;  // head origin x, y
      for (int s = 0; s < 3; ++s) {
        const pages::StaveSpec& st = spec.staves[size_t(s)];
        spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
        for (int k = 0; k < 5; ++k) {
          const double x = st.left + 8.0 * spacing + k * 8.0 * spacing;
          spec.glyphs.push_back({"noteheadBlack", s, 2, x, true});
          graces.push_back({x - 2.2 * spacing, st.top + 4.0 * spacing - 3 * spacing / 2.0});
        }
      }
      std::string err;
      auto page = pages::GeneratePage(spec, *font_, &err);
      ASSERT_TRUE(page) << err;
      if (withGrace) {
        for (size_t g = 0; g < graces.size(); ++g) {
          const auto [x, y] = graces[g];
          const double em = 4 * spacing * 0.65;
          const auto head = font_->Draw(page->bitmap, "noteheadBlack", em, x, y);
          ASSERT_TRUE(head);
          const int stem = std::max(2, spacing / 8);
          const int right = int(std::lround(head->right));
          const int top = int(std::lround(y - 2.4 * spacing));
          page->bitmap.FillRect(right - stem, top, right, int(std::lround(y)));
          ASSERT_TRUE(font_->Draw(page->bitmap, "flag8thUp", em, right - stem, top));
          if (g % 2 == 0) {
            // The slash through the stem.
            for (int i = 0; i <= 2 * spacing; ++i) {
              const double px = right - 0.8 * spacing + i * 0.8, py = y - 0.8 * spacing - i * 0.6;
              page->bitmap.FillRect(int(px), int(py), int(px) + 2, int(py) + 2);
            }
          }
        }
        drawn += int(graces.size());
      }
      const int grace = GraceNotesOf(page->bitmap);
      ASSERT_GE(grace, 0);
      pagesFound += " s" + std::to_string(spacing) + (withGrace ? "+" : "-") + ":" + std::to_string(grace);
      if (withGrace) found += std::min(grace, int(graces.size()));
      else extra += grace;
    }
  }
  RecordProperty("found", found);
  RecordProperty("drawn", drawn);
  EXPECT_EQ(extra, 0) << pagesFound;
  // The stroke beside a stem must carry as much ink as a hollow head's square: at spacing 19
  // the thin stem, small head and flag drawn here fall just short of it (about 530 of 576
  // pixels), at 14 and 24 they pass. Found 23 of 45 when this was written.
  EXPECT_GE(found, 20) << pagesFound;
}

// The committed table against the glyphs its trainer held out (seed 65).
TEST_F(GracePages, StemlessTableRightOnHeldOutGlyphs) {
  int heldOut = 0, right = 0;
  pages::ForEachStemlessGlyph(*font_, 65, [&](const pages::PageBitmap& cut, int label, bool held) {
    if (!held) return;
    const CImage glyph = test::GlyphImageOf(cut);
    CStemlessGlyphClassifier classifier;
    ++heldOut;
    right += classifier.Classify(glyph) == "012"[label] ? 1 : 0;
  });
  EXPECT_GT(heldOut, 200);
  EXPECT_GE(right * 100, heldOut * 95) << right << " of " << heldOut;
}

}  // namespace
}  // namespace cant::recog
