// Segno and coda signs drawn from the music font: the committed jump-sign table against the
// blocks its trainer held out, and signs beside a stave found by the jump-sign search.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InkPage.h"
#include "MusicFontTest.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocPage.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"
#include "support/pages/JumpGlyphs.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog {
namespace {

using JumpPages = test::MusicFontTest;

// The drawn page's black pixels as ink, encoded.
CRecogRunLengths& InkOf(const pages::PageBitmap& page, test::InkPage& ink) {
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x)
      if (page.Black(x, y)) ink.Box(x, y, x, y);
  return ink.Encode();
}

// The committed table against the blocks its trainer held out (seed 107).
TEST_F(JumpPages, JumpTableRightOnHeldOutBlocks) {
  int heldOut = 0, right = 0;
  pages::ForEachJumpGlyph(*font_, 107, [&](const pages::PageBitmap& cut, int label, bool held) {
    if (!held) return;
    const CImage glyph = test::GlyphImageOf(cut);
    CJumpGlyphClassifier classifier;
    ++heldOut;
    right += classifier.Classify(glyph) == "CS0"[label] ? 1 : 0;
  });
  EXPECT_GT(heldOut, 150);
  EXPECT_GE(right * 100, heldOut * 95) << right << " of " << heldOut;
}

// A segno, a coda and a common-time sign above a stave of spacing s; each searched for with a
// region at its left edge.
TEST_F(JumpPages, SignsAboveAStaveAreFoundByTheirKind) {
  for (int s : {14, 20}) {
    pages::PageBitmap page(1400, 600);
    RecogStaveTable table;
    test::AddStave(table, 100, 1300, 300, s, false);
    struct Sign {
      const char* name;
      int x;
      char kind;
    };
    const std::vector<Sign> signs = {{"segno", 300, 'S'}, {"coda", 700, 'C'}, {"timeSigCommon", 1100, 0}};
    std::vector<pages::Box> boxes;
    for (const Sign& g : signs) boxes.push_back(*font_->Draw(page, g.name, 4 * s, g.x, 250));
    test::InkPage ink(page.Width(), page.Height());
    CRecogRunLengths& runs = InkOf(page, ink);
    CLocPage loc(&runs, &table, page.Width(), page.Height());
    int x = 0;
    for (size_t k = 0; k < signs.size(); ++k) {
      const pages::Box& b = boxes[k];
      loc.FindJumpSigns(table.staves[0], CRect(static_cast<int>(b.left), 150, static_cast<int>(b.right), 300), x, 0);
    }
    std::vector<char> found;
    for (int i = 0; i < loc.jumps.GetCount(); ++i)
      found.push_back(static_cast<char>(static_cast<const CLocMgr::TValueItem*>(loc.jumps.GetItem(i))->value));
    EXPECT_EQ(found, (std::vector<char>{'S', 'C'})) << "spacing " << s;
  }
}

// A coda beside the stave's start, where a system's bracket curls, is no sign: its middle
// must stand a spacing or more right of the stave's left end (100 here).
TEST_F(JumpPages, ASignBesideTheStavesStartIsNone) {
  const int s = 20;
  int none = 0, signs = 0;
  for (const int x : {0, 30, 140}) {
    pages::PageBitmap page(1400, 600);
    RecogStaveTable table;
    test::AddStave(table, 100, 1300, 300, s, false);
    const pages::Box b = *font_->Draw(page, "coda", 4 * s, x, 250);
    test::InkPage ink(page.Width(), page.Height());
    CRecogRunLengths& runs = InkOf(page, ink);
    CLocPage loc(&runs, &table, page.Width(), page.Height());
    int running = 0;
    loc.FindJumpSigns(table.staves[0], CRect(static_cast<int>(b.left), 150, static_cast<int>(b.right), 300), running, 0);
    const bool over = (b.left + b.right) / 2 >= 100 + s;
    (over ? signs : none) += 1;
    EXPECT_EQ(loc.jumps.GetCount(), over ? 1 : 0) << "coda from " << b.left << " to " << b.right;
  }
  EXPECT_EQ(none, 2);
  EXPECT_EQ(signs, 1);
}

}  // namespace
}  // namespace cant::recog
