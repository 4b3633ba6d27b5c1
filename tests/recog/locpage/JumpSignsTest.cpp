// Segno and coda signs: blocks of ink near a stave, tested and classified.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "InkPage.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocPage.h"
#include "recog/text/TextImage.h"

namespace cant::recog {
namespace {

// A page with one stave of spacing 20 (lines at 300 .. 380, not drawn) and the ink the tests
// draw; the classifier answers `answer` and counts its calls.
struct JumpPage : test::InkPage {
  JumpPage() : InkPage(1200, 600) { test::AddStave(t, 100, 1100, 300, 20, false); }
  // A ring of 3-pixel ink around a box, with (stroke) a vertical bar through its middle
  // `over` pixels beyond it above and below.
  void Ring(int l, int tp, int r, int b, bool stroke, int over = 8) {
    Box(l, tp, r, tp + 2);
    Box(l, b - 2, r, b);
    Box(l, tp, l + 2, b);
    Box(r - 2, tp, r, b);
    const int cx = (l + r) / 2;
    if (stroke) Box(cx - 1, tp - over, cx, b + over);
  }
  CLocPage& Encode(char answer) {
    page = std::make_unique<CLocPage>(&InkPage::Encode(), &t, w, h);
    page->SetJumpClassifier([this, answer](const CImage& glyph) {
      ++calls;
      lastWidth = glyph.Width();
      return answer;
    });
    return *page;
  }
  RecogStaveTable t;
  std::unique_ptr<CLocPage> page;
  int calls = 0;
  int lastWidth = 0;
};

TEST(JumpSignsTest, BlocksAtLeastOneAndAHalfSpacingsHighAreClassified) {
  struct Case {
    int height;
    bool tested;
  };
  for (const Case& c : {Case{30, true}, Case{29, false}}) {
    JumpPage p;
    p.Box(400, 200, 429, 200 + c.height - 1);
    CLocPage& page = p.Encode('S');
    int x = 0;
    EXPECT_EQ(page.TestJumpSign(CRect(400, 200, 429, 200 + c.height - 1), p.t.staves[0], x, 0), c.tested) << c.height;
    EXPECT_EQ(p.calls, c.tested ? 1 : 0);
    if (!c.tested) continue;
    ASSERT_EQ(page.jumps.GetCount(), 1);
    EXPECT_EQ(page.jumps.GetItem(0)->rect, CRect(400, 200, 430, 230));
    EXPECT_EQ(x, 429);
  }
}

TEST(JumpSignsTest, ACodaNeedsItsVerticalStroke) {
  for (bool stroke : {true, false}) {
    JumpPage p;
    p.Ring(400, 200, 439, 239, stroke, 10);  // 40 wide; the stroke 60 long with it
    CLocPage& page = p.Encode('C');
    int x = 0;
    EXPECT_EQ(page.TestJumpSign(CRect(400, 200, 439, 239), p.t.staves[0], x, 0), stroke);
    EXPECT_EQ(page.jumps.GetCount(), stroke ? 1 : 0);
  }
  // A stroke just 0.8 of the width long is not enough.
  JumpPage p;
  p.Ring(400, 200, 449, 249, false);
  p.Box(424, 205, 425, 244);  // 40 rows inside a 50-wide ring
  CLocPage& page = p.Encode('C');
  int x = 0;
  EXPECT_FALSE(page.TestJumpSign(CRect(400, 200, 449, 249), p.t.staves[0], x, 0));
}

TEST(JumpSignsTest, ALargerItemKeepsANewBlockOutASmallerOneGivesWay) {
  JumpPage p;
  p.Box(400, 200, 439, 239);
  CLocPage& page = p.Encode('S');
  int x = 0;
  page.jumps.AddValueItem(0, CRect(390, 190, 460, 260), 'S');  // larger
  EXPECT_FALSE(page.TestJumpSign(CRect(400, 200, 439, 239), p.t.staves[0], x, 0));
  EXPECT_EQ(x, 439) << "the running x moves on also for a refused block";
  EXPECT_EQ(page.jumps.GetCount(), 1);
  page.jumps.RemoveAll();
  page.jumps.AddValueItem(0, CRect(405, 205, 420, 220), 'C');  // smaller
  EXPECT_TRUE(page.TestJumpSign(CRect(400, 200, 439, 239), p.t.staves[0], x, 0));
  ASSERT_EQ(page.jumps.GetCount(), 1);
  EXPECT_EQ(page.jumps.GetItem(0)->rect, CRect(400, 200, 440, 240));
}

TEST(JumpSignsTest, TheWindowAroundARegionFindsItsBlocks) {
  JumpPage p;
  p.Box(450, 200, 479, 239);  // a sign
  p.Box(520, 200, 540, 215);  // its columns hold fewer than a spacing of ink
  CLocPage& page = p.Encode('S');
  int x = 0;
  page.FindJumpSigns(p.t.staves[0], CRect(480, 150, 520, 300), x, 0);
  ASSERT_EQ(page.jumps.GetCount(), 1);
  EXPECT_EQ(page.jumps.GetItem(0)->rect, CRect(450, 200, 480, 240));
  EXPECT_EQ(x, 479) << "the running x ends at the last block";
  // Nothing dark enough: no block, no classification; the window starts right of x.
  p.calls = 0;
  page.FindJumpSigns(p.t.staves[0], CRect(500, 150, 540, 300), x, 0);
  EXPECT_EQ(p.calls, 0);
  EXPECT_EQ(x, 500 + 80);
}

}  // namespace
}  // namespace cant::recog
