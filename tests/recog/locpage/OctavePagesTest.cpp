// Octave lines drawn on a page with the music font's 8 at their left end, read by the page's
// own rectangle text reader.
#include <gtest/gtest.h>

#include <vector>

#include "InkPage.h"
#include "MusicFontTest.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocArchesReaders.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog {
namespace {

using OctavePages = test::MusicFontTest;

TEST_F(OctavePages, ADashedLineAfterAnEightAboveAStaveIsAnOctaveLine) {
  for (int s : {16, 20}) {
    pages::PageBitmap page(1600, 700);
    RecogStaveTable table;
    const int top = 400;
    test::AddStave(table, 100, 1500, top, s, false);
    for (int j = 0; j < 5; ++j) page.FillRect(100, top + j * s, 1500, top + j * s + 2);
    // The 8, then dashes along its middle and, just after the last, a hook down.
    const auto eight = font_->Draw(page, "timeSig8", 3 * s, 300, top - 2 * s);
    ASSERT_TRUE(eight);
    const int y = static_cast<int>((eight->top + eight->bottom) / 2);
    int x = static_cast<int>(eight->right) + s / 2;
    for (int k = 0; k < 20; ++k, x += s) page.FillRect(x, y, x + s / 2, y + 2);
    page.FillRect(x - s / 2 + 2, y, x - s / 2 + 4, y + s);
    test::InkPage ink(page.Width(), page.Height());
    for (int r = 0; r < page.Height(); ++r)
      for (int c = 0; c < page.Width(); ++c)
        if (page.Black(c, r)) ink.Box(c, r, c, r);
    CLocPage loc(&ink.Encode(), &table, page.Width(), page.Height());
    const RecogBitmapView view{ink.bits.data(), page.Width(), page.Height(), ink.format.stride, 11811, 11811};
    loc.OctaveLines().SetTextReader(MakeRectTextReader(view));
    loc.RunOctaveLines(table);
    ASSERT_EQ(loc.OctaveLines().Lines().size(), 1u) << "spacing " << s;
    const CLocOctaveLine& line = loc.OctaveLines().Lines()[0];
    EXPECT_EQ(line.kind, 1);
    EXPECT_EQ(line.stave, 0);
    EXPECT_LE(line.box.left, static_cast<int>(eight->right));
    EXPECT_TRUE(loc.MeetsListedRect(CRect(x - 3 * s, y - 2, x - 2 * s, y + 2)));
  }
}

}  // namespace
}  // namespace cant::recog
